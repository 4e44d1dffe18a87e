// The range-calibration coordinator: which channel's CW input the motherboard's range calibrator
// is switched into, the calibration DAC and output routing while a CW range calibration runs, and
// the wait for the source to settle after a change of connection. One instance, created by the
// CW chop engine. No lock: the zero and calibration procedures that use it are serialised by the
// channel-calibration lock.
#pragma once
#include <atomic>
#include <cstdint>

class Channel;
class MotherboardDACCtrl;
class MotherboardTriggerControl;
class MotherboardPeakCtrl;
class MotherboardCWCtrl;

class RangeCALCoord {
 public:
  // Time-base ticks (25 MHz) the source needs after a change of connection: 40 s.
  static constexpr uint64_t kSettleTicks = 1000000000ull;

  RangeCALCoord();
  ~RangeCALCoord() = default;
  RangeCALCoord(const RangeCALCoord&) = delete;
  RangeCALCoord& operator=(const RangeCALCoord&) = delete;

  void CWEnableRangeCalForCAL(Channel* ch);
  void CWDisableRangeCal(Channel* ch);
  void determineRangeCalConnect(bool wait);
  // Blocks until kSettleTicks have passed since the last change of connection, polling each
  // second.
  void waitOnRangeCalibratorChannelToSettle();
  void setForcedChannel(int32_t channel) { forcedChannel = channel; }
  int32_t getForcedChannel() const { return forcedChannel.load(); }

  MotherboardDACCtrl* dacCtrl = nullptr;
  MotherboardTriggerControl* trigCtrl = nullptr;
  std::atomic<int32_t> connectState{0};  // 0 none, 1 A, 2 B, 3 both
  MotherboardPeakCtrl* peakCtrlA = nullptr;
  MotherboardCWCtrl* cwCtrlA = nullptr;
  MotherboardCWCtrl* cwCtrlB = nullptr;
  int32_t mbHwRev = 1;
  std::atomic<uint64_t> lastSwitchTime{0};
  std::atomic<int32_t> forcedChannel{0};  // 0 none, 1 A, 2 B

 private:
  void input(int channel, bool connect);
  void recordSwitch();
};

// Free for the range calibrator: no sensor record, no sensor, or a Quiggle sensor.
bool rangeCal_channelFree(const Channel* c);
