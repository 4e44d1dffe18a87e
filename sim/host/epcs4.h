// A serial configuration device of 4 Mbit (524288 bytes) on four pins: chip select (active low),
// serial clock, data in and data out. Commands, addresses, identifier and status bytes travel most
// significant bit first; the data bytes of page writes and reads least significant bit first
// (the bit order the configuration stream is stored in). Input is taken on the clock's rising
// edge; the output bit changes on its falling edge.
// Commands: 0x06 write enable, 0xC7 bulk erase, 0x02 page write (up to 256 bytes, wrapping in
// the page, programming only clears bits), 0xAB silicon identifier (after three dummy bytes),
// 0x05 status (bit 0 write in progress, bit 1 write enabled), 0x03 read (continuous). Erase and
// page writes run for their set times (5 s and 1.5 ms by default) on the model's clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace sim {

class Epcs4 {
 public:
  static constexpr size_t SIZE = 524288;
  static constexpr size_t PAGE = 256;

  Epcs4();

  // --- the pins (called under the owning device's lock) ---
  void pins(bool selected, bool clock, bool dataIn);
  bool dataOut() const { return out_; }

  // --- backend ---
  void setId(uint8_t id) { id_ = id; }
  void setEraseTime(std::chrono::microseconds t) { eraseTime_ = t; }
  void setPageTime(std::chrono::microseconds t) { pageTime_ = t; }
  void setEraseNeverEnds(bool on) { eraseStuck_ = on; }
  void setPageNeverEnds(bool on) { pageStuck_ = on; }
  // Bit `bit` of byte `address` will not program (stays 1) during the next `cycles` erase and
  // program cycles.
  void setStuckBit(uint32_t address, int bit, int cycles = 1);
  const std::vector<uint8_t>& memory() const { return mem_; }
  void fill(uint8_t value) { mem_.assign(SIZE, value); }
  int erases() const { return erases_; }
  int pagesWritten() const { return pages_; }
  std::vector<size_t> pageSizes() const { return pageSizes_; }
  size_t bytesRead() const { return bytesRead_; }  // by the last read command
  bool busy() const;

 private:
  void deselect();
  void risingEdge(bool bit);
  void fallingEdge();
  int outputBit() const;

  std::vector<uint8_t> mem_;
  uint8_t id_ = 0x12;
  std::chrono::microseconds eraseTime_{5000000};
  std::chrono::microseconds pageTime_{1500};
  bool eraseStuck_ = false, pageStuck_ = false;
  std::chrono::steady_clock::time_point busyUntil_{};
  bool busyForever_ = false;
  bool wel_ = false;

  bool selected_ = false, clock_ = false, out_ = false;
  int bits_ = 0;            // rising edges since select
  uint8_t shift_ = 0;
  uint8_t command_ = 0;
  uint32_t address_ = 0;
  std::vector<uint8_t> pageData_;
  bool programmedSinceErase_ = false;
  uint32_t stuckAddr_ = 0;
  int stuckBit_ = 0, stuckCycles_ = 0;
  int erases_ = 0, pages_ = 0;
  std::vector<size_t> pageSizes_;
  size_t bytesRead_ = 0;
};

}  // namespace sim
