// The sensor models and the channel signal they drive: the analog laws against the meter's
// built-in tables, the readings a default meter turns back into the power set, the two gain paths,
// over-range and ADC overload, the thermistor, the ID levels on the FPGA's connectors, seeded
// noise, and the bay's plugging, moving, pulling and EEPROM faults through the FPGA's bus face.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus.h"
#include "sim/sensors/sensorBay.h"
#include "src/meas/v2p_xlate.h"

namespace {

using sim::SensorFamily;
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo47 = 140737488355328.0;
constexpr UINT32 B = sim::kMotherboardFpgaBase;

double dbmW(double dbm) { return 1e-3 * std::pow(10.0, dbm / 10.0); }

// The meter's analog path as its defaults set it: zero, cal offset (2^-19 after the product),
// the segmented table with linear interpolation, 2^47 counts at 19.89 dBm, the type offset.
double analogReadsDbm(const sim::AnalogModel& m, double x, const V2P_table_u32& t) {
  const double z = std::floor(x * kTwo31) - sim::AnalogModel::kZero;
  const double g = std::floor(sim::AnalogModel::kCalOffset * z / 524288.0);
  int s = 0;
  if (g >= std::ldexp(1.0, 39)) s = std::min(4, static_cast<int>((std::log2(g) - 37.0) / 2.0));
  const double step = std::ldexp(1.0, 33 + 2 * s);
  const int i = static_cast<int>(g / step);
  const double f = g / step - i;
  const double entry = t[s][i] + f * (double(t[s][i + 1]) - double(t[s][i]));
  return 19.89 + 10 * std::log10(entry / 4294967296.0) + m.typeOffsetDb();
}

TEST(AnalogLaw, MeetsTheBuiltInTablesAtEveryPointTheMeterUses) {
  struct Case {
    SensorFamily type;
    const V2P_table_u32* table;
  } cases[] = {{SensorFamily::AnalogA, &A_type_V2P}, {SensorFamily::AnalogD, &D_type_V2P},
               {SensorFamily::AnalogX, &A_type_V2P}};
  for (const Case& c : cases) {
    sim::AnalogModel m(c.type);
    SCOPED_TRACE(sim::sensorFamilyName(c.type));
    for (int s = 0; s < 5; ++s)
      for (int k = s == 0 ? 1 : 16; k <= 64; ++k) {
        if (s == 4 && k == 64) continue;   // the table caps its last entry
        const double g = std::ldexp(double(k), 33 + 2 * s);
        const double want = (*c.table)[s][k];
        EXPECT_NEAR(m.entryAt(g), want, 1.0 + want * 1e-9) << s << " " << k;
        EXPECT_NEAR(m.valueFor(m.entryAt(g)), g, g * 1e-9) << s << " " << k;
      }
  }
}

TEST(AnalogLaw, ADefaultMeterReadsEachTypeRight) {
  struct Case {
    SensorFamily type;
    sim::SensorIdKind id;
    double offsetDb;
    const V2P_table_u32* table;
  } cases[] = {{SensorFamily::AnalogA, sim::SensorIdKind::A, 40, &A_type_V2P},
               {SensorFamily::AnalogB, sim::SensorIdKind::B, 70, &A_type_V2P},
               {SensorFamily::AnalogD, sim::SensorIdKind::D, 0, &D_type_V2P},
               {SensorFamily::AnalogH, sim::SensorIdKind::H, 60, &A_type_V2P},
               {SensorFamily::AnalogX, sim::SensorIdKind::X, 50, &A_type_V2P}};
  for (const Case& c : cases) {
    sim::AnalogModel m(c.type);
    SCOPED_TRACE(sim::sensorFamilyName(c.type));
    EXPECT_EQ(m.idKind(), c.id);
    EXPECT_EQ(m.typeOffsetDb(), c.offsetDb);
    EXPECT_TRUE(m.eeprom().empty());
    // From 10 dB above the lowest detector level to its overload level (-19 dBm at the detector).
    for (double det = -60; det <= -19; det += 0.5) {
      const double dbm = det + c.offsetDb;
      const double x = m.detector(dbmW(dbm), 1e9, false, 25);
      EXPECT_LT(x, 1.0);
      EXPECT_NEAR(analogReadsDbm(m, x, *c.table), dbm, det < -50 ? 0.3 : 0.02) << dbm;
    }
    EXPECT_DOUBLE_EQ(m.detector(0.0, 1e9, false, 25), sim::AnalogModel::kZero / kTwo31) << "its own zero";
    // Well above the overload level the ADC runs out of range.
    EXPECT_GE(m.detector(dbmW(-8 + c.offsetDb), 1e9, false, 25), 1.0);
  }
}

// What a default meter makes of a W-series reading x on a range: zero, the Vesk cal offset with
// the EEPROM's voltage scale and gain ratio, the temperature factor, back to the model's power.
double wseriesReadsDbm(const sim::WSeriesModel& m, double x, bool lower, double degC) {
  const sim::WSeriesSensor& s = m.sensor();
  const double z = x * kTwo31 - m.zero(lower);
  const double vs = kTwo47 / s.reading(s.fullScaleDbm(), 0);
  const double g = z * m.calOffset(lower) / 65536.0 * vs * (lower ? 1.0 : s.gainRatio());
  const int range = lower ? 0 : 1;
  return s.dbmForNormalised(g * s.temperatureFactor(range, sim::thermistorCode(degC)));
}

TEST(WSeriesModel, ItCarriesItsFamilysDefaultZeroAndCalOffset) {
  struct Case {
    sim::WSeriesFamily family;
    int32_t zeroLower, zeroUpper;
    uint32_t cal;
  } cases[] = {{sim::WSeriesFamily::Vesk, 39559, 23993, 53640}, {sim::WSeriesFamily::Tolvik, 113794, 81324, 53003}};
  for (const Case& c : cases) {
    sim::WSeriesModel m(sim::WSeriesSensor(c.family), "T1");
    EXPECT_EQ(m.zero(true), c.zeroLower);
    EXPECT_EQ(m.zero(false), c.zeroUpper);
    EXPECT_EQ(m.calOffset(true), c.cal);
    EXPECT_EQ(m.calOffset(false), c.cal);
    EXPECT_DOUBLE_EQ(m.detector(0.0, 1e9, true, 25) * kTwo31, c.zeroLower) << "no power reads its zero";
    // The EEPROM's Header names the family (its major revision) and the serial.
    uint16_t at = 0, length = 0;
    ASSERT_TRUE(m.sensor().blockPlace(4, 1, at, length));
    const std::vector<uint8_t> image = m.eeprom();
    EXPECT_EQ(image[at + 42], static_cast<uint8_t>(c.family));
    EXPECT_EQ(std::string(image.begin() + at + 16, image.begin() + at + 18), "T1");
    EXPECT_EQ(image[at + 18], 0);
  }
}

TEST(WSeriesModel, ADefaultMeterReadsItOnBothRangesAtEveryTemperature) {
  for (sim::WSeriesFamily family : {sim::WSeriesFamily::Vesk, sim::WSeriesFamily::Tolvik}) {
    sim::WSeriesModel w(sim::WSeriesSensor(family), "W1");
    EXPECT_EQ(w.idKind(), sim::SensorIdKind::Eeprom);
    EXPECT_EQ(w.eeprom(), w.sensor().image());
    for (double degC : {0.0, 25.0, 55.0}) {
      for (double dbm = -60; dbm <= 20; dbm += 2.5) {
        const bool lower = dbm < -10;
        // At 10 MHz the cal factor is 1.0 within a part in a thousand; the frequency test is below.
        const double x = w.detector(dbmW(dbm), 10e6, lower, degC);
        EXPECT_LT(x, 1.0) << dbm;
        EXPECT_NEAR(wseriesReadsDbm(w, x, lower, degC), dbm, 0.005) << dbm << " at " << degC;
      }
    }
  }
  // The ranges differ by the gain ratio and their temperature factors, after each range's zero.
  sim::WSeriesModel m;
  const uint16_t code = sim::thermistorCode(25);
  const double tf = m.sensor().temperatureFactor(1, code) / m.sensor().temperatureFactor(0, code);
  const double lo = m.detector(dbmW(-10), 10e6, true, 25) * kTwo31 - sim::WSeriesModel::kZeroLower;
  const double up = m.detector(dbmW(-10), 10e6, false, 25) * kTwo31 - sim::WSeriesModel::kZeroUpper;
  EXPECT_NEAR(lo / up, m.sensor().gainRatio() * tf, 1e-9);
}

TEST(WSeriesModel, TheCalFactorIsTheOneItsTableGivesAtThePowerItReads) {
  sim::WSeriesModel m;
  for (double hz : {1e9, 6e9, 17.5e9}) {
    for (double dbm : {-40.0, -10.0, 15.0}) {
      const double x = m.detector(dbmW(dbm), hz, dbm < -10, 25);
      const double measured = dbmW(wseriesReadsDbm(m, x, dbm < -10, 25));
      const double cf = m.calFactor(hz, measured);
      EXPECT_LT(cf, 1.0);
      EXPECT_NEAR(10 * std::log10(measured / cf / 1e-3), dbm, 0.005) << hz << " " << dbm;
    }
  }
  EXPECT_GT(m.calFactor(1e9, dbmW(-40)), m.calFactor(17.5e9, dbmW(-40)));
}

TEST(Thermistor, CodesRiseWithTemperatureAndReadBackThroughTheMetersScale) {
  uint16_t last = 0;
  for (double degC : {-10.0, 0.0, 25.0, 55.0, 85.0}) {
    const uint16_t code = sim::thermistorCode(degC);
    EXPECT_GT(code, last);
    last = code;
    const double raw = sim::thermistorFraction(degC);
    EXPECT_LT(raw * 5.0, 2.0) << "a usable temperature voltage";
    EXPECT_EQ(static_cast<uint16_t>(raw * 1.2076 * 65536.0), code);
  }
  EXPECT_EQ(sim::thermistorCode(25), 9000);
}

// ---- the signal on the FPGA ----

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fpga.windowsMapped()); }
  static void latch(int ch, uint8_t v) { busWrite16(B + (ch == 0 ? 0x9C : 0xAA) + 0xA, v); }
  sim::ChopPair pairNow(int ch) {
    sim::Device::Guard g(fpga);
    sim::ChannelHardware hw;
    hw.wSeriesRate = wSeriesRate;
    hw.latch = fpga.i2c(ch).latch();
    hw.present[0] = fpga.idLevel(ch, 0) != sim::sensorIdLevel(sim::SensorIdKind::None);
    hw.present[1] = fpga.idLevel(ch, 1) != sim::sensorIdLevel(sim::SensorIdKind::None);
    hw.referenceOn = fpga.written(0xC4) == 0xFFFF;
    bay.signal(ch).setHardware(hw);
    return bay.signal(ch).chopPair();
  }
  static double q31(uint32_t w, bool half) { return static_cast<int32_t>(half ? w << 1 : w) / kTwo31; }

  sim::world::World world;
  sim::MotherboardFpga fpga;
  sim::SensorBay bay{fpga, world};
  bool wSeriesRate = false;
};

