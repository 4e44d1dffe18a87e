#include "src/meas/eeprom_parsers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/eeprom.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/sensor.h"
#include "src/meas/v2p_xlate.h"

namespace {

// Big-endian fields read against the block's listed length. A field that would end past it
// reads as 0 and marks the cursor bad; the offset still advances, as the parse would.
struct Cursor {
  const uint8_t* data;
  uint32_t length;
  uint32_t offset = 0;
  bool bad = false;

  Cursor(const uint8_t* d, uint32_t len) : data(d), length(len) {}
  bool fits(uint32_t size) const { return offset + size <= length; }
  uint32_t u(uint8_t size) {
    uint32_t v = 0;
    if (!fits(size)) {
      bad = true;
    } else if (size == 1) {
      v = data[offset];
    } else if (size == 2) {
      uint16_t w = 0;
      CopyEnData(data, &w, static_cast<uint16_t>(offset), 2);
      v = w;
    } else {
      CopyEnData(data, &v, static_cast<uint16_t>(offset), 4);
    }
    offset += size;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(u(1)); }
  uint16_t u16() { return static_cast<uint16_t>(u(2)); }
  int16_t i16() { return static_cast<int16_t>(u(2)); }
  uint32_t u32() { return u(4); }
  int32_t i32() { return static_cast<int32_t>(u(4)); }
};

Cursor cursor(const uint8_t* block, const sensor* s, uint8_t type, uint8_t format) {
  return Cursor(block, EepromListedLength(s, type, format));
}

bool tableFormat4(const sensor* s) { return s->kind == SENSOR_KIND_EEPROM && s->eepromFormat == 4; }
bool tableFormat5(const sensor* s) { return s->eeprom.tableFormat == 5 || s->eepromFormat == 5; }

int refuse(const char* message) {
  meas_debugPrint("%s", message);
  return 1;
}

int offTheEnd() { return refuse("\t!!! We have parsed off the end of the block, must be a duff block \n"); }

// Text of at most `width` bytes up to its first NUL, NUL-terminated in a field of width + 1.
void copyText(Cursor& c, char* out, uint8_t width) {
  std::memset(out, 0, width + 1u);
  if (!c.fits(width)) {
    c.bad = true;
  } else {
    CopyData(c.data, out, static_cast<uint16_t>(c.offset), width);
    out[width] = '\0';
  }
  c.offset += width;
}

// ---- Linearity ----

// The W-series and Pellin limits of the axes (129 values, 35 points per range in the corrected
// formats, 65 points per Pellin range) and of the full-scale power on the power axis.
bool linearityFits(const sensor* s, const EEPROMB_LN_F1& r) {
  if (tableFormat4(s)) {
    for (int k = 0; k < r.rangeCount; ++k)
      if (r.range[k].points + 1 > PELLIN_V2P_MAX_PTS_IN_ARRAY) return false;
    return true;
  }
  if (r.rangeCount == 0) return false;
  const int n0 = r.range[0].points;
  const int n1 = r.rangeCount == 2 ? r.range[1].points : 0;
  if (r.rangeCount == 2 && n1 < 1) return false;
  const int n = r.rangeCount == 2 ? n0 + n1 - 1 : n0;
  if (n < 2 || n > 127) return false;
  if ((s->eepromFormat == 6 || s->eepromFormat == 7) && (n0 > 35 || n1 > 35)) return false;
  if (r.range[0].powerStep == 0) return false;
  const double a = r.range[0].startPower / 256.0;
  const double d = r.range[0].powerStep / 4096.0;
  const double p0 = a - d;
  const double pEnd = a + n * d;
  const double pfs = static_cast<int16_t>(r.header) / 256.0;
  const double lo = p0 < pEnd ? p0 : pEnd;
  const double hi = p0 < pEnd ? pEnd : p0;
  return pfs >= lo && pfs <= hi;
}

int parseLinearity(const uint8_t* block, sensor* s, uint8_t type, Format4_V2P_table* pellin) {
  meas_debugPrint(type == EEPROM_TYPE_LINEARITY ? "Linearity Block Format 1 EEPROM\n"
                                                : "Modulation Linearity Block Format 1 EEPROM\n");
  static EEPROMB_LN_F1 record;   // working storage, shared: callers hold channelSensorReadSemaphore
  // Formats 6 and 7 correct range 1 in place, in the block buffer the block record owns.
  uint8_t* buffer = const_cast<uint8_t*>(block);
  if (EEPROMP_LNandMODULATIONLN_F1_reader(buffer, EepromListedLength(s, type, 1), &record) != 0) return 1;
  if (!linearityFits(s, record)) return refuse("\t!!! Linearity block beyond the table limits\n");
  if (tableFormat4(s))
    setFormat4EepromRamImage_From_EepromBLin1(&record, s, pellin);
  else if (type == EEPROM_TYPE_LINEARITY)
    setEepromRamImage_From_EepromBLin1(&record, s);
  return 0;
}

// ---- Temp-Comp ----

SensorTcTable& wseriesTc(sensor* s) { return s->tc; }

// ---- Cal Factor ----

int parseCfPoints(Cursor& c, CF_TABLE_t& cf, int table, uint16_t n, bool twoColumns) {
  for (uint16_t i = 0; i < n; ++i) {
    CF_POINT_t& p = cf.points[table][i];
    p.frequency = c.u32();
    p.cfA = c.u16();
    p.cfB = twoColumns ? c.u16() : p.cfA;
  }
  return c.bad ? 1 : 0;
}

// ---- FDLC ----

// ---- Misc ----

void calLimits(sensor* s) {
  for (int r = 0; r < 2; ++r) {
    const double f = static_cast<double>(s->misc.nominalCalFactor[r]) / 262144.0;
    s->calLimitHigh[r] = f * 12.04;
    s->calLimitLow[r] = f * 0.0001;
  }
  s->misc.cwCalReadingPresent = s->misc.cwCalReading != 0 ? 1 : 0;
  s->misc.cwCalReading64 = nox_int64FromS64(s->misc.cwCalReading);
}

// The fields of format 3 from its offset 31 on.
void miscTail(Cursor& c, sensor* s) {
  sensor_misc_t& m = s->misc;
  const uint16_t typeOffset = c.u16();
  s->calShift[0] = c.u8();
  s->calShift[1] = c.u8();
  s->zeroShift[0] = c.u8();
  s->zeroShift[1] = c.u8();
  const int16_t step0 = c.i16();
  const int16_t step1 = c.i16();
  m.stepDetectShift[0] = c.u8();
  m.stepDetectShift[1] = c.u8();
  const uint16_t zeroCheck = c.u16();
  const uint16_t wholeDb = c.u16();
  m.typeOffsetDb = typeOffset / 256.0;
  m.typeOffsetRatio = std::pow(10.0, m.typeOffsetDb / 10.0);
  // Truncated; offsets above about 36 dB (ratios of 4096 and more) stop at the largest u16.
  m.typeOffsetRatio16 = static_cast<uint16_t>(std::min(m.typeOffsetRatio * 16.0, 65535.0));
  m.stepDetectPresent = 1;
  m.stepDetectLevel[0] = step0 / 256.0;
  m.stepDetectLevel[1] = step1 / 256.0;
  m.zeroCheckPresent = 1;
  m.zeroCheckCoefficient = zeroCheck * -5e-11;
  m.wholeDbLevel = static_cast<uint16_t>(wholeDb / 256.0);
}

void cwSwitchPoint(Cursor& c, sensor* s) {
  s->misc.cwSwitchPoint = static_cast<float>(c.i16() / 256.0);
  s->misc.cwHysteresis = static_cast<float>(c.u8() / 16.0);
  if (tableFormat4(s) && s->setPowerLimit != nullptr)
    s->setPowerLimit(s, &s->tables.pellin[0].switchLimit, s->misc.cwSwitchPoint, s->misc.cwHysteresis);
}

// From the nominal cal factors to the overload level (formats 2 to 4).
void calAndChopper(Cursor& c, sensor_misc_t& m) {
  m.nominalCalFactor[0] = c.u32();
  m.nominalCalFactor[1] = c.u32();
  m.cwCalReading = c.u32();
  m.spikeWidthUpper = c.u8();
  m.spikeLevelUpper = c.u8();
  m.spikeWidthOther = c.u8();
  m.spikeLevelOther = c.u8();
  m.factor = c.u16();
  c.u16();
  c.u16();
  m.overloadLevel = c.u16();
}

// Formats 2 and 3 share offsets 0 to 30.
int miscF2(Cursor& c, sensor* s, const char* name) {
  meas_debugPrint("%s", name);
  sensor_misc_t& m = s->misc;
  // Everything is read before anything is stored: a short block leaves the record as it was.
  if (!c.fits(31)) return offTheEnd();
  c.u16();
  cwSwitchPoint(c, s);
  m.zeroLevel = c.i16();
  calAndChopper(c, m);
  s->rangeHook = nullptr;
  calLimits(s);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- shared bodies of the CW and modulation parsers

int EEPROMP_TCandMODULATIONTC_F3_parser(const uint8_t* block, sensor* s, Format4_V2P_table* t) {
  // The Pellin range tables share storage with the W-series tables: only a Pellin sensor has them.
  if (!tableFormat4(s)) return refuse("\tWarning - TC Format 3 blocks can only be parsed with Format 4 EEPROM\n");
  Cursor c = cursor(block, s, t == &s->tables.pellin[1] ? EEPROM_TYPE_MOD_TEMP_COMP : EEPROM_TYPE_TEMP_COMP, 3);
  const uint8_t tables = c.u8();
  if (tables != t->rangeCount) return refuse("\t!!! Number of TC tables does not match linearity block\n");
  static int32_t coeff[2][PELLIN_V2P_MAX_PTS_IN_ARRAY][5];   // working storage
  for (int k = 0; k < tables; ++k) {
    const int r = t->rangeCount - 1 - k;
    const int n = t->no_of_array_points[r];
    if (n < 2 || n > PELLIN_V2P_MAX_PTS_IN_ARRAY) return refuse("\t!!! Too many TC points\n");
    for (int p = n - 1; p >= 1; --p)
      for (int j = 0; j < 5; ++j) coeff[r][p][j] = c.i32();
    for (int j = 0; j < 5; ++j) coeff[r][0][j] = coeff[r][1][j];
  }
  const uint8_t z = c.u8();
  if (z != t->rangeCount) return refuse("\t!!! Number of ZTC equations does not match linearity block\n");
  if (z > 2) return refuse("\t!!! too many zero TC polynomials\n");
  int32_t zero[2][5] = {};
  for (int k = 0; k < z; ++k)
    for (int j = 0; j < 5; ++j) zero[t->rangeCount - 1 - k][j] = c.i32();
  if (c.bad) return offTheEnd();
  for (int r = 0; r < t->rangeCount; ++r)
    std::memcpy(t->tcCoefficients[r], coeff[r], sizeof coeff[r]);
  std::memcpy(t->zeroTcCoefficients, zero, sizeof zero);
  return 0;
}

int EEPROMP_CFandMODULATIONCF_F3_parser(const uint8_t* block, sensor* s, CF_TABLE_t* table,
                                        unsigned short* consumed) {
  CF_TABLE_t& cf = *table;
  const uint8_t type = table == &s->tables.pellin[1].cf ? EEPROM_TYPE_MOD_CAL_FACTOR : EEPROM_TYPE_CAL_FACTOR;
  Cursor c = cursor(block, s, type, 3);
  const uint8_t tables = c.u8();
  if (tables != 2) return refuse("\t!!! Number of CF tables not equal to 2\n");
  const uint16_t n = c.u16();
  if (n > 500) return refuse("\tWarning - there are too many cf points");
  const uint8_t weight = c.u8();
  const uint16_t bpp = c.u16();
  // The fields are read against the listed length: a short block stops where it ends, and the
  // caller sees the offset the parse reached.
  if (!c.bad) {
    cf.numTables = tables;
    cf.numPoints = n;
    cf.frequencyBitWeight = weight;
    cf.bytesPerPoint = bpp;
    cf.tableIndex = static_cast<int8_t>(tables - 1);
    for (int t = 0; t < 2 && !c.bad; ++t) {
      cf.current[t].lowPower = Nox_Int64{0, 0};
      cf.current[t].highPower = Nox_Int64{0, 0};
      parseCfPoints(c, cf, t, n, false);
    }
  }
  *consumed = static_cast<unsigned short>(c.offset > 0xFFFF ? 0xFFFF : c.offset);
  return 0;
}

int EEPROMP_CWFDLCandMODULATIONFDLC_F1_parser(const uint8_t* block, sensor* s, Format4_V2P_table* t) {
  Cursor c = cursor(block, s, t == &s->tables.pellin[1] ? EEPROM_TYPE_MOD_FDLC : EEPROM_TYPE_CW_FDLC, 1);
  const uint8_t f = c.u8();
  if (f > 10) return refuse("\tWarning - there are too many FDLC tables\n");
  if (t->rangeCount >= 3) return refuse("\tWarning - there are too many FDLC sensor ranges\n");
  for (int r = 0; r < t->rangeCount; ++r)
    if (t->no_of_array_points[r] > 65) {
      meas_debugPrint("\tWarning - there are too many FDLC points in range %d\n", r);
      return 1;
    }
  static FdlcTable work;   // working storage
  work.tableCount = f;
  for (int k = 0; k < f; ++k) {
    work.tables[k].frequency = c.u32();
    for (int r = 0; r < t->rangeCount; ++r) {
      for (int p = 1; p < t->no_of_array_points[r]; ++p) work.tables[k].values[r][p] = c.u16();
      work.tables[k].values[r][0] = work.tables[k].values[r][1];
    }
  }
  if (c.bad) return offTheEnd();
  t->fdlc.tableCount = f;
  for (int k = 0; k < f; ++k) t->fdlc.tables[k] = work.tables[k];
  return 0;
}

// ---------------------------------------------------------------- Linearity reader

int EEPROMP_LNandMODULATIONLN_F1_reader(uint8_t* block, uint16_t length, EEPROMB_LN_F1* record) {
  Cursor c(block, length);
  std::memset(record, 0, sizeof *record);
  record->rangeCount = c.u8();
  if (record->rangeCount > 2) return refuse("\t!!! Too many linearity ranges\n");
  record->header = c.u16();
  for (int r = 0; r < record->rangeCount; ++r) {
    EEPROMB_LN_F1_range& g = record->range[r];
    g.startPower = c.i16();
    g.powerStep = c.i16();
    g.points = c.u8();
    g.width = c.u8();
    if (c.bad) return offTheEnd();
    if (g.width != 4) return refuse("\t!!! Linearity points are not 4 bytes wide\n");
    if (!c.fits(static_cast<uint32_t>(g.points) * g.width)) return offTheEnd();
    g.first = block + c.offset;
    c.offset += static_cast<uint32_t>(g.points) * g.width;
  }
  return c.bad ? offTheEnd() : 0;
}

uint32_t EEPROMB_LN_F1_GetPt(const EEPROMB_LN_F1* record, int range, int point) {
  uint32_t v = 0;
  CopyEnData(record->range[range].first, &v, static_cast<uint16_t>(point * record->range[range].width), 4);
  return v;
}

int32_t EEPROMP_TC_F1_GetCoeff(const uint8_t* block, uint8_t count, int i, int j) {
  if (i >= count) {
    meas_debugPrint("Array bound violation reading TC data\n");
    return 0;
  }
  uint32_t v = 0;
  CopyEnData(block, &v, static_cast<uint16_t>(1 + 20 * i + 4 * j), 4);
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- 6.121 parsers

int EEPROMP_HD_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Header Block Format 1 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_HEADER, 1);
  if (!c.fits(60)) return offTheEnd();
  sensor_identity_t& id = s->identity;
  copyText(c, id.model, 16);
  copyText(c, id.serial, 10);
  copyText(c, id.date, 8);
  copyText(c, id.place, 8);
  id.revisionMajor = c.u8();
  id.revisionMinor = c.u8();
  copyText(c, id.tracking, 16);
  meas_debugPrint("EEPROMP_HD_F1  offset %u ", c.offset);
  return 0;
}

int EEPROMP_LN_F1(const uint8_t* block, sensor* s) {
  return parseLinearity(block, s, EEPROM_TYPE_LINEARITY, &s->tables.pellin[0]);
}

int EEPROMP_MODULATIONLN_F1(const uint8_t* block, sensor* s) {
  return parseLinearity(block, s, EEPROM_TYPE_MOD_LINEARITY, &s->tables.pellin[1]);
}

int EEPROMP_TC_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Temp-Comp Block Format 1 EEPROM\n");
  if (tableFormat4(s)) return refuse("Cannot have Format 4 EEPROM with a TC Format 1 block!\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_TEMP_COMP, 1);
  const uint8_t p = c.u8();
  if (c.bad) return offTheEnd();
  if (p <= 32 && !c.fits(20u * p)) return offTheEnd();
  SensorTcTable& tc = wseriesTc(s);
  tc.tableCount = 1;
  tc.totalPolynomials = p;
  tc.lastTable = 0;
  tc.descriptors[0] = {static_cast<uint8_t>(33 - p), 0, p};
  meas_debugPrint("Start power %d, number of polynomials %d\n", 33 - p, p);
  if (p <= 32)
    for (int r = 0; r < p; ++r)
      for (int j = 0; j < 5; ++j) tc.coefficients[r][j] = EEPROMP_TC_F1_GetCoeff(block, p, p - 1 - r, j);
  s->tcRangeCount = 1;
  tc.zeroCount = 2;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 5; ++j) {
      tc.zeroCoefficients[k][j] = 0;
      meas_debugPrint("Zero TC coeff [%d] [%d] = %ld\n", k, j, static_cast<long>(tc.zeroCoefficients[k][j]));
    }
  if (p > 32) return refuse("\t!!! too many TC polynomials\n");
  return 0;
}

