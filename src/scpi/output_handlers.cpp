// OUTPut: the two recorder outputs (state, scale limits, the window feeding each) and the
// internal power reference. State and limits are stored by their function codes before the
// handlers run; the handlers attach and detach windows and reload the recorders' limits.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/calculate.h"
#include "src/meas/calibrator.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/recorder.h"
#include "src/meas/window.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/window_forms.h"

namespace {

// The two limits stay at least 0.001 dB apart.
constexpr double kLimitSeparation = 1.00023028502;
constexpr int32_t kNoOutput = 2;

using window_forms::windowAt;

// Output 0 or 1 of the first header suffix, -1 outside.
int outputOf(const Nox_IntAlignStruct* sfx) {
  const int s = sfx != nullptr ? sfx->suffix[0] : 0;
  return s == 1 || s == 2 ? s - 1 : -1;
}

// The first window the recorder is fed by, -1 for none.
int fedBy(recorder* r) {
  for (int w = 0; w < 4; ++w)
    if (r->isFedBy(r, windowAt(w))) return w;
  return -1;
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// A zero or calibration request a CALibration handler made and the channel has not yet ended.
bool anyChannel(std::atomic<uint8_t> Channel::*requested) {
  for (Channel* c : channels)
    if (c != nullptr && (c->*requested).load() != 0) return true;
  return false;
}

}  // namespace

HapCode recorderOutputState(Is_Handle*, uint8_t state, const Nox_IntAlignStruct* sfx) {
  const int r = outputOf(sfx);
  if (r < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  recorder* rec = recorders[r];
  if (rec == nullptr) return hap_OK;
  const int w = fedBy(rec);
  if (state == 0) {
    rec->zero(rec);
    if (w >= 0) {
      writeEnum(IST_calc_recorderOutput, w, kNoOutput);
      windowAt(w)->setRecorderOutput(windowAt(w), kNoOutput, false);
    }
  } else if (w < 0) {
    const int last = readEnum(IST_recorderWindow, r);
    window* win = windowAt(last);
    if (win != nullptr) {
      writeEnum(IST_calc_recorderOutput, last, r);
      win->setRecorderOutput(win, r, false);
    }
  }
  return hap_OK;
}

HapCode recorderMax(Is_Handle*, double value, const Nox_IntAlignStruct* sfx) {
  const int r = outputOf(sfx);
  if (r < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (value <= readState<double>(IST_recorderMin, r, nox_F64, 0.0)) {
    const double lower = value / kLimitSeparation;
    scpi_setIstateValue(IST_recorderMin, &lower, r, nox_F64);
  }
  if (recorders[r] != nullptr) recorders[r]->reloadLimits(recorders[r]);
  return hap_OK;
}

HapCode recorderMin(Is_Handle*, double value, const Nox_IntAlignStruct* sfx) {
  const int r = outputOf(sfx);
  if (r < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (value >= readState<double>(IST_recorderMax, r, nox_F64, 0.0)) {
    const double upper = value * kLimitSeparation;
    scpi_setIstateValue(IST_recorderMax, &upper, r, nox_F64);
  }
  if (recorders[r] != nullptr) recorders[r]->reloadLimits(recorders[r]);
  return hap_OK;
}

HapCode recorderFeed_c(const Nox_IntAlignStruct* sfx, Is_Handle*, const char* text) {
  const int r = outputOf(sfx);
  if (r < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  int32_t f = 0;
  const HapCode code = scpi_getRecorderFeedFromString(text, &f);
  if (code != hap_OK) return code;
  recorder* rec = recorders[r];
  window* win = windowAt(f);
  if (rec == nullptr || win == nullptr || rec->isFedBy(rec, win)) return hap_OK;
  writeEnum(IST_calc_recorderOutput, f, readBool(IST_recorderOutput, r) ? r : kNoOutput);
  win->setRecorderOutput(win, r, false);
  return hap_OK;
}

HapCode recorderFeed_q(const Nox_IntAlignStruct* sfx, Nox_Block* out) {
  const int r = outputOf(sfx);
  if (r < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  int w = recorders[r] != nullptr ? fedBy(recorders[r]) : -1;
  if (w < 0) w = readEnum(IST_recorderWindow, r);
  const char* text = scpi_getRecorderFeedString(w);
  out->data = reinterpret_cast<const uint8_t*>(text);
  out->length = static_cast<uint32_t>(std::strlen(text));
  return hap_OK;
}

HapCode outp_rosc_state(uint8_t state) {
  if (state == 0) {
    if (anyChannel(&Channel::calRequested)) {
      reportText(HAP_SETTINGS_CONFLICT, "Doing channel calibration");
      return HAP_DUMMY_HAPPENING;
    }
    if (calibrator != nullptr) calibrator->off();
  } else {
    if (anyChannel(&Channel::zeroRequested)) {
      reportText(HAP_SETTINGS_CONFLICT, "Doing channel zero");
      return HAP_DUMMY_HAPPENING;
    }
    if (calibrator != nullptr) calibrator->on();
  }
  return hap_OK;
}
