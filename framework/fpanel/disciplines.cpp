// Entry disciplines: the edit line and its primitives, the five edit modes, numbers typed in
// decimal or a radix, digit and knob modes, enumerations and booleans, texts and names, and the
// discipline records of the instrument.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/fpanel/fp2disc.h"

const char fp2d_textCharSet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_^$~!#%&-+ {}()@'`";

namespace {

// The name entry keeps its own copy of the set.
const char nameCharSet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_^$~!#%&-+ {}()@'`";
static_assert(sizeof(fp2d_textCharSet) == 81 && sizeof(nameCharSet) == 81);

const uint8_t kArrayMode = FP2_USE_ARRAY_PTR;

Fp2_DiscHandle* H(Fp2_Instance* i) { return reinterpret_cast<Fp2_DiscHandle*>(i); }
Fp2_DiscState* S(Fp2_DiscHandle* d) { return d->state; }
Fp2_AFHandle* owner(Fp2_DiscHandle* d) { return d->base.af; }
const Fp2_AFPtr* recPtr(Fp2_DiscHandle* d) { return d->base.record; }
const Fp2_AFData* rec(Fp2_DiscHandle* d) { return d->recordValue; }
const Fp2_Discipline* discOf(const Fp2_AFPtr* r) {
  return r && *r && (*r)->discipline ? *(*r)->discipline : nullptr;
}

const Fp2_SuffixData* defaultSuffix(Fp2_DiscHandle* d) {
  Fp2_AFHandle* af = owner(d);
  return af->fpa_getAFDefaultSuff(af, recPtr(d));
}

// ---- calls through the record's entries with the role's sub-op buffer ----
HapCode callFormat(Fp2_FormatFn f, Fp2_AFHandle* af, const Fp2_AFPtr* r,
                   const Fp2_NumberFormat* fmt, char* out, const uint8_t* mode, ...) {
  if (f == nullptr) {
    out[0] = '\0';
    return hap_fail;
  }
  va_list args;
  va_start(args, mode);
  HapCode rc = f(af, r, fmt, out, mode, &args);
  va_end(args);
  return rc;
}
HapCode callIncr(Fp2_IncrFn f, Fp2_AFHandle* af, const Fp2_AFPtr* r, double delta,
                 const uint8_t* mode, ...) {
  if (f == nullptr) return hap_fail;
  va_list args;
  va_start(args, mode);
  HapCode rc = f(af, r, delta, mode, &args);
  va_end(args);
  return rc;
}
HapCode buildFop(Fp2_FunctionOp* fop, Fp2_DiscHandle* d, Fp2_Value* value, int16_t* scratch,
                 const uint8_t* mode, ...) {
  va_list args;
  va_start(args, mode);
  HapCode rc = fp2u_buildAFFOP(fop, recPtr(d), owner(d), 0, value, scratch, mode, &args);
  va_end(args);
  return rc;
}

HapCode getValue(Fp2_DiscHandle* d, Fp2_Value* v) {
  Fp2_AFHandle* af = owner(d);
  return af->fpa_getValue(af, recPtr(d), v, &kArrayMode, static_cast<const int16_t*>(d->base.subops));
}
HapCode setValue(Fp2_DiscHandle* d, Fp2_Value* v, const Fp2_SuffixData* s) {
  Fp2_AFHandle* af = owner(d);
  return af->fpa_setValue(af, recPtr(d), v, s, &kArrayMode,
                          static_cast<const int16_t*>(d->base.subops));
}
HapCode reportHap(Fp2_DiscHandle* d, HapCode rc) {
  Fp2_AFHandle* af = owner(d);
  return af->fpa_reportHap(af, rc);
}

// ---- edit line ----
size_t lineLength(const Fp2_DiscState* s) { return s->line ? std::strlen(s->line) : 0; }
int cursorIndex(const Fp2_DiscState* s) { return s->line ? static_cast<int>(s->cursor - s->line) : 0; }
bool editing(const Fp2_DiscState* s) { return s->mode == FP2D_INSERT || s->mode == FP2D_OVERWRITE; }

void removeAt(Fp2_DiscState* s, int at, int count) {
  size_t len = lineLength(s);
  if (at < 0 || static_cast<size_t>(at) >= len) return;
  std::memmove(s->line + at, s->line + at + count, len - static_cast<size_t>(at) - count + 1);
}

HapCode fp2d_insertCh(Fp2_DiscState* s, char c) {
  if (s->line == nullptr) return hap_keyIgnored;
  size_t len = lineLength(s);
  if (len + 1 >= s->size) return hap_keyIgnored;
  size_t k = static_cast<size_t>(cursorIndex(s));
  std::memmove(s->line + k + 1, s->line + k, len - k + 1);
  s->line[k] = c;
  if (c != '\0') ++s->cursor;
  return hap_OK;
}

HapCode fp2d_overwriteCh(Fp2_DiscState* s, char c) {
  if (s->line == nullptr) return hap_keyIgnored;
  if (*s->cursor != '\0') {
    *s->cursor = c;
  } else {
    size_t len = lineLength(s);
    if (len + 1 >= s->size) return hap_keyIgnored;
    s->cursor[0] = c;
    s->cursor[1] = '\0';
  }
  if (c != '\0') ++s->cursor;
  return hap_OK;
}

HapCode fp2d_addCh(Fp2_DiscState* s, char c) {
  return s->mode == FP2D_INSERT ? fp2d_insertCh(s, c) : fp2d_overwriteCh(s, c);
}

HapCode fp2d_moveCursorRight(Fp2_DiscState* s) {
  if (s->line == nullptr || *s->cursor == '\0') return hap_keyIgnored;
  ++s->cursor;
  return hap_OK;
}
HapCode fp2d_moveCursorLeft(Fp2_DiscState* s) {
  if (s->line == nullptr || s->cursor == s->line) return hap_keyIgnored;
  --s->cursor;
  return hap_OK;
}

HapCode fp2d_toggleMinus(Fp2_DiscState* s) {
  if (s->line == nullptr) return hap_keyIgnored;
  if (s->line[0] == '-') {
    removeAt(s, 0, 1);
    if (s->cursor != s->line) --s->cursor;
    return hap_OK;
  }
  size_t len = lineLength(s);
  if (len + 1 >= s->size) return hap_keyIgnored;
  std::memmove(s->line + 1, s->line, len + 1);
  s->line[0] = '-';
  ++s->cursor;
  return hap_OK;
}

// ---- terminator menu and knob setting ----
Fp2_MenuHandle* termMenuSystem(Fp2_DiscHandle* d) {
  Fp2_AFHandle* af = owner(d);
  if (af->fp2 == nullptr) return nullptr;
  return fp2_menuSystem(af->fp2, af->info->termMenuSystem, nullptr);
}

void showTermMenu(Fp2_DiscHandle* d) {
  const Fp2_SuffixData* s = defaultSuffix(d);
  if (s == nullptr) return;
  Fp2_MenuPtr menu = s->termMenu ? *s->termMenu : nullptr;
  const Fp2_AFData* r = rec(d);
  if (menu == nullptr && r && (r->kind == fp2_afNumber || r->kind == fp2_afNumberEnum) &&
      r->units && r->units->unit && r->units->unit->termMenu)
    menu = *r->units->unit->termMenu;
  if (menu == nullptr) return;
  Fp2_MenuHandle* ms = termMenuSystem(d);
  S(d)->termMenuShown = 1;
  if (ms) ms->goToMenuAndReturn(ms, menu);
}

void fp2d_popTermKeyMenu(Fp2_DiscHandle* d) {
  if (!S(d)->termMenuShown) return;
  S(d)->termMenuShown = 0;
  Fp2_MenuHandle* ms = termMenuSystem(d);
  if (ms) ms->returnIfPending(ms);
}

void fp2d_set_rpg_alg(Fp2_DiscHandle* d, int which) {
  Fp2_AFHandle* af = owner(d);
  int32_t setting;
  if (which == 0)
    setting = af->info->knobDefault;
  else if (which == 1)
    setting = rec(d) ? rec(d)->knobSetting : FP2D_KNOB_KEEP;
  else
    return;
  if (setting != FP2D_KNOB_KEEP) af->fpa_setKnobAlgorithm(af, &d->base, setting);
}

// ---- digit positions ----
uint8_t fp2d_setPowerOfTenCur(Fp2_DiscHandle* d, int8_t p, const Fp2_SuffixData* s) {
  Fp2_DiscState* st = S(d);
  uint8_t inRange = 1;
  if (p != FP2D_WHOLE_VALUE && s != nullptr) {
    int8_t low = s->lowDigit;
    if (st->radixDisc && low < 0) low = 0;
    if (p < low) {
      p = low;
      inRange = 0;
    } else if (p > s->highDigit) {
      p = s->highDigit;
      inRange = 0;
    }
  }
  if (st->digit) *st->digit = p;
  return inRange;
}

void checkPowerOfTen(Fp2_DiscHandle* d) {
  const Fp2_SuffixData* s = defaultSuffix(d);
  if (S(d)->digit && s) fp2d_setPowerOfTenCur(d, *S(d)->digit, s);
}

int32_t fp2d_initNumCurPtrAndMode(Fp2_DiscHandle* d, const Fp2_SuffixData* s) {
  Fp2_DiscState* st = S(d);
  Fp2_AFHandle* af = owner(d);
  st->digit = nullptr;
  st->ownDigit = 0;
  if (s) {
    st->digit = af->fpa_getAFCurrCursorPtr(af, recPtr(d));
    if (st->digit == nullptr && s->initialDigit != FP2D_NO_CURSOR) {
      st->digit = &st->ownDigit;
      fp2d_setPowerOfTenCur(d, s->initialDigit, s);
    }
  }
  if (st->digit == nullptr) {
    if (fp2d_setMode(d, FP2D_KNOB)) return FP2D_KNOB;
  } else if (*st->digit == FP2D_WHOLE_VALUE) {
    if (fp2d_setMode(d, FP2D_KNOB)) return FP2D_KNOB;
    if (fp2d_setMode(d, FP2D_DIGIT)) return FP2D_DIGIT;
  } else {
    if (fp2d_setMode(d, FP2D_DIGIT)) return FP2D_DIGIT;
  }
  fp2d_setMode(d, FP2D_INSERT);
  return FP2D_INSERT;
}

// ---- key handling shared by numbers and radix numbers ----
HapCode fp2d_backspace(Fp2_DiscHandle* d) {
  Fp2_DiscState* st = S(d);
  if (!editing(st)) {
    fp2d_setMode(d, FP2D_INSERT);
    return hap_OK;
  }
  if (lineLength(st) == 0) return fp2d_setMode(d, st->homeMode) ? hap_OK : hap_keyIgnored;
  if (st->cursor == st->line) return hap_keyIgnored;
  removeAt(st, cursorIndex(st) - 1, 1);
  --st->cursor;
  return hap_OK;
}

HapCode fp2d_deleteCh(Fp2_DiscHandle* d) {
  Fp2_DiscState* st = S(d);
  if (!editing(st)) {
    fp2d_setMode(d, FP2D_INSERT);
    return hap_OK;
  }
  if (lineLength(st) == 0) return fp2d_setMode(d, st->homeMode) ? hap_OK : hap_keyIgnored;
  if (*st->cursor == '\0') return hap_keyIgnored;
  removeAt(st, cursorIndex(st), 1);
  return hap_OK;
}

HapCode clearLine(Fp2_DiscHandle* d) {
  Fp2_DiscState* st = S(d);
  if (st->line) {
    st->line[0] = '\0';
    st->cursor = st->line;
  }
  fp2d_setMode(d, st->homeMode);
  return hap_OK;
}

HapCode fp2d_left_right(Fp2_DiscHandle* d, int16_t code) {
  Fp2_DiscState* st = S(d);
  bool left = code == 21;
  const Fp2_SuffixData* s = defaultSuffix(d);
  switch (st->mode) {
    case FP2D_KNOB:
      if (!fp2d_setMode(d, FP2D_DIGIT)) return hap_keyIgnored;
      if (st->digit && *st->digit == FP2D_WHOLE_VALUE && s)
        fp2d_setPowerOfTenCur(d, left ? s->lowDigit : s->highDigit, s);
      return hap_OK;
    case FP2D_DIGIT: {
      if (st->digit == nullptr || s == nullptr) return hap_keyIgnored;
      int next = *st->digit + (left ? 1 : -1);
      if (!fp2d_setPowerOfTenCur(d, static_cast<int8_t>(next), s)) {
        if (fp2d_setMode(d, FP2D_KNOB))
          *st->digit = FP2D_WHOLE_VALUE;
        else
          fp2d_setPowerOfTenCur(d, left ? s->lowDigit : s->highDigit, s);
      }
      return hap_OK;
    }
    case FP2D_INSERT:
    case FP2D_OVERWRITE:
      return left ? fp2d_moveCursorLeft(st) : fp2d_moveCursorRight(st);
    default:
      return hap_fail;
  }
}

int indexOf(const char* line, char c) {
  const char* p = std::strchr(line, c);
  return p && c != '\0' ? static_cast<int>(p - line) : -1;
}

HapCode fp2d_changeSign(Fp2_DiscHandle* d, int16_t code) {
  Fp2_DiscState* st = S(d);
  if (!editing(st)) fp2d_setMode(d, FP2D_INSERT);
  int e = indexOf(st->line, 'E');
  int k = cursorIndex(st);
  bool inExponent = e >= 0 && e <= k;
  bool expMinus = e >= 0 && st->line[e + 1] == '-';
  if (code == 20) {
    if (!inExponent) return fp2d_toggleMinus(st);
    code = expMinus ? 17 : 18;
  }
  if (code == 18) {
    if (!inExponent) return st->line[0] == '-' ? HapCode{hap_OK} : fp2d_toggleMinus(st);
    if (expMinus) return hap_OK;
    size_t len = lineLength(st);
    if (len + 1 >= st->size) return hap_keyIgnored;
    st->cursor = st->line + e + 1;
    fp2d_insertCh(st, '-');
    st->cursor = st->line + (k == e ? e + 2 : k + 1);
    return hap_OK;
  }
  if (code == 17) {
    if (lineLength(st) == 0) return hap_OK;
    if (!inExponent) return st->line[0] == '-' ? fp2d_toggleMinus(st) : HapCode{hap_OK};
    if (!expMinus) return hap_OK;
    removeAt(st, e + 1, 1);
    st->cursor = st->line + (k == e ? k : k - 1);
    return hap_OK;
  }
  return hap_keyIgnored;
}

HapCode fp2d_numAddCh(Fp2_DiscHandle* d, char c) {
  Fp2_DiscState* st = S(d);
  if (!editing(st)) fp2d_setMode(d, FP2D_INSERT);
  char radix = owner(d)->radix;
  if (c == '.') c = radix;
  int e = indexOf(st->line, 'E');
  int p = indexOf(st->line, radix);
  int k = cursorIndex(st);
  if (c == radix) {
    if (p == k || (e >= 0 && e < k)) return hap_keyIgnored;
    if (p >= 0) {
      if (p < k) --k;
      removeAt(st, p, 1);
      st->cursor = st->line + k;
    }
    if (k == 0 || st->line[k - 1] == '-') {
      if (lineLength(st) + 2 >= st->size) return hap_keyIgnored;
      fp2d_insertCh(st, '0');
    }
  } else if (c == 'E') {
    if (e == k) return hap_keyIgnored;
    if (p >= 0 && ((st->mode == FP2D_INSERT && k <= p) || (st->mode == FP2D_OVERWRITE && k < p)))
      return hap_keyIgnored;
    if (e >= 0) {
      bool minus = st->line[e + 1] == '-';
      int moved = (k > e ? 1 : 0) + (minus && k > e + 1 ? 1 : 0);
      removeAt(st, e, minus ? 2 : 1);
      k -= moved;
      st->cursor = st->line + k;
    }
    if (k == 0 || st->line[k - 1] == '-') {
      if (lineLength(st) + 2 >= st->size) return hap_keyIgnored;
      fp2d_insertCh(st, '1');
    }
  }
  return fp2d_addCh(st, c);
}

HapCode fp2d_numKey(Fp2_DiscHandle* d, int16_t code, bool radixKind);

HapCode minusOrBackspace(Fp2_DiscHandle* d, bool radixKind) {
  Fp2_DiscState* st = S(d);
  if (!editing(st)) fp2d_setMode(d, FP2D_INSERT);
  if (lineLength(st) == 0) return radixKind ? fp2d_addCh(st, '-') : fp2d_numAddCh(d, '-');
  return fp2d_backspace(d);
}

HapCode commonKey(Fp2_DiscHandle* d, int16_t code, bool radixKind) {
  Fp2_DiscState* st = S(d);
  switch (code) {
    case 17: case 18: case 20: return fp2d_changeSign(d, code);
    case 21: case 22: return fp2d_left_right(d, code);
    case 23: return fp2d_backspace(d);
    case 24: return minusOrBackspace(d, radixKind);
    case 25: {
      int k = cursorIndex(st);
      bool pair = !radixKind && editing(st) && st->line[k] == 'E' && st->line[k + 1] == '-';
      HapCode rc = fp2d_deleteCh(d);
      if (rc == hap_OK && pair) removeAt(st, k, 1);
      return rc;
    }
    case 26: fp2d_setMode(d, FP2D_INSERT); return hap_OK;
    case 27: fp2d_setMode(d, FP2D_OVERWRITE); return hap_OK;
    case 28: fp2d_setMode(d, st->mode == FP2D_INSERT ? FP2D_OVERWRITE : FP2D_INSERT); return hap_OK;
    case 29: return hap_FPDisciplineCancel;
    case 30: return clearLine(d);
    default: return hap_FPUnknownKey;
  }
}

HapCode fp2d_numKey(Fp2_DiscHandle* d, int16_t code, bool) {
  if (code >= 0 && code <= 9) return fp2d_numAddCh(d, fp2d_keyToCh(code));
  if (code >= 10 && code <= 15) return hap_keyIgnored;
  if (code == 16) return fp2d_numAddCh(d, owner(d)->radix);
  if (code == 19) return fp2d_numAddCh(d, 'E');
  return commonKey(d, code, false);
}

HapCode fp2d_numChar(Fp2_DiscHandle* d, char c) {
  if (c == '+') return fp2d_numKey(d, 17, false);
  if (c == '-') return fp2d_numKey(d, 18, false);
  if (c == 127) return fp2d_numKey(d, 25, false);
  if (c == 8) return fp2d_numKey(d, 23, false);
  if (c == 'e') c = 'E';
  if ((c >= '0' && c <= '9') || c == 'E' || c == '.' || c == owner(d)->radix)
    return fp2d_numAddCh(d, c);
  return hap_FPUnknownKey;
}

HapCode fp2d_numKeyDispatch(Fp2_Instance* i, int16_t code, uint32_t source) {
  if (source == 0) return fp2d_numKey(H(i), code, false);
  if (source == 2) return fp2d_numChar(H(i), static_cast<char>(code));
  return hap_FPUnknownKey;
}

HapCode fp2d_baseChar(Fp2_DiscHandle* d, char c);

HapCode fp2d_baseKey(Fp2_DiscHandle* d, int16_t code) {
  if (code >= 0 && code <= 15) return fp2d_baseChar(d, fp2d_keyToCh(code));
  if (code == 16 || code == 19) return hap_keyIgnored;
  return commonKey(d, code, true);
}

HapCode fp2d_baseChar(Fp2_DiscHandle* d, char c) {
  Fp2_DiscState* st = S(d);
  int16_t v = fp2d_charToDigit(c);
  if (v >= 0 && (!st->fixedRadix || v < st->radix)) {
    if (!editing(st)) fp2d_setMode(d, FP2D_INSERT);
    return fp2d_addCh(st, c);
  }
  if (c == '+') return fp2d_baseKey(d, 17);
  if (c == '-') return fp2d_baseKey(d, 18);
  if (c == 127) return fp2d_baseKey(d, 25);
  if (c == 8) return fp2d_baseKey(d, 23);
  return hap_FPUnknownKey;
}

HapCode fp2d_baseKeyDispatch(Fp2_Instance* i, int16_t code, uint32_t source) {
  if (source == 0) return fp2d_baseKey(H(i), code);
  if (source == 2) return fp2d_baseChar(H(i), static_cast<char>(code));
  return hap_FPUnknownKey;
}

// ---- knob and step ----
HapCode fp2d_rpg(Fp2_DiscHandle* d, int16_t count) {
  Fp2_AFHandle* af = owner(d);
  if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  Fp2_Value v{};
  v.v.kind = se_dtKnob;
  v.v.lead.count = count;
  Fp2_FunctionOp fop;
  int16_t scratch[16] = {};
  HapCode rc = buildFop(&fop, d, &v, scratch, &kArrayMode, static_cast<const int16_t*>(d->base.subops));
  return rc == hap_OK ? af->fpa_evaluate(af, &fop, nullptr) : rc;
}

// The evaluator applies the parameter's own step rule in the parameter's unit.
HapCode fp2d_step(Fp2_DiscHandle* d, int16_t count) {
  Fp2_AFHandle* af = owner(d);
  if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  Fp2_Value v{};
  v.v.kind = se_dtStep;
  v.v.lead.count = count;
  Fp2_FunctionOp fop;
  int16_t scratch[16] = {};
  HapCode rc = buildFop(&fop, d, &v, scratch, &kArrayMode, static_cast<const int16_t*>(d->base.subops));
  return rc == hap_OK ? af->fpa_evaluate(af, &fop, nullptr) : rc;
}

HapCode fp2d_incrNum(Fp2_DiscHandle* d, int radix, int16_t count) {
  Fp2_DiscState* st = S(d);
  if (st->digit == nullptr) return hap_keyIgnored;
  double increment = count * std::pow(static_cast<double>(radix), *st->digit);
  return callIncr(d->disc->incr, owner(d), recPtr(d), increment, &kArrayMode,
                  static_cast<const int16_t*>(d->base.subops));
}

HapCode incrU64(Fp2_DiscHandle* d, int16_t count) {
  Fp2_DiscState* st = S(d);
  if (st->digit == nullptr) return hap_keyIgnored;
  uint64_t power = 1;
  for (int i = 0; i < *st->digit; ++i) power *= st->radix;
  uint64_t magnitude = static_cast<uint64_t>(count < 0 ? -static_cast<int32_t>(count) : count) * power;
  Fp2_AFHandle* af = owner(d);
  return fp2acc_incrUInt64(af, recPtr(d), &magnitude, count > 0 ? 1 : -1, &kArrayMode,
                           static_cast<const int16_t*>(d->base.subops));
}

enum class Incr { number, radix, u64 };

HapCode knobOrStep(Fp2_DiscHandle* d, int16_t count, bool isKnob, Incr kind) {
  Fp2_DiscState* st = S(d);
  if (st->mode == FP2D_DIGIT) {
    int16_t n = isKnob ? count : static_cast<int16_t>(count == 1 ? 1 : -1);
    switch (kind) {
      case Incr::number: return fp2d_incrNum(d, 10, n);
      case Incr::radix: return fp2d_incrNum(d, st->radix, n);
      case Incr::u64: return incrU64(d, n);
    }
  }
  if (st->mode != FP2D_KNOB && !fp2d_setMode(d, FP2D_KNOB)) return hap_keyIgnored;
  return isKnob ? fp2d_rpg(d, count) : fp2d_step(d, count);
}

HapCode fp2d_numKnob(Fp2_Instance* i, int16_t c) { return knobOrStep(H(i), c, true, Incr::number); }
HapCode fp2d_numStep(Fp2_Instance* i, int16_t c) {
  return knobOrStep(H(i), c, false, Incr::number);
}
HapCode fp2d_baseKnob(Fp2_Instance* i, int16_t c) { return knobOrStep(H(i), c, true, Incr::radix); }
HapCode fp2d_baseStep(Fp2_Instance* i, int16_t c) {
  return knobOrStep(H(i), c, false, Incr::radix);
}
HapCode fp2d_uint64hexKnob(Fp2_Instance* i, int16_t c) {
  return knobOrStep(H(i), c, true, Incr::u64);
}
HapCode fp2d_uint64hexStep(Fp2_Instance* i, int16_t c) {
  return knobOrStep(H(i), c, false, Incr::u64);
}

// ---- terminator ----
using Converter = HapCode (*)(Fp2_DiscHandle* d, int8_t t, const Fp2_SuffixData* s,
                              uint32_t representation, Fp2_Value* out);

HapCode fp2d_numStrToParm(Fp2_DiscHandle* d, int8_t t, const Fp2_SuffixData*,
                          uint32_t representation, Fp2_Value* out) {
  *out = Fp2_Value{};
  out->v.kind = se_dtNumber;
  out->v.lead.valueType = representation;
  fp2d_numStrToBCD(d, t, &out->bcd);
  return hap_OK;
}

HapCode fp2d_intStrToParm(Fp2_DiscHandle* d, int8_t t, const Fp2_SuffixData* s,
                          uint32_t representation, Fp2_Value* out) {
  Fp2_DiscState* st = S(d);
  int8_t radix = static_cast<int8_t>(st->fixedRadix ? st->radix : (s ? s->radix : 16));
  *out = Fp2_Value{};
  out->v.kind = se_dtNumber;
  out->v.lead.valueType = representation;
  if (representation == nox_U64)
    return fp2d_baseStrToUInt64(st->line, radix, &out->v.data.number.wide.u64);
  if (representation == nox_F64)
    return fp2d_baseStrToFloat64(st->line, radix, t, &out->v.data.number.wide.f64);
  return hap_fail;
}

HapCode fp2d_genericTermKey(Fp2_DiscHandle* d, int8_t t, const Fp2_SuffixData* s,
                            uint32_t representation, Converter convert) {
  Fp2_DiscState* st = S(d);
  Fp2_AFHandle* af = owner(d);
  bool wasEditing = editing(st);
  HapCode rc = hap_OK;
  if (wasEditing && lineLength(st) > 0) {
    Fp2_Value v;
    if (convert(d, t, s, representation, &v) != hap_OK) return hap_keyIgnored;
    rc = setValue(d, &v, s);
    if (rc != hap_OK) reportHap(d, rc);
  }
  if (s != nullptr && af->termKeySetsSuffix) af->fpa_setAFDefaultSuff(af, recPtr(d), s);
  if (wasEditing) {
    d->base.ops->key(&d->base, 30, 0);
    return hap_FPDisciplineDone;
  }
  return rc;
}

HapCode fp2d_numTermKey(Fp2_Instance* i, uint8_t code, const Fp2_SuffixData* s) {
  return fp2d_genericTermKey(H(i), static_cast<int8_t>(code), s, nox_BCD, fp2d_numStrToParm);
}
HapCode fp2d_baseTermKey(Fp2_Instance* i, uint8_t code, const Fp2_SuffixData* s) {
  return fp2d_genericTermKey(H(i), static_cast<int8_t>(code), s, nox_F64, fp2d_intStrToParm);
}
HapCode fp2d_uint64hexTermKey(Fp2_Instance* i, uint8_t code, const Fp2_SuffixData* s) {
  return fp2d_genericTermKey(H(i), static_cast<int8_t>(code), s, nox_U64, fp2d_intStrToParm);
}

// ---- readout, cursor, control, close ----
void copyLine(const Fp2_DiscState* st, char* out) {
  size_t n = std::min<size_t>(lineLength(st), FP2_TEXT_MAX);
  std::memcpy(out, st->line, n);
  out[n] = '\0';
}

HapCode fp2d_numReadout(Fp2_Instance* i, char* out) {
  Fp2_DiscHandle* d = H(i);
  Fp2_DiscState* st = S(d);
  if (editing(st)) {
    copyLine(st, out);
    return hap_OK;
  }
  const Fp2_SuffixData* s = defaultSuffix(d);
  if (st->mode == FP2D_DIGIT && !st->radixDisc && s && s->readoutFormat && st->digit) {
    d->base.cursorDigit = *st->digit;
    HapCode rc = fp2acc_numFmtForCursorMode(&d->base, out, s->readoutFormat);
    st->readoutCursor = static_cast<int8_t>(d->base.displayCursor);
    return rc;
  }
  HapCode rc = callFormat(d->format, owner(d), recPtr(d), s ? s->readoutFormat : nullptr, out,
                          &kArrayMode, static_cast<const int16_t*>(d->base.subops));
  if (st->radixDisc)
    st->readoutCursor = static_cast<int8_t>(std::atomic_ref<int32_t>(owner(d)->readoutDigit).load());
  return rc;
}

int8_t fp2d_numCursor(Fp2_Instance* i) {
  Fp2_DiscState* st = S(H(i));
  if (editing(st)) return static_cast<int8_t>(cursorIndex(st));
  if (st->mode == FP2D_DIGIT) {
    if (!st->radixDisc) return st->readoutCursor;
    return static_cast<int8_t>(st->readoutCursor - (st->digit ? *st->digit : 0));
  }
  return FP2D_NO_CURSOR;
}

uint32_t fp2d_numControl(Fp2_Instance* i, uint16_t code, uint32_t) {
  Fp2_DiscHandle* d = H(i);
  Fp2_DiscState* st = S(d);
  if (code == 1) return st->mode == FP2D_INSERT ? 1 : 2;
  if (code == 2) {
    st->homeMode = fp2d_initNumCurPtrAndMode(d, defaultSuffix(d));
    return 1;
  }
  return 0;
}

uint32_t fp2d_baseControl(Fp2_Instance* i, uint16_t code, uint32_t argument) {
  uint32_t rc = fp2d_numControl(i, code, argument);
  Fp2_DiscState* st = S(H(i));
  // A radix the open chose stays; otherwise it follows the suffix.
  if (code == 2 && !st->fixedRadix) {
    const Fp2_SuffixData* s = defaultSuffix(H(i));
    st->radix = s ? s->radix : 16;
  }
  return rc;
}

void fp2d_numClose(Fp2_Instance* i) {
  Fp2_DiscHandle* d = H(i);
  fp2d_popTermKeyMenu(d);
  fpa_memReturnPool(owner(d), d->pool);
}

// ---- enumerations and booleans ----
HapCode fp2d_enumKey(Fp2_DiscHandle* d, int16_t code) {
  switch (code) {
    case 17: case 22: return fp2d_step(d, 1);
    case 18: case 21: return fp2d_step(d, -1);
    case 29: return hap_FPDisciplineCancel;
    case 30: return hap_OK;
    default: return hap_keyIgnored;
  }
}
HapCode fp2d_enumChar(Fp2_DiscHandle* d, char c) {
  if (c == '+') return fp2d_step(d, 1);
  if (c == '-') return fp2d_step(d, -1);
  return hap_FPUnknownKey;
}
HapCode fp2d_enumKeyDispatch(Fp2_Instance* i, int16_t code, uint32_t source) {
  if (source == 0) return fp2d_enumKey(H(i), code);
  if (source == 2) return fp2d_enumChar(H(i), static_cast<char>(code));
  return hap_FPUnknownKey;
}
HapCode enumKnob(Fp2_Instance* i, int16_t c) { return fp2d_rpg(H(i), c); }
HapCode enumStep(Fp2_Instance* i, int16_t c) { return fp2d_step(H(i), c); }
HapCode fp2d_enumTermKey(Fp2_Instance*, uint8_t, const Fp2_SuffixData*) { return hap_keyIgnored; }
HapCode fp2d_enumReadout(Fp2_Instance* i, char* out) {
  Fp2_DiscHandle* d = H(i);
  return callFormat(d->format, owner(d), recPtr(d), nullptr, out, &kArrayMode,
                    static_cast<const int16_t*>(d->base.subops));
}
int8_t fp2d_enumCursor(Fp2_Instance*) { return FP2D_NO_CURSOR; }
uint32_t fp2d_enumControl(Fp2_Instance*, uint16_t, uint32_t) { return 0; }

// ---- texts and names ----
bool inSet(const Fp2_DiscState* st, char c) {
  return c != '\0' && std::memchr(st->charSet, c, st->setSize) != nullptr;
}

HapCode fp2d_strRecall(Fp2_DiscHandle* d) {
  Fp2_DiscState* st = S(d);
  Fp2_Value v{};
  v.v.kind = se_dtString;
  HapCode rc = getValue(d, &v);
  if (rc == hap_OK) {
    const char* text = v.v.data.text ? v.v.data.text : "";
    size_t n = std::min<size_t>(std::strlen(text), st->size - 1u);
    std::memcpy(st->line, text, n);
    st->line[n] = '\0';
    if (static_cast<size_t>(cursorIndex(st)) > n) st->cursor = st->line + n;
    st->recalled = 1;
  }
  return rc;
}

HapCode strClear(Fp2_DiscHandle* d) {
  Fp2_DiscState* st = S(d);
  fp2d_setMode(d, st->homeMode);
  st->line[0] = '\0';
  st->cursor = st->line;
  st->selectionActive = 0;
  return st->recalled ? fp2d_strRecall(d) : HapCode{hap_OK};
}

HapCode fp2d_strKey(Fp2_DiscHandle* d, int16_t code) {
  Fp2_DiscState* st = S(d);
  HapCode rc;
  switch (code) {
    case 20: return hap_keyIgnored;
    case 21: case 22: rc = fp2d_left_right(d, code); break;
    case 23: case 24: rc = fp2d_backspace(d); break;
    case 25: rc = fp2d_deleteCh(d); break;
    case 26: fp2d_setMode(d, FP2D_INSERT); return hap_OK;
    case 27: fp2d_setMode(d, FP2D_OVERWRITE); return hap_OK;
    case 28: fp2d_setMode(d, st->mode == FP2D_INSERT ? FP2D_OVERWRITE : FP2D_INSERT); return hap_OK;
    case 29: return hap_FPDisciplineCancel;
    case 30: return strClear(d);
    default:
      if (code < 0 || code > 19) return hap_FPUnknownKey;
      {
        char c = fp2d_keyToCh(code);
        if (!inSet(st, c)) return hap_keyIgnored;
        rc = fp2d_addCh(st, c);
      }
  }
  if (rc == hap_OK) st->selectionActive = 0;
  return rc;
}

HapCode fp2d_strChar(Fp2_DiscHandle* d, char c) {
  if (c == 127) return fp2d_strKey(d, 25);
  if (c == 8) return fp2d_strKey(d, 23);
  Fp2_DiscState* st = S(d);
  if (!inSet(st, c)) return hap_FPUnknownKey;
  HapCode rc = fp2d_addCh(st, c);
  if (rc == hap_OK) st->selectionActive = 0;
  return rc;
}

HapCode fp2d_strKeyDispatch(Fp2_Instance* i, int16_t code, uint32_t source) {
  if (source == 0) return fp2d_strKey(H(i), code);
  if (source == 2) return fp2d_strChar(H(i), static_cast<char>(code));
  return hap_FPUnknownKey;
}

HapCode fp2d_strRotateChar(Fp2_DiscHandle* d, int16_t count) {
  Fp2_DiscState* st = S(d);
  int n = st->setSize;
  int i = -1;
  if (st->selectionActive && st->selection) {
    i = static_cast<int>(st->selection - st->charSet);
  } else if (*st->cursor != '\0') {
    const void* p = std::memchr(st->charSet, *st->cursor, st->setSize);
    if (p) i = static_cast<int>(static_cast<const char*>(p) - st->charSet);
  }
  int c = count;
  int move = std::abs(c) > n ? (std::abs(c) % n) * (c < 0 ? -1 : 1) : c;
  int next;
  if (i < 0) {
    next = c >= 0 ? 0 : n - 1;
  } else {
    next = i + move;
    if (next < 0) next += n;
    if (next >= n) next -= n;
  }
  HapCode rc = fp2d_overwriteCh(st, st->charSet[next]);
  if (rc == hap_OK) {
    --st->cursor;
    st->selection = st->charSet + next;
    st->selectionActive = 1;
  }
  return rc;
}

HapCode fp2d_strKnob(Fp2_Instance* i, int16_t c) { return fp2d_strRotateChar(H(i), c); }
HapCode fp2d_strStep(Fp2_Instance* i, int16_t c) {
  return fp2d_strRotateChar(H(i), static_cast<int16_t>(c == 1 ? 1 : -1));
}

HapCode fp2d_strTermKey(Fp2_Instance* i, uint8_t, const Fp2_SuffixData* s) {
  Fp2_DiscHandle* d = H(i);
  Fp2_DiscState* st = S(d);
  Fp2_Value v{};
  v.v.kind = se_dtString;
  v.v.lead.length = static_cast<int16_t>(lineLength(st));
  v.v.data.text = st->line;
  HapCode rc = setValue(d, &v, s);
  if (rc != hap_OK) reportHap(d, rc);
  return hap_FPDisciplineDone;
}

HapCode fp2d_strReadout(Fp2_Instance* i, char* out) {
  copyLine(S(H(i)), out);
  return hap_OK;
}
int8_t fp2d_strCursor(Fp2_Instance* i) { return static_cast<int8_t>(cursorIndex(S(H(i)))); }
uint32_t fp2d_strControl(Fp2_Instance* i, uint16_t code, uint32_t) {
  if (code == 1) return S(H(i))->mode == FP2D_INSERT ? 1 : 2;
  return 0;
}

// Name entry: the cursor stays on a character, typed names are at most 12 characters.
HapCode plendarDisc_strKey(Fp2_DiscHandle* d, int16_t code) {
  Fp2_DiscState* st = S(d);
  int len = static_cast<int>(lineLength(st));
  if (code == 22) {
    if (cursorIndex(st) >= len - 1) return hap_OK;
    return fp2d_strKey(d, code);
  }
  if (code == 25) {
    if (len == 1) return hap_OK;
    HapCode rc = fp2d_strKey(d, code);
    if (rc == hap_OK && *st->cursor == '\0' && st->cursor != st->line) --st->cursor;
    return rc;
  }
  return fp2d_strKey(d, code);
}

HapCode plendarDisc_strChar(Fp2_DiscHandle* d, char c) {
  if (c == 127) return plendarDisc_strKey(d, 25);
  if (c == 8) return plendarDisc_strKey(d, 23);
  Fp2_DiscState* st = S(d);
  if (static_cast<int>(lineLength(st)) >= FP2D_NAME_MAX) return hap_OK;
  if (!inSet(st, c)) return hap_FPUnknownKey;
  bool appended = false;
  if (*st->cursor == '\0' || st->cursor[1] == '\0') {
    size_t len = lineLength(st);
    st->line[len] = ' ';
    st->line[len + 1] = '\0';
    appended = true;
  }
  plendarDisc_strKey(d, 22);
  HapCode rc = fp2d_addCh(st, c);
  size_t len = lineLength(st);
  if (appended && len > 0 && st->line[len - 1] == ' ') {
    st->line[len - 1] = '\0';
    if (static_cast<size_t>(cursorIndex(st)) > len - 1) st->cursor = st->line + len - 1;
  }
  if (rc == hap_OK) {
    st->selectionActive = 0;
    fp2d_moveCursorLeft(st);
  }
  return rc;
}

HapCode plendarDisc_strKeyDispatch(Fp2_Instance* i, int16_t code, uint32_t source) {
  if (source == 0) return plendarDisc_strKey(H(i), code);
  if (source == 2) return plendarDisc_strChar(H(i), static_cast<char>(code));
  return hap_FPUnknownKey;
}

// ---- operation templates ----
// The radix readout, cursor and close are those of numbers; the name entry reads out, steps,
// turns, recalls and ends like the text entry (its own character set is in its state).
constexpr auto fp2d_baseReadout = fp2d_numReadout;
constexpr auto fp2d_baseCursor = fp2d_numCursor;
constexpr auto fp2d_baseClose = fp2d_numClose;
constexpr auto fp2d_enumClose = fp2d_numClose;
constexpr auto fp2d_strClose = fp2d_numClose;
constexpr auto plendarDisc_strKnob = fp2d_strKnob;
constexpr auto plendarDisc_strStep = fp2d_strStep;
constexpr auto plendarDisc_strTermKey = fp2d_strTermKey;
constexpr auto plendarDisc_strReadout = fp2d_strReadout;
constexpr auto plendarDisc_strCursor = fp2d_strCursor;
constexpr auto plendarDisc_strControl = fp2d_strControl;
constexpr auto plendarDisc_strClose = fp2d_strClose;
constexpr auto plendarDisc_strRecall = fp2d_strRecall;

const Fp2_InstanceOps numberOps = {fp2d_numClose,  fp2d_numKeyDispatch, fp2d_numKnob,
                                   fp2d_numStep,   fp2d_numTermKey,     fp2d_numReadout,
                                   fp2d_numCursor, fp2d_numControl};
const Fp2_InstanceOps radixOps = {fp2d_baseClose,  fp2d_baseKeyDispatch, fp2d_baseKnob,
                                  fp2d_baseStep,   fp2d_baseTermKey,     fp2d_baseReadout,
                                  fp2d_baseCursor, fp2d_baseControl};
const Fp2_InstanceOps u64Ops = {fp2d_baseClose,     fp2d_baseKeyDispatch,  fp2d_uint64hexKnob,
                                fp2d_uint64hexStep, fp2d_uint64hexTermKey, fp2d_baseReadout,
                                fp2d_baseCursor,    fp2d_baseControl};
const Fp2_InstanceOps enumOps = {fp2d_enumClose,  fp2d_enumKeyDispatch, enumKnob,
                                 enumStep,        fp2d_enumTermKey,     fp2d_enumReadout,
                                 fp2d_enumCursor, fp2d_enumControl};
const Fp2_InstanceOps textOps = {fp2d_strClose,  fp2d_strKeyDispatch, fp2d_strKnob,
                                 fp2d_strStep,   fp2d_strTermKey,     fp2d_strReadout,
                                 fp2d_strCursor, fp2d_strControl};
const Fp2_InstanceOps nameOps = {plendarDisc_strClose,   plendarDisc_strKeyDispatch,
                                 plendarDisc_strKnob,    plendarDisc_strStep,
                                 plendarDisc_strTermKey, plendarDisc_strReadout,
                                 plendarDisc_strCursor,  plendarDisc_strControl};

// Pool allocations keep 8-byte alignment.
void* alloc(Fp2_Pool* pool, size_t size) {
  return fpa_memAlloc(pool, static_cast<int32_t>((size + 7) & ~size_t{7}));
}

Fp2_DiscHandle* create(const Fp2_Discipline* disc, Fp2_AFHandle* af, const Fp2_AFPtr* record,
                       int16_t* subops, const Fp2_InstanceOps* ops, uint16_t lineSize) {
  if (disc == nullptr || af == nullptr || record == nullptr) return nullptr;
  Fp2_Pool* pool = fpa_memGetPool(af);
  if (pool == nullptr) return nullptr;
  auto* d = static_cast<Fp2_DiscHandle*>(alloc(pool, sizeof(Fp2_DiscHandle)));
  auto* st = d ? static_cast<Fp2_DiscState*>(alloc(pool, sizeof(Fp2_DiscState))) : nullptr;
  char* line = st && lineSize ? static_cast<char*>(alloc(pool, lineSize)) : nullptr;
  if (st == nullptr || (lineSize && line == nullptr)) {
    fpa_memReturnPool(af, pool);
    return nullptr;
  }
  *d = Fp2_DiscHandle{};
  *st = Fp2_DiscState{};
  d->base.ops = ops;
  d->base.af = af;
  d->recordValue = *record;
  d->base.record = &d->recordValue;
  d->base.subops = subops;
  d->get = disc->get;
  d->set = disc->set;
  d->format = disc->format;
  d->disc = disc;
  d->pool = pool;
  d->state = st;
  st->line = line;
  st->size = lineSize;
  st->cursor = line;
  if (line) line[0] = '\0';
  st->mode = FP2D_IDLE;
  return d;
}

Fp2_Instance* fp2d_baseCreate(const Fp2_Discipline* disc, Fp2_AFHandle* af, const Fp2_AFPtr* record,
                              int16_t* subops, const Fp2_InstanceOps* ops, uint8_t radix) {
  Fp2_DiscHandle* d = create(disc, af, record, subops, ops, FP2D_NUMBER_LINE);
  if (d == nullptr) return nullptr;
  d->state->radixDisc = 1;
  d->base.ops->control(&d->base, 2, 0);
  if (radix) {
    d->state->radix = radix;
    d->state->fixedRadix = 1;
  }
  return &d->base;
}

Fp2_DiscHandle* textOpen(const Fp2_Discipline* disc, Fp2_AFHandle* af, const Fp2_AFPtr* record,
                         int16_t* subops, const Fp2_InstanceOps* ops, const char* set) {
  Fp2_DiscHandle* d = create(disc, af, record, subops, ops, FP2D_TEXT_LINE);
  if (d == nullptr) return nullptr;
  d->state->charSet = set;
  d->state->setSize = static_cast<uint16_t>(std::strlen(set));
  fp2d_setMode(d, FP2D_INSERT);
  d->state->homeMode = FP2D_INSERT;
  fp2d_set_rpg_alg(d, 1);
  return d;
}

Fp2_Instance* recallOpen(Fp2_DiscHandle* d, HapCode (*recall)(Fp2_DiscHandle* d)) {
  if (d == nullptr) return nullptr;
  HapCode rc = recall(d);
  if (rc != hap_OK) reportHap(d, rc);
  return &d->base;
}

// Common values of the text entries: text only.
HapCode textGetCommon(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                      const uint8_t* mode, va_list* args) {
  if (common != fp2_commonText) return hap_FPInvalidCommonType;
  char* text = static_cast<char*>(out);
  const Fp2_Discipline* disc = discOf(r);
  Fp2_Value v{};
  v.v.kind = se_dtString;
  HapCode rc = disc && disc->get ? disc->get(af, r, &v, mode, args) : static_cast<HapCode>(hap_fail);
  if (rc != hap_OK) {
    text[0] = '\0';
    return rc;
  }
  const char* src = v.v.data.text ? v.v.data.text : "";
  size_t n = std::min<size_t>(std::strlen(src), FP2_TEXT_MAX);
  std::memcpy(text, src, n);
  text[n] = '\0';
  return hap_OK;
}

HapCode textSetCommon(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value, int32_t common,
                      const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args) {
  if (common != fp2_commonText) return hap_FPInvalidCommonType;
  const Fp2_Discipline* disc = discOf(r);
  const char* text = static_cast<const char*>(value);
  Fp2_Value v{};
  v.v.kind = se_dtString;
  v.v.lead.length = static_cast<int16_t>(std::strlen(text));
  v.v.data.text = text;
  return disc && disc->set ? disc->set(af, r, &v, suffix, mode, args) : static_cast<HapCode>(hap_fail);
}

HapCode choiceCommon(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                     const uint8_t* mode, va_list* args, bool boolean) {
  if (common != fp2_commonDouble && common != fp2_commonText && common != fp2_commonU32)
    return hap_FPInvalidCommonType;
  const Fp2_Discipline* disc = discOf(r);
  Fp2_Value v{};
  v.v.kind = boolean ? se_dtBoolean : se_dtEnum;
  HapCode rc = disc && disc->get ? disc->get(af, r, &v, mode, args) : static_cast<HapCode>(hap_fail);
  if (rc != hap_OK) return rc;
  uint32_t value = boolean ? v.v.lead.boolValue : static_cast<uint32_t>(v.v.lead.enumValue);
  switch (common) {
    case fp2_commonText: {
      char* text = static_cast<char*>(out);
      if (fp2u_isEnumAF(af, r)) return fp2u_enumValToStr(af->mcat, value, r, text);
      std::strcpy(text, boolean ? "" : "?");
      return hap_OK;
    }
    case fp2_commonDouble:
      *static_cast<double*>(out) =
          boolean ? static_cast<double>(value) : static_cast<double>(v.v.lead.enumValue);
      return hap_OK;
    default:
      *static_cast<uint32_t*>(out) = value;
      return hap_OK;
  }
}

}  // namespace

