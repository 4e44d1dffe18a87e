/*
 * Keeps a NOR flash image in memory and plays the AMD command set on it. Bus writes reach
 * command(), which steps a state machine one 16-bit cycle at a time and ends in program() or
 * startErase(); bus reads go through readWord(), which picks array data, identification codes or
 * erase status. No timer runs: eraseBusy() finishes a pending erase at the first bus read or
 * command after its deadline. Changes set dirty_, and flush() saves the whole image when a path is
 * given.
 */
#include "sim/host/hostFlash.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace sim {

namespace {
constexpr UINT32 kUnlock1 = 0x555, kUnlock2 = 0x2AA;
}

std::vector<UINT8> HostFlash::bootRomPattern() {
  std::vector<UINT8> v(SECTOR_SIZE);
  // Index 0 gives 0x5A, index 1 gives 7 ^ 0x5A = 0x5D, and index 256 gives 0x701 ^ 0x5A, cut to
  // 0x5B; the i >> 8 term makes each 256-byte page differ.
  for (size_t i = 0; i < v.size(); ++i) v[i] = UINT8((i * 7 + (i >> 8)) ^ 0x5A);
  return v;
}

HostFlash::HostFlash(const Settings& settings)
    : Device(settings.name), s_(settings), bytes_(SIZE, 0xFF), eraseCount_(SECTORS, 0) {
  if (s_.bootRom) {
    const std::vector<UINT8> boot = bootRomPattern();
    std::copy(boot.begin(), boot.end(), bytes_.begin() + (SIZE - SECTOR_SIZE));
  }
  if (s_.path.empty()) return;
  std::ifstream in(s_.path, std::ios::binary);
  if (in) {
    std::vector<UINT8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() == SIZE) {
      // Only a file of exactly SIZE bytes replaces the image, boot pattern included; dirty_ stays
      // false because memory and file agree.
      bytes_ = std::move(file);
      return;
    }
    std::fprintf(stderr, "sim: flash file %s is not %u bytes; starting from a fresh device\n",
                 s_.path.c_str(), unsigned(SIZE));
  }
  // flush() does nothing while dirty_ is false, so it is set here to get the file created at once.
  dirty_ = true;
  flush();
}

std::vector<UINT8> HostFlash::read(UINT32 offset, size_t length) const {
  Guard g(*this);
  if (offset >= SIZE) return {};
  // Clipped at the end of the device: offset 0x7FFFF0 with length 0x100 returns 16 bytes.
  length = std::min<size_t>(length, SIZE - offset);
  return {bytes_.begin() + offset, bytes_.begin() + long(offset + length)};
}

void HostFlash::write(UINT32 offset, const std::vector<UINT8>& bytes) {
  Guard g(*this);
  for (size_t i = 0; i < bytes.size() && offset + i < SIZE; ++i) bytes_[offset + i] = bytes[i];
  dirty_ = true;
  flush();
}

void HostFlash::setEraseMs(int ms) { Guard g(*this); s_.eraseMs = ms; }
void HostFlash::setSectorNeverErases(int sector, bool never) {
  Guard g(*this);
  if (never) neverErase_.insert(sector); else neverErase_.erase(sector);
}
void HostFlash::setDq5(bool on) { Guard g(*this); dq5_ = on; }
void HostFlash::setWordNeverPrograms(UINT32 offset, bool never) {
  Guard g(*this);
  // Stored as an even byte offset, the form program() looks up, so 0x100 and 0x101 name the same
  // word.
  if (never) neverProgram_.insert(offset & ~1u); else neverProgram_.erase(offset & ~1u);
}
int HostFlash::erases(int sector) const {
  Guard g(*this);
  return sector >= 0 && sector < SECTORS ? eraseCount_[size_t(sector)] : 0;
}
int HostFlash::programs() const { Guard g(*this); return programs_; }

// Callers such as write() already hold the guard, so it has to be re-entrant. A failure leaves
// dirty_ set, and the next flush tries again.
void HostFlash::flush() const {
  Guard g(*this);
  if (s_.path.empty() || !dirty_) return;
  const std::string tmp = s_.path + ".tmp";
  {
    // The inner block closes the stream before the rename below; until that rename the old file
    // keeps its contents.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!out) {
      std::fprintf(stderr, "sim: cannot write flash file %s\n", tmp.c_str());
      return;
    }
  }
  if (std::rename(tmp.c_str(), s_.path.c_str()) != 0) {
    std::fprintf(stderr, "sim: cannot replace flash file %s\n", s_.path.c_str());
    return;
  }
  const_cast<HostFlash*>(this)->dirty_ = false;
}

UINT16 HostFlash::word(UINT32 offset) const {
  offset &= ~1u;
  return UINT16(bytes_[offset] << 8 | bytes_[offset + 1]);
}

// Tells whether an erase is still pending and, once its time is up, carries it out. Both faults
// are looked at on each call, so clearing them lets a waiting erase finish.
bool HostFlash::eraseBusy() {
  if (!erasing_) return false;
  if (dq5_ || neverErase_.count(eraseSector_) ||
      std::chrono::steady_clock::now() < eraseEnd_)
    return true;
  // Sector 3 fills 0x30000 to 0x3FFFF; a negative sector fills the whole chip.
  const UINT32 first = eraseSector_ < 0 ? 0 : UINT32(eraseSector_) * SECTOR_SIZE;
  const UINT32 length = eraseSector_ < 0 ? SIZE : SECTOR_SIZE;
  std::fill(bytes_.begin() + first, bytes_.begin() + long(first + length), 0xFF);
  erasing_ = false;
  dirty_ = true;
  mode_ = Mode::Array;
  flush();
  return false;
}

