/*
 * Emulates a paged serial EEPROM as a bus target with an optional backing file. A transfer first
 * passes acknowledge, which refuses it while a write cycle is being counted down, and then goes to
 * receive or transmit; these share one running word address that outlives the transfer.
 * Programming through receive starts the next write cycle and stores the whole image. One mutex
 * guards the state that the bus side and the backend side both change.
 */
#include "sim/host/simEeprom.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace sim {

namespace {
constexpr int WRITE_PAGE = 16;
}

SimEeprom::SimEeprom(const Settings& settings, const std::vector<UINT8>& factory)
    : settings_(settings), bytes_(size_t(settings.size), 0xFF), persist_(!settings.path.empty()) {
  // The factory image goes in first, so the early returns that load no file keep it.
  for (size_t i = 0; i < bytes_.size() && i < factory.size(); ++i) bytes_[i] = factory[i];
  if (!persist_) return;
  std::error_code ec;
  const auto status = std::filesystem::status(settings_.path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // A directory or device in the file's place: never read or replaced.
    std::fprintf(stderr, "sim: %s is not a regular file; EEPROM 0x%02X starts from its factory "
                 "image and is not saved.\n", settings_.path.c_str(), settings_.baseAddress);
    persist_ = false;
    return;
  }
  std::vector<UINT8> stored;
  {
    std::ifstream in(settings_.path, std::ios::binary);
    char chunk[1024];
    // Stops once more than the device size is held, which is enough to know the file is too long:
    // a 1024-byte device takes two chunks at most.
    while (in && stored.size() <= bytes_.size()) {
      in.read(chunk, sizeof chunk);
      stored.insert(stored.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) stored.clear();  // unreadable: as an empty file
  }
  if (stored.size() == bytes_.size()) {
    bytes_ = stored;
    return;
  }
  if (!std::filesystem::exists(status)) {
    save();  // a new device: the factory image
    return;
  }
  // A damaged file (cut short, or too long) is what the device holds: the bytes it has, the
  // rest erased. The firmware finds the damage as it would on a real part; the file is rewritten
  // whole at the next programmed write.
  std::fprintf(stderr, "sim: %s holds %zu bytes, not %zu; EEPROM 0x%02X starts from them, the rest "
               "erased.\n", settings_.path.c_str(), stored.size(), bytes_.size(), settings_.baseAddress);
  // bytes_ still holds the factory image here, so it is erased before the copy. A 300-byte file in
  // a 1024-byte device fills offsets 0 to 299 and leaves 0xFF from 300 on.
  std::fill(bytes_.begin(), bytes_.end(), UINT8(0xFF));
  std::copy_n(stored.begin(), std::min(stored.size(), bytes_.size()), bytes_.begin());
}

// Takes no lock: poke and receive call it with mutex_ held, and std::mutex is not recursive. The
// inner block closes the stream, and so flushes it, before the rename.
void SimEeprom::save() const {
  if (!persist_) return;
  const std::string tmp = settings_.path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!out) return;
  }
  std::rename(tmp.c_str(), settings_.path.c_str());
}

UINT8 SimEeprom::peek(int offset) const {
  std::lock_guard<std::mutex> g(mutex_);
  return (offset >= 0 && offset < int(bytes_.size())) ? bytes_[size_t(offset)] : 0xFF;
}

// Bypasses the bus rules: no write cycle starts, programmed_ does not count the byte and refused
// offsets do not apply.
void SimEeprom::poke(int offset, UINT8 value) {
  std::lock_guard<std::mutex> g(mutex_);
  if (offset < 0 || offset >= int(bytes_.size())) return;
  bytes_[size_t(offset)] = value;
  save();
}

std::vector<UINT8> SimEeprom::contents() const {
  std::lock_guard<std::mutex> g(mutex_);
  return bytes_;
}

unsigned long SimEeprom::bytesProgrammed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return programmed_;
}

unsigned long SimEeprom::busyNacks() const {
  std::lock_guard<std::mutex> g(mutex_);
  return busyNacks_;
}

void SimEeprom::setStuckBusy(bool stuck) {
  std::lock_guard<std::mutex> g(mutex_);
  stuckBusy_ = stuck;
}

void SimEeprom::setWriteNack(int offset, bool nack) {
  std::lock_guard<std::mutex> g(mutex_);
  if (nack)
    writeNacks_.insert(offset);
  else
    writeNacks_.erase(offset);
}

void SimEeprom::setAbsent(bool absent) {
  std::lock_guard<std::mutex> g(mutex_);
  absent_ = absent;
}

// A size of 1024 at base 0xA0 gives 4 pages, so 0xA0, 0xA2, 0xA4 and 0xA6 are claimed. Only
// constant settings are read, hence no lock.
bool SimEeprom::claims(UINT8 address) const {
  int pages = settings_.size / 256;
  return address >= settings_.baseAddress && address < settings_.baseAddress + 2 * pages &&
         ((address - settings_.baseAddress) & 1) == 0;
}

bool SimEeprom::acknowledge(UINT8, bool) {
  std::lock_guard<std::mutex> g(mutex_);
  // An absent device neither counts a busy NACK nor advances its write cycle.
  if (absent_) return false;
  if (stuckBusy_ || cycleLeft_ > 0) {
    // With cycleLeft_ at 2, two address phases are refused and the third succeeds. The count also
    // runs down while the device is held busy.
    if (cycleLeft_ > 0) --cycleLeft_;
    ++busyNacks_;
    return false;
  }
  return true;
}

bool SimEeprom::receive(UINT8 address, const UINT8* data, int length) {
  std::lock_guard<std::mutex> g(mutex_);
  if (length < 1) return true;
  address_ = pageOf(address) * 256 + data[0];
  if (length == 1) return true;
  int pageStart = address_ - address_ % WRITE_PAGE;
  int at = address_;
  // Every target offset is checked before any byte is stored, so a refused write programs nothing,
  // though address_ has already moved.
  for (int i = 1; i < length; ++i) {
    if (writeNacks_.count(at)) return false;
    at = pageStart + (at - pageStart + 1) % WRITE_PAGE;
  }
  at = address_;
  for (int i = 1; i < length; ++i) {
    bytes_[size_t(at)] = data[i];
    ++programmed_;
    // Wraps within the write page: three data bytes from 0x0E land at 0x0E, 0x0F and 0x00, and
    // address_ ends at 0x01.
    at = pageStart + (at - pageStart + 1) % WRITE_PAGE;
  }
  address_ = at;
  cycleLeft_ = settings_.writeCycleNacks;
  save();
  return true;
}

void SimEeprom::transmit(UINT8 address, UINT8* data, int length) {
  std::lock_guard<std::mutex> g(mutex_);
  (void)address;  // a read continues from the current address, whatever page it was started on
  for (int i = 0; i < length; ++i) {
    data[i] = bytes_[size_t(address_)];
    address_ = (address_ + 1) % int(bytes_.size());
  }
}

}  // namespace sim
