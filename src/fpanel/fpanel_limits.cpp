// Numeric entry limits: the limit routines of the two editing scratch parameters, the watt
// terminator checks and the limit-pair adjustment; and the debug print of the routine set.
#include <cstdarg>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/units/scpiunits.h"
#include "generated/fcodes/fcodes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/display_port.h"

namespace {

// Returned by the limit routines when no active function matches, and by the linear limit for
// prefix codes outside its table.
constexpr double kNoLimit = 999.999;
constexpr double kPairFactor = 1.00023028502;   // about 0.001 dB as a power ratio

// Reads through the handle it is given, while setF64 and getEnum use the global one. Without a
// handle the result is 0.0.
double getF64(Is_Handle* is, const Is_IdStruct* d, int32_t element) {
  double v = 0.0;
  if (is != nullptr) is->lockedGet(is, d, &v, element, nox_F64);
  return v;
}
void setF64(const Is_IdStruct* d, int32_t element, double v) {
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, d, &v, element, nox_F64);
}
int32_t getEnum(const Is_IdStruct* d, int32_t element) {
  int32_t v = 0;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, &v, element, nox_ENUM);
  return v;
}

// The active function of the first entry slot, or null.
const Fp2_AFPtr* currentAF() {
  return afHandle != nullptr && afHandle->fpa_getAF != nullptr ? afHandle->fpa_getAF(afHandle, 7)
                                                                : nullptr;
}

// One row ties an entry record to the parameters that hold its limits. Rows with a fixed element
// ignore the index that the evaluator passes in.
struct FloatLimits {
  EntryRecord af;
  const Is_IdStruct* lower;
  const Is_IdStruct* upper;
  int element;   // -1: the evaluated element
};

// Looks the current active function up; false when none matches.
bool floatLimitsOf(int16_t index, const Is_IdStruct** lower, const Is_IdStruct** upper,
                   int32_t* element) {
  const Fp2_AFPtr* af = currentAF();
  if (af == nullptr) return false;
  // Rows may share parameters: the two calibration-factor entries differ only in the element, 0 or
  // 1, and both recorder entries have the same range.
  const FloatLimits table[] = {
      {EntryRecord::displayOffset, IST_calc_gain_mag_min, IST_calc_gain_mag_max, -1},
      {EntryRecord::Offset, IST_sense_corr_gain2_mag_min, IST_sense_corr_gain2_mag_max, -1},
      {EntryRecord::anaMax, IST_disp_wind_met_upp_min, IST_disp_wind_met_upp_max, 0},
      {EntryRecord::anaMin, IST_disp_wind_met_low_min, IST_disp_wind_met_low_max, 0},
      {EntryRecord::traceMax_W, IST_sens_trac_lim_upp_min, IST_sens_trac_lim_upp_max, 0},
      {EntryRecord::traceMin_W, IST_sens_trac_lim_low_min, IST_sens_trac_lim_low_max, 0},
      {EntryRecord::calcLimMax, IST_calc_lim_upp_min, IST_calc_lim_upp_max, 0},
      {EntryRecord::calcLimMin, IST_calc_lim_low_min, IST_calc_lim_low_max, 0},
      {EntryRecord::calFacChA, IST_sense_corr_gain1_mag_min, IST_sense_corr_gain1_mag_max, 0},
      {EntryRecord::calFacChB, IST_sense_corr_gain1_mag_min, IST_sense_corr_gain1_mag_max, 1},
      {EntryRecord::refCalFacChA, IST_cal_rcf_min, IST_cal_rcf_max, 0},
      {EntryRecord::refCalFacChB, IST_cal_rcf_min, IST_cal_rcf_max, 1},
      {EntryRecord::dutyCycle, IST_sense_corr_dcycle_mag_min, IST_sense_corr_dcycle_mag_max, -1},
      {EntryRecord::trigHysteresis, IST_trig_hysteresis_min, IST_trig_hysteresis_max, 0},
      {EntryRecord::trigLevel, IST_trig_level_min, IST_trig_level_max, 0},
      {EntryRecord::recorderMax, IST_recorder_low_limit, IST_recorder_upp_limit, 0},
      {EntryRecord::recorderMin, IST_recorder_low_limit, IST_recorder_upp_limit, 0},
  };
  // Matching is by record address, and the first match ends the search. The outputs are written
  // only on a match, so callers must not use them after false.
  for (const FloatLimits& row : table) {
    const Fp2_AFPtr* record = displayPort_entryRecord(row.af);
    if (record == nullptr || record != af) continue;   // a record the display does not hand out never matches
    *lower = row.lower;
    *upper = row.upper;
    *element = row.element < 0 ? index : row.element;
    return true;
  }
  return false;
}