UINT16 HostFlash::readWord(UINT32 offset) {
  if (eraseBusy()) {
    // DQ6 flips on each word read while busy: 0x40, 0x00, 0x40, or 0x60, 0x20, 0x60 with DQ5 set.
    toggle_ = !toggle_;
    return UINT16((toggle_ ? 0x40 : 0) | (dq5_ ? 0x20 : 0));
  }
  if (mode_ == Mode::AutoSelect) {
    const UINT32 w = (offset / 2) & 0xFF;
    return w == 0 ? s_.vendorId : w == 1 ? s_.deviceId : 0;
  }
  return word(offset);
}

bool HostFlash::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width == 4) {
    value = UINT32(readWord(offset)) << 16 | readWord(offset + 2);
  } else if (width == 2) {
    value = readWord(offset);
  } else {
    const UINT16 w = readWord(offset);
    // Byte order is big-endian: of the word 0x1234 the even address gives 0x12 and the odd one
    // 0x34.
    value = (offset & 1) ? (w & 0xFF) : (w >> 8);
  }
  return true;
}

bool HostFlash::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width == 1 || (offset & 1)) return true;  // the device latches whole words only
  if (width == 4) {
    command(offset / 2, UINT16(value >> 16));
    command(offset / 2 + 1, UINT16(value));
  } else {
    command(offset / 2, UINT16(value));
  }
  return true;
}

void HostFlash::program(UINT32 offset, UINT16 data) {
  if (dq5_ || neverProgram_.count(offset)) return;
  // Programming 0xF0F0 over 0xFF0F leaves 0xF000; bits already 0 need an erase to return to 1.
  const UINT16 now = word(offset) & data;
  bytes_[offset] = UINT8(now >> 8);
  bytes_[offset + 1] = UINT8(now);
  dirty_ = true;
  ++programs_;
}

void HostFlash::startErase(int sector) {
  if (sector >= 0) ++eraseCount_[size_t(sector)];
  erasing_ = true;
  eraseSector_ = sector;
  // The deadline is fixed here, so a later setEraseMs() affects only the next erase.
  eraseEnd_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_.eraseMs);
}

// In bypass mode the file is not written after each word; the save waits for the bypass exit or a
// reset.
void HostFlash::backToArray() {
  mode_ = bypass_ ? Mode::Bypass : Mode::Array;
  if (!bypass_) flush();
}

// One 16-bit write in the current state of the command machine.
void HostFlash::command(UINT32 wordOffset, UINT16 data) {
  const UINT8 cmd = UINT8(data);
  // eraseBusy() may complete the erase right here, which returns the machine to Array, and this
  // write is then handled as an ordinary command.
  if (erasing_ && eraseBusy()) {
    // Busy: only a reset is taken, which abandons the erase (after a time-out).
    if (cmd == 0xF0) {
      erasing_ = false;
      mode_ = Mode::Array;
      bypass_ = false;
    }
    return;
  }
  // Twelve address bits are compared, so word offset 0x1555 unlocks just as 0x555 does.
  const UINT32 addr = wordOffset & 0xFFF;
  // In the two program states the write is data, so a value such as 0x12F0 must reach the array
  // and not act as a reset.
  if (cmd == 0xF0 && mode_ != Mode::Program && mode_ != Mode::BypassProgram) {
    bypass_ = false;
    mode_ = Mode::Array;
    flush();
    return;
  }
  switch (mode_) {
    case Mode::Array:
    case Mode::AutoSelect:
      if (cmd == 0xAA && addr == kUnlock1) mode_ = Mode::Unlock1;
      return;
    case Mode::Unlock1:
      mode_ = (cmd == 0x55 && addr == kUnlock2) ? Mode::Unlock2 : Mode::Array;
      return;
    case Mode::Unlock2:
      if (addr != kUnlock1) { mode_ = Mode::Array; return; }
      mode_ = cmd == 0x90 ? Mode::AutoSelect
            : cmd == 0xA0 ? Mode::Program
            : cmd == 0x80 ? Mode::EraseSetup
            : cmd == 0x20 ? Mode::Bypass
                          : Mode::Array;
      bypass_ = mode_ == Mode::Bypass;
      return;
    case Mode::Program:
    case Mode::BypassProgram:
      program(wordOffset * 2, data);
      backToArray();
      return;
    case Mode::EraseSetup:
      mode_ = (cmd == 0xAA && addr == kUnlock1) ? Mode::Erase1 : Mode::Array;
      return;
    case Mode::Erase1:
      mode_ = (cmd == 0x55 && addr == kUnlock2) ? Mode::Erase2 : Mode::Array;
      return;
    case Mode::Erase2:
      mode_ = Mode::Array;
      // The sector comes from the address of this last cycle: word offset 0x3F8000 is byte
      // 0x7F0000, sector 127.
      if (cmd == 0x30) startErase(int(wordOffset * 2 / SECTOR_SIZE));
      else if (cmd == 0x10 && addr == kUnlock1) startErase(-1);
      return;
    case Mode::Bypass:
      mode_ = cmd == 0xA0 ? Mode::BypassProgram : cmd == 0x90 ? Mode::BypassExit : Mode::Bypass;
      return;
    case Mode::BypassExit:
      bypass_ = false;
      mode_ = Mode::Array;
      flush();
      return;
  }
}

}  // namespace sim
