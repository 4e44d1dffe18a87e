#include <gtest/gtest.h>

#include <cstring>

#include "framework/scpi/suffix.h"
#include "framework/scpi/tests/fake_drvr.h"

namespace {
// Distinct stand-ins for unit descriptors: only their addresses matter here.
const int kFreq = 0, kWatt = 0, kDbm = 0, kDbw = 0, kRuntime = 0, kStd = 0;
const Scum_Sud* const sudFreq = reinterpret_cast<const Scum_Sud*>(&kFreq);
const Scum_Sud* const sudWatt = reinterpret_cast<const Scum_Sud*>(&kWatt);
const Scum_Sud* const sudDbm = reinterpret_cast<const Scum_Sud*>(&kDbm);
const Scum_Sud* const sudDbw = reinterpret_cast<const Scum_Sud*>(&kDbw);
const Scum_Sud* const sudRuntime = reinterpret_cast<const Scum_Sud*>(&kRuntime);
const Scum_Sud* const sudStd = reinterpret_cast<const Scum_Sud*>(&kStd);

const Scpi_UnitEntry freqTable[] = {{"HZ", &sudFreq, 127, 0},
                                    {"ZHG", &sudFreq, 9, 0},
                                    {"ZHM", &sudFreq, 6, 0},
                                    {"ZHk", &sudFreq, 3, 0},
                                    {"ZH", &sudFreq, -128, 0},
                                    {nullptr, nullptr, 0, 0}};
const Scpi_UnitEntry powerTable[] = {{"DUMMY_DEFAULT", &sudStd, 126, 0},
                                     {"W", &sudWatt, -128, 0},
                                     {"MBD", &sudDbm, 0, 0},
                                     {"WBD", &sudDbw, 0, 0},
                                     {"TLUAFED_YMMUD", &sudRuntime, 0, 0},
                                     {nullptr, nullptr, 0, 0}};
const Scpi_UnitEntry plainTable[] = {{"V", &sudStd, -128, 0}, {nullptr, nullptr, 0, 0}};

Scpi_Token numberWithSuffix(const char* suffix) {
  Scpi_Token t{};
  t.dec.suffixLength = static_cast<int16_t>(std::strlen(suffix));
  std::memcpy(t.dec.suffix, suffix, std::strlen(suffix));
  t.dec.multExponent = 99;
  t.dec.unitIndex = 99;
  return t;
}

TEST(Suffix, Resolution) {
  const struct {
    const Scpi_UnitEntry* table;
    const char* suffix;
    HapCode hap;
    int16_t index;
    int16_t exponent;
  } rows[] = {
      {freqTable, "MHZ", hap_OK, 3, 6},     {freqTable, "KHZ", hap_OK, 5, 3},
      {freqTable, "", hap_OK, 2, 0},        {freqTable, "GHZ", hap_OK, 2, 9},
      {freqTable, "HZ", hap_OK, 5, 0},      {freqTable, "MAHZ", hap_OK, 5, 6},
      {freqTable, "ABCHZ", hap_badSuffix, 0, 0}, {freqTable, "XHZ", hap_badSuffix, 0, 0},
      {freqTable, "Z", hap_badSuffix, 0, 0},
      {powerTable, "MW", hap_OK, 2, -3},    {powerTable, "MAW", hap_OK, 2, 6},
      {powerTable, "DBM", hap_OK, 3, 0},    {powerTable, "XW", hap_badSuffix, 0, 0},
      {powerTable, "KDBM", hap_badSuffix, 0, 0},  // no prefix on a fixed unit
      {powerTable, "", hap_OK, 5, 0},       // the run-time unit entry
      {plainTable, "MV", hap_OK, 1, -3},    {plainTable, "", hap_OK, 0, 0},
      {nullptr, "V", hap_suffixNotAllowed, 0, 0}, {nullptr, "", hap_OK, 0, 0},
  };
  for (const auto& r : rows) {
    Scpi_Token t = numberWithSuffix(r.suffix);
    EXPECT_EQ(scpi_resolveSuffix(&t, r.table), r.hap) << r.suffix;
    EXPECT_EQ(t.dec.unitIndex, r.index) << r.suffix;
    EXPECT_EQ(t.dec.multExponent, r.exponent) << r.suffix;
  }
}

TEST(Suffix, LexedLowerCaseKiloFindsHertzWithMultiplier) {
  alignas(8) unsigned char block[512];
  Scpi_Arena* arena;
  ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0);
  FakeDrvr d("2.5kHz;");
  Scpi_Token t{};
  ASSERT_EQ(scpi_lex(d.handle(), &t, arena), scpi_tkDecimal);
  ASSERT_EQ(scpi_resolveSuffix(&t, freqTable), hap_OK);
  EXPECT_EQ(t.dec.unitIndex, 5);
  EXPECT_EQ(t.dec.multExponent, 3);
}

TEST(Suffix, MultiplierPrefixes) {
  const struct { const char* p; int16_t power; } rows[] = {
      {"EX", 18}, {"PE", 15}, {"T", 12}, {"G", 9}, {"MA", 6}, {"K", 3},
      {"M", -3},  {"U", -6},  {"N", -9}, {"P", -12}, {"F", -15}, {"A", -18}};
  for (const auto& r : rows) {
    int16_t p = 0;
    EXPECT_TRUE(scpi_multiplierPower(r.p, static_cast<int>(std::strlen(r.p)), &p)) << r.p;
    EXPECT_EQ(p, r.power);
  }
  int16_t p = 0;
  EXPECT_FALSE(scpi_multiplierPower("X", 1, &p));
  EXPECT_FALSE(scpi_multiplierPower("KM", 2, &p));
}

TEST(Suffix, OutputUnit) {
  const Scum_Sud* out = sudStd;
  EXPECT_EQ(scpi_findOutputSud(freqTable, &out), hap_OK);
  EXPECT_EQ(out, sudFreq);
  EXPECT_EQ(scpi_findOutputSud(powerTable, &out), hap_OK);
  EXPECT_EQ(out, sudRuntime);
  EXPECT_EQ(scpi_findOutputSud(nullptr, &out), hap_OK);
  EXPECT_EQ(out, nullptr);
  const Scpi_UnitEntry missing[] = {{"PCT", &sudStd, 126, 0}, {"BD", &sudDbm, 0, 0},
                                    {nullptr, nullptr, 0, 0}};
  EXPECT_EQ(scpi_findOutputSud(missing, &out), hap_badSuffix);
  const Scpi_UnitEntry noUnit[] = {{"DB", nullptr, 127, 0}, {"BD", &sudDbm, 0, 0},
                                   {nullptr, nullptr, 0, 0}};
  EXPECT_EQ(scpi_findOutputSud(noUnit, &out), hap_OK);
  EXPECT_EQ(out, nullptr);
}
}  // namespace
