/*
 * Brings the display in line with a channel whose sensor was plugged in or pulled. Connecting
 * clears the condition first, then sets up the windows again from the functions held by the
 * calculation object, and finally corrects trace frames that the new sensor cannot fill. Removal
 * raises the same condition, closes what shows the channel and then clears the conditions its
 * measurements left behind. Calls with a channel other than 0 or 1 do nothing.
 */
#include "src/display/sensorchange.h"

#include "framework/fpanel/fp2.h"
#include "manager/NoxManager.h"
#include "gui/widgets/sarvekDisplay.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"
#include "src/meas/window.h"
#include "generated/fpanel/fpanel.h"
namespace {

constexpr int kNoSensor = 15;

// The index is not checked, so callers keep p below NUMBER_OF_WINDOWS.
window* calcWindow(int p) {
  Calculate* c = calc_instance();
  return c != nullptr ? c->windows[p] : nullptr;
}

// A missing window counts as function 0, which is none of the codes tested on removal.
int32_t functionOf(int p) {
  window* w = calcWindow(p);
  return w != nullptr ? w->function.load() : 0;
}

// The soft-key column that fits the current menu after a full-width window closed.
void showSoftkeyColumn() {
  if (fpWindows == nullptr) return;
  Fp2_MenuHandle* m = menuHandle;
  const bool initial = m != nullptr &&
                       m->isCurrentMenu(m, MENU_initial_menu) != 0;
  sarvek_show(initial ? fpWindows->initialSoftkeyColumn : fpWindows->softkeyColumn);
}

void returnToInitialMenu(display_struct* d) {
  if (d->returnToInitialMenu != nullptr) d->returnToInitialMenu(d);
}

// The first panel showing the channel closes; the CCDF graphs, which may show both channels,
// drop the channel's curve.
void closePanels(display_struct* d, int channel) {
  // One branch at most runs, so the order decides which panel closes. A closed trace panel reports
  // -1 and cannot match channel 0 or 1.
  if (tagsWnd_shownChannel() == channel) {
    tagsWnd_closePanel(1);
    returnToInitialMenu(d);
  } else if (gtcsWnd_shownChannel() == channel) {
    gtcsWnd_closePanel(1);
    returnToInitialMenu(d);
  } else if (fullTraceWnd_shownChannel() == channel) {
    fullTraceWnd_closePanel(1);
    // The column is chosen from the menu that is current now, so this comes before the return to
    // the initial menu.
    showSoftkeyColumn();
    returnToInitialMenu(d);
  } else if (d->ccdfTableExpWnd != nullptr && d->ccdfTableExpWnd->visible.load() != 0 &&
             d->ccdfTableExpWnd->channel.load() == static_cast<uint32_t>(channel)) {
    d->ccdfTableExpWnd->hide(d->ccdfTableExpWnd, 1);
    returnToInitialMenu(d);
  } else if (d->ccdfTableFullWnd != nullptr && d->ccdfTableFullWnd->visible.load() != 0 &&
             d->ccdfTableFullWnd->channel.load() == static_cast<uint32_t>(channel)) {
    d->ccdfTableFullWnd->hide(d->ccdfTableFullWnd, 1);
    showSoftkeyColumn();
    returnToInitialMenu(d);
  } else if (d->ccdfMarkerWnd != nullptr && d->ccdfMarkerWnd->visible != 0) {
    // The graph stays open and the menu stays as it is.
    d->ccdfMarkerWnd->showChannelTrace(d->ccdfMarkerWnd, channel, 0);
  } else if (d->ccdfFullWnd != nullptr && d->ccdfFullWnd->visible != 0) {
    d->ccdfFullWnd->showChannelTrace(d->ccdfFullWnd, channel, 0);
  }
}

}  // namespace

void display_sensorConnected(display_struct* d, int channel) {
  if (d == nullptr || fpWindows == nullptr || (channel != 0 && channel != 1)) return;
  display_clearCondition(d, kNoSensor, channel);
  // Read once, so both passes agree on which window is last. If it is out of range, the loop
  // handles all the windows and the second call is skipped.
  const int active = fpWindows->activeWindow;
  for (int w = 0; w < NUMBER_OF_WINDOWS; ++w)
    if (w != active) display_setWindowFunction(w, functionOf(w));
  if (active >= 0 && active < NUMBER_OF_WINDOWS) display_setWindowFunction(active, functionOf(active));
  display_poll();
  const Channel* c = channels[channel];
  const sensor* s = c != nullptr ? static_cast<const sensor*>(c->sensorRecord) : nullptr;
  const bool pellin = s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_PELLIN;
  for (int f = 0; f < 2; ++f) {
    // Any feed other than 0 counts as channel 1.
    const int fed = fpWindows->traceFeed[f] == 0 ? 0 : 1;
    if (fed == channel && pellin && fpWindows->windowFormat[f] == 5) display_setWindowFormat(f, 0);
  }
  sarvek_flushSync();
}

void display_sensorRemoved(display_struct* d, int channel) {
  if (d == nullptr || (channel != 0 && channel != 1)) return;
  display_setCondition(d, kNoSensor, channel);
  closePanels(d, channel);
  for (int condition : {0, 6, 7, 4, 3, 1, 8}) display_clearCondition(d, condition, channel);
  for (int w = 0; w < NUMBER_OF_WINDOWS; ++w) {
    // Condition 9 is kept per window, not per channel, so it is cleared with the window index.
    const int32_t f = functionOf(w);
    if (f == 5 || f == 6 || f == 10 || f == 11) display_clearCondition(d, 9, w);
  }
}
