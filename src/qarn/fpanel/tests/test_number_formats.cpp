// The instrument's unit suffixes show their values as the LCD does: each suffix's readout and
// external number formats, with the instrument's message catalogue, through the engine's number
// formatter.
#include <gtest/gtest.h>

#include <cmath>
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

// The records held as a ratio and edited in dB (the channel and display offsets, the trigger
// hysteresis), each with its own discipline and units over the fixture's power parameter: the
// ratio r shows as 10·log10(r) dB, a typed or incremented dB value is stored as the ratio it stands
// for, within the parameter's limits, and the plain number that Cancel sets is stored as it is.
class RatioEntries : public SuffixFormats {
 protected:
  struct Record {
    const char* name;
    const Fp2_AFPtr* real;
    double lower, upper;  // the instrument's limits of the ratio
  };
  static constexpr Record kRecords[] = {
      {"channel offset", &::AFUN_Offset, 1e-10, 1e10},
      {"display offset", &::AFUN_displayOffset, 1e-10, 1e10},
      {"trigger hysteresis", &::AFUN_trigHysteresis, 1.0, 1.9952723},
  };
  // The record as the instrument has it, on the fixture's power of channel 1.
  void use(const Record& r) {
    record = **r.real;
    record.fcode = &FCOD_power;
    record.subops = &channelOne;
    record.subopCount = 1;
    record.open = record.close = nullptr;
    put<double>(IST_power_min, r.lower);
    put<double>(IST_power_max, r.upper);
  }
  double held() { return get<double>(IST_power, 0); }
  std::string formatted() {
    char out[FP2_TEXT_MAX + 1] = "x";
    EXPECT_EQ(af->fpa_formatAF(af, &ptr, out, 1, &tablesMode()), hap_OK);
    return out;
  }
  // Typed on the keypad (digits, point and minus as characters) and ended with the dB key.
  void type(const std::string& text) {
    ASSERT_EQ(af->fpa_selectAF(af, &ptr, 7, &tablesMode()), hap_OK);
    for (char c : text) af->fpa_key(af, c, 2);
    af->fpa_termKey(af, 0, nullptr);
    af->fpa_clearAF(af);
  }
  Fp2_AFData record{};
  const Fp2_AFPtr ptr = &record;
};

TEST_F(RatioEntries, RatiosShowInDecibels) {
  const struct {
    double ratio;
    const char* threePlaces;  // the offsets
    const char* twoPlaces;    // the hysteresis
  } cases[] = {
      {1.0, " 0.000 dB", " 0.00 dB"},
      {2.0, " 3.010 dB", " 3.01 dB"},
      {1.9952723, " 3.000 dB", " 3.00 dB"},
      {0.5, "-3.010 dB", "-3.01 dB"},
      {1e10, " 100.000 dB", " 100.00 dB"},
  };
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    use(r);
    const bool hysteresis = r.real == &::AFUN_trigHysteresis;
    for (const auto& c : cases) {
      put<double>(IST_power, c.ratio, 0);
      EXPECT_EQ(formatted(), hysteresis ? c.twoPlaces : c.threePlaces) << c.ratio;
    }
  }
}

TEST_F(RatioEntries, TypedDecibelsAreStoredAsTheirRatioWithinTheLimits) {
  const struct {
    const char* typed;
    double offset;      // the ratio an offset holds afterwards
    double hysteresis;  // the ratio the hysteresis holds afterwards
  } cases[] = {
      {"3", std::pow(10.0, 0.3), std::pow(10.0, 0.3)},
      {"0", 1.0, 1.0},
      {"1.5", std::pow(10.0, 0.15), std::pow(10.0, 0.15)},
      {"-3", std::pow(10.0, -0.3), 1.0},   // below the hysteresis's 0 dB
      {"150", 1e10, 1.9952723},            // above +100 dB and 3 dB
      {"-150", 1e-10, 1.0},
  };
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    use(r);
    const bool hysteresis = r.real == &::AFUN_trigHysteresis;
    for (const auto& c : cases) {
      put<double>(IST_power, 2.0, 0);
      type(c.typed);
      const double want = hysteresis ? c.hysteresis : c.offset;
      EXPECT_NEAR(held(), want, want * 1e-12) << c.typed;
    }
  }
}

TEST_F(RatioEntries, IncrementsAreInDecibels) {
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    use(r);
    put<double>(IST_power, 1.0, 0);
    // A digit increment of the step keys: +1 dB, then -0.5 dB.
    const Fp2_Discipline* d = *record.discipline;
    ASSERT_NE(d->incr, nullptr);
    EXPECT_EQ(d->incr(af, &ptr, 1.0, &tablesMode(), nullptr), hap_OK);
    EXPECT_NEAR(held(), std::pow(10.0, 0.1), 1e-12);
    EXPECT_EQ(d->incr(af, &ptr, -0.5, &tablesMode(), nullptr), hap_OK);
    EXPECT_NEAR(held(), std::pow(10.0, 0.05), 1e-12);
    // Past the upper limit: held at it.
    EXPECT_EQ(d->incr(af, &ptr, 200.0, &tablesMode(), nullptr), hap_OK);
    EXPECT_DOUBLE_EQ(held(), r.upper);
  }
}

TEST_F(RatioEntries, ThePlainNumberOfCancelIsStoredUnconverted) {
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    use(r);
    for (double saved : {1.0, 1.2345678901234567, r.upper, r.lower}) {
      put<double>(IST_power, 1.5, 0);
      const uint8_t mode = FP2_USE_TABLES;
      EXPECT_EQ(af->fpa_setFloat64(af, &ptr, saved, ::SUFF_plainNumber, &mode), hap_OK);
      EXPECT_EQ(held(), saved) << "exactly the saved ratio";
    }
  }
}

}  // namespace
}  // namespace fpfix
