// Fuzz entry of the USBTMC control requests on the default control endpoint.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0]: the split transactions the device starts in (bits 0-1 clear, 2-3 abort bulk-OUT, 4-5
// abort bulk-IN, each 0 none, 1 in progress, 2 done; 3 reads as 0) and bits 6-7 the local/remote
// state. data[1]: bit 0 remote enable, bit 1 the indicator pulse is offered, bit 2 the device
// takes REN_CONTROL (rl1). The rest: up to eight SETUP packets of 8 bytes (bmRequestType,
// bRequest, wValue, wIndex, wLength, words little-endian as on the wire).
int fuzzUsbtmcControl(const uint8_t* data, size_t size);
