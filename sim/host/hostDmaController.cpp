#include "sim/host/hostDmaController.h"

#include "platform/bus.h"
#include "platform/interrupts.h"

namespace sim {

namespace {
constexpr int kSr = 0x120, kSgc = 0x123, kSlp = 0x125, kPol = 0x126;
}

HostDmaController::~HostDmaController() { release(); }

STATUS HostDmaController::claim() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (claimed_) return ERROR;
  if (dcrClaim(kFirstDcr, kDcrCount, this, "DMA controller") != OK) return ERROR;
  claimed_ = true;
  return OK;
}

void HostDmaController::release() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!claimed_) return;
  dcrRelease(kFirstDcr);
  claimed_ = false;
  for (int n = 0; n < kChannels; ++n)
    if (lineAsserted_[size_t(n)]) intLineSet(kFirstVector + n, false);
  lineAsserted_ = {};
}

void HostDmaController::setFault(int channel, Fault fault) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (channel >= 0 && channel < kChannels) ch_[size_t(channel)].fault = fault;
}

unsigned long HostDmaController::pieces(int channel) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return (channel >= 0 && channel < kChannels) ? ch_[size_t(channel)].pieces : 0;
}

UINT32 HostDmaController::registerValue(int dcrn) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (dcrn == kSr) return sr_ | requests_;
  if (dcrn == kSgc) return sgc_;
  if (dcrn == kSlp) return slp_;
  if (dcrn == kPol) return pol_;
  const int rel = dcrn - kFirstDcr;
  if (rel < 0 || rel >= 8 * kChannels) return 0;
  const Channel& c = ch_[size_t(rel / 8)];
  switch (rel % 8) {
    case 0: return c.cr;
    case 1: return c.ct;
    case 2: return c.da;
    case 3: return c.sa;
    case 4: return c.sg;
    default: return 0;
  }
}

void HostDmaController::setRequest(int channel, bool asserted) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (channel < 0 || channel >= kChannels) return;
  const UINT32 bit = 0x00008000u >> channel;
  requests_ = asserted ? (requests_ | bit) : (requests_ & ~bit);
}

UINT32 HostDmaController::dcrRead(int dcrn) { return registerValue(dcrn); }

void HostDmaController::dcrWrite(int dcrn, UINT32 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (dcrn == kSr) {
    // Write one to clear; the busy bits are read only.
    UINT32 clearable = 0;
    for (int n = 0; n < kChannels; ++n) clearable |= csBit(n) | tsBit(n) | riBit(n);
    sr_ &= ~(value & clearable);
    driveLines();
    return;
  }
  if (dcrn == kSgc) { sgc_ = value; return; }
  if (dcrn == kSlp) { slp_ = value; return; }
  if (dcrn == kPol) { pol_ = value; return; }
  const int rel = dcrn - kFirstDcr;
  if (rel < 0 || rel >= 8 * kChannels) return;
  const int n = rel / 8;
  Channel& c = ch_[size_t(n)];
  switch (rel % 8) {
    case 0:
      c.cr = value;
      sr_ &= ~cbBit(n);
      if (value & CR_CE) start(n);
      driveLines();
      break;
    case 1: c.ct = value & 0xFFFF; break;
    case 2: c.da = value; break;
    case 3: c.sa = value; break;
    case 4: c.sg = value; break;
    default: break;
  }
}

void HostDmaController::start(int n) {
  Channel& c = ch_[size_t(n)];
  c.pieces++;
  if ((c.cr & CR_TM_MASK) != CR_TM_SW_MEM_TO_MEM) return;  // paced by a peripheral
  switch (c.fault) {
    case Fault::Error:
      c.cr &= ~CR_CE;
      sr_ |= riBit(n);
      return;
    case Fault::NeverComplete:
      sr_ |= cbBit(n);
      return;
    case Fault::None:
      run(n);
      return;
  }
}

void HostDmaController::run(int n) {
  Channel& c = ch_[size_t(n)];
  static constexpr int kWidths[4] = {1, 2, 4, 8};
  const int width = kWidths[(c.cr & CR_PW_MASK) >> 26];
  const UINT32 units = c.ct == 0 ? 0x10000u : c.ct;
  const int words = width == 8 ? 2 : 1;  // a doubleword moves as two words
  const int access = width == 8 ? 4 : width;
  for (UINT32 i = 0; i < units; ++i) {
    for (int w = 0; w < words; ++w) {
      const UINT32 src = c.sa + UINT32(w * access), dst = c.da + UINT32(w * access);
      if (!busIsMapped(src, UINT32(access)) || !busIsMapped(dst, UINT32(access))) {
        c.cr &= ~CR_CE;
        sr_ |= riBit(n);
        return;
      }
      switch (access) {
        case 1: busWrite8(dst, busRead8(src)); break;
        case 2: busWrite16(dst, busRead16(src)); break;
        default: busWrite32(dst, busRead32(src)); break;
      }
    }
    if (c.cr & CR_SAI) c.sa += UINT32(width);
    if (c.cr & CR_DAI) c.da += UINT32(width);
  }
  c.ct = 0;
  c.cr &= ~CR_CE;
  sr_ |= csBit(n);
}

void HostDmaController::driveLines() {
  for (int n = 0; n < kChannels; ++n) {
    const bool want = claimed_ && (ch_[size_t(n)].cr & CR_CIE) && (sr_ & (csBit(n) | tsBit(n) | riBit(n)));
    if (want != lineAsserted_[size_t(n)]) {
      lineAsserted_[size_t(n)] = want;
      intLineSet(kFirstVector + n, want);
    }
  }
}

}  // namespace sim