TEST_F(SignalTest, PluggingSetsTheIdLevelTheEepromAndASensorChange) {
  struct Case {
    SensorFamily family;
    sim::SensorIdKind id;
  } cases[] = {{SensorFamily::WSeries, sim::SensorIdKind::Eeprom}, {SensorFamily::AnalogA, sim::SensorIdKind::A},
               {SensorFamily::AnalogB, sim::SensorIdKind::B},      {SensorFamily::AnalogD, sim::SensorIdKind::D},
               {SensorFamily::AnalogH, sim::SensorIdKind::H},      {SensorFamily::AnalogX, sim::SensorIdKind::X}};
  busWrite16(B + 0xCC, 0x0018);
  for (const Case& c : cases) {
    for (int connector : {0, 1}) {
      SCOPED_TRACE(sim::sensorFamilyName(c.family));
      busRead16(B + 0xCC);
      bay.plug(1, connector, c.family, "X1");
      EXPECT_EQ(fpga.idLevel(1, connector), sim::sensorIdLevel(c.id));
      EXPECT_EQ(fpga.idLevel(1, 1 - connector), sim::sensorIdLevel(sim::SensorIdKind::None));
      EXPECT_EQ(fpga.i2c(1).hasSensorEeprom(), c.family == SensorFamily::WSeries);
      EXPECT_EQ(busRead16(B + 0xCC), 0x0010) << "channel B's sensor change";
      ASSERT_NE(bay.sensor(1, connector), nullptr);
      EXPECT_EQ(bay.sensor(1, connector)->serial(), "X1");
      bay.unplug(1);
      EXPECT_EQ(busRead16(B + 0xCC), 0x0010);
      EXPECT_EQ(bay.sensor(1, connector), nullptr);
      EXPECT_FALSE(fpga.i2c(1).hasSensorEeprom());
    }
  }
}

TEST_F(SignalTest, TheLatchSelectsTheRangeAndTheWordsCarryBothGainPaths) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.signal(0).setNoise(false);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-30))});
  const auto& model = static_cast<const sim::WSeriesModel&>(*bay.sensor(0, 0));
  for (bool rate : {false, true}) {
    wSeriesRate = rate;
    for (bool lower : {true, false}) {
      latch(0, lower ? 0xFE : 0xFA);
      const sim::ChopPair p = pairNow(0);
      const double x = model.detector(dbmW(-30), 1e9, lower, 25);
      EXPECT_NEAR(q31(p.first, rate), x, 2.0 / kTwo31);
      if (100 * x < 1.0)
        EXPECT_NEAR(q31(p.second, rate), 100 * x, 2.0 / kTwo31);
      else
        EXPECT_NEAR(q31(p.second, rate), 1.0, 2.0 / kTwo31) << "the high-gain path clips at full scale";
    }
  }
  // Moving the sensor to the rear keeps it measuring; unplugged, the words are 0.
  latch(0, 0xFE);
  const uint32_t front = pairNow(0).first;
  EXPECT_TRUE(bay.move(0, 1));
  EXPECT_EQ(pairNow(0).first, front);
  bay.unplug(0);
  EXPECT_EQ(pairNow(0).first, 0u);
  EXPECT_FALSE(bay.move(0, 0)) << "nothing to move";
}

