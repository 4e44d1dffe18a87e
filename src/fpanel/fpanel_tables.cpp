// Cal-factor and offset table point entry on the front panel: finishing a point's frequency with
// the unit key that ended it, the duplicate-frequency and full-table reports, and switching the
// highlighted offset table on or off.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "platform/ticks.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"

namespace {

void waitTicks(int times, uint32_t microseconds) {
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds) : 2;
  for (int i = 0; i < times; ++i) taskDelay(ticks);
}

void waitNoPopUp() { displayPort_waitPopUpsClear(); }

fp_Keyboard* keyboard() { return displayPort_keyboard(); }

void discardQueuedKeys() {
  fp_Keyboard* k = keyboard();
  if (k != nullptr && k->clearKeyFifo != nullptr) k->clearKeyFifo(k);
}

void popUp(int32_t kind, const char* text) { displayPort_requestPopUp(kind, text); }
void restorePopUp() { displayPort_restorePopUpArea(); }

void openMenu(Fp2_MenuHandle* menu, Fp2_MenuPtr m) {
  if (menu != nullptr && m != nullptr && menu->openMenu != nullptr) menu->openMenu(menu, m);
}

void openAF(Fp2_AFHandle* af, const Fp2_AFPtr* r) {
  const uint8_t mode = FP2_USE_TABLES;
  if (af != nullptr && r != nullptr && af->fpa_selectAF != nullptr) af->fpa_selectAF(af, r, 7, &mode);
}

}  // namespace

void duplicateFreq_fp(Fp2_AFHandle*, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu, int16_t key) {
  fp_Keyboard* k = keyboard();
  if (k != nullptr && k->lock != nullptr) k->lock(k);
  restorePopUp();
  waitNoPopUp();
  popUp(0, "Duplicate frequency");
  waitTicks(25, 100000);
  openMenu(menu, editMenu);
  waitNoPopUp();
  if (menu != nullptr && menu->pressKey != nullptr) menu->pressKey(menu, key, 0);
  discardQueuedKeys();
  if (k != nullptr && k->unlock != nullptr) k->unlock(k);
}

void fpanel_tableFull() {
  popUp(6, "Table is full.\nMaximum number of\npoints allowed is 80\n");
  waitTicks(20, 150000);
  restorePopUp();
  discardQueuedKeys();
}

void fpanel_cfInsertionMenu(Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                            Fp2_MenuPtr valueMenu) {
  openMenu(menu, valueMenu);
  waitNoPopUp();
  if (cfTable != nullptr) cfTable->insertTableCf();
  openAF(af, valueAF);
}

void fpanel_offsetInsertionMenu(Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                                Fp2_MenuPtr valueMenu) {
  openMenu(menu, valueMenu);
  waitNoPopUp();
  if (fdoTable != nullptr) fdoTable->insertTableOffset();
  openAF(af, valueAF);
}

void fpanel_insertCfPoint(const char* unit, Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                          Fp2_MenuPtr valueMenu, Fp2_MenuPtr editMenu) {
  if (cfTable == nullptr) return;
  char text[8] = {};
  for (int i = 0; i < 7 && unit != nullptr && unit[i] != '\0'; ++i) text[i] = unit[i];
  if (!cfTable->insertTableFreqDone(text))
    fpanel_cfInsertionMenu(af, valueAF, menu, valueMenu);
  else
    duplicateFreq_fp(af, menu, editMenu, 2);
}

void fpanel_insertOffsetPoint(const char* unit, Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                              Fp2_MenuPtr valueMenu, Fp2_MenuPtr editMenu) {
  if (fdoTable == nullptr) return;
  char text[8] = {};
  for (int i = 0; i < 7 && unit != nullptr && unit[i] != '\0'; ++i) text[i] = unit[i];
  if (!fdoTable->insertTableFreqDone(text))
    fpanel_offsetInsertionMenu(af, valueAF, menu, valueMenu);
  else
    duplicateFreq_fp(af, menu, editMenu, 2);
}

void fpanel_changeCfFreqPoint(const char* unit, Fp2_AFHandle* af, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu) {
  if (cfTable == nullptr) return;
  char text[8] = {};
  for (int i = 0; i < 7 && unit != nullptr && unit[i] != '\0'; ++i) text[i] = unit[i];
  if (!cfTable->editTableFreqDone(text)) {
    openMenu(menu, editMenu);
    waitNoPopUp();
    cfTable->drawCfScreen();
  } else {
    duplicateFreq_fp(af, menu, editMenu, 1);
  }
}

void fpanel_changeFdoFreqPoint(const char* unit, Fp2_AFHandle* af, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu) {
  if (fdoTable == nullptr) return;
  char text[8] = {};
  for (int i = 0; i < 7 && unit != nullptr && unit[i] != '\0'; ++i) text[i] = unit[i];
  if (!fdoTable->editTableFreqDone(text)) {
    openMenu(menu, editMenu);
    fdoTable->drawTablePointsScreen();
  } else {
    duplicateFreq_fp(af, menu, editMenu, 1);
  }
}

void fpanel_fdoTable_TableOnOff(Fp2_MenuHandle* menu, Fp2_AFHandle* af, const Fp2_AFPtr* onOffAF,
                                Fp2_MenuPtr nextMenu) {
  if (fdoTable == nullptr) return;
  const unsigned short t = static_cast<unsigned short>(fdoTable->getHighlightedTable());
  if (fdoTable->getSize(t) == 0 || !fdoTable->listsEqual(t)) return;
  openMenu(menu, nextMenu);
  const uint8_t mode = FP2_USE_TABLES;
  if (af == nullptr || onOffAF == nullptr || af->fpa_stepAF == nullptr) return;
  const HapCode rc = af->fpa_stepAF(af, onOffAF, 1, &mode);
  if (rc != hap_OK) fpanel_debugPrint("fpanel_fdoTable_ChATableOnOff: stepAF UP error %d\n", static_cast<int>(rc));
}