// ---- helpers of the family ----

uint8_t fp2d_setMode(Fp2_DiscHandle* d, int32_t m) {
  Fp2_DiscState* st = S(d);
  int32_t o = st->mode;
  if (m == o) return 1;
  if (o != FP2D_INSERT && o != FP2D_OVERWRITE) st->homeMode = o;
  switch (m) {
    case FP2D_IDLE:
      st->mode = m;
      return 1;
    case FP2D_INSERT:
    case FP2D_OVERWRITE:
      st->mode = m;
      if (o != FP2D_INSERT && o != FP2D_OVERWRITE) {
        if (st->line) {
          st->line[0] = '\0';
          st->cursor = st->line;
        }
        showTermMenu(d);
      }
      return 1;
    case FP2D_DIGIT:
      if (st->digit == nullptr) return 0;
      st->mode = m;
      checkPowerOfTen(d);
      fp2d_set_rpg_alg(d, 0);
      fp2d_popTermKeyMenu(d);
      return 1;
    case FP2D_KNOB:
      if (rec(d) == nullptr || rec(d)->knobSetting == FP2D_KNOB_NEVER) return 0;
      st->mode = m;
      fp2d_set_rpg_alg(d, 1);
      fp2d_popTermKeyMenu(d);
      return 1;
    default:
      return 0;
  }
}

