/*
 * Keeps four calculation windows in step with two measurement channels. Channel notifications
 * arrive in calc_observerUpdate, which only posts event bits; the calculate task receives them in
 * calc_process, and calc_processEvents recalculates the windows concerned and notifies the one
 * topic observer. Changing a window's function also adjusts a user count per channel, which
 * decides when the object attaches to or detaches from that channel. Window settings change under
 * taskLock because callers and the calculate task share them.
 */
#include "src/meas/calculate.h"

#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/main/startup.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"

namespace {

bool twoChannel(int32_t f) { return f >= 8 && f <= 11; }
// Functions 2 and 7 belong to none of the three groups, and calc_setWindowFunction refuses them.
bool usesAOnly(int32_t f) { return f == 0 || f == 3 || f == 5; }
bool usesBOnly(int32_t f) { return f == 1 || f == 4 || f == 6; }

// An index other than 0 or 1, or a channel that does not exist, counts as having no valid data.
bool channelDataValid(int32_t c) {
  Channel* ch = (c == 0 || c == 1) ? channels[c] : nullptr;
  return ch != nullptr && ch->dataValid.load() != 0;
}

// A two-channel window is affected by either channel, whichever one feeds its first line.
bool concerns(const window* w, int32_t channel) {
  return w->line[0].channel.load() == channel || twoChannel(w->function.load());
}

bool hasData(const window* w) {
  if (twoChannel(w->function.load())) return channelDataValid(0) && channelDataValid(1);
  return channelDataValid(w->line[0].channel.load());
}

// Before the calculate task is spawned the bits are dropped, not stored for later.
void post(Calculate* c, uint32_t bits) {
  if (c->proc != nullptr && c->proc->taskId != 0) c->proc->sendEvent(c->proc, bits);
}

// Limits are checked after the update and before the notification, so the observer sees both for
// the same result. The topic lives on the stack, so it is valid only during the call.
void computeAndNotify(Calculate* c, window* w) {
  w->update(w);
  w->checkLimits(w);
  calc_topic topic{0, w};
  c->subj->notify(c->subj, 0, &topic);
}

void calcInitialise(Calculate_Tag* self) { calc_resetWindows(static_cast<Calculate*>(self)); }

// Two channels are assumed without an instrument state, and more are cut to two because the
// per-channel arrays here hold two entries.
int16_t channelCount() {
  uint8_t n = 2;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_number_of_channels, &n, 0, nox_U8);
  return n > 2 ? 2 : n;
}

// Indexed by window and not in ascending order: window 1 has 0x40 and window 2 has 0x20. Each
// entry must agree with that window's calcEventBit, or a requested calculation would go to another
// window.
constexpr uint32_t kWindowBits[4] = {0x10, 0x40, 0x20, 0x80};

}  // namespace

Calculate* calc_instance() { return static_cast<Calculate*>(calculate); }

