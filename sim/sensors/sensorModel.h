// The simulated sensors as the bench plugs them: one model per family, each giving the ID level of
// its connector, its EEPROM image (EEPROM families) and its detector transfer.
//
// The detector output is what the CW chop engine publishes for the reading: a fraction of the CW
// ADC's full scale on the low-gain path (the high-gain path reads 100 times as much). It carries
// the sensor's own offset and gain error, which are its type's default stored zero and cal offset
// of the meter, so a meter with default offsets reads the power right:
//   W-series:         x = zero(range) + v(P', range) / tc(range, code) x 65536 / cal(range)
//                     in 2^-31 units, with Vesk zeros 39559 (lower range) and 23993 (upper),
//                     cal 53640 on both; Dorvin and Tolvik zeros 113794 and 81324, cal 53003
//                     (the upper range's stored cal offset and the lower range's Dorvin one),
//                     or the model's own cal offset of a range;
//                     P' = P x cf(f, P') (the sensor's cal factor, as its EEPROM table gives it)
//   analog-ID:        x = 36521 + G(P / typeRatio) x 2^19 / 719036886, in 2^-31 units,
//                     G the detector law of the type (the built-in table's law, below)
// A reading at or above full scale overloads the ADC; on the W-series lower range it also puts the
// CW path over range.
//
// The analog-ID law: per segment s (values below 2^(39 + 2s), steps of 2^(33 + 2s)) the table
// entry 2^32 x P / Pref at k = G / 2^(33 + 2s) runs through the segment's telling entries (k = 1,
// 2, 3, 16 (the segment before's last) and 64) as a monotone cubic of log entry against log k;
// below k = 1 of segment 0 it is the line through zero. Pref is the meter's power-count reference
// before a sensor sets its own (19.89 dBm). Types A, B, H and X share the A law, D has its own;
// the type offset (A 40, B 70, D 0, H 60, X 50 dB) is an attenuator in front of the detector.
// Type B's is the A detector behind a detachable 30 dB attenuator: taken off (as for its
// calibration on the power reference, where the meter expects type A's reading) it is 40 dB.
//
// The thermistor: temperature code 9000 + 250 per degree above 25 degC (kept in 0..30000), read
// by the temperature ADC as the fraction code / (1.2076 x 65536). A Quiggle sensor's temperature
// input follows its latch instead (QuiggleModel below).
//
// The peak face (sim::PeakSignal's detector): a Pellin sensor's modulation path, range r of the
// DSP's tables being the path's range r (the firmware sends the path's segmented tables as they
// are), level = reading / 2^31 (the tables' voltage of 2^31 is full scale); a Quiggle sensor's
// output through the meter's peak-path gain, the same in both ranges; none for the others.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/dap/peakSignal.h"
#include "sim/motherboard/motherboardFpga.h"
#include "sim/sensors/pellinSensor.h"
#include "sim/sensors/quiggleSensor.h"
#include "sim/sensors/wseriesSensor.h"

namespace sim {

enum class SensorFamily { WSeries, AnalogA, AnalogB, AnalogD, AnalogH, AnalogX, Pellin, Quiggle };

// The bench's family names: "w-series", "analog-a", "analog-b", "analog-d", "analog-h", "analog-x",
// "pellin", "quiggle".
const char* sensorFamilyName(SensorFamily family);
bool sensorFamilyFromName(const std::string& name, SensorFamily& family);

// The thermistor's temperature code at a temperature, and the temperature-ADC fraction for it.
uint16_t thermistorCode(double degC);
double thermistorFraction(double degC);

class SensorModel {
 public:
  virtual ~SensorModel() = default;
  virtual SensorFamily family() const = 0;
  virtual SensorIdKind idKind() const = 0;
  // The EEPROM image (empty for analog-ID sensors).
  virtual std::vector<uint8_t> eeprom() const { return {}; }
  // Detector output (fraction of full scale, no noise) at an average power in watts, a
  // frequency, the sensor range the latch selects (lower: true) and a temperature. A function of
  // these alone: sim::SensorSignal reuses the last answer while they stay the same.
  virtual double detector(double watts, double hz, bool lowerRange, double degC) const = 0;
  // True when the sensor has two ranges (its latch's bit 2 selects them).
  virtual bool twoRanges() const { return false; }
  // Standard deviation of the ideal world's detector noise per chop pair, in 2^-31 units of full
  // scale (the physical world's comes from sensorFigures.h).
  virtual double noiseCounts() const = 0;
  // What the temperature ADC and the calibration ADC read (fractions of full scale) at a sensor
  // temperature, with the sensor control latch byte the firmware wrote and the meter's
  // temperature-input zero on or off.
  virtual double temperatureFraction(double degC, uint8_t /*latch*/, bool /*inputZero*/) const {
    return thermistorFraction(degC);
  }
  virtual double calibrationFraction(uint8_t /*latch*/) const { return 0.0; }
  // The peak path's detector at a carrier frequency, a temperature, the latch and the meter's zero
  // switch (meter latch bit 0x80) on or off (null: the family has none).
  virtual DetectorPtr peakDetector(double /*hz*/, double /*degC*/, uint8_t /*latch*/, bool /*meterZeroed*/) const {
    return nullptr;
  }
  const std::string& serial() const { return serial_; }