char fp2d_keyToCh(int16_t code) {
  static const char chars[] = "0123456789ABCDEF.+-E";
  return code >= 0 && code <= 19 ? chars[code] : '\0';
}

int16_t fp2d_charToDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
  return -1;
}

void fp2d_textToBCD(const char* line, char radix, int8_t t, Nox_Bcd* block) {
  const char* p = line;
  block->sign = 0;
  if (*p == '-') {
    block->sign = 1;
    ++p;
  }
  char mantissa[FP2D_TEXT_LINE];
  int m = 0;
  int f = 0;
  if (*p == 'E' || (*p == radix && p[1] == 'E')) {
    mantissa[m++] = '1';
    while (*p && *p != 'E') ++p;
  } else {
    while (*p && *p != radix && *p != 'E' && m < FP2D_TEXT_LINE - 1) mantissa[m++] = *p++;
    if (*p == radix) {
      ++p;
      while (*p && *p != 'E' && m < FP2D_TEXT_LINE - 1) {
        mantissa[m++] = *p++;
        ++f;
      }
    }
  }
  int first = 0;
  while (first < m && mantissa[first] == '0') ++first;
  std::memset(block->digits, 0, sizeof block->digits);
  int n = 0;
  for (int i = first; i < m; ++i) {
    if (n < kBcdDigits)
      block->digits[n++] = static_cast<uint8_t>(mantissa[i] - '0');
    else
      --f;
  }
  int x = 0;
  if (*p == 'E') {
    const char* e = p + 1;
    size_t len = std::strlen(e);
    bool negative = *e == '-';
    if (len >= (negative ? 5u : 4u)) {
      x = negative ? -9999 : 9999;
    } else {
      const char* q = negative ? e + 1 : e;
      for (; *q >= '0' && *q <= '9'; ++q) x = x * 10 + (*q - '0');
      if (negative) x = -x;
    }
  }
  block->exponent = static_cast<int16_t>(x - kBcdDigits + n - f + t);
}

