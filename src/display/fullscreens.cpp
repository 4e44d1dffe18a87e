/*
 * Builds the register list and self-test pages once, hidden, and keeps their tags in fpWindows and
 * the SelfTest arrays so that later calls can rewrite the rows in place. The create calls must run
 * before a page is drawn. The rest clears the measurement screen: display_removeFullScreens
 * identifies an open page by the current soft-key menu and calls its owner, and only without such
 * a page goes through the open flags of the display's windows. The helpers report by their return
 * value whether the menu has to go back as well.
 */
#include "src/display/fullscreens.h"

#include <cstdio>
#include <initializer_list>

#include "framework/fpanel/fp2.h"
#include "manager/NoxManager.h"
#include "src/diag/selftest/selftest.h"
#include "src/diag/sysdiag.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/fulltracewnd.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/meas/cftables.h"
#include "src/meas/error_list.h"
#include "src/meas/fdotables.h"
#include "src/meas/saverecall.h"
#include "generated/fpanel/fpanel.h"


// The header tag is -1 and the row tags are 0 until display_createSelfTestPage stores the real
// ones.
int16_t SelfTestHeader = -1;
int16_t SelfTestName[SELF_TEST_ROWS] = {};
int16_t SelfTestResult[SELF_TEST_ROWS] = {};

namespace {

constexpr const char* kSource = "src/display/fullscreens";

// If the assertion handler returns after a failed creation, the result is 0; the checks further
// down therefore count a page as built only when its tag is above 0.
int16_t page(int16_t parent, int x, int y, int w, int h) {
  const int16_t t = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(w),
                                        static_cast<INT16>(h));
  if (t == 0) handle_assert_error("window != 0", kSource, __LINE__);
  sarvek_background(t, 16);
  return t;
}

// One anchor serves both as the reference point in the parent and as the anchor of the text
// itself, so CENTER_BOTTOM with x 0 centres a line on the page.
int16_t text(int16_t parent, int x, int y, const char* s, int anchor) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, anchor, anchor, 2);
}

// The four corners form a bar one unit high: y -199 gives corners at -199 and -198. The y is
// negative here, unlike that of the texts.
void rule(int16_t parent, int x0, int x1, int y) {
  const DsPoint p[4] = {{static_cast<INT16>(x0), static_cast<INT16>(y)},
                        {static_cast<INT16>(x1), static_cast<INT16>(y)},
                        {static_cast<INT16>(x1), static_cast<INT16>(y + 1)},
                        {static_cast<INT16>(x0), static_cast<INT16>(y + 1)}};
  sarvek_drawLines(parent, p, 4);
}

// The list holds the addresses of the menu pointers, so each is read at the moment of the call. A
// menu that is still null is skipped and can't match a null current menu.
bool isCurrent(const Fp2_MenuData* current, std::initializer_list<const Fp2_MenuPtr*> menus) {
  for (const Fp2_MenuPtr* m : menus)
    if (m != nullptr && *m != nullptr && *m == current) return true;
  return false;
}

// Null when there is no menu handle or it has no currentMenu function; the callers then treat no
// page as open.
const Fp2_MenuData* currentMenu() {
  Fp2_MenuHandle* m = menuHandle;
  return m != nullptr && m->currentMenu != nullptr ? m->currentMenu(m) : nullptr;
}

// Step 3: the page that belongs to the current menu. True when one was closed.
bool closePageOfMenu(const Fp2_MenuData* current) {
  if (current == nullptr) return false;
  if (isCurrent(current, {&MENU_SensorCalTablesMenu, &MENU_EditCalTableMenu, &MENU_EditCalTable_FreqTerminationMenu,
                          &MENU_EditCalTable_ChangeFreqTerminationMenu, &MENU_EditCalTable_ChangeCfTerminationMenu,
                          &MENU_EditCalTable_ChangeNameTerminationMenu})) {
    // A missing owner object doesn't change the result: the menu alone shows that its page is
    // current, and true is what makes the caller send that menu back.
    if (cfTable != nullptr) cfTable->allDone();
    return true;
  }
  if (isCurrent(current, {&MENU_FDOTablesMenu, &MENU_EditFDOTableMenu, &MENU_EditFDOTable_FreqTerminationMenu,
                          &MENU_EditFDOTable_ChangeFreqTerminationMenu, &MENU_EditFDOTable_ChangeOffsetTerminationMenu,
                          &MENU_EditFDOTable_ChangeNameTerminationMenu})) {
    if (fdoTable != nullptr) fdoTable->allDone();
    return true;
  }
  if (isCurrent(current, {&MENU_Save_Recall, &MENU_SaveRecall_EditFilenameTerminationMenu, &MENU_SaveTerminationMenu,
                          &MENU_RecallTerminationMenu})) {
    if (saveRecall != nullptr) saveRecall->allDone();
    return true;
  }
  if (isCurrent(current, {&MENU_ErrorsMenu})) {
    errorListAllDone();
    return true;
  }
  if (isCurrent(current, {&MENU_VersionTermMenu})) {
    display_showVersionInfoDone();
    return true;
  }
  if (isCurrent(current, {&MENU_SelfTestTermMenu, &MENU_SelfTestTermMenu4})) {
    SelfTestDone();
    return true;
  }
  return false;
}

