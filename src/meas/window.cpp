/*
 * Runs a measurement window: it works out the result from channel data, checks it against limits,
 * keeps the messages shown in its place and lets tasks wait for a fresh reading. window_create
 * installs the functions as method pointers and calls reset, which loads the settings from the
 * parameters. Condition changes are only noted in two bit masks under conditionLock;
 * updateConditions later applies them to the display. Results, validity and waiters are exchanged
 * with other tasks under the task lock, and window_update wakes the waiters once its result is
 * valid and no setting changed meanwhile.
 */
#include "src/meas/window.h"

#include <cfloat>
#include <new>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/recorder.h"
#include "src/scpi/status_init.h"

// Gives the even bit of a condition code; channel 1 uses the odd bit above it. Code 26 maps to 8,
// so channel 1 has bit 9. Several codes share a bit, such as 0 and 15.
const uint16_t conditionMapping[30] = {0, 2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 999,
                                       0, 2,  4,  6,  14, 16, 18, 20, 22, 24, 26, 8,  10, 12, 999};

namespace {

constexpr const char* kFile = "src/meas/window";
// The SCPI not-a-number value. Either sign marks a missing reading.
constexpr double kInvalid = 9.91e37;
// Indexed by window number and not in rising order: window 1 has 0x40 and window 2 has 0x20.
constexpr uint32_t kEventBits[4] = {0x10, 0x40, 0x20, 0x80};
constexpr uint32_t kTraceBits = 0x3C00;                 // bits 10..13
constexpr uint32_t kMeterBits = 0x3FFu | 0xFFFC0000u;   // bits 0..9 and 18..31

const char* const kNoSensor[2] = {"No Sensor ChA", "No Sensor ChB"};
const char* const kNoSensorEither = "No Sensor ChA or B";
const char* const kZero[2] = {"Please Zero ChA", "Please Zero ChB"};
const char* const kCal[2] = {"Please Cal ChA", "Please Cal ChB"};
const char* const kZeroCal[2] = {"Please Zero+Cal ChA", "Please Zero+Cal ChB"};

void fail(const char* expression, int line) { handle_assert_error(expression, kFile, line); }

// As window_update uses them, codes 0 and 1 show one operand, 3 to 6 combine two operands but
// count as one-channel, and 8 to 11 are two-channel functions.
bool twoOperands(int32_t f) { return f > 2; }
bool oneChannel(int32_t f) { return f < 7; }
bool twoChannel(int32_t f) { return f > 7; }
bool invalidValue(double v) { return v == kInvalid || v == -kInvalid; }

// Gives null for a number outside 0 and 1 as well as for an absent channel, so the helpers below
// test the result only once.
Channel* channelOf(int32_t c) { return (c == 0 || c == 1) ? channels[c] : nullptr; }
// A sensor record of kind 2 counts as no sensor.
bool hasSensor(int32_t c) {
  Channel* ch = channelOf(c);
  return ch != nullptr && ch->sensorRecord != nullptr && ch->sensorRecord->kind.load() != 2;
}
bool dataValid(int32_t c) {
  Channel* ch = channelOf(c);
  return ch != nullptr && ch->dataValid.load() != 0;
}
// A channel with a single measurement under way: its result is still to come.
bool measuring(int32_t c) {
  Channel* ch = channelOf(c);
  return ch != nullptr && ch->measInProgress.load() != 0 && ch->initiationMode.load() == INITIATION_TRIGGERED;
}
int32_t acquisitionMode(int32_t c) {
  Channel* ch = channelOf(c);
  return ch != nullptr && ch->trig != nullptr ? ch->trig->acquisitionMode.load() : 0;
}

Calculate* calcOf(window* w) { return static_cast<Calculate*>(w->calc); }
// Four windows fall onto two frame positions: windows 0 and 2 ask about position 0, windows 1 and
// 3 about position 1.
int displayWindow(const window* w) { return w->number & 1; }
bool traceWindow(const window* w) { return displayPort_frameWindowKind(displayWindow(w)) == 4; }
int traceChannel(const window* w) { return displayPort_frameChannel(displayWindow(w)) == 0 ? 0 : 1; }

// The zero/cal text of a channel; null when it needs neither (the text is then left as it was).
const char* zeroCalText(int32_t c) {
  Channel* ch = channelOf(c);
  // An absent channel counts as neither zeroed nor calibrated and gets the combined text.
  const bool zeroed = ch != nullptr && ch->zeroed != 0;
  const bool calibrated = ch != nullptr && ch->calibrated != 0;
  if (!zeroed && !calibrated) return kZeroCal[c & 1];
  if (!zeroed) return kZero[c & 1];
  if (!calibrated) return kCal[c & 1];
  return nullptr;
}

// ---- conditions (Part: window condition messages) -------------------------------------------

bool window_usesChannel(window* w, int32_t channel) {
  return w->function.load() >= 7 || w->line[0].channel.load() == channel;
}

// Marks one bit; with `show` the next update shows it, else hides it. Under the condition lock.
void requestToggle(window* w, int bit, bool show) {
  // A pending bit means "flip the shown state at the next update". To show, the shown bit is
  // therefore cleared first, and to hide, it is set first, so the flip ends in the wanted state
  // and redraws even if nothing changed.
  const uint32_t m = 1u << bit;
  if (show)
    w->shownConditions.fetch_and(~m);
  else
    w->shownConditions.fetch_or(m);
  w->pendingToggles.fetch_or(m);
}

// Codes 15 and 26 with their trace forms 27 and 28; 19 and 20 only when the bit changes.
bool requestCondition(window* w, int code, int channel, bool set) {
  if (code == NO_SENSOR_CONDITION || code == ZERO_CAL_NEEDED_CONDITION) {
    std::lock_guard<std::mutex> g(w->conditionLock);
    // The meter form is marked only when the window uses the channel; the trace form below depends
    // solely on the frame's channel. Both are marked under one lock, so an update sees them
    // together.
    if (window_usesChannel(w, channel)) requestToggle(w, conditionMapping[code] + (channel != 0 ? 1 : 0), set);
    const int traceCode = code == NO_SENSOR_CONDITION ? TRACE_NO_SENSOR_CONDITION : TRACE_ZERO_CAL_NEEDED_CONDITION;
    const int tc = traceChannel(w);
    if (channel == tc) requestToggle(w, conditionMapping[traceCode] + tc, set);
    return true;
  }
  if (code == LOWER_LIMIT_FAIL_CONDITION || code == UPPER_LIMIT_FAIL_CONDITION) {
    // Any other channel number would shift the mask onto a neighbouring condition's bit.
    if (channel != 0 && channel != 1) {
      fail("0", __LINE__);
      return true;
    }
    const uint32_t m = 1u << (conditionMapping[code] + channel);
    std::lock_guard<std::mutex> g(w->conditionLock);
    const bool shown = (w->shownConditions.load() & m) != 0;
    if (shown != set) w->pendingToggles.fetch_or(m);
    return true;
  }
  // An unknown code is reported by the return value, and the callers raise the assert with the
  // lock released.
  return false;
}

void window_setConditions(window* w, int code, int channel) {
  if (!requestCondition(w, code, channel, true)) fail("0", __LINE__);
}

void window_clearConditions(window* w, int code, int channel) {
  if (!requestCondition(w, code, channel, false)) {
    meas_debugPrint("window_clearConditions: unrecognised condition %d\n", code);
    fail("0", __LINE__);
  }
}

bool window_hasPendingConditions(window* w) { return w->pendingToggles.load() != 0; }

// Type 0 clears the meter conditions and type 1 the trace conditions. Only bits now shown are
// marked, since marking a hidden one would make the next update show it.
void window_clearAllConditions(window* w, int type) {
  uint32_t bits;
  if (type == 0)
    bits = 0x0FFFFFFFu & ~kTraceBits;
  else if (type == 1)
    bits = kTraceBits;
  else {
    fail("0", __LINE__);
    return;
  }
  std::lock_guard<std::mutex> g(w->conditionLock);
  w->pendingToggles.fetch_or(w->shownConditions.load() & bits);
}

// The texts and the shown flag are copied under the lock, so they belong together. The lines may
// be null when no condition is shown.
bool window_getCondition(window* w, int type, const char** line1, const char** line2) {
  if (type < 0 || type >= NUMBER_OF_CONDITION_DATA_TYPES) {
    fail("type < NUMBER_OF_CONDITION_DATA_TYPES", __LINE__);
    return false;
  }
  std::lock_guard<std::mutex> g(w->conditionLock);
  const window_condition_text& t = w->conditionText[type];
  if (line1 != nullptr) *line1 = t.line1;
  if (line2 != nullptr) *line2 = t.line2;
  return t.shown != 0;
}

// Under the condition lock (the masks are read).
bool window_noConditionsShown(window* w, int type) {
  const uint32_t shown = w->shownConditions.load();
  if (type == 0) {
    // Even bits belong to channel 0 and odd ones to channel 1: 0x55555555 keeps channel 0's
    // conditions when the window does not use channel 1, and 0xAAAAAAAA does the reverse.
    uint32_t bits = kMeterBits;
    const bool a = window_usesChannel(w, 0), b = window_usesChannel(w, 1);
    if (a && !b) bits &= 0x55555555u;
    if (b && !a) bits &= 0xAAAAAAAAu;
    return (shown & bits) == 0;
  }
  if (type == 1) {
    uint32_t bits = 0xFFFFFFFFu;
    if (traceChannel(w) == 0)
      bits = (1u << 10) | (1u << 12);
    else if (window_usesChannel(w, 1))
      bits = (1u << 11) | (1u << 13);
    return (shown & bits) == 0;
  }
  return true;
}

void setMeterText(window* w, const char* line2, bool draw) {
  window_condition_text& t = w->conditionText[0];
  // A null text keeps the line already stored, so the message can be redrawn without choosing a
  // text again.
  if (line2 != nullptr) t.line2 = line2;
  t.line1 = "!";
  t.shown = 1;
  if (draw) displayPort_redrawMessage(displayWindow(w), t.line1, t.line2);
}

// Returns false for a bit outside every condition (the caller asserts after unlocking).
bool window_showCondition(window* w, int bit, int channel) {
  // Runs with conditionLock held, as window_hideCondition does. The lock is a plain mutex, so
  // nothing called from here may set, clear or read conditions through the window's methods.
  // Removing the channel from the bit gives the even base: bit 9 for channel 1 is base 8.
  const int base = bit - channel;
  const bool trace = traceWindow(w);
  const int dw = w->number;   // the display window of the same position
  switch (base) {
    case 0:
    case 8: {
      if (!window_usesChannel(w, channel)) return true;
      if (!trace) {
        displayPort_showMessagePane(dw);
        // The message takes the place of the reading, so the old result must not stay valid behind
        // it.
        w->invalidate(w);
      }
      const char* text;
      if (base == 0) {
        recorder* r = w->recorder.load();
        // A recorder that is on is brought to zero when the sensor goes missing, rather than
        // holding its last level.
        if (r != nullptr && r->isOn(r)) r->zero(r);
        text = (!hasSensor(0) && !hasSensor(1) && twoChannel(w->function.load())) ? kNoSensorEither
                                                                                   : kNoSensor[channel & 1];
      } else {
        text = zeroCalText(channel);
      }
      // In a trace window the text is stored without being drawn; getCondition still returns it.
      setMeterText(w, text, !trace);
      return true;
    }
    case 10:
    case 12: {
      if (channel != traceChannel(w)) return true;
      if (trace) displayPort_showMessagePane(dw);
      window_condition_text& t = w->conditionText[1];
      const char* text = base == 10 ? kNoSensor[channel & 1] : zeroCalText(channel);
      if (text != nullptr) t.line2 = text;
      t.line1 = "!";
      t.shown = 1;
      if (trace) displayPort_redrawMessage(dw, t.line1, t.line2);
      return true;
    }
    case 14:
      // Base 14 is the lower limit and base 16 the upper: they use indicators 6 and 5 and write 2
      // and 1 to the limits parameter, and hiding either writes 0.
      displayPort_showIndicator(dw, 6);
      writeEnum(IST_limits, w->number, 2);
      return true;
    case 16:
      displayPort_showIndicator(dw, 5);
      writeEnum(IST_limits, w->number, 1);
      return true;
    default:
      meas_debugPrint("window_showCondition: mappingCond = %d \n", base);
      return false;
  }
}

bool window_hideCondition(window* w, int bit, int channel) {
  const int base = bit - channel;
  const bool trace = traceWindow(w);
  const int dw = w->number;   // the display window of the same position
  const int other = 1 - (channel & 1);
  switch (base) {
    case 0:
    case 8: {
      if (!window_usesChannel(w, channel)) return true;
      window_condition_text& t = w->conditionText[0];
      const bool two = twoChannel(w->function.load());
      // In a two-channel window, the message line passes to the other channel if that one still
      // lacks a sensor, or, for base 8, still needs a zero or calibration.
      if (base == 0 && two && !hasSensor(other)) t.line2 = kNoSensor[other];
      if (base == 8 && two && hasSensor(other)) {
        const char* text = zeroCalText(other);
        if (text != nullptr) t.line2 = text;
      }
      // The caller has already cleared this bit in the shown mask, so the test covers just the
      // conditions that remain. The pane goes away only with the last one.
      if (window_noConditionsShown(w, 0)) {
        if (!trace) displayPort_hideMessagePane(dw);
        t.shown = 0;
        t.line1 = nullptr;
        t.line2 = nullptr;
      } else {
        setMeterText(w, nullptr, !trace);
      }
      return true;
    }
    case 10:
    case 12:
      if (channel != traceChannel(w)) return true;
      if (window_noConditionsShown(w, 1)) {
        if (trace) displayPort_hideMessagePane(dw);
        w->conditionText[1] = {0, nullptr, nullptr};
      }
      return true;
    case 14:
      displayPort_hideIndicator(dw, 6);
      writeEnum(IST_limits, w->number, 0);
      return true;
    case 16:
      displayPort_hideIndicator(dw, 5);
      writeEnum(IST_limits, w->number, 0);
      return true;
    default:
      return false;
  }
}

void window_updateConditions(window* w) {
  // While a pop-up is shown, the toggles stay pending and are handled by a later update.
  if (displayPort_popUpShown()) return;
  bool bad = false;
  {
    std::lock_guard<std::mutex> g(w->conditionLock);
    while (!bad && w->pendingToggles.load() != 0) {
      // Works from the highest bit down. With bits 8 and 0 pending, the zero/cal message is
      // handled first and the missing sensor last, so the sensor text is the one left on the
      // message line.
      const int b = findHighestBit(w->pendingToggles.load(), 16);
      const uint32_t m = 1u << b;
      const int channel = b & 1;
      const int tc = traceChannel(w);
      const int32_t f = w->function.load();
      const int32_t feed = w->line[0].channel.load();
      if (w->shownConditions.load() & m) {
        // Both masks are brought up to date before drawing, because the partner test and
        // window_noConditionsShown rely on the new state.
        w->shownConditions.fetch_and(~m);
        w->pendingToggles.fetch_and(~m);
        // The same condition on the other channel: bit 8 pairs with bit 9.
        const uint32_t partner = 1u << (channel == 0 ? b + 1 : b - 1);
        const bool partnerShown = (w->shownConditions.load() & partner) != 0;
        bool hide;
        // Hides when the one-channel window is fed by this channel, when it is the trace channel,
        // or when the partner is not shown. Otherwise only the mask changes and the display stays
        // as it is.
        if (channel == 0)
          hide = (oneChannel(f) && feed == 0) || tc == 0 || !partnerShown;
        else
          hide = (oneChannel(f) && feed == 1) || tc != 0 || !partnerShown;
        if (hide) bad = !window_hideCondition(w, b, channel);
      } else {
        w->shownConditions.fetch_or(m);
        w->pendingToggles.fetch_and(~m);
        bool show;
        // With limit checking on, a limit failure is shown whatever channel feeds the window.
        if ((b == 14 || b == 16) && readBool(IST_calc_lim_state, w->number))
          show = true;
        else if (channel == 0)
          show = feed == 0 || tc == 0 || twoChannel(f);
        else
          show = feed == 1 || tc != 0 || twoChannel(f);
        if (show) bad = !window_showCondition(w, b, b == 14 || b == 16 ? 0 : channel);
      }
    }
  }
  if (bad) fail("0", __LINE__);
}

// ---- readings (Part: measurement windows) ----------------------------------------------------

void window_invalidate(window* w) {
  // Stores the negative form of the marker; invalidValue accepts both, and window_checkLimits
  // takes the magnitude.
  writeState<double>(IST_final_measurement, w->number, nox_F64, -kInvalid);
  w->resultValid = 0;
  displayPort_showNoReading(w->number);
}

double window_applyGain(window* w, double value) {
  if (!readBool(IST_calc_gain_state, w->number)) return value;
  return value * readState<double>(IST_calc_gain_mag, w->number, nox_F64, 1.0);
}

double window_applyRelative(window* w, double value) {
  if (!readBool(IST_calc_rel_state, w->number)) return value;
  const double ref = readState<double>(IST_calc_rel_mag_watts, w->number, nox_F64, 1.0);
  // A zero reference cannot be divided by; the largest double stands for the infinite ratio.
  if (ref == 0.0) return DBL_MAX;
  return value / ref;
}

// Works in a fixed order: operands, function, gain, relative, stored result, then validity and
// waiters, and last the recorder. Gain and relative are skipped for an invalid reading, which is
// stored as it is.
void window_update(window* w) {
  // A request that comes while this result is worked out (a new function or feed) leaves it
  // not valid: the request's own calculation follows.
  w->settingsChanged = 0;
  const int32_t f = w->function.load();
  double a = 0.0, b = 0.0;
  bool invalid = false;
  if (twoOperands(f)) {
    // Both operands are read under one lock, so the channel task cannot change one between the two
    // reads.
    taskLock();
    a = window_operand(w, 0);
    b = window_operand(w, 1);
    taskUnlock();
    invalid = invalidValue(a) || invalidValue(b);
  }
  double v;
  bool difference = false;
  switch (f) {
    case 0:
    case 1:
      taskLock();   // the channel task writes its result under the task lock
      v = window_operand(w, 0);
      taskUnlock();
      invalid = invalidValue(v);
      break;
    case 3: case 4: case 8: case 9:
      // An invalid operand is tested before the division, so the marker never enters the
      // arithmetic; a zero divisor gives DBL_MAX.
      v = invalid ? kInvalid : (b == 0.0 ? DBL_MAX : a / b);
      break;
    case 5: case 6: case 10: case 11:
      v = invalid ? kInvalid : a - b;
      difference = true;
      break;
    default:
      fail("0", __LINE__);
      return;
  }
  if (!invalid) {
    v = window_applyGain(w, v);
    // Kept after the gain and before the relative step, so the absolute value remains available
    // when the relative mode is on.
    writeState<double>(IST_preRel_measurement, w->number, nox_F64, v);
    v = window_applyRelative(w, v);
    // Condition 9 marks a difference of exactly zero while fpUnits is not 1; any other valid
    // result clears it.
    if (difference && v == 0.0 && readEnum(IST_fpUnits, w->number) != 1)
      displayPort_setCondition(9, w->number);
    else
      displayPort_clearCondition(9, w->number);
  }
  writeState<double>(IST_final_measurement, w->number, nox_F64, v);
  const int32_t c1 = w->line[0].channel.load();
  taskLock();
  // If a setting changed during the calculation, the flags and the waiters are left untouched:
  // this result belongs to the old settings.
  if (w->settingsChanged.load() == 0) {
    if (oneChannel(f)) {
      w->resultValid = dataValid(c1) ? 1 : 0;
      if (acquisitionMode(c1) == 0) w->measInProgress = 0;
    } else {
      // A two-channel result is valid only with data from both channels, but one channel in
      // acquisition mode 0 is enough to end the measurement.
      w->resultValid = dataValid(0) && dataValid(1) ? 1 : 0;
      if (acquisitionMode(0) == 0 || acquisitionMode(1) == 0) w->measInProgress = 0;
    }
    w->calcRequested = 0;
    // Waiters sleep on through a result that is not valid; they are released by a later valid one
    // or by their own time limit.
    if (w->resultValid.load()) window_wakeWaiters(w);
  }
  taskUnlock();
  recorder* r = w->recorder.load();
  if (r != nullptr && r->isOn(r)) r->output(r, v);
}

void window_checkLimits(window* w) {
  // Mode 1 clears the fail count and flag on every check; mode 2 clears them once and then sets
  // itself back to 0. This happens even when limit checking is off.
  const int32_t clearAuto = readEnum(IST_calc_lim_clear_auto, w->number);
  if (clearAuto == 1 || clearAuto == 2) {
    writeState<uint16_t>(IST_calc_lim_fco, w->number, nox_U16, 0);
    writeBool(IST_calc_lim_fail, w->number, false);
    if (clearAuto == 2) writeEnum(IST_calc_lim_clear_auto, w->number, 0);
  }
  if (!readBool(IST_calc_lim_state, w->number)) return;
  double v = readState<double>(IST_final_measurement, w->number, nox_F64, kInvalid);
  // An invalid reading is replaced by a figure derived from the largest allowed upper limit, so it
  // is tested like a very large reading instead of being skipped.
  if (v == kInvalid) v = readState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1e20) + 100.0;
  // Limits apply to the magnitude: a result of -5 is tested as 5.
  if (v < 0) v = -v;
  // Called once for each limit that fails. With an upper limit of 1 and a lower limit of 5, a
  // reading of 3 fails both and adds 2. The count is 16 bits wide and goes from 65535 back to 0.
  auto countFail = [w] {
    const uint16_t n = readState<uint16_t>(IST_calc_lim_fco, w->number, nox_U16, 0);
    writeState<uint16_t>(IST_calc_lim_fco, w->number, nox_U16, static_cast<uint16_t>(n + 1));
    writeBool(IST_calc_lim_fail, w->number, true);
  };
  if (v > readState<double>(IST_calc_lim_upp, w->number, nox_F64, 0.0)) {
    w->setConditions(w, UPPER_LIMIT_FAIL_CONDITION, 0);
    status_report_window(230, w->number);
    countFail();
  } else {
    w->clearConditions(w, UPPER_LIMIT_FAIL_CONDITION, 0);
    status_report_window(231, w->number);
  }
  if (v < readState<double>(IST_calc_lim_low, w->number, nox_F64, 0.0)) {
    w->setConditions(w, LOWER_LIMIT_FAIL_CONDITION, 0);
    status_report_window(228, w->number);
    countFail();
  } else {
    w->clearConditions(w, LOWER_LIMIT_FAIL_CONDITION, 0);
    status_report_window(229, w->number);
  }
}

}  // namespace

