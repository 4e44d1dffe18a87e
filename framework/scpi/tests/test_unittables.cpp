/*
 * Checks how the unit tables turn a number's typed suffix into a power of ten and a unit
 * descriptor. Two tests start from text: the lexer makes a decimal token, scpi_resolveSuffix
 * writes the exponent and unit index into it, and the index is followed to its descriptor. Another
 * fills the token by hand to reach entries that typing cannot. The remaining two walk the list in
 * kTables and compare layout, entry counts and output units. A unit index is a position in its own
 * table, so inserting or moving an entry changes the expected numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "framework/scpi/lexer.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "framework/scpi/unittables.h"
#include "framework/units/suds.h"

namespace {
using SudVar = const Scum_Sud* const*;

// Counts up to the null name that ends a table. The header is counted too, so the frequency table
// gives 5: header, GHZ, MHZ, kHZ, HZ. The table itself must not be null.
int entryCount(const Scpi_UnitEntry* table) {
  int n = 0;
  while (table[n].name != nullptr) ++n;
  return n;
}

// The descriptor a resolved unit index stands for, or null for index 0.
const Scum_Sud* resolvedSud(const Scpi_UnitEntry* table, int16_t unitIndex) {
  // Valid indexes run from 1 to the entry count. Others yield null instead of a read outside the
  // table. The null check has to come first, because entryCount reads through the pointer.
  if (table == nullptr || unitIndex <= 0 || unitIndex > entryCount(table)) return nullptr;
  // Index 3 reads table[2], since indexes start at 1 and the header takes the first. An entry
  // holds the address of a descriptor pointer, hence the extra dereference.
  return *table[unitIndex - 1].unit;
}

// Gives each test its own arena inside block, so nothing lexed in one test carries over to the
// next. The arena is not reset between the lexer calls of one test, so block has to last for all
// of its rows.
struct UnitTablesTest : ::testing::Test {
  alignas(8) unsigned char block[5000];
  Scpi_Arena* arena = nullptr;
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no row is lexed after a
  // failed arena setup.
  void SetUp() override { ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0); }
  // Lexes `text` (followed by ';') as a decimal number, as a parameter arrives.
  bool lexDecimal(const std::string& text, Scpi_Token* token) {
    // The driver is gone when this returns, while callers go on using the token. The suffix
    // survives because its characters are stored in the token itself.
    FakeDrvr d(text + ";");
    *token = Scpi_Token{};
    return scpi_lex(d.handle(), token, arena) == scpi_tkDecimal;
  }
};

// One input and what resolving it must leave in the token. The exponent is the power of ten the
// suffix stands for: 50MHZ gives 6 through the MHZ entry at index 3, and 50KHZ gives 3 through the
// HZ entry at index 5 with K as multiplier. The descriptor is held as the address of its variable
// and read only when a row is compared.
struct ResolveRow {
  const char* input;
  const Scpi_UnitEntry* table;
  HapCode hap;
  int16_t exponent;
  int16_t unitIndex;
  SudVar sud;  // null: no descriptor
};

// The meaning of M depends on the table: 10MW gives -3 and 10MAW gives 6, but 50MHZ gives 6
// because MHZ has its own entry. Multipliers work before HZ, W and PCT but are refused before DB
// and DBM, as 3KDB and 5MDBM show. A bare number has exponent 0 and takes the table's default
// entry, such as 17 in a power table.
TEST_F(UnitTablesTest, ResolvesLexedNumbersAgainstTheShippedTables) {
  const ResolveRow rows[] = {
      // frequency: 1 header, 2 GHZ, 3 MHZ, 4 kHZ, 5 HZ
      {"50MHZ", scpi_unitsFrequency, hap_OK, 6, 3, &sud_freq64},
      {"1GHZ", scpi_unitsFrequency, hap_OK, 9, 2, &sud_freq64},
      {"2.5KHZ", scpi_unitsFrequency, hap_OK, 3, 5, &sud_freq64},
      {"2.5 khz", scpi_unitsFrequency, hap_OK, 3, 5, &sud_freq64},
      {"50KHZ", scpi_unitsFrequency, hap_OK, 3, 5, &sud_freq64},
      {"5MAHZ", scpi_unitsFrequency, hap_OK, 6, 5, &sud_freq64},
      {"7UHZ", scpi_unitsFrequency, hap_OK, -6, 5, &sud_freq64},
      {"10HZ", scpi_unitsFrequency, hap_OK, 0, 5, &sud_freq64},
      {"50", scpi_unitsFrequency, hap_OK, 0, 2, &sud_freq64},
      {"5ABCHZ", scpi_unitsFrequency, hap_badSuffix, 0, 0, nullptr},
      {"5XHZ", scpi_unitsFrequency, hap_badSuffix, 0, 0, nullptr},
      {"5W", scpi_unitsFrequency, hap_badSuffix, 0, 0, nullptr},
      // sample counts: M is mega
      {"5M", scpi_unitsSamples, hap_OK, 6, 3, &sud_samp64},
      {"5G", scpi_unitsSamples, hap_OK, 9, 2, &sud_samp64},
      {"5", scpi_unitsSamples, hap_OK, 0, 2, &sud_samp64},
      {"5KM", scpi_unitsSamples, hap_badSuffix, 0, 0, nullptr},
      // display resolution
      {"3", scpi_unitsResolution, hap_OK, 0, 2, &sud_sud_resolution},
      {"3DB", scpi_unitsResolution, hap_OK, 0, 3, &sud_sud_resolution},
      {"3DUMMY", scpi_unitsResolution, hap_OK, 0, 2, &sud_sud_resolution},
      {"3KDB", scpi_unitsResolution, hap_badSuffix, 0, 0, nullptr},
      // power: 2 W, 3 DBM, 10 DBW, 11 DBMW, 17 run-time
      {"10MW", scpi_unitsPowerWindow1, hap_OK, -3, 2, &sud_plend_wattsF64_wattsF64},
      {"10MAW", scpi_unitsPowerWindow1, hap_OK, 6, 2, &sud_plend_wattsF64_wattsF64},
      {"10W", scpi_unitsPowerWindow1, hap_OK, 0, 2, &sud_plend_wattsF64_wattsF64},
      {"-30DBM", scpi_unitsPowerWindow1, hap_OK, 0, 3, &sud_plend_dbmF64_wattsF64},
      {"3DBW", scpi_unitsPowerWindow1, hap_OK, 0, 10, &sud_plend_dbwF64_wattsF64},
      {"3DBMW", scpi_unitsPowerWindow1, hap_OK, 0, 11, &sud_plend_dbmwF64_wattsF64},
      {"10XW", scpi_unitsPowerWindow1, hap_badSuffix, 0, 0, nullptr},
      {"5MDBM", scpi_unitsPowerWindow1, hap_badSuffix, 0, 0, nullptr},
      {"5", scpi_unitsPowerWindow1, hap_OK, 0, 17, &sud_plend_window1_scpiPowerUnitF64_WattsF64},
      {"5", scpi_unitsPowerChT, hap_OK, 0, 17, &sud_plend_chT_scpiPowerUnitF64_WattsF64},
      {"5", scpi_unitsPowerWindow4, hap_OK, 0, 17, &sud_plend_window4_scpiPowerUnitF64_WattsF64},
      // ratio: 2 PCT, 3 DB, 4 run-time
      {"12PCT", scpi_unitsRatioWindow3, hap_OK, 0, 2, &sud_plend_percentF64_unitlessF64},
      {"12MPCT", scpi_unitsRatioWindow3, hap_OK, -3, 2, &sud_plend_percentF64_unitlessF64},
      {"3DB", scpi_unitsRatioWindow3, hap_OK, 0, 3, &sud_plend_dbF64_unitlessF64},
      {"3", scpi_unitsRatioWindow3, hap_OK, 0, 4, &sud_plend_window3_scpiRatioUnitF64_unitlessF64},
      {"3", scpi_unitsRatioWindow2, hap_OK, 0, 4, &sud_plend_window2_scpiRatioUnitF64_unitlessF64},
      {"3DBM", scpi_unitsRatioWindow3, hap_badSuffix, 0, 0, nullptr},
      // fixed ratio
      {"3", scpi_unitsRatioDefaultDb, hap_OK, 0, 3, &sud_plend_dbF64_unitlessF64},
      {"3PCT", scpi_unitsRatioDefaultDb, hap_OK, 0, 2, &sud_plend_percentF64_unitlessF64},
      {"3", scpi_unitsRatioDefaultPct, hap_OK, 0, 2, &sud_plend_percentF64_unitlessF64},
      {"3DB", scpi_unitsRatioDefaultPct, hap_OK, 0, 3, &sud_plend_dbF64_unitlessF64},
      {"3", scpi_unitsDbOnly, hap_OK, 0, 2, &sud_plend_dbF64_unitlessF64},
      {"3PCT", scpi_unitsDbOnly, hap_badSuffix, 0, 0, nullptr},
      {"3", scpi_unitsPctOnly, hap_OK, 0, 2, &sud_plend_percentF64_unitlessF64},
      {"3KPCT", scpi_unitsPctOnly, hap_OK, 3, 2, &sud_plend_percentF64_unitlessF64},
      {"3DB", scpi_unitsPctOnly, hap_badSuffix, 0, 0, nullptr},
      // fixed power
      {"-30", scpi_unitsDbmOnly, hap_OK, 0, 2, &sud_plend_dbmF64_wattsF64},
      {"-30DBM", scpi_unitsDbmOnly, hap_OK, 0, 2, &sud_plend_dbmF64_wattsF64},
      {"1W", scpi_unitsDbmOnly, hap_badSuffix, 0, 0, nullptr},
      // run-time unit only: no typed suffix is accepted from the lexer
      {"3", scpi_unitsDisplayTrace1, hap_OK, 0, 2, &sud_plend_scpiunitlessF64_trace1_dBmW_F64},
      {"3", scpi_unitsDisplayLowerWindow, hap_OK, 0, 2,
       &sud_plend_scpiunitlessF64_lowerWindow_F64},
      {"3DBM", scpi_unitsDisplayTrace1, hap_badSuffix, 0, 0, nullptr},
      // no table: a number without suffix passes, a suffix is refused
      {"5", nullptr, hap_OK, 0, 0, nullptr},
      {"5HZ", nullptr, hap_suffixNotAllowed, 0, 0, nullptr},
  };
  for (const ResolveRow& r : rows) {
    Scpi_Token t;
    // An input that does not lex as a decimal ends the whole test, since the dec fields checked
    // below would mean nothing. The later mismatches only mark their row and let the loop go on.
    ASSERT_TRUE(lexDecimal(r.input, &t)) << r.input;
    // No row expects 99, so a field the resolver leaves unwritten fails its check. This matters
    // most for refused suffixes: after 5W against the frequency table both fields must read 0.
    t.dec.multExponent = 99;
    t.dec.unitIndex = 99;
    EXPECT_EQ(scpi_resolveSuffix(&t, r.table), r.hap) << r.input;
    EXPECT_EQ(t.dec.multExponent, r.exponent) << r.input;
    EXPECT_EQ(t.dec.unitIndex, r.unitIndex) << r.input;
    // Descriptors are compared by address, not by content. A refused suffix leaves index 0, which
    // resolvedSud turns into null, matching the row's null descriptor.
    EXPECT_EQ(resolvedSud(r.table, t.dec.unitIndex), r.sud ? *r.sud : nullptr) << r.input;
  }
}

// Suffixes the lexer never delivers (lower case, underscore) still find their entries when
// resolved directly: the kHZ and DUMMY_DEFAULT entries are present, only unreachable by typing.
TEST_F(UnitTablesTest, EntriesReachableOnlyWithoutTheLexer) {
  // Given directly, kHZ lands on entry 4, whereas the typed "2.5 khz" above ends at entry 5 with K
  // as multiplier. DUMMY_DEFAULT reaches the last entry, 17 in a power table and 2 in a display
  // table.
  const ResolveRow rows[] = {
      {"kHZ", scpi_unitsFrequency, hap_OK, 3, 4, &sud_freq64},
      {"DUMMY_DEFAULT", scpi_unitsPowerWindow2, hap_OK, 0, 17,
       &sud_plend_window2_scpiPowerUnitF64_WattsF64},
      {"DUMMY_DEFAULT", scpi_unitsDisplayRecorder1, hap_OK, 0, 2,
       &sud_plend_scpiunitlessF64_recorder1_F64},
  };
  for (const ResolveRow& r : rows) {
    Scpi_Token t{};
    // The length travels beside the text, so the copy below leaves out the terminating NUL: "kHZ"
    // is three characters with length 3.
    t.dec.suffixLength = static_cast<int16_t>(std::strlen(r.input));
    std::memcpy(t.dec.suffix, r.input, std::strlen(r.input));
    EXPECT_EQ(scpi_resolveSuffix(&t, r.table), r.hap) << r.input;
    EXPECT_EQ(t.dec.multExponent, r.exponent) << r.input;
    EXPECT_EQ(t.dec.unitIndex, r.unitIndex) << r.input;
    // The descriptor is dereferenced without a null check here, so a row added to this test must
    // name one.
    EXPECT_EQ(resolvedSud(r.table, t.dec.unitIndex), *r.sud) << r.input;
  }
}

// These tables agree on entries 2 to 16. The last entry, the run-time unit, belongs to one table
// each, which is why the rows below leave it out.
const Scpi_UnitEntry* const kPowerTables[] = {scpi_unitsPowerChT, scpi_unitsPowerWindow1,
                                              scpi_unitsPowerWindow2, scpi_unitsPowerWindow3,
                                              scpi_unitsPowerWindow4};

// The rows cover indexes 2 to 16, so 15 suffixes in 5 tables make 75 lookups. Only plain W takes a
// multiplier: 1UW gives -6 at entry 2. In 1DBUW the U is part of the unit name, so it gives
// exponent 0 at entry 12 and must not be taken for a W with something in front.
TEST_F(UnitTablesTest, EveryPowerSuffixPicksItsDescriptorInEveryPowerTable) {
  const struct { const char* input; int16_t exponent; int16_t unitIndex; SudVar sud; } rows[] = {
      {"1UW", -6, 2, &sud_plend_wattsF64_wattsF64},
      {"1DBM", 0, 3, &sud_plend_dbmF64_wattsF64},
      {"1DBEXW", 0, 4, &sud_plend_dbexwF64_wattsF64},
      {"1DBPEW", 0, 5, &sud_plend_dbpewF64_wattsF64},
      {"1DBTW", 0, 6, &sud_plend_dbtwF64_wattsF64},
      {"1DBGW", 0, 7, &sud_plend_dbgwF64_wattsF64},
      {"1DBMAW", 0, 8, &sud_plend_dbmawF64_wattsF64},
      {"1DBKW", 0, 9, &sud_plend_dbkwF64_wattsF64},
      {"1DBW", 0, 10, &sud_plend_dbwF64_wattsF64},
      {"1DBMW", 0, 11, &sud_plend_dbmwF64_wattsF64},
      {"1DBUW", 0, 12, &sud_plend_dbuwF64_wattsF64},
      {"1DBNW", 0, 13, &sud_plend_dbnwF64_wattsF64},
      {"1DBPW", 0, 14, &sud_plend_dbpwF64_wattsF64},
      {"1DBFW", 0, 15, &sud_plend_dbfwF64_wattsF64},
      {"1DBAW", 0, 16, &sud_plend_dbawF64_wattsF64},
  };
  for (const Scpi_UnitEntry* table : kPowerTables) {
    for (const auto& r : rows) {
      // Lexed afresh for each table, because scpi_resolveSuffix writes its result into the token.
      Scpi_Token t;
      ASSERT_TRUE(lexDecimal(r.input, &t)) << r.input;
      ASSERT_EQ(scpi_resolveSuffix(&t, table), hap_OK) << r.input;
      EXPECT_EQ(t.dec.multExponent, r.exponent) << r.input;
      EXPECT_EQ(t.dec.unitIndex, r.unitIndex) << r.input;
      EXPECT_EQ(resolvedSud(table, t.dec.unitIndex), *r.sud) << r.input;
    }
  }
}

// Expected shape of one table. Both descriptors are kept as addresses of their variables, but they
// are used differently: the header's is compared with the entry's unit field as it stands, while
// the output's is dereferenced first.
struct TableRow {
  const char* what;
  const Scpi_UnitEntry* table;
  const char* header;
  int16_t headerExponent;
  SudVar headerSud;
  int entries;     // header included, end marker not
  SudVar output;   // what scpi_findOutputSud gives
};

// The header's descriptor and the output unit are separate facts: "power w1" has sud_std_float64
// in its header but puts out the run-time descriptor of window 1. A new table needs a row here and
// new totals in the test below.
const TableRow kTables[] = {
    {"frequency", scpi_unitsFrequency, "HZ", 127, &sud_freq64, 5, &sud_freq64},
    {"samples", scpi_unitsSamples, "M", 127, &sud_samp64, 3, &sud_samp64},
    {"resolution", scpi_unitsResolution, "DB", 127, &sud_std_float64, 3, &sud_sud_resolution},
    {"power chT", scpi_unitsPowerChT, "DUMMY_DEFAULT", 126, &sud_std_float64, 17,
     &sud_plend_chT_scpiPowerUnitF64_WattsF64},
    {"power w1", scpi_unitsPowerWindow1, "DUMMY_DEFAULT", 126, &sud_std_float64, 17,
     &sud_plend_window1_scpiPowerUnitF64_WattsF64},
    {"power w2", scpi_unitsPowerWindow2, "DUMMY_DEFAULT", 126, &sud_std_float64, 17,
     &sud_plend_window2_scpiPowerUnitF64_WattsF64},
    {"power w3", scpi_unitsPowerWindow3, "DUMMY_DEFAULT", 126, &sud_std_float64, 17,
     &sud_plend_window3_scpiPowerUnitF64_WattsF64},
    {"power w4", scpi_unitsPowerWindow4, "DUMMY_DEFAULT", 126, &sud_std_float64, 17,
     &sud_plend_window4_scpiPowerUnitF64_WattsF64},
    {"ratio w1", scpi_unitsRatioWindow1, "DUMMY_DEFAULT", 126, &sud_std_float64, 4,
     &sud_plend_window1_scpiRatioUnitF64_unitlessF64},
    {"ratio w2", scpi_unitsRatioWindow2, "DUMMY_DEFAULT", 126, &sud_std_float64, 4,
     &sud_plend_window2_scpiRatioUnitF64_unitlessF64},
    {"ratio w3", scpi_unitsRatioWindow3, "DUMMY_DEFAULT", 126, &sud_std_float64, 4,
     &sud_plend_window3_scpiRatioUnitF64_unitlessF64},
    {"ratio w4", scpi_unitsRatioWindow4, "DUMMY_DEFAULT", 126, &sud_std_float64, 4,
     &sud_plend_window4_scpiRatioUnitF64_unitlessF64},
    {"ratio default DB", scpi_unitsRatioDefaultDb, "DB", 126, &sud_std_float64, 3,
     &sud_plend_dbF64_unitlessF64},
    {"ratio default PCT", scpi_unitsRatioDefaultPct, "PCT", 126, &sud_std_float64, 3,
     &sud_plend_percentF64_unitlessF64},
    {"DB only", scpi_unitsDbOnly, "DB", 127, &sud_std_float64, 2, &sud_plend_dbF64_unitlessF64},
    {"PCT only", scpi_unitsPctOnly, "PCT", 127, &sud_std_float64, 2,
     &sud_plend_percentF64_unitlessF64},
    {"DBM only", scpi_unitsDbmOnly, "DBM", 127, &sud_std_float64, 2, &sud_plend_dbmF64_wattsF64},
    {"display w1", scpi_unitsDisplayWindow1, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_window1_F64},
    {"display w2", scpi_unitsDisplayWindow2, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_window2_F64},
    {"display w3", scpi_unitsDisplayWindow3, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_window3_F64},
    {"display w4", scpi_unitsDisplayWindow4, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_window4_F64},
    {"display upper", scpi_unitsDisplayUpperWindow, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_upperWindow_F64},
    {"display lower", scpi_unitsDisplayLowerWindow, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_lowerWindow_F64},
    {"display recorder1", scpi_unitsDisplayRecorder1, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_recorder1_F64},
    {"display recorder2", scpi_unitsDisplayRecorder2, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_recorder2_F64},
    {"display trace1", scpi_unitsDisplayTrace1, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_trace1_dBmW_F64},
    {"display trace2", scpi_unitsDisplayTrace2, "DUMMY_DEFAULT", 127, &sud_std_float64, 2,
     &sud_plend_scpiunitlessF64_trace2_dBmW_F64},
};

TEST(UnitTables, TwentySevenTablesWithTheirHeadersAndEntryCounts) {
  // The entry total at the end holds only for this number of rows, so an added or dropped row
  // stops the test here.
  ASSERT_EQ(std::size(kTables), 27u);
  int total = 0;
  for (const TableRow& r : kTables) {
    const Scpi_UnitEntry* t = r.table;
    EXPECT_STREQ(t[0].name, r.header) << r.what;
    EXPECT_EQ(t[0].exponent, r.headerExponent) << r.what;
    // Compares which variable the header points to. Two variables holding the same descriptor
    // would still count as different.
    EXPECT_EQ(t[0].unit, r.headerSud) << r.what;
    EXPECT_EQ(entryCount(t), r.entries) << r.what;
    total += entryCount(t);
    for (int i = 0; i < entryCount(t); ++i) {
      // Has to be fatal, because the next check dereferences this pointer.
      ASSERT_NE(t[i].unit, nullptr) << r.what << " entry " << i + 1;
      EXPECT_NE(*t[i].unit, nullptr) << r.what << " entry " << i + 1;
      EXPECT_EQ(t[i].reserved, 0) << r.what << " entry " << i + 1;
    }
    // A "DUMMY_DEFAULT" header goes with a last entry of the same text reversed.
    if (std::strcmp(r.header, "DUMMY_DEFAULT") == 0) {
      // Gives "TLUAFED_YMMUD". The stored name reads backwards, yet resolving the forward spelling
      // lands on this same last entry, as the direct lookups above show.
      std::string reversed = r.header;
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(t[entryCount(t) - 1].name, reversed) << r.what;
    }
  }
  // Made up of 11 entries for frequency, samples and resolution, 85 for five power tables, 16 for
  // four ratio tables with a run-time unit, 6 for the two ratio tables with a fixed default, 6 for
  // the three single-unit tables and 20 for ten display tables.
  EXPECT_EQ(total, 144);
  // Every table is its own array.
  for (size_t i = 0; i < std::size(kTables); ++i)
    for (size_t j = i + 1; j < std::size(kTables); ++j)
      EXPECT_NE(kTables[i].table, kTables[j].table) << kTables[i].what << " " << kTables[j].what;
}

// Wherever the first test resolves a bare number against a table, the output unit expected here is
// that same descriptor.
TEST(UnitTables, OutputUnitOfEveryTable) {
  for (const TableRow& r : kTables) {
    // Starts at null for each row, so a result left over from the previous table cannot hide a
    // call that wrote nothing.
    const Scum_Sud* out = nullptr;
    EXPECT_EQ(scpi_findOutputSud(r.table, &out), hap_OK) << r.what;
    EXPECT_EQ(out, *r.output) << r.what;
  }
  // Starts non-null, so reading null afterwards proves that the call wrote it. Having no table
  // counts as success without a unit, not as an error.
  const Scum_Sud* out = *kTables[0].output;
  EXPECT_EQ(scpi_findOutputSud(nullptr, &out), hap_OK);
  EXPECT_EQ(out, nullptr);
}
}  // namespace
