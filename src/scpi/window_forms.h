// What the CONFigure, MEASure?, FETCh? and READ? forms share: the window of a suffix, the
// expression a form's channel lists ask for, and switching a window's relative state and
// expression as their handlers do.
#pragma once
#include <cstdint>
#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/semeval/fcode.h"
#include "framework/semeval/semeval.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/calculate.h"
#include "src/meas/window.h"
#include "src/scpi/calculate_ceng.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/set_apply.h"

namespace window_forms {

enum Kind { kSingle, kDifference, kRatio };

// Window 0..3 of the calculate object; null outside or before the object exists.
inline window* windowAt(int w) {
  Calculate* c = calc_instance();
  return c != nullptr && w >= 0 && w < 4 ? c->windows[w] : nullptr;
}

// A single form's channel list: the expression it needs (null: the window keeps its function)
// and the channel the form reads (0 A, 1 B). Without a list a window showing two sensors gets
// the sensor of its display half (windows 0 and 2 A, 1 and 3 B).
inline HapCode singleChoice(const char* list, Se_DataType kind, uint8_t channels, int32_t function, int w,
                            const char** expression, int* readChannel = nullptr) {
  uint8_t ch = 0;
  *expression = nullptr;
  const HapCode r = Parse_ChannelList(list, kind, &ch, channels);
  if (r != hap_OK) return r;
  if (ch == 0 && function > 2) ch = (w == 0 || w == 2) ? 1 : 2;
  if (ch == 1 && function != 0) *expression = "(SENS1)";
  if (ch == 2 && function != 1) *expression = "(SENS2)";
  if (readChannel != nullptr) *readChannel = ch == 2 || (ch == 0 && (function == 1 || function == 2)) ? 1 : 0;
  return hap_OK;
}

// A difference or ratio form's two channel lists: both or neither; neither keeps a window that
// already shows that kind, else asks for (SENS1-SENS2) or (SENS1/SENS2). Null when the window's
// function is the one asked for.
inline HapCode pairChoice(Kind kind, const char* list1, Se_DataType kind1, const char* list2, Se_DataType kind2,
                          uint8_t channels, int32_t function, const char** expression) {
  uint8_t ch1 = 0, ch2 = 0;
  *expression = nullptr;
  if (Parse_ChannelList(list1, kind1, &ch1, channels) != hap_OK ||
      Parse_ChannelList(list2, kind2, &ch2, channels) != hap_OK)
    return hap_illegalParmValue;
  if ((ch1 == 0) != (ch2 == 0)) return hap_tooFewParameters;
  const int32_t f = function;
  if (ch1 == 0 && ch2 == 0) {
    const bool already = kind == kDifference ? (f == 5 || f == 6 || f == 10 || f == 11)
                                             : (f == 3 || f == 4 || f == 8 || f == 9);
    if (already) return hap_OK;
    ch1 = 1;
    ch2 = 2;
  }
  static const char* const diff[2][2] = {{"(SENS1-SENS1)", "(SENS1-SENS2)"}, {"(SENS2-SENS1)", "(SENS2-SENS2)"}};
  static const char* const rat[2][2] = {{"(SENS1/SENS1)", "(SENS1/SENS2)"}, {"(SENS2/SENS1)", "(SENS2/SENS2)"}};
  const char* e = (kind == kDifference ? diff : rat)[ch1 - 1][ch2 - 1];
  int32_t code = -1;
  calc_math_expr(e, &code);
  if (code != f) *expression = e;
  return hap_OK;
}

// The relative state through its function code; without an evaluator for code outside the
// parser (none is opened before the front panel's), stored and applied as that code would. The
// handlers run beside the other tasks without the state lock, so the store takes it.
inline void applyRelative(Is_Handle* is, const Nox_IntAlignStruct* sfx, int w, bool state) {
  if (semevalHandle != nullptr) {
    scpi_calc_rel_state(w, state);
    return;
  }
  const uint8_t v = state ? 1 : 0;
  is->lockedSet(is, IST_calc_rel_state, &v, w, nox_BOOLEAN);
  int32_t function = 0;
  is->lockedGet(is, IST_function, &function, w, nox_ENUM);
  calc_rel_state_c(is, v, function, sfx);
}

// Writes an expression into the window's state (under the state lock, as above) and applies it
// with the CALCulate:MATH handler.
inline HapCode applyExpression(Is_Handle* is, const Nox_IntAlignStruct* sfx, int w, const char* expression) {
  char buffer[64] = {};
  std::strncpy(buffer, expression, sizeof buffer - 1);
  is->lockedSet(is, IST_calc_math_expr, buffer, w, nox_STRING);
  return calc_math_expr_c(is, sfx);
}

}  // namespace window_forms
