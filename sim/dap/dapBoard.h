// One simulated acquisition board: a PCI function (device 0xDEAD, INTA) with three memory BARs.
//
// BAR0 (4 KB): the DSP host-interface registers, 32-bit words that keep what the host writes,
//   except the read-only words (SYSTAT 0x00C, DMASTAT 0x0DC, MR0CS0 0x71C, MR0CS1 0x724), which
//   read what the backend set; DIV0 (0x714) starts at the DSP boot version and MR0CS0 at the DSP
//   application version. BAR0 + 0x800 is the flash data port: one byte of the flash at the
//   offset last written to the address register.
// BAR1 (32 KB): the FPGA registers. Every write is kept per offset (the backend reads it: the
//   control words are write-only on the bus); reads return what the backend set, except the
//   read-write words (the flash address 0x004, the link FIFO 0x050, ccdf_status 0x0AC and the
//   buffer blocks' first two words), which read back what was written, board_id (0x0C8,
//   0x7732004B on a new board, 0 on an old one) and the sensor bus register 0x058.
// BAR2 (8 KB): the DSP dual-port memory.
//
// The sensor bus register takes a command word (bits 25..24 operation: 0 write pointer and data,
// 1 write pointer, 2 read; 23..16 data; 15..8 pointer; 7..1 bus address; 0 read) and reads back
// busy (bit 12) for the busy time, then the byte read (7..0); the acknowledge error (bit 8) shows
// from the start of an operation the sensor did not acknowledge.
// The sensor answers at 0x18 with its local temperature at 0x00, diodes D1, D2 and D3 at 0x30,
// 0x01 and 0x31, status 1 at 0x02 (0x04 D2 open), status 2 at 0x35 (0x20 D1, 0x04 D3 open),
// manufacturer id 0x01 at 0xFE and die revision at 0xFF.
//
// The DSP and the FPGA's link, interrupt and acquisition logic are the board's DapDsp (see
// dapDsp.h): BAR0 writes of the soft reset, VIRPT and DIV3, reads of MSGR1, the FIFO port
// (BAR1 + 0x50), the control word (BAR1 + 0x00), the acquisition word (BAR1 + 0x20) and the
// status bits 16 and 4 of BAR1 + 0x40 go through it (bit 8, `captured`, also shows a finished
// diagnostic capture). ccdf_status (0x0AC), the CCDF counts (0x0B0),
// histogram (BAR1 + 0x4000), min/max (0x054) and pulse-width (0x0B4) words read what the
// backend set or the DSP model last computed (a CCDF capture, an acquisition).
//
// Faults: a flash sector that will not erase or program, a sensor that does not acknowledge, an
// open diode, a wrong sensor manufacturer id. (An absent board or one whose FPGA is not
// configured is simply not attached to PCI.)
#pragma once
#include "sim/core/device.h"
#include "sim/core/pci_device.h"
#include "sim/core/register_file.h"
#include "sim/dap/dapDsp.h"
#include "sim/dap/dapFlash.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr UINT16 kDapDeviceId = 0xDEAD;
constexpr UINT32 kDapNewBoardId = 0x7732004B;
constexpr UINT32 kDapBar0Size = 0x1000, kDapBar1Size = 0x8000, kDapBar2Size = 0x2000;
constexpr UINT8 kDapSensorAddress = 0x18;

struct DapBoardSettings {
  bool present = true;
  bool fpgaConfigured = true;  // false: the function does not appear on PCI
  int generation = 1;          // 0 old board, 1 new board
  UINT8 revision = 0x8A;       // PCI revision identifier (FPGA application version)
  UINT16 vendorId = 0;         // the maker's PCI vendor id (the firmware's setting)
  UINT32 dspBootVersion = 0x0102;  // DIV0: major in bits 15..8, minor in 7..0
  UINT32 dspAppVersion = 0x0203;   // MR0CS0
  std::string flashPath;           // "" keeps the flash in memory
  int sectorEraseMs = -1;          // -1: the chip's typical time
  // Faults.
  int badSector = -1;
  bool sensorNoAck = false;
  int openDiode = 0;  // 1..3: that remote diode is open
  bool wrongSensorManufacturerId = false;
  int sensorBusyUs = 200;
};

class DapBoard {
 public:
  // `flashImage` fills a flash that no file holds yet.
  DapBoard(const std::string& name, const DapBoardSettings& settings, const std::vector<UINT8>& flashImage);
  ~DapBoard();
  DapBoard(const DapBoard&) = delete;
  DapBoard& operator=(const DapBoard&) = delete;

  // On PCI at bus 0, that device number, function 0 (unless the FPGA is not configured).
  STATUS attach(int deviceNo);
  void detach();

  // --- backend face ---
  PciDevice& pci() { return pci_; }
  DapFlash& flash() { return *flash_; }
  RegisterFile& dualPort() { return dpram_; }
  DapDsp& dsp() { return *dsp_; }
  // Words of the CCDF histogram window from its start (BAR1 + 0x4000).
  void setCcdfHistogram(const std::vector<UINT32>& words);
  UINT32 bar0Word(UINT32 offset) const;
  void setBar0Word(UINT32 offset, UINT32 value);
  UINT32 bar1Written(UINT32 offset) const;        // last value written to the offset
  void setBar1ReadValue(UINT32 offset, UINT32 v);  // what a read of the offset returns
  void setBoardId(UINT32 id);
  unsigned long bar1Reads(UINT32 offset) const;
  std::vector<UINT32> sensorCommands() const;  // every command word written
  void clearSensorCommands();
  void setSensorTemperature(int sensor, int degrees);  // 0 local, 1..3 diodes
  void setSensorRegister(UINT8 pointer, UINT8 value);
  void setSensorNoAck(bool on);
  void setSensorBusyUs(int us);
  void setOpenDiode(int diode);
  void setWrongSensorManufacturerId(bool on);

 private:
  class Window : public Device {
   public:
    Window(std::string name, DapBoard& board, int bar) : Device(std::move(name)), board_(board), bar_(bar) {}
   protected:
    bool readRegister(UINT32 offset, int width, UINT32& value) override;
    bool writeRegister(UINT32 offset, int width, UINT32 value) override;
    size_t readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override;
   private:
    DapBoard& board_;
    int bar_;
  };
  using Clock = std::chrono::steady_clock;
  friend class DapDsp;

  UINT32 readWord(int bar, UINT32 offset);
  void writeWord(int bar, UINT32 offset, UINT32 value, UINT32 laneMask);
  UINT8 readFlashPort();
  void writeFlashPort(UINT8 value);
  UINT32 sensorStatus();
  void sensorCommand(UINT32 word);
  void refreshSensorStatus();

  mutable std::recursive_mutex mutex_;
  DapBoardSettings settings_;
  Window bar0_;
  Window bar1_;
  RegisterFile dpram_;
  PciDevice pci_;
  std::unique_ptr<DapFlash> flash_;
  std::vector<UINT32> bar0_words_;
  std::vector<UINT32> bar1Written_;
  std::vector<UINT32> bar1Read_;
  std::vector<unsigned long> bar1Reads_;
  UINT32 boardId_;
  // Sensor.
  std::array<UINT8, 256> sensorRegs_{};
  UINT8 sensorPointer_ = 0;
  bool sensorAckError_ = false;
  UINT8 sensorData_ = 0;
  Clock::time_point sensorBusyUntil_{};
  std::vector<UINT32> sensorCommands_;
  std::unique_ptr<DapDsp> dsp_;  // last: its thread stops before the rest goes
};

}  // namespace sim