void fp2d_numStrToBCD(Fp2_DiscHandle* d, int8_t t, Nox_Bcd* block) {
  fp2d_textToBCD(S(d)->line ? S(d)->line : "", owner(d)->radix, t, block);
}

HapCode fp2d_baseStrToUInt64(const char* text, int8_t r, uint64_t* out) {
  if (*text == '-' || r < 0) return hap_fail;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    int16_t v = fp2d_charToDigit(*p);
    if (v < 0 || v >= r) return hap_fail;
    value = value * static_cast<uint64_t>(r) + static_cast<uint64_t>(v);
    *out = value;
  }
  return hap_OK;
}

HapCode fp2d_baseStrToFloat64(const char* text, int8_t r, int8_t x, double* out) {
  bool negative = *text == '-';
  if (negative) ++text;
  if (r < 0) return hap_fail;
  double value = 0.0;
  for (const char* p = text; *p; ++p) {
    int16_t v = fp2d_charToDigit(*p);
    if (v < 0 || v >= r) return hap_fail;
    value = value * r + v;
  }
  value *= std::pow(static_cast<double>(r), x);
  *out = negative ? -value : value;
  return hap_OK;
}

// ---- open operations ----

Fp2_Instance* fp2d_numOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  Fp2_DiscHandle* d = create(disc, af, record, subops, &numberOps, FP2D_NUMBER_LINE);
  if (d == nullptr) return nullptr;
  fp2d_numControl(&d->base, 2, 0);
  return &d->base;
}
Fp2_Instance* fp2d_decOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &radixOps, 10);
}
Fp2_Instance* fp2d_hexOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &radixOps, 16);
}
Fp2_Instance* fp2d_octOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &radixOps, 8);
}
Fp2_Instance* fp2d_binOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &radixOps, 2);
}
Fp2_Instance* fp2d_baseOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &radixOps, 0);
}
Fp2_Instance* fp2d_uint64hexOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                     const Fp2_AFPtr* record, int16_t* subops) {
  return fp2d_baseCreate(disc, af, record, subops, &u64Ops, 16);
}