TEST_F(SignalTest, OverRangeOnTheLowerRangeAndAdcOverloadAboveFullScale) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.plug(1, 0, SensorFamily::AnalogD);
  struct Case {
    int ch;
    bool lower;
    double dbm;
    bool overload, overRange;
  } cases[] = {
      {0, true, -10, false, false}, {0, true, 0, true, true},     {0, false, 0, false, false},
      {0, false, 20, false, false}, {0, false, 24, true, false},  {1, false, -19, false, false},
      {1, true, -19, false, false}, {1, false, -8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ch << " " << c.lower << " " << c.dbm);
    world.setInput(c.ch, {1e9, sim::world::makeCw(dbmW(c.dbm))});
    latch(c.ch, c.lower ? 0xFE : 0xFA);
    sim::Device::Guard g(fpga);
    pairNow(c.ch);
    EXPECT_EQ(bay.signal(c.ch).cwOverload(), c.overload);
    EXPECT_EQ(bay.signal(c.ch).cwOverRange(), c.overRange);
  }
  // The FPGA reports the overload on its status word.
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(24))});
  latch(0, 0xFA);
  EXPECT_EQ(busRead16(B + 0x4E), 1);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(0))});
  EXPECT_EQ(busRead16(B + 0x4E), 0);
}

TEST_F(SignalTest, AnOffsetDriftMovesBothPaths) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.signal(0).setNoise(false);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-70))});
  latch(0, 0xFE);
  const sim::ChopPair before = pairNow(0);
  bay.signal(0).setOffsetDrift(-50000);
  const sim::ChopPair after = pairNow(0);
  EXPECT_NEAR(static_cast<int32_t>(after.first) - static_cast<int32_t>(before.first), -50000, 1);
  EXPECT_NEAR(static_cast<int32_t>(after.second) - static_cast<int32_t>(before.second), -5000000, 100);
  EXPECT_LT(static_cast<int32_t>(after.first), 0) << "below zero: a negative reading";
}

TEST_F(SignalTest, TheTemperatureAdcReadsTheThermistor) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.setTemperature(0, 55);
  EXPECT_EQ(bay.temperature(0), 55);
  fpga.setAdcConversionTime(std::chrono::microseconds(0));
  busWrite16(B + 0x70, 1);
  const uint32_t word = (uint32_t(busRead16(B + 0x6C)) << 16) | busRead16(B + 0x6E);
  EXPECT_EQ(word, sim::encodeAdcFraction(sim::thermistorFraction(55)));
}

TEST_F(SignalTest, TheReferenceOutputFeedsASensorPlacedOnIt) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.signal(0).setNoise(false);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-40))});
  latch(0, 0xFA);
  const auto& model = *bay.sensor(0, 0);
  const double onInput = model.detector(dbmW(-40), 1e9, false, 25);
  const double onReference = model.detector(dbmW(0), 50e6, false, 25);
  bay.placeOnReference(0, true);
  EXPECT_NEAR(q31(pairNow(0).first, false), model.detector(0, 50e6, false, 25), 1.0 / kTwo31)
      << "on the reference output while it is off: no power";
  busWrite16(B + 0xC4, 0xFFFF);
  busRead16(B + 0x4E);   // any access that reads the signal tells it the output's state
  EXPECT_NEAR(bay.signal(0).detectorNow(), onReference, 1e-12);
  bay.placeOnReference(0, false);
  EXPECT_NEAR(bay.signal(0).detectorNow(), onInput, 1e-12);
}

TEST_F(SignalTest, TheSameSeedReplaysTheSameNoise) {
  bay.plug(0, 0, SensorFamily::WSeries);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-50))});
  latch(0, 0xFE);
  auto run = [&] {
    std::vector<uint32_t> words;
    for (int i = 0; i < 50; ++i) words.push_back(pairNow(0).second);
    return words;
  };
  bay.setSeed(7);
  const std::vector<uint32_t> a = run();
  bay.setSeed(7);
  EXPECT_EQ(run(), a);
  bay.setSeed(8);
  const std::vector<uint32_t> c = run();
  EXPECT_NE(c, a);
  // The noise is small: a spread of a few dozen counts around the level.
  double mean = 0;
  for (uint32_t w : a) mean += static_cast<int32_t>(w);
  mean /= a.size();
  for (uint32_t w : a) EXPECT_LT(std::fabs(static_cast<int32_t>(w) - mean), 100 * 16 * 6);
  // The physical world replays from the seed too, and its noise is its own; back to the ideal
  // world, the ideal sequence again.
  bay.signal(0).setPhysical(true);
  bay.setSeed(7);
  const std::vector<uint32_t> physical = run();
  bay.setSeed(7);
  EXPECT_EQ(run(), physical);
  EXPECT_NE(physical, a);
  bay.setSeed(8);
  EXPECT_NE(run(), physical);
  bay.signal(0).setPhysical(false);
  bay.setSeed(7);
  EXPECT_EQ(run(), a);
}

// The rms in watts of `n` chop pairs' words (the high-gain one on the lower range), through the
// model's slope at the power.
double pairSpreadWatts(const std::function<sim::ChopPair()>& pair, const sim::SensorModel& m, double watts, bool lower,
                       bool half, int n) {
  double sum = 0.0, square = 0.0;
  for (int i = 0; i < n; ++i) {
    const sim::ChopPair p = pair();
    const uint32_t w = lower ? p.second : p.first;
    const double x = static_cast<int32_t>(half ? w << 1 : w) / kTwo31 / (lower ? 100.0 : 1.0);
    sum += x;
    square += x * x;
  }
  const double mean = sum / n, sd = std::sqrt(std::max(0.0, square / n - mean * mean));
  const double h = 1e-3 * watts;
  const double slope = (m.detector(watts + h, 1e9, lower, 25) - m.detector(watts, 1e9, lower, 25)) / h;
  return sd / slope;
}

TEST_F(SignalTest, ThePhysicalWorldGivesEachFamilyItsNoiseFloorAndRelativeNoise) {
  // Per chop pair the reading's rms times sqrt(pairs a second x 15 ms): the floor is a tenth of the
  // rated minimum, the relative noise 1e-4.
  struct Case {
    SensorFamily family;
    double dbm;
    bool wSeriesRate;
    double pairWatts;
  } cases[] = {
      {SensorFamily::WSeries, -50, true, 1e-10 * std::sqrt(436 * 0.015)},
      {SensorFamily::WSeries, -50, false, 1e-10 * std::sqrt(218 * 0.015)},
      {SensorFamily::WSeries, -20, true, std::hypot(1e-10, 1e-4 * 1e-5) * std::sqrt(436 * 0.015)},
      {SensorFamily::Pellin, -50, false, 1e-10 * std::sqrt(218 * 0.015)},
      {SensorFamily::AnalogA, -20, false, 1e-7 * std::sqrt(218 * 0.015)},
      {SensorFamily::AnalogD, -60, false, 1e-11 * std::sqrt(218 * 0.015)},
  };
  bay.signal(0).setPhysical(true);
  for (const Case& c : cases) {
    bay.plug(0, 0, c.family);
    world.setInput(0, {1e9, sim::world::makeCw(dbmW(c.dbm))});
    // Two-range sensors on the lower range up to -30 dBm, else on the upper.
    const bool lower = bay.sensor(0, 0)->twoRanges() && c.dbm < -30;
    latch(0, lower ? 0xFE : 0xFA);
    wSeriesRate = c.wSeriesRate;
    const double sd = pairSpreadWatts([&] { return pairNow(0); }, *bay.sensor(0, 0), dbmW(c.dbm), lower, c.wSeriesRate, 4000);
    EXPECT_NEAR(c.pairWatts, sd, 0.05 * c.pairWatts) << sim::sensorFamilyName(c.family) << " " << c.dbm;
  }
}

