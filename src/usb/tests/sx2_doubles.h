// Stand-ins (tests only) for what the USB low level calls below it: the SX2 driver's register,
// FIFO, SETUP and EP0 routines over the simulated controller's command port, its start-up and
// interrupt routine, the DMA channels (channel 0 moves the bulk-OUT FIFO's bytes into rxBuf by
// 16-bit reads of the FIFO port; channel 1 only records) and a descriptor set whose last string
// names the "tmc488" interface. Every call is recorded.
#pragma once
#include "src/usb/usbll_sx2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace doubles {

struct Record {
  std::vector<std::string> calls;   // "flush 2", "dma0 960", "dma1 5 eom", "delay 30", ...
  int32_t drvInitResult = 0;
  int32_t descriptorBytes = -1;     // generateDescriptors' answer (-1: the real length)
  int32_t dmaShortfall = 0;         // bytes channel 0 was asked for that the FIFO did not hold
  int32_t dma0Bytes = 0;            // bytes moved by channel 0 so far
};

Record& record();
// Back to power-on: records, hook, DMA and low-level state.
void reset();
int count(const std::string& call);
bool hasCall(const std::string& call);
// Connects a stand-in for the bulk-IN FIFO-empty interrupt (vector 30) and enables it: it masks
// itself and, when a REQUEST_DEV_DEP_MSG_IN waits for the response to leave, ends the response
// and hands the waiting header to the transmit path.
void replayWhenBulkInEmpty();

}  // namespace doubles
