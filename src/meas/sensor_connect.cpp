// Sensor connection set-up: the `connect` methods of the EEPROM sensors and the analog-ID
// sensors, the EEPROM read under the global sensor-read lock, the family defaults and the stored
// zero and cal offsets of each family.
#include "src/meas/sensor_connect.h"

#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "framework/semeval/fcode.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/meas/quiggle_engine.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/keyboard.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/eeprom.h"
#include "src/meas/istate_access.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/status_init.h"

std::atomic<uint8_t> batteryPollingFlag{1};
std::atomic<uint8_t> sensorFromDiagDefaults[2] = {0, 0};

HapCode sense_pow_ac_range_auto_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t value);

namespace {

constexpr const char* kUnit = "src/meas/sensor";

const char* const kPellinModels[6] = {"S6021A", "S6022A", "S6023A", "S6025A", "S6026A", "S6027A"};

bool pendingChange(const sensor* s) { return s->channel->measPath->PendingSensorChange(); }

int channelOf(const sensor* s) { return static_cast<int>(s->channel->channel); }

template <typename T>
T perChannel(const Is_IdStruct* a, const Is_IdStruct* b, int ch, int element, uint8_t type, T fallback) {
  return readState<T>(ch == 0 ? a : b, element, type, fallback);
}

// The stored zeros of the sensor's type (all families).
void restoreZeros(sensor* s) {
  const int ch = channelOf(s);
  const int t = static_cast<int>(s->type.load());
  s->zeroLower = perChannel<int32_t>(IST_sensor_zero_lower_ChA, IST_sensor_zero_lower_ChB, ch, t, nox_I32, 0);
  s->zeroUpper = perChannel<int32_t>(IST_sensor_zero_upper_ChA, IST_sensor_zero_upper_ChB, ch, t, nox_I32, 0);
}

uint32_t storedCalOffset(const sensor* s) {
  return perChannel<uint32_t>(IST_sensor_cal_offset_ChA, IST_sensor_cal_offset_ChB, channelOf(s),
                              static_cast<int>(s->type.load()), nox_U32, 65536);
}

// Vesk, Dorvin and Tolvik: the two CW calibration gains from the stored cal offset; `dorvin`
// takes the lower-range offset from the channel's Dorvin offset.
void restoreWSeriesOffsets(sensor* s, bool dorvin) {
  restoreZeros(s);
  const WSeries_V2P_area& w = s->tables.wseries;
  const double c = storedCalOffset(s);
  const double lower = dorvin ? readState<uint32_t>(IST_Dorvin_cal_offset, channelOf(s), nox_U32, 53003) : c;
  s->cwGainUpper = nox_int64FromS64(static_cast<int64_t>(c * (w.voltageScale * w.gainRatio) + 0.5));
  s->cwGainLower = static_cast<uint32_t>(lower * w.voltageScale + 0.5);
}

void restorePeakZeros(sensor* s) {
  const int ch = channelOf(s);
  int32_t stored[4];
  for (int k = 0; k < 4; ++k)
    stored[k] = perChannel<int32_t>(IST_sensor_zero_peak_ChA, IST_sensor_zero_peak_ChB, ch, k, nox_I32, 0);
  SensorTablesHold hold(s);
  for (int k = 0; k < 4; ++k) s->peakZero[k] = static_cast<uint32_t>(stored[k]);
}

void checkMiscPresence(sensor* s) {
  if (s->misc.zeroCheckCoefficient == 0.0) {
    s->misc.zeroCheckPresent = 0;
    s->misc.zeroCheckCoefficient = 0.0;
  }
  if (s->misc.stepDetectShift[1] == 0) s->misc.stepDetectPresent = 0;
}

void restorePellinOffsets(sensor* s) {
  restoreZeros(s);
  const int ch = channelOf(s);
  const uint32_t c = storedCalOffset(s);
  s->tables.pellin[0].calGain[0] = s->tables.pellin[0].calGain[1] = c;
  for (int i = 0; i < 2; ++i)
    s->tables.pellin[1].calGain[i] =
        perChannel<uint32_t>(IST_sensor_cal_offset_peak_ChA, IST_sensor_cal_offset_peak_ChB, ch, i, nox_U32, 65536);
  restorePeakZeros(s);
  s->pellinDacOffset[0] = readState<uint32_t>(IST_sensor_pellin_dacC_offset, ch, nox_U32, 513);
  s->pellinDacOffset[1] = readState<uint32_t>(IST_sensor_pellin_dacD_offset, ch, nox_U32, 474);
  s->tables.pellin[0].path = 0;
  s->tables.pellin[1].path = 1;
  checkMiscPresence(s);
}

void restoreQuiggleOffsets(sensor* s) {
  restoreZeros(s);
  restorePeakZeros(s);
  checkMiscPresence(s);
  Quiggle_area& q = s->tables.quiggle;
  const Spline3D_table& sp = q.spline;
  const int last = sp.N2 + sp.k2 - 1;
  if (last >= 0 && last < 36) {
    q.lowestFrequency = sp.frequencyKnots[0];
    q.highestFrequency = sp.frequencyKnots[last];
  }
}

// What every family falls back to when its EEPROM cannot be read.
void commonDefaults(sensor* s) {
  sensor_misc_t& m = s->misc;
  m.zeroLevel = 0;
  m.spikeWidthUpper = 7;
  m.spikeLevelUpper = 35;
  m.spikeWidthOther = 7;
  m.spikeLevelOther = 35;
  m.factor = 1638;
  m.overloadLevel = 22 * 256;
  s->switchLevel.dbm = -14.0;
  s->switchLevel.watts = 3.9811e-05;
  s->switchUpperCounts = nox_int64FromS64(64329443763LL);
  s->switchLowerCounts = nox_int64FromS64(51098693505LL);
  s->zeroLevelDetector = nox_int64FromS64(22655369607374LL);
  s->rangeGainRatio64 = 128;
  m.cwCalReadingPresent = 0;
  m.stepDetectPresent = 0;
  m.zeroCheckPresent = 0;
  m.zeroCheckCoefficient = 0.0;
  m.wholeDbLevel = 0;
}

void familyDefaults(sensor* s, sensor_type_t type) {
  switch (type) {
    case SENSOR_DORVIN:
    case SENSOR_TOLVIK: restoreWSeriesOffsets(s, true); break;
    case SENSOR_PELLIN: restorePellinOffsets(s); break;
    case SENSOR_QUIGGLE: restoreQuiggleOffsets(s); break;
    default: restoreWSeriesOffsets(s, false); break;
  }
  commonDefaults(s);
  if (type == SENSOR_PELLIN) {
    for (Format4_V2P_table& t : s->tables.pellin) s->setPowerLimit(s, &t.switchLimit, -14.0f, 0.5f);
  } else if (type == SENSOR_QUIGGLE) {
    s->tables.quiggle.lowestFrequency = 50000000.0f;
    s->tables.quiggle.highestFrequency = 50000000.0f;
  }
}

// The family's type from the header's major revision ('0'..'4' or 0..4); unknown gives Quiggle.
sensor_type_t typeOfRevision(uint8_t major) {
  const int m = (major >= '0' && major <= '4') ? major - '0' : major;
  if (m >= 0 && m <= 4) return static_cast<sensor_type_t>(SENSOR_VESK + m);
  meas_debugPrint("ERROR: revMajor = %d\n", major);
  return SENSOR_QUIGGLE;
}

int32_t variantOfMinor(uint8_t minor) {
  const int m = (minor >= '0' && minor <= '5') ? minor - '0' : minor;
  if (m >= 0 && m <= 5) return m & 1;
  meas_debugPrint("ERROR: revMinor = %d\n", minor);
  return 0;
}

int32_t pellinModelOf(const char* model) {
  for (int i = 0; i < 6; ++i)
    if (std::strcmp(model, kPellinModels[i]) == 0) return i;
  meas_debugPrint("Unknown pellin model = %s\n", model);
  return 7;
}

void markCalFactorsStale(CF_TABLE_t& cf) {
  cf.updateNeeded = 1;
  cf.previousFrequency = 0;
}

void refreshFrontPanel() {
  if (fp2Handle != nullptr) {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
  }
  displayPort_updateScreens();
}

}  // namespace

