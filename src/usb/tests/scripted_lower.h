// A scripted stand-in for everything below the USBTMC class layer (tests only): the low level's
// bulk-OUT header path and receive DMA (headers checked, tokens, headers with TransferSize in
// host order, data and pad laid into rxBuf as the low level does, in 32-byte-rounded moves as
// room appears), the transmit DMA (lists copied out of bus memory, RMT-sent check, completion
// from interrupt context as the bulk-IN empty interrupt does), the generic device, the transport
// layer, the message exchange, the local/remote machine and the notify queue. It records what
// the layer asks of it.
#pragma once
#include "src/usb/tmc488.h"
#include "src/usb/usbll.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace scripted {

struct Transfer {
  std::vector<uint8_t> header;  // as on the wire
  std::vector<uint8_t> data;
  uint8_t width = 0;
  uint32_t elements = 0;
  uint32_t transferSize() const {
    return header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
  }
  bool eom() const { return header[8] & 1; }
  bool termChar() const { return header[8] & 2; }
  std::string text() const { return std::string(data.begin(), data.end()); }
};

struct Lower {
  std::deque<uint8_t> fifo;  // bulk-OUT bytes sent by the host, not yet read by the low level
  std::vector<std::string> calls;
  int32_t mepeResult = 0;
  std::vector<int32_t> mepeSignals;
  std::vector<UsbNotifyMsg> notifies;
  std::vector<int32_t> lrEvents;
  std::vector<Transfer> transfers;
  std::vector<std::vector<uint8_t>> directWrites;
  std::vector<int32_t> rmtSentResults;
  TmcRxCallbackRecord* rxRecord = nullptr;
  TmcItsCallbackRecord* itsRecord = nullptr;
  TmcTxCompletion* completion = nullptr;
  bool genUsbOpenFails = false;
  int32_t bulkOutCompleteMsgs = 0;
  int32_t itsRefusals = 0;
};

Lower& lower();
void reset();
// Runs a routine on the interrupt-context thread and waits for it.
void runIsr(const std::function<void()>& body);

// Host side of the bulk-OUT pipe.
void hostSendOut(uint8_t bTag, const std::string& data, bool eom, uint32_t transferSize = 0);
void hostSendRaw(const std::vector<uint8_t>& bytes);
void hostSendTrigger(uint8_t bTag);
// Header bytes of a bulk-OUT transfer (TransferSize little-endian).
std::vector<uint8_t> header(uint8_t msgId, uint8_t bTag, uint32_t transferSize, uint8_t attrs,
                            uint8_t termChar = 0);
// The low level's interrupt: reads headers and moves data into rxBuf as room allows.
void pumpIsr();
// REQUEST_DEV_DEP_MSG_IN, handed to the transmit path in interrupt context. Returns its result.
int32_t hostRequestIn(uint8_t bTag, uint32_t transferSize, bool termCharEnabled = false,
                      uint8_t termChar = 0);
// The host has read the oldest transfer: the bulk-IN empty interrupt completes it.
Transfer completeTransfer();
// Transfers written and not yet completed (read under the interrupt lock).
size_t transferCount();
// Bytes of the bulk-OUT FIFO dropped by drains.
int32_t drainedBytes();

}  // namespace scripted
