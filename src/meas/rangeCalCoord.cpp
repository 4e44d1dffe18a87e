#include "src/meas/rangeCalCoord.h"

#include "framework/logging.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"

bool rangeCal_channelFree(const Channel* c) {
  if (c == nullptr || c->sensorRecord == nullptr) return true;
  const sensor* s = c->sensorRecord;
  if (s->kind.load() == SENSOR_KIND_NONE) return true;
  return s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
}

RangeCALCoord::RangeCALCoord() {
  MotherboardAssembly* mb =
      hwManager == nullptr
          ? nullptr
          : dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  if (mb != nullptr) {
    dacCtrl = mb->GetDACCtrlHandle();
    trigCtrl = mb->GetTrigCtrlHandle();
    peakCtrlA = mb->GetChannelAPeakCtrlHandle();
    cwCtrlA = mb->GetChannelACWCtrlHandle();
    cwCtrlB = mb->GetChannelBCWCtrlHandle();
    mbHwRev = mb->GetCurrentMotherboardHWRev();
  }
  forcedChannel = 0;
  if (dacCtrl != nullptr) {
    dacCtrl->rangeCalZero(true);
    dacCtrl->rangeCalOutputGainEnable(false);
    dacCtrl->rangeCalInputAttenEnable(true);
    dacCtrl->rangeCalEnable(true);
  }
  if (mbHwRev == 1) {
    input(0, true);
    recordSwitch();
    connectState = 1;
  } else {
    input(0, true);
    input(1, true);
    recordSwitch();
    connectState = 3;
  }
}

void RangeCALCoord::input(int channel, bool connect) {
  MotherboardCWCtrl* cw = channel == 0 ? cwCtrlA : cwCtrlB;
  if (cw != nullptr) cw->rangeCalInput(connect);
}

void RangeCALCoord::recordSwitch() { lastSwitchTime = cw_timeBase(); }

void RangeCALCoord::CWEnableRangeCalForCAL(Channel* ch) {
  if (ch == nullptr) return;
  const bool eeprom = ch->sensorRecord != nullptr && ch->sensorRecord->kind.load() == SENSOR_KIND_EEPROM;
  if (channelA != nullptr && channelA->measPath != nullptr) channelA->measPath->SetCALDac(eeprom ? 33400 : 33980);
  if (peakCtrlA != nullptr) peakCtrlA->calDacConnect(true);
  if (trigCtrl != nullptr) trigCtrl->calDacTrigDacSel(1);
  if (dacCtrl != nullptr) {
    dacCtrl->rangeCalZero(false);
    dacCtrl->rangeCalChopSource(ch->channel);
    dacCtrl->rangeCalOutputGainEnable(false);
    dacCtrl->rangeCalInputAttenEnable(true);
    dacCtrl->rangeCalEnable(true);
  }
  const int own = ch->channel == CHANNEL_A ? 0 : 1;
  const int32_t ownState = own == 0 ? 1 : 2;
  const int32_t state = connectState.load();
  if (state != ownState && state != 3) recordSwitch();
  if (mbHwRev == 1) {
    input(1 - own, false);
    connectState = ownState;
  } else {
    connectState = 3;
  }
  input(own, true);
}

void RangeCALCoord::CWDisableRangeCal(Channel*) {
  if (peakCtrlA != nullptr) peakCtrlA->calDacConnect(false);
  determineRangeCalConnect(false);
  if (trigCtrl != nullptr) trigCtrl->calDacTrigDacSel(0);
}

void RangeCALCoord::determineRangeCalConnect(bool wait) {
  if (dacCtrl != nullptr) dacCtrl->rangeCalZero(true);
  const bool freeA = rangeCal_channelFree(channelA);
  const bool freeB = rangeCal_channelFree(channelB);
  if (mbHwRev == 1) {
    if (forcedChannel.load() != 2 && freeA) {
      input(1, false);
      input(0, true);
      if (connectState.load() != 1) recordSwitch();
      if (wait) waitOnRangeCalibratorChannelToSettle();
      connectState = 1;
    } else if (freeB) {
      input(0, false);
      input(1, true);
      if (connectState.load() != 2) recordSwitch();
      if (wait) waitOnRangeCalibratorChannelToSettle();
      connectState = 2;
    } else {
      input(0, false);
      input(1, false);
      connectState = 0;
    }
    return;
  }
  const bool free[2] = {freeA, freeB};
  for (int ch = 0; ch < 2; ++ch) {
    if (free[ch]) {
      input(ch, true);
      if (wait) waitOnRangeCalibratorChannelToSettle();
      connectState = 3;
    } else {
      input(ch, false);
    }
  }
}

void RangeCALCoord::waitOnRangeCalibratorChannelToSettle() {
  meas_debugPrint(" Wait for Range Calibrator to settle for this Channel\n");
  const uint64_t deadline = lastSwitchTime.load() + kSettleTicks;
  uint64_t now = cw_timeBase();
  while (deadline > now) {
    taskDelay(100);
    now = cw_timeBase();
    meas_debugPrint(".\n");
  }
  meas_debugPrint("- Settled\n");
}