void sensor_refreshFrontPanel() { refreshFrontPanel(); }

uint16_t sensor_readEeprom(sensor* s) {
  const int ch = channelOf(s);
  semTake(channelSensorReadSemaphore, WAIT_FOREVER);
  // No key acts while the EEPROM is read; the keys typed meanwhile are dropped.
  fp_Keyboard* k = displayPort_keyboard();
  if (k != nullptr) {
    if (k->lock != nullptr) k->lock(k);
    if (k->setBusy != nullptr) k->setBusy(k);
  }
  status_report_channel(206, ch);
  displayPort_setCondition(16, ch);
  taskDelay(70);
  InitEeprom(&s->eeprom, s);
  const uint16_t result = ReadEeprom(&s->eeprom);
  status_report_channel(207, ch);
  if (k != nullptr) {
    if (k->initialise != nullptr) k->initialise(k);
    if (k->unlock != nullptr) k->unlock(k);  // the keyboard stays locked while remote
    if (k->clearBusy != nullptr) k->clearBusy(k);
  }
  semGive(channelSensorReadSemaphore);
  displayPort_clearCondition(16, ch);
  corvid1_printf(1, "Channel %c: sensor EEPROM read, result %u\n", ch == 0 ? 'A' : 'B', result);
  return result;
}

