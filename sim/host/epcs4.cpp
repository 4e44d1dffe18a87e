/*
 * Decodes a serial flash device's protocol from single changes of its pins. Each call to pins()
 * compares the new levels with the last ones: selecting resets the decoder, rising edges shift in
 * command, address and data, and falling edges set the next output bit. Write enable, erase and
 * page write take effect when the device is deselected, not when their last bit arrives. Busy is a
 * deadline on the steady clock, so no thread is needed.
 */
#include "sim/host/epcs4.h"

namespace sim {

Epcs4::Epcs4() : mem_(SIZE, 0xFF) {}

bool Epcs4::busy() const {
  return busyForever_ || std::chrono::steady_clock::now() < busyUntil_;
}

void Epcs4::setStuckBit(uint32_t address, int bit, int cycles) {
  stuckAddr_ = address;
  stuckBit_ = bit & 7;
  stuckCycles_ = cycles;
}

void Epcs4::pins(bool selected, bool clock, bool dataIn) {
  if (!selected) {
    if (selected_) deselect();
    selected_ = false;
    clock_ = clock;
    return;
  }
  if (!selected_) {
    selected_ = true;
    bits_ = 0;
    shift_ = 0;
    command_ = 0;
    address_ = 0;
    pageData_.clear();
    bytesRead_ = 0;
    out_ = false;
  }
  // The clock level is also followed while deselected, so selecting with the clock already high is
  // not taken for a rising edge.
  const bool was = clock_;
  clock_ = clock;
  if (!was && clock) risingEdge(dataIn);
  else if (was && !clock) fallingEdge();
}

void Epcs4::risingEdge(bool bit) {
  const int n = bits_++;
  if (n < 8) {
    shift_ = uint8_t((shift_ << 1) | bit);
    if (n == 7) command_ = shift_;
    return;
  }
  if (command_ == 0x02 || command_ == 0x03) {
    if (n < 32) {
      address_ = (address_ << 1) | uint32_t(bit);
      return;
    }
    if (command_ == 0x02) {
      const int k = (n - 32) % 8;
      if (k == 0) shift_ = 0;
      shift_ = uint8_t(shift_ | (bit << k));
      // A byte counts once its eighth bit is in: edges 32 to 39 make the first one, and a byte cut
      // short by deselecting is dropped.
      if (k == 7) pageData_.push_back(shift_);
    } else if ((n - 32) % 8 == 7) {
      ++bytesRead_;
    }
  }
}

// The bit the device drives for the rising edge numbered bits_ (the next one).
int Epcs4::outputBit() const {
  const int n = bits_;
  switch (command_) {
    case 0xAB:
      if (n < 32) return 1;  // dummy bytes
      return (id_ >> (7 - (n - 32) % 8)) & 1;
    case 0x05: {
      // Status is worked out afresh for each bit, so a host that keeps clocking after one command
      // sees the busy bit fall.
      const uint8_t status = uint8_t((busy() ? 1 : 0) | (wel_ ? 2 : 0));
      return (status >> (7 - (n - 8) % 8)) & 1;
    }
    case 0x03: {
      if (n < 32) return 0;
      const size_t byte = (address_ + size_t(n - 32) / 8) % SIZE;
      return (mem_[byte] >> ((n - 32) % 8)) & 1;
    }
    default: return 0;
  }
}

void Epcs4::fallingEdge() {
  if (bits_ >= 8) out_ = outputBit() != 0;
}

void Epcs4::deselect() {
  if (bits_ < 8) return;
  switch (command_) {
    case 0x06:
      if (!busy()) wel_ = true;
      break;
    case 0xC7:
      if (!wel_ || busy()) break;
      wel_ = false;
      ++erases_;
      // A stuck cycle is used up by an erase that follows programming; an erase before the first
      // page write costs none.
      if (programmedSinceErase_ && stuckCycles_ > 0) --stuckCycles_;
      programmedSinceErase_ = false;
      mem_.assign(SIZE, 0xFF);
      busyForever_ = eraseStuck_;
      busyUntil_ = std::chrono::steady_clock::now() + eraseTime_;
      break;
    case 0x02: {
      if (!wel_ || busy() || pageData_.empty()) break;
      wel_ = false;
      ++pages_;
      pageSizes_.push_back(pageData_.size());
      programmedSinceErase_ = true;
      // With address 0x102FE and four bytes, page is 0x10200 and the bytes land at 0x102FE,
      // 0x102FF, 0x10200 and 0x10201.
      const uint32_t page = address_ & ~uint32_t(PAGE - 1) & uint32_t(SIZE - 1);
      uint32_t offset = address_ & uint32_t(PAGE - 1);
      for (uint8_t b : pageData_) {
        const uint32_t a = page + offset;
        uint8_t v = b;
        if (stuckCycles_ > 0 && a == stuckAddr_) v = uint8_t(v | (1u << stuckBit_));
        mem_[a] &= v;
        offset = (offset + 1) % PAGE;
      }
      busyForever_ = pageStuck_;
      busyUntil_ = std::chrono::steady_clock::now() + pageTime_;
      break;
    }
    default:
      break;
  }
}

}  // namespace sim
