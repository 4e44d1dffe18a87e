/*
 * Runs the display task as a paced loop: sleep, collect the event bits that arrived meanwhile,
 * redraw what is due and flush. Measurement code reaches it through display_observerUpdate, which
 * turns most topics into event bits for display_dispatch; changed settings arrive as item bits and
 * pending parameters in display_struct, which the cycle polls. A shown pop-up holds back much of
 * the drawing, which is then deferred by a flag, left pending or skipped. The layout lock is held
 * in separate stretches and released around event dispatch and the engine's service call, since
 * routines called there take it themselves.
 */
#include "src/display/display_proc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/fulltracewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/sensorchange.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/display/wnditems.h"
#include "src/main/neighbours.h"
#include "src/main/startup.h"
#include "generated/fpanel/fpanel.h"
#include "src/nox/fpengine_slots.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/scpi/display_handlers.h"
#include "src/utils/observer.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/qarn/fpanel/topMenus.h"

// These three are set in place of drawing when the event arrives while a pop-up is shown, so the
// request outlives its event bit, which display_dispatch clears either way.
std::atomic<uint8_t> freqInfoDeferredA{0};
std::atomic<uint8_t> freqInfoDeferredB{0};
std::atomic<uint8_t> batteryDeferred{0};
// Length of the sleep between cycles in ticks. Zero or less selects a tenth of a second, and the
// value is read again for each cycle, so a change applies from the next sleep.
std::atomic<int> displayCycleTicks{0};
std::atomic<uint32_t> displayCycles{0};
// True only while display_process sleeps, so a task that reads true has found the display outside
// display_cycle at that moment.
std::atomic<bool> displayBetweenCycles{false};

namespace {

// The mask keeps the index within 0 to 3 (5 would give 1). The result is null without a calculate
// object, and callers test for that.
window* calcWindow(int p) {
  Calculate* c = calc_instance();
  return c != nullptr ? c->windows[p & 3] : nullptr;
}
// The calculate window has no keep flag of its own (nothing on the measurement side would set
// one): the window updates always take the new reading.
uint8_t keepFlag(int) { return 0; }
// A position without a calculate window also yields 0, the same value as the feed of the first
// channel, so the result alone does not tell the two apart.
int32_t feedOf(int p) {
  window* w = calcWindow(p);
  return w != nullptr ? w->line[0].channel.load() : 0;
}
double finalMeasurement(int p) { return readState<double>(IST_final_measurement, p, nox_F64, -9.91e37); }
bool isOpen(const tagsWnd* w) { return w != nullptr && w->isOpen != 0; }
bool isOpen(const gtcsWnd* w) { return w != nullptr && w->isOpen != 0; }
bool isOpen(const fullTraceWnd* w) { return w != nullptr && w->isOpen != 0; }
// The CCDF graph windows' flag is read with acquire order, so what another task wrote before a
// release store of the flag is visible once it reads as set. As in the other overloads, a null
// window counts as closed.
bool isOpen(const MarkerCCDFWnd* w) { return w != nullptr && __atomic_load_n(&w->visible, __ATOMIC_ACQUIRE) != 0; }
bool isOpen(const FullGraphCCDFWnd* w) { return w != nullptr && __atomic_load_n(&w->visible, __ATOMIC_ACQUIRE) != 0; }

// Only the first open CCDF window is refreshed in a cycle: the tables, then the graphs.
void ccdfRefresh(display_struct* d) {
  if (d->ccdfTableExpWnd != nullptr && d->ccdfTableExpWnd->visible)
    d->ccdfTableExpWnd->update(d->ccdfTableExpWnd);
  else if (d->ccdfTableFullWnd != nullptr && d->ccdfTableFullWnd->visible)
    d->ccdfTableFullWnd->update(d->ccdfTableFullWnd);
  else if (isOpen(d->ccdfMarkerWnd))
    d->ccdfMarkerWnd->update(d->ccdfMarkerWnd);
  else if (isOpen(d->ccdfFullWnd))
    d->ccdfFullWnd->update(d->ccdfFullWnd);
}
// Feeds are passed in here too, and those above 1 name no single channel; they give null instead
// of indexing the array.
Channel* channelOf(int c) { return (c == 0 || c == 1) ? channels[c] : nullptr; }

void windowEvent(int p) {
  measWnd* w = display->measWnd[p];
  // Trace windows are left out because they are redrawn from the trace events, through
  // traceWnd_channelTraceReady, and not from a single reading.
  if (w == nullptr || w->kind == MEASWND_TRACE) return;
  w->update(w, finalMeasurement(p), keepFlag(p));
}

void popUpEvent() {
  popUpFifo* f = popUpMgr->fifo;
  semTake(f->lock, WAIT_FOREVER);
  // The count is taken once, so the loop handles at most the messages queued at this moment. A
  // sender that keeps posting cannot hold the display task here, and a pop that fails ends the
  // loop early.
  const int n = f->count;
  semGive(f->lock);
  for (int i = 0; i < n; ++i) {
    popUpMsg m;
    if (!f->pop(f, &m)) break;
    if (m.header == 0)
      popUp_show(&m);
    else if (m.header == 1)
      popUp_clear();
    else
      display_debugPrint("POPUP_EVENT: unknown msg header 0x%X\n", m.header);
  }
}

void freqInfoEvent(int channel) {
  if (popUp_isShown()) {
    (channel == 0 ? freqInfoDeferredA : freqInfoDeferredB) = 1;
    return;
  }
  display_freqInfoForChannel(channel);
}

void batteryEvent() {
  if (popUp_isShown()) {
    batteryDeferred = 1;
    return;
  }
  display_batteryUpdate();
}

}  // namespace

