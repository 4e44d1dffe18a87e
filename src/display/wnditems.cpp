/*
 * Turns instrument state into the labels and annunciators of the measurement windows at positions
 * 0 to 3. infoWindowUpdate takes a changed parameter and draws nothing: it marks window items by
 * bit, and may also leave the parameter with an open trace panel. The display_ update functions do
 * the drawing; they read the state afresh and return quietly when the position holds no window.
 * Item numbers keep one meaning throughout: 0 the frequency text, 1 to 4 duty cycle, range, offset
 * and relative, 5 and 6 the limits, 7 and 8 the trigger.
 */
#include "src/display/wnditems.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/fioLib.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/traceview.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr const char* kSource = "src/display/disp";

// Channels a function reads: bit 0 A, bit 1 B; 0 for the placeholders and unknown codes.
int channelsOf(int32_t function) {
  switch (function) {
    case 0: case 3: case 5: return 1;
    case 1: case 4: case 6: return 2;
    case 8: case 9: case 10: case 11: return 3;
    default: return 0;
  }
}
// Still returns 0 after the assertion, so a caller that goes on must cope with a function that
// reads no channel.
int channelsOrAssert(int32_t function) {
  const int c = channelsOf(function);
  if (c == 0) handle_assert_error("0", kSource, __LINE__);
  return c;
}

// Null covers both a missing display and a position out of range, so callers need one test only.
// The slot is loaded once and callers work on that copy; a layout change during a call doesn't
// switch them to another window halfway.
measWnd* windowAt(int position) {
  if (display == nullptr || position < 0 || position >= NUMBER_OF_WINDOWS) return nullptr;
  return std::atomic_ref<measWnd*>(display->measWnd[position]).load();
}
// An empty position normally holds the shared dummy window, not null, so both have to be ruled
// out.
bool inUse(int position) {
  measWnd* w = windowAt(position);
  return w != nullptr && w != display->dummyWnd;
}
// The parameter carries no channel or position, so the mark goes to every window in use. These
// bits are not item numbers: duty cycle is bit 7 here but item 1 when drawn.
void markInUse(int bit) {
  for (int p = 0; p < NUMBER_OF_WINDOWS; ++p)
    if (inUse(p)) display_markWindowItem(display, p, bit);
}
// Analog, dual-numeric and trace windows show no annunciators.
measWnd* annunciatorWindow(int position) {
  measWnd* w = windowAt(position);
  if (w == nullptr || w == display->dummyWnd) return nullptr;
  if (w->kind == MEASWND_ANALOG || w->kind == MEASWND_DUAL_NUMERIC || w->kind == MEASWND_TRACE) return nullptr;
  return w;
}
void showOrHide(measWnd* w, int item, bool on) {
  if (on)
    w->showItem(w, item);
  else
    w->hideItem(w, item);
}
// A channel setting of the function's channel, or of either for two-channel functions.
template <typename Pred>
bool anyChannel(int32_t function, Pred pred) {
  // For function 8 the mask is 3: channel 0 is asked first, and channel 1 only if that gives
  // false. An unknown function raises the assertion and yields false, which hides the item.
  const int c = channelsOrAssert(function);
  return ((c & 1) && pred(0)) || ((c & 2) && pred(1));
}

