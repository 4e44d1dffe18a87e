// UNIT:POWer, UNIT:POWer:RATio and FORMat: the function codes store the unit, format and byte
// order; the handlers keep the front panel's display unit in step.
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/scpi/fpanel_units.h"

HapCode unit_pow_c(const Nox_IntAlignStruct* sfx, Is_Handle*, uint8_t, uint8_t relative, int32_t function) {
  const int w = sfx != nullptr ? sfx->suffix[0] - 1 : -1;
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int32_t u = readEnum(IST_meas_units, w);
  const bool ratio = relative != 0 || function == 3 || function == 4 || function == 8 || function == 9 ||
                     readEnum(IST_calc_measMode, 2 * w) == 2;
  int32_t unit = 0;
  if (u == 0)
    unit = ratio ? 3 : 1;
  else if (u == 1)
    unit = ratio ? 2 : 0;
  fpanel_unitsKeyPressed(unit, nullptr, nullptr, nullptr, w);
  displayPort_measurementUpdate(w);
  return hap_OK;
}

HapCode unit_pow_q(const Nox_IntAlignStruct* sfx, uint8_t, int32_t unit, int32_t* out) {
  const int w = sfx != nullptr ? sfx->suffix[0] - 1 : -1;
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = unit;
  return hap_OK;
}

HapCode form_read_data_c(int32_t) { return hap_OK; }
