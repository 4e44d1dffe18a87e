// Sensor-dependent, frequency and recall keys: whether the cal-factor, reference cal-factor,
// table on/off and frequency keys act for the channel's sensor, the duty-cycle warning and the
// recall-register keys.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/saverecall.h"
#include "src/meas/sensor.h"

namespace {

constexpr int kTableSensorVariantType = SENSOR_TOLVIK;

const sensor* sensorOf(const Channel* ch) { return ch != nullptr ? static_cast<sensor*>(ch->sensorRecord) : nullptr; }
int numberOf(const Channel* ch) { return ch != nullptr ? static_cast<int>(ch->channel) : 0; }

// A sensor whose cal factor comes from a cal-factor table.
bool tableSensor(const Channel* ch) {
  const sensor* s = sensorOf(ch);
  if (s == nullptr) return true;
  const int32_t kind = s->kind.load();
  return kind == SENSOR_KIND_NONE || kind == SENSOR_KIND_ANALOG ||
         (s->type.load() == kTableSensorVariantType && s->variant == 1);
}

bool selfCalibrating(const sensor* s) {
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->variant == 0;
}

bool setOn(int ch, int set) {
  return readBool(set == 1 ? IST_sense_corr_cset_state : IST_sense_corr_cset2_state, ch);
}
bool setSelectedAndOn(int ch, int set) {
  const uint16_t sel =
      readState<uint16_t>(set == 1 ? IST_sense_corr_cset_sel : IST_sense_corr_cset2_sel, ch, nox_U16, 99);
  return sel != 99 && setOn(ch, set);
}

void openAF(Fp2_AFHandle* af, const Fp2_AFPtr* r) {
  const uint8_t mode = FP2_USE_TABLES;
  if (af != nullptr && r != nullptr && af->fpa_selectAF != nullptr) af->fpa_selectAF(af, r, 7, &mode);
}

void waitTicks(int times, uint32_t microseconds) {
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds) : 2;
  for (int i = 0; i < times; ++i) taskDelay(ticks);
}

void discardQueuedKeys() {
  fp_Keyboard* k = displayPort_keyboard();
  if (k != nullptr && k->clearKeyFifo != nullptr) k->clearKeyFifo(k);
}

void dutyCycleWarning(int ch, const char* popUp, const char* report) {
  if (!readBool(IST_sense_corr_dcycle_state, ch)) return;
  const Channel* c = channels[ch];
  const sensor* s = sensorOf(c);
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM) return;
  const sensor_type_t t = s->type.load();
  if (t == 6 || t == SENSOR_QUIGGLE || t == SENSOR_TOLVIK) return;
  displayPort_requestPopUp(9, popUp);
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_systemError, "%s", report);
  waitTicks(25, 150000);
  displayPort_restorePopUpArea();
  discardQueuedKeys();
}

}  // namespace

bool fpanel_tableOnOrVesk(int channel) {
  return (channel == 0 || channel == 1) && selfCalibrating(sensorOf(channels[channel]));
}

bool fpanel_freqEntryAllowed(Channel* ch) {
  if (!tableSensor(ch)) return true;
  const int n = numberOf(ch);
  return setOn(n, 1) || setOn(n, 2);
}

int fpanel_labelColourFreqKey(Channel* ch) { return fpanel_freqEntryAllowed(ch) ? 1 : 9; }

void fpanel_freqKeyPressed(Fp2_MenuHandle* menu, Fp2_AFHandle* af, Channel* ch, const Fp2_AFPtr* freqAF,
                           const Is_IdStruct* ist, Fp2_MenuPtr termMenu) {
  const int n = numberOf(ch);
  if (tableSensor(ch) && !setSelectedAndOn(n, 1) && !setSelectedAndOn(n, 2)) return;
  displayPort_setFrequencyChannel(n);
  displayPort_setUpNormalisedFrequency(n);
  displayPort_saveCurrentIState(ist, n);
  if (menu != nullptr && termMenu != nullptr) menu->openMenu(menu, termMenu);
  openAF(af, freqAF);
}

void fpanel_sensorDependentKeyPressed(int rule, Fp2_MenuHandle* menu, Fp2_AFHandle* af, Channel* ch, int op,
                                      const Fp2_AFPtr* keyAF, const Is_IdStruct* ist, Fp2_MenuPtr nextMenu) {
  const sensor* s = sensorOf(ch);
  if (nextMenu != nullptr && nextMenu == displayPort_sensorCalTablesMenu() &&
      s != nullptr &&
      (s->kind.load() == SENSOR_KIND_ANALOG || (s->type.load() == kTableSensorVariantType && s->variant == 1))) {
    if (cfTable == nullptr) return;
    const unsigned short table = static_cast<unsigned short>(cfTable->highlightedTable);
    if (cfTable->getSize(table) == 0 || !cfTable->listsEqual(table)) return;
  }
  bool acts = false;
  if (rule == 0) {
    acts = !selfCalibrating(s);
  } else if (rule == 1) {
    acts = s != nullptr && s->kind.load() != SENSOR_KIND_NONE &&
           !(s->kind.load() != SENSOR_KIND_EEPROM && s->type.load() == kTableSensorVariantType && s->variant == 1);
  }
  if (!acts) return;
  if (ist != nullptr) displayPort_saveCurrentIState(ist, numberOf(ch));
  if (nextMenu != nullptr && menu != nullptr) menu->openMenu(menu, nextMenu);
  const uint8_t mode = FP2_USE_TABLES;
  switch (op) {
    case 0:
      openAF(af, keyAF);
      break;
    case 3:
    case 4: {
      if (af == nullptr || keyAF == nullptr || af->fpa_stepAF == nullptr) break;
      const HapCode rc = af->fpa_stepAF(af, keyAF, op == 3 ? -1 : 1, &mode);
      if (rc != hap_OK) fpanel_debugPrint("fpanel_sensorDependentKeyPressed: stepAF UP error %d\n", static_cast<int>(rc));
      break;
    }
    default:
      handle_assert_error("op 0, 3 or 4", __FILE__, __LINE__);
  }
}

void dtyCycWSeriesChA() {
  fpanel_debugPrint("In Duty Cycle update\n");
  dutyCycleWarning(0, "With duty cycle on \nChA accuracy may\nbe impaired using\nWCP sensor",
                   "ChA Dty Cyc may impair accuracy with WCP sensor");
}

void dtyCycWSeriesChB() {
  dutyCycleWarning(1, "With duty cycle on \nChB accuracy may\nbe impaired using\nWCP sensor",
                   "ChB Dty Cyc may impair accuracy with WCP sensor");
}

int fpanel_labelColourRecallKey(uint16_t reg) {
  return saveRecall != nullptr && saveRecall->isUsed(static_cast<int16_t>(reg)) ? 1 : 9;
}

void fpanel_recallKeyPressed(uint16_t reg, Fp2_MenuHandle* menu, Fp2_MenuPtr termMenu) {
  if (fpanel_labelColourRecallKey(reg) != 1) return;
  if (menu != nullptr && termMenu != nullptr) menu->openMenu(menu, termMenu);
}