Channel* channelOf(int c) { return (c == 0 || c == 1) ? channels[c] : nullptr; }
const sensor* sensorOf(int c) {
  Channel* ch = channelOf(c);
  return ch != nullptr ? static_cast<const sensor*>(ch->sensorRecord) : nullptr;
}
window* calcWindow(int position) {
  Calculate* c = calc_instance();
  return c != nullptr ? c->windows[position & 3] : nullptr;
}
// A channel without a trigger counts as idle.
int32_t triggerState(int c) {
  Channel* ch = channelOf(c);
  return ch != nullptr && ch->trig != nullptr ? ch->trig->trigger_state.load() : TRIGGER_IDLE;
}
// Must hold before sourceLabel is called, since that indexes the label table with the value
// unchecked, apart from turning 6 into 2.
bool realSource(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 6; }
// Source 6 is the second external input: it shows the external letter.
const char* sourceLabel(int32_t s) { return trigSourLabel[s == 6 ? 2 : s]; }
// The slope is read at index 0 whichever channel is shown. A value outside 0 to 2 falls back to
// the first label, which keeps the table index in range.
const char* slopeLabel() {
  const int32_t slope = readEnum(IST_trig_slope, 0);
  return trigSlopeLabel[(slope >= 0 && slope <= 2) ? slope : 0];
}
// Item 7 carries the slope and item 8 the source. Without a real source neither has a meaning, so
// both go.
void showSlopeAndSource(measWnd* w, int channel) {
  const int32_t s = trigger_getTriggerSource(channel);
  if (!realSource(s)) {
    w->hideItem(w, 7);
    w->hideItem(w, 8);
    return;
  }
  w->setItemText(w, 7, slopeLabel());
  w->showItem(w, 7);
  w->setItemText(w, 8, sourceLabel(s));
  w->showItem(w, 8);
}
// The glyph takes over item 7, the slope's place, so the source in item 8 has to be hidden or it
// would stand beside an unrelated symbol.
void showStateGlyph(measWnd* w, const char* glyph) {
  w->hideItem(w, 8);
  w->setItemText(w, 7, glyph);
  w->showItem(w, 7);
}

// One feed of the function text: its channel letter, and its gate digit on the peak path with a
// real trigger source.
int feedPart(int position, int line, char* out) {
  const int32_t ch = readEnum(IST_calc_feedChannel, 2 * position + line);
  int n = 0;
  out[n++] = static_cast<char>('A' + (ch == 0 ? 0 : 1));
  Channel* c = channelOf(ch == 0 ? 0 : 1);
  window* w = calcWindow(position);
  // The remainder keeps the gate to a single digit, so a feed adds at most two characters. No
  // terminator is written; the caller adds it after the last part.
  if (c != nullptr && w != nullptr && scpi_isRealTrigSource(ch == 0 ? 0 : 1) && c->measMode.load() == PEAK_MODE)
    out[n++] = static_cast<char>('0' + w->line[line].gate.load() % 10);
  return n;
}

}  // namespace

void infoWindowUpdate(const Is_IdStruct* parameter) {
  if (parameter == nullptr) {
    handle_assert_error("istate != IS_NO_ISID", kSource, __LINE__);
    return;
  }
  if (display == nullptr) return;
  if (parameter == IST_sense_corr_dcycle_state) {
    markInUse(7);
  } else if (parameter == IST_range_setting) {
    markInUse(8);
  } else if (parameter == IST_sense_corr_gain2_state || parameter == IST_calc_gain_state) {
    markInUse(9);
  } else if (parameter == IST_calc_rel_state) {
    markInUse(10);
  } else if (parameter == IST_calc_measMode) {
    markInUse(1);
  } else if (parameter == IST_sense_sensorMode || parameter == IST_acquisitionMode || parameter == IST_trig_source ||
             parameter == IST_trig_slope || parameter == IST_final_measurement) {
    // The open trace panel (marker tags, gate/trace cursors, full width: the first open one)
    // takes it at the display task's next item pass.
    tagsWnd* t = display->tagsWnd;
    gtcsWnd* g = display->gtcsWnd;
    fullTraceWnd* f = display->fullTraceWnd;
    traceView* v = t != nullptr && t->isOpen   ? t->view
                   : g != nullptr && g->isOpen ? g->view
                   : f != nullptr && f->isOpen ? f->view
                                               : nullptr;
    // The parameter is stored before the flag is raised, so whoever sees the flag finds the
    // parameter already there.
    if (v != nullptr) {
      v->pendingParameter = parameter;
      v->pendingFlags.fetch_or(1);
    }
    for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) {
      if (!inUse(p)) continue;
      // Bit 0 stands for five different parameters, so the window must remember which one changed.
      // It is stored before the mark for the same reason as above.
      display->lastIst[p] = parameter;
      display_markWindowItem(display, p, 0);
    }
  } else {
    // A parameter newly routed here needs its own branch, or it ends in this assertion.
    handle_assert_error("0", kSource, __LINE__);
  }
}