Calculate_Tag* calc_create() {
  Calculate* c = new (std::nothrow) Calculate{};
  if (c == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  c->initialise = calcInitialise;
  c->resetWindows = calc_resetWindows;
  c->setWindowFunction = calc_setWindowFunction;
  c->channelDataInvalid = calc_channelDataInvalid;
  c->channelMeasInProgress = calc_channelMeasInProgress;
  c->triggerWindows = calc_triggerWindows;
  c->requestWindowResult = calc_requestWindowResult;
  c->proc = process_create();
  c->subj = subject_create(c);
  c->obs = observer_create(c);
  if (c->proc == nullptr || c->subj == nullptr || c->obs == nullptr) {
    calc_delete(c);
    return nullptr;
  }
  // The same process object under a second pointer; calc_delete frees it once, through proc.
  c->calcProcess = c->proc;
  c->proc->entry = calc_process;
  c->subj->attach = calc_subjectAttach;
  c->subj->detach = calc_subjectDetach;
  c->subj->notify = calc_subjectNotify;
  c->obs->update = calc_observerUpdate;
  for (int i = 0; i < 4; ++i) c->windows[i] = window_create(i, c);
  return c;
}

void calc_delete(Calculate* c) {
  if (c == nullptr) return;
  process_delete(c->proc);
  observer_delete(c->obs);
  subject_delete(c->subj);
  for (window* w : c->windows) window_delete(w);
  delete c;
}

void calc_resetWindows(Calculate* c) {
  const int16_t n = channelCount();
  // The counts start again from zero because setting each window's function below is meant to
  // count its users afresh.
  for (int16_t i = 0; i < n; ++i) c->channelUsers[i] = 0;
  c->topicObserver = nullptr;
  for (window* w : c->windows) {
    w->reset(w);
    w->setFunction(w, w->function.load());
  }
}

// The window number wraps, so 5 means window 1. The new use is counted before the old one is taken
// back, and a channel is attached on its first user and detached on its last. With counts {1, 3},
// moving a window from function 0 to 1 gives {0, 4}: A is detached, and B was attached already.
void calc_setWindowFunction(Calculate* c, int32_t win, int32_t f) {
  window* w = c->windows[win & 3];
  if (f < 0 || f > 11 || f == 2 || f == 7) {
    handle_assert_error("0", __FILE__, __LINE__);
    return;
  }
  bool attach[2] = {false, false};
  bool detach[2] = {false, false};
  const int32_t present = w->function.load();
  const int32_t feed1 = w->line[0].channel.load();
  int32_t newFeed1 = feed1;
  int32_t newFeed2 = w->line[1].channel.load();
  const bool changed = f != present;
  if (usesAOnly(f) || usesBOnly(f)) {
    const int me = usesAOnly(f) ? 0 : 1;
    const int them = 1 - me;
    if (c->channelUsers[me] == 0) attach[me] = true;
    ++c->channelUsers[me];
    if (changed) {
      if (feed1 == them || twoChannel(present)) {
        if (c->channelUsers[them] == 1 && channels[them] != nullptr) detach[them] = true;
        --c->channelUsers[them];
      }
      // The window already used this channel, so the increment above counted it twice. Going from
      // function 8 to 0 with counts {1, 1} makes A 2 and then 1 again, while B drops to 0 and is
      // detached.
      if (feed1 == me || twoChannel(present)) --c->channelUsers[me];
    }
    newFeed1 = me;
    // Functions 0 and 1 leave the second feed as it was; 3 to 6 point both feeds at the same
    // channel.
    if (f > 2) newFeed2 = me;
  } else {
    // Both channels are in use afterwards, so nothing is ever detached on this path.
    for (int i = 0; i < 2; ++i) {
      if (c->channelUsers[i] == 0) attach[i] = true;
      ++c->channelUsers[i];
    }
    if (changed) {
      if (feed1 == 0 || twoChannel(present)) --c->channelUsers[0];
      if (feed1 == 1 || twoChannel(present)) --c->channelUsers[1];
    }
    // Functions 8 and 10 take A first, 9 and 11 take B first.
    newFeed1 = (f == 8 || f == 10) ? 0 : 1;
    newFeed2 = 1 - newFeed1;
  }
  const int16_t n = channelCount();
  // Function, feeds and attachments change as one step, so no other task sees the new function
  // with the old feeds.
  taskLock();
  w->function = f;
  if (w->line[0].channel.load() != newFeed1) w->line[0].channel = newFeed1;
  if (w->line[1].channel.load() != newFeed2) w->line[1].channel = newFeed2;
  for (int i = 0; i < n; ++i) {
    Channel* ch = channels[i];
    if (ch == nullptr) continue;
    if (attach[i]) {
      // Topic 0 announces new data and topic 3 a trigger, the two that calc_observerUpdate
      // accepts.
      ch->subj->attach(ch->subj, c->obs, 0);
      ch->subj->attach(ch->subj, c->obs, 3);
    } else if (detach[i]) {
      ch->subj->detach(ch->subj, c->obs, 0);
      ch->subj->detach(ch->subj, c->obs, 3);
    }
  }
  taskUnlock();
  calc_requestWindowResult(c, win & 3);
}

// Only withdraws results; valid data does not make a window's result valid, a calculation has to
// do that.
void calc_channelDataInvalid(Calculate* c, int32_t channel, uint8_t valid) {
  if (valid) return;
  for (window* w : c->windows)
    if (concerns(w, channel)) w->resultValid = 0;
}

void calc_channelMeasInProgress(Calculate* c, int32_t channel, uint8_t inProgress) {
  for (window* w : c->windows)
    if (concerns(w, channel)) w->measInProgress = inProgress;
}

void calc_triggerWindows(Calculate* c, int32_t channel) {
  for (window* w : c->windows) {
    if (w == nullptr || !concerns(w, channel)) continue;
    const double invalid = CHANNEL_INVALID_LEVEL;
    // Overwrites the stored measurement, so that a reader does not take the value from before the
    // trigger for a new one.
    if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_final_measurement, &invalid, w->number, nox_F64);
    w->resultValid = 0;
    displayPort_measurementUpdate(w->number);
  }
}

// Without an enabled window, an idle measurement and valid data nothing is posted, but the old
// result is still withdrawn and settingsChanged stays set.
void calc_requestWindowResult(Calculate* c, int32_t win) {
  window* w = c->windows[win & 3];
  taskLock();   // against a calculation under way (see window_update)
  w->resultValid = 0;
  w->settingsChanged = 1;
  const bool now = w->enabled.load() && !w->measInProgress.load() && hasData(w);
  if (now) w->calcRequested = 1;
  taskUnlock();
  // Posted after the unlock, with calcRequested already set, so the calculate task finds the flag
  // in place when it handles the event.
  if (now) post(c, w->calcEventBit);
}