void sensor_WSeriesInitialise(sensor* s) {
  Channel* c = s->channel;
  MeasPath* mp = c->measPath;
  const int ch = channelOf(s);
  // 1
  s->eepromReadOk = 0;
  if (pendingChange(s)) return;
  mp->ClearOverRange();
  mp->W_Series_setup();
  s->cwPeriod = 436;
  if (pendingChange(s)) return;
  // 2
  const bool readingEnabled = readBool(IST_eepromRdi, 0);
  writeBool(IST_eepromRdi, 0, true);
  uint16_t r = 0;
  bool noFamily = false;
  if (readingEnabled) {
    // 3
    r = s->readEeprom(s);
    s->eepromReadOk = 1;
    if (r == 3) {
      mp->CWSetChopRate(4);
      s->eepromReadOk = 0;
    }
    if (pendingChange(s)) return;
    if (r == 2 || r == 3) {
      s->eepromReadOk = 0;
      meas_debugPrint("sensor_WSeriesInitialise: READ SENSOR EEPROM FAILED\n");
      displayPort_setCondition(4, ch);
      s->setSensorRange(s, RANGE_UPPER);
      const sensor_type_t t = s->type.load();
      familyDefaults(s, (t >= SENSOR_VESK && t <= SENSOR_TOLVIK) ? t : SENSOR_VESK);
    } else {
      displayPort_clearCondition(4, ch);
    }
    sensorFromDiagDefaults[ch] = 0;
  } else {
    // 4
    if (pendingChange(s)) return;
    // Only the Quiggle family is built from diagnostic data; every other choice clears the flag.
    sensorFromDiagDefaults[ch] = 0;
    const int32_t family = readEnum(IST_diag_det_default, 0);
    switch (family) {
      case 0:
        s->identity.revisionMajor = 2;
        s->eepromFormat = 4;
        s->type = SENSOR_PELLIN;
        familyDefaults(s, SENSOR_PELLIN);
        s->pellinModel = 0;
        writeEnum(IST_sense_videoBW, ch, 0);
        break;
      case 1:
        s->identity.revisionMajor = 3;
        s->eepromFormat = 5;
        mp->CWSetChopRate(1);
        s->type = SENSOR_QUIGGLE;
        familyDefaults(s, SENSOR_QUIGGLE);
        writeEnum(IST_sense_videoBW, ch, 0);
        sensorFromDiagDefaults[ch] = 1;
        break;
      case 2:
        s->identity.revisionMajor = 0;
        s->eepromFormat = 1;
        s->type = SENSOR_VESK;
        familyDefaults(s, SENSOR_VESK);
        break;
      case 3:
        s->type = SENSOR_NONE;
        noFamily = true;
        break;
      default: handle_assert_error("0", kUnit, __LINE__); return;
    }
  }
  // 5
  if (r != 2 && r != 3 && !noFamily) {
    const sensor_type_t type = typeOfRevision(s->identity.revisionMajor);
    s->type = type;
    if (type == SENSOR_TOLVIK) s->variant = variantOfMinor(s->identity.revisionMinor);
    SensorControl* control = s->control;
    switch (type) {
      case SENSOR_QUIGGLE:
        s->engine->initialise(ch);
        mp->CWSetChopRate(1);
        s->misc.overloadLevel = 22 * 256;
        restoreQuiggleOffsets(s);
        break;
      case SENSOR_PELLIN:
        s->pellinModel = pellinModelOf(s->identity.model);
        if (control != nullptr) control->initSensorLatch(LATCH_PELLIN);
        s->sensorRange = RANGE_UPPER;
        restorePellinOffsets(s);
        break;
      case SENSOR_DORVIN:
        if (control != nullptr) control->initSensorLatch(LATCH_CW);
        s->sensorRange = RANGE_UPPER;
        restoreWSeriesOffsets(s, true);
        break;
      case SENSOR_TOLVIK:
        if (control != nullptr) control->initSensorLatch(LATCH_TOLVIK);
        mp->CWSetChopRate(3);
        s->sensorRange = RANGE_UPPER;
        restoreWSeriesOffsets(s, true);
        if (s->identity.revisionMinor == '2' || s->identity.revisionMinor == '3') s->misc.zeroCheckCoefficient *= 1000;
        break;
      default:
        if (control != nullptr) control->initSensorLatch(LATCH_CW);
        s->sensorRange = RANGE_UPPER;
        if (s->eeprom.tableFormat < 2) s->misc.overloadLevel = 22 * 256;
        restoreWSeriesOffsets(s, false);
        break;
    }
    s->overloadCounts = s->dbmToCounts(s, s->misc.overloadLevel / 256.0);
    if (s->eepromFormat == 4) {
      for (Format4_V2P_table& t : s->tables.pellin) {
        markCalFactorsStale(t.cf);
        t.fdlc.changed = 1;
        t.fdlc.previousFrequency = 0;
      }
    } else if (s->eepromFormat != 5) {
      markCalFactorsStale(s->cf);
    }
    const EepromBlockType* types = s->eeprom.types;
    if (types[EEPROM_TYPE_AUTO_FILTER].state != 6) s->autoFilter.present = 0;
    if (types[EEPROM_TYPE_BASIC_PARAMS].state != 6) s->basicParamsPresent = 0;
    if (types[EEPROM_TYPE_MISC].state != 6 || types[EEPROM_TYPE_MISC].parsedFormat < 3) {
      sensor_misc_t& m = s->misc;
      m.typeOffsetDb = 0.0;
      m.typeOffsetRatio = 1.0;
      m.typeOffsetRatio16 = 16;
      s->calShift[0] = s->calShift[1] = 5;
      m.stepDetectLevel[0] = m.stepDetectLevel[1] = 0.0;
      m.stepDetectShift[0] = m.stepDetectShift[1] = 0;
      m.stepDetectPresent = 0;
      m.zeroCheckPresent = 0;
      m.zeroCheckCoefficient = 0.0;
      m.wholeDbLevel = 0;
      const bool wide = type == SENSOR_DORVIN || type == SENSOR_TOLVIK;
      s->zeroShift[0] = wide ? 6 : 5;
      s->zeroShift[1] = wide ? 8 : 7;
    }
    if (type == SENSOR_QUIGGLE) {
      s->zeroShift[0] = 5;
      s->zeroShift[1] = 7;
    }
    for (int i = 0; i < 2; ++i) s->misc.stepDetectCounts[i] = s->dbmToCounts(s, s->misc.stepDetectLevel[i]);
  }
  // 6
  if (readingEnabled && s->eepromFormat != 4 && s->eepromFormat != 5 && s->reverseV2P != nullptr && r != 2 && r != 3)
    s->zeroLevelDetector = s->reverseV2P(s, static_cast<double>(s->misc.zeroLevel / 256));
  // 7
  if (s->eepromFormat != 5) s->setFrequency(s, readState<int32_t>(IST_meas_freq, ch, nox_I32, 0), 0);
  // 8
  refreshFrontPanel();
  corvid1_printf(1, "Channel %c: EEPROM sensor \"%s\" set up, type %d, table format %d\n", ch == 0 ? 'A' : 'B',
                 s->identity.model, static_cast<int>(s->type.load()), s->eepromFormat);
}

