// Correction-table and sensor-data diagnostics: the V2P image of a Pellin sensor stage by stage,
// its power-table segments (loaded and read back), the V2P entry download, the ZTC and TC values,
// the temperature-correction update, the sensor EEPROM, header and linearity data, the sensor
// temperature, the cal-factor image and the detector reset.
//
// Table replies point into the sensor record (nothing copied) and are sent big-endian when the
// reply is formed; their length never exceeds the table. Loaded data are checked against the
// table they go into before anything is stored: a refused load changes nothing.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/logging.h"
#include "framework/scpi/format.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "src/diag/diag_sensor.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/MotherboardSensorCtrl.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/mp.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensorControl.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/respbuf.h"

using namespace diag_sensor;

namespace diag_sensor {

bool numberAt(const Se_Fop* fop, unsigned n, double* out) {
  if (n >= parameterCount(fop) || fop->parms[n] == nullptr || fop->parms[n]->kind != se_dtNumber) return false;
  const Scpi_NumberValue& v = fop->parms[n]->data.number;
  switch (fop->parms[n]->lead.valueType) {
    case nox_I8: *out = v.narrow.i8; return true;
    case nox_U8: *out = v.narrow.u8; return true;
    case nox_I16: *out = v.narrow.i16; return true;
    case nox_U16: *out = v.narrow.u16; return true;
    case nox_I32: *out = v.word.i32; return true;
    case nox_U32: *out = v.word.u32; return true;
    case nox_F32: *out = v.word.f32; return true;
    case nox_F64: *out = v.wide.f64; return true;
    case nox_I64: *out = double(v.wide.i64); return true;
    case nox_U64: *out = double(v.wide.u64); return true;
    default: return false;
  }
}

}  // namespace diag_sensor

namespace {

constexpr uint32_t kTablesEvent = 0x1000;
constexpr int kEntryRows = 2 * V2P_SEGMENTS;   // one V2P power table: 2 ranges x 5 segments
constexpr int kEntryColumns = V2P_POINTS;
constexpr int kLinearityFactors = 25;
constexpr int kEepromReadMax = 128;

// The V2P entry tables of the two channels, filled by the entry download.
uint32_t v2pEntries[2][kEntryRows][kEntryColumns];

// Writes the elements (2, 4 or 8 bytes each) big-endian as a definite-length block.
HapCode formBigEndian(Drvr_Handle* out, const void* value, int size) {
  const auto* v = static_cast<const Scpi_ParmValue*>(value);
  const uint32_t bytes = v->lead.blockLength - v->lead.blockLength % uint32_t(size);
  const uint8_t* data = v->data.bytes;
  if (bytes != 0 && data == nullptr) return hap_formatterError;
  char header[16];
  const int n = std::snprintf(header + 2, sizeof header - 2, "%lu", static_cast<unsigned long>(bytes));
  if (n <= 0 || n > 9) return hap_formatterError;
  header[0] = '#';
  header[1] = char('0' + n);
  out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(header), n + 2);
  uint8_t piece[512];
  for (uint32_t done = 0; done < bytes;) {
    const uint32_t take = bytes - done < sizeof piece ? bytes - done : uint32_t(sizeof piece);
    for (uint32_t i = 0; i < take; i += uint32_t(size)) {
      uint64_t word = 0;
      std::memcpy(&word, data + done + i, size_t(size));
      for (int b = 0; b < size; ++b) piece[i + uint32_t(b)] = uint8_t(word >> (8 * (size - 1 - b)));
    }
    out->vectors->putBlock(out, piece, int32_t(take));
    done += take;
  }
  return hap_OK;
}

// The Pellin sensor of a suffix and the range index (0, 1) of a range number.
HapCode pellinAndRange(const Nox_IntAlignStruct* sfx, int32_t range, sensor** out, int* r) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (range != 1 && range != 2) return hap_illegalParmValue;
  sensor* s = fitted(c);
  if (!ofType(s, SENSOR_PELLIN)) return HAP_HARDWARE_MISSING;
  *out = s;
  *r = range - 1;
  return hap_OK;
}

