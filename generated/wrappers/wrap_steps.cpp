// The knob's scale steps: the trace Y scale (watts and dB), the trace time scale and the CCDF
// scale move through fixed lists of preferred values rather than by an increment. A value that
// is not on its list is first moved onto a neighbouring entry in the direction of the step; the
// framework's numeric-list stepping then moves it along the list by the step count, with the
// record's end-of-list rule.
#include "framework/semeval/nenum.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"

namespace {

// Each list is ascending and ended by -1.0. The entries are compared exactly, so they are
// written out as the decimal values they stand for, never computed.
const double kYScaleWatt[] = {
    1e-9, 2e-9, 5e-9, 1e-8, 2e-8, 5e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5,
    1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2, 2e-2, 5e-2, 0.1,  0.2,  0.5,  1.0,  2.0,  5.0,
    10.0, 20.0, 50.0, 1e2,  2e2,  5e2,  1e3,  2e3,  5e3,  1e4,  2e4,  5e4,  1e5,  2e5,  5e5,
    1e6,  2e6,  5e6,  1e7,  -1.0};
// The power whose level is d dBm, for d = 0.001 ... 10 dB per division, to 12 significant digits.
const double kYScaledBm[] = {
    0.00100023028502, 0.00100046062307, 0.00100115195553, 0.00100230523807, 0.00100461579027,
    0.00101157945425, 0.00102329299228, 0.00104712854805, 0.0011220184543,  0.00125892541179,
    0.00158489319246, 0.00316227766016, 0.01,             -1.0};
const double kXScale[] = {
    2e-9, 5e-9, 1e-8, 2e-8, 5e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5,
    2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2, 2e-2, 5e-2, 0.1,  -1.0};
const double kCCDFScale[] = {0.001, 0.0015, 0.002, 0.003, 0.005, 0.0075, 0.01, 0.015, 0.02, 0.03,
                             0.05,  -1.0};

template <int N>
constexpr int entries(const double (&)[N]) {
  return N - 1;
}
static_assert(entries(kYScaleWatt) == 49 && entries(kYScaledBm) == 13 && entries(kXScale) == 24 &&
              entries(kCCDFScale) == 11);

// Brings `current` onto list L (n entries) and steps. The snap writes the element the request
// addresses, so the framework's step, which works on that element, finds the value on the list.
HapCode stepThrough(Se_SetPdb* request, Is_Handle* state, double current, const double* L, int n,
                    const Is_IdStruct* parm, int32_t element) {
  int i = 0;
  for (; i < n; ++i) {
    if (current == L[i]) return se_enumNum(request, L, se_nEnumCalcF64);
    if (current < L[i]) break;
  }
  double snap;
  if (request->stepCount < 0)
    snap = i < n ? L[i] : L[0];
  else
    snap = i > 0 ? L[i - 1] : L[n - 1];
  state->lockedSet(state, parm, &snap, element, nox_F64);
  return se_enumNum(request, L, se_nEnumCalcF64);
}

// The element of a per-channel scale that the request's suffixes select.
int32_t requestElement(Is_Handle* state, const Is_IdStruct* parm, const Se_SetPdb* request) {
  return state->indexFromSuffixes(state, parm, request->suffixes ? request->suffixes->suffix : nullptr);
}

}  // namespace

HapCode stepYScaleWatt(Se_SetPdb* request, Is_Handle* state, double current) {
  return stepThrough(request, state, current, kYScaleWatt, entries(kYScaleWatt),
                     IST_sense_traceYScaleDiv,
                     requestElement(state, IST_sense_traceYScaleDiv, request));
}

HapCode stepYScaledBm(Se_SetPdb* request, Is_Handle* state, double current) {
  return stepThrough(request, state, current, kYScaledBm, entries(kYScaledBm),
                     IST_sense_traceYScaleDiv,
                     requestElement(state, IST_sense_traceYScaleDiv, request));
}

HapCode stepXScale(Se_SetPdb* request, Is_Handle* state, double current) {
  return stepThrough(request, state, current, kXScale, entries(kXScale), IST_sense_traceXScaleDiv,
                     requestElement(state, IST_sense_traceXScaleDiv, request));
}

HapCode stepCCDFScale(Se_SetPdb* request, Is_Handle* state, double current) {
  return stepThrough(request, state, current, kCCDFScale, entries(kCCDFScale),
                     IST_CCDFtraceCtrl_scalediv, 0);
}

