/*
 * Matches the unit suffix of a numeric parameter against a table of units and finds its power of
 * ten, its row and the unit used for output. Resolving a token first fills in the table's default
 * when no suffix was given, then searches the rows, which in turn looks up a multiplier prefix.
 * Row 0 may be a header that names the default instead of being a unit. Row numbers count from 1,
 * and 0 means none.
 */
#include "framework/scpi/suffix.h"

#include <cstring>

namespace {
struct Multiplier {
  const char* text;
  int16_t power;
};
// The order does not matter, since a prefix must match in its full length: "M" is -3 and "MA" is
// 6. Only capitals match.
const Multiplier kMultipliers[] = {{"EX", 18}, {"PE", 15}, {"T", 12}, {"G", 9},
                                   {"MA", 6},  {"K", 3},   {"M", -3}, {"U", -6},
                                   {"N", -9},  {"P", -12}, {"F", -15}, {"A", -18}};
}  // namespace

bool scpi_multiplierPower(const char* prefix, int length, int16_t* power) {
  for (const Multiplier& m : kMultipliers) {
    if (static_cast<int>(std::strlen(m.text)) == length && std::memcmp(m.text, prefix, length) == 0) {
      *power = m.power;
      return true;
    }
  }
  return false;
}

int16_t scpi_checkSuffix(int16_t length, const char* text, const Scpi_UnitEntry* first,
                         int16_t* exponentOut) {
  if (first == nullptr || text == nullptr || length <= 0) return 0;
  int16_t position = 0;
  for (const Scpi_UnitEntry* e = first; e->name != nullptr; ++e) {
    ++position;
    int m = static_cast<int>(std::strlen(e->name));
    if (m > length) continue;
    bool match = true;
    // Unit names are stored backwards and compared from the end of the text. Against "MAHZ" the
    // name "ZH" matches and leaves "MA" in front, power 6.
    for (int j = 0; j < m && match; ++j) match = e->name[j] == text[length - 1 - j];
    if (!match) continue;
    int before = length - m;
    if (before > 2) continue;
    if (before == 0) {
      if (exponentOut) *exponentOut = e->exponent == SCPI_UNIT_MULTIPLIER ? 0 : e->exponent;
      return position;
    }
    int16_t power = 0;
    // Only rows marked as multiplier accept a prefix; otherwise the search goes on with the next
    // row.
    if (e->exponent == SCPI_UNIT_MULTIPLIER && scpi_multiplierPower(text, before, &power)) {
      if (exponentOut) *exponentOut = power;
      return position;
    }
  }
  return 0;
}

HapCode scpi_resolveSuffix(Scpi_Token* t, const Scpi_UnitEntry* table) {
  t->dec.multExponent = 0;
  t->dec.unitIndex = 0;
  if (t->dec.suffixLength <= 0 && table != nullptr) {
    if (table[0].exponent == SCPI_UNIT_HDR_FIRST) {
      // Index 2 is table[1], the first unit after the header.
      if (table[0].name != nullptr && table[1].name != nullptr) t->dec.unitIndex = 2;
      return hap_OK;
    }
    if (table[0].exponent == SCPI_UNIT_HDR_NAMED && table[0].name != nullptr) {
      size_t n = std::strlen(table[0].name);
      if (n > SCPI_SUFFIX_MAX) n = SCPI_SUFFIX_MAX;
      // Treats the default name as if it had been sent, so the search below handles both alike.
      std::memcpy(t->dec.suffix, table[0].name, n);
      t->dec.suffixLength = static_cast<int16_t>(n);
    }
  }
  if (t->dec.suffixLength <= 0) return hap_OK;
  if (table == nullptr) return hap_suffixNotAllowed;
  bool skipHeader = table[0].exponent > 125;
  const Scpi_UnitEntry* first = skipHeader ? (table[0].name ? table + 1 : table) : table;
  int16_t exponent = 0;
  int16_t pos = scpi_checkSuffix(t->dec.suffixLength, t->dec.suffix, first, &exponent);
  if (pos == 0) return hap_badSuffix;
  // The search started one row later, so the header is added back.
  t->dec.unitIndex = static_cast<int16_t>(skipHeader ? pos + 1 : pos);
  t->dec.multExponent = exponent;
  return hap_OK;
}

HapCode scpi_findOutputSud(const Scpi_UnitEntry* table, const Scum_Sud** out) {
  *out = nullptr;
  if (table == nullptr || table[0].name == nullptr || table[0].unit == nullptr ||
      *table[0].unit == nullptr)
    return hap_OK;
  if (table[0].exponent == SCPI_UNIT_HDR_FIRST) {
    if (table[1].name == nullptr || table[1].unit == nullptr) return hap_badSuffix;
    *out = *table[1].unit;
    return hap_OK;
  }
  int16_t exponent = 0;
  int16_t pos = scpi_checkSuffix(static_cast<int16_t>(std::strlen(table[0].name)), table[0].name,
                                 table + 1, &exponent);
  // The position counts from table + 1, so it indexes table directly.
  if (pos == 0 || table[pos].unit == nullptr) return hap_badSuffix;
  *out = *table[pos].unit;
  return hap_OK;
}
