#include "src/nox/callbacks/FpKeyFilter.h"

#include <cstdarg>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/dispreq.h"
#include "src/display/fulltracewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/diag/selftest/selftest.h"
#include "src/meas/cftables.h"
#include "src/meas/error_list.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "src/meas/trigger.h"

namespace {

constexpr int16_t kEmptyMark = 0x7f;
constexpr int16_t kWindowKey = 0x42;
constexpr int16_t kFormatKey = 0x43;
constexpr int16_t kSoftKey1 = 0x49;
constexpr int32_t kFpRemoteLocked = 2;

int debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int debugPrint(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() < 2) return 0;
  va_list args;
  va_start(args, format);
  const int r = LoggingPrintf(0, format, args);
  va_end(args);
  return r < 0 ? 196625 : 0;
}

bool isMenu(Fp2_MenuPtr m, const Fp2_MenuPtr* menu) { return m != nullptr && m == *menu; }
bool anyMenu(Fp2_MenuPtr m, std::initializer_list<const Fp2_MenuPtr*> menus) {
  for (const Fp2_MenuPtr* w : menus)
    if (isMenu(m, w)) return true;
  return false;
}
bool isAf(const Fp2_AFPtr* r, const Fp2_AFPtr* record) { return r != nullptr && *r == *record; }

Fp2_MenuHandle* menus() { return menuHandle; }

void openMenu(const Fp2_MenuPtr* record) {
  Fp2_MenuHandle* h = menus();
  if (h != nullptr && record != nullptr) h->openMenu(h, *record);
}
void openMenuOfWord(const Fp2_MenuPtr* record) {
  Fp2_MenuHandle* h = menus();
  if (h == nullptr || record == nullptr) return;
  if (Fp2_MenuPtr back = keyFilter_menuOfWord(h->getRecordWord(h, *record))) h->openMenu(h, back);
}
// The record word keeps the menu to return to.
void remember(const Fp2_MenuPtr* record, Fp2_MenuPtr m) {
  Fp2_MenuHandle* h = menus();
  if (h != nullptr && record != nullptr)
    h->setRecordWord(h, *record, keyFilter_menuWord(m));
}

bool remote() {
  return (noxManager != nullptr && noxManager->isRemote()) || (display != nullptr && display->remoteState == 1);
}

void hideOwner() {
  if (display != nullptr && display->fullScreenOwner != 0) sarvek_hide(static_cast<int16_t>(display->fullScreenOwner));
}

// The page of the menu goes; the measurement windows come back under the root menu.
void restore() {
  display_restoreMeasurementWindows();
  if (Fp2_MenuHandle* h = menus()) h->reset(h);
}

void setFormat(int32_t format) {
  fpWindows->displayFormat = format;
  writeEnum(IST_displayFormat, 0, format);
}

uint32_t activeFrameChannel() {
  const int frame = fpWindows->activeWindow == 0 || fpWindows->activeWindow == 2 ? 0 : 1;
  return fpWindows->traceFeed[frame] == 0 ? 0 : 1;
}

void releaseFocus() {
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  pCurrentFormDisplay = nullptr;
}

void closeFullTrace() {
  sarvek_hide(fpWindows->cornerTop);
  fullTraceWnd_closePanel(1);
  display->fullWidthOpen = 0;
  sarvek_show(fpWindows->softkeyColumn);
}

void openFullTrace(Fp2_MenuPtr back) {
  sarvek_hide(fpWindows->softkeyColumn);
  sarvek_show(fpWindows->cornerTop);
  remember(&MENU_fullTraceMenu, back);
  openMenu(&MENU_fullTraceMenu);
  fullTraceWnd_openPanel(activeFrameChannel());
  display->fullWidthOpen = 1;
  setFormat(2);
}

void closeTags(uint8_t restoreFlag) {
  tagsWnd_closePanel(restoreFlag);
}

void call(void (*f)()) {
  if (f != nullptr) f();
}

// The stores' editors and list pages end (nothing before the root task made the store).
void cfTableDone() {
  if (cfTable != nullptr) cfTable->allDone();
}
void fdoTableDone() {
  if (fdoTable != nullptr) fdoTable->allDone();
}
void saveRecallDone() {
  if (saveRecall != nullptr) saveRecall->allDone();
}