// The limit parameters of an edited parameter and the element of its pair; false outside the table.
struct Pair {
  const Is_IdStruct* edited;
  const Is_IdStruct* partner;
  const Is_IdStruct* max;
  const Is_IdStruct* min;
  // True when the edited parameter is the upper limit of the pair; it decides in which direction
  // the partner is pushed.
  bool upper;
  int elementRule;   // 0 window half, 1 trace feed of the half, 2 the saved element
};

// Each pair is listed twice, once for either end being edited, so the lookup by the edited
// parameter always finds the partner in the same row.
const Pair* pairOf(const Is_IdStruct* edited) {
  static const Pair pairs[] = {
      {IST_disp_wind_met_upp, IST_disp_wind_met_low, IST_disp_wind_met_upp_max, IST_disp_wind_met_upp_min, true, 0},
      {IST_disp_wind_met_low, IST_disp_wind_met_upp, IST_disp_wind_met_low_max, IST_disp_wind_met_low_min, false, 0},
      {IST_sens_trac_lim_upp, IST_sens_trac_lim_low, IST_sens_trac_lim_upp_max, IST_sens_trac_lim_upp_min, true, 1},
      {IST_sens_trac_lim_low, IST_sens_trac_lim_upp, IST_sens_trac_lim_low_max, IST_sens_trac_lim_low_min, false, 1},
      {IST_calc_lim_upp, IST_calc_lim_low, IST_calc_lim_upp_max, IST_calc_lim_upp_min, true, 2},
      {IST_calc_lim_low, IST_calc_lim_upp, IST_calc_lim_low_max, IST_calc_lim_low_min, false, 2},
      {IST_recorderMax, IST_recorderMin, IST_recorder_upp_limit, IST_recorder_low_limit, true, 2},
      {IST_recorderMin, IST_recorderMax, IST_recorder_upp_limit, IST_recorder_low_limit, false, 2},
  };
  if (edited == nullptr) return nullptr;
  for (const Pair& p : pairs)
    if (p.edited == edited) return &p;
  return nullptr;
}

int32_t pairElement(const Pair& p) {
  const int saved = displayPort_editedElement();
  // Saved elements 0 and 2 belong to the upper half, the rest to the lower. Saved element 3 gives
  // 1 under rule 0, the channel shown in the lower half under rule 1, and 3 itself under rule 2.
  const bool upperHalf = saved == 0 || saved == 2;
  switch (p.elementRule) {
    case 0: return upperHalf ? 0 : 1;
    case 1: return displayPort_frameChannel(upperHalf ? 0 : 1);
    default: return saved;
  }
}

void waitTicks(int times, uint32_t microseconds) {
  // Without the timer each step falls back to 2 ticks, so the total wait then no longer follows
  // the microseconds asked for.
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds) : 2;
  for (int i = 0; i < times; ++i) taskDelay(ticks);
}

}  // namespace