void calc_process(_Vx_usr_arg_t argument) {
  Calculate* c = reinterpret_cast<Calculate*>(argument);
  meas_debugPrint("Calculate process started\n");
  // Tells the starting task that this one is ready; the root task waits for it before its next
  // step.
  if (processReadySemaphore != nullptr) semGive(processReadySemaphore);
  for (;;) {
    UINT32 got = 0;
    // Events outside CALC_EVENT_ALL stay pending instead of being discarded.
    if (eventReceive(CALC_EVENT_ALL, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got) == OK &&
        got != 0)
      calc_processEvents(c, got);
  }
}

void calc_processEvents(Calculate* c, uint32_t bits) {
  while (bits != 0) {
    // A reset goes before all other bits. While resetting is set without the reset event, the
    // remaining bits are dropped and the loop ends.
    if ((bits & CALC_EVENT_RESET) || c->resetting.load()) {
      if (bits & CALC_EVENT_RESET) {
        UINT32 drained = 0;
        // Drains events queued before the reset. This must come before the semaphore is given, or
        // requests made by the released task could be thrown away too.
        eventReceive(CALC_EVENT_ALL, EVENTS_WAIT_ANY, NO_WAIT, &drained);
        bits = 0;
        c->resetting = 0;
        if (resetSemaphore != nullptr) semGive(resetSemaphore);
      }
      if (c->resetting.load()) bits = 0;
      continue;
    }
    // Takes the lowest set bit: 0x50 gives 0x10 first and leaves 0x40 for the next turn.
    const uint32_t bit = bits & (0u - bits);
    bits &= ~bit;
    if (bit == CALC_EVENT_NEW_DATA_A || bit == CALC_EVENT_NEW_DATA_B) {
      const int32_t ch = bit == CALC_EVENT_NEW_DATA_A ? 0 : 1;
      for (window* w : c->windows) {
        if (!w->enabled.load()) continue;
        const int32_t f = w->function.load();
        const bool one = !twoChannel(f) && w->line[0].channel.load() == ch;
        // The reporting channel is taken to have data, so only the other one is checked.
        const bool two = twoChannel(f) && channelDataValid(1 - ch);
        if (one || two) computeAndNotify(c, w);
      }
    } else if (bit == CALC_EVENT_TRIGGER_A || bit == CALC_EVENT_TRIGGER_B) {
      const int32_t ch = bit == CALC_EVENT_TRIGGER_A ? 0 : 1;
      for (window* w : c->windows)
        if (concerns(w, ch)) displayPort_markWindowItem(w->number, 5);
    } else {
      for (int i = 0; i < 4; ++i) {
        if (kWindowBits[i] != bit) continue;
        window* w = c->windows[i];
        // Checked again because the data may have become invalid since the request was posted; the
        // request is then withdrawn without a calculation.
        if (hasData(w))
          computeAndNotify(c, w);
        else
          w->calcRequested = 0;
      }
    }
  }
}

int calc_subjectAttach(subject* s, observer* o, uint32_t topic) {
  if (topic != 0) {
    handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
    return 0;
  }
  // There is one observer slot, so a later attach replaces the earlier observer.
  static_cast<Calculate*>(s->owner)->topicObserver = o;
  return 1;
}

int calc_subjectDetach(subject* s, observer* o, uint32_t topic) {
  if (topic != 0) {
    handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
    return 0;
  }
  Calculate* c = static_cast<Calculate*>(s->owner);
  // Detaching an observer that is not the current one changes nothing and still reports success.
  if (c->topicObserver == o)
    c->topicObserver = nullptr;
  else
    meas_debugPrint("calc_subjectDetach() - IGNORED");
  return 1;
}

int calc_subjectNotify(subject* s, uint32_t topic, void* data) {
  if (topic >= CALCULATE_NUMBER_OF_TOPICS) {
    handle_assert_error("topic->id < CALCULATE_NUMBER_OF_TOPICS", __FILE__, __LINE__);
    return 0;
  }
  observer* o = static_cast<Calculate*>(s->owner)->topicObserver;
  if (o != nullptr) o->update(o, s, topic, data);
  return 1;
}

// Runs in the notifying task, so it only posts a bit and leaves the calculation to the calculate
// task. Missing topic data or a missing channel counts as channel A.
int calc_observerUpdate(observer* o, subject*, uint32_t topic, void* data) {
  Calculate* c = static_cast<Calculate*>(o->owner);
  const channel_topic* t = static_cast<const channel_topic*>(data);
  const bool b = t != nullptr && t->channel != nullptr && t->channel->channel == CHANNEL_B;
  if (topic == 0)
    post(c, b ? CALC_EVENT_NEW_DATA_B : CALC_EVENT_NEW_DATA_A);
  else if (topic == 3)
    post(c, b ? CALC_EVENT_TRIGGER_B : CALC_EVENT_TRIGGER_A);
  else
    handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
  return 1;
}