using TamselHide = void (TamselDisplays::*)();
void tamselHide(TamselHide hide) {
  if (TamselDisplays* t = tamselDisplays) (t->*hide)();
}

int verdictA(int cls) { return cls == 0 || cls == 5 ? 0 : 1; }
int verdictB(int cls) {
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  return verdictA(cls);
}
int verdictC(int cls) {
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  return cls == 0 ? 0 : 1;
}

// A set-up screen menu: the menu key closes the screen and restores the measurement windows.
int screenRule(int cls, TamselHide hide) {
  if (cls == 3) {
    tamselHide(hide);
    restore();
    return 0;
  }
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  return verdictA(cls);
}

// A table or list page: the menu key ends it.
int pageRule(int cls, void (*done)(), int (*others)(int)) {
  if (cls == 3) {
    call(done);
    return 0;
  }
  return others(cls);
}

int ccdfViewRule(Fp2_MenuPtr m, int cls, int16_t code) {
  display_struct* d = display;
  if (cls == 3) {
    if (d->smallPanelOpen && d->ccdfMarkerWnd != nullptr) d->ccdfMarkerWnd->hide(d->ccdfMarkerWnd, 1);
    if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    return 0;
  }
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    if (d->smallPanelOpen && d->ccdfMarkerWnd != nullptr && d->ccdfMarkerWnd->visible) {
      // The marker panel opens out into the full CCDF graph: the full-screen format does it.
      display_setDisplayFormat(2);
    } else if (!d->smallPanelOpen || d->fullWidthOpen) {
      openMenu(&MENU_initial_menu);
      if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    } else {
      d->smallPanelOpen = 0;
      if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 0);
      tamselHide(&TamselDisplays::hideSmallCCDFWindow);
      sarvek_hide(fpWindows->softkeyColumn);
      sarvek_show(fpWindows->cornerTop);
      remember(&MENU_FullCcdfTable, m);
      openMenu(&MENU_FullCcdfTable);
      if (d->ccdfTableFullWnd != nullptr)
        d->ccdfTableFullWnd->show(d->ccdfTableFullWnd, static_cast<int>(activeFrameChannel()));
      d->fullWidthOpen = 1;
    }
    return 1;
  }
  if (code == kWindowKey && isMenu(m, &MENU_StatisticalSettingsMenu)) {
    display_setActiveWindow(fpWindows->activeWindow, display_getNextMeasWindow(fpWindows->activeWindow, 0x61));
    return 1;
  }
  return 1;
}

int ccdfFullRule(Fp2_MenuPtr m, int cls, int16_t code) {
  display_struct* d = display;
  FullGraphCCDFWnd* full = d->ccdfFullWnd;
  if (cls == 3) {
    if (d->fullWidthOpen) {
      sarvek_hide(fpWindows->cornerTop);
      d->fullWidthOpen = 0;
      if (full != nullptr) full->hide(full, 1);
      sarvek_show(fpWindows->softkeyColumn);
      sarvek_show(fpWindows->bottomStrip);
    }
    return 0;
  }
  if (cls == 1) {
    sarvek_hide(fpWindows->cornerTop);
    sarvek_show(fpWindows->softkeyColumn);
    sarvek_show(fpWindows->bottomStrip);
    if (full != nullptr) {
      if (full->statusText > 0) sarvek_hide(full->statusText);
      if (full->r.count > 0) sarvek_hide(full->r.count);
    }
    d->fullWidthOpen = 0;
    hideOwner();
    return 0;
  }
  if (code == kFormatKey || code == kSoftKey1) {
    if (d->fullWidthOpen && full != nullptr && full->visible) {
      d->fullWidthOpen = 0;
      full->hide(full, 0);
      d->smallPanelOpen = 1;
      if (d->ccdfMarkerWnd != nullptr)
        d->ccdfMarkerWnd->show(d->ccdfMarkerWnd, full, static_cast<int>(activeFrameChannel()));
      sarvek_show(fpWindows->bottomStrip);
      sarvek_hide(fpWindows->cornerTop);
      sarvek_show(fpWindows->softkeyColumn);
      remember(&MENU_CCDF_Marker_Ctrl, m);
      openMenu(&MENU_CCDF_Marker_Ctrl);
      setFormat(1);
    }
    return 1;
  }
  if (cls == 0 || cls == 5) return 0;
  return 1;
}