uint32_t clampCount(uint32_t n, uint32_t most) { return n < most ? n : most; }

// One correction stage of the active image: which table and how many of its points.
enum Points { kInput, kCorrected };
template <class T, size_t N>
HapCode stage(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk, T (Format4_V2P_table::*table)[2][N],
              Points points) {
  if (blk != nullptr) *blk = {0, nullptr};
  sensor* s = nullptr;
  int r = 0;
  if (const HapCode h = pellinAndRange(sfx, range, &s, &r); h != hap_OK) return h;
  Format4_V2P_table& t = activeImage(s);
  const uint32_t n = points == kInput ? t.no_of_array_points[r] : t.workingPoints[r];
  tableBlock(blk, (t.*table)[r], clampCount(n, N), int(sizeof(T)));
  return hap_OK;
}

// The channel given as a query parameter (1 or 2), or null.
Channel* channelParameter(const uint16_t* channel) {
  if (channel == nullptr || *channel < 1 || *channel > 2) return nullptr;
  return channels[*channel - 1];
}

double q14(const Nox_Int64& v) { return double(int64_t(uint64_t(v.hi) << 32 | v.lo)) / 16384.0; }
double q14(int64_t v) { return double(v) / 16384.0; }

// The Pellin image's ZTC correction of a range, 0 without a Pellin sensor.
int32_t imageZtc(const uint16_t* channel, int image, int r) {
  Channel* c = channelParameter(channel);
  sensor* s = fitted(c);
  return ofType(s, SENSOR_PELLIN) ? s->tables.pellin[image].zeroTc[r] : 0;
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// The W-series sensor of a suffix.
HapCode wseriesOf(const Nox_IntAlignStruct* sfx, Channel** c, sensor** s) {
  if (const HapCode h = channelOf(sfx, c); h != hap_OK) return h;
  *s = fitted(*c);
  return wseries(*s) ? hap_OK : HAP_HARDWARE_MISSING;
}

// Channel A's sensor, for the cal-factor image commands.
sensor* channelASensor() { return fitted(channels[0]); }
const CF_TABLE_t* cfImage(sensor* s) {
  if (s == nullptr) return nullptr;
  return subfamily(s, 4) ? &activeImage(s).cf : &s->cf;
}

HapCode linearitySet(const Nox_IntAlignStruct* sfx, int32_t set, Nox_Block* blk, uint32_t (&data)[2][2][35]) {
  if (blk != nullptr) *blk = {0, nullptr};
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (!ofType(s, SENSOR_TOLVIK)) return HAP_HARDWARE_MISSING;
  if (set != 0 && set != 1) return hap_argOutOfRange;
  const int ch = c->channel == CHANNEL_B ? 1 : 0;
  tableBlock(blk, data[ch][set], clampCount(s->tables.wseries.pointsPerRange[set], 35), 4);
  return hap_OK;
}

}  // namespace

HapCode diag_formBlockBE32(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*) {
  return formBigEndian(out, value, 4);
}
HapCode diag_formBlockBE64(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*) {
  return formBigEndian(out, value, 8);
}
HapCode diag_formBlockBE16(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*) {
  return formBigEndian(out, value, 2);
}

// ---- Correction stages ----

HapCode diag_corr_tabl_v2p_volt_init(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltages, kInput);
}
HapCode diag_corr_tabl_v2p_volt_aftercal(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltagesAfterCal, kInput);
}
HapCode diag_corr_tabl_v2p_volt_afterfdlc(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltagesAfterFdlc, kInput);
}
HapCode diag_corr_tabl_v2p_volt_aftercf(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltagesAfterCf, kInput);
}
HapCode diag_corr_tabl_v2p_volt_aftertc(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltagesAfterTc, kCorrected);
}
HapCode diag_corr_tabl_v2p_volt_afterzero(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::voltagesAfterZero, kCorrected);
}
HapCode diag_corr_tabl_v2p_pow_init(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::powers, kInput);
}
HapCode diag_corr_tabl_v2p_pow_aftertc(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::workingPowers, kCorrected);
}
HapCode diag_corr_tabl_v2p_pow_afteroff(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::offsetPowers, kCorrected);
}
HapCode diag_corr_tabl_fdlc(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::fdlcUsed, kInput);
}
HapCode diag_corr_tabl_TC_correction(const Nox_IntAlignStruct* sfx, int32_t range, Nox_Block* blk) {
  return stage(sfx, range, blk, &Format4_V2P_table::tcDivisor, kInput);
}

