#include "src/meas/sensorControl.h"

#include "src/meas/quiggle_engine.h"

#include <cmath>

#include "framework/logging.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/sensor.h"

const uint8_t sensorLatchModeBytes[LATCH_MODE_COUNT] = {
    0xFA, 0xFA, 0xFB, 0xFC, 0xFF, 0xA9, 0xA9, 0xB9, 0xAD, 0xA9, 0xEB,
    0xEB, 0x89, 0xA9, 0xFB, 0xFB, 0xA9, 0xA9, 0xA9, 0xEB, 0xEB};

namespace {

bool isType(const sensor* s, sensor_type_t t) {
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == t;
}

MeasPath* pathOf(const sensor* s) {
  return s != nullptr && s->channel != nullptr ? s->channel->measPath : nullptr;
}

}  // namespace

void SensorControl::initialise(sensor* record) {
  owner = record;
  MeasPath* mp = pathOf(record);
  latchDrv = mp != nullptr ? mp->latchDrv : nullptr;
  peakCtrl = mp != nullptr ? mp->peakCtrl : nullptr;
  tempADCmult = 1.0f;
  refVolts = 2.048f;
  zeroVolts = 0.0f;
  padVolts = 0.0f;
  tempOverride = 0.0f;
  above500MHz = 0;
  if (lock == nullptr) lock = semMCreate(0);
}

void SensorControl::tempLock() {
  if (lock != nullptr) semTake(lock, WAIT_FOREVER);
}

void SensorControl::tempUnlock() {
  if (lock != nullptr) semGive(lock);
}

int SensorControl::setSensorLatch(uint8_t value) {
  latchShadow = value;
  tempLock();
  MeasPath* mp = pathOf(owner);
  if (mp != nullptr) mp->EnableSensorI2C();
  const int ok = latchDrv != nullptr && latchDrv->Write(value) ? 1 : 0;
  if (mp != nullptr) mp->DisableSensorI2C();
  tempUnlock();
  if (ok == 0) meas_debugPrint("SensorLatch set FAILED\n");
  return ok;
}

void SensorControl::getSensorLatch(uint8_t* value) {
  unsigned char v = 0;
  if (latchDrv != nullptr) latchDrv->Read(&v);
  *value = v;
}

int SensorControl::setLatchBit(bool on, int bit) {
  if (on)
    latchShadow |= 1u << bit;
  else
    latchShadow &= ~(1u << bit);
  return setSensorLatch(static_cast<uint8_t>(latchShadow & 0xFF));
}

int SensorControl::upwardsOf500MHz(bool on) {
  if (!isType(owner, SENSOR_QUIGGLE) || (on ? 1 : 0) == above500MHz) return 0;
  above500MHz = on ? 1 : 0;
  return setLatchBit(on, 5);
}

int SensorControl::writeEnable(bool on) {
  if (isType(owner, SENSOR_VESK) || isType(owner, SENSOR_DORVIN) || isType(owner, SENSOR_PELLIN) ||
      isType(owner, SENSOR_TOLVIK))
    return setLatchBit(!on, 4);
  if (isType(owner, SENSOR_QUIGGLE)) return setLatchBit(!on, 0);
  return 0;
}

int SensorControl::cwRangeSelect(sensor_range_t range) { return setLatchBit(range == RANGE_LOWER, 2); }

int SensorControl::initSensorLatch(int mode) {
  if (mode >= 0 && mode < LATCH_MODE_COUNT) {
    uint32_t value = sensorLatchModeBytes[mode];
    if (mode == LATCH_QUIGGLE_OPERATE && above500MHz != 0) value |= 0x20;
    latchShadow = value;
  }
  return setSensorLatch(static_cast<uint8_t>(latchShadow & 0xFF));
}

int SensorControl::internalZeroEnable(bool) { return setSensorLatch(static_cast<uint8_t>(latchShadow & 0xFF)); }