int ccdfTableRule(Fp2_MenuPtr m, int cls, int16_t code) {
  display_struct* d = display;
  if (cls == 3) {
    if (!d->fullWidthOpen) {
      if (d->smallPanelOpen) {
        if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
        tamselHide(&TamselDisplays::hideSmallCCDFWindow);
      }
    } else {
      sarvek_hide(fpWindows->cornerTop);
      if (d->ccdfTableFullWnd != nullptr) d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
      d->fullWidthOpen = 0;
      sarvek_show(fpWindows->softkeyColumn);
    }
    return 0;
  }
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  if (cls == 0 && code != kSoftKey1 && d->fullWidthOpen) return 1;
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    if (!d->smallPanelOpen || d->fullWidthOpen) {
      openMenu(&MENU_initial_menu);
      if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    } else {
      d->smallPanelOpen = 0;
      if (d->ccdfTableExpWnd != nullptr) d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 0);
      tamselHide(&TamselDisplays::hideSmallCCDFWindow);
      sarvek_hide(fpWindows->softkeyColumn);
      sarvek_show(fpWindows->cornerTop);
      remember(&MENU_FullCcdfTable, m);
      openMenu(&MENU_FullCcdfTable);
      if (d->ccdfTableFullWnd != nullptr)
        d->ccdfTableFullWnd->show(d->ccdfTableFullWnd, static_cast<int>(activeFrameChannel()));
      d->fullWidthOpen = 1;
      setFormat(2);
    }
    return 1;
  }
  return 1;
}

int fullCcdfTableRule(int cls, int16_t code, int initial) {
  display_struct* d = display;
  if (cls == 3) {
    if (d->fullWidthOpen) {
      sarvek_hide(fpWindows->cornerTop);
      if (d->ccdfTableFullWnd != nullptr) d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
      d->fullWidthOpen = 0;
      sarvek_show(fpWindows->softkeyColumn);
      display_restoreMeasurementWindows();
    }
    return 0;
  }
  if (cls == 1) {
    sarvek_hide(fpWindows->cornerTop);
    hideOwner();
    d->fullWidthOpen = 0;
    sarvek_show(fpWindows->softkeyColumn);
    return 0;
  }
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    if (d->ccdfTableFullWnd != nullptr) d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
    d->fullWidthOpen = 0;
    sarvek_hide(fpWindows->cornerTop);
    sarvek_show(fpWindows->softkeyColumn);
    openMenuOfWord(&MENU_CcdfTable);
    return 1;
  }
  return initial;
}

int fullTraceRule(int cls, int16_t code, int initial) {
  if (cls == 3) {
    if (display->fullWidthOpen) closeFullTrace();
    return 0;
  }
  if (cls == 1) {
    sarvek_hide(fpWindows->cornerTop);
    hideOwner();
    display->fullWidthOpen = 0;
    sarvek_show(fpWindows->softkeyColumn);
    return 0;
  }
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    fullTraceWnd_closePanel(1);
    display->fullWidthOpen = 0;
    sarvek_hide(fpWindows->cornerTop);
    sarvek_show(fpWindows->softkeyColumn);
    openMenuOfWord(&MENU_TagsMenu);
    return 1;
  }
  return initial;
}

int tagsRule(Fp2_MenuPtr m, int cls, int16_t code) {
  display_struct* d = display;
  if (cls == 3) {
    if (d->fullWidthOpen)
      closeFullTrace();
    else if (d->smallPanelOpen)
      closeTags(1);
    return 0;
  }
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  if (cls == 0 && code != kSoftKey1 && d->fullWidthOpen) return 1;
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    if (!d->smallPanelOpen || d->fullWidthOpen) {
      openMenu(&MENU_initial_menu);
      closeTags(1);
    } else {
      d->smallPanelOpen = 0;
      closeTags(0);
      openFullTrace(m);
    }
    return 1;
  }
  return 1;
}

int gtcsRule(int cls, int16_t code) {
  display_struct* d = display;
  if (cls == 3) {
    gtcsWnd_closePanel(1);
    releaseFocus();
    return 0;
  }
  if (cls == 1) {
    hideOwner();
    releaseFocus();
    return 0;
  }
  if (cls == 0 || cls == 5) return 0;
  if (code == kFormatKey) {
    if (d->smallPanelOpen) {
      d->smallPanelOpen = 0;
      gtcsWnd_closePanel(0);
      releaseFocus();
      openFullTrace(MENU_GtcsMenu);
    }
    return 1;
  }
  return 1;
}