// Registers a task once; a second call finds its slot and succeeds. Slot value 0 means free. The
// search and the store are separate steps, so the caller holds the task lock, and false tells it
// that every slot is taken.
bool window_addWaiter(window* w, int task) {
  std::atomic<int>* free = nullptr;
  for (std::atomic<int>& slot : w->waiters) {
    const int t = slot.load();
    if (t == task) return true;
    if (t == 0 && free == nullptr) free = &slot;
  }
  if (free == nullptr) return false;
  *free = task;
  return true;
}

void window_removeWaiter(window* w, int task) {
  for (std::atomic<int>& slot : w->waiters)
    if (slot.load() == task) slot = 0;
}

void window_wakeWaiters(window* w) {
  for (std::atomic<int>& slot : w->waiters) {
    // Taking the task and freeing the slot in one step means that each registration receives one
    // event at most.
    const int t = slot.exchange(0);
    if (t != 0) eventSend(t, w->completeEvent);
  }
  // Counted once every slot is free: a waiter that polls the count finds the wake whole.
  w->wakeCount.fetch_add(1);
}

void window_wakeWaiter(window* w, int task) {
  // Zero marks a free slot, so it would match every empty one.
  if (task == 0) return;
  for (std::atomic<int>& slot : w->waiters) {
    // Set anew for each slot because a failed exchange overwrites t with the slot's content. The
    // event is sent only if this call freed the slot, so a wake-up running at the same time does
    // not send it twice.
    int t = task;
    if (slot.compare_exchange_strong(t, 0)) eventSend(task, w->completeEvent);
  }
}