int fpanel_debugPrint(const char* format, ...) {
  // Tested before the arguments are touched, so a suppressed message costs no formatting and
  // counts as success.
  if (GetC1PrintfLogThresholdLevel() <= 1) return 0;
  va_list args;
  va_start(args, format);
  const int n = LoggingPrintf(0, format, args);
  va_end(args);
  return n == -1 ? 0x30011 : 0;
}

HapCode fpanel_float64LowerLimit(void* out, void*, Is_Handle* is, int16_t index) {
  const Is_IdStruct *lower = nullptr, *upper = nullptr;
  int32_t element = 0;
  double v = kNoLimit;
  // The index matters only for rows without a fixed element. Without a match the result is 999.999
  // and the code is still hap_OK, so the caller sees no failure.
  if (floatLimitsOf(index, &lower, &upper, &element))
    v = getF64(is, lower, element);
  else
    fpanel_debugPrint("fpanel_float64LowerLimit: no relevant afun active\n");
  *static_cast<double*>(out) = v;
  return hap_OK;
}

HapCode fpanel_float64UpperLimit(void* out, void*, Is_Handle* is, int16_t index) {
  const Is_IdStruct *lower = nullptr, *upper = nullptr;
  int32_t element = 0;
  double v = kNoLimit;
  // Uses the same lookup as the lower limit, so both ends come from the same row as long as the
  // active function does not change between the two calls.
  if (floatLimitsOf(index, &lower, &upper, &element))
    v = getF64(is, upper, element);
  else
    fpanel_debugPrint("fpanel_float64UpperLimit: no relevant afun active\n");
  *static_cast<double*>(out) = v;
  return hap_OK;
}

HapCode fpanel_linearUpperLimit(void* out, void*, Is_Handle*, int16_t) {
  // The largest value that shows as 999.999 with the prefix of code c: 9.99999 x 10^(3c - 16).
  static const double limits[13] = {9.99999e-16, 9.99999e-13, 9.99999e-10, 9.99999e-7,
                                    9.99999e-4,  0.999999,    999.999,     999999.0,
                                    9.99999e8,   9.99999e11,  9.99999e14,  9.99999e17,
                                    9.99999e20};
  const int32_t c = displayPort_entryPrefixCode();
  double v = kNoLimit;
  // Code 5 gives 0.999999 and code 6 gives 999.999. Code 13 is expected and keeps the default
  // without a message; other codes keep it too, but are reported.
  if (c >= 0 && c <= 12)
    v = limits[c];
  else if (c != 13)
    fpanel_debugPrint("fpanel_linearUpperLimit: suffix(%d) not handled in switch\n", static_cast<int>(c));
  const Fp2_AFPtr* af = currentAF();
  const Fp2_SuffPtr percent = displayPort_unitsSuffix(3);
  // A percent entry is held as a plain ratio, so its limit is a hundredth: 999.999 becomes
  // 9.99999.
  if (af != nullptr && percent != nullptr && afHandle->fpa_getAFDefaultSuff != nullptr &&
      afHandle->fpa_getAFDefaultSuff(afHandle, af) == percent)
    v /= 100.0;
  *static_cast<double*>(out) = v;
  return hap_OK;
}

