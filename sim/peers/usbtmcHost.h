// The USB host on the far side of the board's USB controller, as a host's USBTMC/USB488 driver
// uses it: enumeration, the bulk-OUT and bulk-IN messages with their headers and tags, the
// class requests with the standards' abort and clear sequences, CLEAR_FEATURE(ENDPOINT_HALT),
// raw headers for fault tests, suspend and resume. Every wait gives up after the time-out.
#pragma once
#include "sim/host/hostUsbController.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class UsbtmcHost {
 public:
  // USBTMC status values of the class requests.
  static constexpr uint8_t STATUS_SUCCESS = 0x01, STATUS_PENDING = 0x02, STATUS_FAILED = 0x80,
                           STATUS_TRANSFER_NOT_IN_PROGRESS = 0x81;

  explicit UsbtmcHost(SimUsbController& device) : dev_(device) {}
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Attaches at a speed and enumerates: waits for the device to leave DISCON, reads the device
  // descriptor, sets address 5, reads the configuration and the strings, finds the interface
  // (0xFE, 3, 1) with endpoints 0x02, 0x86, 0x88 and sets the configuration. False with
  // lastError() when a step fails.
  bool enumerate(bool highSpeed);
  const std::string& lastError() const { return error_; }
  // The last read's request went unanswered: the device had nothing to send within the time-out
  // (its request is still pending there until aborted).
  bool lastReadGotNothing() const { return gotNothing_; }
  const std::vector<uint8_t>& deviceDescriptor() const { return device_; }
  const std::vector<uint8_t>& configurationDescriptor() const { return config_; }
  const std::vector<uint8_t>& otherSpeedDescriptor() const { return otherSpeed_; }
  std::string stringDescriptor(int index);  // the text, "" when refused
  int packetSize() const { return packetSize_; }

  struct Result {
    bool ok = false;  // answered (not stalled, not timed out)
    bool stalled = false;
    std::vector<uint8_t> data;
    uint8_t status() const { return data.empty() ? 0 : data[0]; }
  };
  // One control transfer; it ends when the device answers (a request without a data stage with
  // its zero-length status packet) or stalls.
  Result control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

  // --- bulk messages ---
  uint8_t nextTag();  // 1..255, skipping 0
  uint8_t lastTag() const { return tag_; }
  // A bulk-OUT transfer as given (false when EP2 is stalled).
  bool rawOut(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> header(uint8_t msgId, uint8_t tag, uint32_t size, uint8_t attributes,
                                     uint8_t termChar = 0);
  bool write(const std::string& text, bool eom = true);  // DEV_DEP_MSG_OUT
  bool requestIn(uint32_t maxSize, int termChar = -1);   // REQUEST_DEV_DEP_MSG_IN
  struct InTransfer {
    bool ok = false;
    bool stalled = false;
    bool received = false;  // a packet came (false: the time-out passed with nothing)
    uint8_t msgId = 0, tag = 0, tagInverse = 0, attributes = 0;
    uint32_t size = 0;
    std::string data;
  };
  // Bulk-IN packets up to a short one, taken apart as a DEV_DEP_MSG_IN transfer.
  InTransfer readTransfer();
  std::vector<uint8_t> readPackets();  // raw, up to a short packet (nothing on a time-out)
  // REQUEST_DEV_DEP_MSG_IN and its transfer, repeated until one carries EOM.
  std::optional<std::string> read(uint32_t maxSize = 4096, int termChar = -1);
  std::optional<std::string> query(const std::string& text, uint32_t maxSize = 4096);

  // --- class requests (the answer's status first) ---
  Result initiateAbortBulkOut(uint8_t tag);
  Result checkAbortBulkOutStatus();
  Result initiateAbortBulkIn(uint8_t tag);
  Result checkAbortBulkInStatus();
  Result initiateClear();
  Result checkClearStatus();
  Result getCapabilities();
  Result indicatorPulse();
  Result renControl(bool enable);
  Result goToLocal();
  Result localLockout();
  // READ_STATUS_BYTE with a tag of 2..127: the control answer and, when the device has an
  // interrupt-IN endpoint, the notification {0x80 | tag, status byte}.
  struct Stb {
    bool ok = false;
    uint8_t status = 0;
    int stb = -1;
  };
  Stb readStatusByte();
  bool clearHalt(uint8_t endpointAddress);

  // The standards' sequences: INITIATE, CHECK while pending (reading bulk-IN where asked), then
  // CLEAR_FEATURE(ENDPOINT_HALT) of bulk-OUT after an abort of bulk-OUT or a clear. The
  // INITIATE status is returned (0 when the request failed).
  // The tag aborted is that of the last message sent with write / requestIn unless given.
  uint8_t abortBulkOut(int tag = -1);
  uint8_t abortBulkIn(int tag = -1);
  uint8_t clear();

  void suspend() { dev_.suspend(); }
  void resume() { dev_.resume(); }

 private:
  template <typename F>
  bool waitFor(F condition) const;

  SimUsbController& dev_;
  int timeoutMs_ = 3000;
  int bindMs_ = 100;
  int packetSize_ = 512;
  uint8_t tag_ = 0;
  uint8_t lastOutTag_ = 0, lastInTag_ = 0;
  uint8_t stbTag_ = 1;
  std::vector<uint8_t> device_, config_, otherSpeed_;
  std::string error_;
  bool gotNothing_ = false;
};

}  // namespace sim
