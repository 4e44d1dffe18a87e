// The board's USB device controller (an SX2-style chip on the external bus at 0x61000000).
//
// Bus face: FIFO ports at base + 2n for EP2, EP4, EP6, EP8 (16-bit, the first byte of the pair in
// the upper half), the command port at base + 8, and the EP6 packet-end strobe (a read at
// 0x61100004). The board configuration word at 0x61000002 lies in this window: its reads are
// answered by the configuration device, which the controller takes over when mapped.
// Command port: a byte with 0x80 selects a register (0x40 set: read request, else write); the
// value of a write follows as two bytes carrying the high and then the low nibble. A read request
// raises the interrupt; the next read of the port gives the register. Without a pending read the
// port gives the interrupt-status byte in its upper half and clears it.
// Outputs: READY (GPIO input 0x01000000, always ready unless faulted), the interrupt on vector 25
// (level) while a read answer or an enabled status bit is pending, the EP6 FIFO-empty flag on
// vector 30 (level), DMA requests: channel 0 while the EP2 FIFO holds data, channel 1 while EP6
// has room. With an interrupt controller attached, its sources 25 and 30 follow the same lines.
//
// FIFOs: EP2 (bulk OUT) and EP6 (bulk IN) triple-buffered, EP8 (interrupt IN) double-buffered,
// with 512-byte packets at high speed and 64 at full speed; EP6 commits a packet when it reaches
// the programmed packet length or on the strobe (a zero-length packet when empty).
//
// Backend face: the host side of each endpoint, stalls and their clearing, SETUP packets,
// enumeration at a speed, suspend and resume, a register log, and faults.
#pragma once
#include "sim/core/device.h"
#include "sim/host/hostDmaController.h"
#include "sim/host/hostPeripherals.h"
#include "sim/host/hostUic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class SimUsbController : public Device {
 public:
  static constexpr UINT32 BASE = 0x61000000;
  static constexpr UINT32 SIZE = 0x10;
  static constexpr UINT32 PKTEND_ADDRESS = 0x61100004;
  static constexpr UINT32 GPIO_READY = 0x01000000;
  static constexpr int INT_VECTOR = 25;
  static constexpr int EP6_EMPTY_VECTOR = 30;

  enum class Fault {
    None,
    FifoNeverDrains,       // EP2 reads return bytes but the FIFO keeps reporting data
    StuckFlag,             // the EP2 FIFO reports data (and requests DMA) when empty
    PersistentInterrupt,   // the interrupt line stays asserted once raised
    NotReady,              // READY never rises
    SilentRead,            // register read requests are never answered
  };

  struct RegAccess {
    bool write;
    uint8_t reg;
    uint8_t value;
    bool operator==(const RegAccess&) const = default;
  };

  // The host's view of an IN endpoint: nothing yet, a packet (possibly of length 0) or a stall.
  struct InPacket {
    enum Kind { Nak, Data, Stall } kind = Nak;
    std::vector<uint8_t> data;
  };

  SimUsbController();
  ~SimUsbController() override;

  // Maps the window and the strobe; `config` (optional) answers 0x61000002 and is unmapped while
  // the controller is. The DMA controller, GPIO and interrupt controller are optional.
  STATUS map(HostBoardConfig* config = nullptr);
  void unmap();
  // Once; the GPIO reads READY from the controller, which must outlive it on the bus.
  void attach(HostDmaController* dma, HostGpio* gpio, SimUic* uic);

  // --- backend face: host side ---
  // Sends a bulk-OUT transfer as packets of the current size (a zero-length packet for an empty
  // one). False when EP2 is stalled: the transfer ends with a stall and nothing is taken.
  bool hostOut(const std::vector<uint8_t>& bytes);
  size_t hostOutPending() const;  // packets the host still holds (the FIFO was full)
  InPacket hostIn(int endpoint);  // 6 or 8
  size_t inPacketsWaiting(int endpoint) const;
  void hostSetup(const std::array<uint8_t, 8>& setup);
  void enumerate(bool highSpeed);
  // The host's bus at a speed. Once attached (DISCON clear) the chip answers the standard
  // GET_DESCRIPTOR (device, qualifier, the configuration of the current speed, other speed,
  // strings) from the downloaded set, takes SET_ADDRESS and SET_CONFIGURATION (which raises
  // ENUMOK) itself, and hands every other request to the firmware as SETUP.
  void connectHost(bool highSpeed);
  struct Control {
    enum State { Pending, Done, Stalled } state = Pending;
    std::vector<uint8_t> data;  // IN data stage
  };
  // Starts a control transfer (an OUT data stage is not modelled: the class requests have none).
  void hostControl(const std::array<uint8_t, 8>& setup);
  Control control() const;
  bool highSpeedBus() const;
  uint8_t address() const;
  uint8_t configuration() const;
  bool interruptPending(uint8_t bits) const;  // status bits not yet read by the firmware
  void suspend();
  void resume();
  bool stalled(int endpoint) const;  // 0, 2, 6, 8
  bool attachedToBus() const;        // IFCONFIG's DISCON clear
  std::vector<uint8_t> ep0Data() const;  // data stages the firmware sent on EP0, concatenated
  std::vector<uint8_t> downloadedDescriptors() const;

  // --- backend face: inspection and faults ---
  std::vector<RegAccess> registerLog() const;
  // Bytes written to the command port (selects and nibbles), cleared with the register log.
  std::vector<uint8_t> commandBytes() const;
  void clearLog();
  uint8_t reg(uint8_t r) const;  // without side effects
  size_t ep2Bytes() const;
  unsigned long outPacketsTaken() const;
  unsigned long inPacketsSent() const;
  unsigned long emptyReads() const;  // EP2 reads while it held nothing
  void setFault(Fault fault);
  // Raises interrupt-status bits (READY 0x01, BUSACTIVITY 0x02, ENUMOK 0x04, FLAGS 0x20, ...).
  void raise(uint8_t bits);

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  class Strobe : public Device {
   public:
    explicit Strobe(SimUsbController& owner) : Device("USB packet-end strobe"), owner_(owner) {}

   protected:
    bool readRegister(UINT32 offset, int width, UINT32& value) override;
    bool writeRegister(UINT32, int, UINT32) override { return false; }

   private:
    SimUsbController& owner_;
  };

  uint8_t readReg(uint8_t r);
  void writeReg(uint8_t r, uint8_t v);
  int packetSize() const { return highSpeed_ ? 512 : 64; }
  int ep6PacketLength() const;
  bool ep2HasData() const;
  bool ep6Empty() const;
  void pumpOut();
  void commitEp6();
  void commitFullEp6();
  void update();
  void pktEnd();

  HostBoardConfig* config_ = nullptr;
  HostDmaController* dma_ = nullptr;
  HostGpio* gpio_ = nullptr;
  SimUic* uic_ = nullptr;
  Strobe strobe_;
  std::array<uint8_t, 64> regs_{};
  std::deque<std::vector<uint8_t>> ep2_;     // packets in the FIFO
  size_t ep2Read_ = 0;                       // bytes of the front packet read
  std::deque<std::vector<uint8_t>> hostOut_;  // packets the host still holds
  std::deque<std::vector<uint8_t>> ep6_, ep8_;
  std::vector<uint8_t> ep6Fill_, ep8Fill_;
  std::vector<uint8_t> ep0Out_, ep0Sent_;
  std::array<uint8_t, 8> setup_{};
  int setupRead_ = 0;
  uint8_t irq_ = 0;
  int cmdReg_ = -1;  // register selected for a write
  int nibbles_ = 0;
  uint8_t high_ = 0;
  bool readPending_ = false;
  bool answerValid_ = false;
  size_t descIn_ = 0, descLength_ = 0;
  std::vector<uint8_t> descriptors_;  // the downloaded set
  Control control_;
  bool firmwareControl_ = false;  // a request handed to the firmware is in progress
  uint8_t address_ = 0, configuration_ = 0;
  bool answerStandard(const std::array<uint8_t, 8>& setup);
  uint8_t readValue_ = 0;
  bool highSpeed_ = false;
  uint8_t fnaddr_ = 0;
  bool ep0Stalled_ = false;
  bool latchedInterrupt_ = false;
  Fault fault_ = Fault::None;
  std::atomic<bool> notReady_{false};
  std::vector<RegAccess> log_;
  std::vector<uint8_t> commandBytes_;
  unsigned long outTaken_ = 0, inSent_ = 0, emptyReads_ = 0;
};

}  // namespace sim
