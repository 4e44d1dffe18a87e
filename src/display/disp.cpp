/*
 * Builds the display's windows at start-up and supplies the operations that callers reach through
 * the display record. display_create waits for the splash, opens the panel, makes the window
 * record and the keyboard, fills the operation pointers, publishes display and then builds the
 * windows. That order matters, because the builders read fpWindows and its root.
 * display_initialise is a separate step that sets the run-time state, the layout and the pop-ups.
 * Later operations change nodes that already exist by pen, text, show or hide, or leave marks in
 * the record, such as itemUpdates and infoPending.
 */
#include "src/display/disp.h"
#include "src/display/wndformat.h"
#include "src/display/conditions.h"
#include "src/display/dispport.h"
#include "src/display/editing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "board/nvRam.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "generated/params/istate_params.h"
#include "gui/graphics/bmp.h"
#include "gui/graphics/fonts.h"
#include "gui/graphics/graphics.h"
#include "gui/graphics/s1d13a04.h"
#include "gui/graphics/splash.h"
#include "gui/graphics/splashImages.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/diag/sysdiag.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/display_proc.h"
#include "src/display/fifo.h"
#include "src/display/fullscreens.h"
#include "src/display/fulltracewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/measwnd.h"
#include "src/display/wnditems.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/sarvek.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/hardware/splashSync.h"
#include "src/meas/calculate.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/qarn/fpanel/topMenus.h"

// Set in display_create after the operation pointers are filled and before the windows are built,
// so code that can run earlier has to test it for null.
display_struct* display = nullptr;
fp_windows* fpWindows = nullptr;
// Longest wait for the splash in display_create, in ticks.
int displaySplashSyncTimeoutTicks = 1000;

// The backlight switch of the display command handlers (no header declares it).
HapCode disp_enab(uint8_t on);

namespace {

constexpr const char* kSource = "src/display/disp";

void check(const void* p, const char* assertion) {
  if (p == nullptr) handle_assert_error(assertion, kSource, __LINE__);
}

// ---- text and lines of the static screen (font 2) ----
int16_t text2(int16_t parent, int x, int y, const char* s, int ref, int anchor) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, ref, anchor, 2);
}
int16_t window(int16_t parent, int x, int y, int w, int h, int background) {
  const int16_t t = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y),
                                        static_cast<INT16>(w), static_cast<INT16>(h));
  // A handle of 0 means that no window was made. check wants a pointer, so the handle is turned
  // into one: the address of t when it is good, null when it is 0.
  check(t != 0 ? &t : nullptr, "window != 0");
  sarvek_background(t, static_cast<INT16>(background));
  return t;
}
int16_t poly(int16_t parent, std::initializer_list<DsPoint> p, int pen) {
  const int16_t t = sarvek_drawLines(parent, p.begin(), static_cast<INT16>(p.size()));
  sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}
// The two L-shaped lines meet at (0, 0) and (236, -14) and close a 236 by 14 frame, each half in
// its own pen.
void stripBevel(int16_t strip) {
  poly(strip, {{0, 0}, {0, -14}, {236, -14}}, 5);
  poly(strip, {{0, 0}, {236, 0}, {236, -14}}, 9);
}

