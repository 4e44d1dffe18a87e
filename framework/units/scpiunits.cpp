// The instrument's unit conversions: dB-referenced powers, ratios, front-panel prefixes and the
// units selected per window, recorder output and trace.
#include "framework/units/scpiunits.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/numeric/safemath.h"
#include "generated/params/istate_params.h"

namespace {

// Converts single doubles between the units a user sees and the internal linear watts or plain
// factors. Small helpers do the arithmetic and read settings from the state; routines that can
// fail before they compute first copy the input to the output, then overwrite it with the result.
// Display-unit routines resolve a window or trace index from the record and pass it to a shared
// core through viaIndex. The only mutable state held here is this pointer to the front-panel view;
// the view itself is not copied, so it must outlive every conversion that uses it.
std::atomic<const Scum_InstrumentView*> installedView{nullptr};

// Power shown for 0 W: the level of 1e-30 W.
constexpr double kFloorWatts = 1e-30;
// The invalid-result marker a power query may carry; it is never converted.
constexpr double kInvalidResult = 9.91e37;

// Values arrive as untyped pointers, so they are copied bytewise, which needs no double alignment.
// Callers load the input before they store, so in and out may be the same buffer.
double load(const void* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(void* p, double v) { std::memcpy(p, &v, sizeof v); }

// Returns rc unchanged so that it can wrap a return expression; hap_OK logs nothing.
HapCode logged(const char* name, HapCode rc) {
  if (rc != hap_OK) corvid1_printf(2, "%s: hap %d\n", name, rc);
  return rc;
}

// Element `e` of a state parameter: hap_OK or hap_SCUMISReadFail.
HapCode readElement(Scum_Handle* h, const Is_IdStruct* d, int32_t e, void* out, uint8_t type) {
  // Any failure of the state's get is folded into hap_SCUMISReadFail, so callers need to handle
  // one read error only.
  if (!h || !h->istate || !d) return hap_SCUMISReadFail;
  return h->istate->get(h->istate, d, out, e, type) == hap_OK ? hap_OK : hap_SCUMISReadFail;
}

// The index the record's first parameter holds (an enumeration).
HapCode readIndex(Scum_Handle* h, const Scum_CanonicalPair* pair, int* index) {
  // The record must list at least one parameter; unlike recordOffset, there is no default index to
  // fall back on.
  if (!pair || !pair->parms || pair->parmCount < 1) return hap_SCUMISReadFail;
  uint32_t v = 0;
  if (scum_readParm(h, pair->parms[0], &v, nox_ENUM) != hap_OK) return hap_SCUMISReadFail;
  *index = int32_t(v);
  return hap_OK;
}

// Enumerations are read into 32 bits and then made signed. *value is written only on success, so a
// caller's initial value survives a failed read.
HapCode readEnumElement(Scum_Handle* h, const Is_IdStruct* d, int e, int* value) {
  uint32_t v = 0;
  if (readElement(h, d, e, &v, nox_ENUM) != hap_OK) return hap_SCUMISReadFail;
  *value = int32_t(v);
  return hap_OK;
}

// 10^(db/10), saturated at the largest double.
HapCode powerOfDb(double* out, double db) {
  // 30 dB gives 10^3 = 1000. A very negative level underflows towards 0 and still counts as
  // hap_OK.
  const double y = std::pow(10.0, db / 10.0);
  // 3090 dB would be 10^309, beyond the double range, so the caller gets DBL_MAX and
  // hap_argOutOfRange instead of infinity.
  if (std::isinf(y)) {
    *out = DBL_MAX;
    return hap_argOutOfRange;
  }
  *out = y;
  return hap_OK;
}

// 10 log10|x| - offset, with 0 taken as the floor power.
double levelOfPower(double x, double offset) {
  // The sign is dropped, since a logarithm needs a positive argument: -0.001 W and 0.001 W give
  // the same level.
  double m = std::fabs(x);
  // Without this, log10(0) would be -inf. With an offset of -30, 0 W gives -300 + 30 = -270.
  if (m == 0.0) m = kFloorWatts;
  return 10.0 * std::log10(m) - offset;
}

// 10 log10|x|, or 0 and hap_argOutOfRange for a zero ratio.
HapCode dbOfRatio(double* out, double x) {
  const double m = std::fabs(x);
  // A ratio of 100 gives 20 dB. The test is written as m > 0 so that a NaN also ends in the
  // failure path, where it is passed on as the output.
  if (m > 0.0) {
    *out = 10.0 * std::log10(m);
    return hap_OK;
  }
  *out = m;
  return hap_argOutOfRange;
}

HapCode percentOf(double* out, double x) { return scum_safeMulF64(out, x, 100.0); }
HapCode fractionOfPercent(double* out, double x) { return scum_safeDivF64(out, x, 100.0); }

// The dB offset of unit code u (see getOffsetFromSCPIPowerUnit); 0 for an unknown code.
HapCode offsetOfUnit(Scum_Handle* h, int u, double* offset) {
  const Is_IdStruct* d = nullptr;
  // Only the descriptor is chosen here; the number itself comes from the state below. Codes 1 and
  // 9 share the milliwatt offset.
  switch (u) {
    case 1: d = IST_offset_dbmw; break;
    case 2: d = IST_offset_dbexw; break;
    case 3: d = IST_offset_dbpew; break;
    case 4: d = IST_offset_dbtw; break;
    case 5: d = IST_offset_dbgw; break;
    case 6: d = IST_offset_dbmaw; break;
    case 7: d = IST_offset_dbkw; break;
    case 8: d = IST_offset_dbw; break;
    case 9: d = IST_offset_dbmw; break;
    case 10: d = IST_offset_dbuw; break;
    case 11: d = IST_offset_dbnw; break;
    case 12: d = IST_offset_dbpw; break;
    case 13: d = IST_offset_dbfw; break;
    case 14: d = IST_offset_dbaw; break;
    // Code 0 also lands here. An unknown code is no error: it succeeds with offset 0 and needs no
    // state read.
    default: *offset = 0.0; return hap_OK;
  }
  return readElement(h, d, 0, offset, nox_F64);
}

// Unit code of window w and whether it shows a ratio: its upper line measures one (mode 2), its
// function is a ratio of two readings (3, 4, 8, 9) or its reading is relative.
HapCode windowPowerUnit(Scum_Handle* h, const Scum_CanonicalPair* pair, int* w, int* unit,
                        bool* ratio) {
  int mode = 0, function = 0;
  uint8_t relative = 0;
  // These three reads are required, and a failure of one ends the call. The measurement mode is
  // kept per display line, two to a window, so window w uses element 2w: window 3 reads element 6.
  if (readIndex(h, pair, w) != hap_OK || readEnumElement(h, IST_meas_units, *w, unit) != hap_OK ||
      readEnumElement(h, IST_calc_measMode, 2 * *w, &mode) != hap_OK)
    return hap_SCUMISReadFail;
  // Function and relative state are optional. If either read fails both are cleared, so that a
  // half-read pair cannot decide, and the measurement mode alone tells whether a ratio is shown.
  if (readEnumElement(h, IST_function, *w, &function) != hap_OK ||
      readElement(h, IST_calc_rel_state, *w, &relative, nox_BOOLEAN) != hap_OK)
    function = 0, relative = 0;
  *ratio = mode == 2 || relative != 0 || function == 3 || function == 4 || function == 8 ||
           function == 9;
  return hap_OK;
}

// The offset of the record's first parameter, or 0 without one.
HapCode recordOffset(Scum_Handle* h, const Scum_CanonicalPair* pair, double* offset) {
  *offset = 0.0;
  // A missing record is valid here and means no offset. A listed parameter that cannot be read is
  // still a failure.
  if (!pair || !pair->parms || pair->parmCount < 1) return hap_OK;
  return scum_readParm(h, pair->parms[0], offset, nox_F64);
}

// The acquire load pairs with the release store in scum_setInstrumentView, so a thread that sees
// the pointer also sees the members filled in before it was installed.
const Scum_InstrumentView* view() { return installedView.load(std::memory_order_acquire); }

int entryPrefixCode() {
  const Scum_InstrumentView* v = view();
  // Code 13 has factor 1, so without a front panel the prefix conversions leave the magnitude
  // alone.
  return v && v->entryPrefixCode ? v->entryPrefixCode() : 13;
}

// The factor m of the front panel's entry prefix; hap_SCUMSystemError for a code beyond 13.
HapCode entryFactor(double* m) {
  const int code = entryPrefixCode();
  // The code comes from a callback, so it is checked here and reported as an error;
  // getLinearMultFromSuffix would log it and carry on with 1. *m stays unset on failure, so
  // callers must test the result before using it.
  if (code < 0 || code > 13) return hap_SCUMSystemError;
  *m = getLinearMultFromSuffix(code);
  return hap_OK;
}

using Core = HapCode (*)(Scum_Handle*, void*, const void*, const Scum_CanonicalPair*, int16_t,
                         int);

// The window of a front-panel position, through the installed view.
HapCode windowAtPosition(Scum_Handle* h, const Scum_CanonicalPair* pair, int* w) {
  int position = 0;
  if (readIndex(h, pair, &position) != hap_OK) return hap_SCUMISReadFail;
  const Scum_InstrumentView* v = view();
  // The view and its member are checked separately, because a view may be installed with some
  // callbacks left null.
  if (!v || !v->windowAtPosition) return hap_SCUMISReadFail;
  *w = v->windowAtPosition(position);
  // A negative window means unknown. It is turned into a read failure here so that it never
  // becomes an element index in the state.
  return *w < 0 ? hap_SCUMISReadFail : hap_OK;
}

HapCode traceAtPosition(Scum_Handle* h, const Scum_CanonicalPair* pair, int* t) {
  int position = 0;
  if (readIndex(h, pair, &position) != hap_OK) return hap_SCUMISReadFail;
  const Scum_InstrumentView* v = view();
  if (!v || !v->traceSelectionAtPosition) return hap_SCUMISReadFail;
  const int selection = v->traceSelectionAtPosition(position);
  // The sign is tested before the selection is reduced to 0 or 1; otherwise an unknown selection
  // would count as the second trace.
  if (selection < 0) return hap_SCUMISReadFail;
  *t = selection != 0 ? 1 : 0;
  return hap_OK;
}

// Runs `core` for the index found by `find`, or passes the input on with the find's failure.
template <class Find>
HapCode viaIndex(const char* name, Scum_Handle* h, void* out, const void* in,
                 const Scum_CanonicalPair* pair, int16_t flags, Find find, Core core) {
  // Stored before the lookup, so that a failed find leaves the input in *out. The core loads the
  // input again, which still works when out and in are the same buffer, as the value is unchanged.
  store(out, load(in));
  int index = 0;
  const HapCode rc = find(h, pair, &index);
  if (rc != hap_OK) return logged(name, rc);
  // The core logs its own failure under its own name and this call logs it again under the entry's
  // name, so one failed conversion gives two log lines.
  return logged(name, core(h, out, in, pair, flags, index));
}

HapCode indexFromParm(Scum_Handle* h, const Scum_CanonicalPair* pair, int* w) {
  return readIndex(h, pair, w);
}
// Takes two reads: the record gives the recorder output, and IST_recorderWindow at that output
// gives the window whose display unit applies.
HapCode windowOfRecorder(Scum_Handle* h, const Scum_CanonicalPair* pair, int* w) {
  int output = 0;
  if (readIndex(h, pair, &output) != hap_OK) return hap_SCUMISReadFail;
  return readEnumElement(h, IST_recorderWindow, output, w);
}

}  // namespace

void scum_setInstrumentView(const Scum_InstrumentView* v) {
  // The release store publishes the view's members along with the pointer, so fill in the view
  // completely before this call. Passing null removes it.
  installedView.store(v, std::memory_order_release);
}

double getLinearMultFromSuffix(int code) {
  static const double factors[14] = {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1.0,
                                     1e3,   1e6,   1e9,   1e12, 1e15, 1e18, 1.0};
  // The bounds check protects the table index. Codes 6 and 13 both give 1: the first is the middle
  // of the scale, the second stands for no prefix.
  if (code < 0 || code > 13) {
    corvid1_printf(1, "getLinearMultFromSuffix: bad multiplier code %d\n", code);
    return 1.0;
  }
  return factors[code];
}

double getOffsetFromSCPIPowerUnit(Scum_Handle* h, int unit) {
  double offset = 0.0;
  // A failed read is hidden as 0 here. The conversions below call offsetOfUnit instead, so that
  // they can report the failure.
  return offsetOfUnit(h, unit, &offset) == hap_OK ? offset : 0.0;
}

// ---- dB-referenced powers ----

HapCode scum_dbmF64_to_WattsF64(Scum_Handle* h, void* out, const void* in,
                                const Scum_CanonicalPair* pair, int16_t) {
  const double x = load(in);
  store(out, x);
  double offset;
  // *out already holds the input at this point, so a failed offset read returns it unconverted.
  if (recordOffset(h, pair, &offset) != hap_OK) return hap_SCUMISReadFail;
  double y;
  // With an offset of -30, an input of 30 becomes 10^(0/10) = 1 W. On overflow y is DBL_MAX, which
  // is stored along with the error code.
  const HapCode rc = powerOfDb(&y, x + offset);
  store(out, y);
  return logged("scum_dbmF64_to_WattsF64", rc);
}

HapCode scum_dbmF64_from_WattsF64(Scum_Handle* h, void* out, const void* in,
                                  const Scum_CanonicalPair* pair, int16_t) {
  const double x = load(in);
  store(out, x);
  double offset;
  if (recordOffset(h, pair, &offset) != hap_OK) return hap_SCUMISReadFail;
  // The inverse adds nothing to the input but subtracts the offset from the level: 1 W with offset
  // -30 gives 0 + 30 = 30. No error can arise here, since 0 W uses the floor.
  store(out, levelOfPower(x, offset));
  return hap_OK;
}

// ---- ratios ----

HapCode scum_dbF64_to_unitlessF64(Scum_Handle*, void* out, const void* in,
                                  const Scum_CanonicalPair*, int16_t) {
  double y;
  // No state is needed, so out is written once, after the computation; on overflow it receives the
  // saturated value.
  const HapCode rc = powerOfDb(&y, load(in));
  store(out, y);
  return logged("scum_dbF64_to_unitlessF64", rc);
}

HapCode scum_dbF64_from_unitlessF64(Scum_Handle*, void* out, const void* in,
                                    const Scum_CanonicalPair*, int16_t) {
  double y;
  const HapCode rc = dbOfRatio(&y, load(in));
  store(out, y);
  return logged("scum_dbF64_from_unitlessF64", rc);
}

HapCode scum_percentF64_to_unitlessF64(Scum_Handle*, void* out, const void* in,
                                       const Scum_CanonicalPair*, int16_t) {
  double y;
  const HapCode rc = fractionOfPercent(&y, load(in));
  store(out, y);
  return logged("scum_percentF64_to_unitlessF64", rc);
}

HapCode scum_percentF64_from_unitlessF64(Scum_Handle*, void* out, const void* in,
                                         const Scum_CanonicalPair*, int16_t) {
  double y;
  const HapCode rc = percentOf(&y, load(in));
  store(out, y);
  return logged("scum_percentF64_from_unitlessF64", rc);
}

// ---- front-panel prefixes ----

HapCode scum_wattsMultiplier_to_watts(Scum_Handle*, void* out, const void* in,
                                      const Scum_CanonicalPair*, int16_t) {
  const double x = load(in);
  store(out, x);
  double m;
  HapCode rc = entryFactor(&m);
  // m is valid only on success. Otherwise *out keeps the unscaled input stored above.
  if (rc == hap_OK) {
    double y;
    // With prefix code 5 the factor is 1e-3, so an entry of 20 becomes 0.02 W.
    rc = scum_safeMulF64(&y, x, m);
    store(out, y);
  }
  return logged("scum_wattsMultiplier_to_watts", rc);
}

HapCode scum_wattsMultiplier_from_watts(Scum_Handle*, void* out, const void* in,
                                        const Scum_CanonicalPair*, int16_t) {
  const double x = load(in);
  store(out, x);
  double m;
  HapCode rc = entryFactor(&m);
  if (rc == hap_OK) {
    double y;
    rc = scum_safeDivF64(&y, x, m);
    store(out, y);
  }
  return logged("scum_wattsMultiplier_from_watts", rc);
}

HapCode scum_percentMultiplier_to_percent(Scum_Handle*, void* out, const void* in,
                                          const Scum_CanonicalPair*, int16_t) {
  const double x = load(in);
  store(out, x);
  double m;
  HapCode rc = entryFactor(&m);
  if (rc == hap_OK) {
    double y;
    rc = fractionOfPercent(&y, x);
    // The second step runs only if the first succeeded, so its result cannot hide the first error.
    // With code 13, an entry of 50 gives 0.5 * 1 = 0.5.
    if (rc == hap_OK) rc = scum_safeMulF64(&y, y, m);
    store(out, y);
  }
  return logged("scum_percentMultiplier_to_percent", rc);
}

HapCode scum_percentMultiplier_from_percent(Scum_Handle*, void* out, const void* in,
                                            const Scum_CanonicalPair*, int16_t) {
  const double x = load(in);
  store(out, x);
  double m;
  HapCode rc = entryFactor(&m);
  if (rc == hap_OK) {
    double y;
    rc = percentOf(&y, x);
    // Undoes the steps of scum_percentMultiplier_to_percent: 0.5 becomes 50, which is then divided
    // by the prefix factor.
    if (rc == hap_OK) rc = scum_safeDivF64(&y, y, m);
    store(out, y);
  }
  return logged("scum_percentMultiplier_from_percent", rc);
}

// ---- resolution ----

HapCode scum_cvtFloatResToEnumRes(Scum_Handle*, void* out, const void* in,
                                  const Scum_CanonicalPair*, int16_t) {
  const double x = load(in);
  double y;
  // The input may be a resolution or a setting number from 1 to 4, and both map to 0..3: 0.01 and
  // 3 each give 2. The comparisons are exact, so a value such as 0.0011 is rejected. The value 1
  // belongs to both scales and means 0 in each.
  if (x == 0.001 || x == 4.0) {
    y = 3.0;
  } else if (x == 0.01 || x == 3.0) {
    y = 2.0;
  } else if (x == 0.1 || x == 2.0) {
    y = 1.0;
  } else if (x == 1.0) {
    y = 0.0;
  } else {
    // 4 lies outside the valid results 0..3, so the output alone also shows that nothing matched.
    store(out, 4.0);
    corvid1_printf(2, "scum_cvtFloatResToEnumRes: argOutOfRange\n");
    return logged("scum_cvtFloatResToEnumRes", hap_argOutOfRange);
  }
  store(out, y);
  return hap_OK;
}

HapCode scum_cvtEnumResToFloatRes(Scum_Handle*, void* out, const void* in,
                                  const Scum_CanonicalPair*, int16_t) {
  // This is a plain copy and not the inverse of the routine above: 2 stays 2 and does not become
  // 0.01.
  store(out, load(in));
  return hap_OK;
}

// ---- the window's power and ratio units ----

HapCode scum_scpiPowerUnitsF64_to_WattsF64(Scum_Handle* h, void* out, const void* in,
                                           const Scum_CanonicalPair* pair, int16_t) {
  const char* name = "scum_scpiPowerUnitsF64_to_WattsF64";
  const double x = load(in);
  store(out, x);
  int w = 0, u = 0;
  bool ratio = false;
  if (windowPowerUnit(h, pair, &w, &u, &ratio) != hap_OK) return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  // For a ratio the unit code only chooses between percent and dB; no reference offset is read,
  // because a ratio has no reference power.
  if (ratio) {
    rc = u == 0 ? fractionOfPercent(&y, x) : powerOfDb(&y, x);
  } else if (u != 0) {
    double offset;
    if (offsetOfUnit(h, u, &offset) != hap_OK) return logged(name, hap_SCUMISReadFail);
    // For code 9 with a stored offset of -30, an entry of 20 becomes 10^(-10/10) = 0.1 W.
    rc = powerOfDb(&y, x + offset);
  }
  store(out, y);
  return logged(name, rc);
}

HapCode scum_scpiPowerUnitsF64_from_WattsF64(Scum_Handle* h, void* out, const void* in,
                                             const Scum_CanonicalPair* pair, int16_t) {
  const char* name = "scum_scpiPowerUnitsF64_from_WattsF64";
  const double x = load(in);
  store(out, x);
  int w = 0, u = 0;
  bool ratio = false;
  if (windowPowerUnit(h, pair, &w, &u, &ratio) != hap_OK) return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  if (ratio) {
    rc = u == 0 ? percentOf(&y, x) : dbOfRatio(&y, x);
  } else if (u != 0 && x != kInvalidResult) {
    double offset;
    if (offsetOfUnit(h, u, &offset) != hap_OK) return logged(name, hap_SCUMISReadFail);
    y = levelOfPower(x, offset);
  }
  store(out, y);
  return logged(name, rc);
}

HapCode scum_scpiRatioUnitsF64_to_unitlessF64(Scum_Handle* h, void* out, const void* in,
                                              const Scum_CanonicalPair* pair, int16_t) {
  const char* name = "scum_scpiRatioUnitsF64_to_unitlessF64";
  const double x = load(in);
  store(out, x);
  int w = 0, u = 0;
  // Unlike the power routines, this pair does not ask whether the window shows a ratio: the value
  // is one by definition, so only the unit code is read.
  if (readIndex(h, pair, &w) != hap_OK || readEnumElement(h, IST_meas_units, w, &u) != hap_OK)
    return logged(name, hap_SCUMISReadFail);
  double y;
  const HapCode rc = u == 0 ? fractionOfPercent(&y, x) : powerOfDb(&y, x);
  store(out, y);
  return logged(name, rc);
}

HapCode scum_scpiRatioUnitsF64_from_unitlessF64(Scum_Handle* h, void* out, const void* in,
                                                const Scum_CanonicalPair* pair, int16_t) {
  const char* name = "scum_scpiRatioUnitsF64_from_unitlessF64";
  const double x = load(in);
  store(out, x);
  int w = 0, u = 0;
  if (readIndex(h, pair, &w) != hap_OK || readEnumElement(h, IST_meas_units, w, &u) != hap_OK)
    return logged(name, hap_SCUMISReadFail);
  double y;
  // A ratio of 0.5 is shown as 50 in percent or about -3.01 in dB. A zero ratio in dB gives 0 with
  // hap_argOutOfRange.
  const HapCode rc = u == 0 ? percentOf(&y, x) : dbOfRatio(&y, x);
  store(out, y);
  return logged(name, rc);
}

// ---- display units of windows and traces ----

HapCode scpi_scpiunitlessF64_to_windowF64(Scum_Handle* h, void* out, const void* in,
                                          const Scum_CanonicalPair*, int16_t, int w) {
  const char* name = "scpi_scpiunitlessF64_to_windowF64";
  const double x = load(in);
  store(out, x);
  corvid1_printf(2, "%s: in %f\n", name, x);
  int f = 0;
  if (readEnumElement(h, IST_fpUnits, w, &f) != hap_OK) return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  switch (f) {
    // The milliwatt reference is fixed at 30 dB here and not read from the state: 30 dBm gives
    // 10^0 = 1 W.
    case 0: rc = powerOfDb(&y, x - 30.0); break;
    case 1: break;
    case 2: rc = powerOfDb(&y, x); break;
    case 3: rc = fractionOfPercent(&y, x); break;
    // y still equals x, so an unknown display unit returns the input along with the error.
    default: rc = hap_SCUMSystemError; break;
  }
  store(out, y);
  corvid1_printf(2, "%s: out %f\n", name, y);
  return logged(name, rc);
}

HapCode scpi_scpiunitlessF64_from_windowF64(Scum_Handle* h, void* out, const void* in,
                                            const Scum_CanonicalPair*, int16_t, int w) {
  const char* name = "scpi_scpiunitlessF64_from_windowF64";
  const double x = load(in);
  store(out, x);
  corvid1_printf(2, "%s: in %f\n", name, x);
  int f = 0;
  if (readEnumElement(h, IST_fpUnits, w, &f) != hap_OK) return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  switch (f) {
    // Subtracting an offset of -30 adds 30 dB: 0.001 W gives -30 + 30 = 0 dBm.
    case 0: y = levelOfPower(x, -30.0); break;
    case 1: break;
    case 2: rc = dbOfRatio(&y, x); break;
    case 3: rc = percentOf(&y, x); break;
    default: rc = hap_SCUMSystemError; break;
  }
  store(out, y);
  corvid1_printf(2, "%s: out %f\n", name, y);
  return logged(name, rc);
}

HapCode scpi_scpiunitlessF64_to_trace_dBmW_F64(Scum_Handle* h, void* out, const void* in,
                                               const Scum_CanonicalPair*, int16_t, int t) {
  const char* name = "scpi_scpiunitlessF64_to_trace_dBmW_F64";
  const double x = load(in);
  store(out, x);
  corvid1_printf(2, "%s: in %f\n", name, x);
  int unit = 0;
  if (readEnumElement(h, IST_trac_unit, t, &unit) != hap_OK)
    return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  // Unit 0 falls through both tests and passes the value on unchanged; a code other than 0 and 1
  // does the same but reports an error.
  if (unit == 1) {
    rc = powerOfDb(&y, x - 30.0);
  } else if (unit != 0) {
    rc = hap_SCUMSystemError;
  }
  store(out, y);
  corvid1_printf(2, "%s: out %f\n", name, y);
  return logged(name, rc);
}

HapCode scpi_scpiunitlessF64_from_trace_dBmW_F64(Scum_Handle* h, void* out, const void* in,
                                                 const Scum_CanonicalPair*, int16_t, int t) {
  const char* name = "scpi_scpiunitlessF64_from_trace_dBmW_F64";
  const double x = load(in);
  store(out, x);
  corvid1_printf(2, "%s: in %f\n", name, x);
  int unit = 0;
  if (readEnumElement(h, IST_trac_unit, t, &unit) != hap_OK)
    return logged(name, hap_SCUMISReadFail);
  double y = x;
  HapCode rc = hap_OK;
  if (unit == 1) {
    // Mirrors the -30 in the opposite conversion, so a nonzero positive power survives a round
    // trip apart from rounding; 0 W comes back as 1e-30 W.
    y = levelOfPower(x, -30.0);
  } else if (unit != 0) {
    rc = hap_SCUMSystemError;
  }
  store(out, y);
  corvid1_printf(2, "%s: out %f\n", name, y);
  return logged(name, rc);
}

// Each entry pairs one way of finding an index with one core. The stringised name is what viaIndex
// logs, so the log shows the public routine. Finder and core must agree on the kind of index,
// window or trace, because both are plain int and the compiler cannot tell them apart.
#define TESS_ENTRY(name, find, core)                                                        \
  HapCode name(Scum_Handle* h, void* out, const void* in, const Scum_CanonicalPair* pair,  \
               int16_t flags) {                                                             \
    return viaIndex(#name, h, out, in, pair, flags, find, core);                            \
  }
TESS_ENTRY(scum_scpiunitlessF64_to_windowF64, indexFromParm, scpi_scpiunitlessF64_to_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_from_windowF64, indexFromParm,
           scpi_scpiunitlessF64_from_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_to_recorderF64, windowOfRecorder,
           scpi_scpiunitlessF64_to_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_from_recorderF64, windowOfRecorder,
           scpi_scpiunitlessF64_from_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_to_uppLowWindowF64, windowAtPosition,
           scpi_scpiunitlessF64_to_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_from_uppLowWindowF64, windowAtPosition,
           scpi_scpiunitlessF64_from_windowF64)
TESS_ENTRY(scum_scpiunitlessF64_to_trace12_dBmW_F64, indexFromParm,
           scpi_scpiunitlessF64_to_trace_dBmW_F64)
TESS_ENTRY(scum_scpiunitlessF64_from_trace12_dBmW_F64, indexFromParm,
           scpi_scpiunitlessF64_from_trace_dBmW_F64)
TESS_ENTRY(scum_scpiunitlessF64_to_traceUppLowWnd_dBmW_F64, traceAtPosition,
           scpi_scpiunitlessF64_to_trace_dBmW_F64)
TESS_ENTRY(scum_scpiunitlessF64_from_traceUppLowWnd_dBmW_F64, traceAtPosition,
           scpi_scpiunitlessF64_from_trace_dBmW_F64)
#undef TESS_ENTRY
