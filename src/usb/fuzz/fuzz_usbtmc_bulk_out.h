// Fuzz entry of the USBTMC bulk-OUT receive path: message headers as the low level reads them
// from the EP2 FIFO and the class layer hands their data to the driver core.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0]: bits 0-6 give the most data bytes the host sends behind one header ((bits + 1) * 16);
// bit 7 makes the host send whole transfers back to back (up to 160, until one the device refuses)
// before the reader takes them. The rest is a series of transfers: 12 header bytes as on the wire
// (any MsgID, bTag, bTagInverse, reserved byte, TransferSize, attributes, TermChar bytes), then,
// for a DEV_DEP_MSG_OUT, its data and pad (TransferSize rounded up to 4, within that bound) from
// the following bytes, filled in when they run out. A last piece shorter than a header is sent
// as it is.
int fuzzUsbtmcBulkOut(const uint8_t* data, size_t size);
