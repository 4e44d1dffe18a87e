// The battery-backed real-time clock behind the simulated motherboard FPGA.
// Registers (offsets 0x0-0xE of the FPGA window): four data words (BCD date and time), control
// (0 idle, 1 start write, 2 start read) and state (0 idle, 3 write done, 7 read done). A start
// write takes the date and time from the data words; a start read puts the running time into
// them. Both complete inside the control write. The clock runs in real time from the moment it
// was set. Not thread-safe: the FPGA calls it under its own lock.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace sim {

struct RtcTime {
  unsigned weekday = 1;  // 1 to 7
  unsigned day = 1;      // 1 to 31
  unsigned month = 1;    // 1 to 12
  unsigned year = 0;     // two digits, 0 to 99
  unsigned hours = 0;
  unsigned minutes = 0;
  unsigned seconds = 0;
  bool operator==(const RtcTime&) const = default;
};

class RtcModel {
 public:
  RtcModel();

  // ---- bus face (offset 0x0 to 0xE, 16-bit) ----
  bool read(uint32_t offset, int width, uint32_t& value);
  bool write(uint32_t offset, int width, uint32_t value);

  // ---- backend face ----
  void setTime(const RtcTime& t);
  // The running time now.
  RtcTime time() const;
  // A state register that always reads this value (a dead clock chip), or none.
  void setStuckState(std::optional<uint16_t> state) { stuckState_ = state; }
  uint16_t control() const { return control_; }
  uint16_t dataWord(int i) const { return data_[i & 3]; }
  // The four data words of the last start write, as the host wrote them.
  const uint16_t* lastWrite() const { return lastWrite_; }
  unsigned writes() const { return writes_; }

 private:
  RtcTime set_;
  std::chrono::steady_clock::time_point setAt_;
  uint16_t data_[4] = {0, 0, 0, 0};
  uint16_t lastWrite_[4] = {0, 0, 0, 0};
  uint16_t control_ = 0;
  uint16_t state_ = 0;
  std::optional<uint16_t> stuckState_;
  unsigned writes_ = 0;
};

}  // namespace sim
