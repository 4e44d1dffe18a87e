// FETCh? and READ?: each of the twelve forms first makes its window measure what the command
// names (one sensor, a difference or a ratio, absolute or relative), then fetches or reads.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"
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
using window_forms::windowAt;

// What every form receives, whatever the order of its generated arguments.
struct Request {
  const Nox_IntAlignStruct* sfx;
  Is_Handle* is;
  Scpi_Handle* scpi;
  uint8_t channels;
  double expected;
  Se_DataType k[4];
  uint16_t resolution;
  uint8_t relative;
  int32_t function;
  double p1, p2;
  const char* p3;
  const char* p4;
  double* out;
};

struct Form {
  Kind kind;
  bool relative;
  bool read;
  bool fastPathAnyMode;   // the plain single FETCh? also takes the list of an averaging EXTernal run
};

constexpr bool given(Se_DataType k) { return k != se_dtDef; }

Calculate* calc() { return calc_instance(); }

bool busOrHold(int channel) {
  const int32_t s = readEnum(IST_trig_source, channel);
  return s == 3 || s == 4;
}

// Step 2: the expected value (single forms) and the resolution must be the window's own.
bool conflicts(const Request& q, const Form& f) {
  if (f.kind == kSingle && given(q.k[0]) && q.p1 != q.expected) return true;
  return given(q.k[1]) && q.p2 != static_cast<double>(static_cast<uint16_t>(q.resolution - 1));
}

HapCode handle(const Request& q, const Form& f) {
  const int w = q.sfx != nullptr ? q.sfx->suffix[0] - 1 : 0;
  window* win = windowAt(w);
  if (win == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const HapCode settings = conflicts(q, f) ? HAP_SETTINGS_CONFLICT : hap_OK;
  if (f.kind == kSingle && given(q.k[3])) return hap_illegalParmValue;
  if (!f.read && f.kind == kSingle) {
    const int c = win->line[0].channel.load() == 1 ? 1 : 0;
    const Channel* ch = channels[c];
    const bool fastRate = readEnum(IST_sense_speed, c) == 2;
    const bool extAverage = f.fastPathAnyMode && ch != nullptr && ch->measMode.load() == AVERAGE_MODE &&
                            readEnum(IST_trig_source, c) == 2;
    if (fastRate || extAverage) {
      if (given(q.k[2])) return hap_illegalParmValue;
      return settings != hap_OK ? settings : scpi_fetch(q.scpi, w, q.out);
    }
  }
  const char* expression = nullptr;
  int readChannel = 0;
  HapCode r = f.kind == kSingle
                  ? window_forms::singleChoice(q.p3, q.k[2], q.channels, q.function, w, &expression, &readChannel)
                  : window_forms::pairChoice(f.kind, q.p3, q.k[2], q.p4, q.k[3], q.channels, q.function, &expression);
  if (r != hap_OK) return r;
  const bool relChange = (q.relative != 0) != f.relative;
  if (!f.read) {
    if (settings != hap_OK) return settings;
    if (relChange) {
      win->enabled = 0;
      window_forms::applyRelative(q.is, q.sfx, w, f.relative);
    }
    if (expression != nullptr) {
      win->enabled = 0;
      r = window_forms::applyExpression(q.is, q.sfx, w, expression);
      if (r != hap_OK && f.kind != kSingle) {
        win->enabled = 1;
        return r;
      }
    }
    if (expression != nullptr || relChange) {
      win->enabled = 1;
      Calculate* c = calc();
      if (c != nullptr) c->requestWindowResult(c, w);
    }
    return scpi_fetch(q.scpi, w, q.out);
  }
  // READ: a software trigger source would wait for ever.
  if (f.kind == kSingle ? busOrHold(readChannel) : (busOrHold(0) && busOrHold(1))) return HAP_TRIG_DEADLOCK;
  if (settings != hap_OK) return settings;
  win->enabled = 0;
  if (expression != nullptr) {
    r = window_forms::applyExpression(q.is, q.sfx, w, expression);
    if (r != hap_OK && f.kind != kSingle) {
      win->enabled = 1;
      return r;
    }
  }
  if (relChange) window_forms::applyRelative(q.is, q.sfx, w, f.relative);
  win->enabled = 1;
  return scpi_read(q.scpi, w, q.out);
}

constexpr Form kFetch{kSingle, false, false, true};
constexpr Form kFetchRel{kSingle, true, false, false};
constexpr Form kFetchDiff{kDifference, false, false, false};
constexpr Form kFetchDiffRel{kDifference, true, false, false};
constexpr Form kFetchRat{kRatio, false, false, false};
constexpr Form kFetchRatRel{kRatio, true, false, false};
constexpr Form kRead{kSingle, false, true, false};
constexpr Form kReadRel{kSingle, true, true, false};
constexpr Form kReadDiff{kDifference, false, true, false};
constexpr Form kReadDiffRel{kDifference, true, true, false};
constexpr Form kReadRat{kRatio, false, true, false};
constexpr Form kReadRatRel{kRatio, true, true, false};

}  // namespace

