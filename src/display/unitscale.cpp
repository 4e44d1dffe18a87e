// Linear (watt) entries with an engineering multiplier, the status-strip indicators, the legacy
// language's averaging-filter limit, and the keyboard and wait steps of the timed pop-ups.
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "generated/fpanel/fpanel.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/istate_access.h"
#include "src/diag/selftest/selftest.h"

namespace {

constexpr const char* kSource = "src/display/disp";
// Lies just past the largest value display_setAFunSuffix can count, which is 12, so it cannot be
// mistaken for a real multiplier.
constexpr int32_t kNoMultiplier = 13;
constexpr int kPopUpKind = 6;
constexpr uint8_t kKeyEndsKeyboardTest = 65;

int frameOf(int position) { return position == 0 || position == 2 ? 0 : 1; }

double power1000(int exponent) { return std::pow(1000.0, exponent); }

bool linked(const void* record, const char* name) { return display_recordDefined(record, name); }

// A negative traceFeed drops the channel test and marks all windows of the kind. Otherwise windows
// whose frame shows another channel's trace are passed over.
void markPositionsShowing(uint32_t kind, int item, int traceFeed) {
  if (display == nullptr) return;
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) {
    const measWnd* w = display->measWnd[p];
    if (w == nullptr || w->kind != kind) continue;
    if (traceFeed >= 0 && fpWindows->traceFeed[frameOf(p)] != traceFeed) continue;
    display_markWindowItem(display, p, item);
  }
}

// Nothing is set unless the record, the watt suffix and the field handle all exist. The suffix is
// one-based, so callers add 1 to their frame, channel or window index.
void setWatts(const Fp2_AFPtr* record, const char* name, double v, int suffix) {
  if (!linked(record, name) || !linked(&SUFF_watt, "SUFF_watt") || afHandle == nullptr) return;
  const uint8_t mode = FP2_USE_SOPC;
  afHandle->fpa_setFloat64(afHandle, record, v, SUFF_watt, &mode, 1, suffix);
}

}  // namespace

bool display_recordDefined(const void* record, const char* name) {
  if (record != nullptr) return true;
  static std::mutex lock;
  static std::set<std::string> said;
  bool first = false;
  {
    // The lock covers the set alone; the message is printed after it is released. insert reports
    // true for a new name only, so each missing record is logged once.
    std::lock_guard<std::mutex> hold(lock);
    first = said.insert(name).second;
  }
  if (first) corvid1_printf(1, "display: %s is not defined; nothing set\n", name);
  return false;
}

// ---- keyboard and waits of the timed pop-ups ----

void display_lockKeyboard() {
  fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
  if (k == nullptr) return;
  k->lock(k);
  k->setBusy(k);
}

void display_releaseKeyboard() {
  fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
  if (k == nullptr) return;
  // The queue is emptied while the keyboard is still locked, so keys typed during the lock are
  // gone before input opens again.
  k->clearKeyFifo(k);
  k->unlock(k);
  k->clearBusy(k);
}

void display_waitIntervals(int count, uint32_t microseconds) {
  // The product is taken in 64 bits so that a long interval at a fast clock cannot overflow. At 60
  // ticks a second, 150000 microseconds give 9 ticks.
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds)
                                   : static_cast<int>(microseconds * static_cast<uint64_t>(sysClkRateGet()) / 1000000u);
  // An interval shorter than a tick still waits one tick, so the loop gives up the processor on
  // each turn.
  for (int i = 0; i < count; ++i) taskDelay(ticks > 0 ? ticks : 1);
}

// ---- units ----

int32_t windowUnits() {
  return readEnum(IST_fpUnits, fpWindows != nullptr ? fpWindows->activeWindow : 0);
}

void display_setAFunSuffix(const Fp2_AFPtr* record, int units, const Is_IdStruct* parameter,
                           uint16_t index) {
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  switch (units) {
    case 0:
    case 2: {
      const Fp2_SuffPtr* suffix = units == 0 ? &SUFF_dbm : &SUFF_db;
      if (record != nullptr && linked(suffix, units == 0 ? "SUFF_dbm" : "SUFF_db") && afHandle != nullptr)
        afHandle->fpa_setAFDefaultSuff(afHandle, record, *suffix);
      break;
    }
    case 1:
    case 3: {
      // Linear units take their multiplier from the size of the value; percent is scaled by 100
      // first, so the multiplier fits the number as shown.
      double v = readState<double>(parameter, index, nox_F64, 0.0);
      if (units == 3) v *= 100.0;
      int32_t m = 0;
      // Counts the powers of 1000 from 1000^-5 to 1000^6 that do not exceed the value: 0.002 gives
      // 5, 1 gives 6, 5000 gives 7, and zero or less gives 0.
      for (int e = -5; e <= 6; ++e)
        if (power1000(e) <= v) ++m;
      w->wattsMultiplier = m;
      break;
    }
    default:
      handle_assert_error("0", kSource, __LINE__);
      // An unknown unit leaves both the stored multiplier and the parameter untouched.
      return;
  }
  writeEnum(IST_current_watts_multiplier, 0, w->wattsMultiplier);
}

