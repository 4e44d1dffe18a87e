// Times, frequencies and CCDF sample counts edited as short numbers in a unit of the terminator
// key: converted into that number before the entry and back, clipped, when it ends; the marker
// reference sum check and the two gate helpers with their timed pop-ups.
#include <cmath>
#include <cstdint>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/scpi/set_apply.h"

namespace {

// Converts between stored base-unit values and the short numbers a user edits, using the same
// state parameter for both in the time and count cases. Before an entry the value is scaled to a
// handy size; afterwards the terminator key's unit index selects a factor that scales it back, and
// the result is clipped with a pop-up if it is out of range. Frequencies are edited in a separate
// display parameter and applied through scpi_sense_freq. The functions block while their pop-ups
// are shown, and some lock the keyboard for that time.
constexpr const char* kSource = "src/display/disp";
constexpr int kPopUpKind = 6;
constexpr uint32_t kQuarterSecond = 250000;

double getF64(const Is_IdStruct* d, int32_t element) { return readState<double>(d, element, nox_F64, 0.0); }
void setF64(const Is_IdStruct* d, int32_t element, double v) { writeState<double>(d, element, nox_F64, v); }

// display_normalizeTime writes back only these parameters; for any other it leaves the state
// untouched.
bool normalisable(const Is_IdStruct* p) {
  return p == IST_sense_timeGatingStart || p == IST_sense_timeGatingLength || p == IST_trig_delay ||
         p == IST_trig_holdoff || p == IST_sense_traceStart || p == IST_sense_traceLength;
}

struct TimeLimits {
  const Is_IdStruct* parameter;
  const Is_IdStruct* lower;
  const Is_IdStruct* upper;
  bool atElement;   // the limits are arrays read at the edited element
};

// The result points into a static table and stays valid. Null means that the parameter has no time
// limits here, which display_deNormalizeTime treats as an error.
const TimeLimits* timeLimitsOf(const Is_IdStruct* p) {
  static const TimeLimits table[] = {
      {IST_sense_timeGatingStart, IST_sense_timeGatingStart_min, IST_sense_timeGatingStart_max, false},
      {IST_sense_timeGatingLength, IST_sense_timeGatingLength_min, IST_sense_timeGatingLength_max, false},
      {IST_trig_delay, IST_trig_delay_min, IST_trig_delay_max, false},
      {IST_trig_holdoff, IST_trig_holdoff_min, IST_trig_holdoff_max, false},
      {IST_sense_traceStart, IST_sense_traceStart_min, IST_sense_traceStart_max, false},
      {IST_sense_traceLength, IST_sense_traceLength_min, IST_sense_traceLength_max, false},
      {IST_sense_traceXScaleDiv, IST_sens_traceXScaleDivMin, IST_sens_traceXScaleDivMax, true},
  };
  for (const TimeLimits& t : table)
    if (t.parameter == p) return &t;
  return nullptr;
}

// On a bad unit index the factor is left unset, so callers must stop when this returns false.
bool unitFactor(int unit, const double* factors, int count, double* factor) {
  if (unit < 0 || unit >= count) {
    handle_assert_error("0", kSource, __LINE__);
    return false;
  }
  *factor = factors[unit];
  return true;
}

// Null covers both an index outside 0 and 1 and an empty slot.
Channel* channelAt(int channel) {
  return channel >= 0 && channel < 2 ? channels[channel] : nullptr;
}

}  // namespace

void display_normalizeTime(uint16_t index, const Is_IdStruct* parameter) {
  double v = getF64(parameter, index);
  // Picks the scale by size: 0.25 becomes 250 (ms), 0.00025 becomes 250 (us) and 2.5e-7 becomes
  // 250 (ns). Zero and magnitudes of 1 or more stay in seconds. The scale is not recorded, so the
  // entry must end with a matching unit.
  if (v > -1.0 && v != 0.0 && v < 1.0) {
    if (v > -0.001 && v < 0.001)
      v *= (v > -1e-6 && v < 1e-6) ? 1e9 : 1e6;
    else
      v *= 1000.0;
  }
  if (normalisable(parameter)) setF64(parameter, index, v);
}