void display_measurementUpdate(int position, int32_t function) {
  measWnd* w = windowAt(position);
  if (w == nullptr || w->kind == MEASWND_TRACE) return;
  const int c = channelsOrAssert(function);
  if (c == 0) return;
  // One channel outside acquisition mode 2 is enough: function 8 with A in mode 2 and B in mode 0
  // still signals.
  const bool live = ((c & 1) && trigger_getAcquisitionMode(0) != 2) || ((c & 2) && trigger_getAcquisitionMode(1) != 2);
  if (!live) return;
  static const uint32_t kEvents[NUMBER_OF_WINDOWS] = {WINDOW0_EVENT, WINDOW1_EVENT, WINDOW2_EVENT, WINDOW3_EVENT};
  // The index is in range because windowAt has already returned null for any other position.
  display_sendSignal(kEvents[position]);
}

void processFreqInfo(int channel) { display_sendSignal(channel != 0 ? FREQ_INFO_B_EVENT : FREQ_INFO_A_EVENT); }

// The buffer must hold at least 16 characters, as the size is fixed here and not passed in. Each
// unit starts slightly below its round value: 999996 Hz already passes the MHz limit and prints as
// "1.0MHz".
void formatFreq(int channel, char* out) {
  const double f = readState<double>(IST_conf_frequency, channel, nox_F64, 0.0);
  constexpr size_t kSize = 16;
  if (f >= 999995000000.0)
    std::snprintf(out, kSize, "%.1fTHz", f / 1e12);
  else if (f >= 999995000.0)
    std::snprintf(out, kSize, "%.1fGHz", f / 1e9);
  else if (f >= 999995.0)
    std::snprintf(out, kSize, "%.1fMHz", f / 1e6);
  else if (f >= 999.995)
    std::snprintf(out, kSize, "%.1fkHz", f / 1000.0);
  else
    std::snprintf(out, kSize, "%.1fHz", f);
}

// Builds one of six layouts from the sensor kind and the two table states. With no sensor the item
// is left as it was; display_nullFreqInfo is what hides it.
void display_processFreqInfo(int channel, int position) {
  const sensor* s = sensorOf(channel);
  measWnd* w = windowAt(position);
  if (s == nullptr || w == nullptr || s->kind.load() == SENSOR_KIND_NONE) return;
  char f[16];
  formatFreq(channel, f);
  const bool t2 = readBool(IST_sense_corr_cset2_state, channel);
  const int s2 = readState<uint16_t>(IST_sense_corr_cset2_sel, channel, nox_U16, 0);
  // Selection 0 gives A and 12 gives M; the remainder keeps it a capital letter, so 27 gives B.
  const char letter = static_cast<char>('A' + s2 % 26);
  char text[40];
  const bool tolvikOne = s->type.load() == SENSOR_TOLVIK && s->variant == 1;
  // These sensors show the frequency and at most the letter, never a cal factor or a table number.
  if (s->kind.load() != SENSOR_KIND_ANALOG && !tolvikOne) {
    if (t2)
      std::snprintf(text, sizeof text, "%s\n(%c)", f, letter);
    else
      std::snprintf(text, sizeof text, "%s", f);
  } else if (readBool(IST_sense_corr_cset_state, channel)) {
    // At 50 MHz with selection 3 and letter M the text is "50.0MHz", then "(3,M)" on the second
    // line.
    const int s1 = readState<uint16_t>(IST_sense_corr_cset_sel, channel, nox_U16, 0);
    if (t2)
      std::snprintf(text, sizeof text, "%s\n(%d,%c)", f, s1, letter);
    else
      std::snprintf(text, sizeof text, "%s\n(%d)", f, s1);
  } else {
    // The factor is stored as a ratio: 0.985 shows as "CF: 98.5%". The frequency appears here only
    // along with the letter.
    const double cf = 100.0 * readState<double>(IST_sense_corr_gain1_mag, channel, nox_F64, 1.0);
    if (t2)
      std::snprintf(text, sizeof text, "CF: %.1f%%\n%s(%c)", cf, f, letter);
    else
      std::snprintf(text, sizeof text, "CF: %.1f%%", cf);
  }
  w->setItemText(w, 0, text);
  w->showItem(w, 0);
}

