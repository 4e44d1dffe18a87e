// A simple register-file device for tests: a block of bytes presented big-endian (most
// significant byte at the lowest address, as the processor sees memory). Accesses must be
// naturally aligned and inside the block; anything else is a bus error. A block read is served
// in one burst, unit by unit as single reads would be.
//
// Backend: set and inspect contents without going through the bus, mark ranges read-only (the
// device ignores writes) or write-only (reads return a fixed floating value, not what was
// written), read the log of the latest bus accesses, and hook writes to model side effects.
// The log keeps the newest kDefaultLogLimit accesses unless told otherwise (setLogLimit; 0 keeps
// none): a device that serves the firmware for as long as it runs turns it off.
#pragma once
#include "sim/core/device.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace sim {

class RegisterFile : public Device {
 public:
  enum class Mode { ReadWrite, ReadOnly, WriteOnly };

  struct Access {
    bool write;
    UINT32 offset;
    int width;
    UINT32 value;  // the value written, or the value the read returned
    bool operator==(const Access&) const = default;
  };

  using WriteHook = std::function<void(UINT32 offset, int width, UINT32 value)>;

  static constexpr size_t kDefaultLogLimit = 1024;

  RegisterFile(std::string name, UINT32 size);

  // --- backend face ---
  void poke(UINT32 offset, int width, UINT32 value);
  UINT32 peek(UINT32 offset, int width) const;
  // `count` 32-bit words from `offset` on under one lock, each as poke/peek of width 4 would.
  void pokeBlock(UINT32 offset, const UINT32* words, size_t count);
  void peekBlock(UINT32 offset, UINT32* words, size_t count) const;
  void setMode(UINT32 offset, UINT32 length, Mode mode);
  // What a read of a write-only byte returns (default 0x00 per byte).
  void setFloatingByte(UINT8 value);
  // The logged accesses, oldest first: at most logLimit() of them, the newest.
  std::vector<Access> log() const;
  void clearLog();
  // How many accesses the log keeps (0: none); shrinking drops the oldest.
  void setLogLimit(size_t entries);
  size_t logLimit() const;
  // Runs inside each accepted bus write, after the bytes are stored.
  void setWriteHook(WriteHook hook);
  UINT32 size() const { return static_cast<UINT32>(bytes_.size()); }

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;
  size_t readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override;

 private:
  bool decodes(UINT32 offset, int width) const;
  // The bytes of poke and peek, most significant first; bytes past the end are dropped or read 0.
  void store(UINT32 offset, int width, UINT32 value);
  UINT32 load(UINT32 offset, int width) const;
  void record(const Access& a);
  std::vector<UINT8> bytes_;
  std::vector<Mode> modes_;
  UINT8 floating_ = 0;
  // A ring once full: log_[logNext_] is the oldest entry.
  std::vector<Access> log_;
  size_t logNext_ = 0;
  size_t logLimit_ = kDefaultLogLimit;
  WriteHook hook_;
};

}  // namespace sim