HapCode diag_corr_tabl_ZTC_correction(const Nox_IntAlignStruct* sfx, int32_t range, int32_t* out) {
  sensor* s = nullptr;
  int r = 0;
  if (const HapCode h = pellinAndRange(sfx, range, &s, &r); h != hap_OK) return h;
  if (out != nullptr) *out = activeImage(s).zeroTc[r];
  return hap_OK;
}

// ---- V2P power-table segments ----

// A Pellin sensor's segment is its active image's; a Quiggle sensor keeps its own table.
HapCode diag_corr_tabl_v2p_pow_q(const Nox_IntAlignStruct* sfx, int32_t range, int32_t segment, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (range != 1 && range != 2) return hap_illegalParmValue;
  if (segment < 0 || segment >= V2P_SEGMENTS) return hap_illegalParmValue;
  sensor* s = fitted(c);
  if (ofType(s, SENSOR_PELLIN)) {
    tableBlock(blk, activeImage(s).segmented[range - 1][segment], V2P_POINTS, 4);
  } else if (ofType(s, SENSOR_QUIGGLE)) {
    Quiggle_area& q = s->tables.quiggle;
    tableBlock(blk, (range == 1 ? q.table1 : q.table2)[segment], V2P_POINTS, 4);
  } else {
    return HAP_HARDWARE_MISSING;
  }
  return hap_OK;
}

// Range, segment, then exactly 65 values. A Quiggle sensor's record holds no V2P image (its area
// shares the storage of the Pellin images), so its segment goes into the table it converts with.
HapCode diag_corr_tabl_v2p_pow_c(const Nox_IntAlignStruct* sfx, const Se_Fop* fop) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  double range = 0, segment = 0;
  if (!numberAt(fop, 0, &range) || (range != 1 && range != 2)) return hap_illegalParmValue;
  if (!numberAt(fop, 1, &segment) || segment < 0 || segment > V2P_SEGMENTS - 1 || segment != std::floor(segment))
    return hap_illegalParmValue;
  sensor* s = fitted(c);
  const bool pellin = ofType(s, SENSOR_PELLIN);
  if (!pellin && !ofType(s, SENSOR_QUIGGLE)) return HAP_HARDWARE_MISSING;
  const unsigned given = parameterCount(fop) > 2 ? parameterCount(fop) - 2 : 0;
  float values[V2P_POINTS];
  bool numbers = given == unsigned(V2P_POINTS);
  for (unsigned i = 0; numbers && i < given; ++i) {
    double v = 0;
    numbers = numberAt(fop, i + 2, &v);
    values[i] = float(v);
  }
  if (!numbers) {
    reportText(HAP_SETTINGS_CONFLICT, " New data block is too large for space allocated");
    corvid1_printf(1, "diag_corr_tabl_v2p_pow_c data sizes in %d, exp %d\n", int(given * 4), V2P_POINTS * 4);
    return HAP_DUMMY_HAPPENING;
  }
  const int r = int(range) - 1, seg = int(segment);
  {
    SensorTablesHold hold(s);
    float* target = pellin ? activeImage(s).segmented[r][seg]
                           : (r == 0 ? s->tables.quiggle.table1 : s->tables.quiggle.table2)[seg];
    std::memcpy(target, values, sizeof values);
  }
  corvid1_printf(1, "diag_corr_tabl_v2p_pow_c range %d, segment %d\n", r + 1, seg);
  scpi_sendEventToChannel(c, kTablesEvent);
  return hap_OK;
}

// ---- V2P entry download ----

