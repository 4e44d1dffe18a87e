// The host board's 8 MB application flash at 0xFF800000 (and, as a second instance at its own
// base, the file-system flash at 0xFE000000): a NOR device on a 16-bit bus with the
// AMD command set (unlock cycles at word offsets 0x555/0x2AA; reset 0xF0; auto-select 0x90;
// program 0xA0; unlock bypass 0x20 with its exit 0x90, 0x00; sector erase 0x80 ... 0x30 and chip
// erase 0x80 ... 0x10). 128 sectors of 64 KB; sector 127 holds the boot ROM.
//
// Programming only clears bits and completes inside the write. An erase completes once its
// settable time has passed: until then a read of the device returns the status word (DQ7 low,
// DQ6 toggling). Contents persist in a file when a path is given, written through a temporary
// file and a rename whenever the device returns to reading its array after a change.
//
// Backend faults: a sector that never erases, DQ5 (exceeded time) set during program or erase
// (the operation then never completes), and a word that never programs.
#pragma once
#include "sim/core/device.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace sim {

class HostFlash : public Device {
 public:
  static constexpr UINT32 BASE = 0xFF800000;
  static constexpr UINT32 SIZE = 0x00800000;
  static constexpr UINT32 SECTOR_SIZE = 0x10000;
  static constexpr int SECTORS = 128;

  struct Settings {
    std::string path;       // "" keeps the contents in memory
    UINT32 base = BASE;     // where the device sits on the bus
    std::string name = "application flash";
    bool bootRom = true;    // a fresh device holds the boot-ROM pattern in sector 127
    int eraseMs = 20;       // time one sector (or the chip) takes to erase
    UINT16 vendorId = 0x0001;
    UINT16 deviceId = 0x22C9;
  };

  explicit HostFlash(const Settings& settings);
  STATUS map() { return Device::map(s_.base, SIZE); }

  // --- backend face ---
  std::vector<UINT8> read(UINT32 offset, size_t length) const;
  void write(UINT32 offset, const std::vector<UINT8>& bytes);  // raw, bypassing the commands
  void setEraseMs(int ms);
  void setSectorNeverErases(int sector, bool never);
  void setDq5(bool on);
  void setWordNeverPrograms(UINT32 offset, bool never);
  int erases(int sector) const;    // erase operations started on a sector
  int programs() const;            // words programmed
  void flush() const;              // writes the file now
  // The boot-ROM pattern a fresh device holds in sector 127.
  static std::vector<UINT8> bootRomPattern();

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  enum class Mode { Array, Unlock1, Unlock2, AutoSelect, Program, EraseSetup, Erase1, Erase2,
                    Bypass, BypassProgram, BypassExit };
  UINT16 word(UINT32 offset) const;
  UINT16 readWord(UINT32 offset);
  void command(UINT32 wordOffset, UINT16 data);
  void program(UINT32 offset, UINT16 data);
  void startErase(int sector);  // -1: the whole chip
  bool eraseBusy();
  void backToArray();

  Settings s_;
  std::vector<UINT8> bytes_;
  Mode mode_ = Mode::Array;
  bool bypass_ = false;
  bool dirty_ = false;
  bool dq5_ = false;
  bool toggle_ = false;
  std::set<int> neverErase_;
  std::set<UINT32> neverProgram_;
  std::vector<int> eraseCount_;
  int programs_ = 0;
  // The erase in progress.
  bool erasing_ = false;
  int eraseSector_ = 0;
  std::chrono::steady_clock::time_point eraseEnd_;
};

}  // namespace sim