// Makes one soft key as a window with cut corners, two outline halves and a label. The halves have
// different pens, which gives the raised look that display_flashKey turns round. The key stays
// hidden until it is shown by its number.
void display_create3DKey(key3D* k, int16_t parent, int x, int y, int w, int h, int labelX, int labelY, int background,
                 int rightTopPen, int leftBottomPen, int labelPen) {
  // Clears the record byte by byte, so key3D has to remain plain data.
  std::memset(k, 0, sizeof *k);
  k->window = window(parent, x, y, w, h, background);
  sarvek_setAnchor(k->window, LEFT_TOP);
  const INT16 W = static_cast<INT16>(w), H = static_cast<INT16>(h);
  // Corner cuts in the background grey.
  poly(k->window, {{0, 3}, {3, 0}}, 16);
  poly(k->window, {{static_cast<INT16>(W - 3), 0}, {W, 3}}, 16);
  poly(k->window, {{W, static_cast<INT16>(H - 3)}, {static_cast<INT16>(W - 3), H}}, 16);
  poly(k->window, {{3, H}, {0, static_cast<INT16>(H - 3)}}, 16);
  // The halves share their end points and close an eight-cornered outline. For a 74 by 38 key the
  // first runs (4,38), (0,34), (0,4), (4,0), (70,0) and the second (70,0), (74,4), (74,34),
  // (70,38), (4,38).
  const DsPoint lb[5] = {{4, H}, {0, static_cast<INT16>(H - 4)}, {0, 4}, {4, 0}, {static_cast<INT16>(W - 4), 0}};
  const DsPoint rt[5] = {{static_cast<INT16>(W - 4), 0}, {W, 4}, {W, static_cast<INT16>(H - 4)},
                         {static_cast<INT16>(W - 4), H}, {4, H}};
  for (int i = 0; i < 5; ++i) {
    k->leftBottomPoints[i][0] = lb[i].x;
    k->leftBottomPoints[i][1] = lb[i].y;
    k->rightTopPoints[i][0] = rt[i].x;
    k->rightTopPoints[i][1] = rt[i].y;
  }
  k->leftBottom = sarvek_drawLines(k->window, lb, 5);
  sarvek_pen(k->leftBottom, static_cast<INT16>(leftBottomPen));
  k->rightTop = sarvek_drawLines(k->window, rt, 5);
  sarvek_pen(k->rightTop, static_cast<INT16>(rightTopPen));
  // The label is anchored at its right centre, so longer text grows to the left: with labelX 70 in
  // a key 74 wide it ends 4 pixels from the edge.
  k->label = text2(k->window, labelX, labelY, " ", LEFT_TOP, RIGHT_CENTER);
  sarvek_pen(k->label, static_cast<INT16>(labelPen));
  sarvek_hide(k->window);
  k->state = 0;
}

void versionValue(int16_t page, int y, Hardware* hw, long item) {
  // When a board is not found, its label stays on the page without a value.
  if (hw == nullptr) return;
  std::string v;
  hw->GetVersionString(v, item);
  text2(page, 130, y, v.c_str(), LEFT_BOTTOM, LEFT_BOTTOM);
}