void SensorControl::checkAndCalibrateTempADC() {
  const uint64_t start = cw_timeBase();
  tempLock();
  if (owner != nullptr && owner->channel != nullptr) owner->channel->tempReadHoldoff = 50;
  initSensorLatch(LATCH_TEMP_PAD_CHECK);
  if (peakCtrl != nullptr) peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_TEMP_ADC_CAL);
  const float cal = peakCtrl != nullptr ? peakCtrl->readCalADC(0) : 0.0f;
  padVolts = static_cast<float>(2.0 * (5.0 * cal) * 2.53);
  meas_debugPrint("VPAD Check VPad voltage = %f\n", padVolts);
  initSensorLatch(LATCH_TEMP_REF_CHECK);
  if (peakCtrl != nullptr) peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_ZERO);
  refVolts = static_cast<float>((peakCtrl != nullptr ? peakCtrl->readTempADC(5) : 0.0f) * 5.0);
  meas_debugPrint("Final VRef Check voltage = %f\n", refVolts);
  if (peakCtrl != nullptr) peakCtrl->zeroTempADCMeter(true);
  zeroVolts = static_cast<float>((peakCtrl != nullptr ? peakCtrl->readTempADC(5) : 0.0f) * 5.0);
  if (peakCtrl != nullptr) peakCtrl->zeroTempADCMeter(false);
  meas_debugPrint("Final Temp Zero voltage = %f\n", zeroVolts);
  // A stuck converter reads the same for reference and zero: keep the gain rather than divide by 0.
  const float span = refVolts - zeroVolts;
  const float mult = span != 0.0f ? static_cast<float>(2.048 / span) : 0.0f;
  if (span == 0.0f || !std::isfinite(span) || !std::isfinite(mult)) {
    tempADCmult = 1.0f;
    corvid1_printf(1, "checkAndCalibrateTempADC: reference %f and zero %f give no gain; tempADCmult stays 1.0\n",
                   refVolts, zeroVolts);
  } else {
    tempADCmult = mult;
  }
  meas_debugPrint("tempADCmult = %g\n", tempADCmult);
  initSensorLatch(LATCH_QUIGGLE_OPERATE);
  if (peakCtrl != nullptr) peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE);
  if (GetC1PrintfLogThresholdLevel() >= 2)
    tb_show_duration(static_cast<int64_t>(cw_timeBase() - start), 2, 2);
  tempUnlock();
}

void SensorControl::readTemperature() {
  tempLock();
  float code;
  if (tempOverride == 0.0f) {
    const float raw = peakCtrl != nullptr ? peakCtrl->readTempADC(0) : 0.0f;
    if (isType(owner, SENSOR_TOLVIK)) {
      const float v = static_cast<float>(raw * 5.0);
      tempVolts = v;
      const float k = static_cast<float>(((-0.095942403938 * v + 0.42310279593) * v - 0.86282946939) * v +
                                         1.2531945176);
      code = raw * k;
    } else {
      code = static_cast<float>(raw * 1.2076);
      tempVolts = static_cast<float>(raw * 5.0);
    }
    thermVolts = (tempVolts - zeroVolts) * tempADCmult;
  } else {
    const float raw = tempOverride;
    code = static_cast<float>(raw * 1.2076);
    tempVolts = static_cast<float>(raw * 5.0);
    thermVolts = tempVolts;
  }
  temperatureCode = static_cast<uint16_t>(static_cast<uint32_t>(cw_floatToFraction(code)) >> 15);
  tempDegrees = owner != nullptr ? convertQuiggleTempToDegrees(&owner->tables.quiggle, thermVolts) : 0.0f;
  meas_debugPrint("currTempADC_f = %f, currTempADC_f_virr = %f, temperatureFaick = %d \n", code, code,
                  temperatureCode);
  meas_debugPrint("Temperature in Volts = %G, VTherm = %G , TempDegrees = %f\n", tempVolts, thermVolts,
                  tempDegrees);
  tempUnlock();
}
