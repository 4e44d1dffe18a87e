// Engineering notation: a value scaled by a power of 1000 and shown with its SI prefix and unit
// ("      1.5000 GHz"). Decibel units ("dB", "dBm", ...) are printed unscaled.
//
// Prefixes from 1000^-6 to 1000^5: "a", "f", "p", "n", the single byte 0xED (micro), "m", none,
// "k", "M", "G", "T", "EX". A value outside that range is printed unscaled in exponent form.
//
// Width and precision are clamped to 0..kMaxWidth and 0..kMaxPrecision before they reach a
// format; every text is written with bounded formatting and a number that does not fit its text
// is cut. Both functions use only their arguments and locals: any task may call them.
#pragma once

#include <cstddef>

// Size of the number and prefix texts of formatEng (15 characters and the terminating zero).
inline constexpr std::size_t kEngTextSize = 16;
// Size of the result text of formatEngUnits, and of every value object's text buffer.
inline constexpr std::size_t kObjTextSize = 300;

namespace eng {

inline constexpr int kMaxWidth = 40;
inline constexpr int kMaxPrecision = 17;

// The magnitude: the value when it is greater than zero, else the value times -1.
double fabs(double value);
int clampWidth(int width);
int clampPrecision(int precision);

}  // namespace eng

// Writes the scaled number ("%#<width>.<precision>g") into `number` and the prefix into `prefix`,
// each a text of kEngTextSize characters.
void formatEng(char* number, char* prefix, double value, int width, int precision);

// Writes "<number> <prefix><unit>" into `result`, a text of kObjTextSize characters. The number is
// formatted with "%<width>.<precision>g" for decibel units, else by formatEng. `unit` is not null.
void formatEngUnits(char* result, double value, const char* unit, int width, int precision);
