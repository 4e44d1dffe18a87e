// A serial EEPROM on the host board's IIC bus. A device of N 256-byte pages answers at N
// consecutive addresses (base, base + 2, ...), each selecting its page; a one-byte write sets
// the word address, longer writes program bytes from it (wrapping within a 16-byte write page),
// reads return bytes from the current address on (wrapping at the device's end).
//
// After a write that programs data the device runs its write cycle: it does not acknowledge its
// address for the next `writeCycleNacks` address phases (the driver's acknowledge polling).
//
// Contents persist in a file when a path is given: loaded at construction when the file holds
// exactly the device's size; a missing file gets the factory image, written out; a file of
// another size is damage: its bytes are loaded, the rest reads erased (0xFF), reported on
// stderr, and the file is rewritten whole at the next programmed write; every programmed
// write rewrites the file (through a temporary file and a rename). A path that names something
// other than a regular file (a directory, say) is reported on stderr and left alone: the device
// then starts from the factory image and keeps its contents in memory.
//
// Backend: peek and poke bytes, count programmed bytes, hold the write cycle for ever (busy),
// refuse writes to chosen offsets (data NACK), or stop answering altogether.
#pragma once
#include "sim/host/iicTarget.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class SimEeprom : public IicTarget {
 public:
  struct Settings {
    UINT8 baseAddress = 0xA0;  // 8-bit address of page 0
    int size = 1024;           // 256, 512 or 1024
    std::string path;          // "" keeps the contents in memory only
    int writeCycleNacks = 2;
  };

  // `factory` is cut or padded with 0xFF to the device size.
  SimEeprom(const Settings& settings, const std::vector<UINT8>& factory);

  // --- backend face ---
  UINT8 peek(int offset) const;
  void poke(int offset, UINT8 value);  // also persisted
  std::vector<UINT8> contents() const;
  unsigned long bytesProgrammed() const;
  // Address phases answered with NACK because of a running write cycle.
  unsigned long busyNacks() const;
  void setStuckBusy(bool stuck);
  // Writes whose data reaches `offset` are refused (NACK) while set.
  void setWriteNack(int offset, bool nack);
  void setAbsent(bool absent);
  const Settings& settings() const { return settings_; }

  // --- bus face (the controller) ---
  bool claims(UINT8 address) const override;
  bool acknowledge(UINT8 address, bool read) override;
  bool receive(UINT8 address, const UINT8* data, int length) override;
  void transmit(UINT8 address, UINT8* data, int length) override;

 private:
  int pageOf(UINT8 address) const { return (address - settings_.baseAddress) >> 1; }
  void save() const;

  mutable std::mutex mutex_;
  const Settings settings_;
  std::vector<UINT8> bytes_;
  bool persist_;
  int address_ = 0;
  int cycleLeft_ = 0;
  bool stuckBusy_ = false;
  bool absent_ = false;
  std::set<int> writeNacks_;
  unsigned long programmed_ = 0;
  unsigned long busyNacks_ = 0;
};

}  // namespace sim
