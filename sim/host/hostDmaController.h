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
// Other transfer modes (peripheral transfers) are left to the units that pace them.
//
// Status bits of channel n: terminal count 0x80000000 >> n, end of transfer 0x08000000 >> n,
// error 0x00800000 >> n (write one to clear), busy 0x00000800 >> n (read only, while a transfer
// never completes).
//
// Backend face: faults per channel (an error instead of the transfer; a transfer that never
// completes), the number of pieces each channel has run and the registers as they stand.
#pragma once
#include "platform/dcr.h"

#include <array>
#include <mutex>

namespace sim {

class HostDmaController : public DcrDevice {
 public:
  static constexpr int kFirstDcr = 0x100;
  static constexpr int kDcrCount = 0x28;
  static constexpr int kChannels = 4;
  static constexpr int kFirstVector = 5;

  enum class Fault { None, Error, NeverComplete };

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

 private:
  struct Channel {
    UINT32 cr = 0, ct = 0, da = 0, sa = 0, sg = 0;
    Fault fault = Fault::None;
    unsigned long pieces = 0;
  };
  static UINT32 csBit(int n) { return 0x80000000u >> n; }
  static UINT32 tsBit(int n) { return 0x08000000u >> n; }
  static UINT32 riBit(int n) { return 0x00800000u >> n; }
  static UINT32 cbBit(int n) { return 0x00000800u >> n; }
  void start(int n);
  void run(int n);
  void driveLines();

  mutable std::recursive_mutex mutex_;
  std::array<Channel, kChannels> ch_{};
  UINT32 sr_ = 0, sgc_ = 0, slp_ = 0, pol_ = 0;
  UINT32 requests_ = 0;
  std::array<bool, kChannels> lineAsserted_{};
  bool claimed_ = false;
};

}  // namespace sim
