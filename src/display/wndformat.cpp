// Display formats (normal, expanded, full screen), the frames' window formats, the active window
// and its highlight, and hiding or restoring the measurement windows. Every change of a format,
// a selection or the active window is written to its parameter at once.
#include "src/display/wndformat.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/nox/callbacks/FpMenuWords.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/fulltracewnd.h"
#include "src/display/fullscreens.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/traceview.h"
#include "src/display/wnditems.h"
#include "src/fpanel/fpanel_routines.h"
#include "manager/NoxManager.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"
#include "platform/fioLib.h"
#include "platform/semaphores.h"
#include "generated/fpanel/fpanel.h"
#include "src/nox/callbacks/FpKeyFilter.h"
#include "src/qarn/fpanel/topMenus.h"

namespace {
SEM_ID layoutSem() {
  // Created full on the first call, so the first semTake passes at once; the language runs a
  // static local's initialisation once even when threads race for it.
  static SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  return sem;
}
// The default id means that nobody holds the lock.
std::atomic<std::thread::id> layoutOwner{};
int layoutDepth = 0;   // the holder's alone
// Copies of the layout for tasks that do not hold the lock. publishFrameKinds refreshes them at
// each release, so those tasks read the last finished layout without waiting.
std::atomic<uint32_t> frameKind[2]{};
std::atomic<uint32_t> slotKind[NUMBER_OF_WINDOWS]{};

// The mask keeps the index in 0..3, and an empty slot reads as a dummy window.
uint32_t kindAt(int position) {
  const measWnd* w = display->measWnd[position & 3];
  return w != nullptr ? w->kind : MEASWND_DUMMY;
}
// Under the layout lock.
uint32_t layoutKind(int frame) {
  const fp_windows* fw = fpWindows;
  // Expanded and full-screen formats show one window, so the frame without the active position
  // counts as dummy. With position 3 active, frame 1 has that window's kind and frame 0 is dummy.
  if (fw->displayFormat != 0) return (fw->activeWindow & 1) == frame ? kindAt(fw->activeWindow) : MEASWND_DUMMY;
  if (fw->windowFormat[frame] == 2) return MEASWND_DUAL_NUMERIC;
  return kindAt(fw->selectedMeas[frame]);
}
// Run by the layout lock's holder as it gives the lock up.
void publishFrameKinds() {
  if (display == nullptr || fpWindows == nullptr) return;
  for (int f = 0; f < 2; ++f) frameKind[f].store(layoutKind(f));
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) slotKind[p].store(kindAt(p));
}
}  // namespace

uint32_t display_frameWindowKind(int frame) {
  // The holder sees its own layout as it stands.
  if (layoutOwner.load() == std::this_thread::get_id() && display != nullptr && fpWindows != nullptr)
    return layoutKind(frame & 1);
  // Other threads get the published value, which can lag behind a layout change still in progress.
  return frameKind[frame & 1].load();
}

uint32_t display_slotWindowKind(int position) {
  // Out-of-range positions answer dummy here instead of being wrapped by the mask in kindAt.
  if (position < 0 || position >= NUMBER_OF_WINDOWS) return MEASWND_DUMMY;
  if (layoutOwner.load() == std::this_thread::get_id() && display != nullptr) return kindAt(position);
  return slotKind[position].load();
}

DisplayLayoutGuard::DisplayLayoutGuard() {
  const std::thread::id self = std::this_thread::get_id();
  // The test needs no lock: a thread's own id is stored here by that thread alone, so equality
  // means it already holds the lock. Nested guards then just count, which lets the public
  // functions below call one another.
  if (layoutOwner.load() == self) {
    ++layoutDepth;
    return;
  }
  semTake(layoutSem(), WAIT_FOREVER);
  layoutOwner = self;
  layoutDepth = 1;
}

DisplayLayoutGuard::~DisplayLayoutGuard() {
  if (--layoutDepth > 0) return;
  // Published while the semaphore is still held, since the windows must not change while their
  // kinds are read.
  publishFrameKinds();
  // Cleared before the semaphore is given; done afterwards, it could wipe out the id of the next
  // holder.
  layoutOwner = std::thread::id{};
  semGive(layoutSem());
}

DisplayLayoutRelease::DisplayLayoutRelease() : depth_(0) {
  // A thread without the lock leaves depth_ at 0, which makes the destructor do nothing.
  if (layoutOwner.load() != std::this_thread::get_id()) return;
  depth_ = layoutDepth;
  // Gives up the lock whatever its nesting depth, so the layout is published first, just as at an
  // ordinary release.
  publishFrameKinds();
  layoutDepth = 0;
  layoutOwner = std::thread::id{};
  semGive(layoutSem());
}

DisplayLayoutRelease::~DisplayLayoutRelease() {
  if (depth_ == 0) return;
  // Takes the lock back with the same depth, so the outer guards still count down correctly. Other
  // threads may have changed the layout in the meantime.
  semTake(layoutSem(), WAIT_FOREVER);
  layoutOwner = std::this_thread::get_id();
  layoutDepth = depth_;
}