 protected:
  explicit SensorModel(std::string serial) : serial_(std::move(serial)) {}

 private:
  std::string serial_;
};

// A W-series sensor built from sim::WSeriesSensor (the same object gives the EEPROM); the bench's
// "w-series" is a Vesk sensor. Dorvin sensors read their low end through a linear segment this
// model does not give.
class WSeriesModel : public SensorModel {
 public:
  static constexpr int32_t kZeroLower = 39559;    // Vesk
  static constexpr int32_t kZeroUpper = 23993;
  static constexpr uint32_t kCalOffset = 53640;   // 1.0 = 65536

  explicit WSeriesModel(std::string serial = "SIM0000001");
  WSeriesModel(const WSeriesSensor& sensor, std::string serial);
  SensorFamily family() const override { return SensorFamily::WSeries; }
  SensorIdKind idKind() const override { return SensorIdKind::Eeprom; }
  std::vector<uint8_t> eeprom() const override { return sensor_.image(); }
  double detector(double watts, double hz, bool lowerRange, double degC) const override;
  bool twoRanges() const override { return true; }
  double noiseCounts() const override { return 16.0; }
  const WSeriesSensor& sensor() const { return sensor_; }
  // The sensor's cal factor (1.0 = none) at a frequency for the power it reads, as the meter
  // interpolates its EEPROM table.
  double calFactor(double hz, double measuredWatts) const;
  // The family's default zero and cal offset of a range, which the sensor carries as its own.
  int32_t zero(bool lowerRange) const;
  uint32_t calOffset(bool lowerRange) const;
  // The sensor's own cal offset of the lower and the upper range where it is not the family's
  // default (0 keeps the default): what a calibration of that range finds.
  uint32_t ownCalOffset[2] = {0, 0};

 private:
  WSeriesSensor sensor_;
};

// A Pellin sensor built from sim::PellinSensor (the same object gives the EEPROM); its CW path
// reads through the range the latch selects (lower: range 0, the high-gain range), with its
// family's default stored zeros as its own offset (sensors/pellinSensor.h). Its peak detector is
// the modulation path; the meter's zero switch (meter latch bit 0x80: the zero, offset and gain
// ratio routes of the peak path) shorts that output, so the path then reads no signal.
class PellinModel : public SensorModel {
 public:
  explicit PellinModel(std::string serial = "SIMP000001");
  PellinModel(const PellinSensor& sensor, std::string serial);
  SensorFamily family() const override { return SensorFamily::Pellin; }
  SensorIdKind idKind() const override { return SensorIdKind::Eeprom; }
  std::vector<uint8_t> eeprom() const override { return sensor_.image(); }
  double detector(double watts, double hz, bool lowerRange, double degC) const override;
  bool twoRanges() const override { return true; }
  double noiseCounts() const override { return 16.0; }
  DetectorPtr peakDetector(double hz, double degC, uint8_t latch, bool meterZeroed) const override;
  const PellinSensor& sensor() const { return sensor_; }

 private:
  std::shared_ptr<const PellinSensor> shared_;   // the same sensor, held by the peak detectors
  PellinSensor sensor_;
};

// A Quiggle sensor built from sim::QuiggleSensor (the same object gives the EEPROM). It has no
// chopped CW output (the meter reads it through the peak path only). It follows its latch:
//   bit 5 (above 500 MHz) selects the path for carriers from 500 MHz up (the firmware sets it
//     from 500000 kHz on); a carrier on the other path reaches the detector kOffPathLossDb down;
//   the temperature input (volts, read as kTempOffsetVolts + kTempGain x input over 5 V): bit 2
//     (reference check) the sensor's reference kRefVolts; bit 4 without bit 1 (pad check) the pad
//     voltage through its 2 x 2.53 divider, which the calibration ADC reads as well; bit 7 clear
//     (input zero) or the meter's temperature-input zero: 0; else the thermistor voltage.
//   bits 6, 4, 1 and 0 together (calibration, latch byte 0xFB): the output is the DC calibration
//     level, DC Data row 1 at the thermistor voltage, on the output's zero offset, whatever the
//     input.
// In operation the output carries its zero offset, DC Data row 0 at the thermistor voltage (the
// meter's zero temperature correction follows it). The meter's zero switch (meter latch bit 0x80,
// the peak zero's calibration-DAC route) shorts the sensor's output in any other state, and so
// does the sensor's own auto-zero switch, which the acquisition board drives during measurements:
// the path then reads the zero offset less the switch's error, DC Data row 5, at the thermistor
// voltage, whatever the input.
// Peak level: output r x path gain / 2^14, which is the reading the Quiggle engine's grid gives r
// at that path gain (reading x 2^-17 / gain = r, a reading of 2^31 full scale); the path gain is
// kPathGain, the meter's default Quiggle path gain, unless the model is given another (a meter
// whose peak path the calibration has to find).
class QuiggleModel : public SensorModel {
 public:
  static constexpr double kPathGain = 2400.0;
  static constexpr double kRefVolts = 2.048;
  static constexpr double kPadVolts = 5.0;
  static constexpr double kPadDivider = 2.0 * 2.53;
  static constexpr double kTempOffsetVolts = 0.02;
  static constexpr double kTempGain = 0.985;
  static constexpr double kOffPathLossDb = 10.0;

