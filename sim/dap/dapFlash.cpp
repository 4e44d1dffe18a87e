/*
 * Bus writes step a command state machine, and the state that results decides whether a read
 * returns array data, identification bytes or status. An erase only records a deadline; the first
 * bus read or write after it blanks the sectors, so no thread or timer is involved. Changed
 * sectors collect in a dirty set that flush() copies to the backing file. One mutex guards all of
 * this, and it must be recursive because flush() takes it again inside calls that already hold it.
 */
#include "sim/dap/dapFlash.h"

#include <algorithm>
#include <fstream>

namespace sim {

// Any type other than 1 gets the type 0 chip. Both sizes divide into 128 sectors, a count the
// constructor and the erase code hard-code.
DapFlash::Geometry DapFlash::geometry(int type) {
  if (type == 1) return {0x1000000, 0x20000, 0x20, 0x7E};
  return {0x800000, 0x10000, 0x01, 0x93};
}

DapFlash::DapFlash(const Settings& settings, const std::vector<UINT8>& initial)
    : settings_(settings), geometry_(geometry(settings.type)), bytes_(geometry_.chipSize, 0xFF) {
  // The sector time must be settled first because the chip default is built from it: type 1 with
  // both unset gives 500 ms and 128 * 500 = 64000 ms.
  if (settings_.sectorEraseMs < 0) settings_.sectorEraseMs = settings_.type == 1 ? 500 : 700;
  if (settings_.chipEraseMs < 0) settings_.chipEraseMs = 128 * settings_.sectorEraseMs;
  std::copy_n(initial.begin(), std::min<size_t>(initial.size(), bytes_.size()), bytes_.begin());
  if (settings_.path.empty()) return;
  std::ifstream in(settings_.path, std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so tellg() is the file size. A file of another size is not
  // loaded; the initial image stays and every sector is marked for writing.
  if (in && in.tellg() == std::streamoff(bytes_.size())) {
    in.seekg(0);
    if (in.read(reinterpret_cast<char*>(bytes_.data()), std::streamsize(bytes_.size()))) return;
  }
  for (UINT32 s = 0; s < 128; ++s) dirty_.insert(s);
  flush();
}

// Saves bytes programmed in a bypass run that was never ended. An erase still pending is not
// applied, so its sectors keep their old contents.
DapFlash::~DapFlash() { flush(); }

void DapFlash::flush() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (settings_.path.empty() || dirty_.empty()) return;
  // Opening for both input and output neither creates nor truncates, so sectors that are not dirty
  // keep their bytes in the file.
  std::fstream out(settings_.path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) {
    // A new file: write it whole.
    std::ofstream create(settings_.path, std::ios::binary | std::ios::trunc);
    create.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (create) dirty_.clear();
    return;
  }
  for (UINT32 s : dirty_) {
    out.seekp(std::streamoff(s) * geometry_.sectorSize);
    out.write(reinterpret_cast<const char*>(bytes_.data()) + size_t(s) * geometry_.sectorSize,
              std::streamsize(geometry_.sectorSize));
  }
  // The set is emptied only after a successful write; otherwise the next flush tries the same
  // sectors again.
  if (out) dirty_.clear();
}

// For type 0 all three tests accept offset 0, so the state and the value alone tell the cycles
// apart.
bool DapFlash::isUnlock1(UINT32 offset) const { return offset == (settings_.type == 1 ? 0xAAAu : 0u); }
bool DapFlash::isUnlock2(UINT32 offset) const { return offset == (settings_.type == 1 ? 0x555u : 0u); }
bool DapFlash::isCommand(UINT32 offset) const { return offset == (settings_.type == 1 ? 0xAAAu : 0u); }

bool DapFlash::inBadSector(UINT32 offset) const {
  return badSector_ >= 0 && offset / geometry_.sectorSize == UINT32(badSector_);
}

void DapFlash::toReadMode() {
  state_ = State::Read;
  flush();
}

// The offset must already be reduced below the chip size, as write() does. The state to enter on
// success also tells whether the program ran in bypass, which decides how a failure may be ended.
void DapFlash::program(UINT32 offset, UINT8 value, State after) {
  if (inBadSector(offset)) {
    failedInBypass_ = after == State::Bypass;
    failedData_ = value;
    state_ = State::Failed;
    return;
  }
  // Bits can only go from 1 to 0: programming 0xF0 over 0x3C leaves 0x30.
  bytes_[offset] &= value;
  programmed_++;
  dirty_.insert(offset / geometry_.sectorSize);
  state_ = after;
}

void DapFlash::startErase(int sector) {
  eraseSector_ = sector;
  const int ms = sector < 0 ? settings_.chipEraseMs : settings_.sectorEraseMs;
  eraseEnd_ = Clock::now() + std::chrono::milliseconds(ms);
  state_ = State::Erasing;
}

void DapFlash::finishEraseIfDue() {
  if (state_ != State::Erasing || Clock::now() < eraseEnd_) return;
  const UINT32 first = eraseSector_ < 0 ? 0 : UINT32(eraseSector_);
  const UINT32 last = eraseSector_ < 0 ? 127 : UINT32(eraseSector_);
  bool failed = false;
  // A bad sector does not stop the others: a chip erase with one bad sector blanks 127, counts 127
  // erases and then reports failure.
  for (UINT32 s = first; s <= last; ++s) {
    if (badSector_ >= 0 && s == UINT32(badSector_)) {
      failed = true;
      continue;
    }
    std::fill_n(bytes_.begin() + std::ptrdiff_t(s) * geometry_.sectorSize, geometry_.sectorSize, UINT8(0xFF));
    dirty_.insert(s);
    erases_++;
  }
  if (failed) {
    // statusByte() recognises a failed erase by this pair of values.
    failedInBypass_ = false;
    failedData_ = 0xFF;
    state_ = State::Failed;
  } else {
    toReadMode();
  }
}

UINT8 DapFlash::statusByte(UINT32 offset) {
  toggle_ = !toggle_;
  UINT8 s = toggle_ ? 0x40 : 0x00;
  if (state_ == State::Erasing || (state_ == State::Failed && failedData_ == 0xFF && !failedInBypass_)) {
    s |= 0x08;  // erase timer running
    const bool inSector = eraseSector_ < 0 || offset / geometry_.sectorSize == UINT32(eraseSector_);
    // DQ2 follows the same flag as DQ6, so reads inside the erasing sector alternate between 0x4C
    // and 0x08, and elsewhere between 0x48 and 0x08.
    if (inSector && toggle_) s |= 0x04;
  } else {
    // DQ7 is the complement of the bit that was to be programmed, so data polling never sees a
    // match: a failed 0x12 reads 0xA0 or 0xE0.
    s |= UINT8(~failedData_ & 0x80);
  }
  if (state_ == State::Failed) s |= 0x20;
  return s;
}

UINT8 DapFlash::read(UINT32 offset) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (offset >= geometry_.chipSize) offset %= geometry_.chipSize;
  reads_++;
  // Must come before the switch, so that the first read after the deadline already returns erased
  // data.
  finishEraseIfDue();
  switch (state_) {
    case State::Erasing:
    case State::Failed:
      return statusByte(offset);
    case State::Autoselect: {
      // Only the low byte is decoded, so the ids repeat every 256 bytes, whereas the CFI answers
      // below need the exact offset.
      const UINT32 low = offset & 0xFF;
      if (low == 0) return geometry_.manufacturerId;
      if (low == (settings_.type == 1 ? 2u : 1u)) return geometry_.deviceId;
      return 0x00;
    }
    case State::Cfi: {
      const UINT32 q = settings_.type == 1 ? 0x20 : 0x10, step = settings_.type == 1 ? 2 : 1;
      if (offset == q) return 'Q';
      if (offset == q + step) return 'R';
      if (offset == q + 2 * step) return 'Y';
      return 0x00;
    }
    default:
      return bytes_[offset];
  }
}