void window_clearWaiters(window* w) {
  for (std::atomic<int>& slot : w->waiters) slot = 0;
}

int window_waiterCount(const window* w) {
  int n = 0;
  for (const std::atomic<int>& slot : w->waiters) n += slot.load() != 0 ? 1 : 0;
  return n;
}

bool window_isWaiter(const window* w, int task) {
  for (const std::atomic<int>& slot : w->waiters)
    if (slot.load() == task) return true;
  return false;
}

namespace {

// Returns at once when nothing is under way or the held result is good enough; otherwise registers
// the calling task and sleeps until window_wakeWaiters, loss of a sensor or the time limit. A
// negative timeout waits without limit, and zero times out immediately if a wait is needed.
int16_t windowWaitMeasComplete(window* w, int timeoutTicks) {
  taskLock();
  // The window's own flag can be cleared by a calculation of older data that the calculate task
  // takes up after the channel started its measurement: the channel's flag says it is under way.
  const int32_t fn = w->function.load();
  const bool channelMeasuring =
      oneChannel(fn) ? measuring(w->line[0].channel.load()) : (measuring(0) || measuring(1));
  // A channel without a sensor measures nothing, whatever its trigger state says.
  auto sensorless = [w, fn] {
    return oneChannel(fn) ? !hasSensor(w->line[0].channel.load()) : (!hasSensor(0) || !hasSensor(1));
  };
  // Nothing more will arrive, so the answer depends on the result already held.
  if (sensorless() || (!w->measInProgress.load() && !w->calcRequested.load() && !channelMeasuring)) {
    const bool valid = w->resultValid.load() != 0;
    taskUnlock();
    return valid ? hap_OK : HAP_DATA_CORRUPT_OR_STALE;
  }
  if (w->resultValid.load()) {
    // A valid result is accepted as it stands unless the acquisition mode is 2, which calls for a
    // new reading. A two-channel window waits only when both channels are in mode 2.
    const int32_t f = w->function.load();
    const bool settled = oneChannel(f) ? acquisitionMode(w->line[0].channel.load()) != 2
                                       : (acquisitionMode(0) != 2 || acquisitionMode(1) != 2);
    if (settled) {
      taskUnlock();
      return hap_OK;
    }
  }
  // Every waiting task is woken by the next fresh reading, however many fetch this window.
  const int self = taskIdSelf();
  const bool registered = window_addWaiter(w, self);
  const uint32_t wakes = w->wakeCount.load();
  UINT32 stale = 0;
  // Discards an event left over from an earlier wait, which would end this one at once. The task
  // lock is still held, so no wake-up through window_update can fall between registering and this
  // step.
  eventReceive(w->completeEvent, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &stale);
  taskUnlock();
  // The wait runs in slices: a sensor unplugged meanwhile ends its measurement without a result.
  const int slice = sysClkRateGet() > 2 ? sysClkRateGet() / 2 : 1;
  int left = timeoutTicks;
  // Every slot taken: the wait polls the wake count each tick instead.
  while (timeoutTicks < 0 || left > 0) {
    int ticks = 1;
    if (registered) {
      ticks = timeoutTicks < 0 || left > slice ? slice : left;
      UINT32 got = 0;
      if (eventReceive(w->completeEvent, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, ticks, &got) == OK) return hap_OK;
    } else {
      taskDelay(ticks);
      // The count was read under the lock before waiting, so any change since means a fresh
      // reading.
      if (w->wakeCount.load() != wakes) return hap_OK;
    }
    if (timeoutTicks >= 0) left -= ticks;
    if (sensorless()) {
      taskLock();
      // The slot is given back on every exit without a wake-up; otherwise the task would later be
      // sent an event it no longer waits for.
      window_removeWaiter(w, self);
      taskUnlock();
      return HAP_DATA_CORRUPT_OR_STALE;
    }
  }
  taskLock();
  window_removeWaiter(w, self);
  taskUnlock();
  meas_debugPrint("waitMeasComplete(): window %d meas timed out\n", w->number);
  return hap_systemError;
}

void window_setFunction(window* w, int32_t function) {
  calc_setWindowFunction(calcOf(w), w->number, function);
}

void window_measModeChanged(window* w) {
  bool counts = false;
  for (int l = 0; l < 2; ++l) {
    const int32_t m = readEnum(IST_calc_measMode, 2 * w->number + l);
    if (m != w->line[l].measType.load()) {
      w->line[l].measType = m;
      if (l == 0 || w->function.load() > 1) counts = true;
    }
  }
  if (counts) {
    calc_requestWindowResult(calcOf(w), w->number);
    displayPort_markWindowItem(w->number, 1);
  }
}

void window_gateChanged(window* w, int line) {
  const int l = line != 0 ? 1 : 0;
  const uint8_t g = readState<uint8_t>(IST_calc_gateNumber, 2 * w->number + l, nox_U8, 1);
  // An unchanged gate ends here, which avoids a needless calculation and redraw.
  if (g == w->line[l].gate.load()) return;
  w->line[l].gate = g;
  calc_requestWindowResult(calcOf(w), w->number);
  displayPort_markWindowItem(w->number, 5);
}

// A window drives one recorder at most, so it is detached from the other before being attached.
// Any selection besides 0 and 1 detaches both.
void window_setRecorderOutput(window* w, int32_t selection, bool turnOn) {
  recorder* a = recorders[0];
  recorder* b = recorders[1];
  // 4 means that no window was displaced, as window numbers end at 3.
  int32_t previous = 4;
  switch (selection) {
    case 0:
      if (b != nullptr) b->detach(b, w, turnOn);
      if (a != nullptr) previous = a->attach(a, w, turnOn);
      break;
    case 1:
      if (a != nullptr) a->detach(a, w, turnOn);
      if (b != nullptr) previous = b->attach(b, w, turnOn);
      break;
    default:
      if (a != nullptr) a->detach(a, w, turnOn);
      if (b != nullptr) b->detach(b, w, turnOn);
      break;
  }
  // The window that had the recorder before gets its output parameter set to 2, which selects
  // neither recorder, so two windows never claim the same one.
  if (previous >= 0 && previous < 4 && previous != w->number) writeEnum(IST_calc_recorderOutput, previous, 2);
}

void window_reset(window* w) {
  {
    std::lock_guard<std::mutex> g(w->conditionLock);
    w->shownConditions = 0;
    w->pendingToggles = 0;
    // The masks and the texts are reset together under the lock, so no toggle from before the
    // reset can act on the emptied texts.
    for (auto& t : w->conditionText) t = {0, nullptr, ""};
  }
  w->function = readEnum(IST_function, w->number);
  for (int l = 0; l < 2; ++l) {
    const int32_t e = 2 * w->number + l;
    w->line[l].channel = readEnum(IST_calc_feedChannel, e);
    w->line[l].gate = readState<uint8_t>(IST_calc_gateNumber, e, nox_U8, 1);
    w->line[l].measType = readEnum(IST_calc_measMode, e);
  }
  const int32_t out = readEnum(IST_calc_recorderOutput, w->number);
  if (out == 0 || out == 1) {
    recorder* r = recorders[out];
    // Attached with false: the reset restores the connection without asking for the recorder to be
    // turned on.
    if (r != nullptr) r->attach(r, w, false);
  }
  w->invalidate(w);
  taskLock();
  // Registered tasks are dropped without an event; a task still waiting then runs to its time
  // limit or to the loss of its sensor.
  window_clearWaiters(w);
  taskUnlock();
  w->calcRequested = 0;
  w->settingsChanged = 0;
  w->enabled = 1;
}

}  // namespace