int EEPROMP_TC_F2(const uint8_t* block, sensor* s) {
  meas_debugPrint("Temp-Comp Block Format 2 EEPROM\n");
  if (tableFormat4(s)) return refuse("Cannot have Format 4 EEPROM with a TC Format 1 block!\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_TEMP_COMP, 2);
  const uint8_t t = c.u8();
  if (t > 2) return refuse("\t!!! too many TC tables\n");
  uint8_t start[2] = {0, 0}, n[2] = {0, 0};
  static int32_t coeff[2][32][5];   // working storage
  int total = 0;
  bool tooMany = false;
  for (int k = 0; k < t; ++k) {
    start[k] = c.u8();
    n[k] = c.u8();
    total += n[k];
    if (n[k] > 32 || total > 32) {
      tooMany = true;
      break;
    }
    for (int i = 0; i < n[k]; ++i)
      for (int j = 0; j < 5; ++j) coeff[k][i][j] = c.i32();
  }
  SensorTcTable& tc = wseriesTc(s);
  if (tooMany) {
    tc.totalPolynomials = static_cast<uint8_t>(total);
    tc.lastTable = static_cast<uint8_t>(t - 1);
    return refuse("\t!!! too many TC polynomials\n");
  }
  const uint8_t z = c.u8();
  if (z > 2) return refuse("\t!!! too many zero TC polynomials\n");
  int32_t zero[2][5] = {};
  for (int k = 0; k < z; ++k)
    for (int j = 0; j < 5; ++j) zero[k][j] = c.i32();
  if (c.bad) return offTheEnd();
  tc.tableCount = t;
  tc.totalPolynomials = static_cast<uint8_t>(total);
  tc.lastTable = static_cast<uint8_t>(t - 1);
  uint8_t row = 0;
  for (int d = 0; d < t; ++d) {
    const int k = t - 1 - d;
    tc.descriptors[d] = {static_cast<uint8_t>(33 - (start[k] + n[k])), row, n[k]};
    for (int i = n[k] - 1; i >= 0; --i, ++row)
      for (int j = 0; j < 5; ++j) tc.coefficients[row][j] = coeff[k][i][j];
  }
  s->tcRangeCount = t;
  tc.zeroCount = z;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 5; ++j) tc.zeroCoefficients[k][j] = zero[k][j];
  return 0;
}