void QXT330X_sensorInitialise(sensor* s) {
  Channel* c = s->channel;
  const int ch = channelOf(s);
  const int t = static_cast<int>(s->type.load());
  const int index = (t >= 0 && t < 5) ? t : 0;
  s->analogV2P = s->type == SENSOR_T330X_D ? &D_type_V2P : &A_type_V2P;
  static const int32_t kConstants[5] = {31053287, 31053287, 296868311, 310532, 3105328};
  for (int i = 0; i < 5; ++i) s->analogCounts[i] = nox_int64FromS64(static_cast<int64_t>(kConstants[i]) << 3);
  s->cwPeriod = 218;
  s->cwGainLower = perChannel<uint32_t>(IST_sensor_cal_offset_ChA, IST_sensor_cal_offset_ChB, ch, index, nox_U32, 0);
  s->zeroLower = perChannel<int32_t>(IST_sensor_zero_lower_ChA, IST_sensor_zero_lower_ChB, ch, index, nox_I32, 0);
  s->zeroUpper = perChannel<int32_t>(IST_sensor_zero_upper_ChA, IST_sensor_zero_upper_ChB, ch, index, nox_I32, 0);
  s->zeroShift[0] = 0;
  s->zeroShift[1] = QXT330X_sensor_zero_average_shifts[index];
  s->calShift[0] = 0;
  s->calShift[1] = QXT330X_sensor_cal_average_shifts[index];
  s->sensorRange = RANGE_LOWER;
  c->measPath->ClearOverRange();
  c->measPath->QXT330X_setup();
  const Nox_IntAlignStruct sfx{{static_cast<uint16_t>(ch + 1), 0, 0, 0}};
  if (sense_pow_ac_range_auto_c(&sfx, istateHandle, 1) != hap_OK)
    meas_debugPrint("ERROR, QXT330X_sensorInitialise: can't set to auto range\n");
  refreshFrontPanel();
  corvid1_printf(1, "Channel %c: analog-ID sensor type %d set up\n", ch == 0 ? 'A' : 'B', t);
}