HapCode fetc_scal_pow_ac_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, Scpi_Handle* scpi, uint8_t n,
                           double expected, Se_DataType k1, Se_DataType k2, Se_DataType k3, Se_DataType k4,
                           uint16_t res, uint8_t rel, int32_t function, double p1, double p2, const char* p3,
                           const char* p4, double* out) {
  return handle({sfx, is, scpi, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, out}, kFetch);
}

HapCode fetc_scal_pow_ac_rel_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, Scpi_Handle* scpi, uint8_t n,
                               double expected, Se_DataType k1, Se_DataType k2, Se_DataType k3, Se_DataType k4,
                               uint8_t rel, int32_t function, uint16_t res, double p1, double p2,
                               const char* p3, const char* p4, double* out) {
  return handle({sfx, is, scpi, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, out},
                kFetchRel);
}

HapCode fetc_scal_pow_ac_diff_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, Scpi_Handle* scpi, uint8_t n,
                                double expected, Se_DataType k1, Se_DataType k2, Se_DataType k3, Se_DataType k4,
                                uint16_t res, int32_t function, uint8_t rel, double p1, double p2,
                                const char* p3, const char* p4, double* out) {
  return handle({sfx, is, scpi, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, out},
                kFetchDiff);
}

#define TESS_FETCH_TAIL(name, form)                                                                      \
  HapCode name(const Nox_IntAlignStruct* sfx, Is_Handle* is, Scpi_Handle* scpi, uint8_t n, double expected, \
               Se_DataType k1, Se_DataType k2, Se_DataType k3, Se_DataType k4, int32_t function,        \
               uint8_t rel, uint16_t res, double p1, double p2, const char* p3, const char* p4,         \
               double* out) {                                                                           \
    return handle({sfx, is, scpi, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, out}, \
                  form);                                                                                \
  }
TESS_FETCH_TAIL(fetc_scal_pow_ac_diff_rel_q, kFetchDiffRel)
TESS_FETCH_TAIL(fetc_scal_pow_ac_rat_q, kFetchRat)
TESS_FETCH_TAIL(fetc_scal_pow_ac_rat_rel_q, kFetchRatRel)
#undef TESS_FETCH_TAIL

#define TESS_READ(name, form)                                                                            \
  HapCode name(const Nox_IntAlignStruct* sfx, Se_DataType k1, Se_DataType k2, Se_DataType k3,            \
               Se_DataType k4, double p1, double p2, const char* p3, const char* p4, double* out,        \
               Is_Handle* is, Scpi_Handle* scpi, int32_t function, uint8_t n, double expected,          \
               uint16_t res, uint8_t rel) {                                                             \
    return handle({sfx, is, scpi, n, expected, {k1, k2, k3, k4}, res, rel, function, p1, p2, p3, p4, out}, \
                  form);                                                                                \
  }
TESS_READ(read_scal_pow_ac_q, kRead)
TESS_READ(read_scal_pow_ac_q_rel, kReadRel)
TESS_READ(read_scal_pow_ac_q_diff, kReadDiff)
TESS_READ(read_scal_pow_ac_q_diff_rel, kReadDiffRel)
TESS_READ(read_scal_pow_ac_q_rat, kReadRat)
TESS_READ(read_scal_pow_ac_q_rat_rel, kReadRatRel)
#undef TESS_READ
