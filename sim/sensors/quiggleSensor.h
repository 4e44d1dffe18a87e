// A simulated Quiggle sensor (table format 5): its responsivity (reading per watt) over the reading
// level in dB, the sensor temperature and the frequency is itself a tensor-product B-spline, so the
// Tensor Spline 3D block carries exactly its coefficients; the DC Data block carries its zero
// offset (which the meter's zero temperature correction follows), DC calibration output, auto-zero
// error and temperature polynomials.
//
// The spline: the level dimension of order 4 over clamped knots (standard B-splines), a detector
// that is square law at low levels and compresses towards full scale, so that the meter's peak path
// at its default gain reads the rated range, -35 to +20 dBm, below full scale; temperature
// and frequency of order 2, temperature coefficient j at temperature knot j, frequency coefficient
// j at frequency knot j + 1 (the frequency knots are clamped). The coefficients are the products
// level[i] x temperature[j] x frequency[m], quantised as the block stores them (1/8192); the knots
// likewise (level 1/64 dB, temperature 2^-14, frequency 1 kHz).
//
// The spline's level is the sensor's output r in dB (20 log10 r) and its temperature the
// thermistor voltage: a power P in watts gives the output r = P x responsivity(20 log10 r, V, f).
// The thermistor voltage at a temperature is the one whose DC Data temperature polynomial (row 6)
// gives that temperature. The EEPROM also carries the sensor's video filters (Bandwidth block) and
// its video response (Video Bandwidth block), which the meter merges with its board's response.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sensors/eepromImage.h"

namespace sim {

class QuiggleSensor {
 public:
  QuiggleSensor();

  // The level shape: responsivity kLowResponsivity / (1 + r / kCompression) at output r (volts).
  static constexpr double kLowResponsivity = 600.0;
  static constexpr double kCompression = 0.2168;
  static constexpr double kRatedLowDbm = -35.0, kRatedHighDbm = 20.0;

  std::vector<double> levelKnots;   // dB
  std::vector<double> level;        // the level coefficients
  std::vector<double> tempKnots;
  std::vector<double> temp;
  std::vector<double> freqKnots;    // Hz
  std::vector<double> freq;
  // DC Data rows 0 to 6, c0 to c3 each (row 0 the output's zero offset, which the meter's zero
  // temperature correction follows; row 1 the DC calibration output; row 5 auto-zero error; row 6
  // temperature conversion), as the block's scaled integers give them back.
  double dc[7][4] = {};

  // The stored coefficient of (level i, temperature j, frequency m).
  double coefficient(int i, int j, int m) const;
  // The spline at a level, temperature and frequency (temperature and frequency held at their
  // end knots), evaluated independently of the meter: Cox-de Boor basis in level, straight lines
  // in temperature and frequency.
  double responsivity(double dB, double temperature, double hz) const;

  // The thermistor voltage at a temperature (row 6 inverted over 0 to 2 V).
  double thermistorVolts(double degC) const;
  // The temperature row 6 gives for a thermistor voltage.
  double degreesFor(double volts) const;
  // DC Data row `row` at a thermistor voltage.
  double dcRow(int row, double volts) const;

  std::vector<uint8_t> headerBlock() const;
  std::vector<uint8_t> splineBlock() const;
  std::vector<uint8_t> dcDataBlock() const;
  std::vector<uint8_t> bandwidthBlock() const;
  std::vector<uint8_t> videoBandwidthBlock() const;
  // The whole EEPROM (table format 5): directory, Header, Tensor Spline 3D, DC Data, Bandwidth and
  // Video Bandwidth.
  std::vector<uint8_t> image() const;

  std::string model = "SQ0201A";
  std::string serial = "SIMQ000001";
  std::string calDate = calibrationDateField(2025, 2, 20);   // the Header's calibration date

 private:
  double basis(int i, int k, double x) const;
};

}  // namespace sim
