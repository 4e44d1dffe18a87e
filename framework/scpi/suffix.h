// Unit suffixes: matching a decimal number's suffix (50MHZ, -30DBM, 10MW) against the unit table
// of its parameter, and choosing the output unit of a numeric response.
//
// A unit table is an array of Scpi_UnitEntry ended by an entry whose name is null. The first
// entry is a header whose exponent says what a number without suffix means:
//   127  the first entry after the header (the header's name is the base unit's text);
//   126  the suffix the header names (written forwards), resolved as if it had been typed.
// Other entries hold their unit text written backwards (DBM as "MBD") and either a fixed power of
// ten or -128 for a unit that takes an IEEE 488.2 multiplier prefix (K, MA, M, U, ...).
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/scpi/lexer.h"

struct Scum_Sud;

constexpr int16_t SCPI_UNIT_MULTIPLIER = -128;  // entry exponent: takes a prefix
constexpr int16_t SCPI_UNIT_HDR_FIRST = 127;    // header: no suffix means the first entry
constexpr int16_t SCPI_UNIT_HDR_NAMED = 126;    // header: no suffix means the named suffix

struct Scpi_UnitEntry {
  const char* name;              // backwards (forwards in the header); null ends the table
  const Scum_Sud* const* unit;   // the published descriptor variable of the unit
  int16_t exponent;
  uint16_t reserved;
};

// Position (1-based, counted from `first`) of the first entry matching the `length` characters of
// `text`, or 0. *exponentOut gets the power of ten of the match (entry exponent or prefix power).
int16_t scpi_checkSuffix(int16_t length, const char* text, const Scpi_UnitEntry* first,
                         int16_t* exponentOut);
// Resolves a decimal token's suffix against `table` (may be null): sets the token's unit index
// (1-based in the whole table, 0 none) and multiplier exponent. hap_OK, hap_suffixNotAllowed
// (a suffix and no table) or hap_badSuffix (no entry matches).
HapCode scpi_resolveSuffix(Scpi_Token* token, const Scpi_UnitEntry* table);
// The unit a response is written in: *out is null when the value needs no conversion.
// hap_OK, or hap_badSuffix when the header names a unit that is not among the entries.
HapCode scpi_findOutputSud(const Scpi_UnitEntry* table, const Scum_Sud** out);
// Power of ten of a one- or two-character multiplier prefix; false when it is none.
bool scpi_multiplierPower(const char* prefix, int length, int16_t* power);