HapCode image_V2P_entry(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint32_t* value) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (is == nullptr || value == nullptr) return hap_execGenError;
  const int32_t element = sfx->suffix[0] - 1;
  uint16_t index = 0;
  is->get(is, IST_V2P_currIndex, &index, element, nox_U16);
  const int row = uint8_t(index / kEntryColumns), column = index % kEntryColumns;
  if (row >= kEntryRows) return hap_illegalParmValue;
  v2pEntries[element][row][column] = *value;
  const uint16_t next = uint16_t(index + 1);
  is->set(is, IST_V2P_currIndex, &next, element, nox_U16);
  return hap_OK;
}

HapCode image_V2P_entry_q(const Nox_IntAlignStruct* sfx, uint8_t* row, uint8_t* column, uint32_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (row == nullptr || column == nullptr || *row >= kEntryRows || *column >= kEntryColumns) return hap_illegalParmValue;
  if (out != nullptr) *out = v2pEntries[sfx->suffix[0] - 1][*row][*column];
  return hap_OK;
}

// The detector code of the Misc block's power level (1/256 dBm, truncated to whole dBm).
HapCode image_V2P_done(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (!wseries(s) || s->reverseV2P == nullptr) return HAP_HARDWARE_MISSING;
  const int dbm = s->misc.zeroLevel / 256;
  s->zeroLevelDetector = s->reverseV2P(s, double(dbm));
  return hap_OK;
}

// ---- ZTC and TC values (channel 1 or 2 as the parameter; another leaves the value 0) ----

void image_ZTC_meas_q(uint16_t* channel, int32_t* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? c->lastZeroTempCorr : 0;
}
void image_ZTC_zadj_upp_q(uint16_t* channel, int32_t* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? c->zeroTcUpperUsed : 0;
}
void image_ZTC_zadj_low_q(uint16_t* channel, int32_t* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? c->zeroTcLowerUsed : 0;
}
void image_ZTC_peak_zadj_upp_q(uint16_t* channel, int32_t* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? c->peakZeroTcUpper : 0;
}
void image_ZTC_peak_zadj_low_q(uint16_t* channel, int32_t* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? c->peakZeroTcLower : 0;
}
void image_ZTC_cw_curr_low_q(uint16_t* channel, int32_t* out) {
  if (out != nullptr) *out = imageZtc(channel, 0, 0);
}
void image_ZTC_cw_curr_upp_q(uint16_t* channel, int32_t* out) {
  if (out != nullptr) *out = imageZtc(channel, 0, 1);
}
void image_ZTC_peak_curr_low_q(uint16_t* channel, int32_t* out) {
  if (out != nullptr) *out = imageZtc(channel, 1, 0);
}
void image_ZTC_peak_curr_upp_q(uint16_t* channel, int32_t* out) {
  if (out != nullptr) *out = imageZtc(channel, 1, 1);
}
void image_TC_meas_q(uint16_t* channel, double* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? q14(c->lastTempFactor) : 0.0;
}
void image_TC_cal_upp_q(uint16_t* channel, double* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? q14(c->calTcCorrUpper) : 0.0;
}
void image_TC_cal_low_q(uint16_t* channel, double* out) {
  Channel* c = channelParameter(channel);
  if (out != nullptr) *out = c != nullptr ? q14(c->calTcCorrLower) : 0.0;
}

HapCode diag_tc_update_now_c(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (wseriesOf(sfx, &c, &s) != hap_OK) return hap_fail;
  if (s->control != nullptr) s->control->readTemperature();
  if (s->type.load() == SENSOR_QUIGGLE) {
    // The correction's input is the thermistor reading, as the channel's temperature updates give it.
    const float reading = s->control != nullptr ? s->control->thermVolts : 0.0f;
    generateQuiggleZeroTCcorrection(s, &s->tables.quiggle, reading);
  } else {
    if (s->updateTC != nullptr) s->updateTC(s);
    if (subfamily(s, 4)) V2P_TC_correct(s, &activeImage(s), false);
  }
  scpi_sendEventToChannel(c, kTablesEvent);
  return hap_OK;
}

// ---- Detector reset, EEPROM and header ----