// Called in each cycle outside fast mode with the layout lock held. It makes one call for the
// status conditions and updates only those calculate windows that report pending ones.
void display_poll() {
  display_redrawOneCondition();
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) {
    window* w = calcWindow(p);
    if (w != nullptr && w->hasPendingConditions(w)) w->updateConditions(w);
  }
}

namespace {

// A true result guarantees a channel and a sensor record that are not null; analogMeters
// dereferences both on the strength of it.
bool hasLiveSensor(int channel) {
  Channel* c = channelOf(channel);
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE;
}

void analogMeters() {
  if (fpWindows->presetPending.load() != 0 || popUp_isShown()) return;
  for (int frame = 0; frame < 2; ++frame) {
    // Two positions share one analog window object: 0 and 2 use anlgWnd[0], 1 and 3 use
    // anlgWnd[1].
    const int first = frame, second = frame + 2;
    int p = first;
    // The second position is used only when the first is not analog and the second is. With analog
    // windows at both 0 and 2, position 0 drives the needle.
    if ((display->measWnd[first] == nullptr || display->measWnd[first]->kind != MEASWND_ANALOG) &&
        display->measWnd[second] != nullptr && display->measWnd[second]->kind == MEASWND_ANALOG)
      p = second;
    measWnd* mw = display->measWnd[p];
    if (mw == nullptr || mw->kind != MEASWND_ANALOG) continue;
    window* w = calcWindow(p);
    if (w == nullptr) continue;
    const int32_t feed = w->line[0].channel.load();
    // Only a feed of exactly one channel with a sensor moves the needle. Any other feed leaves it
    // where it was, and this test also makes the dereferences below valid.
    if (!((feed == 0 && hasLiveSensor(0)) || (feed == 1 && hasLiveSensor(1)))) continue;
    Channel* c = channelOf(feed);
    const sensor* s = c->sensorRecord;
    const bool quiggle = s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
    // For this sensor type, measurement mode 0 with trigger source 2 leaves the needle alone; the
    // window events still update the window.
    if (quiggle && c->measMode.load() == 0 && trigger_getTriggerSource(feed) == 2) continue;
    // The needle shows the window's own reading (gain, relative reference and function
    // applied), in the window's units.
    anlgWnd* a = static_cast<anlgWnd*>(display->anlgWnd[frame]);
    char v[32], u[32];
    a->moveNeedle(a, finalMeasurement(p), v, u);
  }
}

// An open tags, gtcs or full trace panel may be drawn even while a pop-up is shown; otherwise a
// pop-up blocks drawing.
bool mayDraw(bool popUp) {
  return isOpen(display->tagsWnd) || isOpen(display->gtcsWnd) || isOpen(display->fullTraceWnd) || !popUp;
}

void draw(const Is_IdStruct* parameter) { infoWindowUpdate(parameter); }

// Performs at most one step per cycle, in priority order. Without a pending parameter the sequence
// runs: armed 0 draws the acquisition mode and sets armed to 1; once finalMeasIdle is set, armed
// returns to 0, the final measurement is drawn and the count becomes 1; the next cycle draws it
// again, takes the count to 0 and clears idle; then arming starts over.
void infoUpdateService(bool popUp) {
  display_struct* d = display;
  const bool may = mayDraw(popUp);
  if (d->infoPending.load() && d->pendingIst.load() != nullptr) {
    // When drawing is blocked the parameter stays pending and is tried again in the next cycle,
    // which also holds back the final-measurement steps below.
    if (may) {
      draw(d->pendingIst.load());
      d->pendingIst = nullptr;
      d->infoPending = 0;
    }
  } else if (d->finalMeasCount.load() != 0) {
    // Unlike a pending parameter, this step is used up even when drawing is blocked: the count
    // still falls, so the sequence does not stall behind a pop-up.
    if (may) draw(IST_final_measurement);
    d->finalMeasCount.fetch_sub(1);
    d->finalMeasIdle = 0;
  } else if (d->finalMeasArmed.load() == 0) {
    if (may) {
      d->finalMeasArmed = 1;
      draw(IST_acquisitionMode);
    }
  } else if (d->finalMeasIdle.load()) {
    d->finalMeasArmed = 0;
    if (may) draw(IST_final_measurement);
    d->finalMeasCount = 1;
  }
}

// The open panel's view takes the setting that waited for it.
void panelItems() {
  display_struct* d = display;
  // At most one panel is served, the first open one in this order. With none open, the waiting
  // setting is left untouched.
  traceView* v = isOpen(d->tagsWnd)          ? d->tagsWnd->view
                 : isOpen(d->gtcsWnd)        ? d->gtcsWnd->view
                 : isOpen(d->fullTraceWnd) ? d->fullTraceWnd->view
                                           : nullptr;
  if (v == nullptr) return;
  while (v->pendingFlags.load() & 1) {
    // The exchange takes the parameter and leaves null behind, so one setting is applied once even
    // if the flag is raised again without a new one.
    const Is_IdStruct* parameter = v->pendingParameter.exchange(nullptr);
    v->pendingFlags.fetch_and(static_cast<uint16_t>(~1u));
    if (parameter != nullptr) v->settingChanged(v, parameter);
  }
}

void processWindowItemUpdates() {
  display_struct* d = display;
  panelItems();
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) {
    // Works on a snapshot of the bits. A bit set by another task after this load is served in the
    // next cycle.
    const uint16_t copy = d->itemUpdates[p].load();
    for (int bit = 0; bit < 16; ++bit) {
      const uint16_t mask = static_cast<uint16_t>(1u << bit);
      if ((copy & mask) == 0) continue;
      if (bit > 10) {
        display_debugPrint("processWindowItemUpdates() - UNKNOWN REQUEST !!!\n");
        break;
      }
      // The bit is cleared before the item is drawn. A change that arrives during the drawing sets
      // it again and causes another redraw; clearing it afterwards would lose that request.
      d->itemUpdates[p].fetch_and(static_cast<uint16_t>(~mask));
      measWnd* w = d->measWnd[p];
      // The function as the position's calculate window has it now.
      window* cw = calcWindow(p);
      const int32_t function = cw != nullptr ? cw->function.load() : 0;
      switch (bit) {
        case 0: {
          // Taking the recorded setting also empties the slot, so display_trigModeUpdate gets null
          // when nothing was recorded since the last update.
          const Is_IdStruct* last = d->lastIst[p].exchange(nullptr);
          display_trigModeUpdate(last, p, function);
          break;
        }
        case 1: display_measModeUpdate(p, function); break;
        case 2: display_limitsUpdate(p); break;
        case 3: traceWnd_limitLabelsUpdate(p); break;
        case 4:
          // The window kind may have changed since the bit was set, so the scale labels are drawn
          // only if the position still holds an analog window.
          if (w != nullptr && w->kind == MEASWND_ANALOG) {
            anlgWnd* a = static_cast<anlgWnd*>(display->anlgWnd[(p == 0 || p == 2) ? 0 : 1]);
            a->drawScaleLabels(a);
          }
          break;
        case 5: display_functionStringUpdate(p, function); break;
        case 6: display_feedStringUpdate(p); break;
        case 7: display_dutyCycleUpdate(p, function); break;
        case 8: display_rangeHoldUpdate(p, function); break;
        case 9: display_offsetUpdate(p, function); break;
        case 10: display_relUpdate(p); break;
      }
    }
  }
}

