// The instrument's unit suffixes show their values as the LCD does: each suffix's readout and
// external number formats, with the instrument's message catalogue, through the engine's number
// formatter.
#include <gtest/gtest.h>

#include <string>

#include "framework/fpanel/fp2acc.h"
#include "framework/fpanel/tests/fp_fixture.h"
#include "generated/catalogues/mcat.h"
#include "generated/fpanel/fpanel.h"

namespace fpfix {
namespace {

// The value is read as it is stored, so each case gives it in the suffix's own unit.
const Fp2_Discipline discRaw = {nullptr, nullptr, nullptr, nullptr,
                                fp2acc_getRawFloat64, fp2acc_setRawFloat64,
                                fp2acc_numFormatDouble, fp2acc_incrRawFloat64};
const Fp2_Discipline* const DISC_raw = &discRaw;
Fp2_AFData rawRecord() {
  Fp2_AFData r = afPower;
  r.discipline = &DISC_raw;
  return r;
}
Fp2_AFData afRawPower = rawRecord();
const Fp2_AFPtr AFUN_rawPower = &afRawPower;

class SuffixFormats : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    instrument = mcat_open(mm, &inst_mcat);
    ASSERT_NE(instrument, nullptr);
    fp->registerHandle(fp, "mcat", instrument);
    put<double>(IST_power_max, 1e12);
    put<double>(IST_power_min, -1e12);
  }
  void TearDown() override {
    if (fp) fp->registerHandle(fp, "mcat", mcat);
    if (instrument) instrument->head.close(instrument);
    EngineFixture::TearDown();
  }
  std::string shown(const Fp2_NumberFormat* f, double value) {
    put<double>(IST_power, value, 0);
    char out[FP2_TEXT_MAX + 1] = "x";
    const HapCode rc = fp2acc_numFormatDouble(af, &AFUN_rawPower, f, out, &tablesMode(), nullptr);
    EXPECT_EQ(rc, hap_OK);
    return out;
  }
  Mcat_Handle* instrument = nullptr;
};

TEST_F(SuffixFormats, ValuesShowWithTheirResolutionPrefixAndUnit) {
  struct Case {
    const char* name;
    const Fp2_SuffPtr* suffix;
    double value;
    const char* external;
    const char* readout;  // null: as the external text
  } cases[] = {
      // Five significant digits and the prefix chosen per value, the unit after it.
      {"frequency GHz", &::SUFF_hz, 2.5e9, " 2.5000GHz", nullptr},
      {"frequency MHz", &::SUFF_hz, 50e6, " 50.000MHz", nullptr},
      {"frequency rounded half up", &::SUFF_hz, 12345.678, " 12.346kHz", nullptr},
      {"frequency below a hertz", &::SUFF_hz, 0.0005, " 500.00uHz", nullptr},
      {"frequency without a prefix", &::SUFF_hz, 100.0, " 100.00 Hz", nullptr},
      // The digit-edited frequency reads out its field of digits 2 to -3 alone.
      {"digit field of zero", &::SUFF_myhz, 0.0, " 0.0000 Hz", "   0.000"},
      {"digit field", &::SUFF_myhz, 12.5, " 12.500 Hz", "  12.500"},
      {"carry into the next prefix", &::SUFF_myhz, 999.996, " 1.0000kHz", " 999.996"},
      // Times with four significant digits; the gate times in seconds to the microsecond.
      {"time in microseconds", &::SUFF_sec, 1e-6, " 1.000us", nullptr},
      {"time in milliseconds", &::SUFF_sec, 0.0125, " 12.50ms", nullptr},
      {"negative time", &::SUFF_sec, -2e-9, "-2.000ns", nullptr},
      {"zero time", &::SUFF_sec, 0.0, " 0.000 s", nullptr},
      {"gate time", &::SUFF_myMilliSeconds, 0.0005, " 0.000500 s", " 0.000500"},
      // Powers: dBm to two places, or to one, W with four significant digits.
      {"dBm", &::SUFF_dbm, 10.0, " 10.00 dBm", nullptr},
      {"negative dBm", &::SUFF_dbm, -20.004, "-20.00 dBm", nullptr},
      {"dBm to one place", &::SUFF_dBm1dp, -3.25, "-3.3 dBm", nullptr},
      {"watts", &::SUFF_watt, 0.00125, " 1.250mW", nullptr},
      // Decibels and percent to the places their units name.
      {"offset", &::SUFF_db, 10.5, " 10.500 dB", nullptr},
      {"hysteresis", &::SUFF_dB2dp, 0.5, " 0.50 dB", nullptr},
      {"cal factor", &::SUFF_pct_1dp, 98.75, " 98.8 %", nullptr},
      {"duty cycle, the label names the unit", &::SUFF_pct_3dp, 0.01, " 0.010", nullptr},
      {"counts", &::SUFF_unitLessCounts, 256.0, "256", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fp2_SuffixData* s = *c.suffix;
    ASSERT_NE(s->externalFormat, nullptr);
    ASSERT_NE(s->readoutFormat, nullptr);
    EXPECT_EQ(shown(s->externalFormat, c.value), c.external);
    EXPECT_EQ(shown(s->readoutFormat, c.value), c.readout ? c.readout : c.external);
  }
}

TEST_F(SuffixFormats, RadixCharacterReplacesThePoint) {
  af->radix = ',';
  EXPECT_EQ(shown(::SUFF_hz->externalFormat, 2.5e9), " 2,5000GHz");
  EXPECT_EQ(shown(::SUFF_dbm->externalFormat, -1.5), "-1,50 dBm");
  af->radix = '.';
}

TEST_F(SuffixFormats, PlainNumbersKeepTheEngineDefaults) {
  // Counts and indices of integer records print as integers: no format of their own.
  EXPECT_EQ(::SUFF_plainNumber->externalFormat, nullptr);
  EXPECT_EQ(::SUFF_plainNumber->readoutFormat, nullptr);
}

}  // namespace
}  // namespace fpfix
