// The trigger side of one acquisition board's FPGA: arming, type, edge, hold-off, the start
// buffer, continuous buffer triggering, the pulse trigger, trigger master, the eight trigger
// levels, the gain-switching thresholds and the range switching of the two-range sensor family.
//
// Every register access but getPellinAutoRangeEnabled runs under the board's hardware lock.
// The fields are write-only: what a getter reads of the board is the register shadow.
#pragma once
#include "platform/vxtypes.h"

class DAPAssembly;
class AddressHandle;

using _SysTriggerSlope = UINT32;

class DAPTriggerCtrl {
 public:
  // 0 internal level, 1 free run (and software trigger), 2 external, 4 the other channel.
  using TriggerType = UINT32;

  explicit DAPTriggerCtrl(DAPAssembly* assembly);

  void Run();
  void Stop();
  bool GetRunTrig();
  bool SetType(TriggerType type);
  TriggerType GetType() const { return type; }
  void SetSamplingRate(float rate) { sampleRate = rate; }
  float GetSamplingRate() const { return sampleRate; }
  bool SetSlope(_SysTriggerSlope slope);
  _SysTriggerSlope GetSlope() const { return slope; }
  bool SetHoldoffDuration(double seconds);
  double GetHoldoffDuration() const { return holdoff; }
  bool SetTrigBuffStart(unsigned char buffer);
  unsigned char GetTrigBuffStart() const { return buffStart; }
  bool SetHiGainSwitchThreshold(short code);
  short GetHiGainSwitchThreshold() const { return hiGainThreshold; }
  bool SetLowGainSwitchThreshold(short code);
  short GetLowGainSwitchThreshold() const { return loGainThreshold; }
  // Upper levels (high gain, low gain, sensor-upper high gain, sensor-upper low gain), then the
  // lower levels in the same order.
  bool SetTriggerLevels(short u1, short u2, short u3, short u4, short l1, short l2, short l3, short l4);
  void GetUpperTriggerLevels(short* hi, short* lo, short* upperHi, short* upperLo) const;
  void GetLowerTriggerLevels(short* hi, short* lo, short* upperHi, short* upperLo) const;
  void SetTriggerMaster(bool master);
  bool GetTriggerMaster();
  // 0 automatic switching, 1 lower range, anything else upper range.
  void setPellinRanging(UINT32 range);
  void setPellinRangeBitOuput(bool on);
  bool getPellinAutoRangeEnabled();
  void setPellinSensorRangePreSwitchTime(unsigned short toHigh, unsigned short toLow);
  void setPellinSensorRangeHoldoffTime(unsigned short time);
  void setPellinSensorRangeFreezeTime(unsigned short time);
  void setPellinSensorRangeThresholds(short upper, short lower);
  void SetContinuous(bool on);
  bool GetContinuous() const { return continuous == 1; }
  void SetPulseTrigOn(bool on);
  bool GetPulseTrigOn() const { return pulseTrig != 0; }

 private:
  void Write(const char* key, UINT32 value);
  bool ReadsOne(const char* key);

  DAPAssembly* assembly;
  TriggerType type = 1;
  _SysTriggerSlope slope = 0;
  double holdoff = 0.0;
  unsigned char buffStart = 0;
  short hiGainThreshold = 0, loGainThreshold = 0;
  UINT16 upper[4] = {0, 0, 0, 0};
  UINT16 lower[4] = {0, 0, 0, 0};
  float sampleRate = 1e8f;
  UINT32 continuous = 0;
  UINT32 pulseTrig = 0;
};