int EEPROMP_TC_F3(const uint8_t* block, sensor* s) {
  meas_debugPrint("Temp-Comp Block Format 3 EEPROM\n");
  return EEPROMP_TCandMODULATIONTC_F3_parser(block, s, &s->tables.pellin[0]);
}

int EEPROMP_MODULATIONTC_F3(const uint8_t* block, sensor* s) {
  meas_debugPrint("Modulation Temp-Comp Block Format 3 EEPROM\n");
  return EEPROMP_TCandMODULATIONTC_F3_parser(block, s, &s->tables.pellin[1]);
}

int EEPROMP_CF_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Cal Factor Block Format 1 EEPROM\n");
  if (tableFormat4(s)) return refuse("Cannot have Format 4 EEPROM with a CF Format 1 block!\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_CAL_FACTOR, 1);
  const int16_t low = c.i16();
  const int16_t high = c.i16();
  const uint16_t n = c.u16();
  if (n > 500) return refuse("\tWarning - there are too many cf points");
  const uint8_t weight = c.u8();
  const uint16_t bpp = c.u16();
  if (c.bad) return offTheEnd();
  CF_TABLE_t& cf = s->cf;
  cf.numTables = 1;
  cf.numPoints = n;
  cf.frequencyBitWeight = weight;
  cf.bytesPerPoint = bpp;
  cf.tableIndex = 0;
  cf.current[0].lowPower = s->dbmToCounts(s, low / 256.0);
  cf.current[0].highPower = s->dbmToCounts(s, high / 256.0);
  if (parseCfPoints(c, cf, 0, n, true) != 0) return offTheEnd();
  return 0;
}