// More than a question: it may store a clipped value, show a pop-up and hold the calling task
// until the pop-up is gone.
bool fpanel_linearTerminationValid(double multiplier) {
  const Is_IdStruct* edited = displayPort_editedParameter();
  if (edited == nullptr) return false;   // no entry under way
  // The stored value already includes the current prefix, so only the ratio of the multipliers is
  // applied. With 0.005 stored under 1e-3, ending with 1e-6 gives r = 0.001 and v = 0.000005.
  const double r = multiplier / getLinearMultFromSuffix(displayPort_entryPrefixCode());
  const double v = getF64(istateHandle, IST_linear_editing_value, 0) * r;
  const Pair* p = pairOf(edited);
  if (p == nullptr) {
    handle_assert_error("edited parameter has limits", __FILE__, __LINE__);
    return false;
  }
  const double max = getF64(istateHandle, p->max, 0);
  const double min = getF64(istateHandle, p->min, 0);
  // Only the two window-meter limits are clipped. For the other pairs a value below the minimum
  // fails the range test at the end.
  if ((p->edited == IST_disp_wind_met_upp || p->edited == IST_disp_wind_met_low) && v < min) {
    setF64(IST_linear_editing_value, 0, 0.001);
    {
      int32_t code = 0;
      if (istateHandle != nullptr)
        istateHandle->lockedSet(istateHandle, IST_current_watts_multiplier, &code, 0, nox_ENUM);
    }
    if (p->edited == IST_disp_wind_met_upp) displayPort_setEntryPrefixCode(5);
    displayPort_requestPopUp(6, " Value clipped to \n lower limit ");
    // 15 steps of 250 ms keep the message up for 3.75 s. The area behind it is restored before the
    // function returns.
    waitTicks(15, 250000);
    displayPort_restorePopUpArea();
    return true;
  }
  // Both ends count as valid.
  return min <= v && v <= max;
}

bool fpanel_linearTerminationValidIncrement() {
  const int32_t p = getEnum(IST_current_watts_multiplier, 0);
  // 12 is the last prefix code in the limit table above, so there is no step up from it. The
  // stored code itself is not changed here.
  if (p == 12) return false;
  return fpanel_linearTerminationValid(getLinearMultFromSuffix(p + 1));
}

bool fpanel_linearTerminationValidDecrement() {
  const int32_t p = getEnum(IST_current_watts_multiplier, 0);
  // Code 0 has no smaller neighbour; the test keeps p - 1 from going negative.
  if (p == 0) return false;
  return fpanel_linearTerminationValid(getLinearMultFromSuffix(p - 1));
}

bool fpanel_linearTerminationValidIncDec() {
  // Checks the stored multiplier as it stands. When it equals the multiplier of the entry's
  // prefix, the ratio is 1 and the entered value is compared unchanged.
  return fpanel_linearTerminationValid(getLinearMultFromSuffix(getEnum(IST_current_watts_multiplier, 0)));
}

void fpanel_adjustMaxMin() {
  const Is_IdStruct* parameter = displayPort_editedParameter();
  if (parameter == nullptr) return;   // no entry under way
  const Pair* p = pairOf(parameter);
  if (p == nullptr) {
    handle_assert_error("edited parameter has a partner", __FILE__, __LINE__);
    return;
  }
  // One element serves both reads and the write, so a limit is compared only with its partner of
  // the same window half, channel or saved element.
  const int32_t element = pairElement(*p);
  const double edited = getF64(istateHandle, p->edited, element);
  const double partner = getF64(istateHandle, p->partner, element);
  // Equal limits count as crossed, and only the partner moves; the value just entered stays. An
  // upper limit of 10 with a lower one of 10 moves the lower to about 9.9977; a lower limit of 20
  // with an upper one of 15 moves the upper to about 20.0046.
  if (p->upper && edited <= partner)
    setF64(p->partner, element, edited / kPairFactor);
  else if (!p->upper && edited >= partner)
    setF64(p->partner, element, edited * kPairFactor);
}

// The editing nodes' handler: the evaluator has stored the clipped entry, which the front panel
// reads back when the entry ends.
void fpanel_editingValueStored() {}

// The measurement configuration nodes' handler: the evaluator has stored the reference or the
// channel; the form's collection follows it through its observers.
void meascfg_fpSet() {}

// Whether the current active function of the entry slot is the video averaging count. Called from
// connection tasks while the front-panel task changes the entry: the engine compares under its lock.
bool fpanel_videoAvgCountActive() {
  // Only the result 1 counts as a match; any other value, and a missing handle, reads as false.
  return afHandle != nullptr && afHandle->fpa_isAF(afHandle, &AFUN_videoAvgCount, FP2_ROLE_ENTRY) == 1;
}