namespace {

constexpr const char* kSource = "src/display/disp";

void fail0(int line) { handle_assert_error("0", kSource, line); }
int frameOf(int position) { return position & 1; }

// Field and parameter are written together so that they cannot drift apart; in this code
// displayFormat changes through here alone.
void setDisplayFormatValue(int32_t format) {
  fpWindows->displayFormat = format;
  writeEnum(IST_displayFormat, 0, format);
}
void setSelected(int frame, int32_t position) {
  fpWindows->selectedMeas[frame] = position;
  writeEnum(IST_disp_selected_meas, frame, position);
}
// The active position is kept in two parameters besides the field, one as an enum and one as a
// 32-bit integer.
void setActive(int32_t position) {
  fpWindows->activeWindow = position;
  writeEnum(IST_active_window, 0, position);
  writeState<int32_t>(IST_active_window_index, 0, nox_I32, position);
}

measWnd* at(int position) { return display->measWnd[position & 3]; }
void hideAt(int position) {
  if (measWnd* w = at(position)) w->hide(w, 3);
}
// Covers the four positions and the two shared windows that can stand in place of them. The active
// window loses its highlight here, and the layout that follows has to give it back.
void hideAll() {
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) hideAt(p);
  for (measWnd* w : {display->expWnd, display->fullScrWnd})
    if (w != nullptr) w->hide(w, 3);
  if (measWnd* w = at(fpWindows->activeWindow)) w->unhighlight(w);
}
void place(measWnd* w, int position) {
  if (w != nullptr) w->place(w, static_cast<uint32_t>(position), fpWindows->measWindowsShown);
}
// Fills all four positions with the dummy, so that the one large window placed next is the only
// real one left.
void placeDummy() {
  for (int p : {0, 2, 1, 3}) place(display->dummyWnd, p);
}
bool initialMenuCurrent() { return menu_isInitialMenu(); }
void showSoftkeys() {
  // The initial menu has a soft key column of its own, so the current menu decides which of the
  // two is shown.
  sarvek_show(initialMenuCurrent() ? fpWindows->initialSoftkeyColumn : fpWindows->softkeyColumn);
  sarvek_hide(fpWindows->cornerTop);
  sarvek_hide(fpWindows->cornerBottom);
  // While a page covers the measurement windows, the strips stay as that page left them.
  if (fpWindows->measWindowsShown) {
    sarvek_show(fpWindows->statusStrip);
    sarvek_show(fpWindows->bottomStrip);
  }
}

// The frame's window of a format that shows one position.
measWnd* frameWindow(int frame, int32_t format) {
  // Formats 2 and 6 have no entry, as display_setWindowFormat lays them out itself before it gets
  // here; a null result is replaced there by the dummy window.
  switch (format) {
    case 0: return display->numWnd[frame];
    case 1: return display->anlgWnd[frame];
    case 3: return display->traceWnd[frame];
    case 5: return display->ccdfTabWnd[frame];
    default: return nullptr;
  }
}

int traceChannel(int frame) { return fpWindows->traceFeed[frame] != 0 ? 1 : 0; }
bool realSource(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 6; }
// A channel passes just when it exists, has a sensor record and that record's kind is set.
// checkChannel relies on this before it reads the channel.
bool hasUsableSensor(int c) {
  Channel* ch = channels[c];
  const sensor* s = ch != nullptr ? static_cast<const sensor*>(ch->sensorRecord) : nullptr;
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
}

void openMenu(const Fp2_MenuPtr* record) {
  // Menu calls do nothing until the menu handle and the needed function exist, so layouts can run
  // before the menus do.
  Fp2_MenuHandle* m = menuHandle;
  if (m != nullptr && record != nullptr && m->openMenu != nullptr) m->openMenu(m, *record);
}
void setRecordWord(const Fp2_MenuPtr* record, const Fp2_MenuPtr* value) {
  Fp2_MenuHandle* m = menuHandle;
  if (m != nullptr && record != nullptr && value != nullptr && m->setRecordWord != nullptr)
    m->setRecordWord(m, *record, keyFilter_menuWord(*value));
}
fullTraceWnd* fullTrace() { return display->fullTraceWnd; }
bool fullTraceOpen() { return fullTrace() != nullptr && fullTrace()->isOpen; }
bool markerPanelOpen() { return display->ccdfMarkerWnd != nullptr && display->ccdfMarkerWnd->visible; }
bool ccdfGraphOpen() { return display->ccdfFullWnd != nullptr && display->ccdfFullWnd->visible; }
bool expTableOpen() { return display->ccdfTableExpWnd != nullptr && display->ccdfTableExpWnd->visible; }
bool fullTableOpen() { return display->ccdfTableFullWnd != nullptr && display->ccdfTableFullWnd->visible; }
bool tagsOpen() { return display->tagsWnd != nullptr && display->tagsWnd->isOpen; }
bool gtcsOpen() { return display->gtcsWnd != nullptr && display->gtcsWnd->isOpen; }

