// The acquisition board's 8-bit NOR flash with the AMD command set.
//
// Type 0: 8 MB in 128 sectors of 64 KB, manufacturer id 0x01, device id 0x93, every unlock and
// command cycle at offset 0 (CFI query at 0). Type 1: 16 MB in 128 sectors of 128 KB, ids 0x20
// and 0x7E, unlock cycles at 0xAAA and 0x555, commands at 0xAAA (CFI query at 0xAA). Both
// accept: reset (0xF0 anywhere), autoselect (ids at 0 and 1 for type 0, 0 and 2 for type 1),
// unlock bypass with bypass program (0xA0, then the byte) and bypass reset (0x90, 0x00), the
// ordinary one-byte program, sector erase (0x30 at the sector) and chip erase (0x10).
//
// Programming only clears bits and completes inside the access. An erase takes real time (a
// setting); while it runs, reads give the status byte: DQ6 toggling on every read, DQ2 toggling
// on reads inside the erasing sector, DQ3 set, DQ7 clear. A bad sector neither erases nor
// programs: once the erase time has passed (or at once for a program) the status shows DQ5 (time
// limit exceeded) and keeps toggling until a reset.
//
// The contents live in a file when a path is given: loaded when its size is the chip's, else
// written from the initial image; changed sectors are written back whenever the chip returns to
// read mode.
#pragma once
#include "platform/vxtypes.h"

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class DapFlash {
 public:
  struct Geometry {
    UINT32 chipSize;
    UINT32 sectorSize;
    UINT8 manufacturerId;
    UINT8 deviceId;
  };
  static Geometry geometry(int type);

  struct Settings {
    int type = 1;
    std::string path;        // "" keeps the contents in memory
    int sectorEraseMs = -1;  // -1: the type's typical time (700 ms type 0, 500 ms type 1)
    int chipEraseMs = -1;    // -1: 128 sector erases
  };

  // `initial` (at most the chip size; the rest reads erased) is used when no file holds the chip.
  DapFlash(const Settings& settings, const std::vector<UINT8>& initial);
  ~DapFlash();
  DapFlash(const DapFlash&) = delete;
  DapFlash& operator=(const DapFlash&) = delete;

  // --- bus face (the board's address register and data port) ---
  UINT8 read(UINT32 offset);
  void write(UINT32 offset, UINT8 value);

  // --- backend face ---
  const Geometry& chip() const { return geometry_; }
  std::vector<UINT8> contents(UINT32 offset, UINT32 length) const;
  void load(UINT32 offset, const std::vector<UINT8>& bytes);
  void setBadSector(int sector);  // -1: none
  unsigned long sectorErases() const;
  unsigned long bytesProgrammed() const;
  unsigned long busReads() const;  // data-port reads of any kind
  bool inReadMode() const;
  void flush();

 private:
  enum class State {
    Read, Unlock1, Unlock2, Autoselect, Cfi, EraseSetup, EraseUnlock1, EraseUnlock2, Program,
    Bypass, BypassProgram, BypassReset, Erasing, Failed
  };
  using Clock = std::chrono::steady_clock;

  bool isUnlock1(UINT32 offset) const;
  bool isUnlock2(UINT32 offset) const;
  bool isCommand(UINT32 offset) const;
  void program(UINT32 offset, UINT8 value, State after);
  void startErase(int sector);  // -1: chip
  void finishEraseIfDue();
  UINT8 statusByte(UINT32 offset);
  void toReadMode();
  bool inBadSector(UINT32 offset) const;

  mutable std::recursive_mutex mutex_;
  Settings settings_;
  Geometry geometry_;
  std::vector<UINT8> bytes_;
  State state_ = State::Read;
  int eraseSector_ = -2;              // -1 chip
  Clock::time_point eraseEnd_{};
  bool toggle_ = false;
  bool failedInBypass_ = false;
  UINT8 failedData_ = 0;
  int badSector_ = -1;
  unsigned long erases_ = 0;
  unsigned long programmed_ = 0;
  unsigned long reads_ = 0;
  std::set<UINT32> dirty_;  // sector numbers
};

}  // namespace sim