// Firmware and board versions are read once, here. Model, serial number and system version get
// their nodes now and their text in display_showVersionInfo, each time the page is opened.
void display_createVersionPage(fp_windows* f) {
  f->versionPage = window(f->root, 0, 0, 235, 181, 16);
  const int16_t p = f->versionPage;
  struct Row {
    int y;
    const char* label;
  };
  const Row rows[] = {{207, "Model Number:"},      {192, "Serial Number:"},     {174, "Firmware Rev:"},
                      {159, "Firmware Date:"},     {144, "R7350 FPGA Rev:"},    {126, "Motherboard Rev:"},
                      {112, "MID FPGA Rev:"},      {94, "Ch A DSP Boot Rev:"},  {79, "Ch A DSP App Rev:"},
                      {64, "Ch A FPGA Rev:"},      {46, "Ch B DSP Boot Rev:"},  {31, "Ch B DSP App Rev:"},
                      {16, "Ch B FPGA Rev:"}};
  // The y value is what ties a label to its value: the calls below repeat these numbers at x 130,
  // so a row has to be moved in both places.
  for (const Row& r : rows) text2(p, 10, r.y, r.label, LEFT_BOTTOM, LEFT_BOTTOM);
  f->versionModel = text2(p, 130, 207, "  ", LEFT_BOTTOM, LEFT_BOTTOM);
  f->versionSerial = text2(p, 130, 192, "  ", LEFT_BOTTOM, LEFT_BOTTOM);
  char version[32] = "";
  version_getVersion(version);
  text2(p, 130, 174, version, LEFT_BOTTOM, LEFT_BOTTOM);
  char buildDate[32] = "", time[32] = "";
  version_getDate(buildDate);
  version_getTime(time);
  // Cuts the time at its last colon, so 10:42:07 becomes 10:42. Text without a colon stays whole.
  if (char* colon = std::strrchr(time, ':')) *colon = '\0';
  // Two texts of up to 31 characters, a space and the terminator need 64 bytes.
  char date[72];
  std::snprintf(date, sizeof date, "%s %s", buildDate, time);
  text2(p, 130, 159, date, LEFT_BOTTOM, LEFT_BOTTOM);
  HardwareManager* hm = hwManager;
  Hardware* host = hm != nullptr ? hm->GetHardware(HardwareManager::HOST) : nullptr;
  Hardware* mb = hm != nullptr ? hm->GetHardware(HardwareManager::MOTHERBOARD) : nullptr;
  Hardware* a = hm != nullptr ? hm->GetHardware(HardwareManager::DAP_A) : nullptr;
  Hardware* b = hm != nullptr ? hm->GetHardware(HardwareManager::DAP_B) : nullptr;
  // The last argument picks a version string and its meaning depends on the board: 0 is the MID
  // FPGA on the motherboard but the DSP boot version on a channel board.
  versionValue(p, 144, host, 2);
  versionValue(p, 126, mb, 1);
  versionValue(p, 112, mb, 0);
  versionValue(p, 94, a, 0);
  versionValue(p, 79, a, 1);
  versionValue(p, 64, a, 2);
  versionValue(p, 46, b, 0);
  versionValue(p, 31, b, 1);
  versionValue(p, 16, b, 2);
  // The system version text sits under the firmware date.
  f->versionSystem = text2(p, 10, 2, "", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_hide(p);
}

void createStaticScreen(display_struct* d, fp_windows* f) {
  // Soft-key column.
  f->softkeyColumn = window(f->root, 238, 0, 82, 240, 16);
  sarvek_setAnchor(f->softkeyColumn, LEFT_TOP);
  poly(f->softkeyColumn, {{1, 240}, {1, 0}, {82, 0}}, 8);
  poly(f->softkeyColumn, {{1, 240}, {81, 240}, {81, 0}}, 9);
  f->titleArea = window(f->softkeyColumn, 2, 0, 82, 29, 17);
  f->titleText = text2(f->titleArea, 0, -2, "                                ", CENTER_CENTER, CENTER_CENTER);
  sarvek_pen(f->titleText, 1);
  const int keyY[4] = {36, 80, 124, 168};
  // Keys are 38 high and start 44 apart, which leaves gaps of 6 pixels. The outline pens given
  // here, 1 for right-top and 8 for left-bottom, are written again in display_flashKey and have to
  // match there.
  for (int i = 0; i < 4; ++i) display_create3DKey(&f->keys[i], f->softkeyColumn, 4, keyY[i], 74, 38, 70, 19, 16, 1, 8, 1);
  f->keyLabelArea = window(f->softkeyColumn, 8, 225, 68, 12, 16);
  f->keyLabelText = text2(f->keyLabelArea, 0, -2, "", RIGHT_BOTTOM, RIGHT_BOTTOM);
  sarvek_pen(f->keyLabelText, 1);
  sarvek_hide(f->softkeyColumn);

  f->initialSoftkeyColumn = window(f->root, 238, 0, 82, 240, 17);
  sarvek_setAnchor(f->initialSoftkeyColumn, LEFT_TOP);
  f->initialColumnText = text2(f->initialSoftkeyColumn, 3, 3, "", LEFT_TOP, LEFT_TOP);
  poly(f->initialSoftkeyColumn, {{82, 0}, {0, 0}, {0, 240}}, 5);
  poly(f->initialSoftkeyColumn, {{82, 0}, {82, 240}, {0, 240}}, 9);

  // Status strip.
  f->statusStrip = window(f->root, 1, 225, 237, 14, 17);
  const int16_t s = f->statusStrip;
  f->statusLocal = text2(s, 5, 12, "LCL", LEFT_BOTTOM, LEFT_TOP);
  f->statusListen = text2(s, 36, -2, "", LEFT_BOTTOM, LEFT_BOTTOM);
  f->statusRemote = text2(s, 5, 1, "RMT", LEFT_BOTTOM, LEFT_BOTTOM);
  f->statusTalk = text2(s, 36, 1, "TLK", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->statusTalk, 5);
  f->statusSrq = text2(s, 65, 1, "SRQ", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->statusSrq, 5);
  f->statusError = text2(s, 95, 1, "ERR", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->statusError, 2);
  // RX stands in the place of TLK and TX in the place of SRQ (x 36 and x 65), so both start
  // hidden. Showing the two sets together would draw one over the other.
  f->statusRx = text2(s, 36, 1, " RX ", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->statusRx, 3);
  sarvek_hide(f->statusRx);
  f->statusTx = text2(s, 65, 1, " TX ", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->statusTx, 3);
  sarvek_hide(f->statusTx);
  f->errorBanner = text2(s, 5, 1, "ErrorErrorErrorErr", RIGHT_BOTTOM, RIGHT_BOTTOM);
  sarvek_pen(f->errorBanner, 2);
  sarvek_hide(f->errorBanner);
  stripBevel(s);
  // Local shown; listen, talk, SRQ and the interface error off, until the annunciators take over.
  for (const auto& [indicator, state] : {std::pair{0, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}})
    update_fpIndicators(indicator, state);

  f->bottomStrip = window(f->root, 1, 0, 237, 14, 17);
  stripBevel(f->bottomStrip);
  f->lcbIndicator = text2(f->bottomStrip, 95, 1, "LCB", LEFT_BOTTOM, LEFT_BOTTOM);
  sarvek_pen(f->lcbIndicator, 4);
  sarvek_hide(f->lcbIndicator);

  // The corner pieces end at 237 + 83 = 320, the same right edge as the soft-key column at 238 +
  // 82. They lie over the ends of its area, so they start hidden.
  f->cornerTop = window(f->root, 237, 225, 83, 14, 17);
  poly(f->cornerTop, {{0, -14}, {83, -14}}, 5);
  poly(f->cornerTop, {{0, 0}, {83, 0}, {83, -14}}, 9);
  sarvek_hide(f->cornerTop);
  f->cornerBottom = window(f->root, 237, 0, 83, 14, 17);
  poly(f->cornerBottom, {{0, -14}, {83, -14}}, 5);
  poly(f->cornerBottom, {{0, 0}, {83, 0}, {83, -13}}, 9);
  sarvek_hide(f->cornerBottom);
  (void)d;
}

void createMeasurementWindows(display_struct* d) {
  d->dummyWnd = measWnd_create();
  check(d->dummyWnd, "display->dummyWnd != NULL");
  for (int i = 0; i < 2; ++i) {
    numWnd* n = numWnd_create();
    check(n, "display->numWnd[window] != NULL");
    n->build(n, i);
    d->numWnd[i] = n;
  }
  for (int i = 0; i < 2; ++i) {
    anlgWnd* a = anlgWnd_create();
    check(a, "display->anlgWnd[window] != NULL");
    a->build(a, i);
    d->anlgWnd[i] = a;
  }
  // The position is both the array index and the build argument, so the creation order does not
  // change which slot a window gets.
  for (int p : {0, 2, 1, 3}) {
    dnumWnd* n = dnumWnd_create();
    check(n, "display->dnumWnd[window] != NULL");
    n->build(n, p);
    d->dnumWnd[p] = n;
  }
  for (int i = 0; i < 2; ++i) {
    traceWnd* t = traceWnd_create();
    check(t, "display->traceWnd[window] != NULL");
    if (t != nullptr) t->build(t, i);
    d->traceWnd[i] = t;
  }
  for (int i = 0; i < 2; ++i) {
    ccdfTabWnd* t = ccdfTabWnd_create();
    check(t, "display->ccdfTabWnd[window] != NULL");
    if (t != nullptr) t->build(t, i);
    d->ccdfTabWnd[i] = t;
  }
  // The expanded and full-screen windows are numWnd records as well. There is one of each, so both
  // are built with index 0.
  numWnd* e = expWnd_create();
  check(e, "display->expWnd != NULL");
  e->build(e, 0);
  d->expWnd = e;
  numWnd* f = fullScrWnd_create();
  check(f, "display->fullScrWnd != NULL");
  f->build(f, 0);
  d->fullScrWnd = f;
  // One dummy window is placed at all four positions. The call passes measWindowsShown, which
  // display_create has to set before it builds the windows.
  for (int p : {0, 2, 1, 3}) d->dummyWnd->place(d->dummyWnd, static_cast<uint32_t>(p), fpWindows->measWindowsShown);
}

// Each control window is made, checked and built in its order.
template <typename W>
W* controlWindow(W* w, const char* assertion) {
  check(w, assertion);
  // The windows make their display nodes in init, so it has to run before they are shown. A record
  // that could not be made is reported and skipped, and the display then holds null for it.
  if (w != nullptr) w->init(w);
  return w;
}

void createControlWindows(display_struct* d) {
  d->measSelectWnd = controlWindow(measSelectWnd_create(), "display->measSelectWnd != NULL");
  d->inputSettingsWnd = controlWindow(inputSettingsWnd_create(), "display->inputSettingsWnd != NULL");
  d->gateWnd = controlWindow(gateWnd_create(), "display->gateWnd != NULL");
  d->presetWnd = controlWindow(presetWnd_create(), "display->presetWnd != NULL");
  d->traceSetupWnd = controlWindow(traceSetupWnd_create(), "display->traceSetupWnd != NULL");
  // This window and the next two are set up by build instead of init, so they cannot go through
  // controlWindow.
  d->fullTraceWnd = fullTraceWnd_create();
  check(d->fullTraceWnd, "display->fullTraceWnd != NULL");
  if (d->fullTraceWnd != nullptr) d->fullTraceWnd->build(d->fullTraceWnd);
  d->tagsWnd = tagsWnd_create();
  check(d->tagsWnd, "display->tagsWnd != NULL");
  if (d->tagsWnd != nullptr) d->tagsWnd->build(d->tagsWnd);
  d->gtcsWnd = gtcsWnd_create();
  check(d->gtcsWnd, "display->gtcsWnd != NULL");
  if (d->gtcsWnd != nullptr) d->gtcsWnd->build(d->gtcsWnd);
  d->ccdfTableExpWnd = controlWindow(ccdfTableExpWnd_create(), "display->ccdfTableExpWnd != NULL");
  d->ccdfTableFullWnd = controlWindow(ccdfTableFullWnd_create(), "display->ccdfTableFullWnd != NULL");
  d->ccdfMarkerWnd = controlWindow(MarkerCCDFWnd_create(), "display->ccdfMarkerWnd != NULL");
  d->ccdfFullWnd = controlWindow(FullGraphCCDFWnd_create(), "display->ccdfFullWnd != NULL");
}

// Takes the splash away, clears the frame and builds the window tree under a new root. The root
// handle has to be stored before the first create function runs, because the builders take it from
// fpWindows as their parent.
void display_createWindows(display_struct* d) {
  if (splash != nullptr) splash->Hide();
  display_clearFrame();
  measWnd_forgetFrames();
  fpWindows->root = sarvek_resetDisplay();
  sarvek_setAnchor(fpWindows->root, LEFT_BOTTOM);
  createMeasurementWindows(d);
  createControlWindows(d);
  createStaticScreen(d, fpWindows);
  // The full-screen pages in their order, the pop-up manager above the lists, then the self-test
  // and version pages.
  display_createRegisterPage(fpWindows->root);
  tablepages::tablePages_create(fpWindows->root);
  popUpMgr = popUpMgr_create();
  check(popUpMgr, "popUpMgr != NULL");
  if (popUpMgr != nullptr) popUpMgr->reset(popUpMgr);
  display_createSelfTestPage(fpWindows->root);
  display_createVersionPage(fpWindows);
}

}  // namespace

