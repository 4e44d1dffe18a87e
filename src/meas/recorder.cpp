/*
 * Turns the power of a measurement window into a code for a motherboard DAC. recorder_create
 * builds the object and fills its function pointers with the helpers here, so callers work through
 * the recorder itself. Attaching links the window and the recorder and writes the choice to the
 * state parameters; output then scales each power with the cached span and offset. A limit change
 * takes effect through the reload, which refreshes that cache and leaves the DAC at 0 until the
 * next output.
 */
#include "src/meas/recorder.h"

#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"

namespace {

constexpr const char* kFile = "src/meas/recorder";
constexpr int32_t kNoWindow = 4;

void storeMin(recorder* r, double v) {
  r->min = v;
  r->span = r->max.load() - v;
  r->offset = v * 4096.0 / r->span.load();
}

void storeMax(recorder* r, double v) {
  r->max = v;
  r->span = v - r->min.load();
  r->offset = r->min.load() * 4096.0 / r->span.load();
}

void recorderZero(recorder* r) {
  if (r->dac != nullptr) r->dac->Write(static_cast<UINT16>(0));
}

// The first store pairs the new minimum with the old maximum; the second recomputes span and
// offset from both new limits, so the cache fits the limits only after the pair.
void recorderReloadLimits(recorder* r) {
  storeMin(r, readState<double>(IST_recorderMin, r->index, nox_F64, r->min.load()));
  storeMax(r, readState<double>(IST_recorderMax, r->index, nox_F64, r->max.load()));
  recorderZero(r);
}

void recorderClear(recorder* r) {
  r->win = nullptr;
  recorderReloadLimits(r);
}

void recorderOutput(recorder* r, double watts) {
  if (r->dac != nullptr) r->dac->Write(static_cast<UINT16>(recorder_scale_w(r, watts)));
}

bool recorderIsOn(recorder* r) { return readBool(IST_recorderOutput, r->index); }

// The old window's back link is cleared before the new one is set, so attaching the same window
// again still ends up linked. With setState false and the output off no link is made, yet the
// window number is still written to the state.
int32_t recorderAttach(recorder* r, window* w, bool setState) {
  window* before = r->win.load();
  const int32_t previous = before != nullptr ? before->number : kNoWindow;
  if (before != nullptr) before->recorder = nullptr;
  if (!setState && !recorderIsOn(r)) {
    r->win = nullptr;
  } else {
    r->win = w;
    w->recorder = r;
  }
  writeEnum(IST_recorderWindow, r->index, w->number);
  if (setState) writeBool(IST_recorderOutput, r->index, true);
  recorderReloadLimits(r);
  return previous;
}

void recorderDetach(recorder* r, window* w, bool clearState) {
  if (r->win.load() == w && w != nullptr) {
    r->win = nullptr;
    w->recorder = nullptr;
  }
  if (clearState) writeBool(IST_recorderOutput, r->index, false);
  recorderZero(r);
}

bool recorderIsFedBy(recorder* r, const window* w) { return w != nullptr && r->win.load() == w; }

PassThruAddressHandle<UINT16>* dacOf(int index) {
  if (hwManager == nullptr) return nullptr;
  auto* mb = dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  return mb != nullptr ? mb->GetRecorderDacHandle(index) : nullptr;
}

}  // namespace

uint16_t recorder_scale_w(recorder* r, double watts) {
  if (watts <= r->min.load()) return 0;
  if (watts >= r->max.load()) return 0xFFF;
  // Not-a-number compares false against both limits and lands here: code 0.
  if (watts != watts) return 0;
  // With limits 1 W and 3 W, span is 2 and offset 2048, so 2 W gives 4096 - 2048 = 2048. The cast
  // below drops the fraction.
  const double code = watts * 4096.0 / r->span.load() - r->offset.load();
  if (code <= 0.0) return 0;
  if (code >= 4095.0) return 0xFFF;
  return static_cast<uint16_t>(code);
}

recorder* recorder_create(int index) {
  recorder* r = new (std::nothrow) recorder;
  if (r == nullptr) {
    handle_assert_error("recorder != NULL", kFile, __LINE__);
    return nullptr;
  }
  // Only the lowest bit counts, so an index of 2 selects output 0.
  r->index = index & 1;
  r->max = 0.1;
  r->min = 1e-10;
  r->span = 0.1 - 1e-10;
  r->offset = 1e-10 * 4096.0 / (0.1 - 1e-10);
  r->dac = dacOf(r->index);
  r->win = nullptr;
  r->reloadLimits = recorderReloadLimits;
  r->clear = recorderClear;
  r->output = recorderOutput;
  r->attach = recorderAttach;
  r->detach = recorderDetach;
  r->isFedBy = recorderIsFedBy;
  r->zero = recorderZero;
  r->isOn = recorderIsOn;
  return r;
}