int EEPROMP_CF_F2(const uint8_t* block, sensor* s) {
  meas_debugPrint("Cal Factor Block Format 2 EEPROM\n");
  if (tableFormat4(s)) return refuse("Cannot have Format 4 EEPROM with a CF Format 2 block!\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_CAL_FACTOR, 2);
  const uint8_t t = c.u8();
  if (t > 2) return refuse("\t!!! too many CF tables\n");
  const uint16_t n = c.u16();
  if (n > 500) return refuse("\tWarning - there are too many cf points");
  const uint8_t weight = c.u8();
  const uint16_t bpp = c.u16();
  if (c.bad) return offTheEnd();
  CF_TABLE_t& cf = s->cf;
  cf.numTables = t;
  cf.numPoints = n;
  cf.frequencyBitWeight = weight;
  cf.bytesPerPoint = bpp;
  cf.tableIndex = static_cast<int8_t>(t - 1);
  for (int k = 0; k < t; ++k) {
    const int16_t low = c.i16();
    const int16_t high = c.i16();
    if (c.bad) return offTheEnd();
    cf.current[k].lowPower = s->dbmToCounts(s, low / 256.0);
    cf.current[k].highPower = s->dbmToCounts(s, high / 256.0);
    if (parseCfPoints(c, cf, k, n, true) != 0) return offTheEnd();
  }
  return 0;
}

namespace {

// The shared body, then the offset it reached against the block's listed length.
int cfF3Checked(const uint8_t* block, sensor* s, CF_TABLE_t* cf, uint8_t type) {
  unsigned short consumed = 0;
  if (EEPROMP_CFandMODULATIONCF_F3_parser(block, s, cf, &consumed) != 0) return 1;
  return consumed > EepromListedLength(s, type, 3) ? offTheEnd() : 0;
}

}  // namespace

int EEPROMP_CF_F3(const uint8_t* block, sensor* s) {
  meas_debugPrint("Cal Factor Block Format 3 EEPROM\n");
  if (!tableFormat4(s)) return refuse("Cannot have Format 1/2/3 EEPROM with a CF Format 3 block!\n");
  return cfF3Checked(block, s, &s->tables.pellin[0].cf, EEPROM_TYPE_CAL_FACTOR);
}

int EEPROMP_MODULATIONCF_F3(const uint8_t* block, sensor* s) {
  meas_debugPrint("Modulation Cal Factor Block Format 3 EEPROM\n");
  if (!tableFormat4(s)) return refuse("Cannot have Format 1/2/3 EEPROM with a Mod CF Format 3 block!\n");
  return cfF3Checked(block, s, &s->tables.pellin[1].cf, EEPROM_TYPE_MOD_CAL_FACTOR);
}

int EEPROMP_CWFDLC_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("CW FDLC Block Format 1 EEPROM\n");
  if (!tableFormat4(s)) return refuse("\tWarning - CW FDLC tables can only be parsed with Format 4 EEPROM\n");
  return EEPROMP_CWFDLCandMODULATIONFDLC_F1_parser(block, s, &s->tables.pellin[0]);
}

