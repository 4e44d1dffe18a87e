// The simulated processor DMA controller: four channels behind the device-control registers
// 0x100..0x127 (per channel n: control 0x100 + 8n, count, destination, source, scatter/gather
// descriptor address; then the shared status 0x120, scatter/gather command 0x123, sleep mode
// 0x125 and polarity 0x126).
//
// A write of the control register with channel enable set starts the channel. Software-initiated
// memory-to-memory transfers (transfer mode 10) run inside that write: count units (0 means
// 65536) of the control word's transfer width, each a bus read at the source and a bus write at
// the destination, the addresses moving on by the width where their increment bit is set. At the
// terminal count the channel clears its enable, leaves the address registers where the transfer
// ended, sets its terminal-count status bit and, with its interrupt enable set, drives its level
// interrupt (vector 5 + n: 7 and 8 for channels 2 and 3) until the status bit is written back.
// An access to an address no device serves ends the transfer with the channel's error bit.
//
// Peripheral-paced transfers (transfer mode 11, device-paced memory to memory) run on the
// controller's own engine thread, one unit at a time while the channel's request line (set by the
// peripheral) is asserted: count units of the control word's width (byte, halfword or word) from
// the source to the destination. With scatter/gather enabled for a channel (EMn in DMA0_SGC), a
// write of SSGn loads the descriptor at DMA0_SGn from bus memory: five big-endian words (control,
// source, destination, flags and count, next descriptor); the channel register DMA0_SGn then holds
// the next descriptor's address, 0 in the last. At the end of a descriptor with LK (0x80000000 in
// word 3) the next is loaded; at the end of the last one, or of a transfer without a list, the
// channel clears its enable and SSGn and sets its terminal-count status.
//
// Status bits of channel n: terminal count 0x80000000 >> n, end of transfer 0x08000000 >> n,
// error 0x00800000 >> n (write one to clear), external request 0x00008000 >> n and busy
// 0x00000800 >> n (read only: busy while an enabled channel has units left, or one is moving).
// The interrupt of channel n is its vector 5 + n and, with an interrupt controller attached, its
// source 5 + n.
//
// Backend face: faults per channel (an error instead of the transfer; a transfer that never
// completes, or a paced channel that stops moving; a request line that is never seen), the
// number of pieces each channel has run, units moved and the registers as they stand.
#pragma once
#include "platform/dcr.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sim {

class SimUic;

class HostDmaController : public DcrDevice {
 public:
  static constexpr int kFirstDcr = 0x100;
  static constexpr int kDcrCount = 0x28;
  static constexpr int kChannels = 4;
  static constexpr int kFirstVector = 5;

  enum class Fault { None, Error, NeverComplete, NoRequest };

  HostDmaController() = default;
  ~HostDmaController() override;
  HostDmaController(const HostDmaController&) = delete;
  HostDmaController& operator=(const HostDmaController&) = delete;

  // Claims the registers (ERROR when they are claimed already) and releases them.
  STATUS claim();
  void release();

  // --- backend face ---
  void setFault(int channel, Fault fault);
  // A peripheral's DMA request line for a channel: shown as its external-request status bit
  // (0x00008000 >> n) while asserted.
  void setRequest(int channel, bool asserted);
  unsigned long pieces(int channel) const;  // transfers started with channel enable
  unsigned long unitsMoved(int channel) const;  // by paced transfers
  // Interrupt controller whose sources 5 + n follow the channels' interrupts (optional, once).
  void attachUic(SimUic* uic);
  UINT32 registerValue(int dcrn) const;     // without side effects

  // --- register face ---
  UINT32 dcrRead(int dcrn) override;
  void dcrWrite(int dcrn, UINT32 value) override;

  // Control-word fields.
  static constexpr UINT32 CR_CE = 0x80000000;
  static constexpr UINT32 CR_CIE = 0x40000000;
  static constexpr UINT32 CR_PW_MASK = 0x0C000000;
  static constexpr UINT32 CR_DAI = 0x02000000;
  static constexpr UINT32 CR_SAI = 0x01000000;
  static constexpr UINT32 CR_TM_MASK = 0x00600000;
  static constexpr UINT32 CR_TM_SW_MEM_TO_MEM = 0x00400000;
  static constexpr UINT32 CR_TM_PACED = 0x00600000;

 private:
  struct Channel {
    UINT32 cr = 0, ct = 0, da = 0, sa = 0, sg = 0;
    Fault fault = Fault::None;
    unsigned long pieces = 0;
    UINT32 left = 0;       // units of the paced transfer still to move
    bool link = false;     // the running descriptor chains to DMA0_SGn
    unsigned long generation = 0;
    unsigned long moved = 0;
  };
  static UINT32 csBit(int n) { return 0x80000000u >> n; }
  static UINT32 tsBit(int n) { return 0x08000000u >> n; }
  static UINT32 riBit(int n) { return 0x00800000u >> n; }
  static UINT32 cbBit(int n) { return 0x00000800u >> n; }
  void start(int n);
  void run(int n);
  void driveLines();
  void loadDescriptor(int n);
  bool runnable(int n) const;
  void engine();
  void startEngine();
  void stopEngine();

  mutable std::recursive_mutex mutex_;
  std::array<Channel, kChannels> ch_{};
  UINT32 sr_ = 0, sgc_ = 0, slp_ = 0, pol_ = 0;
  UINT32 requests_ = 0;
  std::array<bool, kChannels> lineAsserted_{};
  bool claimed_ = false;
  SimUic* uic_ = nullptr;
  int inFlight_ = -1;  // channel whose unit is on the bus
  std::condition_variable_any wake_;
  std::thread engine_;
  bool stopping_ = false;
};

}  // namespace sim