TEST_F(SignalTest, ThePhysicalDetectorDriftsWithTemperatureAwayFrom25Degrees) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.signal(0).setNoise(false);
  latch(0, 0xFE);
  const auto& model = *bay.sensor(0, 0);
  auto output = [&](bool physical, double dbm, double degC) {
    bay.signal(0).setPhysical(physical);
    bay.setTemperature(0, degC);
    world.setInput(0, {1e9, sim::world::makeCw(dbm > -200 ? dbmW(dbm) : 0.0)});
    pairNow(0);   // hands the FPGA's state over
    return bay.signal(0).detectorNow();
  };
  // At 25 degC the physical detector is the ideal one.
  EXPECT_EQ(output(true, -30, 25), output(false, -30, 25));
  EXPECT_EQ(output(true, -300, 25), output(false, -300, 25));
  // At 45 degC, with no power: the zero moves by 20 x 1e-11 W at the input.
  const double slope0 = (model.detector(1e-10, 1e9, true, 45) - model.detector(0.0, 1e9, true, 45)) / 1e-10;
  EXPECT_NEAR(20 * 1e-11, (output(true, -300, 45) - output(false, -300, 45)) / slope0, 1e-14);
  // At -30 dBm, above the zero drift: the gain drift, 20 x 0.002 dB.
  const double zero = output(false, -300, 45);
  const double gain = (output(true, -30, 45) - output(true, -300, 45)) / (output(false, -30, 45) - zero);
  EXPECT_NEAR(0.04, 10 * std::log10(gain), 0.001);
}

TEST_F(SignalTest, ThePhysicalPeakFaceIsTheEnvelopeThroughTheDetectorsRiseAndNoise) {
  const sim::PeakSignal& face = bay.signal(0);
  const sim::world::EnvelopePtr pulse = sim::world::makePulse(dbmW(0), 1e-3, 1e-4);
  world.setInput(0, {1e9, pulse});
  bay.plug(0, 0, SensorFamily::Pellin);
  EXPECT_EQ(face.envelope(), pulse) << "ideal: the input itself";
  bay.signal(0).setPhysical(true);
  const sim::world::EnvelopePtr seen = face.envelope();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(face.envelope(), seen) << "kept while the input stays";
  std::vector<sim::world::Piece> qs;
  seen->pieces(0.0, 1e-4, qs);
  ASSERT_FALSE(qs.empty());
  EXPECT_NEAR(0.35 / 14.6e6, qs[0].t1 - qs[0].t0, 1e-12) << "the Pellin's rise time";
  sim::world::Rng a(1), b(1);
  std::vector<double> noisy, plain;
  seen->sample(2e-4, 1e-8, 200, a, noisy);
  pulse->sample(2e-4, 1e-8, 200, b, plain);
  EXPECT_NE(noisy, plain);
  double square = 0.0;
  for (size_t i = 0; i < noisy.size(); ++i) square += (noisy[i] - plain[i]) * (noisy[i] - plain[i]);
  EXPECT_NEAR(1e-9, std::sqrt(square / 200), 0.3e-9) << "the rated minimum on each value";
  // A new input, a new envelope; a family without a peak path sees the input.
  const sim::world::EnvelopePtr cw = sim::world::makeCw(dbmW(-10));
  world.setInput(0, {1e9, cw});
  EXPECT_NE(face.envelope(), seen);
  bay.plug(0, 0, SensorFamily::WSeries);
  EXPECT_EQ(face.envelope(), cw);
}