// A full-width window leaves the screen: corners hidden, the soft keys back.
void endFullWidth() {
  // Runs before the window is hidden; afterFullWidth must follow the hide, so that the soft-key
  // column is shown only once the window no longer takes its place.
  sarvek_hide(fpWindows->cornerTop);
  sarvek_hide(fpWindows->cornerBottom);
}
void afterFullWidth() {
  display->fullWidthOpen = 0;
  sarvek_show(fpWindows->softkeyColumn);
}

// Step 4: the first open window of the list. True when the menu should return.
bool closeFirstOpenWindow() {
  // The order of the tests is the priority. One call closes at most one window, so with two open
  // the later one in the list stays.
  display_struct* d = display;
  if (d->measSelectWnd != nullptr && d->measSelectWnd->visible) {
    d->measSelectWnd->hide(d->measSelectWnd);
    return true;
  }
  if (d->inputSettingsWnd != nullptr && d->inputSettingsWnd->visible) {
    d->inputSettingsWnd->hide(d->inputSettingsWnd);
    return true;
  }
  if (d->gateWnd != nullptr && d->gateWnd->visible) {
    d->gateWnd->hide(d->gateWnd);
    return true;
  }
  if (d->traceSetupWnd != nullptr && d->traceSetupWnd->visible) {
    d->traceSetupWnd->hide(d->traceSetupWnd);
    return true;
  }
  if (d->tagsWnd != nullptr && d->tagsWnd->isOpen) {
    d->tagsWnd->close(d->tagsWnd, 1);
    return true;
  }
  if (d->gtcsWnd != nullptr && d->gtcsWnd->isOpen) {
    d->gtcsWnd->close(d->gtcsWnd, 1);
    return true;
  }
  if (d->ccdfTableExpWnd != nullptr && d->ccdfTableExpWnd->visible) {
    d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    return true;
  }
  // From here on the result is false even after a close: these windows go away but the soft-key
  // menu stays where it is, unlike with the windows above.
  if (d->ccdfTableFullWnd != nullptr && d->ccdfTableFullWnd->visible) {
    endFullWidth();
    d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
    afterFullWidth();
    return false;
  }
  if (d->ccdfMarkerWnd != nullptr && d->ccdfMarkerWnd->visible) {
    d->ccdfMarkerWnd->hide(d->ccdfMarkerWnd, 1);
    return false;
  }
  if (d->ccdfFullWnd != nullptr && d->ccdfFullWnd->visible) {
    endFullWidth();
    d->ccdfFullWnd->hide(d->ccdfFullWnd, 1);
    afterFullWidth();
    return false;
  }
  // The flag is atomic because another task tests it. Closing with 1 also restores the measurement
  // windows.
  if (d->fullTraceWnd != nullptr && d->fullTraceWnd->isOpen.load()) {
    endFullWidth();
    d->fullTraceWnd->close(d->fullTraceWnd, 1);
    afterFullWidth();
  }
  return false;
}

}  // namespace

void display_createRegisterPage(int16_t parent) {
  fp_windows* f = fpWindows;
  f->registerPage = page(parent, 0, 0, 240, 181);
  const int16_t p = f->registerPage;
  rule(p, 10, 235, -199);
  f->regHeader = text(p, 10, 204, "Reg  Name                                   Status", LEFT_BOTTOM);
  for (int i = 0; i < REGISTER_ROWS; ++i) {
    // Rows step by 15: row 0 is at 181 and row 9 at 46. The number text is fixed, so its tag isn't
    // kept; name and state start empty and are rewritten by display_drawRegisterPage.
    const int y = 181 - 15 * i;
    char number[12];
    std::snprintf(number, sizeof number, "%d", i + 1);
    text(p, 15, y, number, LEFT_BOTTOM);
    f->regName[i] = text(p, 32, y, "", LEFT_BOTTOM);
    f->regStatus[i] = text(p, 177, y, "", LEFT_BOTTOM);
  }
  sarvek_hide(p);
}

