// The processor's universal interrupt controller on the device-control registers 0xC0..0xC8:
// status UIC0_SR (write one to clear), enable ER, critical CR, polarity PR, trigger TR, masked
// status MSR, vector configuration VCR and vector VR. Source n is bit 0x80000000 >> n.
//
// A level-sensitive source (TR bit clear) shows in SR while its input is asserted, whatever is
// written; an edge-sensitive one latches each rising input until it is cleared. The enable bits
// of the sources wired to the platform's vectors (DMA channels 0 and 1 on 5 and 6, external
// interrupts 0 and 5 on 25 and 30) are the platform's enables of those vectors, one state:
// writing ER enables or disables them, and `intEnable`/`intDisable` show in ER. Other registers
// keep what is written.
#pragma once
#include "platform/dcr.h"

#include <mutex>

namespace sim {

class SimUic : public DcrDevice {
 public:
  static constexpr int kFirstDcr = 0xC0;
  static constexpr int kDcrCount = 9;
  static constexpr int SR = 0xC0, ER = 0xC2, CR = 0xC3, PR = 0xC4, TR = 0xC5, MSR = 0xC6,
                       VCR = 0xC7, VR = 0xC8;

  SimUic() = default;
  ~SimUic() override;
  SimUic(const SimUic&) = delete;
  SimUic& operator=(const SimUic&) = delete;

  STATUS claim();
  void release();

  // --- backend face ---
  // The request of source n (0..31); the board's wiring and PR make it active, so the model
  // takes the request itself.
  void setInput(int source, bool asserted);
  UINT32 registerValue(int dcrn) const;

  // --- register face ---
  UINT32 dcrRead(int dcrn) override;
  void dcrWrite(int dcrn, UINT32 value) override;

  static constexpr UINT32 bit(int source) { return 0x80000000u >> source; }

 private:
  UINT32 statusLocked() const;
  UINT32 enableLocked() const;
  mutable std::recursive_mutex mutex_;
  UINT32 latched_ = 0, inputs_ = 0, er_ = 0, cr_ = 0, pr_ = 0, tr_ = 0, vcr_ = 0;
  bool claimed_ = false;
};

}  // namespace sim