void display_debugPrint(const char* format, ...) {
  // At level 1 or below the text is neither formatted nor printed.
  if (GetC1PrintfLogThresholdLevel() <= 1) return;
  va_list args;
  va_start(args, format);
  LoggingPrintf(0, format, args);
  va_end(args);
}

// fpWindows_initialise stores 13 too, so a caller gets the same code before the record exists as
// after a reset.
int display_entryPrefixCode() { return fpWindows != nullptr ? fpWindows->wattsMultiplier : 13; }

fp_windows* fpWindows_create() {
  // The braces zero the whole record. The layout fields keep those zeros until initialiseOp runs,
  // apart from what display_create sets itself.
  fp_windows* w = new (std::nothrow) fp_windows{};
  if (w == nullptr) {
    handle_assert_error("fpWins != NULL", kSource, __LINE__);
    return nullptr;
  }
  w->presetPending = 0;
  w->initialiseOp = fpWindows_initialise;
  return w;
}

void fpWindows_initialise(fp_windows* w) {
  const int32_t active = readEnum(IST_active_window, 0);
  writeState<int32_t>(IST_active_window_index, 0, nox_I32, active);
  // The state is read into locals before the layout lock is taken, so the lock covers just the
  // assignments. The guard holds it to the end of the function, and a task that reads the layout
  // under the same lock gets the old set or the new one, not a mixture.
  int32_t format[2], selected[2], feed[2];
  for (int i = 0; i < 2; ++i) {
    format[i] = readEnum(IST_disp_wind_form, i);
    selected[i] = readEnum(IST_disp_selected_meas, i);
    feed[i] = readEnum(IST_disp_traceFeed, i);
  }
  const int32_t displayFormat = readEnum(IST_displayFormat, 0);
  // The layout the display task reads under its layout lock (a reset writes it from its own task).
  DisplayLayoutGuard layout;
  w->activeWindow = active;
  for (int i = 0; i < 2; ++i) {
    w->windowFormat[i] = format[i];
    w->selectedMeas[i] = selected[i];
    w->traceFeed[i] = feed[i];
  }
  w->displayFormat = displayFormat;
  w->wattsMultiplier = 13;
  w->measWindowsShown = 1;
}