void display_createSelfTestPage(int16_t parent) {
  fp_windows* f = fpWindows;
  f->selfTestPage = page(parent, 0, 0, 235, 181);
  const int16_t p = f->selfTestPage;
  rule(p, 10, 230, -199);
  SelfTestHeader = text(p, 15, 204, "TEST                                    RESULT    ", LEFT_BOTTOM);
  for (int i = 0; i < SELF_TEST_ROWS; ++i) {
    // The same spacing as on the register page; the last row, at 46, leaves room for the two notes
    // at 25 and 10.
    const int y = 181 - 15 * i;
    SelfTestName[i] = text(p, 15, y, "", LEFT_BOTTOM);
    SelfTestResult[i] = text(p, 150, y, "", LEFT_BOTTOM);
  }
  const bool prototype = version_isPrototype();
  // Both notes are created even when empty, so display_destroySelfTestBanners finds two tags in
  // either case.
  f->selfTestNote1 = text(p, 0, 25, prototype ? "Prototype Firmware" : "", CENTER_BOTTOM);
  f->selfTestNote2 = text(p, 0, 10, prototype ? "NOT FOR RELEASE" : "", CENTER_BOTTOM);
  sarvek_hide(p);
}

int16_t display_registerPageTag() {
  return fpWindows != nullptr && fpWindows->registerPage > 0 ? fpWindows->registerPage : -1;
}

void display_drawRegisterPage() {
  fp_windows* f = fpWindows;
  if (f == nullptr || f->registerPage <= 0 || saveRecall == nullptr) return;
  const SaveRecall::Page& shown = saveRecall->page();
  // Bounded by both row counts, so neither the tag arrays nor the page's rows are read past their
  // end if one constant changes.
  for (int i = 0; i < REGISTER_ROWS && i < SaveRecall::SCREEN_ROWS; ++i) {
    sarvek_reDrawText(f->regName[i], shown.name[i]);
    sarvek_reDrawText(f->regStatus[i], shown.state[i] != nullptr ? shown.state[i] : "");
    // Every other row is set back to normal, which clears the inversion of the row the cursor has
    // left. An invertedRow outside the list leaves no row inverted.
    if (i == shown.invertedRow)
      sarvek_inverseText(f->regName[i]);
    else
      sarvek_normText(f->regName[i]);
  }
  // Comes after the rows are rewritten, so the page doesn't appear with its old contents.
  if (shown.shown)
    sarvek_show(f->registerPage);
  else
    sarvek_hide(f->registerPage);
}

void display_destroySelfTestBanners() {
  fp_windows* f = fpWindows;
  if (f == nullptr) return;
  // Goes through the addresses of the tags so that each can be set to 0 afterwards; a second call
  // then destroys nothing.
  for (int16_t* note : {&f->selfTestNote1, &f->selfTestNote2}) {
    if (*note > 0) sarvek_destroyObject(*note);
    *note = 0;
  }
}

void display_endShownSelfTest() {
  const Fp2_MenuData* current = currentMenu();
  // Any other current menu leaves the self test alone, so this can be called without knowing what
  // is on screen.
  if (current != nullptr && isCurrent(current, {&MENU_SelfTestTermMenu, &MENU_SelfTestTermMenu4})) SelfTestDone();
}

void display_removeFullScreens() {
  if (display == nullptr || fpWindows == nullptr) return;
  // 1
  if (fpWindows->measWindowsShown == 1) return;
  // 2
  bool change = false;
  // Read before the preset window is dealt with; it stays valid for the page step only if that
  // window isn't open.
  const Fp2_MenuData* current = currentMenu();
  presetWnd* preset = display->presetWnd;
  if (preset != nullptr && preset->visible) {
    // The preset window lies over another menu. Closing it steps back one menu, and the current
    // menu is read again so that the page step sees the one underneath. A page below the preset
    // window is thus closed in the same call.
    preset->hide(preset, 1);
    if (Fp2_MenuHandle* m = menuHandle; m != nullptr && m->previousMenu != nullptr) m->previousMenu(m);
    current = currentMenu();
    change = true;
  }
  // 3, 4
  if (closePageOfMenu(current))
    change = true;
  else if (closeFirstOpenWindow())
    change = true;
  // 5
  if (change) display_returnToInitialMenu(display);
}
