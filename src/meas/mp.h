// The measurement path of one channel: everything between the sensor connector and the
// acquisition board. Sensor detection on both connectors, the sensor-change, measurement and
// over-range interrupts, the CW chopper and RC filter, the peak path's DACs, meter range and mode,
// two-range sensor ranging, the acquisition board's trigger mode, and byte access to the sensor
// EEPROM and the measurement-board EEPROM. It holds no measurement logic: requests become calls
// on the motherboard controllers, the acquisition board, the CW engine channel and the sensor
// control latch. Without a motherboard (or acquisition board) the calls on it are skipped.
//
// Threads: called from the channel task, the temperature task (I2C bracketing), SCPI tasks and,
// for overRangeInterrupt, the motherboard interrupt. Sensor I2C is serialised by the sensor
// control lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/meas/meastypes.h"

class Channel;
class dspInterface;
class DAPAssemblyCtrl;
class cwProcessingChannel;
class MotherboardAssembly;
class MotherboardPeakCtrl;
class MotherboardCWCtrl;
class MotherboardSensorCtrl;
class MotherboardTriggerControl;
class EEPROMDrv;
class LatchDrv;

enum chop_rate_t : int32_t { CHOP_RATE_0 = 0, CHOP_RATE_1, CHOP_RATE_2, CHOP_RATE_3, CHOP_RATE_4, CHOP_RATE_5 };

// The measurement-board EEPROM's record, as held in memory (the EEPROM is big-endian).
constexpr int MB_EEPROM_MAX_POINTS = 32;
constexpr int MB_EEPROM_TEXT = 32;
struct mbEepromData_t {
  uint8_t format;
  uint16_t nbytes;
  uint8_t checksum;
  char serialNumber[MB_EEPROM_TEXT];  // not NUL-terminated when all 32 are used
  char partNumber[MB_EEPROM_TEXT];
  char calPlace[MB_EEPROM_TEXT];
  char calDate[MB_EEPROM_TEXT];
  uint32_t freqStep;
  uint16_t nPoints;
  int16_t magnitude[MB_EEPROM_MAX_POINTS];
  int16_t phase[MB_EEPROM_MAX_POINTS];
  uint32_t mgr;
  uint16_t rsp;
  uint32_t lrVoltsPerBit;
  uint32_t urVoltsPerBit;
};

class MeasPath {
 public:
  explicit MeasPath(Channel* channel);
  MeasPath(const MeasPath&) = delete;
  MeasPath& operator=(const MeasPath&) = delete;

  void W_Series_setup();
  void QXT330X_setup();
  sensor_detect_t SensorDetect(panel_connector_t connector);
  bool PendingSensorChange();
  void SensorDisconnect();
  void EnableSensorI2C();
  void DisableSensorI2C();

  void CWSetSlowFilter(uint16_t n);
  void CWSetFastFilter(uint32_t period, uint16_t n);
  void CWSetFilterOff();
  void CWSaveFilter();
  void CWRestoreFilter();
  void CWUpdateParams();
  void CWSetChopRate(int rate);

  void SetMeterRange(int range);
  void SetMeterMode(int mode);
  void SetSensorMode(int mode);
  void SetSensorRange(sensor_range_t range, m_mode_t mode);
  void TogglePeakZero();
  void enableQuiggleAutoZero(bool on);
  void EnableSensorAutoRange();
  bool SensorAutoRangeEnabled();

  void SetOffsetDACs(uint16_t input, uint16_t lowGain, uint16_t highGain);
  void SetOffsetDACsDefault();
  void GetOffsetDACs(uint16_t* input, uint16_t* lowGain, uint16_t* highGain);
  void SetCALDac(uint16_t value);
  float GetCALadc();
  float readAverageCalADC(int n);

  void EnableSensorChangeInterrupt();
  void DisableSensorChangeInterrupt();
  void EnableMeasInterrupt();
  void DisableMeasInterrupt();
  void EnableOverRangeInterrupt();
  void DisableOverRangeInterrupt();
  // Interrupt context.
  void overRangeInterrupt();
  void ClearOverRange();
  bool isCWOverload();

  void ClearMaxRadcHold();
  void ReadMaxHoldData(uint16_t* value, uint8_t* upperRange, uint8_t* lowGain);
  void ReadMinHoldData(uint16_t* value, uint8_t* upperRange, uint8_t* lowGain);

  bool isInternalTrigger();
  void SetTrigMode(int mode);

  void WriteSensorEeprom(int address, uint8_t value);
  // true when the bus read succeeded.
  bool ReadSensorEeprom(int address, int count, uint8_t* buffer);
  // Board EEPROM: a failed access is logged; the read reports success for the caller that wants it.
  bool WriteBoardEeprom(int address, uint8_t value);
  bool ReadBoardEeprom(int address, int count, uint8_t* buffer);
  // 0 read (a checksum mismatch is only logged), 3 unknown format or too many points.
  uint16_t ReadEeprom();
  void DefaultEepromData();
  void InitialiseFromEepromContents();

  float convertRADCtoPower(uint16_t raw, bool lowGain, bool halfStep, bool upperRange);

  // State, in the order the path keeps it.
  sensor_detect_t frontDetect{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
  sensor_detect_t rearDetect{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
  std::atomic<int32_t> chopping{0};
  std::atomic<int32_t> overloaded{0};
  float invGainRatio = 0.03212335333f;
  float gainRatio = 31.13f;
  uint16_t rsp = 650;
  MotherboardAssembly* motherboard = nullptr;
  MotherboardPeakCtrl* peakCtrl = nullptr;
  MotherboardCWCtrl* cwCtrl = nullptr;
  MotherboardSensorCtrl* sensorCtrl = nullptr;
  MotherboardTriggerControl* trigCtrl = nullptr;
  DAPAssemblyCtrl* dap = nullptr;  // null: no acquisition board
  cwProcessingChannel* cwChannel = nullptr;
  dspInterface* dsp = nullptr;
  mbEepromData_t board{};
  float filterCoef = 1.0f;
  float savedFilterCoef = 1.0f;
  int32_t filterMode = 0;
  int32_t savedFilterMode = 0;
  float cwCalFactor = 1.0f;
  // CW parameters of the sensor, set by the CW set-ups: the two CW timing counts, the chop count
  // per output period, a further path word and the path constant.
  uint32_t cwTiming[2] = {35, 13};
  uint32_t chopCount = 0;
  uint32_t cwPathWord = 0;
  float cwPathConstant = 0.0f;
  EEPROMDrv* sensorEeprom = nullptr;
  EEPROMDrv* boardEeprom = nullptr;
  LatchDrv* latchDrv = nullptr;
  std::atomic<uint16_t> interruptFlags{0};  // bit 0: measurement interrupt wanted on the peak path
  Channel* channel;
  std::atomic<int32_t> sensorChangeEnabled{0};

 private:
  // The motherboard range line; remembers whether it is automatic.
  void mbRanging(sensor_range_t range);
  void sleepTicks(int ticks);
  Channel* otherChannel();
  bool isPellinPeak();
  std::atomic<bool> mbAutoRanging_{false};
};