// Puts the run-time state back to its start values and leaves the windows as they are. The
// record's layout, the pop-ups and the pending marks are all reset here, so a new field of this
// kind needs its start value in this function.
void display_initialise(display_struct* d) {
  if (fpWindows != nullptr) fpWindows->initialiseOp(fpWindows);
  display_initBacklight(d);
  if (popUpMgr != nullptr) popUpMgr->reset(popUpMgr);
  d->keyActivity = 0;
  d->idleTicks = 0;
  d->pendingIst = nullptr;
  d->infoPending = 0;
  // Idle 0 with armed 1 is the state that display_postInfoUpdate takes as already running, so the
  // first post leaves the count at the 0 set here.
  d->finalMeasIdle = 0;
  d->finalMeasArmed = 1;
  d->finalMeasCount = 0;
  d->smallPanelOpen = 0;
  d->fullWidthOpen = 0;
  d->fullScreenOwner = 0;
  d->savedAF = nullptr;
  d->savedAFInstanceCount = 0;
}

display_struct* display_create(MemMgr* mm) {
  display_struct* d = new (std::nothrow) display_struct{};
  if (d == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  // 1: the splash releases the panel; bounded, so a splash task that never ran cannot hold the
  // front panel for good.
  d->resetPending = 0;
  if (splashDispSyncSemaphore != nullptr &&
      semTake(splashDispSyncSemaphore, displaySplashSyncTimeoutTicks) != OK)
    corvid1_printf(1, "display_create: the splash did not release the panel; going on.\n");
  // 2
  open_s1d13a04();
  // 3, 4
  fpWindows = fpWindows_create();
  d->keyboard = keyboard_create(mm);
  if (d->keyboard != nullptr) d->keyboard->initialise(d->keyboard);
  // 5, 6
  display_debugPrint("TODO Backlight control\n");
  // The lock is made once and kept if it already exists. The EEPROM driver is given the same
  // semaphore, so both sides wait for each other.
  if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
  EEPROMDrv::SetDisplayListLock(display_dl_sem);
  // 7
  d->initialise = display_initialise;
  d->drawHorizontalLine = display_drawHorizontalLine;
  d->drawVerticalLine = display_drawVerticalLine;
  d->drawString = display_drawString;
  d->eraseHorizontalLine = display_eraseHorizontalLine;
  d->eraseVerticalLine = display_eraseVerticalLine;
  d->flashKey = display_flashKey;
  d->hideKey = display_hideKey;
  d->showKey = display_showKey;
  d->setCondition = display_setCondition;
  d->clearCondition = display_clearCondition;
  d->backlightUp = display_backlightUp;
  d->backlightDown = display_backlightDown;
  d->backlightUpdate = display_backlightUpdate;
  d->returnToInitialMenu = display_returnToInitialMenu;
  d->postInfoUpdate = display_postInfoUpdate;
  d->cancelInfoUpdate = display_cancelInfoUpdate;
  d->markWindowItem = display_markWindowItem;
  d->textWidth = display_textWidth;
  // 8, 9, 10
  display = d;
  display_installPort();
  display_cacheFonts(0);
  // fpWindows_create leaves this at 0, and the dummy window is placed with it while the windows
  // are built.
  fpWindows->measWindowsShown = 1;
  display_createWindows(d);
  // 11
  d->screenTest = readBool(IST_diag_screenTest, 0) ? 1 : 0;
  // The state entry is written along with the switch, so that a reader of the state sees the
  // display as enabled.
  writeBool(IST_disp_enab, 0, true);
  disp_enab(1);
  // 12
  d->remoteState = 0;
  d->observer = observer_create(d);
  if (d->observer == nullptr) return nullptr;
  d->observer->update = display_observerUpdate;
  d->observerHook = display_observerAttach;
  // 13
  for (int i = 0; i < NUMBER_OF_WINDOWS; ++i) {
    d->itemUpdates[i] = 0;
    d->lastIst[i] = nullptr;
  }
  return d;
}

void display_markWindowItem(display_struct* d, int position, int item) {
  if (item < 0 || item >= NUMBER_OF_WINDOW_ITEM_UPDATES) {
    handle_assert_error("item < NUMBER_OF_WINDOW_ITEM_UPDATES", kSource, __LINE__);
    return;
  }
  if (position < 0 || position >= NUMBER_OF_WINDOWS) {
    handle_assert_error("window < NUMBER_OF_WINDOWS", kSource, __LINE__);
    return;
  }
  // One bit stands for one item: item 3 sets 0x0008. The atomic OR adds it without losing bits
  // that another task sets or takes at the same moment.
  d->itemUpdates[position].fetch_or(static_cast<uint16_t>(1u << item));
}

uint16_t display_textWidth(display_struct*, int16_t font, const char* text) {
  if (font < 0 || font >= NUM_FONTS || fontTable[font] == nullptr || text == nullptr) return 0;
  const FontRecord* f = fontTable[font];
  unsigned width = 0;
  // Read as unsigned, so character codes above 127 do not turn negative.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    // For a character below firstChar the subtraction wraps to a large number, which is why the
    // character is compared as well. With a firstChar of 32, 'A' (65) is glyph 33. A character
    // that the font lacks adds no width.
    const unsigned index = *c - f->firstChar;
    if (*c >= f->firstChar && index < f->glyphCount) width += f->glyphs[index].advance;
  }
  return static_cast<uint16_t>(width);
}