// The current menu kept as the record word of `record` (its way back), and `record` opened.
void openMenuFromCurrent(const Fp2_MenuPtr* record) {
  Fp2_MenuHandle* m = menuHandle;
  // The way back is read before the new menu opens; afterwards the current menu would be the new
  // one.
  if (m != nullptr && m->setRecordWord != nullptr && m->currentMenu != nullptr)
    m->setRecordWord(m, *record, keyFilter_menuWord(m->currentMenu(m)));
  openMenu(record);
}
void smallCCDFScreen(bool show) {
  if (TamselDisplays* t = tamselDisplays) show ? t->showSmallCCDFWindow() : t->hideSmallCCDFWindow();
}

// The CCDF graph's channel: the upper frame's trace feed, or the lower one's when the upper is
// not in the CCDF acquisition mode.
int ccdfChannel() {
  const int c = traceChannel(0);
  return trigger_getAcquisitionMode(c) != 2 ? traceChannel(1) : c;
}

// Closes the first open small panel beside the measurement windows, back to them.
void closeSmallPanel() {
  // Both callers clear smallPanelOpen before this call, so a close that leads back into the normal
  // format does not find the panel marked open and close it again.
  display_struct* d = display;
  if (markerPanelOpen()) {
    d->ccdfMarkerWnd->hide(d->ccdfMarkerWnd, 1);
  } else if (expTableOpen()) {
    d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    // display_toggleDisplayFormat opened this small screen together with the expanded table, so
    // the two go together.
    smallCCDFScreen(false);
  } else if (tagsOpen()) {
    d->tagsWnd->close(d->tagsWnd, 1);
  } else if (gtcsOpen()) {
    d->gtcsWnd->close(d->gtcsWnd, 1);
  }
}

// Leaves the full-width page: the strips and the soft keys back, the full-width window closed.
void leaveFullWidth() {
  display_struct* d = display;
  sarvek_hide(fpWindows->cornerTop);
  // Cleared before the window closes, so that the return to the measurement windows does not come
  // through here a second time.
  d->fullWidthOpen = 0;
  sarvek_show(fpWindows->softkeyColumn);
  sarvek_show(fpWindows->bottomStrip);
  if (ccdfGraphOpen())
    d->ccdfFullWnd->hide(d->ccdfFullWnd, 1);
  else if (fullTableOpen())
    d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
  else if (fullTraceOpen())
    fullTrace()->close(fullTrace(), 1);
  openMenu(&MENU_initial_menu);
}

void display_formatNormal() {
  if (display->smallPanelOpen) {
    display->smallPanelOpen = 0;
    closeSmallPanel();
    openMenu(&MENU_initial_menu);
  } else if (display->fullWidthOpen) {
    leaveFullWidth();
  }
  setDisplayFormatValue(0);
  // Everything is hidden before the frames are laid out, so no window of the former format stays
  // behind.
  hideAll();
  showSoftkeys();
  // The frame with the active window is laid out last; display_setWindowFormat highlights that
  // window once it is in place.
  const int activeFrame = frameOf(fpWindows->activeWindow);
  display_setWindowFormat(1 - activeFrame, fpWindows->windowFormat[1 - activeFrame]);
  display_setWindowFormat(activeFrame, fpWindows->windowFormat[activeFrame]);
}

