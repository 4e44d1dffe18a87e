// Number formatting of the numeric disciplines: printf-style formats from the message catalogue,
// a binary conversion, and the decimal layout of "%s" with significant digits, a fixed field of
// digit positions with an editing cursor, and engineering prefixes. Every text is built in the
// caller's buffers, bounded to FP2_TEXT_MAX characters.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/fpanel/fp2acc.h"

namespace {

enum Class { invalid, shortSigned, intSigned, longSigned, unsignedShort, unsignedInt,
             unsignedLong, floating, engineering, binary };

struct Conversion {
  int literals = 0;      // characters in front of the conversion ("%%" counts two)
  int start = 0;         // index of its '%'
  int end = 0;           // index after its last character
  Class cls = invalid;
  bool zeroFlag = false;
  int width = 0;
};

bool in(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

Conversion analyse(const char* f) {
  Conversion c;
  int i = 0;
  while (f[i] != '\0') {
    if (f[i] == '%' && f[i + 1] == '%') {
      c.literals += 2;
      i += 2;
      continue;
    }
    if (f[i] == '%') break;
    ++c.literals;
    ++i;
  }
  if (f[i] != '%') return c;
  c.start = i++;
  if (f[i] == '0') c.zeroFlag = true;
  while (f[i] != '\0' && static_cast<unsigned char>(f[i]) < 'A') {
    if (f[i] >= '0' && f[i] <= '9') c.width = c.width * 10 + (f[i] - '0');
    if (f[i] == '.') break;  // a precision is not a width
    ++i;
  }
  for (; f[i] != '\0'; ++i) {
    char ch = f[i];
    char next = f[i + 1];
    if (ch == 'h' || ch == 'l') {
      if (in(next, "dic")) c.cls = ch == 'h' ? shortSigned : longSigned;
      else if (in(next, "oxXu")) c.cls = ch == 'h' ? unsignedShort : unsignedLong;
      else return c;
      c.end = i + 2;
      return c;
    }
    if (ch == 'L') return c;
    Class k = in(ch, "fEeGg") ? floating
            : in(ch, "dic")   ? intSigned
            : ch == 's'       ? engineering
            : ch == 'b'       ? binary
            : in(ch, "oxXu")  ? unsignedInt
                              : invalid;
    if (k != invalid) {
      c.cls = k;
      c.end = i + 1;
      return c;
    }
  }
  return c;
}

uint8_t valueTypeOf(Class c) {
  switch (c) {
    case shortSigned:
    case intSigned:
    case longSigned: return nox_I32;
    case unsignedShort:
    case unsignedInt:
    case unsignedLong:
    case binary: return nox_U32;
    case floating: return nox_F64;
    default: return nox_BCD;
  }
}

const char* formatText(Fp2_AFHandle* af, const Fp2_NumberFormat* f, const char* fallback) {
  if (f == nullptr) return fallback;
  const char* t = fp2u_text(af->mcat, f->format);
  return t[0] != '\0' ? t : nullptr;
}

void replaceRadix(Fp2_AFHandle* af, char* text) {
  char radix = std::atomic_ref<char>(af->radix).load();
  if (radix == '.') return;
  for (char* p = text; *p; ++p)
    if (*p == '.') *p = radix;
}

// Position of the digit of the zeroth power of the first number at or after from, or -1.
int unitDigit(const char* text, int from, char radix) {
  int n = static_cast<int>(std::strlen(text));
  int i = from;
  while (i < n && !(text[i] >= '0' && text[i] <= '9')) ++i;
  if (i >= n) return -1;
  while (i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  (void)radix;
  return i;
}

void binaryText(char* out, const char* format, const Conversion& c, uint32_t value) {
  std::string s(format, static_cast<size_t>(c.start));
  std::string digits;
  for (int bit = 31; bit >= 0; --bit) {
    if (!digits.empty() || ((value >> bit) & 1u)) digits += ((value >> bit) & 1u) ? '1' : '0';
  }
  if (digits.empty()) digits = "0";
  int width = c.width < 32 ? c.width : 32;
  if (width > 1 && static_cast<int>(digits.size()) < width)
    s.append(static_cast<size_t>(width) - digits.size(), c.zeroFlag ? '0' : ' ');
  s += digits;
  s += format + c.end;
  std::snprintf(out, FP2_TEXT_MAX + 1, "%s", s.c_str());
}

}  // namespace

void fp2acc_bcdLayout(Fp2_AFHandle* af, const Nox_Bcd* bcd, const Fp2_NumberFormat* f,
                      int8_t cursorDigit, char* text, char* prefix, int* cursor) {
  static const Fp2_NumberFormat defaults = {nullptr, 127, -127, -127, 0, 0, 0};
  if (f == nullptr) f = &defaults;
  const bool engineeringMode = f->exponent == -127;
  int sig = f->digits > 16 ? 16 : f->digits;
  int low = f->low;
  uint8_t d[17] = {};
  std::memcpy(d, bcd->digits, 16);
  int P = bcd->exponent + 16;
  char sign = bcd->sign != 0 ? '-' : '+';
  auto count = [&] { return std::min(sig, P - low); };
  int n = count();
  bool allZero = true;
  for (int i = 0; i < 16; ++i) allZero = allZero && d[i] == 0;
  if (n < 0 || (n == 0 && (d[0] < 5 || sig < 1)) || allZero) {
    sign = '+';
    P = engineeringMode ? 1 : f->exponent + 1;
    n = count();
    std::memset(d, 0, sizeof d);
  } else if (n < 16) {
    int i = n;
    int carry = 5;
    while (i >= 0 && carry) {
      int v = d[i] + carry;
      d[i] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
      --i;
    }
    if (carry) {
      std::memset(d, 0, sizeof d);
      d[0] = 1;
      ++P;
      n = count();
    }
  }
  if (n > 16) n = 16;
  int k = 0;
  if (engineeringMode) {
    while (P < 1 && k > af->prefixLow) P += 3, --k;
    while (P > 3 && k < af->prefixHigh) P -= 3, ++k;
  } else if (f->exponent != 0) {
    k = f->exponent / 3;
    P -= 3 * k;
  }
  int prefixIndex = k - af->prefixLow;
  int prefixCount = af->prefixes ? static_cast<int>(std::strlen(af->prefixes)) : 0;
  *prefix = prefixIndex >= 0 && prefixIndex < prefixCount ? af->prefixes[prefixIndex] : ' ';
  if (k == 0) *prefix = ' ';

  std::string body;
  bool fixedPoint = true;
  if (P < 1 && n >= 0 && n - P + 3 < 90) {
    body = "0.";
    body.append(static_cast<size_t>(-P), '0');
    for (int i = 0; i < n; ++i) body += static_cast<char>('0' + d[i]);
  } else if (P >= 1 && std::max(P, n) + 3 <= 89) {
    for (int i = 0; i < n; ++i) {
      if (i == P) body += '.';
      body += static_cast<char>('0' + d[i]);
    }
    if (n < P) body.append(static_cast<size_t>(P - n), '0');
    if (n <= P) body += '.';
  } else {
    fixedPoint = false;
    Nox_Bcd copy = *bcd;
    copy.sign = 0;
    double v = 0.0;
    if (cvt_BCD2Float64(&copy, &v, 0) != 0) v = INFINITY;
    char e[40];
    std::snprintf(e, sizeof e, "%.2lE", v);
    std::string s = e;
    size_t at = s.find('E');
    if (at != std::string::npos && at + 2 < s.size()) {
      std::string exp = s.substr(at + 2);
      while (exp.size() < 3) exp = "0" + exp;
      s = s.substr(0, at + 2) + exp;
    }
    body = s;
  }
  std::string out;
  int c = -1;
  const bool trailingOnly = f->high == -127 && f->trailing != '0';
  if (fixedPoint && low != -127 && !trailingOnly) {
    char lead = sign == '+' ? ' ' : '-';
    if (lead == ' ' && f->fill != '0' && f->fill != 0) lead = static_cast<char>(f->fill);
    int width = f->high - low + 3;
    if (cursor) {
      c = f->high - cursorDigit + 1;
      if (cursorDigit < 3 * k) ++c;
    }
    if (low > 3 * k) width += low - 3 * k;
    if (f->high < 3 * k) {
      width -= f->high;
      c -= f->high;
    }
    int pads = width - (static_cast<int>(body.size()) + 1);
    int skipped = 0;
    bool leadWritten = false;
    for (int i = 0; i < pads; ++i) {
      if ((cursor == nullptr || i < c - 1) && f->fill != '0') {
        if (f->fill != 0)
          out += static_cast<char>(f->fill);
        else
          ++skipped;
      } else if (!leadWritten) {
        out += lead;
        leadWritten = true;
      } else {
        out += '0';
      }
    }
    c -= skipped;
    if (!leadWritten) out += lead;
    out += body;
    if (f->trailing != '0' && f->trailing != 0) {  // 0: keep them as well
      for (int i = static_cast<int>(out.size()) - 1; i >= 0 && out[static_cast<size_t>(i)] == '0';
           --i) {
        if (cursor && i <= c) break;
        out[static_cast<size_t>(i)] = static_cast<char>(f->trailing);
      }
    }
  } else {
    out = (sign == '+' ? " " : "-") + body;
    if (fixedPoint && low != -127 && trailingOnly && f->trailing != 0) {
      for (size_t i = out.size(); i-- > 0 && out[i] == '0';) out[i] = static_cast<char>(f->trailing);
    }
  }
  if (!out.empty() && out.back() == '.') out += '0';
  std::snprintf(text, FP2_WORK_MAX + 1, "%s", out.c_str());
  if (cursor) *cursor = c;
}

namespace {

// sprintf(format, number, prefix), bounded: an output never holds more than FP2_TEXT_MAX
// characters, and one that would need more than FP2_WORK_MAX becomes a row of '*'.
void substitute(char* out, const char* format, const char* number, const char* prefix) {
  size_t total = std::strlen(format) + std::strlen(number) + std::strlen(prefix);
  if (total >= FP2_WORK_MAX + 1) {
    std::memset(out, '*', FP2_TEXT_MAX);
    out[FP2_TEXT_MAX] = '\0';
    return;
  }
  char work[2 * FP2_WORK_MAX + 2];
  std::snprintf(work, sizeof work, format, number, prefix);
  size_t kept = std::min<size_t>(std::strlen(work), FP2_TEXT_MAX);
  std::memcpy(out, work, kept);
  out[kept] = '\0';
}

HapCode readAs(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, uint8_t type,
               const uint8_t* mode, va_list* args) {
  const Fp2_AFData* d = r ? *r : nullptr;
  const Fp2_Discipline* disc = d && d->discipline ? *d->discipline : nullptr;
  if (disc == nullptr || disc->get == nullptr) return hap_fail;
  *v = Fp2_Value{};
  v->v.kind = se_dtNumber;
  v->v.lead.valueType = type;
  return disc->get(af, r, v, mode, args);
}

HapCode formatWith(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f, char* out,
                   const uint8_t* mode, va_list* args, const char* fallback) {
  out[0] = '\0';
  const char* format = formatText(af, f, fallback);
  if (format == nullptr) return hap_fail;
  Conversion c = analyse(format);
  if (c.cls == invalid) return hap_formatterError;
  Fp2_Value v;
  HapCode rc = readAs(af, r, &v, valueTypeOf(c.cls), mode, args);
  if (rc != hap_OK) return rc;
  char text[FP2_TEXT_MAX + 1] = "";
  const int32_t i32 = v.v.data.number.word.i32;
  const uint32_t u32 = v.v.data.number.word.u32;
  switch (c.cls) {
    case shortSigned:
      std::snprintf(text, sizeof text, format, static_cast<int>(static_cast<int16_t>(i32 & 0xffff)));
      break;
    case intSigned:
      std::snprintf(text, sizeof text, format, static_cast<int>(i32));
      break;
    case longSigned:
      std::snprintf(text, sizeof text, format, static_cast<long>(i32));
      break;
    case unsignedShort:
    case unsignedInt:
      std::snprintf(text, sizeof text, format, static_cast<unsigned>(u32));
      break;
    case unsignedLong:
      std::snprintf(text, sizeof text, format, static_cast<unsigned long>(u32));
      break;
    case floating:
      std::snprintf(text, sizeof text, format, v.v.data.number.wide.f64);
      break;
    case binary:
      binaryText(text, format, c, u32);
      break;
    case engineering: {
      char number[FP2_WORK_MAX + 1];
      char prefix[2] = {' ', '\0'};
      int8_t digit = af->fpa_getCurrCursor(af, r);
      fp2acc_bcdLayout(af, &v.bcd, f, digit, number, &prefix[0], nullptr);
      substitute(text, format, number, prefix);
      break;
    }
    default:
      return hap_formatterError;
  }
  replaceRadix(af, text);
  std::atomic_ref<int32_t>(af->readoutDigit)
      .store(unitDigit(text, c.literals, std::atomic_ref<char>(af->radix).load()));
  std::snprintf(out, FP2_TEXT_MAX + 1, "%s", text);
  return hap_OK;
}

}  // namespace

#define FP2ACC_FORMAT(Name, fallback)                                                          \
  HapCode fp2acc_##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,      \
                        char* out, const uint8_t* mode, va_list* args) {                      \
    return formatWith(af, r, f, out, mode, args, fallback);                                   \
  }
FP2ACC_FORMAT(numFormatLong, "%ld")
FP2ACC_FORMAT(numFormatULong, "%lu")
FP2ACC_FORMAT(numFormatDouble, "%f")
FP2ACC_FORMAT(binFormat, "%b")
FP2ACC_FORMAT(octFormat, "%lo")
FP2ACC_FORMAT(decFormat, "%ld")
FP2ACC_FORMAT(hexFormat, "%lX")
FP2ACC_FORMAT(intFormat, "%lX")
#undef FP2ACC_FORMAT

HapCode fp2acc_uint64hexFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,
                               char* out, const uint8_t* mode, va_list* args) {
  out[0] = '\0';
  const char* format = formatText(af, f, "%ulX%0ulX");
  if (format == nullptr) return hap_fail;
  Fp2_Value v;
  HapCode rc = readAs(af, r, &v, nox_U64, mode, args);
  if (rc != hap_OK) return rc;
  Nox_Int64 value;  // two words, the high word first
  std::memcpy(&value, fp2u_getValuePtr(&v), sizeof value);
  std::snprintf(out, FP2_TEXT_MAX + 1, format, static_cast<unsigned>(value.hi),
                static_cast<unsigned>(value.lo));
  return hap_OK;
}