Fp2_Instance* fp2d_enumOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                const Fp2_AFPtr* record, int16_t* subops) {
  Fp2_DiscHandle* d = create(disc, af, record, subops, &enumOps, 0);
  if (d == nullptr) return nullptr;
  fp2d_setMode(d, FP2D_INSERT);
  d->state->homeMode = FP2D_INSERT;
  fp2d_set_rpg_alg(d, 1);
  return &d->base;
}

Fp2_Instance* fp2d_strOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops) {
  Fp2_DiscHandle* d = textOpen(disc, af, record, subops, &textOps, fp2d_textCharSet);
  return d ? &d->base : nullptr;
}
Fp2_Instance* fp2d_strRecallOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                     const Fp2_AFPtr* record, int16_t* subops) {
  return recallOpen(textOpen(disc, af, record, subops, &textOps, fp2d_textCharSet), fp2d_strRecall);
}
Fp2_Instance* plendarDisc_strOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                      const Fp2_AFPtr* record, int16_t* subops) {
  Fp2_DiscHandle* d = textOpen(disc, af, record, subops, &nameOps, nameCharSet);
  return d ? &d->base : nullptr;
}
Fp2_Instance* plendarDisc_strRecallOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                            const Fp2_AFPtr* record, int16_t* subops) {
  return recallOpen(textOpen(disc, af, record, subops, &nameOps, nameCharSet),
                    plendarDisc_strRecall);
}