void display_nullFreqInfo(int position) {
  measWnd* w = windowAt(position);
  if (w != nullptr) w->hideItem(w, 0);
}

// The samples match the six layouts of display_processFreqInfo, numbered from 1. They go to the
// active window and stay until its item 0 is next set or hidden.
void freqInfoTest(int n) {
  taskPrintf("freqInfoTest: %d\n", n);
  static const char* const kSamples[6] = {"CF: 199.9%",     "CF: 199.9%\n999.9GHz(M)", "999.9GHz\n(20)",
                                          "999.9GHz\n(20,M)", "999.9GHz",              "999.9GHz\n(M)"};
  if (n < 1 || n > 6 || fpWindows == nullptr) return;
  measWnd* w = windowAt(fpWindows->activeWindow);
  if (w == nullptr) return;
  w->setItemText(w, 0, kSamples[n - 1]);
  w->showItem(w, 0);
}

void display_limitsUpdate(int position) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  const bool on = readBool(IST_calc_lim_state, position);
  // Both items are set on every call, so a change from 1 to 2, or switching the limits off, also
  // clears the old mark.
  const int32_t value = readEnum(IST_limits, position);
  showOrHide(w, 5, on && value == 1);
  showOrHide(w, 6, on && value == 2);
}

void display_dutyCycleUpdate(int position, int32_t function) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  showOrHide(w, 1, anyChannel(function, [](int c) { return readBool(IST_sense_corr_dcycle_state, c); }));
}

void display_rangeHoldUpdate(int position, int32_t function) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  showOrHide(w, 2, anyChannel(function, [](int c) { return readEnum(IST_range_setting, c) != 0; }));
}

void display_offsetUpdate(int position, int32_t function) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  // The first state belongs to the window and is indexed by position, the second to the channel.
  // If the window's own is on, the function isn't looked at, so an unknown code raises no
  // assertion then.
  const bool on = readBool(IST_calc_gain_state, position) ||
                  anyChannel(function, [](int c) { return readBool(IST_sense_corr_gain2_state, c); });
  showOrHide(w, 3, on);
}

void display_relUpdate(int position) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  showOrHide(w, 4, readBool(IST_calc_rel_state, position));
}

// The letters come from the feed state, not from the function, which only decides between one feed
// and two and picks the separator. Function 8 with feeds A and B, both showing gates 1 and 2,
// gives "A1/B2".
void display_functionStringUpdate(int position, int32_t function) {
  measWnd* w = windowAt(position);
  if (w == nullptr || w == display->dummyWnd || w->kind == MEASWND_TRACE || w->kind == MEASWND_CCDF_TABLE) return;
  // The longest text is five characters, two feeds of two and a separator, plus the terminator.
  char text[8] = {};
  int n = 0;
  switch (function) {
    case 0: case 1:
      n = feedPart(position, 0, text);
      break;
    case 3: case 4: case 8: case 9: case 5: case 6: case 10: case 11: {
      n = feedPart(position, 0, text);
      const bool ratio = function == 3 || function == 4 || function == 8 || function == 9;
      text[n++] = ratio ? '/' : '-';
      n += feedPart(position, 1, text + n);
      break;
    }
    default:
      handle_assert_error("0", kSource, __LINE__);
      return;
  }
  text[n] = '\0';
  sarvek_reDrawText(w->labelText, text);
}

void display_feedStringUpdate(int position) {
  measWnd* w = windowAt(position);
  if (w == nullptr || fpWindows == nullptr) return;
  // Even positions lie in the upper frame and odd ones in the lower, so positions 1 and 3 share a
  // feed label.
  const int frame = position & 1;
  measWnd* target = nullptr;
  if (w->kind == MEASWND_TRACE)
    target = display->traceWnd[frame];
  else if (w->kind == MEASWND_CCDF_TABLE)
    target = display->ccdfTabWnd[frame];
  if (target == nullptr) return;
  const char text[2] = {static_cast<char>('A' + (fpWindows->traceFeed[frame] != 0 ? 1 : 0)), 0};
  sarvek_reDrawText(target->labelText, text);
}

