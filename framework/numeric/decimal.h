// Decimal and floating-point conversions: BCD numbers, text, 32- and 64-bit integers, floats.
//
// A BCD number holds sixteen decimal digits exactly with a power-of-ten exponent; numbers pass
// between the lexer, the units manager and the formatters in this form. Every conversion
// saturates at the edge of its destination instead of wrapping, and integer results that drop
// digits round to the nearest value with halves away from zero.
//
// Nothing here allocates, locks or keeps state; any task may call it at any time.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"

constexpr int kBcdDigits = 16;

// Value = (-1 if sign) * (the sixteen digits read as one integer) * 10^exponent.
// Zero is all digits 0 with exponent -16. Conversions from integers and doubles give a
// normalised record (first digit not 0); text conversion may keep zeros after the point.
struct Nox_Bcd {
  std::int16_t sign;                 // 0 positive, any other value negative
  std::uint8_t digits[kBcdDigits];   // 0..9, most significant first
  std::int16_t exponent;             // power of ten of the last digit
};
static_assert(sizeof(Nox_Bcd) == 20, "BCD number record is 20 bytes");

// A BCD number with the digits beyond the sixteenth (decimal program data). The exponent of
// bcd already counts the further digits, so bcd alone is the number truncated to 16 digits.
struct Nox_ExtBcd {
  Nox_Bcd bcd;
  const std::uint8_t* extra;  // further digits 0..9, most significant first (null when none)
  std::uint8_t extraCount;
};

// Decimal text ("-12.5E3") to BCD. "+" is ignored, "-" makes the number negative, "."
// ends the integer part, "E"/"e" starts the exponent; only the first sixteen digits are kept
// (later ones are dropped). Spaces are ignored; any other character ends the number.
void atobcd(const char* text, Nox_Bcd* out);

// BCD to integers, rounding half away from zero at the first dropped digit.
// bcdtol saturates at 2147483647 and -2147483648.
std::int32_t bcdtol(const Nox_Bcd* bcd);
// The magnitude (the sign is ignored), saturating at 2^64 - 1.
Nox_Int64 bcdtouint64(const Nox_Bcd* bcd);
// Saturates at the largest positive and the most negative value.
Nox_Int64 bcdtoint64(const Nox_Bcd* bcd);

// BCD to double, correctly rounded; integers of up to 17 digits round half away from zero.
// Beyond the double range the result saturates at the largest finite value (or is 0.0).
double bcdtod(const Nox_Bcd* bcd);
// Adds adjust to the record's exponent (the record keeps the new exponent), then returns 1
// without touching *out when that exponent is outside -322..292, else stores bcdtod and
// returns 0.
int cvt_BCD2Float64(Nox_Bcd* bcd, double* out, std::int16_t adjust);

// Double to a normalised BCD: its exact binary value rounded to sixteen significant digits,
// halves away from zero. Returns 0; for a value that is not
// a finite number returns 1 and stores 0 (not a number) or +-1797693134862315E293 (infinities,
// the largest double rounded down to sixteen digits).
int dtobcd(double x, Nox_Bcd* out);
int cvt_Float642BCD(double x, Nox_Bcd* out);

// Integers to BCD. Values of seventeen to twenty digits are rounded half up to sixteen digits;
// 2^64 - 1 and beyond rounding gives 1844674407370955E4, -2^63 gives -9223372036854776E3.
// The 64-bit value is read only (the pointer form matches the callers' work areas).
void ultobcd(std::uint32_t v, Nox_Bcd* out);
void ltobcd(std::int32_t v, Nox_Bcd* out);
void uint64tobcd(Nox_Int64* v, Nox_Bcd* out);
void int64tobcd(Nox_Int64* v, Nox_Bcd* out);

// Part 0 of an extended BCD is its leading record; part p from 1 holds the further digits
// (p - 1) * 16 .. p * 16 - 1 (zero-padded) with the same sign and exponent (exponent - 16 p),
// so that the parts add up to the whole number. Returns out.
Nox_Bcd* ebcdtobcd(Nox_Bcd* out, const Nox_ExtBcd* in, int part);
// Extended BCD to 64-bit integers with every digit counted. Out of range stores the saturated
// value (0 for a negative number into unsigned) and returns hap_argOutOfRange, else hap_OK.
std::int16_t ebcdtouint64(Nox_Int64* out, const Nox_ExtBcd* in);
std::int16_t ebcdtoint64(Nox_Int64* out, const Nox_ExtBcd* in);

// 64-bit integers to floating point, rounding to nearest with ties away from zero; the signed
// forms convert the magnitude and apply the sign (-2^63 gives exactly -2^63).
double uint64tod(const Nox_Int64* v);
double int64tod(const Nox_Int64* v);
float uint64tof(const Nox_Int64* v);
float int64tof(const Nox_Int64* v);

// Floating point to 64-bit integers, rounding half away from zero. The unsigned forms convert
// the magnitude (the sign is ignored) and saturate at 2^64 - 1; the signed forms saturate at
// the largest positive and most negative value. Not a number gives 0.
Nox_Int64 dtouint64(double x);
Nox_Int64 dtoint64(double x);
Nox_Int64 ftouint64(float x);
Nox_Int64 ftoint64(float x);

// 10^n from tables, for n from -319 to 319; beyond gives +infinity (n > 319) or 0 (n < -319).
double getPower10(int n);
// floor(log10(|x|)), the exponent of x's most significant decimal digit. x must be finite and
// not 0 (those give 0).
int MSDpwr10(double x);

// Classes of a double. The SCPI conventions count: a normal value of magnitude 9.9E37 or
// more is an infinity of its sign, except 9.9099E37..9.9101E37 (positive), a quiet NaN.
enum {
  nox_fpPosNormal = 0,
  nox_fpNegNormal = 1,
  nox_fpPosZero = 2,
  nox_fpNegZero = 3,
  nox_fpPosInf = 4,
  nox_fpNegInf = 5,
  nox_fpPosSubnormal = 6,
  nox_fpNegSubnormal = 7,
  nox_fpSignallingNaN = 8,
  nox_fpQuietNaN = 9,
};
int nox_fpclassify(double x);
int nox_isnan(double x);  // 1 for classes 8 and 9
int nox_isinf(double x);  // 1 for classes 4 and 5

// Formats x as "+d.dddE+xx": sigDigits significant digits (clamped to 2..32), printed with that
// many digits at once, and at least expDigits exponent digits (clamped to 1..4). Digits of that
// text below 10^resExp, and beyond maxSig significant digits, are then rounded off (half away
// from zero) and shown as "0"; a value with no digit left is "+0.0...E+0..". out must hold
// sigDigits + 10 characters. Returns 0; returns 1 with an empty text when x is not finite
// (callers format those themselves).
int cvt_Float642String(double x, char* out, int sigDigits, int expDigits, int resExp, int maxSig);
