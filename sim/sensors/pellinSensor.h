// A simulated Pellin sensor (table format 4): two measurement paths (CW 0, modulation 1), each with
// two gain ranges, and the calibration blocks that describe them (Linearity and Modulation
// Linearity, Temp-Comp and Modulation Temp-Comp format 3, Cal Factor and Modulation Cal Factor
// format 3, CW and Modulation FDLC), all from the one model below.
//
// Detector reading of a path and range (Q31 units of the CW ADC) at a power P (w in mW), a
// frequency f and a temperature code t (the CW path's zeros are the meter's default stored zeros of
// the family, which the sensor carries as its own offset; the cal gain its EEPROM describes is 1.0,
// the sensor's own is `gain`):
//   x = gain x v(P) / g(path)^range x cf(f) / (fdlc(f, P) x tc(t, P)) + zero(range) + ztc(range, t)
//   v(P) = K(path) x w / sqrt(1 + w / 10)
//   tc(t, P) = 1 + a1(P) u + a2 u^2, u = t / 2^15 (exactly the Temp-Comp polynomial)
//   fdlc, cf: linear in frequency between the first and last table frequency, flat outside
// The zero terms belong to the CW path only (the modulation path is not zeroed this way).
//
// The ranges of the two paths differ where the meter calibrates them: the CW path's lower range
// ends below the 0 dBm reference (the meter calibrates it through the Misc block's fixed cal
// reading), while the meter measures the modulation path's lower range on the reference, so that
// range's grid reaches the calibration level, and its reading there is about half the ADC's full
// scale (a gain ratio of 28 on that path), which leaves room for the two points the meter adds
// above a modulation range's top in its 32-bit voltages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sensors/eepromImage.h"

namespace sim {

class PellinSensor {
 public:
  PellinSensor();

  // Linearity grid of a CW-path range: first power (dBm), step (dB) and point count (at most 64).
  double startDbm[2] = {-60.0, -11.0};
  double stepDb[2] = {1.0, 1.0};
  int points[2] = {50, 32};
  double gainRatio = 256.0;
  // The modulation path's grid and gain ratio: its lower range up to the calibration level.
  double modStartDbm[2] = {-60.0, -11.0};
  double modStepDb[2] = {1.0, 1.0};
  int modPoints[2] = {61, 32};
  double modGainRatio = 28.0;
  // The sensor's own gain on both paths (its EEPROM describes 1.0): what a calibration finds.
  double gain = 1.0;
  int32_t zero[2] = {270452, -11530};
  int32_t zeroTcSlope[2] = {3000, 2000};   // ztc = slope x t / 2^15
  std::vector<uint32_t> fdlcKHz = {50000, 1000000, 2000000, 4000000, 6000000};
  std::vector<uint32_t> cfKHz = {50000, 500000, 1000000, 2000000, 3000000, 4500000, 6000000};

  double gridDbm(int path, int range, int point) const {
    return path == 0 ? startDbm[range] + stepDb[range] * point : modStartDbm[range] + modStepDb[range] * point;
  }
  int pointCount(int path, int range) const { return path == 0 ? points[range] : modPoints[range]; }
  double rangeRatio(int path) const { return path == 0 ? gainRatio : modGainRatio; }
  // v(P) of a path and range (no corrections, the EEPROM's gain), Q31 units.
  double linear(int path, int range, double dbm) const;
  double tc(uint16_t code, double dbm) const;
  double fdlc(double kHz, double dbm) const;
  double cf(double kHz) const;
  int32_t zeroTc(int range, uint16_t code) const;
  // The detector reading (see above), and the power that gives a reading (bisection over the
  // path's span, -80 to +25 dBm).
  double reading(int path, int range, double dbm, double kHz, uint16_t code) const;
  double dbmForReading(int path, int range, double x, double kHz, uint16_t code) const;

  // ---- the blocks (bytes of each block body, big-endian) ----
  std::vector<uint8_t> linearityBlock(int path) const;
  std::vector<uint8_t> tempCompBlock(int path) const;
  std::vector<uint8_t> calFactorBlock(int path) const;
  std::vector<uint8_t> fdlcBlock(int path) const;
  std::vector<uint8_t> headerBlock() const;
  std::vector<uint8_t> miscBlock() const;
  std::vector<uint8_t> bandwidthBlock() const;
  std::vector<uint8_t> videoBandwidthBlock() const;
  // The whole EEPROM (table format 4): directory and every block above.
  std::vector<uint8_t> image() const;

  // Misc data: the CW and modulation range switch points (dBm) with their hysteresis (dB), the
  // calibration (zero) level and the overload level.
  double cwSwitchDbm = -14.0;
  double modSwitchDbm = -14.0;
  double hysteresisDb = 0.5;
  double calDbm = 0.0;
  double overloadDbm = 23.0;
  std::string model = "S6021A";
  std::string serial = "SIMP000001";
  std::string calDate = calibrationDateField(2024, 3, 5);   // the Header's calibration date

 private:
  double a1(double dbm) const { return 0.05 + 0.0005 * (dbm + 30.0); }
  static constexpr double kA2 = 0.01;
  double interpolate(const std::vector<uint32_t>& kHz, double f, double (PellinSensor::*at)(double, double) const,
                     double dbm) const;
  double fdlcAt(double kHz, double dbm) const;
  double cfAt(double kHz, double) const;
  // The reading as the EEPROM describes it (the sensor's own gain 1.0).
  double described(int path, int range, double dbm, double kHz, uint16_t code) const;
};

}  // namespace sim
