// A simulated W-series power sensor (Vesk, Dorvin or Tolvik by its header revision): one object
// gives both its detector readings and the EEPROM image that describes them.
//
// Readings are in the units the CW engine publishes (a fraction of full scale with 31 fractional
// bits): range 0 (high gain) reads v(P), range 1 reads v(P) / gainRatio, with
// v(P) = k * w / sqrt(1 + w / wCorner) (w in mW); at a temperature the detector gives v(P) divided
// by the temperature factor, which the meter's temperature compensation multiplies back. The
// EEPROM's Linearity points are those readings at the grid powers with the factor 1.0.
// sim::WSeriesModel (sensorModel.h) adds the sensor's offset, gain error and cal factor.
//
// The image follows the sensor EEPROM layout: table format at byte 0, header word, entry count,
// 7-byte directory entries, then the blocks with 8-bit additive checksums. Backend faults change
// the image it builds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sensors/eepromImage.h"

namespace sim {

enum class WSeriesFamily { Vesk = 0, Dorvin = 1, Tolvik = 4 };

class WSeriesSensor {
 public:
  struct Faults {
    int flipBlockType = 0;        // a byte of this block type is flipped after its checksum is set
    int flipBlockFormat = 0;      // ... of this format (0: any)
    int duplicateType = 0;        // this block type is listed twice (the copy points at garbage)
    bool blockPastEnd = false;    // the last block is listed to end at 8193
    bool blockAtEnd = false;      // the last block is moved to end exactly at 8192
    int tableFormatOverride = -1; // byte 0 as given (an unknown table format)
    bool noHeader = false;        // the Header block is not listed
    bool noDirectory = false;     // N = 0
    int extraEntryType = 0;       // a directory entry of this type id (format 1) with no data
    int extraEntryFormat = 0;     // ... or of this format (type 5)
    int cutBlockType = 0;         // this block's listed length is one byte short
  };

  explicit WSeriesSensor(WSeriesFamily family = WSeriesFamily::Vesk, uint8_t tableFormat = 3);

  // ---- the model ----
  WSeriesFamily family() const { return family_; }
  uint8_t tableFormat() const { return tableFormat_; }
  double fullScaleDbm() const { return 20.0; }
  double gainRatio() const { return gainRatio_; }
  double lowestDbm() const { return -60.0; }   // the lowest usable power
  // The Linearity grid reaches below the usable range, as a calibration does.
  double gridLowDbm() const { return -74.0; }
  double switchDbm() const { return -10.0; }
  double overloadDbm() const { return 20.0; }
  // The calibration power (the Misc block's zero level): the power reference's 0 dBm.
  double calDbm() const { return 0.0; }
  // The Misc block's CW cal reading: a Dorvin's range-0 reading at the calibration power (its
  // lower-range calibration characteristic), none (0) for the other families.
  uint32_t cwCalReading() const;
  // Detector reading of a range at a power (factor 1.0), in Q31 units.
  double reading(double dbm, int range) const;
  // The reading normalised so that full scale reads 2^47 (range 0 scale).
  double normalised(double dbm) const;
  // The power whose normalised reading this is.
  double dbmForNormalised(double v) const;
  // Temperature factor (1.0 at code 0) of a range at a temperature code.
  double temperatureFactor(int range, uint16_t code) const;
  // Cal factor (1.0 = none) at a frequency (kHz) and at the low (0) or high (1) cal-factor level.
  double calFactor(uint32_t kHz, int level) const;
  double calLevelDbm(int level) const { return level == 0 ? -30.0 : 10.0; }
  std::vector<uint32_t> calFrequencies() const;
  double powerStepDb() const { return (tableFormat_ == 6 || tableFormat_ == 7) ? 2.0 : 1.0; }

  // Formats of the blocks written (0 leaves the block out).
  int tempCompFormat = 2;
  int calFactorFormat = 2;
  int miscFormat = 3;
  bool basicParams = true;
  bool autoFilter = true;
  // Also list a Temp-Comp format 3 block (a Pellin block, refused on a W-series sensor).
  bool tempCompFormat3Too = false;
  // The Header's minor revision: an odd one makes a Tolvik sensor variant 1 (its zero limit is
  // 80000 counts, not 20000000).
  int minorRevision = 0;
  std::string model = "V8480A-SIM";
  std::string serial = "SIM0000001";
  std::string calDate = calibrationDateField(2025, 11, 14);   // the Header's calibration date
  Faults faults;

  // ---- the EEPROM ----
  std::vector<uint8_t> image() const;
  // Where a block of a type (and format, 0 any) starts in the image, and its length.
  bool blockPlace(int type, int format, uint16_t& address, uint16_t& length) const;

 private:
  struct Block {
    uint8_t type;
    uint8_t format;
    std::vector<uint8_t> bytes;
  };
  std::vector<Block> blocks() const;
  std::vector<uint8_t> header() const;
  std::vector<uint8_t> linearity() const;
  std::vector<uint8_t> tempComp(int format) const;
  std::vector<uint8_t> calFactors(int format) const;
  std::vector<uint8_t> misc(int format) const;
  std::vector<uint8_t> basicParamsBlock() const;
  std::vector<uint8_t> autoFilterBlock() const;

  WSeriesFamily family_;
  uint8_t tableFormat_;
  double gainRatio_ = 100.0;
  double k_;
};

}  // namespace sim