void display_deNormalizeTime(int unit, uint16_t index, const Is_IdStruct* parameter) {
  // Indexed by terminator key: s, ms, us, ns. An entry of 250 with unit 2 gives 0.00025.
  static const double factors[] = {1.0, 0.001, 1e-6, 1e-9};
  double v = getF64(parameter, index);
  display_debugPrint("time normalised: %f /n", v);
  // Cuts the entered number to eleven decimals before scaling; floor moves negative values down,
  // away from zero.
  v = std::floor(v * 1e11) / 1e11;
  double factor = 0.0;
  if (!unitFactor(unit, factors, 4, &factor)) return;
  v *= factor;
  const TimeLimits* limits = timeLimitsOf(parameter);
  if (limits == nullptr) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  // Most limits are single values held at element 0; only the time per division has limits for
  // each element.
  const int32_t at = limits->atElement ? index : 0;
  const double lower = getF64(limits->lower, at);
  const double upper = getF64(limits->upper, at);
  display_debugPrint("Max: %f\n", upper);
  display_debugPrint("Min: %f\n", lower);
  display_debugPrint("Time: %f\n", v);
  if (v < lower || v > upper) {
    display_lockKeyboard();
    if (v < lower) {
      v = lower;
      requestPopUp(kPopUpKind, " Value clipped to lower limit ");
    } else {
      v = upper;
      requestPopUp(kPopUpKind, " Value clipped to upper limit ");
    }
    display_waitIntervals(6, kQuarterSecond);
    // A persistent pop-up is left standing; otherwise the area is restored once the message has
    // had its 1.5 seconds.
    if (popUpMgr == nullptr || !popUpMgr->persistentPopUp) {
      restorePopUpArea();
      if (afHandle != nullptr) afHandle->fpa_clearAF(afHandle);
    }
    display_releaseKeyboard();
  }
  // The store comes after the wait, so until then the parameter still holds the short number as
  // entered.
  setF64(parameter, index, v);
}

void display_setUpNormalisedFrequency(int channel) {
  const double f = getF64(IST_conf_frequency, channel);
  // Shows GHz from 1e9 up and MHz below: 1.5e9 gives 1.5 and 5e8 gives 500. The threshold lies
  // just under 1e9 so that a value rounded slightly low still counts as 1 GHz.
  setF64(IST_display_freq, channel, f > 999999999.999 ? f / 1e9 : f / 1e6);
}

void display_setFrequency(int unit) {
  // Here the units run upwards, kHz, MHz, GHz, the reverse of the time table: 1.5 with unit 2
  // gives 1.5e9.
  static const double factors[] = {1e3, 1e6, 1e9};
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  const int channel = w->freqChannel;
  display_debugPrint("Setting frequency for channel: %i", channel);
  const double v = getF64(w->editIst != nullptr ? w->editIst : IST_display_freq, channel);
  display_debugPrint("freq normalised %f\n", v);
  double factor = 0.0;
  if (!unitFactor(unit, factors, 3, &factor)) return;
  const double f = v * factor;
  const double max = getF64(IST_conf_frequency_max, channel);
  const double min = getF64(IST_conf_frequency_min, channel);
  // Both limits are allowed values. In and out of range alike, the frequency is set through
  // scpi_sense_freq and not written to the state here.
  if (min <= f && f <= max) {
    scpi_sense_freq(channel, f);
    return;
  }
  if (f < min) {
    requestPopUp(kPopUpKind, " Freq out of range \nvalue clipped to lower limit");
    scpi_sense_freq(channel, min);
  } else {
    requestPopUp(kPopUpKind, " Freq out of range \nvalue clipped to upper limit");
    scpi_sense_freq(channel, max);
  }
  display_waitIntervals(10, kQuarterSecond);
  restorePopUpArea();
}