void display_postInfoUpdate(display_struct* d, const Is_IdStruct* parameter) {
  // Posts that follow each other leave the count running. It restarts at 0 when a cancel, or
  // another change of these two fields, has come in between.
  if (!(d->finalMeasIdle == 0 && d->finalMeasArmed == 1)) {
    d->finalMeasIdle = 0;
    d->finalMeasArmed = 1;
    d->finalMeasCount = 0;
  }
  // The parameter is stored before the flag is raised. The other way round, a reader could see the
  // flag while the old parameter is still in place.
  d->pendingIst = parameter;
  d->infoPending = 1;
}

void display_cancelInfoUpdate(display_struct* d) {
  if (d->infoPending) {
    // The flag goes down before the pointer is cleared, the reverse of the order used when
    // posting.
    d->infoPending = 0;
    d->pendingIst = nullptr;
  }
  // Set even when nothing was pending; it makes the next post restart the count.
  d->finalMeasIdle = 1;
}

void display_returnToInitialMenu(display_struct*) {
  // The limit of 64 steps ends the loop even if no menu on the way back reports itself as the
  // initial one.
  for (int guard = 0; guard < 64 && !menu_isInitialMenu(); ++guard) menu_previousMenu();
}

// Swaps the two outline pens for a moment, so the key looks pressed. Keys are numbered from 1, so
// key 4 is keys[3], and other numbers are ignored.
void display_flashKey(int key) {
  if (fpWindows == nullptr || key < 1 || key > 4) return;
  key3D& k = fpWindows->keys[key - 1];
  sarvek_pen(k.leftBottom, 1);
  sarvek_pen(k.rightTop, 8);
  // The calling task sleeps here for 17 ticks. Without the pause the swapped pens would be put
  // back at once.
  taskDelay(17);
  sarvek_pen(k.leftBottom, 8);
  sarvek_pen(k.rightTop, 1);
}

