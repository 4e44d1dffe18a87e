// The two CCDF graph window calls of code built with the channels, which does not link the
// display: the front panel's marker selection and the DISPlay window format's scale refresh. The
// display installs them when it makes its CCDF windows; until then a call does nothing.
#pragma once
#include <atomic>

struct CcdfWindowCalls {
  void (*selectMarker)(int marker);      // 0 or 1
  void (*setXScale)(int fromState);      // 1: from IST_CCDFtraceCtrl_scalediv, 0: into it
  // The marker window back to its start against the full-screen graph: 0.05 per division, the
  // Gaussian and reference traces hidden.
  void (*reset)();
};

inline std::atomic<const CcdfWindowCalls*> ccdfWindowCalls{nullptr};

inline void ccdfWindowCalls_selectMarker(int marker) {
  if (const CcdfWindowCalls* c = ccdfWindowCalls.load(std::memory_order_acquire)) c->selectMarker(marker);
}
inline void ccdfWindowCalls_setXScale(int fromState) {
  if (const CcdfWindowCalls* c = ccdfWindowCalls.load(std::memory_order_acquire)) c->setXScale(fromState);
}
inline void ccdfWindowCalls_reset() {
  if (const CcdfWindowCalls* c = ccdfWindowCalls.load(std::memory_order_acquire); c != nullptr && c->reset != nullptr)
    c->reset();
}