void display_formatExpanded() {
  display_struct* d = display;
  // When the measurement windows are hidden, the change goes ahead just for the pages this
  // function knows how to leave.
  if (!fpWindows->measWindowsShown && !ccdfGraphOpen() && !fullTableOpen() && !fullTraceOpen() && !markerPanelOpen())
    return;
  // The CCDF graph goes back to its marker panel beside the measurement windows.
  if (ccdfGraphOpen() || markerPanelOpen()) {
    if (d->fullWidthOpen) {
      d->fullWidthOpen = 0;
      // Zero is passed where the next CCDF window takes over directly; the closes that go back to
      // the measurement windows pass 1.
      d->ccdfFullWnd->hide(d->ccdfFullWnd, 0);
      const int channel = ccdfChannel();
      d->smallPanelOpen = 1;
      d->ccdfMarkerWnd->show(d->ccdfMarkerWnd, d->ccdfFullWnd, channel);
      sarvek_show(fpWindows->bottomStrip);
      sarvek_hide(fpWindows->cornerTop);
      sarvek_show(fpWindows->softkeyColumn);
      // The initial menu comes first because openMenuFromCurrent records the current menu as the
      // way back. Without it the marker panel would lead back to the menu of the full graph.
      display_returnToInitialMenu(d);
      openMenuFromCurrent(&MENU_CCDF_Marker_Ctrl);
    }
    setDisplayFormatValue(1);
    return;
  }
  if (d->fullWidthOpen) {
    sarvek_hide(fpWindows->cornerTop);
    // The mark is cleared before the table or trace closes, the same order as in leaveFullWidth.
    d->fullWidthOpen = 0;
    sarvek_show(fpWindows->softkeyColumn);
    sarvek_show(fpWindows->bottomStrip);
    if (fullTableOpen())
      d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
    else if (fullTraceOpen())
      fullTrace()->close(fullTrace(), 1);
    openMenu(&MENU_initial_menu);
  }
  // Looked up after the closes above, which lay the windows out again.
  measWnd* active = at(fpWindows->activeWindow);
  if (active != nullptr && (active->kind == MEASWND_TRACE || active->kind == MEASWND_CCDF_TABLE)) {
    // Traces and CCDF tables expand into a panel beside them, which the toggle opens. For these
    // two kinds the toggle writes format 1 itself and does not call back here, so the calls cannot
    // circle.
    if (fpWindows->displayFormat == 0) display_toggleDisplayFormat();
    return;
  }
  // The order matters: format stored, old windows hidden, dummies in all positions, and last the
  // expanded window over the active one.
  setDisplayFormatValue(1);
  hideAll();
  showSoftkeys();
  placeDummy();
  place(display->expWnd, fpWindows->activeWindow);
}

// The small panel beside a trace or CCDF table gives way to a full-width window. It closes back
// to the measurement windows first, since that restore clears the full-width mark.
void leaveSmallPanelForFullWidth(const Fp2_MenuPtr* otherwise) {
  // With no panel to close, the given menu is opened instead, so that the full-width menu opened
  // next has a current menu to return to.
  display_struct* d = display;
  if (d->smallPanelOpen) {
    d->smallPanelOpen = 0;
    closeSmallPanel();
  } else {
    openMenu(otherwise);
  }
  d->fullWidthOpen = 1;
  sarvek_hide(fpWindows->softkeyColumn);
  sarvek_show(fpWindows->cornerTop);
}

void display_formatFull() {
  display_struct* d = display;
  if (!fpWindows->measWindowsShown && !d->smallPanelOpen && !ccdfGraphOpen()) return;
  // The CCDF marker panel opens out into the full CCDF graph.
  if (ccdfGraphOpen() || markerPanelOpen()) {
    if (d->smallPanelOpen) {
      const int channel = ccdfChannel();
      d->smallPanelOpen = 0;
      // The panel hands over to the full graph, so it is hidden with 0 and the measurement windows
      // are not brought back in between.
      d->ccdfMarkerWnd->hide(d->ccdfMarkerWnd, 0);
      sarvek_hide(fpWindows->softkeyColumn);
      sarvek_show(fpWindows->cornerTop);
      sarvek_hide(fpWindows->bottomStrip);
      d->fullWidthOpen = 1;
      if (d->ccdfFullWnd != nullptr) d->ccdfFullWnd->show(d->ccdfFullWnd, d->ccdfMarkerWnd, fpWindows, channel);
      openMenuFromCurrent(&MENU_CCDF_Full_Ctrl);
    }
    setDisplayFormatValue(2);
    return;
  }
  measWnd* active = at(fpWindows->activeWindow);
  const int channel = traceChannel(frameOf(fpWindows->activeWindow));
  if (active != nullptr && active->kind == MEASWND_TRACE && fullTrace() != nullptr) {
    leaveSmallPanelForFullWidth(&MENU_TagsMenu);
    // The way back from this menu is fixed rather than taken from the current menu, as the CCDF
    // pages do.
    setRecordWord(&MENU_fullTraceMenu, &MENU_GtcsMenu);
    openMenu(&MENU_fullTraceMenu);
    fullTrace()->open(fullTrace(), static_cast<uint32_t>(channel));
    setDisplayFormatValue(2);
    return;
  }
  if (active != nullptr && active->kind == MEASWND_CCDF_TABLE && d->ccdfTableFullWnd != nullptr) {
    // Without the expanded table, the way back is the table's own menu.
    leaveSmallPanelForFullWidth(&MENU_CcdfTable);
    // Opened after the small panel is gone, so the recorded way back is the menu current at that
    // point and not one belonging to an open panel.
    openMenuFromCurrent(&MENU_FullCcdfTable);
    d->ccdfTableFullWnd->show(d->ccdfTableFullWnd, channel);
    setDisplayFormatValue(2);
    return;
  }
  // A page that hid the measurement windows closes first (its close restores the normal
  // format); the format is set after it. Windows still hidden by an owner are taken back here
  // without a normal layout in between.
  display_removeFullScreens();
  display_returnToInitialMenu(d);
  // Set directly instead of through display_restoreMeasurementWindows, which would lay out the
  // normal format first.
  if (!fpWindows->measWindowsShown) {
    fpWindows->measWindowsShown = 1;
    d->fullScreenOwner = 0;
  }
  setDisplayFormatValue(2);
  hideAll();
  sarvek_hide(fpWindows->softkeyColumn);
  sarvek_hide(fpWindows->initialSoftkeyColumn);
  sarvek_show(fpWindows->cornerTop);
  sarvek_show(fpWindows->cornerBottom);
  // All positions become dummies, then the active one takes the single full-screen window.
  placeDummy();
  place(display->fullScrWnd, fpWindows->activeWindow);
  sarvek_flushSync();
}

