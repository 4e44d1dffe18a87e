// Motherboard diagnostics under DIAGnostic:HW:MB: the channel's measurement-board EEPROM, the
// peak path's DACs, meter latch and slow ADCs, the CW path's chopper, auto-zero and equaliser,
// the calibrator routing and two-range sensor ranging, and the motherboard's test ADC and clock.
//
// The channel is the header suffix (none or 1: A, 2: B); any other suffix answers
// HAP_HEADER_SUFFIX_OUT_OF_RANGE, a channel or controller that is not there HAP_HARDWARE_MISSING.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/diag/diag_misc.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardCWCtrl.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/MotherboardRTCCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/mp.h"

namespace {

// The channel index (0, 1) of the suffixes, or -1.
int channelIndex(const Nox_IntAlignStruct* sfx) {
  const unsigned s = sfx != nullptr && sfx->suffix[0] != 0 ? sfx->suffix[0] : 1;
  return s == 1 || s == 2 ? int(s) - 1 : -1;
}

// The addressed channel's measurement path; the code to answer when there is none.
MeasPath* pathOf(const Nox_IntAlignStruct* sfx, HapCode& refusal) {
  const int i = channelIndex(sfx);
  if (i < 0) {
    refusal = HAP_HEADER_SUFFIX_OUT_OF_RANGE;
    return nullptr;
  }
  Channel* c = channels[i];
  if (c == nullptr || c->measPath == nullptr) {
    refusal = HAP_HARDWARE_MISSING;
    return nullptr;
  }
  return c->measPath;
}

template <class Op>
HapCode onPeak(const Nox_IntAlignStruct* sfx, Op op) {
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  if (mp->peakCtrl == nullptr) return HAP_HARDWARE_MISSING;
  return op(*mp->peakCtrl);
}

template <class Op>
HapCode onCw(const Nox_IntAlignStruct* sfx, Op op) {
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  if (mp->cwCtrl == nullptr) return HAP_HARDWARE_MISSING;
  op(*mp->cwCtrl);
  return hap_OK;
}

MotherboardAssembly* motherboard(HardwareManager* hw) {
  return hw != nullptr ? dynamic_cast<MotherboardAssembly*>(hw->GetHardware(HardwareManager::MOTHERBOARD)) : nullptr;
}

}  // namespace

// A fraction of full scale as a signed 1.31 number, truncated toward zero, from the reading's
// significand and exponent; magnitudes of 1 or more clamp to the largest value of their sign and
// a NaN gives 0.
int32_t diagMbFractionTo131(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const int exponent = int((bits >> 23) & 0xFF);
  if (exponent == 0xFF && (bits & 0x7FFFFF) != 0) return 0;
  if (exponent == 0) return 0;  // zero and subnormals are below 2^-31
  const int shift = exponent - 119;
  if (shift >= 8) return negative ? INT32_MIN : INT32_MAX;
  const uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
  const uint32_t magnitude = shift >= 0 ? significand << shift : shift > -32 ? significand >> -shift : 0;
  return negative ? -int32_t(magnitude) : int32_t(magnitude);
}

// ---- measurement-board EEPROM ----

// Addresses outside the EEPROM are refused as a failed access, without reaching the bus.
HapCode DiagMBEepromReadQuery(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t address, int8_t* out) {
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  EEPROMDrv* e = mp->boardEeprom;
  if (e == nullptr) return HAP_HARDWARE_MISSING;
  if (address < 0 || unsigned(address) >= e->ChipSize()) return hap_fail;
  unsigned char byte = 0;
  if (!e->Read(&byte, static_cast<unsigned short>(address), 1)) return hap_fail;
  diag_debugPrint("Read: %x\n", unsigned(byte));
  if (out != nullptr) *out = int8_t(byte);
  return hap_OK;
}

