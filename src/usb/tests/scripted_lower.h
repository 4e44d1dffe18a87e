// A scripted stand-in for the USB low level (tests only), at the usbll_* boundary: the bulk-OUT
// header path and receive DMA (headers checked, held off by the driver-error state, the message
// exchange or a full rxBuf, tokens and headers with TransferSize in host order, data and pad laid
// into rxBuf in 32-byte-rounded moves as room appears, the NEW_DATA, BRQ and IB_OVERFLOW signals
// with their deferral to the transport thread, the local/remote event of bulk-OUT data), the
// transmit DMA (lists copied out of bus memory, RMT-sent check, completion from interrupt context
// as the bulk-IN empty interrupt does), SETUP packets, EP0 answers, stalls, packet counters and
// the interface information. The transport layer, the class layer and the driver above it are the
// real ones. It records what they ask of it.
#pragma once
#include "src/usb/tmc488.h"
#include "src/usb/usbll.h"
#include "src/usb/usbtl.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
  std::vector<Transfer> transfers;
  std::vector<std::vector<uint8_t>> directWrites;
  std::vector<std::vector<uint8_t>> ep0;  // answers written on EP0, in order
  std::vector<int32_t> rmtSentResults;
  TmcTxCompletion* completion = nullptr;
  int32_t itsRefusals = 0;
  int32_t llInitResult = 0;  // what usbll_init answers
  uint8_t setup[8] = {};     // the SETUP packet usbll_getSetupData hands out
  int32_t bulkInEmpty = 1;
  uint32_t packetsIn = 0;
  uint32_t packetsOut = 0;
  int32_t readResult = 55;  // usbll_read
  bool ep6Completes = true;  // a bulk-IN write posts its transmit event at once
  // The product data usbll_init was given (texts copied).
  bool productSeen = false;
  uint16_t bcdUSB = 0, idVendor = 0, idProduct = 0;
  std::string manufacturer, product, serialNumber;
  MSG_Q_ID jobq = nullptr;
  int32_t refills = 0;  // usbll_refillRxCbuf calls (under the interrupt lock)
};

Lower& lower();
// Everything back to power-on: records, host FIFO and the low level's state.
void reset();
// The host side only (FIFO, records, transfers); the registrations of the layers stay.
void resetHost();
// Posts a service message to the transport thread (as the interrupt handler does).
void post(const struct UsbServiceMsg& m);
// Waits until the transport thread has handled every message posted before.
void fence();
// A SETUP packet (fields in host order) handled by the transport thread; the EP0 answers it
// gave and whether EP0 was stalled.
struct ControlResult {
  std::vector<std::vector<uint8_t>> answers;
  bool stalled = false;
};
ControlResult control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                      uint16_t wLength);
// A bus interrupt of the given kind (suspend 0x4, resume 0x8, ...) handled by the thread.
void busEvent(uint32_t kind);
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
// A whole DEV_DEP_MSG_OUT, and a REQUEST_DEV_DEP_MSG_IN through the bulk-OUT FIFO, each
// followed by the low level's interrupt.
void hostMessage(uint8_t bTag, const std::string& text, bool eom);
void hostRequest(uint8_t bTag, uint32_t transferSize);
// The next DEV_DEP_MSG_IN once the device has written it (an empty header after `ticks`).
Transfer awaitTransfer(int ticks = 300);
// The host has read the oldest transfer: the bulk-IN empty interrupt completes it.
Transfer completeTransfer();
// Transfers written and not yet completed (read under the interrupt lock).
size_t transferCount();
// A case text made into a test-name suffix (letters and digits, the rest '_').
std::string testName(const char* text);

// Notes of notifications, shared by a routine's tasks and the test.
class Notes {
 public:
  void add(const std::string& n);
  std::vector<std::string> all();
  bool has(const std::string& n);
  void clear();

 private:
  std::mutex m_;
  std::vector<std::string> notes_;
};

// Bytes of the bulk-OUT FIFO dropped by drains.
int32_t drainedBytes();

}  // namespace scripted