// ---- record operations ----

HapCode fp2d_numExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int selector,
                               const uint8_t* mode, va_list* args) {
  out[0] = '\0';
  const Fp2_Discipline* disc = discOf(r);
  if (disc == nullptr || disc->format == nullptr) return hap_fail;
  const Fp2_SuffixData* s = af->fpa_getAFDefaultSuff(af, r);
  const Fp2_NumberFormat* f = nullptr;
  if (s) {
    if (selector == FP2_FORMAT_EXTERNAL)
      f = s->externalFormat;
    else if (selector == FP2_FORMAT_DISPLAY)
      f = s->readoutFormat;
    else
      return hap_fail;
  }
  return disc->format(af, r, f, out, mode, args);
}

HapCode fp2d_numGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                               const uint8_t* mode, va_list* args) {
  if (common != fp2_commonDouble) return hap_FPInvalidCommonType;
  const Fp2_Discipline* disc = discOf(r);
  Fp2_Value v{};
  v.v.kind = se_dtNumber;
  v.v.lead.valueType = nox_F64;
  HapCode rc = disc && disc->get ? disc->get(af, r, &v, mode, args) : static_cast<HapCode>(hap_fail);
  *static_cast<double*>(out) = rc == hap_OK ? v.v.data.number.wide.f64 : 0.0;
  return rc;
}

