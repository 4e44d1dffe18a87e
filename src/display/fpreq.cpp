/*
 * Runs front-panel requests to completion in the calling task. A window or trace-feed change
 * updates the display's settings and then rechecks the window conditions. A zero or calibration
 * fills in the channel's request fields and signals its task, with the keyboard locked around the
 * whole run. Preset and Local go through the preset routine and the manager.
 */
#include "src/display/fpreq.h"

#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/conditions.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/wndformat.h"
#include "src/drivers/keyboard.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/reset.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr uint32_t kZeroAndCalEvent = 0x200;
constexpr int32_t kZeroCommand = 0;
constexpr int32_t kCalibrateCommand = 2;

window* calcWindow(int index) {
  Calculate* c = calc_instance();
  return c != nullptr && index >= 0 && index < 4 ? c->windows[index] : nullptr;
}

Channel* channelAt(int channel) { return channel == 0 || channel == 1 ? channels[channel] : nullptr; }

// A channel the zero and calibration requests act on: a sensor is fitted.
Channel* zeroable(int channel) {
  Channel* c = channelAt(channel);
  if (c == nullptr) return nullptr;
  const sensor* s = c->sensorRecord;
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE ? c : nullptr;
}

fp_Keyboard* keyboard() { return display != nullptr ? display->keyboard : nullptr; }

void lockKeyboard() {
  if (fp_Keyboard* k = keyboard()) {
    k->lock(k);
    k->setBusy(k);
  }
}

void releaseKeyboard() {
  if (fp_Keyboard* k = keyboard()) {
    // Cleared while still locked, so keys typed during the run are gone before input is accepted
    // again.
    k->clearKeyFifo(k);
    k->unlock(k);
    k->clearBusy(k);
  }
}

// Steps 2 to 6 of a zero or calibration: the call returns when the channel has finished or its
// bounded wait expired (which the channel layer reports).
void runZeroCal(Channel* c, int32_t command) {
  const int ch = static_cast<int>(c->channel);
  scpi_operationPending(ch, 1);
  // Empties the semaphore first: a give left over from a run whose wait had expired would
  // otherwise end this wait at once.
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  // The request fields must be complete before the event is sent, since the channel acts on them
  // when it wakes. Just one of the two flags is set.
  c->zeroRequested = command == kZeroCommand ? 1 : 0;
  c->calRequested = command == kCalibrateCommand ? 1 : 0;
  c->zeroCalCommand = command;
  scpi_sendEventToChannel(c, kZeroAndCalEvent);
  scpi_operationPending(ch, 0);
}

void oneChannel(int channel, int32_t command) {
  Channel* c = zeroable(channel);
  if (c == nullptr) return;
  lockKeyboard();
  runZeroCal(c, command);
  releaseKeyboard();
}

bool remote() { return noxManager != nullptr && noxManager->isRemote(); }

}  // namespace

bool inputSelectRequest(int32_t function, int index) {
  window* w = calcWindow(index);
  if (w == nullptr) {
    handle_assert_error("0", "src/display/fpreq", __LINE__);
    return false;
  }
  const int p = w->number;
  display_clearCondition(display, 9, p);
  if (w->function.load() == function) return false;
  // The verification comes last so that it judges the window with its new function.
  display_setWindowFunction(p, function);
  w->setFunction(w, function);
  display_verifyWindowConditions(w, 0);
  return true;
}

void display_traceFeedChangeRequest(int position) {
  if (fpWindows == nullptr || position < 0 || position > 3) {
    handle_assert_error("0", "src/display/fpreq", __LINE__);
    return;
  }
  const int f = position % 2;   // 0 and 2 the upper frame, 1 and 3 the lower
  // Any feed other than 0 counts as channel 1, which keeps the index valid.
  const int c = fpWindows->traceFeed[f] == 0 ? 0 : 1;
  // The frame's trace window reads the new channel's trace from now on.
  if (display != nullptr && display->traceWnd[f] != nullptr) {
    traceWnd* t = static_cast<traceWnd*>(display->traceWnd[f]);
    Channel* fed = channels[c];
    // Keeps other tasks from running while the trace pointer is exchanged.
    taskLock();
    t->traceData = fed != nullptr ? fed->trace : nullptr;
    taskUnlock();
  }
  // Position 3 gives f = 1, so windows 1 and 3 are checked.
  for (int index : {f, f + 2}) {
    if (window* w = calcWindow(index)) display_verifyWindowConditions(w, 1);
  }
  const int32_t a = trigger_getAcquisitionMode(c);
  const int32_t format = fpWindows->windowFormat[f];
  const Channel* ch = channelAt(c);
  const sensor* s = ch != nullptr ? static_cast<const sensor*>(ch->sensorRecord) : nullptr;
  const bool ccdfSensor = s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == 8;
  // Format 5 survives only with acquisition mode 2 and a matching sensor, and format 3 only
  // outside mode 2; otherwise the frame falls back to 0. The last branch sets 5 again for the new
  // channel. Other formats are left alone.
  if (a != 2 && format == 5)
    display_setWindowFormat(f, 0);
  else if (a == 2 && format == 3)
    display_setWindowFormat(f, 0);
  else if (format == 5 && !ccdfSensor)
    display_setWindowFormat(f, 0);
  else if (a == 2 && format == 5)
    display_setWindowFormat(f, 5);
  // Sent last, when the trace pointer and format already suit the new channel.
  display_sendSignal(c == 0 ? TRACE_A_EVENT : TRACE_B_EVENT);
}

void zeroRequest(int channel) { oneChannel(channel, kZeroCommand); }

void autoCalRequest(int channel) { oneChannel(channel, kCalibrateCommand); }

void zeroRequestBothChannels() {
  // Calling oneChannel twice would release the keyboard between the two runs.
  lockKeyboard();
  for (int channel : {0, 1}) {
    if (Channel* c = zeroable(channel)) runZeroCal(c, kZeroCommand);
  }
  releaseKeyboard();
}

int presetRequest(int mode) {
  if (mode == 0) {
    // Either sign of remote is enough, so the key still works when the manager and the display
    // disagree.
    const bool shownRemote = display != nullptr && display->remoteState == 1;
    if (!remote() && !shownRemote) return 1;
    if (noxManager != nullptr) noxManager->returnToLocal();
    return 0;
  }
  if (mode != 1) return 0;
  // Stays 0 when no preset window or grid exists.
  uint16_t item = 0;
  if (display != nullptr && display->presetWnd != nullptr && display->presetWnd->grid != nullptr) {
    dataEntryWnd* g = display->presetWnd->grid;
    item = g->getCurrentItem(g);
  }
  requestPopUp(2, " Presetting instrument ");
  fpPreset(item);
  restorePopUpArea();
  // Cleared only after the preset has run.
  if (fpWindows != nullptr) fpWindows->presetPending = 0;
  return 1;
}