bool initialColumnToggle = false;

// Writes one channel's text block into out. The three static buffers are shared by both channels'
// calls, so one call must finish before the next starts, and two tasks must not build the text at
// the same time.
void channelBlock(int c, char* out, size_t size) {
  static char sensorText[32], offsetText[32], acqText[32];
  if (c != 0 && c != 1) {
    std::snprintf(out, size, "Bad chan\n");
    return;
  }
  Channel* ch = channelOf(c);
  const sensor* s = ch != nullptr ? static_cast<const sensor*>(ch->sensorRecord) : nullptr;
  const bool present = s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
  if (!present) {
    std::snprintf(sensorText, sizeof sensorText, "No Sensor");
  } else if (s->kind.load() == SENSOR_KIND_EEPROM) {
    std::snprintf(sensorText, sizeof sensorText, "%.16s", s->identity.model);
  } else {
    static const char* const kModels[4] = {"T330xA", "T330xB", "T330xD", "T330xH"};
    // The type indexes the model table only within 0 to 3; any other value shows as Unknown.
    const int t = s->type.load();
    std::snprintf(sensorText, sizeof sensorText, "%s", (t >= 0 && t <= 3) ? kModels[t] : "Unknown");
  }
  // n is the length written so far and the place where the rest is appended. For channel 0 without
  // a sensor the block is 12 + 15 = 27 characters.
  int n = std::snprintf(out, size, "  Channel %s\nSns: %s\n", c == 0 ? "A" : "B", sensorText);
  // Without a sensor the block ends after the header. The length test also keeps the subtraction
  // size - n at the end from wrapping round to a huge unsigned value when the header was cut.
  if (!present || n < 0 || static_cast<size_t>(n) >= size) return;
  if (!readBool(IST_sense_corr_gain2_state, c)) {
    std::snprintf(offsetText, sizeof offsetText, "0dB");
  } else {
    // The engine writes up to FP2_TEXT_MAX characters; the block keeps what fits. The text is
    // the engine's only: without the engine, or when it refuses, the field stays empty.
    char formatted[FP2_TEXT_MAX + 1] = "";
    Fp2_AFHandle* af = afHandle;
    const uint8_t mode = FP2_USE_SOPC;
    if (af == nullptr || af->fpa_formatAF == nullptr ||
        af->fpa_formatAF(af, &AFUN_Offset, formatted, FP2_FORMAT_EXTERNAL, &mode, 1, c + 1) != hap_OK)
      formatted[0] = '\0';
    std::snprintf(offsetText, sizeof offsetText, "%.31s", formatted);
    // Keeps the field to nine characters by cutting, not rounding: anything longer keeps its first
    // seven characters and gets the unit again. "-10.000 dB" (10) becomes "-10.000dB", and
    // "-123.456 dB" becomes "-123.45dB".
    if (std::strlen(offsetText) > 9) std::snprintf(offsetText + 7, sizeof offsetText - 7, "dB");
  }
  const int32_t acq = readEnum(IST_acquisitionMode, c);
  if (acq == 2) {
    std::snprintf(acqText, sizeof acqText, "Acq: Free run\n");
  } else {
    const int32_t src = readEnum(IST_trig_source, c);
    char trig[8];
    // Only these sources have an edge, so only they carry a slope sign: source 1 with slope 0
    // gives "+B", sources 2 and 6 both give "Ext". The slope is read at index 0 for both channels.
    if (src == 0 || src == 1 || src == 2 || src == 6)
      std::snprintf(trig, sizeof trig, "%s%s", readEnum(IST_trig_slope, 0) == 0 ? "+" : "-",
                    src == 0 ? "A" : src == 1 ? "B" : "Ext");
    else
      std::snprintf(trig, sizeof trig, "%s", src == 5 ? "Imm" : src == 3 ? "Bus" : "Hold");
    std::snprintf(acqText, sizeof acqText, "Acq: %s\nTrg: %s", acq == 0 ? "Sing" : "Cont", trig);
  }
  std::snprintf(out + n, size - static_cast<size_t>(n), "Ofs: %s\n%s\n", offsetText, acqText);
}

