// Action routines of the system menus: the remote interfaces and their three LAN forms, the LAN
// restart and reset, the LAN name entry, the error list and the service pages (self test,
// version, secure erase, reference-manual QR code).
#include <atomic>
#include <cstdint>

#include "board/nvData.h"
#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "gui/widgets/eventHandler.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"
#include "src/display/dispreq.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fplp.h"
#include "src/meas/error_list.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::menuOf;

TamselDisplays* screens() { return tamselDisplays; }

void focusFormItem() {
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->setFocus();
}

// With a form's list open, Home on the focused item (the list) closes it; true when it did.
bool closeOpenList() {
  if (pCurrentEnumPopup == nullptr) return false;
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onNavHomeKeyPress();
  return true;
}

void goToIfNotCurrent(Fp2_MenuHandle* m, Fp2_MenuPtr target) {
  if (m != nullptr && target != nullptr && !m->isCurrentMenu(m, target)) m->openMenu(m, target);
}

// The keyboard disable flag: the display's keyboard locked and busy; clearing it drops a key typed
// meanwhile.
void setKeyboardDisabled(bool on) {
  if (on)
    display_lockKeyboard();
  else
    display_releaseKeyboard();
}

// Leaves the remote-interfaces form for one of the LAN forms, focused on its default field.
void openLanForm(int16_t window, void (*show)(TamselDisplays*)) {
  TamselDisplays* t = screens();
  if (t != nullptr) t->hideSystemRemoteInterfacesWindow();
  display_hideMeasurementWindows(window);
  if (t != nullptr) show(t);
  focusFormItem();
}

// Key 1 of a LAN form's menu: closes an open list, else goes back to the remote-interfaces form.
void closeLanForm(Fp2_MenuHandle* m, void (*hide)(TamselDisplays*)) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = screens()) {
    hide(t);
    t->showSystemRemoteInterfacesWindow();
  }
  goToIfNotCurrent(m, MENU_remote_interfaces);
}

}  // namespace

// ---- MENU_remote_interfaces ----

void W_D_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = screens()) t->hideSystemRemoteInterfacesWindow();
}

void W_E_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openLanForm(systemRemoteInterfacesDhcpWindow, [](TamselDisplays* t) { t->showSystemRemoteInterfacesDhcpWindow(); });
}

void W_F_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openLanForm(systemRemoteInterfacesAutoIpWindow, [](TamselDisplays* t) { t->showSystemRemoteInterfacesAutoIpWindow(); });
}

void W_G_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openLanForm(systemRemoteInterfacesManualWindow, [](TamselDisplays* t) { t->showSystemRemoteInterfacesManualWindow(); });
}

// Restarts the LAN with the form's settings, then the restart notice (the caller waits for it).
void W_H_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (TamselDisplays* t = screens()) t->RestartNetwork();
  display_RestartNetworkPopup();
}

// ---- MENU_remote_interfaces2 ----

void W_Q_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (TamselDisplays* t = screens())
    t->setDefaultInstHostname();
  else
    qarn::missing("W_Q_fp_execute_2", "TamselDisplays");
}

// ---- MENU_network_dhcp, MENU_network_autoip, MENU_network_manual ----

void W_N_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  closeLanForm(menuOf(menu, slot0), [](TamselDisplays* t) { t->hideSystemRemoteInterfacesDhcpWindow(); });
}

void W_O_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  closeLanForm(menuOf(menu, slot0), [](TamselDisplays* t) { t->hideSystemRemoteInterfacesAutoIpWindow(); });
}

void W_P_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  closeLanForm(menuOf(menu, slot0), [](TamselDisplays* t) { t->hideSystemRemoteInterfacesManualWindow(); });
}

// ---- MENU_netresetConfirmationMenu ----

void W_S_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(6, " Password and network\nconfig will be restored\nto factory default.\nInstrument will Reboot !!!.");
}

// Restores the web password and the network settings to their factory defaults and reboots.
void W_R_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  debugLog("W_R_fp_execute_2: LAN reset\n");
  factoryDefaultsTask();
}

// ---- MENU_EditLanName ----

void W_i_fp_execute_7(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (af != nullptr) af->fpa_termKey(af, 0, nullptr);
  back(menuOf(menu, slot0));
}

void W_j_fp_execute_7(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  if (popUpMgr != nullptr && popUpMgr->pageChange.load() != 0) return;
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}

// ---- MENU_ErrorsMenu ----

void W_K_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  errorListAllDone();
}

void W_L_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  clearErrorList();
}

void W_M_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  fetchErrorMessage();
}

// ---- MENU_ServiceMenu1, MENU_ServiceMenu2 ----

void W_t_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_showVersionInfo();
}

void W_u_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(1, "OK to begin Secure Erase?");
}

void W_I_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_showQRCodeScreen();
}

// ---- MENU_VersionTermMenu, MENU_QRCodeScreenTermMenu ----

void W_F_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_showVersionInfoDone();
}

void W_J_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {}

// ---- MENU_secureEraseMenu ----

void W_H_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { restorePopUpArea(); }

void W_G_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  restorePopUpArea();
  back(menuOf(menu, slot0));
  SecureEraseRequest();
}

// ---- MENU_selfTestMenu1, MENU_selfTestMenu2 ----

void W_C_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  selfTestInfoMessage();
  goToIfNotCurrent(menuOf(menu, slot0), MENU_selftest_do_or_quit_Menu);
}

// The key test; an aborted test (keyboardTest sets abortKeyboardTest when the user leaves it) ends
// the self test without its result menu.
void W_D_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  abortKeyboardTest = 0;
  keyboardTest();
  if (abortKeyboardTest == 0)
    goToIfNotCurrent(menuOf(menu, slot0), MENU_SelfTestTermMenu);
  else
    SelfTestDone();
}

// The display test, with the keyboard disabled while it runs.
void W_E_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  setKeyboardDisabled(true);
  displayTest(2);
  goToIfNotCurrent(menuOf(menu, slot0), MENU_SelfTestTermMenu);
  setKeyboardDisabled(false);
}

void W_L_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  setUpMessage_timeBase(1);
  goToIfNotCurrent(menuOf(menu, slot0), MENU_timeBase_Menu);
}

// ---- MENU_selftest_do_or_quit_Menu ----

// Drawing the blank menu runs the instrument self test; the keyboard stays disabled until it ends.
void W_N_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  restorePopUpArea();
  qarn::waitMicroseconds(250000);
  setKeyboardDisabled(true);
  goToIfNotCurrent(menuOf(menu, slot0), MENU_blank_menu);
}

// ---- MENU_SelfTestTermMenu, MENU_SelfTestTermMenu4 ----

void W_P_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  SelfTestDone();
}