void display_measModeUpdate(int position, int32_t function) {
  measWnd* w = windowAt(position);
  if (w == nullptr || w == display->dummyWnd || w->kind == MEASWND_TRACE) return;
  const int32_t mode1 = readEnum(IST_calc_measMode, 2 * position);
  const int32_t mode2 = readEnum(IST_calc_measMode, 2 * position + 1);
  const int32_t feed1 = readEnum(IST_calc_feedChannel, 2 * position);
  const int32_t feed2 = readEnum(IST_calc_feedChannel, 2 * position + 1);
  bool chosen = false, mixed = false;
  int32_t mode = 0;
  if (function > 1) {
    if (fpanel_isSensorOnPeakPath(feed1)) {
      chosen = true, mode = mode1;
    } else if (fpanel_isSensorOnPeakPath(feed2)) {
      chosen = true, mode = mode2;
    }
    // Differing modes hide the display even when only one feed is on the peak path: with modes 0
    // and 1 and only the second feed there, mode 1 is picked but not shown.
    mixed = mode1 != mode2;
  } else if (fpanel_isSensorOnPeakPath(feed1)) {
    chosen = true, mode = mode1;
  }
  if (chosen && !mixed)
    w->showMeasMode(w, mode);
  else
    w->hideMeasMode(w);
}

// Shows one channel's trigger even for two-channel functions: A if it is on the peak path,
// otherwise B. The parameter decides how much is redone, from a plain redraw to a new choice
// between glyph and slope with source.
void display_trigModeUpdate(const Is_IdStruct* parameter, int position, int32_t function) {
  measWnd* w = annunciatorWindow(position);
  if (w == nullptr) return;
  const int c = channelsOrAssert(function);
  if (c == 0) return;
  int channel = 0;
  bool peak = false, freeRun = false;
  if (c == 1 || c == 2) {
    channel = c == 1 ? 0 : 1;
    peak = fpanel_isSensorOnPeakPath(channel);
    freeRun = trigger_getAcquisitionMode(channel) == 2;
  } else if (fpanel_isSensorOnPeakPath(0)) {
    channel = 0, peak = true;
  } else {
    channel = 1, peak = fpanel_isSensorOnPeakPath(1);
  }
  // freeRun is set only for single-channel functions, so two-channel ones always go past this.
  if (!peak && freeRun) {
    w->hideItem(w, 7);
    w->hideItem(w, 8);
    return;
  }
  // The text stays as it is; the item is only drawn again.
  if (parameter == IST_final_measurement) {
    w->redrawItem(w, 7);
    return;
  }
  if (parameter == IST_trig_slope) {
    if (realSource(trigger_getTriggerSource(channel))) showSlopeAndSource(w, channel);
    return;
  }
  if (parameter != IST_sense_sensorMode && parameter != IST_acquisitionMode && parameter != IST_trig_source) return;
  const int32_t m = trigger_getAcquisitionMode(channel);
  const int32_t s = triggerState(channel);
  const bool stopped = s == TRIGGER_IDLE_STOPPED || s == TRIGGER_SINGLE_SHOT_STOPPED || s == TRIGGER_CONTINUOUS_STOPPED;
  // Mode 2 never shows slope and source. In mode 0 plain idle already gives "(", whereas mode 1
  // needs one of the stopped states for it: in TRIGGER_IDLE it still shows slope and source.
  if (m == 2)
    showStateGlyph(w, s == TRIGGER_CONTINUOUS_STOPPED ? "(" : "!");
  else if (m == 0 && (s == TRIGGER_IDLE || s == TRIGGER_IDLE_STOPPED || s == TRIGGER_SINGLE_SHOT_STOPPED))
    showStateGlyph(w, "(");
  else if (stopped)
    showStateGlyph(w, "(");
  else
    showSlopeAndSource(w, channel);
}