int EEPROMP_MODULATIONFDLC_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Modulation FDLC Block Format 1 EEPROM\n");
  if (!tableFormat4(s))
    return refuse("\tWarning - Modulation FDLC tables can only be parsed with Format 4 EEPROM\n");
  return EEPROMP_CWFDLCandMODULATIONFDLC_F1_parser(block, s, &s->tables.pellin[1]);
}

// ---------------------------------------------------------------- 6.125 parsers

int EEPROMP_MS_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Misc Block Format 1 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_MISC, 1);
  const bool withOverload = s->eepromFormat > 1;
  if (!c.fits(withOverload ? 21 : 19)) return offTheEnd();
  sensor_misc_t& m = s->misc;
  c.u16();
  cwSwitchPoint(c, s);
  m.zeroLevel = c.i16();
  m.nominalCalFactor[0] = m.nominalCalFactor[1] = c.u32();
  m.spikeWidthUpper = c.u8();
  m.spikeLevelUpper = c.u8();
  m.factor = c.u16();
  c.u16();
  c.u16();
  if (withOverload) m.overloadLevel = c.u16();
  s->rangeHook = nullptr;
  for (int r = 0; r < 2; ++r) {
    s->calLimitHigh[r] = 12.04;
    s->calLimitLow[r] = 0.0001;
  }
  // No cal reading in this format: the calibration takes the detector value of the zero level.
  m.cwCalReadingPresent = 0;
  m.cwCalReading64 = s->zeroLevelDetector;
  return 0;
}

