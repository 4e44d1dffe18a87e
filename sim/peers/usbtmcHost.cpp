/*
 * Plays the host side of USBTMC-USB488 against the simulated USB controller. Control requests go
 * through control(), messages go out through rawOut() with a 12-byte header, and responses are
 * gathered packet by packet from endpoint 6. enumerate() must succeed first, since it sets the
 * packet size by which the end of a bulk-IN transfer is recognised. The tags of the last message
 * and the last request are kept, to check responses and to name the transfer to abort.
 */
#include "sim/peers/usbtmcHost.h"

#include <chrono>
#include <thread>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;
// Reads a little-endian field: 0x20 0x00 gives 32. The caller makes sure that at + 1 is inside the
// data.
uint16_t le16(const std::vector<uint8_t>& d, size_t at) {
  return uint16_t(d[at] | d[at + 1] << 8);
}
}  // namespace

// Polls about every millisecond. The condition may consume a packet, so it is not run again once
// it has returned true.
template <typename F>
bool UsbtmcHost::waitFor(F condition) const {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (!condition()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

UsbtmcHost::Result UsbtmcHost::control(uint8_t type, uint8_t request, uint16_t value,
                                       uint16_t index, uint16_t length) {
  // The 16-bit fields go low byte first, so a value of 0x0100 is sent as 00 01.
  const std::array<uint8_t, 8> setup = {type,
                                        request,
                                        uint8_t(value),
                                        uint8_t(value >> 8),
                                        uint8_t(index),
                                        uint8_t(index >> 8),
                                        uint8_t(length),
                                        uint8_t(length >> 8)};
  dev_.hostControl(setup);
  Result r;
  // Without a data stage the transfer ends at the device's status stage (its zero-length EP0
  // packet) or its stall; the next SETUP waits for it, as on the bus.
  const bool ended =
      waitFor([&] { return dev_.control().state != SimUsbController::Control::Pending; });
  if (!ended) return r;
  const SimUsbController::Control c = dev_.control();
  r.stalled = c.state == SimUsbController::Control::Stalled;
  r.ok = !r.stalled;
  r.data = c.data;
  // A device may not return more than was asked for; the cut lets callers compare sizes exactly.
  if (r.data.size() > length) r.data.resize(length);
  return r;
}

bool UsbtmcHost::enumerate(bool highSpeed) {
  error_.clear();
  dev_.connectHost(highSpeed);
  // The bulk packet size follows the speed. The endpoint descriptors are checked against it below,
  // and the read loops take a shorter packet as the end of a transfer.
  packetSize_ = highSpeed ? 512 : 64;
  if (!waitFor([&] { return dev_.attachedToBus(); })) {
    error_ = "the device did not attach";
    return false;
  }
  Result d = control(0x80, 6, 0x0100, 0, 64);
  if (!d.ok || d.data.size() != 18 || d.data[1] != 1) {
    error_ = "no device descriptor";
    return false;
  }
  device_ = d.data;
  if (!control(0x00, 5, 5, 0, 0).ok) {
    error_ = "SET_ADDRESS refused";
    return false;
  }
  // The first 9 bytes hold the total length at offset 2; the second request then fetches the whole
  // set with its interfaces and endpoints.
  Result head = control(0x80, 6, 0x0200, 0, 9);
  if (!head.ok || head.data.size() != 9) {
    error_ = "no configuration descriptor";
    return false;
  }
  Result c = control(0x80, 6, 0x0200, 0, le16(head.data, 2));
  if (!c.ok) {
    error_ = "configuration descriptor refused";
    return false;
  }
  config_ = c.data;
  // The other-speed configuration is kept as it comes; a refusal here does not fail the
  // enumeration.
  otherSpeed_ = control(0x80, 6, 0x0700, 0, 39).data;
  // The USBTMC-USB488 interface and its three endpoints.
  bool found = false;
  bool out = false, in = false, intr = false;
  // Each descriptor starts with its own length, which gives the step to the next. A length below 2
  // ends the walk, since a zero would repeat the same place for ever.
  for (size_t at = 0; at + 2 <= config_.size() && config_[at] >= 2; at += config_[at]) {
    // Each full interface descriptor decides `found` afresh, so endpoints count only while they
    // follow a matching interface.
    if (config_[at + 1] == 4 && at + 8 < config_.size())
      found = config_[at + 5] == 0xFE && config_[at + 6] == 3 && config_[at + 7] == 1;
    if (found && config_[at + 1] == 5 && at + 6 < config_.size()) {
      const uint8_t address = config_[at + 2], attributes = config_[at + 3];
      const uint16_t size = le16(config_, at + 4);
      if (address == 0x02 && attributes == 2 && size == packetSize_) out = true;
      if (address == 0x86 && attributes == 2 && size == packetSize_) in = true;
      if (address == 0x88 && attributes == 3) intr = true;
    }
  }
  if (!found || !out || !in || !intr) {
    error_ = "no USBTMC-USB488 interface with endpoints 0x02, 0x86, 0x88";
    return false;
  }
  // Byte 5 of the configuration descriptor is the value that selects it.
  if (!control(0x00, 9, config_[5], 0, 0).ok) {
    error_ = "SET_CONFIGURATION refused";
    return false;
  }
  // As a host binds its class driver, the device takes its enumeration interrupt and sets its
  // endpoints up (flushing their FIFOs) before the first message.
  if (!waitFor([&] { return !dev_.interruptPending(0x04); })) {
    error_ = "the device did not take ENUMOK";
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(bindMs_));
  return true;
}

std::string UsbtmcHost::stringDescriptor(int index) {
  const Result r = control(0x80, 6, uint16_t(0x0300 | index), 0x0409, 255);
  if (!r.ok || r.data.size() < 2) return "";
  std::string s;
  // The text is UTF-16, low byte first, after a 2-byte header. Only the low bytes are kept, so 41
  // 00 becomes "A" and characters above 0xFF are not preserved.
  for (size_t i = 2; i + 1 < r.data.size(); i += 2) s.push_back(char(r.data[i]));
  return s;
}

uint8_t UsbtmcHost::nextTag() {
  tag_ = uint8_t(tag_ + 1);
  // Zero is not a valid bTag, so 255 is followed by 1. Messages and read requests draw on the same
  // sequence.
  if (tag_ == 0) tag_ = 1;
  return tag_;
}

bool UsbtmcHost::rawOut(const std::vector<uint8_t>& bytes) { return dev_.hostOut(bytes); }

std::vector<uint8_t> UsbtmcHost::header(uint8_t msgId, uint8_t tag, uint32_t size,
                                        uint8_t attributes, uint8_t termChar) {
  // The inverted tag lets the receiver check the header. The size goes low byte first: 300 is sent
  // as 2C 01 00 00.
  return {msgId, tag, uint8_t(~tag), 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
          uint8_t(size >> 24), attributes, termChar, 0, 0};
}

bool UsbtmcHost::write(const std::string& text, bool eom) {
  lastOutTag_ = nextTag();
  std::vector<uint8_t> b = header(1, lastOutTag_, uint32_t(text.size()), eom ? 1 : 0);
  b.insert(b.end(), text.begin(), text.end());
  // Pads the transfer to a multiple of 4 while the header keeps the true size: 6 bytes of text get
  // 2 zeros, 8 get none.
  b.resize(b.size() + (4 - text.size() % 4) % 4, 0);
  return rawOut(b);
}

bool UsbtmcHost::requestIn(uint32_t maxSize, int termChar) {
  lastInTag_ = nextTag();
  // Attribute 2 turns on the termination character; a negative termChar leaves it off.
  return rawOut(header(2, lastInTag_, maxSize, termChar >= 0 ? 2 : 0,
                       termChar >= 0 ? uint8_t(termChar) : 0));
}

// Drains bulk-IN up to a short packet. A stall or a time-out gives an empty result, even if
// packets had already arrived.
std::vector<uint8_t> UsbtmcHost::readPackets() {
  std::vector<uint8_t> all;
  for (;;) {
    SimUsbController::InPacket p;
    if (!waitFor([&] {
          p = dev_.hostIn(6);
          return p.kind != SimUsbController::InPacket::Nak;
        }))
      return {};
    if (p.kind == SimUsbController::InPacket::Stall) return {};
    all.insert(all.end(), p.data.begin(), p.data.end());
    if (int(p.data.size()) < packetSize_) return all;
  }
}

UsbtmcHost::InTransfer UsbtmcHost::readTransfer() {
  InTransfer t;
  std::vector<uint8_t> all;
  for (;;) {
    SimUsbController::InPacket p;
    if (!waitFor([&] {
          p = dev_.hostIn(6);
          return p.kind != SimUsbController::InPacket::Nak;
        }))
      return t;
    // Set by a stall as well as by data, so read() can tell a silent device from a bad response.
    t.received = true;
    if (p.kind == SimUsbController::InPacket::Stall) {
      t.stalled = true;
      return t;
    }
    all.insert(all.end(), p.data.begin(), p.data.end());
    // A response that exactly fills its last packet therefore needs a zero-length packet after it.
    if (int(p.data.size()) < packetSize_) break;
  }
  if (all.size() < 12) return t;
  t.msgId = all[0];
  t.tag = all[1];
  t.tagInverse = all[2];
  t.size = all[4] | all[5] << 8 | all[6] << 16 | uint32_t(all[7]) << 24;
  t.attributes = all[8];
  // Drops the padding after the data: with size 6 and 8 bytes behind the header, 6 are kept. If
  // fewer arrived than the header claims, the sizes differ and the check below fails.
  t.data.assign(all.begin() + 12, all.begin() + 12 + long(std::min<size_t>(t.size, all.size() - 12)));
  t.ok = t.msgId == 2 && t.tag == lastInTag_ && uint8_t(~t.tag) == t.tagInverse &&
         t.data.size() == t.size;
  return t;
}

std::optional<std::string> UsbtmcHost::read(uint32_t maxSize, int termChar) {
  gotNothing_ = false;
  std::string all;
  // Each pass sends a new request with a new tag and appends its data, until a transfer carries
  // the end-of-message bit. The bound stops a device that never sets it.
  for (int transfers = 0; transfers < 10000; ++transfers) {
    if (!requestIn(maxSize, termChar)) {
      error_ = "bulk-OUT stalled";
      return std::nullopt;
    }
    const InTransfer t = readTransfer();
    if (!t.received) {
      // The request is still open in the device at this point; lastInTag_ names it for
      // abortBulkIn().
      gotNothing_ = true;
      error_ = "no response within the time-out";
      return std::nullopt;
    }
    if (!t.ok) {
      error_ = "bad DEV_DEP_MSG_IN: MsgID " + std::to_string(t.msgId) + ", bTag " +
               std::to_string(t.tag) + " (wanted " + std::to_string(lastInTag_) + "), size " +
               std::to_string(t.size) + ", data " + std::to_string(t.data.size()) +
               (t.stalled ? ", stalled" : "");
      return std::nullopt;
    }
    all += t.data;
    if (t.attributes & 1) return all;
  }
  return std::nullopt;
}

std::optional<std::string> UsbtmcHost::query(const std::string& text, uint32_t maxSize) {
  if (!write(text)) {
    error_ = "bulk-OUT stalled";
    return std::nullopt;
  }
  return read(maxSize);
}

UsbtmcHost::Result UsbtmcHost::initiateAbortBulkOut(uint8_t tag) {
  // 0xA2 addresses a class request to an endpoint, given in the index; the value carries the tag
  // of the transfer to abort. The requests with 0xA1 go to interface 0 instead.
  return control(0xA2, 1, tag, 0x02, 2);
}
UsbtmcHost::Result UsbtmcHost::checkAbortBulkOutStatus() { return control(0xA2, 2, 0, 0x02, 8); }
UsbtmcHost::Result UsbtmcHost::initiateAbortBulkIn(uint8_t tag) {
  return control(0xA2, 3, tag, 0x86, 2);
}
UsbtmcHost::Result UsbtmcHost::checkAbortBulkInStatus() { return control(0xA2, 4, 0, 0x86, 8); }
UsbtmcHost::Result UsbtmcHost::initiateClear() { return control(0xA1, 5, 0, 0, 1); }
UsbtmcHost::Result UsbtmcHost::checkClearStatus() { return control(0xA1, 6, 0, 0, 2); }
UsbtmcHost::Result UsbtmcHost::getCapabilities() { return control(0xA1, 7, 0, 0, 0x18); }
UsbtmcHost::Result UsbtmcHost::indicatorPulse() { return control(0xA1, 64, 0, 0, 1); }
UsbtmcHost::Result UsbtmcHost::renControl(bool enable) {
  return control(0xA1, 160, enable ? 1 : 0, 0, 1);
}
UsbtmcHost::Result UsbtmcHost::goToLocal() { return control(0xA1, 161, 0, 0, 1); }
UsbtmcHost::Result UsbtmcHost::localLockout() { return control(0xA1, 162, 0, 0, 1); }

UsbtmcHost::Stb UsbtmcHost::readStatusByte() {
  // Status tags run from 2 to 127 and then start at 2 again, leaving bit 7 free for the mark in
  // the interrupt packet.
  stbTag_ = uint8_t(stbTag_ >= 127 ? 2 : stbTag_ + 1);
  Stb s;
  const Result r = control(0xA1, 128, stbTag_, 0, 3);
  if (!r.ok || r.data.size() < 3) return s;
  s.ok = true;
  s.status = r.data[0];
  if (s.status != STATUS_SUCCESS) return s;
  SimUsbController::InPacket p;
  if (!waitFor([&] {
        p = dev_.hostIn(8);
        return p.kind == SimUsbController::InPacket::Data;
      }))
    return s;
  // The status byte comes on the interrupt endpoint and counts only if it echoes the tag: tag 5
  // must return as 0x85. Otherwise `ok` is true but `stb` is not filled in, so callers test both.
  if (p.data.size() >= 2 && p.data[0] == (0x80 | stbTag_)) s.stb = p.data[1];
  return s;
}

bool UsbtmcHost::clearHalt(uint8_t endpointAddress) {
  // Request 1 with value 0 clears the endpoint's halt. The mask drops the direction bit, so 0x86
  // is looked up as endpoint 6.
  return control(0x02, 1, 0, endpointAddress, 0).ok && !dev_.stalled(endpointAddress & 0x0F);
}

uint8_t UsbtmcHost::abortBulkOut(int tag) {
  // A negative tag means the last message sent.
  const Result r = initiateAbortBulkOut(tag >= 0 ? uint8_t(tag) : lastOutTag_);
  if (!r.ok) return 0;
  if (r.status() == STATUS_SUCCESS) {
    Result c;
    waitFor([&] {
      c = checkAbortBulkOutStatus();
      return !c.ok || c.status() != STATUS_PENDING;
    });
    // The abort leaves bulk-OUT halted, so the halt must be cleared before the next message can go
    // out.
    clearHalt(0x02);
  }
  // This is the status of the initiating request, not the result of the polling.
  return r.status();
}

uint8_t UsbtmcHost::abortBulkIn(int tag) {
  const Result r = initiateAbortBulkIn(tag >= 0 ? uint8_t(tag) : lastInTag_);
  if (!r.ok) return 0;
  if (r.status() == STATUS_SUCCESS) {
    readPackets();  // the host reads until the short packet
    waitFor([&] {
      const Result c = checkAbortBulkInStatus();
      if (!c.ok || c.status() != STATUS_PENDING) return true;
      // Bit 0 says that the device still has data queued for bulk-IN; it is drained here so that
      // the abort can finish.
      if (c.data.size() > 1 && (c.data[1] & 1)) readPackets();
      return false;
    });
  }
  return r.status();
}

uint8_t UsbtmcHost::clear() {
  const Result r = initiateClear();
  if (!r.ok) return 0;
  if (r.status() == STATUS_SUCCESS) {
    waitFor([&] {
      const Result c = checkClearStatus();
      if (!c.ok || c.status() != STATUS_PENDING) return true;
      // As in the bulk-IN abort, queued data must be read away before the device can report the
      // clear as done.
      if (c.data.size() > 1 && (c.data[1] & 1)) readPackets();
      return false;
    });
    // Bulk-OUT is halted by the clear too, and stays unusable until this request.
    clearHalt(0x02);
  }
  return r.status();
}

}  // namespace sim