// The toggle flips on each call, so the column is rebuilt in every second cycle, starting with the
// second, and only while the initial menu is shown.
void initialColumn() {
  const bool build = initialColumnToggle;
  initialColumnToggle = !initialColumnToggle;
  if (!build || !menu_isInitialMenu()) return;
  static char all[260];
  display_buildInitialColumnText(all, sizeof all);
  sarvek_reDrawText(fpWindows->initialColumnText, all);
}

}  // namespace

// Events are bits, not a queue: several sends of the same event before the task collects it lead
// to one handling. Handlers therefore fetch the current state themselves.
int display_sendSignal(uint32_t events) { return eventSend(display_process_pid, events); }

bool display_isSelectedInFrame(int frame) {
  return fpWindows != nullptr && fpWindows->selectedMeas[frame & 1] == fpWindows->activeWindow;
}

// One channel at speed 2 is enough to put the whole display in fast mode.
bool display_fastMode() { return readEnum(IST_sense_speed, 0) == 2 || readEnum(IST_sense_speed, 1) == 2; }

void display_freqInfoForChannel(int channel) {
  DisplayLayoutGuard layout;  // reached from pop-up handling outside the cycle's guarded reads
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p)
    if (feedOf(p) == channel) display_processFreqInfo(channel, p);
}

