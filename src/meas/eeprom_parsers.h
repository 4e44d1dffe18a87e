// The parsers of the sensor EEPROM blocks: each takes the block's bytes and the sensor record,
// stores what it reads into the record and returns 0, or 1 when it refuses the block. Every
// field is read against the block's listed length: a block whose fields would lie past it is
// refused, never read beyond.
#pragma once
#include <cstdint>

#include "src/meas/sensor_tables.h"

struct sensor;

// Identity and calibration tables.
int EEPROMP_HD_F1(const uint8_t* block, sensor* s);
int EEPROMP_LN_F1(const uint8_t* block, sensor* s);
int EEPROMP_MODULATIONLN_F1(const uint8_t* block, sensor* s);
int EEPROMP_TC_F1(const uint8_t* block, sensor* s);
int EEPROMP_TC_F2(const uint8_t* block, sensor* s);
int EEPROMP_TC_F3(const uint8_t* block, sensor* s);
int EEPROMP_MODULATIONTC_F3(const uint8_t* block, sensor* s);
int EEPROMP_CF_F1(const uint8_t* block, sensor* s);
int EEPROMP_CF_F2(const uint8_t* block, sensor* s);
int EEPROMP_CF_F3(const uint8_t* block, sensor* s);
int EEPROMP_MODULATIONCF_F3(const uint8_t* block, sensor* s);
int EEPROMP_CWFDLC_F1(const uint8_t* block, sensor* s);
int EEPROMP_MODULATIONFDLC_F1(const uint8_t* block, sensor* s);

// Parameter blocks.
int EEPROMP_MS_F1(const uint8_t* block, sensor* s);
int EEPROMP_MS_F2(const uint8_t* block, sensor* s);
int EEPROMP_MS_F3(const uint8_t* block, sensor* s);
int EEPROMP_MS_F4(const uint8_t* block, sensor* s);
int EEPROMP_BASICPARAMS_F1(const uint8_t* block, sensor* s);
int EEPROMP_BASICPARAMS_F2(const uint8_t* block, sensor* s);
int EEPROMP_AF_F1(const uint8_t* block, sensor* s);
int EEPROMP_BANDWIDTH_F1(const uint8_t* block, sensor* s);
int EEPROMP_VIDEOBANDWIDTH_F1(const uint8_t* block, sensor* s);
int EEPROMP_3DSPLINE_F1(const uint8_t* block, sensor* s);
int EEPROMP_DC_DATA_F1(const uint8_t* block, sensor* s);

// The shared bodies of the CW and modulation parsers of a Pellin sensor, each on one path's
// table; every field is read against the listed length of the block the table names. The cal
// factor body reports the offset it reached, which its callers check against that length.
int EEPROMP_TCandMODULATIONTC_F3_parser(const uint8_t* block, sensor* s, Format4_V2P_table* t);
int EEPROMP_CFandMODULATIONCF_F3_parser(const uint8_t* block, sensor* s, CF_TABLE_t* cf, unsigned short* consumed);
int EEPROMP_CWFDLCandMODULATIONFDLC_F1_parser(const uint8_t* block, sensor* s, Format4_V2P_table* t);
// The Tensor Spline 3D from the byte after the block count, `length` bytes of it; 1 when refused.
int EEPROMP_3DSPLINE_F1_parser(const uint8_t* data, uint32_t length, Spline3D_table* t);

// The Linearity block as read: the points stay in the block buffer.
struct EEPROMB_LN_F1_range {
  int16_t startPower;   // 1/256 dBm
  int16_t powerStep;    // 1/4096 dB
  uint8_t points;
  uint8_t width;        // bytes per point (4)
  uint8_t* first;       // the range's first point in the block buffer
};
struct EEPROMB_LN_F1 {
  uint8_t rangeCount;
  uint16_t header;      // full-scale power, 1/256 dBm
  EEPROMB_LN_F1_range range[2];
};

// Fills the record from a block of `length` bytes; 1 when refused (more than two ranges, points
// not 4 bytes wide, points past the block).
int EEPROMP_LNandMODULATIONLN_F1_reader(uint8_t* block, uint16_t length, EEPROMB_LN_F1* record);
uint32_t EEPROMB_LN_F1_GetPt(const EEPROMB_LN_F1* record, int range, int point);
int32_t EEPROMP_TC_F1_GetCoeff(const uint8_t* block, uint8_t count, int i, int j);