// The menu that was current when the full-screen format was entered through the toggle.
Fp2_MenuPtr savedFormatMenu = nullptr;

void checkChannel(int c) {
  Channel* ch = channels[c];
  if (!hasUsableSensor(c)) {
    // Condition 15 stands for a channel without a usable sensor. Condition 26 is left as it was in
    // that case, since there is no sensor to judge.
    display_setCondition(display, 15, c);
    return;
  }
  display_clearCondition(display, 15, c);
  // Condition 26 is judged just while IST_cal_rcal is on: the channel must be both zeroed and
  // calibrated to clear it. With the setting off it stays unchanged.
  if (readBool(IST_cal_rcal, 0)) {
    if (ch->zeroed && ch->calibrated)
      display_clearCondition(display, 26, c);
    else
      display_setCondition(display, 26, c);
  }
}

}  // namespace

void display_setDisplayFormat(int32_t format) {
  // Held over the whole change, so other tasks see the old or the new layout except where the lock
  // is given up on purpose. Formats other than 0, 1 and 2 are ignored.
  DisplayLayoutGuard layout;
  if (display == nullptr || fpWindows == nullptr) return;
  switch (format) {
    case 0: display_formatNormal(); break;
    case 1: display_formatExpanded(); break;
    case 2: display_formatFull(); break;
    default: break;
  }
}

void display_toggleDisplayFormat() {
  DisplayLayoutGuard layout;
  display_struct* d = display;
  // The toggle steps 0, 1, 2 and back to 0; what step 1 looks like depends on the kind of the
  // active window.
  measWnd* active = at(fpWindows->activeWindow);
  switch (fpWindows->displayFormat) {
    case 0:
      if (active != nullptr && active->kind == MEASWND_TRACE) {
        // A trace of a triggered channel opens the marker-tags panel beside it, the full-width
        // view set to gate mode for the step after.
        const int c = traceChannel(frameOf(fpWindows->activeWindow));
        if (hasUsableSensor(c) && realSource(trigger_getTriggerSource(c)) && d->tagsWnd != nullptr) {
          if (fullTrace() != nullptr) fullTrace()->view->traceMeasMode = 1;
          d->smallPanelOpen = 1;
          // The settings channel is written before the panel opens, so the panel and its menu
          // start on the channel of the trace.
          writeEnum(IST_inputSettingsChannel, 0, c);
          d->tagsWnd->open(d->tagsWnd, static_cast<uint32_t>(c));
          openMenuFromCurrent(&MENU_TagsMenu);
        }
        // Written even when no panel could be opened, for instance without a sensor, so the next
        // toggle still goes on to full screen.
        setDisplayFormatValue(1);
      } else if (active != nullptr && active->kind == MEASWND_CCDF_TABLE) {
        const int c = traceChannel(frameOf(fpWindows->activeWindow));
        if (hasUsableSensor(c) && d->ccdfTableExpWnd != nullptr) {
          d->smallPanelOpen = 1;
          writeEnum(IST_inputSettingsChannel, 0, c);
          d->ccdfTableExpWnd->show(d->ccdfTableExpWnd, c);
          openMenuFromCurrent(&MENU_CcdfTable);
          smallCCDFScreen(true);
        }
        setDisplayFormatValue(1);
      } else if (active == nullptr || active->kind != MEASWND_ANALOG) {
        // The remaining kinds use the plain expanded window. An analog window matches no branch
        // and stays in the normal format.
        display_setDisplayFormat(1);
      }
      break;
    case 1: {
      Fp2_MenuHandle* m = menuHandle;
      // Remembered before the full format opens menus of its own; the toggle back reads it.
      savedFormatMenu = m != nullptr && m->currentMenu != nullptr ? m->currentMenu(m) : nullptr;
      display_setDisplayFormat(2);
      break;
    }
    case 2:
      // Reopened before the change to normal, because display_formatNormal may itself open the
      // initial menu and then has the last word.
      if (savedFormatMenu != nullptr && savedFormatMenu != MENU_initial_menu) {
        Fp2_MenuHandle* m = menuHandle;
        if (m != nullptr && m->openMenu != nullptr) m->openMenu(m, savedFormatMenu);
      }
      display_setDisplayFormat(0);
      break;
    default: fail0(__LINE__); break;
  }
}

