// Measurement units keys: applies a window's display unit where it fits the measurement, and
// chooses the unit anew when feed 0 moves into or out of the peak-to-average ratio.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/calculate.h"
#include "src/meas/window.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"

namespace {

constexpr int32_t kPtav = 2;
constexpr int kAnalogKind = 2;

bool ratioFunction(int32_t f) { return f == 3 || f == 4 || f == 8 || f == 9; }

bool relativeMeasurement(int w) {
  return readBool(IST_calc_rel_state, w) || ratioFunction(readEnum(IST_function, w)) ||
         readEnum(IST_calc_measMode, 2 * w) == kPtav;
}

// The units active function's value through the engine; the same store without the record.
void setUnitsValue(Fp2_AFHandle* af, const Fp2_AFPtr* unitsAF, int units, int window) {
  if (af == nullptr || unitsAF == nullptr || af->fpa_setValue == nullptr) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      fpanel_debugPrint("fpanel_unitsKeyPressed: no units active function\n");
    }
    writeEnum(IST_fpUnits, window, units);
    return;
  }
  Fp2_Value v{};
  v.v.kind = se_dtEnum;
  v.v.lead.enumValue = units;
  const uint8_t mode = FP2_USE_SOPC;
  const HapCode rc = af->fpa_setValue(af, unitsAF, &v, nullptr, &mode, 1, window + 1);
  if (rc != hap_OK) fpanel_debugPrint("fpanel_unitsKeyPressed: hap %d\n", static_cast<int>(rc));
}

}  // namespace

void fpanel_unitsKeyPressed(int units, Fp2_AFHandle* af, const Fp2_AFPtr* unitsAF,
                            const Fp2_AFPtr* meterLimitAF, int window) {
  if (window < 0 || window > 3) return;
  if (units < 0 || units > 3) {
    handle_assert_error("units code 0..3", __FILE__, __LINE__);
    return;
  }
  const bool relative = relativeMeasurement(window);
  if ((units <= 1) == relative) return;   // dBm and W for absolute powers, dB and % for relative
  if (af == nullptr) af = afHandle;
  if (unitsAF == nullptr) unitsAF = displayPort_entryRecord(EntryRecord::fpUnits);
  if (meterLimitAF == nullptr) meterLimitAF = displayPort_entryRecord(EntryRecord::anaMax);
  setUnitsValue(af, unitsAF, units, window);
  if (displayPort_slotWindowKind(window) == kAnalogKind) displayPort_markWindowItem(window, 4);
  const Fp2_SuffPtr suffix = displayPort_unitsSuffix(units);
  if (displayPort_activeWindow() == window && af != nullptr && meterLimitAF != nullptr && suffix != nullptr &&
      af->fpa_setAFDefaultSuff != nullptr)
    af->fpa_setAFDefaultSuff(af, meterLimitAF, suffix);
}

void fpanel_checkForUnitsChange(int window, int newMode, int oldMode) {
  if (window < 0 || window > 3 || newMode == oldMode || (newMode != kPtav && oldMode != kPtav)) return;
  Calculate* c = calc_instance();
  const int32_t function = c != nullptr && c->windows[window] != nullptr ? c->windows[window]->function.load()
                                                                         : readEnum(IST_function, window);
  const bool linear = readEnum(IST_meas_units, window) == 0;
  int units;
  if (newMode == kPtav || readBool(IST_calc_rel_state, window))
    units = linear ? 3 : 2;
  else if (ratioFunction(function))
    units = linear ? 3 : 2;
  else
    units = linear ? 1 : 0;
  if (!linear) writeEnum(IST_meas_units, window, 1);
  fpanel_unitsKeyPressed(units, afHandle, nullptr, nullptr, window);
  displayPort_measurementUpdate(window);
}