// The rule of the current menu; false for a menu without rules.
bool menuRule(Fp2_MenuPtr m, int cls, int16_t code, int initial, int* verdict) {
  if (isMenu(m, &MENU_SensorCalTablesMenu)) {
    if (cls == 3) {
      cfTableDone();
      *verdict = 0;
    } else if (cls == 1) {
      hideOwner();
      *verdict = 0;
    } else {
      *verdict = cls == 2 ? 0 : verdictA(cls);
    }
    return true;
  }
  struct Screen {
    const Fp2_MenuPtr* menu;
    TamselHide hide;
  };
  static const Screen screens[] = {
      {&MENU_tamselInputSettingsMenu, &TamselDisplays::hideInputSettingsWindow},
      {&MENU_remote_interfaces, &TamselDisplays::hideSystemRemoteInterfacesWindow},
      {&MENU_remote_interfaces2, &TamselDisplays::hideSystemRemoteInterfacesWindow},
      {&MENU_network_dhcp, &TamselDisplays::hideSystemRemoteInterfacesDhcpWindow},
      {&MENU_network_autoip, &TamselDisplays::hideSystemRemoteInterfacesAutoIpWindow},
      {&MENU_network_manual, &TamselDisplays::hideSystemRemoteInterfacesManualWindow},
      {&MENU_MeasSetupMenu, &TamselDisplays::hideMeasSetupWindow},
      {&MENU_MeasConfigMenu, &TamselDisplays::hideMeasConfigWindow},
      {&MENU_tamselAcqnTraceMenu, &TamselDisplays::hideAcqTraceSetupWindow},
      {&MENU_tamselGatesMenu, &TamselDisplays::hideTextualGatesSetupWindow},
      {&MENU_tamselOffsetsMenu, &TamselDisplays::hideOffsetWindow},
  };
  for (const Screen& s : screens) {
    if (isMenu(m, s.menu)) {
      *verdict = screenRule(cls, s.hide);
      return true;
    }
  }
  struct Page {
    const Fp2_MenuPtr* menu;
    void (*done)();
    int (*others)(int);
  };
  static const Page pages[] = {
      {&MENU_EditCalTableMenu, cfTableDone, verdictB},
      {&MENU_FDOTablesMenu, fdoTableDone, verdictB},
      {&MENU_EditFDOTableMenu, fdoTableDone, verdictB},
      {&MENU_Save_Recall, saveRecallDone, verdictB},
      {&MENU_ErrorsMenu, errorListAllDone, verdictC},
      {&MENU_VersionTermMenu, display_showVersionInfoDone, verdictC},
      {&MENU_SelfTestTermMenu, SelfTestDone, verdictC},
      {&MENU_SelfTestTermMenu4, SelfTestDone, verdictC},
  };
  for (const Page& p : pages) {
    if (isMenu(m, p.menu)) {
      *verdict = pageRule(cls, p.done, p.others);
      return true;
    }
  }
  if (isMenu(m, &MENU_QRCodeScreenTermMenu)) {
    // Closing the page opens its parent menu, where the key would act a second time.
    const bool pageShown = readBool(IST_QR_state, 0);
    display_cleanupQRCodeScreen();
    if (cls == 3) {
      *verdict = 0;
    } else if (cls == 1) {
      hideOwner();
      *verdict = 0;
    } else {
      *verdict = pageShown ? 1 : initial;
    }
    return true;
  }
  if (isMenu(m, &MENU_presetTerminationMenu)) {
    *verdict = cls == 3 ? 1 : cls == 1 ? 0 : (cls == 0 || cls == 2 || cls == 5) ? 0 : 1;
    return true;
  }
  if (isMenu(m, &MENU_fullTraceMenu)) {
    *verdict = fullTraceRule(cls, code, initial);
    return true;
  }
  if (anyMenu(m, {&MENU_TagsMenu, &MENU_TagsMenu2, &MENU_AutoGateSettingsMenu})) {
    *verdict = tagsRule(m, cls, code);
    return true;
  }
  if (isMenu(m, &MENU_GtcsMenu)) {
    *verdict = gtcsRule(cls, code);
    return true;
  }
  if (anyMenu(m, {&MENU_CCDF_Marker_Ctrl, &MENU_CCDF_Marker_Trace, &MENU_CCDF_Marker_Trace_Ctrl,
                  &MENU_CCDF_Trace_Display, &MENU_StatisticalSettingsMenuOne,
                  &MENU_StatisticalSettingsMenu})) {
    *verdict = ccdfViewRule(m, cls, code);
    return true;
  }
  if (isMenu(m, &MENU_CCDF_Full_Ctrl)) {
    *verdict = ccdfFullRule(m, cls, code);
    return true;
  }
  if (isMenu(m, &MENU_CcdfTable)) {
    *verdict = ccdfTableRule(m, cls, code);
    return true;
  }
  if (isMenu(m, &MENU_FullCcdfTable)) {
    *verdict = fullCcdfTableRule(cls, code, initial);
    return true;
  }
  return false;
}