// The battery screen's update. No battery option is fitted, so there is no screen to redraw.
void display_batteryUpdate() {}

// Each block holds at most 119 characters, so with the two line breaks and the terminator the text
// needs no more than 241 bytes; the caller's 260 are enough.
void display_buildInitialColumnText(char* out, int size) {
  char a[120], b[120];
  channelBlock(0, a, sizeof a);
  channelBlock(1, b, sizeof b);
  std::snprintf(out, static_cast<size_t>(size), "\n%s\n%s", a, b);
}

// Runs in the task that notifies. Topics 0, 1 and 2 only send an event, so their drawing happens
// in the display task, while 4 and 5 call the sensor routines directly. Returns 1 when the topic
// was handled and 0 after an assertion report.
int display_observerUpdate(observer*, subject*, uint32_t topic, void* data) {
  // The topic decides the type behind data: topic 0 carries a calc_topic, the others a
  // channel_topic. This test must come before either cast.
  if (topic == 0) {
    const calc_topic* t = static_cast<const calc_topic*>(data);
    const int index = t != nullptr && t->win != nullptr ? t->win->number : -1;
    static const uint32_t kBits[4] = {WINDOW0_EVENT, WINDOW1_EVENT, WINDOW2_EVENT, WINDOW3_EVENT};
    if (index < 0 || index > 3) {
      handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
      return 0;
    }
    display_sendSignal(kBits[index]);
    return 1;
  }
  const channel_topic* t = static_cast<const channel_topic*>(data);
  // Missing data or a missing channel counts as channel 0, whereas a missing window under topic 0
  // is reported as an assertion.
  const int channel = t != nullptr && t->channel != nullptr ? t->channel->channel : 0;
  switch (topic) {
    case 1: display_sendSignal(channel == 0 ? GATE_RESULTS_A_EVENT : GATE_RESULTS_B_EVENT); return 1;
    case 2: display_sendSignal(channel == 0 ? TRACE_A_EVENT : TRACE_B_EVENT); return 1;
    case 4: display_sensorConnected(display, channel); return 1;
    case 5: display_sensorRemoved(display, channel); return 1;
    default: handle_assert_error("NOX_FALSE", __FILE__, __LINE__); return 0;
  }
}

