// Action routines of the top-level menus: the start menu's column swap, the System pages, the
// small termination menus, the cal-factor editor's hidden keys and the self-test starter.
#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/fpanel/fpanel.h"
#include "gui/widgets/eventHandler.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fplp.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/topMenus.h"
#include "src/qarn/fpanel/routineSupport.h"


namespace {

using qarn::debugLog;
using qarn::softKeys;

void focusFormItem() {
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->setFocus();
}

void hideRemoteInterfaces() {
  if (TamselDisplays* t = tamselDisplays) t->hideSystemRemoteInterfacesWindow();
}

// Makes the menu current unless it is; a menu not linked yet is reported and nothing changes.
void goTo(Fp2_MenuHandle* menu, const Fp2_MenuPtr* record, const char* routine) {
  if (record == nullptr) {
    qarn::missing(routine, "its target menu");
    return;
  }
  if (menu != nullptr) menu->openMenu(menu, *record);
}

void openAF(Fp2_AFHandle* af, const Fp2_AFPtr* record, const char* routine) {
  if (record == nullptr) {
    qarn::missing(routine, "its active function");
    return;
  }
  static const uint8_t tables = FP2_USE_TABLES;
  if (af != nullptr) af->fpa_selectAF(af, record, FP2_ROLES_ALL, &tables);
}

}  // namespace

void qarn::missing(const char* routine, const char* service) {
  corvid1_printf(1, "%s: %s is not built; nothing done.\n", routine, service);
}

// ---- MENU_initial_menu ----

void W_h_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  sarvek_hide(w->softkeyColumn);
  sarvek_show(w->initialSoftkeyColumn);
}

void W_i_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  sarvek_hide(w->initialSoftkeyColumn);
  sarvek_show(w->softkeyColumn);
}

// ---- MENU_System ----

void W_M_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_hideMeasurementWindows(systemRemoteInterfacesWindow);
  if (TamselDisplays* t = tamselDisplays) t->showSystemRemoteInterfacesWindow();
  focusFormItem();
}

void W_N_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  hideRemoteInterfaces();
}

void W_O_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  hideRemoteInterfaces();
  if (SaveRecall* registers = saveRecall)
    registers->initDisplay();
  else
    qarn::missing("W_O_fp_execute_0", "SaveRecall::initDisplay");
}

void W_P_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  hideRemoteInterfaces();
  initErrorList();
}

// ---- MENU_System2 ----

void W_G_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_hideMeasurementWindows(measConfigWindow);
  if (TamselDisplays* t = tamselDisplays) t->showMeasConfigWindow();
  focusFormItem();
}

// ---- MENU_PopUpMenu2 ----

void W_V_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  display_restoreCurrentIState();
  if (menu != nullptr) menu->previousMenu(menu);
}

void W_U_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  if (menu != nullptr) menu->previousMenu(menu);
  if (FP_filterAvgTest() == 1) display_restoreCurrentIState();
}

// ---- MENU_PopUpMenu7B ----

void W_f_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  CfTable* tables = cfTable;
  if (tables == nullptr) {
    qarn::missing("W_f_fp_execute_7", "CfTable");
    return;
  }
  tables->insertTableCfDone();
  tables->drawCfScreen();
}

// ---- MENU_hiddenMenu ----

void W_d_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  CfTable* tables = cfTable;
  if (tables == nullptr) {
    qarn::missing("W_d_fp_execute_6", "CfTable::editTableFreq");
    return;
  }
  tables->editTableFreq();
  openAF(af, &AFUN_editTableFreq, "W_d_fp_execute_6");
  goTo(menu, &MENU_EditCalTable_ChangeFreqTerminationMenu, "W_d_fp_execute_6");
}

void W_e_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  CfTable* tables = cfTable;
  if (tables == nullptr) {
    qarn::missing("W_e_fp_execute_6", "CfTable::editTableCf");
    return;
  }
  tables->editTableCf(tables->cf_changeType());
  openAF(af, &AFUN_editTableCf, "W_e_fp_execute_6");
  goTo(menu, &MENU_EditCalTable_ChangeCfTerminationMenu, "W_e_fp_execute_6");
}

void W_f_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  CfTable* tables = cfTable;
  if (tables == nullptr) {
    qarn::missing("W_f_fp_execute_6", "CfTable::editTableName");
    return;
  }
  tables->editTableName();
  openAF(af, &AFUN_editTableName, "W_f_fp_execute_6");
  goTo(menu, &MENU_EditCalTable_ChangeNameTerminationMenu, "W_f_fp_execute_6");
}

// ---- MENU_blank_menu ----

// The label routine of position 7: drawing the menu starts the self test. It sets no label.
void W_O_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  debugLog("W_O_fp_execute_5: self test\n");
  qarn::waitMicroseconds(250000);
  instrumentSelfTest();
  display_releaseKeyboard();  // the keyboard disable flag the Run key set
  if (menu != nullptr && !menu->isCurrentMenu(menu, MENU_SelfTestTermMenu4))
    menu->openMenu(menu, MENU_SelfTestTermMenu4);
}

// ---- the display's view of the menu system ----

bool menu_isInitialMenu() {
  Fp2_MenuHandle* m = menuHandle;
  return m != nullptr && m->isCurrentMenu(m, MENU_initial_menu) != 0;
}

void menu_previousMenu() {
  if (Fp2_MenuHandle* m = menuHandle) m->previousMenu(m);
}