HapCode DiagMBEepromWriteCmd(HardwareManager*, const Nox_IntAlignStruct* sfx, uint8_t value, int16_t address) {
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  EEPROMDrv* e = mp->boardEeprom;
  if (e == nullptr) return HAP_HARDWARE_MISSING;
  if (address < 0 || unsigned(address) >= e->ChipSize()) return hap_fail;
  return e->Write(value, static_cast<unsigned short>(address)) ? hap_OK : hap_fail;
}

// ---- test ADC, recorder DACs, clock ----

HapCode DiagHwMotherboardADCQuery(HardwareManager* hw, int32_t input, float* out) {
  if (input < 0 || input >= MotherboardADCCtrl::NUM_TEST_CHANNELS) return hap_illegalParmValue;
  MotherboardAssembly* mb = motherboard(hw);
  MotherboardADCCtrl* adc = mb != nullptr ? mb->GetADCCtrlHandle() : nullptr;
  if (adc == nullptr) return HAP_HARDWARE_MISSING;
  const float volts = adc->getTestADC(MotherboardADCCtrl::ADCChannel(input));
  if (out != nullptr) *out = volts;
  return hap_OK;
}

HapCode DiagHwMotherboardDACCmd(HardwareManager*, int32_t, uint16_t) { return hap_OK; }

HapCode DiagHwMotherboardRTCCmd(HardwareManager* hw, uint32_t hour, uint32_t minute, uint32_t second,
                                uint32_t weekday, uint32_t day, uint32_t month, uint32_t year) {
  if (hour >= 24 || minute >= 60 || second >= 60 || weekday < 1 || weekday > 7 || day < 1 || day > 31 ||
      month < 1 || month > 12 || year >= 100)
    return hap_fail;
  MotherboardAssembly* mb = motherboard(hw);
  MotherboardRTCCtrl* rtc = mb != nullptr ? mb->GetRTCCtrlHandle() : nullptr;
  if (rtc == nullptr) return HAP_HARDWARE_MISSING;
  return rtc->SetRTC(weekday, day, month, year, hour, minute, second) ? hap_OK : hap_fail;
}

// The seven values in the order the set command takes them.
HapCode DiagHwMotherboardRTCQuery(HardwareManager* hw, uint32_t* hour, uint32_t* minute, uint32_t* second,
                                  uint32_t* weekday, uint32_t* day, uint32_t* month, uint32_t* year) {
  MotherboardAssembly* mb = motherboard(hw);
  MotherboardRTCCtrl* rtc = mb != nullptr ? mb->GetRTCCtrlHandle() : nullptr;
  if (rtc == nullptr) return HAP_HARDWARE_MISSING;
  unsigned long v[7] = {};
  if (!rtc->GetRTC(&v[3], &v[4], &v[5], &v[6], &v[0], &v[1], &v[2])) return hap_fail;
  uint32_t* outs[7] = {hour, minute, second, weekday, day, month, year};
  for (int i = 0; i < 7; ++i)
    if (outs[i] != nullptr) *outs[i] = uint32_t(v[i]);
  return hap_OK;
}

// ---- peak path ----

HapCode motherboardLatchBitCeng(HardwareManager*, const Nox_IntAlignStruct*, int32_t, int16_t) { return hap_OK; }

HapCode motherboardLatchCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, uint16_t value) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    diag_debugPrint("Latch Bit: %i\n", channelIndex(sfx));
    p.setMeterLatch(value);
    return hap_OK;
  });
}

HapCode DiagHwMotherboardLatchQuery(HardwareManager*, Nox_IntAlignStruct* sfx, unsigned long* value) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    if (value != nullptr) *value = p.getMeterLatch();
    return hap_OK;
  });
}

HapCode tempADCCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int32_t* out) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    const int32_t v = diagMbFractionTo131(p.readTempADC(0));
    if (out != nullptr) *out = v;
    return hap_OK;
  });
}

HapCode calADCCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int32_t* out) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    const int32_t v = diagMbFractionTo131(p.readCalADC(0));
    if (out != nullptr) *out = v;
    return hap_OK;
  });
}