HapCode fp2acc_numFmtForCursorMode(Fp2_Instance* d, char* out, const Fp2_NumberFormat* f) {
  out[0] = '\0';
  Fp2_AFHandle* af = d ? d->af : nullptr;
  if (af == nullptr || f == nullptr) return hap_fail;
  Fp2_Value v{};
  v.v.kind = se_dtNumber;
  v.v.lead.valueType = nox_BCD;
  const uint8_t arrayMode = FP2_USE_ARRAY_PTR;
  HapCode rc = af->fpa_getValue(af, d->record, &v, &arrayMode,
                                static_cast<const int16_t*>(d->subops));
  if (rc != hap_OK) return rc;
  char number[FP2_WORK_MAX + 1];
  char prefix[2] = {' ', '\0'};
  int c = 0;
  fp2acc_bcdLayout(af, &v.bcd, f, d->cursorDigit, number, &prefix[0], &c);
  const char* format = formatText(af, f, nullptr);
  if (format == nullptr) return hap_fail;
  replaceRadix(af, number);
  substitute(out, format, number, prefix);
  int literals = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      ++literals;
      ++p;
    } else if (p[0] == '%') {
      break;
    } else {
      ++literals;
    }
  }
  d->displayCursor = static_cast<uint8_t>(c + literals);
  return hap_OK;
}