void display_normalizedSampleCounts(const Is_IdStruct* parameter) {
  const double n = getF64(parameter, 0);
  // Counts are edited in millions, so 1e9 becomes 1000; anything under one million becomes 0.
  const double v = n >= 1e6 ? n / 1e6 : 0.0;
  if (parameter == IST_sample_counts) setF64(parameter, 0, v);
}

void display_deNormalizedSampleCounts(int unit, const Is_IdStruct* parameter) {
  static const double factors[] = {1e9, 1e6};
  double factor = 0.0;
  const double v = getF64(parameter, 0);
  if (!unitFactor(unit, factors, 2, &factor)) return;
  double n = v * factor;
  // Clipping comes before the cast below, since converting a negative double to an unsigned
  // integer is undefined.
  if (n < 1e8 || n > 1e10) {
    display_lockKeyboard();
    restorePopUpArea();
    if (n < 1e8) {
      n = 1e8;
      requestPopUp(kPopUpKind, " Counts out of range \nvalue clipped to lower limit");
    } else {
      n = 1e10;
      requestPopUp(kPopUpKind, " Counts out of range \nvalue clipped to upper limit");
    }
    display_waitIntervals(10, kQuarterSecond);
    display_releaseKeyboard();
  }
  const uint64_t whole = static_cast<uint64_t>(n);
  // Rounds to the nearest 100 million, halves upwards: 1.234e9 becomes 1.2e9 and 2.5e8 becomes
  // 3e8. The 64-bit type is needed because 1e10 does not fit in 32 bits.
  const uint64_t snapped = (whole + 50000000u) / 100000000u * 100000000u;
  setF64(parameter, 0, static_cast<double>(snapped));
}

void display_markerRefPercentage(uint16_t, const Is_IdStruct* parameter) {
  // Four gates per channel lie side by side: channel 1, gate 2 is element 6. The index argument is
  // ignored.
  const int32_t element = fpanel_inputSettingsCh() * 4 + fpanel_gateSel();
  const double v = getF64(parameter, element);
  display_lockKeyboard();
  restorePopUpArea();
  const Is_IdStruct* partner = parameter == IST_marker1_ref ? IST_marker2_ref : IST_marker1_ref;
  const double p = getF64(partner, element);
  // The two references must add up to less than 100: 60 with 39 is accepted, 60 with 40 is not.
  // The separate test of v matters if the partner is negative.
  if (v >= 100.0 || v + p >= 100.0) {
    // A refused entry is already in the state, so the value saved in fpWindows is put back, or 0
    // if there is no fpWindows.
    setF64(parameter, element, fpWindows != nullptr ? fpWindows->savedReal : 0.0);
    requestPopUp(kPopUpKind, " Data out of range \n No change ");
  } else {
    setF64(parameter, element, v);
  }
  display_waitIntervals(3, kQuarterSecond);
  display_releaseKeyboard();
}

void display_setAutoGate(int channel, int gate) {
  Channel* c = channelAt(channel);
  // A missing channel counts as result 1 and is reported as failed, as is any positive result.
  const int r = c != nullptr ? c->channel_autoGateOnce(static_cast<short>(gate)) : 1;
  requestPopUp(kPopUpKind, r > 0 ? " Auto Gate \n Failed " : " Auto Gate \n Successful ");
  display_waitIntervals(3, kQuarterSecond);
  restorePopUpArea();
}

void display_perpetualGatingToggle(int channel, int gate, int on) {
  // Only 1 means on; any other value switches gating off, and the pop-up text uses the same test.
  if (Channel* c = channelAt(channel)) c->channel_togglePerpetualGating(on == 1 ? 1 : 0, static_cast<short>(gate));
  requestPopUp(kPopUpKind, on == 1 ? " Perpetual Gating On " : " Perpetual Gating Off ");
  display_waitIntervals(3, kQuarterSecond);
  restorePopUpArea();
}