void DapFlash::write(UINT32 offset, UINT8 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (offset >= geometry_.chipSize) offset %= geometry_.chipSize;
  finishEraseIfDue();
  if (state_ == State::Erasing) return;  // no suspend
  // In the two program states 0xF0 is the data byte to store, so it must not act as a reset there.
  if (value == 0xF0 && state_ != State::BypassProgram && state_ != State::Program) {
    toReadMode();
    return;
  }
  switch (state_) {
    case State::Failed:
      // A failed bypass program also ends with the bypass reset.
      if (failedInBypass_ && value == 0x90) state_ = State::BypassReset;
      return;
    case State::Read:
    case State::Autoselect:
    case State::Cfi:
      if (value == 0xAA && isUnlock1(offset)) {
        state_ = State::Unlock1;
      } else if (value == 0x98 && offset == (settings_.type == 1 ? 0xAAu : 0u)) {
        state_ = State::Cfi;
      }
      return;
    case State::Unlock1:
      // A wrong cycle abandons the sequence, and the next command must start again from the first
      // unlock.
      state_ = (value == 0x55 && isUnlock2(offset)) ? State::Unlock2 : State::Read;
      return;
    case State::Unlock2:
      if (!isCommand(offset)) {
        state_ = State::Read;
      } else if (value == 0x90) {
        state_ = State::Autoselect;
      } else if (value == 0x20) {
        state_ = State::Bypass;
      } else if (value == 0x80) {
        state_ = State::EraseSetup;
      } else if (value == 0xA0) {
        state_ = State::Program;
      } else {
        state_ = State::Read;
      }
      return;
    case State::EraseSetup:
      state_ = (value == 0xAA && isUnlock1(offset)) ? State::EraseUnlock1 : State::Read;
      return;
    case State::EraseUnlock1:
      state_ = (value == 0x55 && isUnlock2(offset)) ? State::EraseUnlock2 : State::Read;
      return;
    case State::EraseUnlock2:
      // Chip erase needs the command offset, but sector erase takes its sector from the address:
      // 0x45000 on type 1 is sector 2.
      if (value == 0x10 && isCommand(offset))
        startErase(-1);
      else if (value == 0x30)
        startErase(int(offset / geometry_.sectorSize));
      else
        state_ = State::Read;
      return;
    case State::Program:
      program(offset, value, State::Read);
      // program() sets the state directly without toReadMode(), so the write-back is done here.
      // After a failure it waits for the reset.
      if (state_ == State::Read) flush();
      return;
    case State::Bypass:
      if (value == 0xA0)
        state_ = State::BypassProgram;
      else if (value == 0x90)
        state_ = State::BypassReset;
      return;
    case State::BypassProgram:
      // Bypass bytes stay dirty until the chip leaves bypass, so a long run does not open the file
      // for each byte.
      program(offset, value, State::Bypass);
      return;
    case State::BypassReset:
      if (value == 0x00)
        toReadMode();
      else
        state_ = State::Bypass;
      return;
    case State::Erasing:
      return;
  }
}