void display_unitsScaling() {
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  double v = readState<double>(IST_linear_editing_value, 0, nox_F64, 0.0);
  // m is the multiplier chosen now and s the one counted when the entry began; the value is
  // rescaled by the difference between them.
  const int16_t m = static_cast<int16_t>(readEnum(IST_current_watts_multiplier, 0));
  const int16_t s = static_cast<int16_t>(w->wattsMultiplier);
  // Example: 2 entered with s = 6 and m = 7 becomes 2000. The mark for no multiplier leaves the
  // value as typed.
  if (m > 6 && m != kNoMultiplier) v *= power1000(m - s);
  if (m <= 6) {
    v /= power1000(s - m);
    // Cuts off whatever is finer than a thousandth of the chosen unit: for m = 5 the value is kept
    // in steps of 0.000001.
    const double p = power1000(7 - m);
    v = std::floor(v * p) / p;
  }
  // Reset after s was read above; from here on no multiplier is pending.
  w->wattsMultiplier = kNoMultiplier;
  const int frame = frameOf(w->activeWindow);
  const Is_IdStruct* p = w->editIst;
  // A trace limit or scale is the channel whose value the entry saved: the settings channel of
  // the form that opened it, whatever trace the active window shows.
  const int trace = w->editIndex != 0 ? 1 : 0;
  if (p == IST_disp_wind_met_upp || p == IST_disp_wind_met_low) {
    const bool upper = p == IST_disp_wind_met_upp;
    setWatts(upper ? &AFUN_anaMax : &AFUN_anaMin, upper ? "AFUN_anaMax" : "AFUN_anaMin", v, frame + 1);
    fpanel_adjustMaxMin();
    if (display != nullptr && display->measWnd[w->activeWindow] != nullptr &&
        display->measWnd[w->activeWindow]->kind == MEASWND_ANALOG)
      display_markWindowItem(display, w->activeWindow, 4);
  } else if (p == IST_sens_trac_lim_upp || p == IST_sens_trac_lim_low) {
    const bool upper = p == IST_sens_trac_lim_upp;
    setWatts(upper ? &AFUN_traceMax_W : &AFUN_traceMin_W, upper ? "AFUN_traceMax_W" : "AFUN_traceMin_W", v,
             trace + 1);
    fpanel_adjustMaxMin();
    // Marks just the trace windows fed by the channel whose limit changed, in whichever positions
    // they stand.
    markPositionsShowing(MEASWND_TRACE, 3, trace);
  } else if (p == IST_sense_traceYScaleDiv) {
    display_debugPrint("Setting value to: %f\n", v);
    setWatts(&AFUN_traceYScaleDiv_W, "AFUN_traceYScaleDiv_W", v, trace + 1);
    markPositionsShowing(MEASWND_TRACE, 3, trace);
  } else if (p == IST_calc_lim_upp || p == IST_calc_lim_low) {
    const bool upper = p == IST_calc_lim_upp;
    // Calculation limits belong to a window rather than to a channel or frame, hence the active
    // window's number.
    setWatts(upper ? &AFUN_calcLimMax : &AFUN_calcLimMin, upper ? "AFUN_calcLimMax" : "AFUN_calcLimMin", v,
             w->activeWindow + 1);
    fpanel_adjustMaxMin();
  } else if (p == IST_recorderMax || p == IST_recorderMin) {
    const bool upper = p == IST_recorderMax;
    setWatts(upper ? &AFUN_recorderMax : &AFUN_recorderMin, upper ? "AFUN_recorderMax" : "AFUN_recorderMin", v,
             w->editIndex + 1);
    fpanel_adjustMaxMin();
  } else {
    handle_assert_error("0", kSource, __LINE__);
  }
}

// ---- indicators ----

void update_fpIndicators(int indicator, int state) {
  fp_windows* w = fpWindows;
  // Tested before the null check, so a wrong indicator number is reported even when there are no
  // windows yet.
  if (indicator < 0 || indicator > 6) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  if (w == nullptr) return;
  const bool on = state == 1;
  switch (indicator) {
    case 0:
      sarvek_hide(w->statusRemote);
      sarvek_show(w->statusLocal);
      break;
    case 1:
      sarvek_hide(w->statusLocal);
      sarvek_show(w->statusRemote);
      if (keyboardTest_in_progress == 1) {
        // Going remote ends a running keyboard test. The flag is set before the key code is
        // queued, so it already stands when that key is read.
        abortKeyboardTest = 1;
        fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
        if (k != nullptr && k->remote != nullptr)
          k->remote->saveKeycodeNoWait(k->remote, kKeyEndsKeyboardTest);
      }
      break;
    case 2:
      if (on) {
        // Listen and talk exclude each other: turning one on hides the other, while turning one
        // off hides just itself.
        sarvek_hide(w->statusTalk);
        sarvek_show(w->statusListen);
      } else {
        sarvek_hide(w->statusListen);
      }
      break;
    case 3:
      if (on) {
        sarvek_hide(w->statusListen);
        sarvek_show(w->statusTalk);
      } else {
        sarvek_hide(w->statusTalk);
      }
      break;
    case 4: on ? sarvek_show(w->statusSrq) : sarvek_hide(w->statusSrq); break;
    case 5: on ? sarvek_show(w->statusError) : sarvek_hide(w->statusError); break;
    default: on ? sarvek_show(w->lcbIndicator) : sarvek_hide(w->lcbIndicator); break;
  }
}

// ---- averaging filter of the legacy language ----

int FP_filterAvgTest() {
  fp_windows* w = fpWindows;
  if (w == nullptr || w->editIst != IST_sense_average_count || readEnum(IST_lang_mode, 0) == 0) return 0;
  const uint16_t length = static_cast<uint16_t>(readState<int32_t>(IST_sense_average_count, w->editIndex, nox_I32, 0));
  // A length of exactly 512 passes. Above it the saved entry is replaced by 512, and the return
  // value 1 reports the change.
  if (length <= 512) return 0;
  w->savedInteger = 512;
  // A timed message: keys typed while it stands are dropped.
  display_lockKeyboard();
  requestPopUp(kPopUpKind, "In QX519A Language,\nmaximum filter length\nallowed is 512.");
  // 40 intervals of 150 ms keep the message up for about 6 seconds, and this task is held for that
  // long.
  display_waitIntervals(40, 150000);
  restorePopUpArea();
  display_releaseKeyboard();
  return 1;
}