void display_setWindowFormat(int frame, int32_t format) {
  DisplayLayoutGuard layout;
  // Both arguments are tested before anything changes, so a rejected call leaves the frame as it
  // was. Format 4 is not accepted.
  if (frame != 0 && frame != 1) return fail0(__LINE__);
  if (format != 0 && format != 1 && format != 2 && format != 3 && format != 5 && format != 6) return fail0(__LINE__);
  fp_windows* fw = fpWindows;
  const int32_t old = fw->windowFormat[frame];
  // A frame leaving dual numeric keeps the position the user is on: with frame 0 selected at 0 and
  // position 2 active, the selection becomes 2.
  const int32_t active = fw->activeWindow;
  // 1
  if (format != 2 && old == 2 && frameOf(active) == frame && fw->selectedMeas[frame] != active)
    setSelected(frame, active);
  // 2: the channel sets its trace acquisition up or down.
  if ((format == 3) != (old == 3)) {
    // Reached when the frame enters or leaves the trace format; going from 3 to 3 sends no event.
    Channel* c = channels[traceChannel(frame)];
    if (c != nullptr) {
      // Waiting with the lock held could block both sides for good, one waiting for the event and
      // the other for the layout. The lock comes back at the end of this block.
      DisplayLayoutRelease waiting;   // the channel may be laying a window out meanwhile
      scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
    }
  }
  // 4: an open CCDF graph, or (for another format than the table) an open CCDF table, gives way.
  // The frame takes its new format first: the close lays the measurement windows out again.
  const bool graphOpen = ccdfGraphOpen() || markerPanelOpen();
  // Format 5 is the table's own, so an open table does not have to give way to it.
  const bool tableOpen = format != 5 && (fullTableOpen() || expTableOpen());
  if (format != 6 && (graphOpen || tableOpen)) {
    fw->windowFormat[frame] = format;
    writeEnum(IST_disp_wind_form, frame, format);
    if (graphOpen) {
      if (display->smallPanelOpen) {
        // Cleared before the hide, so the layout that the close triggers finds no panel marked
        // open.
        display->smallPanelOpen = 0;
        display->ccdfMarkerWnd->hide(display->ccdfMarkerWnd, 1);
      } else if (display->fullWidthOpen) {
        sarvek_hide(fw->cornerTop);
        display->fullWidthOpen = 0;
        display->ccdfFullWnd->hide(display->ccdfFullWnd, 1);
        sarvek_show(fw->softkeyColumn);
        sarvek_show(fw->bottomStrip);
      }
    } else if (display->smallPanelOpen) {
      display->smallPanelOpen = 0;
      display->ccdfTableExpWnd->hide(display->ccdfTableExpWnd, 1);
      smallCCDFScreen(false);
    } else if (display->fullWidthOpen) {
      sarvek_hide(fw->cornerTop);
      display->ccdfTableFullWnd->hide(display->ccdfTableFullWnd, 1);
      display->fullWidthOpen = 0;
      sarvek_show(fw->softkeyColumn);
    }
    display_returnToInitialMenu(display);
  }
  // 5
  fw->windowFormat[frame] = format;
  writeEnum(IST_disp_wind_form, frame, format);
  if (format == 6) {
    // The CCDF graph beside its marker panel: the expanded format, no measurement window.
    display->smallPanelOpen = 1;
    // This branch returns before any position is filled, as the panel and not a measurement window
    // shows the result.
    if (MarkerCCDFWnd* m = display->ccdfMarkerWnd) m->show(m, display->ccdfFullWnd, ccdfChannel());
    openMenuFromCurrent(&MENU_CCDF_Marker_Ctrl);
    setDisplayFormatValue(1);
    return;
  }
  // 6
  const int p = frame, q = frame + 2;
  // Both positions of the frame are emptied and lose their highlight before new windows are
  // placed, so neither keeps a trace of the old format.
  hideAt(p);
  hideAt(q);
  if (measWnd* w = at(p)) w->unhighlight(w);
  if (measWnd* w = at(q)) w->unhighlight(w);
  // 7, 8
  if (format == 2) {
    const bool activeHere = frameOf(active) == frame;
    // The active position is placed last. With frame 0 and position 0 active the order is 2, 0;
    // with the other frame active it is 0, 2.
    const int last = activeHere ? active : q, first = last == p ? q : p;
    place(display->dnumWnd[first], first);
    place(display->dnumWnd[last], last);
    if (activeHere)
      if (measWnd* w = at(active)) w->highlight(w);
    return;
  }
  // One position shows the format's window and its partner gets the dummy, so a single-window
  // frame has no second real window.
  const int s = fw->selectedMeas[frame];
  measWnd* w = frameWindow(frame, format);
  if (w == nullptr) w = display->dummyWnd;
  place(w, s);
  place(display->dummyWnd, s == p ? q : p);
  if (format == 1) display_markWindowItem(display, p, 4);
  // The highlight is given just when the selected position is also the active one; the other frame
  // stays without.
  if (s == active)
    if (measWnd* h = at(s)) h->highlight(h);
}