void display_observerAttach(display_struct* d) {
  // Two channels are assumed when the instrument state cannot be asked. The loop is capped at two
  // as well, and channels without a subject are skipped.
  uint8_t n = 2;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_number_of_channels, &n, 0, nox_U8);
  for (int c = 0; c < n && c < 2; ++c) {
    Channel* ch = channels[c];
    if (ch == nullptr || ch->subj == nullptr) continue;
    for (uint32_t topic : {4u, 5u, 1u, 2u}) ch->subj->attach(ch->subj, d->observer, topic);
  }
  Calculate* k = calc_instance();
  if (k != nullptr && k->subj != nullptr) k->subj->attach(k->subj, d->observer, 0);
}

void display_attachObservers() {
  if (display != nullptr && display->observerHook != nullptr) display->observerHook(display);
}

// Handles one event per turn and clears its bit, so the order of the tests is the priority:
// pop-ups first, then reset, gate results, windows 0 to 3, traces, frequency information and
// battery.
void display_dispatch(uint32_t events) {
  display_struct* d = display;
  while (events != 0) {
    if (events & POPUP_EVENT) {
      popUpEvent();
      events &= ~POPUP_EVENT;
    } else if ((events & RESET_EVENT) || d->resetPending.load()) {
      if (events & RESET_EVENT) {
        UINT32 drained = 0;
        // Discards the events that arrived since this batch was collected. This has to happen
        // before the semaphore is given: events sent by a task that waits for it then come after
        // the drain and are kept.
        eventReceive(DISPLAY_EVENT_MASK, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &drained);
        events = 0;
        d->resetPending = 0;
        semGive(resetSemaphore);
      }
      // A reset that is still flagged, either without its event or requested again meanwhile,
      // drops the rest of the batch, so nothing is drawn from it.
      if (d->resetPending.load()) events = 0;
      events &= ~RESET_EVENT;
    } else if (events & (GATE_RESULTS_A_EVENT | GATE_RESULTS_B_EVENT)) {
      // With both bits set, A is handled in this turn and B in the next, because only the handled
      // bit is cleared. The trace events below work the same way.
      const bool a = (events & GATE_RESULTS_A_EVENT) != 0;
      const uint32_t channel = a ? 0u : 1u;
      fullTraceWnd* f = d->fullTraceWnd;
      tagsWnd* t = d->tagsWnd;
      // Results are drawn only by a panel whose view shows this channel; if neither does, the
      // event is simply used up.
      if (isOpen(t) && t->view->channel == channel)
        t->drawGateResults(t);
      else if (isOpen(f) && f->view->channel == channel)
        f->drawGateResults(f);
      events &= ~(a ? GATE_RESULTS_A_EVENT : GATE_RESULTS_B_EVENT);
    } else if (events & WINDOW0_EVENT) {
      windowEvent(0);
      events &= ~WINDOW0_EVENT;
    } else if (events & WINDOW1_EVENT) {
      windowEvent(1);
      events &= ~WINDOW1_EVENT;
    } else if (events & WINDOW2_EVENT) {
      windowEvent(2);
      events &= ~WINDOW2_EVENT;
    } else if (events & WINDOW3_EVENT) {
      windowEvent(3);
      events &= ~WINDOW3_EVENT;
    } else if (events & (TRACE_A_EVENT | TRACE_B_EVENT)) {
      const bool a = (events & TRACE_A_EVENT) != 0;
      // An open panel is updated for a trace of either channel and takes the place of the small
      // trace windows, which are told the channel.
      if (isOpen(d->tagsWnd))
        d->tagsWnd->update(d->tagsWnd);
      else if (isOpen(d->gtcsWnd))
        d->gtcsWnd->update(d->gtcsWnd);
      else if (isOpen(d->fullTraceWnd))
        d->fullTraceWnd->update(d->fullTraceWnd);
      else
        traceWnd_channelTraceReady(a ? 0 : 1);
      events &= ~(a ? TRACE_A_EVENT : TRACE_B_EVENT);
    } else if (events & FREQ_INFO_A_EVENT) {
      freqInfoEvent(0);
      events &= ~FREQ_INFO_A_EVENT;
    } else if (events & FREQ_INFO_B_EVENT) {
      freqInfoEvent(1);
      events &= ~FREQ_INFO_B_EVENT;
    } else if (events & BATTERY_EVENT) {
      batteryEvent();
      events &= ~BATTERY_EVENT;
    } else if (events & (START_EVENT | UNUSED_EVENT)) {
      // No work belongs to these here, but they must be cleared or the loop would end in the
      // assertion below.
      events &= ~(START_EVENT | UNUSED_EVENT);
    } else {
      // An unknown bit is never cleared by the tests above, so the function has to return or it
      // would loop forever.
      handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
      return;
    }
  }
}

