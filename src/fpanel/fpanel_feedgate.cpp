// The set operation of the feed-gate discipline: a gate number entered as a number is clamped
// into the byte's range before the byte set stores it.
#include "framework/fpanel/fp2acc.h"
#include "framework/fpanel/fp2disc.h"
#include "framework/semeval/fcode.h"
#include "framework/istate/valuetypes.h"

HapCode fp2acc_setUInt8_feedGate(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                                 const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args) {
  if (v != nullptr && v->v.kind == se_dtNumber && v->v.lead.valueType == nox_F64) {
    double& x = v->v.data.number.wide.f64;
    if (x < 0.0) x = 0.0;
    if (x > 255.0) x = 255.0;
  }
  return fp2acc_setUInt8(af, r, v, suffix, mode, args);
}

