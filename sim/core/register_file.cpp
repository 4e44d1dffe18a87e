/*
 * Serves big-endian register accesses from a flat byte array and remembers the recent ones in a
 * ring. Bus accesses pass decodes() first, then follow the per-byte modes and end up in record();
 * pokes and peeks go through store() and load(), which ignore the modes and leave the log alone.
 * bytes_ and modes_ hold one entry per byte and keep their construction size, so a decoded range
 * indexes both. The backend methods take the Guard, while the bus methods and the private helpers
 * do not take it themselves.
 */
#include "sim/core/register_file.h"

namespace sim {

RegisterFile::RegisterFile(std::string name, UINT32 size)
    : Device(std::move(name)), bytes_(size, 0), modes_(size, Mode::ReadWrite) {}

bool RegisterFile::decodes(UINT32 offset, int width) const {
  if (width != 1 && width != 2 && width != 4) return false;
  if (offset % width != 0) return false;
  // The sum is 64-bit so that a high offset cannot wrap: 0xFFFFFFFC + 4 would be 0 in 32 bits and
  // pass.
  return static_cast<UINT64>(offset) + width <= bytes_.size();
}

void RegisterFile::store(UINT32 offset, int width, UINT32 value) {
  for (int i = width - 1; i >= 0; --i, value >>= 8)
    if (UINT64{offset} + i < bytes_.size()) bytes_[offset + i] = static_cast<UINT8>(value);
}

// A byte past the end still takes its place: with 0x40 bytes, load(0x3E, 4) has the last two bytes
// in its upper half and zeros below.
UINT32 RegisterFile::load(UINT32 offset, int width) const {
  UINT32 v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | (UINT64{offset} + i < bytes_.size() ? bytes_[offset + i] : 0);
  return v;
}

void RegisterFile::poke(UINT32 offset, int width, UINT32 value) {
  Guard g(*this);
  store(offset, width, value);
}

UINT32 RegisterFile::peek(UINT32 offset, int width) const {
  Guard g(*this);
  return load(offset, width);
}

void RegisterFile::pokeBlock(UINT32 offset, const UINT32* words, size_t count) {
  Guard g(*this);
  for (size_t k = 0; k < count; ++k) store(offset + 4 * UINT32(k), 4, words[k]);
}

void RegisterFile::peekBlock(UINT32 offset, UINT32* words, size_t count) const {
  Guard g(*this);
  for (size_t k = 0; k < count; ++k) words[k] = load(offset + 4 * UINT32(k), 4);
}

void RegisterFile::setMode(UINT32 offset, UINT32 length, Mode mode) {
  Guard g(*this);
  for (UINT32 i = 0; i < length && offset + i < modes_.size(); ++i) modes_[offset + i] = mode;
}

void RegisterFile::setFloatingByte(UINT8 value) {
  Guard g(*this);
  floating_ = value;
}

std::vector<RegisterFile::Access> RegisterFile::log() const {
  Guard g(*this);
  // With a limit of 3 and accesses 0 to 4, log_ holds 3, 4, 2 and logNext_ is 2, so the copy is 2
  // and then 3, 4. Until the ring is full logNext_ is 0 and the second part is empty.
  std::vector<Access> out(log_.begin() + static_cast<std::ptrdiff_t>(logNext_), log_.end());
  out.insert(out.end(), log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(logNext_));
  return out;
}

void RegisterFile::clearLog() {
  Guard g(*this);
  log_.clear();
  logNext_ = 0;
}

void RegisterFile::setLogLimit(size_t entries) {
  Guard g(*this);
  // Straightening the ring first lets logNext_ restart at 0; otherwise a wrapped ring that grows
  // would append behind entries that are out of order. log() takes the Guard again on the same
  // thread.
  std::vector<Access> kept = log();
  if (kept.size() > entries) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(entries));
  log_ = std::move(kept);
  log_.shrink_to_fit();
  logNext_ = 0;
  logLimit_ = entries;
}

size_t RegisterFile::logLimit() const {
  Guard g(*this);
  return logLimit_;
}

void RegisterFile::record(const Access& a) {
  if (logLimit_ == 0) return;
  if (log_.size() < logLimit_) {
    log_.push_back(a);
    return;
  }
  log_[logNext_] = a;
  logNext_ = (logNext_ + 1) % logLimit_;
}

void RegisterFile::setWriteHook(WriteHook hook) {
  Guard g(*this);
  hook_ = std::move(hook);
}

bool RegisterFile::readRegister(UINT32 offset, int width, UINT32& value) {
  if (!decodes(offset, width)) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const UINT8 b = modes_[offset + i] == Mode::WriteOnly ? floating_ : bytes_[offset + i];
    value = (value << 8) | b;
  }
  record({false, offset, width, value});
  return true;
}

size_t RegisterFile::readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, offset += stride)
    if (!RegisterFile::readRegister(offset, width, values[i])) return i;
  return count;
}

bool RegisterFile::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (!decodes(offset, width)) return false;
  // Logged before the hook runs, so accesses the hook makes would follow this one. The log and the
  // hook get the full value even where read-only bytes drop part of it.
  record({true, offset, width, value});
  UINT32 v = value;
  for (int i = width - 1; i >= 0; --i, v >>= 8)
    if (modes_[offset + i] != Mode::ReadOnly) bytes_[offset + i] = static_cast<UINT8>(v);
  if (hook_) hook_(offset, width, value);
  return true;
}

}  // namespace sim