// While a pop-up is shown: arrows only for the entries that use them inside the pop-up.
int popUpRule(Fp2_MenuPtr m, int cls) {
  if (cls == 0) return 0;
  if (cls == 1) {
    hideOwner();
    return 0;
  }
  if (cls != 5) return 1;
  Fp2_AFHandle* af = afHandle;
  const Fp2_AFPtr* entry = af != nullptr ? af->fpa_getAF(af, 1) : nullptr;
  const bool scaleEntry = (isAf(entry, &AFUN_traceXScaleDiv) && isMenu(m, &MENU_stepSecTerminationMenu)) ||
                          (isAf(entry, &AFUN_traceYScaleDiv_dB) && isMenu(m, &MENU_dBStepTempTerminationMenu)) ||
                          (isAf(entry, &AFUN_traceYScaleDiv_W) && isMenu(m, &MENU_stepWattsTerminationMenu));
  const bool textEntry = isAf(entry, &AFUN_editTableName) || isAf(entry, &AFUN_editFileName) ||
                         isAf(entry, &AFUN_lanHostNameStr) || isAf(entry, &AFUN_lanDomainNameStr) ||
                         isAf(entry, &AFUN_CCDFtraceCtrl_ScaleDiv);
  popUpWnd* top = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
  const bool editPopUp = top != nullptr && top->kind == EDIT_POPUP_WND;
  return scaleEntry || textEntry || editPopUp || pCurrentEnumPopup != nullptr ? 0 : 1;
}

}  // namespace

int keyType(int16_t code) {
  if (code == 0x62) return 1;
  if (code == 0x41) return 2;
  if ((code >= 0x44 && code <= 0x48) || code == 0x50) return 3;
  if (code == 0x42 || code == 0x43) return 4;
  if (code >= 0x5d && code <= 0x61) return 5;
  if (code >= 0x73 && code <= 0x82) return 6;
  if ((code >= 0x49 && code <= 0x4f)) return 0;
  debugPrint("keyType: key %d, not recognised\n", code);
  return 0;
}

int keyPressCallback(int16_t code, void*) {
  if (code == kEmptyMark) {
    debugPrint("display_keyPress: KEYBUFFER_EMPTY\n");
    return 1;
  }
  const int cls = keyType(code);
  if (readEnum(IST_fp_state, 0) == kFpRemoteLocked) return 1;
  if (display == nullptr || fpWindows == nullptr) return 0;
  const bool isRemote = remote();
  if (isRemote && cls == 2) return 0;
  const int initial = isRemote ? 1 : 0;
  Fp2_MenuHandle* h = menus();
  const Fp2_MenuPtr m = h != nullptr ? h->currentMenu(h) : nullptr;
  int verdict = initial;
  const bool popUp = popUpMgr != nullptr && popUpMgr->popUpShown.load() != 0;
  if (!popUp && pCurrentEnumPopup == nullptr) {
    // A menu without rules lets every key through (the keypad's own lock holds keys back in
    // remote).
    if (!menuRule(m, cls, code, initial, &verdict)) verdict = 0;
  } else {
    verdict = popUpRule(m, cls);
  }
  if (display->smallPanelOpen)
    fpWindows->displayFormat = 1;
  else if (display->fullWidthOpen)
    fpWindows->displayFormat = 2;
  return verdict;
}