// Clips at the chip end instead of wrapping as the bus does. It does not complete a due erase, so
// old bytes show until the next bus access.
std::vector<UINT8> DapFlash::contents(UINT32 offset, UINT32 length) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (offset >= bytes_.size()) return {};
  const size_t n = std::min<size_t>(length, bytes_.size() - offset);
  return std::vector<UINT8>(bytes_.begin() + offset, bytes_.begin() + std::ptrdiff_t(offset + n));
}

// Bypasses the command rules: bits may be set again and bad sectors are written too. A pending
// erase still blanks the loaded bytes when it completes.
void DapFlash::load(UINT32 offset, const std::vector<UINT8>& bytes) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  for (size_t i = 0; i < bytes.size() && offset + i < bytes_.size(); ++i) {
    bytes_[offset + i] = bytes[i];
    dirty_.insert(UINT32((offset + i) / geometry_.sectorSize));
  }
  flush();
}

// Erases check this on completion, so marking a sector while it is erasing makes that erase fail.
void DapFlash::setBadSector(int sector) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  badSector_ = sector;
}

unsigned long DapFlash::sectorErases() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return erases_;
}

unsigned long DapFlash::bytesProgrammed() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return programmed_;
}

// Stays false after the erase time has passed until a bus access completes the erase.
bool DapFlash::inReadMode() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return state_ == State::Read;
}

}  // namespace sim

namespace sim {
unsigned long DapFlash::busReads() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return reads_;
}
}  // namespace sim
