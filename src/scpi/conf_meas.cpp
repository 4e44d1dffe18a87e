// CONFigure and MEASure?: each of the six forms sets its window up for one kind of measurement
// (one sensor, a difference or a ratio, absolute or relative) from the command's channel lists,
// then hands the expected value and resolution to the configure body; MEASure? then reads at
// once. CONFigure? reports what a window is set up for.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/semeval/semeval.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/calculate.h"
#include "src/meas/window.h"
#include "src/scpi/calculate_ceng.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/window_forms.h"

namespace {

using window_forms::Kind;
using window_forms::kDifference;
using window_forms::kRatio;
using window_forms::kSingle;

// Carries one command's arguments to handle() in a fixed order, whatever order the handler's
// signature has. CONFigure and MEASure? thereby share one path: choose the window's function from
// the channel lists, apply it, configure, and for MEASure? read. It holds pointers to the caller's
// arguments and owns nothing, so it must not outlive the call.
struct Request {
  const Nox_IntAlignStruct* sfx;
  Is_Handle* is;
  uint8_t channels;
  double expected;
  // The kinds of the four optional parameters in command order: expected value, resolution, first
  // and second channel list. They belong to p1 to p4, and se_dtDef marks one that was left out.
  Se_DataType k[4];
  uint16_t resolution;
  uint8_t relative;
  int32_t function;
  double p1, p2;
  const char* p3;
  const char* p4;
  Scpi_Handle* scpi;  // MEASure? only
  double* out;
};

// What sets the handlers apart; handle() takes its branches from these values.
struct Form {
  Kind kind;
  bool relative;
  bool measure;
};

HapCode handle(const Request& q, const Form& f) {
  // Suffix 2 is window index 1. A missing suffix gives -1, left for the window lookup to turn
  // away.
  const int w = q.sfx != nullptr ? q.sfx->suffix[0] - 1 : -1;
  window* win = window_forms::windowAt(w);
  if (win == nullptr || q.is == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // A single-sensor form has one channel list, so a second one is an error.
  if (f.kind == kSingle && q.k[3] != se_dtDef) return hap_illegalParmValue;
  const char* expression = nullptr;
  HapCode r = f.kind == kSingle
                  ? window_forms::singleChoice(q.p3, q.k[2], q.channels, q.function, w, &expression)
                  : window_forms::pairChoice(f.kind, q.p3, q.k[2], q.p4, q.k[3], q.channels, q.function, &expression);
  // Until here nothing in the window has changed, so a refused channel list leaves it as it was.
  if (r != hap_OK) return r;
  // While the function changes the calculate task leaves a measured window alone.
  if (f.measure) win->enabled = 0;
  // Runs when the stored relative setting differs from what the form asks for; an equal one is
  // left untouched.
  if ((q.relative != 0) != f.relative) window_forms::applyRelative(q.is, q.sfx, w, f.relative);
  // A null expression means that the window's function already fits and stays.
  if (expression != nullptr) r = window_forms::applyExpression(q.is, q.sfx, w, expression);
  // Comes before the error return below, so a failed expression does not leave the window
  // disabled.
  if (f.measure) win->enabled = 1;
  if (r != hap_OK) return r;
  // The stored resolution counts one higher than the value the configure body takes: a stored 3 is
  // passed as 2.0. A resolution given in the command is passed unchanged.
  const double resolution = q.k[1] == se_dtDef ? static_cast<double>(q.resolution) - 1.0 : q.p2;
  // Only a number is a value to apply; MIN and MAX have none for an expected value.
  uint8_t applyExpected = 0;
  if (q.k[0] == se_dtNumber) {
    // Stored before scpi_config runs, because that call is given the flag and not the number.
    q.is->lockedSet(q.is, IST_expected_value, &q.p1, w, nox_F64);
    applyExpected = 1;
  }
  r = scpi_config(w, applyExpected, resolution, expression != nullptr ? 1 : 0);
  // CONFigure must leave here: its request has null for the SCPI handle and the result pointer
  // that the read uses.
  if (r != hap_OK || !f.measure) return r;
  return scpi_read(q.scpi, w, q.out);
}

// The values read kind, relative, measure; kMeasRatRel is thus a ratio, relative, read at once.
constexpr Form kConf{kSingle, false, false};
constexpr Form kConfRel{kSingle, true, false};
constexpr Form kConfDiff{kDifference, false, false};
constexpr Form kConfDiffRel{kDifference, true, false};
constexpr Form kConfRat{kRatio, false, false};
constexpr Form kConfRatRel{kRatio, true, false};
constexpr Form kMeas{kSingle, false, true};
constexpr Form kMeasRel{kSingle, true, true};
constexpr Form kMeasDiff{kDifference, false, true};
constexpr Form kMeasDiffRel{kDifference, true, true};
constexpr Form kMeasRat{kRatio, false, true};
constexpr Form kMeasRatRel{kRatio, true, true};

}  // namespace

HapCode conf_q(const Nox_IntAlignStruct*, uint8_t, double expected, int32_t function, uint16_t resolution,
               uint8_t, double* outExpected, uint16_t* outResolution, uint8_t* outPair) {
  // Indexed by the window's function number; the range test below makes anything outside 0 to 11
  // answer 0, as entries 2 and 7 do.
  static const uint8_t kPair[12] = {1, 2, 0, 3, 4, 3, 4, 0, 5, 6, 5, 6};
  *outExpected = expected;
  *outResolution = resolution;
  *outPair = function >= 0 && function < 12 ? kPair[function] : 0;
  return hap_OK;
}

// The signatures differ in the order of three parameters, so each use lists their types and, in
// the same order, their names. The body refers to them as rel, function and res, so exactly these
// names must be passed.
#define TESS_CONF(name, form, A, B, C, a, b, c)                                                           \
  HapCode name(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t n, double expected, Se_DataType k1,   \
               Se_DataType k2, Se_DataType k3, Se_DataType k4, A a, B b, C c, double p1, double p2,         \
               const char* p3, const char* p4) {                                                          \
    return handle({sfx, is, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, nullptr,    \
                   nullptr},                                                                              \
                  form);                                                                                  \
  }
TESS_CONF(conf_scal_pow_ac_c, kConf, uint8_t, int32_t, uint16_t, rel, function, res)
TESS_CONF(conf_scal_pow_ac_rel_c, kConfRel, uint8_t, int32_t, uint16_t, rel, function, res)
TESS_CONF(conf_scal_pow_ac_diff_c, kConfDiff, uint16_t, int32_t, uint8_t, res, function, rel)
TESS_CONF(conf_scal_pow_ac_diff_rel_c, kConfDiffRel, int32_t, uint8_t, uint16_t, function, rel, res)
TESS_CONF(conf_scal_pow_ac_rat_c, kConfRat, int32_t, uint8_t, uint16_t, function, rel, res)
TESS_CONF(conf_scal_pow_ac_rat_rel_c, kConfRatRel, int32_t, uint8_t, uint16_t, function, rel, res)
#undef TESS_CONF

#define TESS_MEAS(name, form)                                                                             \
  HapCode name(const Nox_IntAlignStruct* sfx, uint8_t n, Se_DataType k1, Se_DataType k2, Se_DataType k3,  \
               Se_DataType k4, double p1, double p2, const char* p3, const char* p4, double* out,        \
               Is_Handle* is, Scpi_Handle* scpi, uint8_t rel, int32_t function, double expected,         \
               uint16_t res) {                                                                            \
    return handle({sfx, is, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, scpi, out}, \
                  form);                                                                                  \
  }
TESS_MEAS(meas_scal_pow_ac_q, kMeas)
TESS_MEAS(meas_scal_pow_ac_rel_q, kMeasRel)
TESS_MEAS(meas_scal_pow_ac_diff_q, kMeasDiff)
TESS_MEAS(meas_scal_pow_ac_diff_rel_q, kMeasDiffRel)
TESS_MEAS(meas_scal_pow_ac_ratio_q, kMeasRat)
TESS_MEAS(meas_scal_pow_ac_rat_rel_q, kMeasRatRel)
#undef TESS_MEAS