int EEPROMP_MS_F2(const uint8_t* block, sensor* s) {
  Cursor c = cursor(block, s, EEPROM_TYPE_MISC, 2);
  return miscF2(c, s, "Misc Block Format 2 EEPROM\n");
}

int EEPROMP_MS_F3(const uint8_t* block, sensor* s) {
  Cursor c = cursor(block, s, EEPROM_TYPE_MISC, 3);
  if (!c.fits(47)) return offTheEnd();
  if (miscF2(c, s, "Misc Block Format 3 EEPROM\n") != 0) return 1;
  miscTail(c, s);
  return 0;
}

int EEPROMP_MS_F4(const uint8_t* block, sensor* s) {
  meas_debugPrint("Misc Block Format 4 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_MISC, 4);
  if (!c.fits(54)) return offTheEnd();
  sensor_misc_t& m = s->misc;
  c.u16();
  cwSwitchPoint(c, s);
  c.u16();
  m.modSwitchPoint = static_cast<float>(c.i16() / 256.0);
  m.modHysteresis = static_cast<float>(c.u8() / 16.0);
  if (tableFormat4(s) && s->setPowerLimit != nullptr)
    s->setPowerLimit(s, &s->tables.pellin[1].switchLimit, m.modSwitchPoint, m.modHysteresis);
  c.u16();
  m.zeroLevel = c.i16();
  calAndChopper(c, m);
  miscTail(c, s);
  s->rangeHook = nullptr;
  calLimits(s);
  return 0;
}

int EEPROMP_BASICPARAMS_F1(const uint8_t*, sensor* s) {
  meas_debugPrint("Basic Params Block Format 1 EEPROM\n");
  s->basicParamsPresent = 0;
  return 0;
}

int EEPROMP_BASICPARAMS_F2(const uint8_t* block, sensor* s) {
  meas_debugPrint("Basic Params Block Format 2 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_BASIC_PARAMS, 2);
  if (!c.fits(20)) return offTheEnd();
  for (int i = 0; i < 4; ++i) s->basicParams[i] = c.i16() / 256.0;
  for (int i = 4; i < 7; ++i) s->basicParams[i] = c.u32() * 1000.0;
  s->basicParamsPresent = 1;
  return 0;
}

int EEPROMP_AF_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Auto-Filter Block Format 1 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_AUTO_FILTER, 1);
  const uint8_t n = c.u8();
  if (n > 10) return refuse("\t!!! Too many auto-filter breakpoints\n");
  int16_t breaks[2][10] = {};
  uint16_t lengths[2][11][4] = {};
  bool zero = false;
  for (int set = 0; set < 2; ++set) {   // set 0 is the block's set A
    for (int i = 0; i < n; ++i) breaks[set][i] = c.i16();
    for (int e = 0; e <= n; ++e)
      for (int k = 0; k < 4; ++k) {
        lengths[set][e][k] = c.u16();
        if (lengths[set][e][k] == 0) zero = true;
      }
  }
  if (c.bad) return offTheEnd();
  if (zero) return refuse("\t!!! Filter length 0 attempted\n");
  sensor_auto_filter_t& af = s->autoFilter;
  af.present = 1;
  for (int d = 0; d < 2; ++d) {
    const int from = d == 1 ? 0 : 1;
    af.breakCount[d] = n;
    for (int i = 0; i < n; ++i) af.breaks[d][i] = breaks[from][i] / 256.0;
    std::memcpy(af.lengths[d], lengths[from], sizeof lengths[from]);
  }
  return 0;
}

