#include "sim/host/hostProcessor.h"

#include "platform/ticks.h"

namespace sim {

HostProcessor::HostProcessor(const Settings& settings) : s_(settings) {
  for (size_t i = 0; i < 4; ++i) sdram_[0x40 + 4 * i] = s_.sdramBanks[i];
}

HostProcessor::~HostProcessor() { release(); }

STATUS HostProcessor::claim() {
  if (claimed_) return ERROR;
  if (dcrClaim(DCR_SDRAM0_CFGADDR, 4, this, "SDRAM and external bus controllers") != OK) return ERROR;
  if (dcrClaim(DCR_CPC0_PLLMR, 5, this, "chip control") != OK ||
      dcrClaim(DCR_CORE_FIRST, DCR_CORE_COUNT, this, "core registers") != OK) {
    dcrRelease(DCR_SDRAM0_CFGADDR);
    dcrRelease(DCR_CPC0_PLLMR);
    return ERROR;
  }
  claimed_ = true;
  return OK;
}

void HostProcessor::release() {
  if (!claimed_) return;
  dcrRelease(DCR_SDRAM0_CFGADDR);
  dcrRelease(DCR_CPC0_PLLMR);
  dcrRelease(DCR_CORE_FIRST);
  claimed_ = false;
}

void HostProcessor::setPllMode(UINT32 v) { std::lock_guard g(mutex_); s_.pllMode = v; }
void HostProcessor::setStrapping(UINT32 v) { std::lock_guard g(mutex_); s_.strapping = v; }
void HostProcessor::setVersion(UINT32 v) { std::lock_guard g(mutex_); s_.version = v; }
void HostProcessor::setCoreHz(UINT32 hz) { std::lock_guard g(mutex_); s_.coreHz = hz; }
UINT32 HostProcessor::coreHz() const { std::lock_guard g(mutex_); return s_.coreHz; }
void HostProcessor::setSdramBank(int bank, UINT32 v) {
  std::lock_guard g(mutex_);
  if (bank >= 0 && bank < 4) sdram_[size_t(0x40 + 4 * bank)] = v;
}
UINT32 HostProcessor::ebcBankConfig(int bank) const {
  std::lock_guard g(mutex_);
  return bank >= 0 && bank < 8 ? ebc_[size_t(bank)] : 0;
}
UINT32 HostProcessor::ebcBankAccess(int bank) const {
  std::lock_guard g(mutex_);
  return bank >= 0 && bank < 8 ? ebc_[size_t(0x10 + bank)] : 0;
}
UINT32 HostProcessor::core(int dcrn) const {
  std::lock_guard g(mutex_);
  const int i = dcrn - DCR_CORE_FIRST;
  return i >= 0 && i < DCR_CORE_COUNT ? core_[size_t(i)] : 0;
}
int HostProcessor::systemResets() const {
  std::lock_guard g(mutex_);
  return resets_;
}

UINT32 HostProcessor::dcrRead(int dcrn) {
  std::lock_guard g(mutex_);
  switch (dcrn) {
    case DCR_SDRAM0_CFGADDR: return sdramAddr_;
    case DCR_SDRAM0_CFGDATA: return sdramAddr_ < sdram_.size() ? sdram_[sdramAddr_] : 0;
    case DCR_EBC0_CFGADDR: return ebcAddr_;
    case DCR_EBC0_CFGDATA: return ebcAddr_ < ebc_.size() ? ebc_[ebcAddr_] : 0;
    case DCR_CPC0_PLLMR: return s_.pllMode;
    case DCR_CPC0_CR0: return cr0_;
    case DCR_CPC0_CR1: return cr1_;
    case DCR_CPC0_PSR: return s_.strapping;
    case DCR_CORE_PVR: return s_.version;
    case DCR_CORE_TBL:
    case DCR_CORE_TBU: {
      UINT32 upper = 0, lower = 0;
      vxTimeBaseGet(&upper, &lower);
      return dcrn == DCR_CORE_TBL ? lower : upper;
    }
    case DCR_CORE_CLOCK_LOOP:
      // The loop's frequency rule is (3200000000 / ticks) * 2048 Hz.
      return s_.coreHz ? UINT32((6553600000000ULL + s_.coreHz / 2) / s_.coreHz) : 0xFFFFFFFFu;
    default: break;
  }
  const int i = dcrn - DCR_CORE_FIRST;
  return i >= 0 && i < DCR_CORE_COUNT ? core_[size_t(i)] : 0;
}

void HostProcessor::dcrWrite(int dcrn, UINT32 value) {
  std::lock_guard g(mutex_);
  switch (dcrn) {
    case DCR_SDRAM0_CFGADDR: sdramAddr_ = value; return;
    case DCR_SDRAM0_CFGDATA:
      if (sdramAddr_ < sdram_.size()) sdram_[sdramAddr_] = value;
      return;
    case DCR_EBC0_CFGADDR: ebcAddr_ = value; return;
    case DCR_EBC0_CFGDATA:
      if (ebcAddr_ < ebc_.size()) ebc_[ebcAddr_] = value;
      return;
    case DCR_CPC0_CR0: cr0_ = value; return;
    case DCR_CPC0_CR1: cr1_ = value; return;
    case DCR_CPC0_PLLMR:
    case DCR_CPC0_PSR:
    case DCR_CORE_PVR:
    case DCR_CORE_TBL:
    case DCR_CORE_TBU:
    case DCR_CORE_CLOCK_LOOP: return;  // read-only
    case DCR_CORE_TSR:
    case DCR_CORE_DBSR: core_[size_t(dcrn - DCR_CORE_FIRST)] &= ~value; return;  // write one to clear
    case DCR_CORE_ICCCI:
    case DCR_CORE_DCCCI: ++core_[size_t(dcrn - DCR_CORE_FIRST)]; return;
    case DCR_CORE_DBCR0:
      if ((value & 0x30000000u) == 0x30000000u) ++resets_;
      break;
    default: break;
  }
  const int i = dcrn - DCR_CORE_FIRST;
  if (i >= 0 && i < DCR_CORE_COUNT) core_[size_t(i)] = value;
}

}  // namespace sim