void display_cycle(uint32_t events) {
  display_struct* d = display;
  if (d == nullptr || fpWindows == nullptr) return;
  // The windows are read under the layout lock; the event handlers and the keys take it in the
  // format routines they call (and give it up around waits on a channel).
  {
    DisplayLayoutGuard layout;
    ccdfRefresh(d);
    for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) measWnd_updateTamselMeas(p, finalMeasurement(p), keepFlag(p));
    initialColumn();
  }
  if (events != 0) display_dispatch(events);
  // In fast mode conditions, needles, engine service, information updates and item updates are
  // left out. Item bits and pending parameters stay set and are served in the first cycle after
  // fast mode ends.
  if (!display_fastMode()) {
    {
      DisplayLayoutGuard layout;
      display_poll();
      analogMeters();
    }
    popUpWnd* top = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
    // The engine is serviced without a pop-up or with one of these two kinds on top; any other
    // pop-up suspends it. The layout lock is not held here.
    if (top == nullptr || top->messageKind == 4 || top->messageKind == 11) {
      if (fp2Handle != nullptr) fp2Handle->service(fp2Handle);
      tamsel_updateScreens();
    }
    DisplayLayoutGuard layout;
    infoUpdateService(top != nullptr);
    if (isOpen(d->tagsWnd) || isOpen(d->gtcsWnd) || isOpen(d->fullTraceWnd) || top == nullptr)
      processWindowItemUpdates();
  }
  DisplayLayoutGuard layout;
  display_annunciators();
  if (!readBool(IST_QR_state, 0)) sarvek_flushSync();
}

int display_process() {
  display_initConditionTable();
  displayHandlers_setActiveWindow = display_setActiveWindow;
  displayHandlers_getNextMeasWindow = display_getNextMeasWindow;
  display_debugPrint("display_process started...\n");
  display_debugPrint("display_process waiting\n");
  // Given only after the condition table and the two handler pointers are set, so a task that
  // waits for it finds them ready.
  semGive(processReadySemaphore);
  UINT32 got = 0;
  // Waits for the start event alone. Other events that arrive earlier are kept and handled in the
  // first cycle.
  eventReceive(START_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
  // Without these objects the loop below still runs and counts, but display_cycle returns at once.
  if (display != nullptr && fpWindows != nullptr) {
    display_setDisplayFormat(fpWindows->displayFormat);
    sarvek_flushSync();
  } else {
    corvid1_printf(1, "display_process: no display object; nothing is drawn until one exists.\n");
  }
  display_debugPrint("display_process running\n");
  // The semaphore never leaves this function and is never given, so taking it always times out: it
  // serves as a plain sleep, and an event does not cut it short.
  SEM_ID sleeper = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  const int rate = sysClkRateGet();
  for (;;) {
    // With a clock of 60 ticks per second the default is 6 ticks, or 100 ms.
    const int ticks = displayCycleTicks.load() > 0 ? displayCycleTicks.load() : rate / 10;
    displayBetweenCycles = true;
    semTake(sleeper, ticks);
    displayBetweenCycles = false;
    UINT32 events = 0;
    // No waiting event is the normal case and not an error: the cycle runs with 0, since the
    // periodic work does not depend on events.
    if (eventReceive(DISPLAY_EVENT_MASK, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &events) != OK)
      events = 0;
    display_cycle(events);
    // Counted after the cycle, so a change in the number means that a whole cycle has finished.
    displayCycles.fetch_add(1);
  }
  return 0;
}