HapCode fp2d_numSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                               int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                               va_list* args) {
  if (common != fp2_commonDouble) return hap_FPInvalidCommonType;
  const Fp2_Discipline* disc = discOf(r);
  Fp2_Value v{};
  v.v.kind = se_dtNumber;
  v.v.lead.valueType = nox_F64;
  v.v.data.number.wide.f64 = *static_cast<const double*>(value);
  return disc && disc->set ? disc->set(af, r, &v, suffix, mode, args) : static_cast<HapCode>(hap_fail);
}

HapCode fp2d_enumExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int,
                                const uint8_t* mode, va_list* args) {
  out[0] = '\0';
  Fp2_AFPtr mapped = r ? *r : nullptr;
  if (mapped && af->info->resolver) {
    const void* o = mapped;
    if (af->info->resolver->resolve(af->info->resolver, mapped, 0, &o) == hap_fail) return hap_fail;
    mapped = static_cast<Fp2_AFPtr>(o);
    r = &mapped;
  }
  const Fp2_Discipline* disc = discOf(r);
  if (disc == nullptr || disc->format == nullptr) return hap_fail;
  return disc->format(af, r, nullptr, out, mode, args);
}

HapCode fp2d_enumGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                                const uint8_t* mode, va_list* args) {
  return choiceCommon(af, r, out, common, mode, args, false);
}
HapCode fp2d_boolGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                                const uint8_t* mode, va_list* args) {
  return choiceCommon(af, r, out, common, mode, args, true);
}