int EEPROMP_BANDWIDTH_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Bandwidth Block Format 1 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_BANDWIDTH, 1);
  static bandwidthBlock_t work;   // working storage
  work.header = c.u8();
  for (auto& f : work.filters) {
    const uint16_t n = c.u16();
    if (n > 150) return refuse("\t!!! Too many bandwidth coefficients\n");
    f.taps = n;
    f.second = c.u16();
    for (int i = 0; i < n; ++i) f.coefficients[i] = c.i32();
  }
  if (c.bad) return offTheEnd();
  bandwidthBlock_t& out = s->bandwidth;
  out.header = work.header;
  for (int k = 0; k < 3; ++k) {
    out.filters[k].taps = work.filters[k].taps;
    out.filters[k].second = work.filters[k].second;
    std::memcpy(out.filters[k].coefficients, work.filters[k].coefficients,
                sizeof(int32_t) * work.filters[k].taps);
  }
  return 0;
}

int EEPROMP_VIDEOBANDWIDTH_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Video Bandwidth Block Format 1 EEPROM\n");
  Cursor c = cursor(block, s, EEPROM_TYPE_VIDEO_BANDWIDTH, 1);
  const uint32_t step = c.u32();
  const uint16_t n = c.u16();
  if (n > 32) return refuse("\t!!! Too many video bandwidth points\n");
  if (c.bad || !c.fits(8u * n)) return offTheEnd();
  videoBandwidthBlock_t& v = s->videoResponse;
  v.header = step;
  v.points = n;
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < n; ++i) v.magnitude[r][i] = static_cast<float>(c.i16() / 8192.0);
    for (int i = 0; i < n; ++i) v.phase[r][i] = static_cast<float>(c.i16() / 64.0);
  }
  return 0;
}