HapCode calDACCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, uint16_t value) {
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  if (mp->peakCtrl == nullptr) return HAP_HARDWARE_MISSING;
  mp->SetCALDac(value);  // waits 40 ms for the output to settle
  return hap_OK;
}

HapCode inputOffsetDACCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, uint16_t value) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    p.setInputOffsetDAC(value);
    return hap_OK;
  });
}

HapCode lowGainDACCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, uint16_t value) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    p.setLowGainDAC(value);
    return hap_OK;
  });
}

HapCode highGainDACCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, uint16_t value) {
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    p.setHighGainDAC(value);
    return hap_OK;
  });
}

HapCode DiagHwMotherboardCalRouteCmd(HardwareManager*, const Nox_IntAlignStruct* sfx, int32_t route) {
  if (route < 0 || route > 4) return hap_illegalParmValue;
  return onPeak(sfx, [&](MotherboardPeakCtrl& p) {
    p.setCalDACRoute(MotherboardPeakCtrl::MotherboardCALRoute(route));
    diag_debugPrint("Cal Route Cmd\n");
    return hap_OK;
  });
}

// ---- CW path ----

HapCode chopLevel1Ceng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.setChopLevelOne(uint16_t(value)); });
}

HapCode chopLevel2Ceng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.setChopLevelTwo(uint16_t(value)); });
}

HapCode chopperEnableCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.chopperEnable(value != 0); });
}

HapCode chopRateCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.setWSeriesChopRate(value != 0); });
}

HapCode autoZeroCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.enableAutoZero(value == 1); });
}

HapCode equaliserCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t value) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) { c.enableEqualiser(value == 1); });
}

HapCode wSeriesOverloadCeng(HardwareManager*, const Nox_IntAlignStruct* sfx, int16_t* out) {
  return onCw(sfx, [&](MotherboardCWCtrl& c) {
    const int16_t v = c.cwADCOverload() ? 1 : 0;
    if (out != nullptr) *out = v;
  });
}

HapCode frontPanelLevelDetectCeng(HardwareManager*, const Nox_IntAlignStruct*, int16_t) {
  diag_debugPrint("frontPanelLevelDetectCeng removed until somebody needs it!!!!!!!!!!!\n\n\n\n");
  return hap_OK;
}

HapCode rearPanelLevelDetectCeng(HardwareManager*, const Nox_IntAlignStruct*, int16_t) {
  diag_debugPrint("rearPanelLevelDetectCeng removed until somebody needs it!!!!!!!!!!!\n\n\n\n");
  return hap_OK;
}

HapCode rangeCalDataCeng(HardwareManager*, int16_t) { return hap_OK; }
HapCode enableChATestPathCeng(HardwareManager*, int16_t) { return hap_OK; }
HapCode enableChBTestPathCeng(HardwareManager*, int16_t) { return hap_OK; }
HapCode loadCWDACCeng(HardwareManager*, int16_t) { return hap_OK; }
HapCode resetCWDACCeng(HardwareManager*, int16_t) { return hap_OK; }
HapCode midScaleCWDACCeng(HardwareManager*, int16_t) { return hap_OK; }

// The two-range sensor family's range on the motherboard, then in the acquisition board's FPGA.
HapCode DiagHwMotherboardPellinSensorRangeCmd(HardwareManager*, const Nox_IntAlignStruct* sfx, int32_t range) {
  if (range < RANGE_AUTO || range > RANGE_UPPER) return hap_illegalParmValue;
  HapCode refusal = hap_OK;
  MeasPath* mp = pathOf(sfx, refusal);
  if (mp == nullptr) return refusal;
  if (mp->cwCtrl == nullptr) return HAP_HARDWARE_MISSING;
  mp->cwCtrl->setMbPellinRanging(sensor_range_t(range));
  if (mp->dap != nullptr) mp->dap->trigger.setPellinRanging(UINT32(range));
  return hap_OK;
}