HapCode fp2d_enumSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                                va_list* args) {
  Fp2_Value v{};
  v.v.kind = se_dtEnum;
  if (common == fp2_commonDouble) {
    double x = std::trunc(*static_cast<const double*>(value));
    if (!(x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max()))
      return hap_illegalParmValue;
    v.v.lead.enumValue = static_cast<int32_t>(x);
  } else if (common == fp2_commonU32) {
    v.v.lead.enumValue = static_cast<int32_t>(*static_cast<const uint32_t*>(value));
  } else {
    return hap_FPInvalidCommonType;
  }
  const Fp2_Discipline* disc = discOf(r);
  return disc && disc->set ? disc->set(af, r, &v, suffix, mode, args) : static_cast<HapCode>(hap_fail);
}

HapCode fp2d_boolSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                                va_list* args) {
  Fp2_Value v{};
  v.v.kind = se_dtBoolean;
  if (common == fp2_commonDouble) {
    double x = std::trunc(*static_cast<const double*>(value));
    if (!(x >= 0.0 && x <= std::numeric_limits<uint32_t>::max())) return hap_illegalParmValue;
    v.v.lead.boolValue = static_cast<uint8_t>(static_cast<uint32_t>(x) & 0xff);
  } else if (common == fp2_commonU32) {
    v.v.lead.boolValue = static_cast<uint8_t>(*static_cast<const uint32_t*>(value) & 0xff);
  } else {
    return hap_FPInvalidCommonType;
  }
  const Fp2_Discipline* disc = discOf(r);
  return disc && disc->set ? disc->set(af, r, &v, suffix, mode, args) : static_cast<HapCode>(hap_fail);
}

HapCode fp2d_strExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int,
                               const uint8_t* mode, va_list* args) {
  out[0] = '\0';
  const Fp2_Discipline* disc = discOf(r);
  if (disc == nullptr || disc->format == nullptr) return hap_fail;
  return disc->format(af, r, nullptr, out, mode, args);
}
HapCode fp2d_strGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                               const uint8_t* mode, va_list* args) {
  return textGetCommon(af, r, out, common, mode, args);
}
HapCode fp2d_strSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                               int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                               va_list* args) {
  return textSetCommon(af, r, value, common, suffix, mode, args);
}
HapCode plendarDisc_strExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out,
                                      int selector, const uint8_t* mode, va_list* args) {
  return fp2d_strExternalFormat(af, r, out, selector, mode, args);
}
HapCode plendarDisc_strGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out,
                                      int32_t common, const uint8_t* mode, va_list* args) {
  return textGetCommon(af, r, out, common, mode, args);
}
HapCode plendarDisc_strSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                      int32_t common, const Fp2_SuffixData* suffix,
                                      const uint8_t* mode, va_list* args) {
  return textSetCommon(af, r, value, common, suffix, mode, args);
}

// ---- the discipline records ----

namespace {

HapCode setFeedGate(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                    const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args) {
  return fp2acc_setUInt8_feedGate(af, r, v, suffix, mode, args);
}

const Fp2_Discipline recStdFloat64 = {
    fp2d_numOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue, fp2d_numSetCommonValue,
    fp2acc_getFloat64, fp2acc_setFloat64, fp2acc_numFormatDouble, fp2acc_incrFloat64};
const Fp2_Discipline recStdInt32 = {
    fp2d_numOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue, fp2d_numSetCommonValue,
    fp2acc_getInt32, fp2acc_setInt32, fp2acc_numFormatLong, fp2acc_incrInt32};
const Fp2_Discipline recStdInt32Decimal = {
    fp2d_decOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue, fp2d_numSetCommonValue,
    fp2acc_getInt32, fp2acc_setInt32, fp2acc_decFormat, fp2acc_incrInt32};
const Fp2_Discipline recStdInt16Decimal = {
    fp2d_decOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue, fp2d_numSetCommonValue,
    fp2acc_getInt16, fp2acc_setInt16, fp2acc_decFormat, fp2acc_incrInt16};
const Fp2_Discipline recUInt8DecimalFeedGate = {
    fp2d_decOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue, fp2d_numSetCommonValue,
    fp2acc_getUInt8, setFeedGate, fp2acc_decFormat, fp2acc_incrUInt8};
const Fp2_Discipline recStdEnum = {
    fp2d_enumOpenDisc, fp2d_enumExternalFormat, fp2d_enumGetCommonValue, fp2d_enumSetCommonValue,
    fp2acc_getEnum, fp2acc_setEnum, fp2acc_enumFormat, fp2acc_incrEnumNOP};
const Fp2_Discipline recStdBoolean = {
    fp2d_enumOpenDisc, fp2d_enumExternalFormat, fp2d_boolGetCommonValue, fp2d_boolSetCommonValue,
    fp2acc_getBoolean, fp2acc_setBoolean, fp2acc_booleanFormat, fp2acc_incrEnumNOP};
const Fp2_Discipline recStdString = {
    fp2d_strOpenDisc, fp2d_strExternalFormat, fp2d_strGetCommonValue, fp2d_strSetCommonValue,
    fp2acc_getString, fp2acc_setString, fp2acc_stringFormat, fp2acc_incrStrNOP};
const Fp2_Discipline recPlendarStringRecall = {
    plendarDisc_strRecallOpenDisc, plendarDisc_strExternalFormat, plendarDisc_strGetCommonValue,
    plendarDisc_strSetCommonValue, fp2acc_getString, fp2acc_setString, fp2acc_stringFormat,
    fp2acc_incrStrNOP};

}  // namespace

const Fp2_DiscPtr DISC_std_float64 = &recStdFloat64;
const Fp2_DiscPtr DISC_std_int32 = &recStdInt32;
const Fp2_DiscPtr DISC_std_int32Decimal = &recStdInt32Decimal;
const Fp2_DiscPtr DISC_std_int16Decimal = &recStdInt16Decimal;
const Fp2_DiscPtr DISC_uint8Decimal_feedGate = &recUInt8DecimalFeedGate;
const Fp2_DiscPtr DISC_std_enum = &recStdEnum;
const Fp2_DiscPtr DISC_std_boolean = &recStdBoolean;
const Fp2_DiscPtr DISC_std_string = &recStdString;
const Fp2_DiscPtr DISC_plendar_stringRecall = &recPlendarStringRecall;