int EEPROMP_3DSPLINE_F1_parser(const uint8_t* data, uint32_t length, Spline3D_table* t) {
  Cursor c(data, length);
  int32_t n[3], k[3];
  for (int32_t& v : n) v = c.u8();
  for (int32_t& v : k) v = c.u8();
  for (int d = 0; d < 3; ++d) {
    if (n[d] > 30) return refuse("\tError - there are too many knots in Tensor spline data\n");
    if (k[d] > 30) return refuse("\tError - there are too order points in Tensor spline data\n");
    // The knot lists hold 36 values and the engine evaluates at most order 6.
    if (k[d] > 6 || n[d] + k[d] > 36) return refuse("\tError - Tensor spline beyond the table limits\n");
  }
  if (c.bad) return offTheEnd();
  const uint32_t need = 2u * (n[0] + k[0]) + 2u * (n[1] + k[1]) + 4u * (n[2] + k[2]) + 3u * n[0] * n[1] * n[2];
  if (!c.fits(need)) return offTheEnd();
  t->N0 = n[0];
  t->N1 = n[1];
  t->N2 = n[2];
  t->k0 = k[0];
  t->k1 = k[1];
  t->k2 = k[2];
  for (int i = 0; i < n[0] + k[0]; ++i) t->levelKnots[i] = static_cast<float>(c.i16() / 64.0);
  for (int i = 0; i < n[1] + k[1]; ++i) t->temperatureKnots[i] = static_cast<float>(c.u16() / 16384.0);
  for (int i = 0; i < n[2] + k[2]; ++i) t->frequencyKnots[i] = static_cast<float>(c.u32() * 1000.0);
  for (int f = 0; f < n[2]; ++f)
    for (int tt = 0; tt < n[1]; ++tt)
      for (int l = 0; l < n[0]; ++l) {
        const uint32_t raw = (static_cast<uint32_t>(c.u8()) << 24) | (static_cast<uint32_t>(c.u8()) << 16) |
                             (static_cast<uint32_t>(c.u8()) << 8);
        t->c[l][tt][f] = std::ldexp(q31ToFloat(static_cast<int32_t>(raw)), 10);
      }
  return 0;
}

int EEPROMP_3DSPLINE_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("Tensor Spline 3D Block Format 1 EEPROM\n");
  if (!tableFormat5(s)) return refuse("\tWarning - Tensor Spline 3D block can only be parsed with Format 5 EEPROM\n");
  // Byte 0, the block count, is not interpreted.
  const uint16_t length = EepromListedLength(s, EEPROM_TYPE_SPLINE_3D, 1);
  if (length < 1) return offTheEnd();
  return EEPROMP_3DSPLINE_F1_parser(block + 1, length - 1u, &s->tables.quiggle.spline);
}

int EEPROMP_DC_DATA_F1(const uint8_t* block, sensor* s) {
  meas_debugPrint("DC Data Block Format 1 EEPROM\n");
  if (!tableFormat5(s)) return refuse("\tWarning - Tensor Spline 3D block can only be parsed with Format 5 EEPROM\n");
  const uint16_t length = EepromListedLength(s, EEPROM_TYPE_DC_DATA, 1);
  Cursor c(block, length);
  const int rows = length >= 112 ? 7 : 5;
  if (!c.fits(16u * rows)) return offTheEnd();
  static const int scale[7] = {-23, -23, -23, -23, -23, -31, -21};
  float(&dc)[7][4] = s->tables.quiggle.dcData;
  for (int r = 0; r < 7; ++r)
    for (int i = 0; i < 4; ++i)
      dc[r][i] = r < rows ? static_cast<float>(std::ldexp(static_cast<double>(c.i32()), scale[r])) : 0.0f;
  return 0;
}