// Stops the measurement interrupt, resets the sensor detection and marks both connectors empty,
// so that the sensor-change interrupt detects and reads the sensor afresh.
HapCode det_reset(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  MeasPath* mp = c->measPath;
  if (mp == nullptr) return HAP_HARDWARE_MISSING;
  c->stopMeasInterrupt();
  if (mp->sensorCtrl != nullptr) mp->sensorCtrl->resetSensorDetect();
  mp->frontDetect.kind = SENSOR_KIND_NONE;
  mp->rearDetect.kind = SENSOR_KIND_NONE;
  mp->EnableSensorChangeInterrupt();
  return hap_OK;
}

HapCode det_eepromTest(const Nox_IntAlignStruct* sfx) {
  uint8_t ignored = 0;
  return det_eepromTest_q(sfx, &ignored);
}

HapCode det_eepromTest_q(const Nox_IntAlignStruct* sfx, uint8_t* out) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  const uint8_t result = sensor_testEeprom(s);
  if (out != nullptr) *out = result;
  return hap_OK;
}

// Address, then the bytes written from it on (16-bit addresses, wrapping).
HapCode det_eeprom(const Nox_IntAlignStruct* sfx, const Se_Fop* fop) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (fitted(c) == nullptr || c->measPath == nullptr) return HAP_HARDWARE_MISSING;
  double address = 0;
  if (!numberAt(fop, 0, &address)) return hap_illegalParmValue;
  uint8_t bytes[kEepromReadMax + 1];
  const unsigned n = parameterCount(fop) - 1;
  if (n > sizeof bytes) return hap_tooManyParameters;
  for (unsigned i = 0; i < n; ++i) {
    double v = 0;
    if (!numberAt(fop, i + 1, &v)) return hap_illegalParmValue;
    bytes[i] = uint8_t(int64_t(v));
  }
  uint16_t at = uint16_t(int64_t(address));
  for (unsigned i = 0; i < n; ++i, ++at) {
    corvid1_printf(0, "Writing EEPROM addr @ %d with data %d\n", int(at), int(bytes[i]));
    c->measPath->WriteSensorEeprom(at, bytes[i]);
  }
  return hap_OK;
}

HapCode det_eeprom_q(const Nox_IntAlignStruct* sfx, uint16_t* address, uint16_t* count, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (fitted(c) == nullptr || c->measPath == nullptr) return HAP_HARDWARE_MISSING;
  if (address == nullptr || count == nullptr) return hap_illegalParmValue;
  const int n = *count > kEepromReadMax ? kEepromReadMax : *count;
  uint8_t bytes[kEepromReadMax] = {};
  if (n > 0 && !c->measPath->ReadSensorEeprom(*address, n, bytes)) return hap_fail;
  int at = 0;
  scpi_resp_str[0] = '\0';
  for (int i = 0; i < n; ++i)
    at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), i == 0 ? "%d" : ",%d", bytes[i]);
  if (blk != nullptr) *blk = {uint32_t(at), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
  return hap_OK;
}

HapCode det_ReadEeprom_q(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  if (s->readEeprom == nullptr) return HAP_HARDWARE_MISSING;
  const uint16_t status = s->readEeprom(s);
  if (out != nullptr) *out = status;
  return hap_OK;
}

HapCode det_ImageHeader_q(const Nox_IntAlignStruct* sfx, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  const sensor_identity_t& id = s->identity;
  const int n = std::snprintf(scpi_resp_str, sizeof scpi_resp_str,
                              "model number : '%.16s', serial number : '%.10s', place : '%.8s', date : '%.8s', "
                              "vesk rev : %d.%d",
                              id.model, id.serial, id.place, id.date, id.revisionMajor, id.revisionMinor);
  if (blk != nullptr && n > 0) *blk = {uint32_t(n), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
  return hap_OK;
}

// ---- Linearity data of the Tolvik family ----

HapCode det_eeprom_linearityData_q(const Nox_IntAlignStruct* sfx, int32_t set, Nox_Block* blk) {
  return linearitySet(sfx, set, blk, eepromLinData);
}
HapCode det_eeprom_linearityCorrData_q(const Nox_IntAlignStruct* sfx, int32_t set, Nox_Block* blk) {
  return linearitySet(sfx, set, blk, correctedEepromLinData);
}

// Factor k from parameter k; more than 25 factors are refused and none is stored.
HapCode det_eeprom_linearityCorrFactor_c(const Nox_IntAlignStruct* sfx, const Se_Fop* fop, Is_Handle*) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const unsigned n = parameterCount(fop);
  if (n > unsigned(kLinearityFactors)) return hap_illegalParmValue;
  double factors[kLinearityFactors];
  for (unsigned i = 0; i < n; ++i)
    if (!numberAt(fop, i, &factors[i])) return hap_illegalParmValue;
  for (unsigned i = 0; i < n; ++i) eepLinCorrFactor[suffix - 1][i] = factors[i];
  return hap_OK;
}

