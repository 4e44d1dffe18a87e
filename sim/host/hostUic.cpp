#include "sim/host/hostUic.h"

#include "platform/interrupts.h"

namespace sim {

namespace {
// Sources whose enable is a platform vector of the same number.
constexpr int kWired[] = {5, 6, 25, 30};
}  // namespace

SimUic::~SimUic() { release(); }

STATUS SimUic::claim() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (claimed_ || dcrClaim(kFirstDcr, kDcrCount, this, "universal interrupt controller") != OK)
    return ERROR;
  claimed_ = true;
  return OK;
}

void SimUic::release() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!claimed_) return;
  dcrRelease(kFirstDcr);
  claimed_ = false;
}

void SimUic::setInput(int source, bool asserted) {
  if (source < 0 || source > 31) return;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const UINT32 b = bit(source);
  const bool was = (inputs_ & b) != 0;
  inputs_ = asserted ? (inputs_ | b) : (inputs_ & ~b);
  if (asserted && !was) latched_ |= b;
}

UINT32 SimUic::statusLocked() const {
  return latched_ | (inputs_ & ~tr_);
}

UINT32 SimUic::enableLocked() const {
  UINT32 er = er_;
  for (int v : kWired) er = intIsEnabled(v) ? (er | bit(v)) : (er & ~bit(v));
  return er;
}

UINT32 SimUic::registerValue(int dcrn) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  switch (dcrn) {
    case SR: return statusLocked();
    case ER: return enableLocked();
    case CR: return cr_;
    case PR: return pr_;
    case TR: return tr_;
    case MSR: return statusLocked() & enableLocked();
    case VCR: return vcr_;
    default: return 0;
  }
}

UINT32 SimUic::dcrRead(int dcrn) { return registerValue(dcrn); }

void SimUic::dcrWrite(int dcrn, UINT32 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  switch (dcrn) {
    case SR: latched_ &= ~value; break;
    case ER: {
      const UINT32 changed = enableLocked() ^ value;
      er_ = value;
      for (int v : kWired)
        if (changed & bit(v)) (value & bit(v)) ? intEnable(v) : intDisable(v);
      break;
    }
    case CR: cr_ = value; break;
    case PR: pr_ = value; break;
    case TR: tr_ = value; break;
    case VCR: vcr_ = value; break;
    default: break;
  }
}

}  // namespace sim
