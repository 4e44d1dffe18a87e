#include "src/scpi/fpanel_units.h"

#include "generated/params/istate_params.h"
#include "src/meas/display_nb.h"
#include "src/meas/istate_access.h"
#include "src/scpi/scpi_utils.h"

namespace {

constexpr int32_t kPtav = 2;

bool ratioReading(int w) {
  const int32_t f = readEnum(IST_function, w);
  return readBool(IST_calc_rel_state, w) || f == 3 || f == 4 || f == 8 || f == 9 ||
         readEnum(IST_calc_measMode, 2 * w) == kPtav;
}

void apply(int w, int32_t unit) {
  const int32_t current = readEnum(IST_meas_units, w);
  const int32_t meas = (unit == 1 || unit == 3) ? 0 : (current != 0 ? current : 1);
  scpi_setIstateEnum(IST_fpUnits, unit, w);
  if (meas != current) scpi_setIstateEnum(IST_meas_units, meas, w);
  nox_nb::display_measurementUpdate(w, w);
}

}  // namespace

void fpanel_unitsKeyPressed(int32_t unit, void*, const void*, const void*, int w) {
  if (w < 0 || w > 3 || unit < 0 || unit > 3) return;
  const bool ratio = ratioReading(w);
  if ((unit <= 1) == ratio) return;
  apply(w, unit);
}

void fpanel_checkForUnitsChange(int w, int32_t newType, int32_t oldType) {
  if (w < 0 || w > 3 || (newType == kPtav) == (oldType == kPtav)) return;
  const bool linear = readEnum(IST_meas_units, w) == 0;
  if (ratioReading(w))
    apply(w, linear ? 3 : 2);
  else
    apply(w, linear ? 1 : 0);
}