HapCode det_eeprom_linearityCorrFactor_q(const Nox_IntAlignStruct* sfx, Is_Handle*, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  int at = 0;
  for (int i = 0; i < kLinearityFactors; ++i)
    at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), i == 0 ? "%.7f" : ",%.7f",
                        eepLinCorrFactor[suffix - 1][i]);
  if (blk != nullptr) *blk = {uint32_t(at), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
  return hap_OK;
}

// ---- Sensor temperature ----

HapCode det_temperature(const Nox_IntAlignStruct* sfx, double value) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  if (s->control == nullptr) return HAP_HARDWARE_MISSING;
  s->control->tempOverride = float(value / 5.0);
  return hap_OK;
}

HapCode det_temperature_q(const Nox_IntAlignStruct* sfx, float* out) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  if (s->control == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = s->control->tempDegrees;
  return hap_OK;
}

HapCode det_temperature_faick_q(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  Channel* c = nullptr;
  sensor* s = nullptr;
  if (const HapCode h = wseriesOf(sfx, &c, &s); h != hap_OK) return h;
  if (s->control == nullptr) return HAP_HARDWARE_MISSING;
  s->control->readTemperature();
  if (out != nullptr) *out = s->control->temperatureCode;
  return hap_OK;
}

// The peak path's temperature ADC in volts; 0 without the motherboard's peak control.
void det_temperature_voltage_q(const Nox_IntAlignStruct* sfx, double* out) {
  Channel* c = nullptr;
  if (out == nullptr) return;
  *out = 0.0;
  if (channelOf(sfx, &c) != hap_OK || c->measPath == nullptr || c->measPath->peakCtrl == nullptr) return;
  *out = double(c->measPath->peakCtrl->readTempADC(0)) * 2.5 / 16384.0;
}

HapCode diag_det_mres_q(const Nox_IntAlignStruct*, int32_t*) {
  corvid1_printf(1, "TODO diag_det_mres_q\n");
  return hap_OK;
}

// ---- Cal-factor image (channel A's sensor) ----

void diag_det_image_cf_freq_c(uint32_t frequency) {
  sensor* s = channelASensor();
  if (s != nullptr && s->setFrequency != nullptr) s->setFrequency(s, int32_t(frequency), 1);
}

void diag_det_image_cf_freq_q(uint32_t* out) {
  const CF_TABLE_t* cf = cfImage(channelASensor());
  if (out != nullptr) *out = cf != nullptr ? cf->frequency : 0;
}

HapCode det_ImageCfNpts_q(const Nox_IntAlignStruct*, uint16_t* out) {
  const CF_TABLE_t* cf = cfImage(channelASensor());
  if (cf == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = cf->numPoints;
  return hap_OK;
}

void diag_det_image_cf_makedumy_c() {
  sensor* s = channelASensor();
  if (s != nullptr) MakeDummy_CFTABLE(s);
}

// The family's cal-factor correction of a 64-bit value (taken by value, corrected in a copy).
void diag_det_image_cf_correct_q(int64_t value, int64_t* out) {
  sensor* s = channelASensor();
  Nox_Int64 v{uint32_t(uint64_t(value) >> 32), uint32_t(uint64_t(value))};
  if (s != nullptr && s->applyCfCorrection != nullptr) s->applyCfCorrection(s, &v);
  if (out != nullptr) *out = int64_t(uint64_t(v.hi) << 32 | v.lo);
}