// Returns the channel's average result, or a gate result in peak mode and for sensors of kind 1
// and type 8. The channel task writes these under the task lock, so callers hold it while reading.
double window_operand(const window* w, int line) {
  Channel* ch = channelOf(w->line[line & 1].channel.load());
  if (ch == nullptr) return kInvalid;
  const sensor* s = ch->sensorRecord;
  const bool gate = ch->measMode.load() == PEAK_MODE ||
                    (s != nullptr && s->kind.load() == 1 && static_cast<int32_t>(s->type.load()) == 8);
  if (!gate) return ch->averageResult;
  const int g = w->line[line & 1].gate.load();
  const int m = w->line[line & 1].measType.load();
  // Gates count from 1 to 4 and measurement types from 0 to 7; anything else would index outside
  // the results and gives the invalid marker.
  if (g < 1 || g > 4 || m < 0 || m > 7) return kInvalid;
  return ch->gateResults[g - 1][m];
}

// Returns null for a number outside 0 to 3 or when memory runs out, after raising an assert. The
// caller owns the window and releases it with window_delete.
window* window_create(int32_t id, Calculate_Tag* calc) {
  if (id < 0 || id > 3) {
    fail("NOX_FALSE", __LINE__);
    return nullptr;
  }
  window* w = new (std::nothrow) window;
  if (w == nullptr) {
    fail("window != NULL", __LINE__);
    return nullptr;
  }
  w->calc = calc;
  w->number = id;
  w->completeEvent = WINDOW_COMPLETE_EVENT_BIT;
  w->calcEventBit = kEventBits[id];
  for (std::atomic<int>& slot : w->waiters) slot = 0;
  w->wakeCount = 0;
  w->resultValid = 0;
  w->measInProgress = 0;
  w->calcRequested = 0;
  w->enabled = 1;
  w->settingsChanged = 0;
  // Plain starting values, so every field is defined before the method pointers are set; reset
  // then replaces function, channels, gates and types with the stored parameters.
  w->function = 0;
  for (auto& l : w->line) {
    l.channel = 0;
    l.gate = 1;
    l.measType = 0;
  }
  w->shownConditions = 0;
  w->pendingToggles = 0;
  w->recorder = nullptr;
  w->usesChannel = window_usesChannel;
  w->reset = window_reset;
  w->setFunction = window_setFunction;
  w->setConditions = window_setConditions;
  w->clearConditions = window_clearConditions;
  w->hasPendingConditions = window_hasPendingConditions;
  w->updateConditions = window_updateConditions;
  w->clearAllConditions = window_clearAllConditions;
  w->getCondition = window_getCondition;
  w->invalidate = window_invalidate;
  w->update = window_update;
  w->checkLimits = window_checkLimits;
  w->applyGain = window_applyGain;
  w->applyRelative = window_applyRelative;
  w->waitMeasComplete = windowWaitMeasComplete;
  w->measModeChanged = window_measModeChanged;
  w->gateChanged = window_gateChanged;
  w->setRecorderOutput = window_setRecorderOutput;
  // Has to come last, because reset calls the window through its invalidate pointer and may hand
  // it to a recorder.
  w->reset(w);
  return w;
}

void window_delete(window* w) { delete w; }