  static constexpr uint8_t kCalibrationLatch = 0x53;

  explicit QuiggleModel(std::string serial = "SIMQ000001");
  QuiggleModel(const QuiggleSensor& sensor, std::string serial, double pathGain = kPathGain);
  SensorFamily family() const override { return SensorFamily::Quiggle; }
  SensorIdKind idKind() const override { return SensorIdKind::Eeprom; }
  std::vector<uint8_t> eeprom() const override { return sensor_.image(); }
  double detector(double, double, bool, double) const override { return 0.0; }
  double noiseCounts() const override { return 16.0; }
  double temperatureFraction(double degC, uint8_t latch, bool inputZero) const override;
  double calibrationFraction(uint8_t latch) const override;
  DetectorPtr peakDetector(double hz, double degC, uint8_t latch, bool meterZeroed) const override;
  const QuiggleSensor& sensor() const { return sensor_; }
  // The sensor's output at a power reaching it (watts), a frequency and a temperature on the path
  // the latch selects, solved from r = P x responsivity(20 log10 r) (the responsivity held at the
  // level knots' ends outside them), without its zero offset.
  double output(double watts, double hz, double degC, uint8_t latch) const;
  // The volts on the temperature input for a latch (before the ADC's offset and gain).
  double temperatureInput(double degC, uint8_t latch, bool inputZero) const;
  // The calibration output (volts, the output's unit) at a temperature: rows 0 and 1.
  double calibrationOutput(double degC) const;
  // The output with the meter's zero switch or the auto-zero switch on (volts): the zero offset
  // less the auto-zero error the DC Data row 5 describes at the thermistor voltage (the firmware
  // adds the row to the zero it measures so, to reach the operating zero).
  double zeroSwitchOutput(double degC) const;
  double pathGain() const { return pathGain_; }

 private:
  std::shared_ptr<const QuiggleSensor> shared_;
  QuiggleSensor sensor_;
  double pathGain_;
  // The last detector built and what it was built for: the peak path asks for one every block,
  // and building one evaluates the responsivity spline over the whole level grid.
  struct DetectorCache {
    std::mutex lock;
    double hz = -1.0, volts = 0.0, loss = 0.0, gain = 0.0;
    DetectorPtr detector;
  };
  std::shared_ptr<DetectorCache> cache_ = std::make_shared<DetectorCache>();
};

// An analog-ID sensor of type A, B, D, H or X.
class AnalogModel : public SensorModel {
 public:
  static constexpr int32_t kZero = 36521;
  static constexpr uint32_t kCalOffset = 719036886;   // 1.0 = 2^24
  static constexpr double kRefWatts = 6.9436865147e-16 * 140737488355327.0;

  static constexpr double kDetachableDb = 30.0;   // type B's attenuator

  // attenuatorOn false: a type B with its detachable attenuator taken off (other types keep theirs).
  AnalogModel(SensorFamily type, std::string serial = "", bool attenuatorOn = true);
  SensorFamily family() const override { return type_; }
  SensorIdKind idKind() const override;
  double detector(double watts, double hz, bool lowerRange, double degC) const override;
  double noiseCounts() const override { return 2.0; }
  // The type offset in dB (an attenuator in front of the detector).
  double typeOffsetDb() const;
  // The law: table entry (2^32 x P / Pref) at a gain-adjusted value, and its inverse.
  double entryAt(double g) const;
  double valueFor(double entry) const;

 private:
  SensorFamily type_;
  bool attenuatorOn_;
};

// The model of a family; serial "" takes the family's default serial.
std::shared_ptr<const SensorModel> makeSensorModel(SensorFamily family, const std::string& serial = "");

}  // namespace sim
