// Small on-board devices of the host board: GPIO port 0, the board configuration word and the
// EMAC's register block.
#pragma once
#include "sim/core/device.h"

#include <array>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

// GPIO port 0 at 0xEF600700: output (0x00), output enable (0x04), open drain (0x18) and input
// (0x1C) registers, and the select registers between them, as 32-bit big-endian words. A pin
// whose output is enabled reads back what is driven; any other reads the level the board puts on
// it (the external-input source, or the fixed inputs below).
class HostGpio : public Device {
 public:
  static constexpr UINT32 BASE = 0xEF600700;
  static constexpr UINT32 SIZE = 0x20;
  static constexpr UINT32 PIN_RESET = 0x00008000;    // drives the board reset when low
  static constexpr UINT32 PIN_EREADY = 0x00800000;   // PCI ready input
  static constexpr UINT32 PIN_MONARCH = 0x10000000;  // reads 0 on the PCI monarch

  using InputSource = std::function<UINT32()>;                   // levels of external pins
  using OutputListener = std::function<void(UINT32 out, UINT32 enable)>;

  HostGpio();
  STATUS map() { return Device::map(BASE, SIZE); }

  // --- backend face ---
  void setInputs(UINT32 levels);             // fixed external inputs (default: PCI ready high)
  void setInputSource(InputSource source);   // further inputs ORed in (the FPGA's INIT and DONE)
  void addInputSource(InputSource source);   // one more device's inputs ORed in (USB READY)
  void addOutputListener(OutputListener listener);
  void setEreadyStuckLow(bool stuck);        // fault: the PCI ready line never rises
  UINT32 output() const;
  UINT32 outputEnable() const;
  int resetPulses() const;                   // times the reset pin was driven low

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void changed();
  std::array<UINT32, SIZE / 4> regs_{};
  UINT32 inputs_ = PIN_EREADY;
  bool ereadyStuck_ = false;
  InputSource source_;
  std::vector<InputSource> moreSources_;
  std::vector<OutputListener> listeners_;
  bool resetLow_ = false;
  int resetPulses_ = 0;
};

// The 16-bit board configuration word at 0x61000002 (read-only).
class HostBoardConfig : public Device {
 public:
  static constexpr UINT32 ADDRESS = 0x61000002;
  explicit HostBoardConfig(UINT16 word);
  STATUS map() { return Device::map(ADDRESS, 2); }
  void setWord(UINT16 word);
  UINT16 word() const;

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32, int, UINT32) override { return true; }

 private:
  UINT16 word_;
};

// The EMAC's registers at 0xEF600800 (32-bit words, kept as written); 0x5C is the STA control
// register.
class HostEmac : public Device {
 public:
  static constexpr UINT32 BASE = 0xEF600800;
  static constexpr UINT32 SIZE = 0x100;
  static constexpr UINT32 STA_CONTROL = 0x5C;
  HostEmac();
  STATUS map() { return Device::map(BASE, SIZE); }
  UINT32 reg(UINT32 offset) const;
  // The PHY behind the STA control register: called with each value written there, it returns
  // the register's new value. Without one the register keeps what is written.
  void setStaHandler(std::function<UINT32(UINT32)> handler);

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  std::array<UINT32, SIZE / 4> regs_{};
  std::function<UINT32(UINT32)> sta_;
};

// One of the processor's 16550-compatible UARTs: registers keep what is written, the transmitter
// is always empty (each byte written to it goes to the transmit listener at once), and bytes the
// far end sends wait in a receive FIFO. Interrupt identification follows the 16550 priorities
// (receive data, then transmitter empty); the interrupt line, once connected, is asserted while
// an enabled cause is pending. Without a listener transmitted bytes are only counted.
class HostUart : public Device {
 public:
  using TransmitListener = std::function<void(UINT8)>;
  using ClockSource = std::function<UINT32()>;  // the UART's input clock in Hz

  HostUart(const char* name, UINT32 base);
  STATUS map() { return Device::map(base_, 8); }
  int transmitted() const;

  // --- backend face ---
  void setTransmitListener(TransmitListener listener);
  void setClockSource(ClockSource source);
  // Queues bytes as if they arrived on the line (the receive FIFO holds 4096 bytes; more are
  // lost and counted as overruns).
  void receive(const UINT8* bytes, size_t n);
  size_t pendingReceive() const;
  int overruns() const;
  UINT16 divisor() const;
  // Input clock / (16 x divisor); 0 when the divisor or the clock is 0.
  UINT32 baud() const;
  // The line control register (data bits, parity, stop bits).
  UINT8 lineControl() const;

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void updateInterrupt();

  UINT32 base_;
  std::array<UINT8, 8> regs_{};
  std::array<UINT8, 2> divisor_{};
  int transmitted_ = 0;
  int overruns_ = 0;
  std::deque<UINT8> rx_;
  TransmitListener listener_;
  ClockSource clock_;
};

}  // namespace sim