void display_hideKey(int key) {
  if (fpWindows == nullptr || key < 1 || key > 4) return;
  sarvek_hide(fpWindows->keys[key - 1].window);
}

void display_showKey(int key) {
  if (fpWindows == nullptr || key < 1 || key > 4) return;
  sarvek_show(fpWindows->keys[key - 1].window);
}

void display_showVersionInfo() {
  char serial[30] = "";
  // The read is given one byte less than the buffer, which keeps room for the terminator. After a
  // failed read the page still opens, with an empty serial number.
  if (ppmcNvProductSerialNumberRead(serial, sizeof serial - 1) == -1) {
    corvid1_printf(1, "display_showVersionInfo: Product serial number EEPROM read failed.\n");
    serial[0] = '\0';
  }
  serial[sizeof serial - 1] = '\0';
  display_hideMeasurementWindows(fpWindows->versionPage);
  sarvek_reDrawText(fpWindows->versionModel, "Q7732A");
  sarvek_reDrawText(fpWindows->versionSerial, serial);
  char system[32] = "";
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_serv_vers_syst, system, 0, nox_STRING);
  // Ends the text inside the buffer even if the stored string filled it.
  system[sizeof system - 1] = '\0';
  sarvek_reDrawText(fpWindows->versionSystem, system);
  // The page is shown last, when its texts are in place. display_showVersionInfoDone is the
  // matching close, and it brings the measurement windows back.
  sarvek_show(fpWindows->versionPage);
}