void display_setActiveWindow(int oldPosition, int newPosition) {
  DisplayLayoutGuard layout;
  fp_windows* fw = fpWindows;
  if (oldPosition == newPosition || fw == nullptr) return;   // no windows before the display is made
  const int f = frameOf(newPosition);
  bool changed = false;
  // A frame that shows one position has to switch to the new one. Example: frame 0 showing 0 while
  // 2 becomes active gets selection 2 and is laid out again.
  if (fw->windowFormat[f] != 2 && fw->selectedMeas[f] != newPosition) {
    setSelected(f, newPosition);
    changed = true;
  }
  // The new position is active before its frame is laid out again, so the layout highlights it.
  setActive(newPosition);
  switch (fw->displayFormat) {
    case 0:
      if (measWnd* w = at(oldPosition)) w->unhighlight(w);
      if (changed) display_setWindowFormat(f, fw->windowFormat[f]);
      if (measWnd* w = at(newPosition)) w->highlight(w);
      break;
    case 1:
      // One window serves both positions, so the old place gets the dummy before the window moves
      // to the new place.
      place(display->dummyWnd, oldPosition);
      place(display->expWnd, newPosition);
      break;
    case 2:
      place(display->dummyWnd, oldPosition);
      place(display->fullScrWnd, newPosition);
      break;
    default: break;
  }
}

int display_getNextMeasWindow(int position, char key) {
  if (key != ']' && key != 'a') {
    fail0(__LINE__);
    return position;
  }
  if (fpWindows == nullptr) return position;   // no windows before the display is made
  int list[4], n = 0;
  for (int frame = 0; frame < 2; ++frame) {
    // A dual numeric frame offers both its positions, any other frame just the selected one, so
    // the list holds two to four entries.
    if (fpWindows->windowFormat[frame] == 2) {
      list[n++] = frame;
      list[n++] = frame + 2;
    } else {
      list[n++] = fpWindows->selectedMeas[frame];
    }
  }
  // The list is a ring. With frame 0 dual and frame 1 selected at 3 it is 0, 2, 3: 'a' goes from 3
  // to 0, and ']' from 0 to 3. Adding n before the subtraction keeps the index from going
  // negative.
  for (int i = 0; i < n; ++i)
    if (list[i] == position) return key == 'a' ? list[(i + 1) % n] : list[(i + n - 1) % n];
  // A position that is not on show enters the ring at its first or last entry, depending on the
  // direction.
  return key == 'a' ? list[0] : list[n - 1];
}

int selectedWindow() { return fpWindows->activeWindow + 1; }

void display_hideMeasurement(int position) {
  DisplayLayoutGuard layout;
  fp_windows* fw = fpWindows;
  // The active mark moves on first, so the hidden position is never left active.
  if (fw->activeWindow == position)
    display_setActiveWindow(position, display_getNextMeasWindow(position, 'a'));
  // In the other formats the move above already placed the single window, and the frames are not
  // laid out.
  if (fw->displayFormat != 0) return;
  const int f = frameOf(position);
  if (fw->windowFormat[f] != 2 && fw->selectedMeas[f] != position) return;
  // A dual frame drops to single numeric on the other position, while a single frame keeps its
  // format and turns to its partner. Hiding position 2 selects 0, and hiding 0 selects 2.
  const int32_t format = fw->windowFormat[f] == 2 ? 0 : fw->windowFormat[f].load();
  setSelected(f, position == f ? f + 2 : f);
  display_setWindowFormat(f, format);
}

void display_removeTraceWindow(int position) {
  DisplayLayoutGuard layout;
  const int f = frameOf(position);
  fp_windows* fw = fpWindows;
  // Goes on just when the frame shows this very position as a trace; in other cases there is
  // nothing to remove.
  if (fw->windowFormat[f] == 2 || fw->selectedMeas[f] != position || fw->windowFormat[f] != 3) return;
  if (gtcsOpen()) {
    printErr("remove gtcs window\n");
    if (TamselDisplays* t = tamselDisplays) t->hideSmallTraceSetupWindow();
  }
  // A pop-up still on show is taken down and its entry field cleared before the frame changes
  // under it.
  if (popUp_isShown()) {
    restorePopUpArea();
    if (Fp2_AFHandle* af = afHandle; af != nullptr && af->fpa_clearAF != nullptr)
      af->fpa_clearAF(af);
  }
  // The frame goes back to numeric as the window-format command takes it there.
  writeEnum(IST_disp_wind_form, f, 0);
  // The command numbers windows from 1, so frame 0 goes in as 1.
  const Nox_IntAlignStruct window{{static_cast<uint16_t>(f + 1), 0, 0, 0}};
  disp_wind_form(&window, istateHandle, 0);
}