TEST_F(SignalTest, TheChopThreadLatchesTheSensorsWordsAtTheWSeriesRate) {
  bay.plug(0, 0, SensorFamily::WSeries);
  bay.plug(1, 1, SensorFamily::AnalogA);
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-40))});
  world.setInput(1, {1e9, sim::world::makeCw(dbmW(0))});
  latch(0, 0xFE);
  const double xa = bay.sensor(0, 0)->detector(dbmW(-40), 1e9, true, 25);
  const double xb = bay.sensor(1, 1)->detector(dbmW(0), 1e9, false, 25);
  busWrite16(B + 0xCC, 0x0006);
  busWrite16(B + 0x48, 0x0005);   // A: chopper on, W-series rate (halved words)
  busWrite16(B + 0x4A, 0x0001);   // B: chopper on, 218 a second
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 10000 && (busRead16(B + 0xCC) & 0x0006) != 0x0006; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t a1 = busRead32(B + 0x54), a2 = busRead32(B + 0x58);
    const uint32_t b1 = busRead32(B + 0x5C), b2 = busRead32(B + 0x60);
    EXPECT_NEAR(q31(a1, true), xa, 120.0 / kTwo31);
    EXPECT_NEAR(q31(a2, true), 100 * xa, 100 * 120.0 / kTwo31);
    EXPECT_NEAR(q31(b1, false), xb, 20.0 / kTwo31);
    EXPECT_NEAR(q31(b2, false), 100 * xb, 100 * 20.0 / kTwo31);
  }
  // Pulled mid-measurement: the next pairs carry nothing.
  bay.unplug(0);
  for (int k = 0; k < 10000 && !(busRead16(B + 0xCC) & 0x0002); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  busRead32(B + 0x58);
  for (int k = 0; k < 10000 && !(busRead16(B + 0xCC) & 0x0002); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(busRead32(B + 0x54), 0u);
  busWrite16(B + 0x48, 0);
  busWrite16(B + 0x4A, 0);
}

// A sequential sensor-EEPROM read of `n` bytes from 0 through the bus face; false when the
// controller reports an error.
bool readEeprom(int ch, size_t n, std::vector<uint8_t>& out) {
  const UINT32 block = B + (ch == 0 ? 0x9C : 0xAA);
  busWrite16(block + 0x8, 0x8000);
  out.clear();
  bool ok = true;
  while (out.size() < n) {
    if (busRead16(block + 0x4) & 0x8000) {
      ok = false;
      break;
    }
    const UINT32 w = busRead32(block);
    for (int i = 3; i >= 0 && out.size() < n; --i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  busWrite16(block + 0xC, 0x4000);
  busWrite16(block + 0xC, 0x0000);
  busWrite16(block + 0xC, 0x8000);
  busWrite16(block + 0xC, 0x0000);
  return ok;
}

TEST_F(SignalTest, EepromFaults) {
  bay.plug(0, 0, SensorFamily::WSeries);
  const std::vector<uint8_t> image = bay.sensor(0, 0)->eeprom();
  std::vector<uint8_t> got;
  ASSERT_TRUE(readEeprom(0, 64, got));
  EXPECT_EQ(got, std::vector<uint8_t>(image.begin(), image.begin() + 64));

  bay.setEepromUnreadable(0, true);
  EXPECT_FALSE(readEeprom(0, 64, got));
  EXPECT_FALSE(readEeprom(0, 64, got)) << "every read";
  bay.clearFaults();
  EXPECT_TRUE(readEeprom(0, 64, got));

  bay.nackEepromAt(0, 16, 1);
  EXPECT_FALSE(readEeprom(0, 64, got));
  EXPECT_EQ(got.size(), 16u);
  EXPECT_TRUE(readEeprom(0, 64, got));

  // A write of the NACKed byte fails and leaves it; the next write of it and its neighbours pass.
  bay.nackEepromAt(0, 20, 1);
  const UINT32 block = B + 0x9C;
  auto write = [&](uint16_t address, uint8_t value) {
    busWrite8(block, value);
    busWrite16(block + 0x8, address);
    return (busRead16(block + 0x4) & 0x8000) == 0;
  };
  EXPECT_TRUE(write(19, static_cast<uint8_t>(image[19] ^ 0xFF)));
  EXPECT_FALSE(write(20, static_cast<uint8_t>(image[20] ^ 0xFF)));
  EXPECT_TRUE(write(21, static_cast<uint8_t>(image[21] ^ 0xFF)));
  ASSERT_TRUE(readEeprom(0, 64, got));
  EXPECT_EQ(got[19], image[19] ^ 0xFF);
  EXPECT_EQ(got[20], image[20]) << "the refused byte is not written";
  EXPECT_EQ(got[21], image[21] ^ 0xFF);
  EXPECT_TRUE(write(20, static_cast<uint8_t>(image[20] ^ 0xFF)));
  ASSERT_TRUE(readEeprom(0, 64, got));
  EXPECT_EQ(got[20], image[20] ^ 0xFF);

  // Pulled mid-read: the read fails there, the connector is empty and the channel measures nothing.
  busRead16(B + 0xCC);
  busWrite16(B + 0xCC, 0x0008);
  bay.pullDuringEepromRead(0, 32);
  EXPECT_FALSE(readEeprom(0, 64, got));
  EXPECT_LE(got.size(), 36u);
  EXPECT_EQ(bay.sensor(0, 0), nullptr);
  EXPECT_EQ(fpga.idLevel(0, 0), sim::sensorIdLevel(sim::SensorIdKind::None));
  EXPECT_EQ(busRead16(B + 0xCC), 0x0008);
  EXPECT_EQ(pairNow(0).first, 0u);
}

TEST(SensorFamilies, NamesRoundTrip) {
  for (SensorFamily f : {SensorFamily::WSeries, SensorFamily::AnalogA, SensorFamily::AnalogB, SensorFamily::AnalogD,
                         SensorFamily::AnalogH, SensorFamily::AnalogX, SensorFamily::Pellin, SensorFamily::Quiggle}) {
    SensorFamily back = SensorFamily::AnalogD;
    ASSERT_TRUE(sim::sensorFamilyFromName(sim::sensorFamilyName(f), back));
    EXPECT_EQ(back, f);
  }
  SensorFamily f;
  EXPECT_FALSE(sim::sensorFamilyFromName("none", f)) << "no sensor is not a family";
  EXPECT_FALSE(sim::sensorFamilyFromName("W-SERIES", f));
}

TEST(PellinModel, ItsImageListsEveryBlockWithItsChecksumAndItsRangesDifferByTheGainRatio) {
  const sim::PellinModel m;
  const std::vector<uint8_t> img = m.eeprom();
  ASSERT_EQ(img.size(), 8192u);
  EXPECT_EQ(img[0], 4) << "table format 4";
  ASSERT_EQ(img[4], 12);
  const int types[12][2] = {{4, 1}, {1, 1}, {9, 1}, {2, 3}, {10, 3}, {3, 3}, {11, 3}, {14, 1}, {15, 1}, {5, 4}, {12, 1}, {13, 1}};
  for (int i = 0; i < 12; ++i) {
    const uint8_t* e = &img[5 + 7 * i];
    EXPECT_EQ(e[2], types[i][0]);
    EXPECT_EQ(e[3], types[i][1]);
    const int at = (e[0] << 8) | e[1], length = (e[4] << 8) | e[5];
    ASSERT_LE(at + length, 8192);
    uint8_t sum = 0;
    for (int k = 0; k < length; ++k) sum = static_cast<uint8_t>(sum + img[at + k]);
    EXPECT_EQ(sum, e[6]) << "block " << i;
  }
  // Without the zeros the lower (high-gain) range reads the gain ratio times the upper one.
  const sim::PellinSensor& p = m.sensor();
  const double w = 1e-5;   // -20 dBm
  const double lower = m.detector(w, 1e9, true, 25.0) * 2147483648.0 - p.zero[0] - p.zeroTc(0, sim::thermistorCode(25.0));
  const double upper = m.detector(w, 1e9, false, 25.0) * 2147483648.0 - p.zero[1] - p.zeroTc(1, sim::thermistorCode(25.0));
  EXPECT_NEAR(lower / upper, p.gainRatio, 1e-6 * p.gainRatio);
  EXPECT_GT(m.detector(2 * w, 1e9, true, 25.0), m.detector(w, 1e9, true, 25.0));
}

// The sensor's own gain, which a calibration finds: it scales the readings of both paths and
// ranges above their zeros, and the EEPROM, which describes a gain of 1.0, stays the same.
TEST(PellinModel, ItsOwnGainScalesEveryReadingAndNotItsEeprom) {
  sim::PellinSensor own;
  own.gain = 1.04;
  const sim::PellinSensor plain;
  EXPECT_EQ(sim::PellinModel(own, "SIMP000005").eeprom(), sim::PellinModel(plain, "SIMP000005").eeprom());
  const uint16_t code = sim::thermistorCode(25.0);
  for (int path = 0; path < 2; ++path)
    for (int range = 0; range < 2; ++range)
      for (double dbm : {-40.0, -10.0, 0.0}) {
        const double zeros = path == 0 ? plain.zero[range] + plain.zeroTc(range, code) : 0.0;
        EXPECT_NEAR((own.reading(path, range, dbm, 50000, code) - zeros) /
                        (plain.reading(path, range, dbm, 50000, code) - zeros),
                    1.04, 1e-12)
            << "path " << path << ", range " << range << ", " << dbm << " dBm";
      }
}

// ---- the Quiggle model ----

// Fractions of the temperature ADC's 5 V for the volts on its input.
double tempFraction(double volts) {
  return (sim::QuiggleModel::kTempOffsetVolts + sim::QuiggleModel::kTempGain * volts) / 5.0;
}

TEST(QuiggleModel, ItsImageIsAFormat5DirectoryOfHeaderSplineDcDataAndItsFilters) {
  const sim::QuiggleModel m("Q-7");
  const std::vector<uint8_t> img = m.eeprom();
  ASSERT_EQ(img.size(), 8192u);
  EXPECT_EQ(img[0], 5) << "table format 5";
  ASSERT_EQ(img[4], 5);
  const std::vector<uint8_t> bodies[5] = {m.sensor().headerBlock(), m.sensor().splineBlock(), m.sensor().dcDataBlock(),
                                          m.sensor().bandwidthBlock(), m.sensor().videoBandwidthBlock()};
  const int types[5] = {4, 16, 17, 12, 13};
  for (int i = 0; i < 5; ++i) {
    const uint8_t* e = &img[5 + 7 * i];
    EXPECT_EQ(e[2], types[i]);
    EXPECT_EQ(e[3], 1);
    const int at = (e[0] << 8) | e[1], length = (e[4] << 8) | e[5];
    ASSERT_EQ(size_t(length), bodies[i].size());
    ASSERT_LE(at + length, 8192);
    EXPECT_TRUE(std::equal(bodies[i].begin(), bodies[i].end(), img.begin() + at)) << "block " << i;
    uint8_t sum = 0;
    for (int k = 0; k < length; ++k) sum = static_cast<uint8_t>(sum + img[at + k]);
    EXPECT_EQ(sum, e[6]) << "block " << i;
  }
  const std::vector<uint8_t>& header = bodies[0];
  EXPECT_EQ(header[42], 3) << "the header's major revision names the Quiggle family";
  EXPECT_EQ(std::string(header.begin() + 16, header.begin() + 19), "Q-7");
}

TEST(QuiggleModel, ItsOutputIsThePowerTimesItsResponsivityOnThePathTheLatchSelects) {
  const sim::QuiggleModel m;
  const sim::QuiggleSensor& q = m.sensor();
  struct Case {
    double hz;
    uint8_t latch;
    bool onPath;
  } cases[] = {{1e9, 0xA9, true}, {1e9, 0x89, false}, {100e6, 0x89, true}, {100e6, 0xA9, false},
               {500e6, 0xA9, true}, {499.9e6, 0x89, true}, {6e9, 0xA9, true}};
  const double loss = std::pow(10.0, -sim::QuiggleModel::kOffPathLossDb / 10.0);
  for (const Case& c : cases)
    for (double dbm : {-60.0, -30.0, -10.0, 0.0, 8.0})
      for (double degC : {0.0, 25.0, 60.0}) {
        const double p = dbmW(dbm) * (c.onPath ? 1.0 : loss);
        const double r = m.output(dbmW(dbm), c.hz, degC, c.latch);
        const double resp = q.responsivity(20.0 * std::log10(r), q.thermistorVolts(degC), c.hz);
        ASSERT_NEAR(r / resp / p, 1.0, 1e-9) << c.hz << " " << int(c.latch) << " " << dbm << " " << degC;
      }
}

TEST(QuiggleModel, TheTemperatureInputFollowsTheLatch) {
  const sim::QuiggleModel m;
  const double therm = m.sensor().thermistorVolts(30.0);
  const double pad = sim::QuiggleModel::kPadVolts / sim::QuiggleModel::kPadDivider;
  struct Case {
    uint8_t latch;
    bool zero;
    double volts;
    bool padOnCal;
  } cases[] = {
      {0x89, false, therm, false},                          // operating
      {0xA9, false, therm, false},                          // operating above 500 MHz
      {0xB9, false, pad, true},                             // pad check
      {0xAD, false, sim::QuiggleModel::kRefVolts, false},   // reference check
      {0xAD, true, 0.0, false},                             // the meter's input zero
      {0x09, false, 0.0, false},                            // its own input zero (bit 7 low)
      {0xFB, false, therm, false},                          // calibration: not the pad
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(m.temperatureFraction(30.0, c.latch, c.zero), tempFraction(c.volts)) << int(c.latch) << " " << c.zero;
    EXPECT_DOUBLE_EQ(m.calibrationFraction(c.latch), c.padOnCal ? pad / 5.0 : 0.0) << int(c.latch);
  }
  // The other families read their thermistor whatever the latch.
  const sim::PellinModel pellin;
  EXPECT_EQ(pellin.temperatureFraction(30.0, 0xAD, true), sim::thermistorFraction(30.0));
}

// The meter's temperature-ADC calibration (pad, reference and zero, then the operating state)
// against the model: the corrected thermistor voltage and the DC Data polynomial give back the
// sensor's temperature; uncorrected, the ADC's offset and gain show.
TEST(QuiggleModel, TheMetersTemperatureCalibrationRecoversItsTemperature) {
  const sim::QuiggleModel m;
  const double padVolts = 2.0 * (5.0 * m.calibrationFraction(0xB9)) * 2.53;
  EXPECT_NEAR(padVolts, sim::QuiggleModel::kPadVolts, 1e-12);
  const double ref = 5.0 * m.temperatureFraction(25.0, 0xAD, false);
  const double zero = 5.0 * m.temperatureFraction(25.0, 0xAD, true);
  const double mult = 2.048 / (ref - zero);
  for (double degC : {-10.0, 25.0, 70.0}) {
    const double tempVolts = 5.0 * m.temperatureFraction(degC, 0x89, false);
    EXPECT_NEAR(m.sensor().degreesFor((tempVolts - zero) * mult), degC, 1e-6) << degC;
    EXPECT_GT(std::fabs(m.sensor().degreesFor(tempVolts) - degC), 0.2) << "without the calibration";
  }
}

// Through the bay: the probe reads the latch on the channel's I2C bus and the meter latch's
// temperature-input zero (bit 0x20 low once written).
TEST_F(SignalTest, AQuiggleSensorsTemperatureAdcFollowsItsLatchAndTheMetersZero) {
  bay.plug(1, 0, SensorFamily::Quiggle);
  EXPECT_TRUE(fpga.i2c(1).hasSensorEeprom());
  bay.setTemperature(1, 40);
  fpga.setAdcConversionTime(std::chrono::microseconds(0));
  const auto& m = static_cast<const sim::QuiggleModel&>(*bay.sensor(1, 0));
  auto tempAdc = [] {
    busWrite16(B + 0x80, 1);
    return (uint32_t(busRead16(B + 0x7C)) << 16) | busRead16(B + 0x7E);
  };
  auto calAdc = [] {
    busWrite16(B + 0x78, 1);
    return (uint32_t(busRead16(B + 0x74)) << 16) | busRead16(B + 0x76);
  };
  struct Case {
    uint8_t latch;
    uint16_t meterLatch;
    bool zero;
  } cases[] = {{0x89, 0x6B, false}, {0xAD, 0x6B, false}, {0xAD, 0x4B, true}, {0xB9, 0x6B, false}};
  for (const Case& c : cases) {
    latch(1, c.latch);
    busWrite16(B + 0x9A, c.meterLatch);
    EXPECT_EQ(tempAdc(), sim::encodeAdcFraction(m.temperatureFraction(40, c.latch, c.zero))) << int(c.latch);
    EXPECT_EQ(calAdc(), sim::encodeAdcFraction(m.calibrationFraction(c.latch))) << int(c.latch);
  }
}

// ---- the peak face ----

TEST_F(SignalTest, ThePeakFaceIsTheEnvelopeAtTheSensorAndThePluggedModelsDetector) {
  const sim::PeakSignal& face = bay.signal(0);
  world.setInput(0, {2e9, sim::world::makePulse(dbmW(0), 1e-3, 1e-4)});
  EXPECT_EQ(face.envelope(), nullptr) << "nothing plugged";
  EXPECT_EQ(face.detector(), nullptr);
  bay.plug(0, 0, SensorFamily::WSeries);
  EXPECT_NE(face.envelope(), nullptr);
  EXPECT_EQ(face.detector(), nullptr) << "a W-series sensor has no peak path";
  bay.plug(0, 0, SensorFamily::Pellin);
  ASSERT_NE(face.envelope(), nullptr);
  EXPECT_DOUBLE_EQ(face.envelope()->peakPower(), dbmW(0));
  EXPECT_NEAR(face.envelope()->averagePower(), dbmW(-10), 1e-12);
  // On the reference output: the reference while the meter drives it, else nothing.
  bay.placeOnReference(0, true);
  EXPECT_EQ(face.envelope(), nullptr);
  busWrite16(B + 0xC4, 0xFFFF);
  busRead16(B + 0x4E);
  ASSERT_NE(face.envelope(), nullptr);
  EXPECT_DOUBLE_EQ(face.envelope()->peakPower(), dbmW(0));
  EXPECT_DOUBLE_EQ(face.envelope()->averagePower(), dbmW(0));
  bay.placeOnReference(0, false);
  bay.unplug(0);
  EXPECT_EQ(face.detector(), nullptr);
}

TEST_F(SignalTest, APellinsPeakLevelsAreItsModulationPathInBothRanges) {
  bay.plug(1, 0, SensorFamily::Pellin);
  const auto& m = static_cast<const sim::PellinModel&>(*bay.sensor(1, 0));
  const sim::PellinSensor& p = m.sensor();
  world.setInput(1, {3e9, sim::world::makeCw(dbmW(-20))});
  for (double degC : {10.0, 40.0}) {
    bay.setTemperature(1, degC);
    const sim::DetectorPtr d = bay.signal(1).detector();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->level(0.0, 0), 0.0) << "the modulation path has no zero of its own";
    for (double dbm : {-50.0, -20.0, 0.0, 15.0}) {
      const double low = d->level(dbmW(dbm), 0), high = d->level(dbmW(dbm), 1);
      EXPECT_NEAR(low / high, p.modGainRatio, 1e-9 * p.modGainRatio) << dbm;
      // The level reads back through the model's own modulation-path inverse.
      EXPECT_NEAR(p.dbmForReading(1, 0, low * kTwo31, 3e6, sim::thermistorCode(degC)), dbm, 1e-6) << dbm;
    }
    EXPECT_LT(d->level(dbmW(14), 1), 1.0) << "range 1 below full scale up to the overload";
    // The lower range reads the 0 dBm reference inside its grid, at about half of full scale.
    EXPECT_GE(p.gridDbm(1, 0, p.modPoints[0] - 1), p.calDbm);
    EXPECT_GT(d->level(dbmW(p.calDbm), 0), 0.4);
    EXPECT_LT(d->level(dbmW(p.calDbm), 0), 0.6);
  }
  // Temperature and frequency move the levels as they move the readings.
  bay.setTemperature(1, 10.0);
  const double cold = bay.signal(1).detector()->level(dbmW(-20), 0);
  bay.setTemperature(1, 40.0);
  EXPECT_LT(bay.signal(1).detector()->level(dbmW(-20), 0), cold);
}

// The meter's zero switch (meter latch bit 0x80: the peak zero's, the offset adjustment's and
// the gain ratio's routes) shorts a Pellin's peak output whatever reaches the sensor; the
// measuring route gives the output back.
TEST_F(SignalTest, APellinBehindTheMetersZeroSwitchGivesNoPeakLevel) {
  bay.plug(1, 0, SensorFamily::Pellin);
  world.setInput(1, {1e9, sim::world::makeCw(dbmW(0))});
  struct Case {
    uint16_t meterLatch;
    bool shorted;
  } cases[] = {{0x8A, true}, {0x80, true}, {0x0A, false}};
  for (const Case& k : cases) {
    busWrite16(B + 0x9A, k.meterLatch);
    const sim::DetectorPtr d = bay.signal(1).detector();
    ASSERT_NE(d, nullptr);
    for (int range = 0; range < 2; ++range) {
      if (k.shorted)
        EXPECT_EQ(d->level(dbmW(0), range), 0.0) << k.meterLatch << " range " << range;
      else
        EXPECT_GT(d->level(dbmW(0), range), 0.01) << k.meterLatch << " range " << range;
    }
  }
}

TEST_F(SignalTest, AQuigglesPeakLevelsFollowTheAbove500MHzBit) {
  bay.plug(0, 0, SensorFamily::Quiggle);
  const auto& m = static_cast<const sim::QuiggleModel&>(*bay.sensor(0, 0));
  world.setInput(0, {1e9, sim::world::makeCw(dbmW(-10))});
  bay.setTemperature(0, 25);
  latch(0, 0xA9);
  const sim::DetectorPtr on = bay.signal(0).detector();
  latch(0, 0x89);
  const sim::DetectorPtr off = bay.signal(0).detector();
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  const double loss = std::pow(10.0, -sim::QuiggleModel::kOffPathLossDb / 10.0);
  const double scale = sim::QuiggleModel::kPathGain / 16384.0;
  const double offset = m.sensor().dcRow(0, m.sensor().thermistorVolts(25));   // the output's zero offset
  ASSERT_GT(offset, 0.0);
  for (double dbm : {-70.0, -40.0, -10.0, 5.0, 20.0}) {
    const double w = dbmW(dbm);
    EXPECT_EQ(on->level(w, 0), on->level(w, 1)) << "one range";
    // The grid's interpolation against the model's own solution: within 0.001 dB.
    const double exact = m.output(w, 1e9, 25, 0xA9);
    EXPECT_NEAR(20.0 * std::log10((on->level(w, 0) / scale - offset) / exact), 0.0, 1e-3) << dbm;
    EXPECT_NEAR((off->level(w, 0) / scale - offset) / (on->level(w * loss, 0) / scale - offset), 1.0, 1e-9) << dbm;
  }
  EXPECT_DOUBLE_EQ(on->level(0.0, 0), offset * scale);
  EXPECT_LT(on->level(dbmW(sim::QuiggleSensor::kRatedHighDbm), 0), 0.8) << "the rated top below full scale";
  EXPECT_GE(on->level(dbmW(26), 0), 1.0) << "full scale by +26 dBm";
}

// In its calibration mode (latch 0xFB) a Quiggle's output is the DC Data row 1 level on the row 0
// zero offset at the thermistor voltage, whatever the input, through the model's path gain; in
// operation the output scales with the path gain too.
TEST_F(SignalTest, AQuigglesCalibrationOutputIsItsDcLevelThroughThePathGain) {
  constexpr double kGain = 2600.0;
  bay.plug(0, 0, std::make_shared<sim::QuiggleModel>(sim::QuiggleSensor{}, "SIMQ000009", kGain));
  const auto& m = static_cast<const sim::QuiggleModel&>(*bay.sensor(0, 0));
  bay.setTemperature(0, 25);
  const double v = m.sensor().thermistorVolts(25);
  const double* z = m.sensor().dc[0];
  const double* c = m.sensor().dc[1];
  const double dc = (z[0] + v * (z[1] + v * (z[2] + v * z[3]))) + (c[0] + v * (c[1] + v * (c[2] + v * c[3])));
  EXPECT_DOUBLE_EQ(m.calibrationOutput(25), dc);
  EXPECT_GT(dc, 0.04) << "the calibration level, well above the zero";
  latch(0, 0xFB);
  for (double dbm : {-100.0, -20.0, 0.0}) {
    world.setInput(0, {1e9, sim::world::makeCw(dbmW(dbm))});
    const sim::DetectorPtr d = bay.signal(0).detector();
    ASSERT_NE(d, nullptr);
    EXPECT_DOUBLE_EQ(d->level(dbmW(dbm), 0), dc * kGain / 16384.0) << dbm;
  }
  latch(0, 0xA9);
  const sim::DetectorPtr operating = bay.signal(0).detector();
  ASSERT_NE(operating, nullptr);
  EXPECT_NEAR(operating->level(dbmW(-20), 0), (m.output(dbmW(-20), 1e9, 25, 0xA9) + z[0] + v * z[1]) * kGain / 16384.0,
              1e-3 * operating->level(dbmW(-20), 0));
}

// With the meter's zero switch on (meter latch bit 0x80) a Quiggle in operation reads its zero
// offset less the switch's error, DC Data row 0 less row 5 at the thermistor voltage, whatever the
// input; the calibration mode's output is not switched; with the switch off the detector reads the
// input again. The sensor's own auto-zero switch reads the same.
TEST_F(SignalTest, AQuiggleBehindTheMetersZeroSwitchReadsItsAutoZeroError) {
  constexpr double kGain = 2600.0;
  bay.plug(0, 0, std::make_shared<sim::QuiggleModel>(sim::QuiggleSensor{}, "SIMQ000010", kGain));
  const auto& m = static_cast<const sim::QuiggleModel&>(*bay.sensor(0, 0));
  bay.setTemperature(0, 40);
  const double v = m.sensor().thermistorVolts(40);
  const double* c = m.sensor().dc[5];
  const double* z = m.sensor().dc[0];
  const double error = (z[0] + v * (z[1] + v * (z[2] + v * z[3]))) - (c[0] + v * (c[1] + v * (c[2] + v * c[3])));
  ASSERT_GT(error, 0.0);
  EXPECT_DOUBLE_EQ(m.zeroSwitchOutput(40), error);
  struct Case {
    uint8_t latch;
    uint16_t meterLatch;
    double level;   // < 0: the input's
  } cases[] = {{0xA9, 0x8A, error * kGain / 16384.0},   // the zero's route
               {0xA9, 0x80, error * kGain / 16384.0},   // the gain ratio's route
               {0xFB, 0x8A, m.calibrationOutput(40) * kGain / 16384.0},
               {0xA9, 0x0A, -1.0}};
  for (const Case& k : cases) {
    latch(0, k.latch);
    busWrite16(B + 0x98, k.meterLatch);
    for (double dbm : {-100.0, -20.0}) {
      world.setInput(0, {1e9, sim::world::makeCw(dbmW(dbm))});
      const sim::DetectorPtr d = bay.signal(0).detector();
      ASSERT_NE(d, nullptr);
      const double offset = z[0] + v * (z[1] + v * (z[2] + v * z[3]));
      const double want = k.level >= 0.0 ? k.level : (m.output(dbmW(dbm), 1e9, 40, k.latch) + offset) * kGain / 16384.0;
      EXPECT_NEAR(d->level(dbmW(dbm), 0), want, 1e-3 * want) << int(k.latch) << " " << k.meterLatch << " " << dbm;
      if (k.level < 0.0) {
        EXPECT_NEAR(d->autoZeroLevel(0), error * kGain / 16384.0, 1e-12) << "the auto-zero switch";
      }
    }
  }
}

}  // namespace

// The signal remembers the model's last detector answer: every change of what the model is asked
// (power, frequency, temperature, range, routing, the sensor itself) must give the answer the
// model gives when asked directly, and asking again must give it unchanged.
TEST(SensorSignalDetector, TheRememberedAnswerIsTheModelsOwnAfterEveryChange) {
  sim::world::World world;
  sim::SensorSignal signal(world, 0);
  signal.setNoise(false);
  const auto wseries = sim::makeSensorModel(SensorFamily::WSeries, "W1");
  const auto analog = sim::makeSensorModel(SensorFamily::AnalogH, "H1");
  const auto pellin = sim::makeSensorModel(SensorFamily::Pellin, "P1");
  const auto pulse = sim::world::makePulse(dbmW(-32), 1e-3, 1e-4);
  const double pulseWatts = pulse->averagePower();
  const double referenceWatts = sim::world::referenceEnvelope()->averagePower();
  const double refHz = sim::world::kReferenceFrequencyHz;
  sim::ChannelHardware hw;
  hw.present[0] = true;
  struct Step {
    const char* name;
    std::function<void()> change;
    std::shared_ptr<const sim::SensorModel> model;   // the one measuring after the change
    double watts, hz, degC;
    bool lower;
  } steps[] = {
      {"first reading", [&] {
         signal.setSensor(0, wseries);
         world.setInput(0, {1e9, sim::world::makeCw(dbmW(-10))});
         signal.setHardware(hw);
       }, wseries, dbmW(-10), 1e9, 25, false},
      {"power", [&] { world.setInput(0, {1e9, sim::world::makeCw(dbmW(-42))}); }, wseries, dbmW(-42), 1e9, 25, false},
      {"frequency", [&] { world.setInput(0, {7.3e9, sim::world::makeCw(dbmW(-42))}); }, wseries, dbmW(-42), 7.3e9, 25, false},
      {"a pulse", [&] { world.setInput(0, {7.3e9, pulse}); }, wseries, pulseWatts, 7.3e9, 25, false},
      {"temperature", [&] { signal.setTemperature(41.5); }, wseries, pulseWatts, 7.3e9, 41.5, false},
      {"lower range", [&] {
         hw.latch = 0x04;
         signal.setHardware(hw);
       }, wseries, pulseWatts, 7.3e9, 41.5, true},
      {"on the reference", [&] {
         world.routeReference(0, true);
         hw.referenceOn = true;
         signal.setHardware(hw);
       }, wseries, referenceWatts, refHz, 41.5, true},
      {"reference off", [&] {
         hw.referenceOn = false;
         signal.setHardware(hw);
       }, wseries, 0.0, refHz, 41.5, true},
      {"back on the input", [&] { world.routeReference(0, false); }, wseries, pulseWatts, 7.3e9, 41.5, true},
      {"another sensor on the same connector", [&] { signal.setSensor(0, analog); }, analog, pulseWatts, 7.3e9, 41.5, false},
      {"the front one pulled: the rear measures", [&] {
         signal.setSensor(1, pellin);
         hw.present[0] = false;
         hw.present[1] = true;
         signal.setHardware(hw);
       }, pellin, pulseWatts, 7.3e9, 41.5, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    const double direct = s.model->detector(s.watts, s.hz, s.lower, s.degC);
    EXPECT_EQ(direct, signal.detectorNow());
    EXPECT_EQ(direct, signal.detectorNow()) << "asked again";
    signal.setOffsetDrift(1000.0);
    EXPECT_EQ(direct + 1000.0 / kTwo31, signal.detectorNow()) << "the drift adds to the answer";
    signal.setOffsetDrift(0.0);
    const sim::ChopPair p = signal.chopPair();
    EXPECT_EQ(static_cast<int32_t>(p.first), static_cast<int32_t>(std::min(std::floor(direct * kTwo31 + 0.5), kTwo31 - 1)))
        << "the chop pair reads the same answer";
  }
}