void display_showVersionInfoDone() {
  sarvek_hide(fpWindows->versionPage);
  display_restoreMeasurementWindows();
}

void display_showQRCodeScreen() {
  writeBool(IST_QR_state, 0, true);
  BMP::ShowQRCode(qrCodeImage, 0, 0);
  if (display != nullptr && display->keyboard != nullptr) {
    fp_Keyboard* k = display->keyboard;
    // Waiting keys are cleared before the keyboard is unlocked, so presses made before this screen
    // do not act on it.
    k->clearKeyFifo(k);
    k->unlock(k);
    k->clearBusy(k);
  }
}

// The brightness count is changed, but the answer is the backlight mode and not the new
// brightness. display_backlightDown works the same way.
int32_t display_backlightUp(display_struct* d) {
  ++d->brightness;
  return readEnum(IST_backlight_mode, 0);
}

int32_t display_backlightDown(display_struct* d) {
  --d->brightness;
  return readEnum(IST_backlight_mode, 0);
}

void display_backlightUpdate() {}

int32_t display_initBacklight(display_struct* d) {
  d->backlightStep = 0;
  d->batteryStatusA = 1;
  d->batteryStatusB = 1;
  // The answer is the display-enable state, 1 or 0. The brightness count is not touched here, so a
  // reset keeps it.
  return readBool(IST_disp_enab, 0) ? 1 : 0;
}