void display_verifyWindowConditions(window* w, int mode) {
  if (w == nullptr) return;
  if (mode == 0) {
    const int32_t function = w->function.load();
    // Functions 0, 3 and 5 use the first channel alone, 1, 4 and 6 the second, and 8 to 11 both.
    // The gaps 2 and 7 are refused, as in display_setWindowFunction.
    const bool a = function == 0 || function == 3 || function == 5;
    const bool b = function == 1 || function == 4 || function == 6;
    const bool both = function >= 8 && function <= 11;
    if (!a && !b && !both) return fail0(__LINE__);
    if (a || both) checkChannel(0);
    if (b || both) checkChannel(1);
  } else if (mode == 1) {
    // In mode 1 the channel comes from the trace feed of the window's frame, not from the window's
    // function.
    checkChannel(traceChannel(frameOf(w->number)));
  } else {
    fail0(__LINE__);
  }
}

void display_hideMeasurementWindows(int16_t owner) {
  DisplayLayoutGuard layout;
  if (display == nullptr || fpWindows == nullptr) return;
  hideAll();
  // While this is 0, place() passes it on to the windows and showSoftkeys leaves the strips alone,
  // until display_restoreMeasurementWindows sets it again.
  fpWindows->measWindowsShown = 0;
  display->fullScreenOwner = static_cast<uint16_t>(owner);
}

void display_restoreMeasurementWindows() {
  DisplayLayoutGuard layout;
  if (display == nullptr || fpWindows == nullptr) return;
  fpWindows->measWindowsShown = 1;
  display->fullScreenOwner = 0;
  // Both marks are cleared before display_formatNormal runs; if one stayed set, that function
  // would close the panel or page again and could come back here.
  display->smallPanelOpen = 0;
  display->fullWidthOpen = 0;
  setDisplayFormatValue(0);
  display_formatNormal();
  if (measWnd* w = at(fpWindows->activeWindow)) w->highlight(w);
}

namespace {
int display_functionUnits(int32_t u, int position) {
  // The measurement mode holds two entries for each position, and the even one, 2 * position, is
  // read here. Relative values give 2 or 3 and absolute ones 0 or 1, the same codes
  // display_moveWindowHighlight turns into suffixes.
  const bool relative = readBool(IST_calc_rel_state, position) || readEnum(IST_calc_measMode, 2 * position) == 2;
  if (relative) return u != 0 ? 2 : 3;
  return u != 0 ? 0 : 1;
}
}  // namespace

void display_setWindowFunction(int position, int32_t function) {
  if (function == 2 || function == 7) return fail0(__LINE__);
  // 1, 2
  const int32_t u = readEnum(IST_meas_units, position);
  int units;
  if (function == 0 || function == 1) {
    processFreqInfo(function);
    units = display_functionUnits(u, position);
  } else {
    display_nullFreqInfo(position);
    // Functions 3, 4, 8 and 9 are relative whatever the settings say, so they get percent for
    // linear units and dB otherwise. The remaining two-channel functions follow the window's own
    // settings.
    units = (function == 3 || function == 4 || function == 8 || function == 9) ? (u == 0 ? 3 : 2)
                                                                               : display_functionUnits(u, position);
  }
  // 3, 4
  fpanel_unitsKeyPressed(units, afHandle, &AFUN_fpUnits,
                         &AFUN_anaMax, position);
  // The stored resolution is applied once more after the units, with 1 as the fallback value.
  disp_wind_res_uint16_c_utils(position, istateHandle,
                               readState<uint16_t>(IST_disp_wind_res_uint16, position, nox_U16, 1));
  for (int bit : {5, 1, 2, 7, 8, 9, 10}) display_markWindowItem(display, position, bit);
  display->lastIst[position] = IST_sense_sensorMode;
  display_markWindowItem(display, position, 0);
}

void display_moveWindowHighlight(Fp2_Handle* fp, char key) {
  display_setActiveWindow(fpWindows->activeWindow, display_getNextMeasWindow(fpWindows->activeWindow, key));
  if (fp != nullptr) {
    fp->setServiceBits(fp, FP2_SERVICE_ALL);
    fp->service(fp);
  }
  const Fp2_SuffPtr* suffix = nullptr;
  // Read after the move, so the default suffix follows the units of the window that has just
  // become active.
  switch (readEnum(IST_fpUnits, fpWindows->activeWindow)) {
    case 0: suffix = &SUFF_dbm; break;
    case 1: suffix = &SUFF_watt; break;
    case 2: suffix = &SUFF_db; break;
    case 3: suffix = &SUFF_percent; break;
    default: return fail0(__LINE__);
  }
  Fp2_AFHandle* af = afHandle;
  if (af != nullptr && suffix != nullptr && af->fpa_setAFDefaultSuff != nullptr)
    af->fpa_setAFDefaultSuff(af, &AFUN_anaMax, *suffix);
}
