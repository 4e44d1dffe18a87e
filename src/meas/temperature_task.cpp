// The sensor temperature task of a channel.
#include "src/meas/temperature_task.h"

#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr uint32_t kTick = 0x1;
constexpr uint32_t kStart = 0x2;
constexpr uint32_t kStop = 0x4;
constexpr uint64_t kUpdateInterval = 200000000;     // 8 s of the 25 MHz time base
constexpr uint64_t kQuiggleInterval = 50000000;     // 2 s
constexpr uint64_t kCheckInterval = 500000000;      // 20 s
constexpr uint64_t kHoldoffUnit = 2500000;          // a tenth of a second
constexpr uint64_t kChecksPerAutoCal = 30;          // ten minutes of checks

bool tcUpdatesOn() { return readState<uint8_t>(IST_diag_TC_update, 0, nox_BOOLEAN, 1) != 0; }

// A reading is used when it is sane and the path has not been over range since the last pass.
bool usable(const SensorControl* control, const MeasPath* path) {
  return control->temperatureSane() && path->overloaded.load() == 0;
}

// The Pellin tables of the present measurement mode, a pair of points at a time.
void updatePellin(Channel* c, sensor* s, uint16_t code) {
  // A regenerate flag that turns non-zero during the run abandons it: the remaining stages are
  // skipped, no TABLES_EVENT goes out, and the flag is cleared so that the next pass can run in
  // full.
  Format4_V2P_table* t = &s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
  const int ranges = t->rangeCount > 2 ? 2 : t->rangeCount;
  for (int r = 0; r < ranges && t->regenerate == 0; ++r) {
    const int n = t->no_of_array_points[r] > PELLIN_V2P_MAX_PTS_IN_ARRAY ? PELLIN_V2P_MAX_PTS_IN_ARRAY
                                                                       : t->no_of_array_points[r];
    for (int i = 0; i < n && t->regenerate == 0; i += 2) {
      // One wait covers eight pairs: 40 points wait at i = 0, 16 and 32.
      if (i % 16 == 0) wait_for_timer_or_death(c);
      // The last pair ends at n - 1, so an odd count repeats its last point: n = 5 gives (0, 1),
      // (2, 3), (4, 4).
      V2P_generateTCTable(s, t, code, r, i, i >= n - 2 ? n - 1 : i + 1);
    }
  }
  if (t->regenerate == 0) {
    wait_for_timer_or_death(c);
    // The flag is tested again because it may have been set during the wait.
    if (t->regenerate == 0) V2P_generateZeroTCTable(s, t, code);
    if (t->regenerate == 0) V2P_TC_correct(s, t, true);
  }
  if (t->regenerate == 0)
    scpi_sendEventToChannel(c, TABLES_EVENT);
  else
    t->regenerate = 0;
}

// The automatic zero folds its readings into the basic zero (high gain); a changed basic zero
// forms the actual zeros again.
void updateQuiggle(Channel* c, sensor* s, int32_t* lastPeakZero) {
  Quiggle_area* t = &s->tables.quiggle;
  // lastPeakZero belongs to the task's loop and starts at 0, so with the automatic zero on, a
  // non-zero basic zero counts as changed on the first pass after a start or restart.
  const int32_t basic = c->basicPeakZero(0);
  if (c->cachedAutoZero != 0 && basic != *lastPeakZero) {
    c->peakGenerateActualZero(true);
    *lastPeakZero = basic;
    meas_debugPrint("AutoFilteredZero HiGain, zero %f, measured %f \n", static_cast<double>(s->peakZero[2]),
                    static_cast<double>(t->autoZeroErrorCorrection));
    meas_debugPrint("AutoFilteredZero LoGain, zero %f, measured %f \n", static_cast<double>(s->peakZero[3]),
                    static_cast<double>(t->autoZeroErrorCorrection));
  } else {
    generateQuiggleZeroTCcorrection(s, t, s->control->thermVolts);
  }
  corvid1_printf(3, "Quiggle - need to monitor temp changes?\n");
  // Cleared before the generation, so a non-zero value afterwards means that this run was
  // cancelled and its tables are not announced.
  t->cancel = 0;
  c->generateQuiggleV2P(true);
  if (t->cancel == 0) scpi_sendEventToChannel(c, TABLES_EVENT);
}

// W-series and the other EEPROM formats: two TC entries a tick, then the zero TC.
void updateOther(Channel* c, sensor* s, uint16_t code) {
  // At most 32 entries: 16 waits for the pairs and one for the zero TC make 17 ticks, 3.4 s at 5
  // Hz.
  const int n = s->tc.totalPolynomials > 32 ? 32 : s->tc.totalPolynomials;
  for (int i = 0; i < n; i += 2) {
    wait_for_timer_or_death(c);
    s->generateTCTable(s, code, static_cast<uint16_t>(i), static_cast<uint16_t>(i >= n - 2 ? n - 1 : i + 1));
  }
  wait_for_timer_or_death(c);
  s->generateZeroTCTable(s, code);
}

}  // namespace

void wait_for_timer_or_death(Channel* c) {
  do {
    UINT32 got = 0;
    eventReceive(kTick | kStop, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
    // A stop wins over a tick received with it. The semaphore is given first because table stages
    // wait while holding it, and the restarted task does not come back to give it.
    if ((got & kStop) != 0) {
      semGive(c->calibrationSem);
      taskRestart(taskIdSelf());
    }
  } while (!tcUpdatesOn());
}

void wait_for_timer_or_death(sensor* s) {
  if (s == nullptr || s->channel == nullptr) return;
  if (s->channel->tempTaskId == 0 || taskIdSelf() != s->channel->tempTaskId) return;
  wait_for_timer_or_death(s->channel);
}

int Channel::tempUpdateProcessStart(Channel* channel) {
  channel->tempUpdateProcess();
  return 0;
}

// Each pass waits for a tick and for the update time, then takes a reading and regenerates the
// tables under calibrationSem. Without an enabled EEPROM sensor nextUpdate stays in the past, so
// the conditions are looked at again on the next tick.
void Channel::tempUpdateProcess() {
  meas_debugPrint("tableUpdateProcess created, channel %d\n", static_cast<int>(channel));
  UINT32 got = 0;
  while ((got & kStart) == 0)
    eventReceive(kStart, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
  meas_debugPrint("tableUpdateProcess started, channel %d\n", static_cast<int>(channel));
  uint64_t now = cw_timeBase();
  uint64_t nextUpdate = now + kUpdateInterval;
  uint64_t nextCheck = now + kCheckInterval;
  uint64_t checks = 0;
  int32_t lastPeakZero = 0;
  for (;;) {
    wait_for_timer_or_death(this);
    now = cw_timeBase();
    while (now < nextUpdate) {
      wait_for_timer_or_death(this);
      now = cw_timeBase();
    }
    semTake(calibrationSem, WAIT_FOREVER);
    sensor* s = sensorRecord;
    SensorControl* control = s->control;
    if (s->kind.load() == SENSOR_KIND_EEPROM && tempUpdateEnabled.load() != 0 && control != nullptr) {
      bool use = false;
      uint64_t t = now;
      // The lock keeps another task from setting a holdoff between the test and the reading.
      taskLock();
      if (tempReadHoldoff.load() < 1) {
        control->readTemperature();
        t = cw_timeBase();
        taskUnlock();
        use = usable(control, measPath);
        if (!use) nextUpdate = t + kUpdateInterval;
        // Cleared after the test, so the next pass sees just the over-ranges since this one.
        measPath->overloaded = 0;
      } else {
        // A holdoff of 15 puts the next attempt 15 * 2500000 = 37500000 counts, or 1.5 s, ahead,
        // and is used up by doing so.
        nextUpdate = now + static_cast<uint64_t>(tempReadHoldoff.load()) * kHoldoffUnit;
        tempReadHoldoff = 0;
        taskUnlock();
      }
      if (use) {
        const uint16_t code = control->temperatureCode;
        s->tcTemperature = code;
        wait_for_timer_or_death(this);
        if (s->eepromFormat == 5) {
          updateQuiggle(this, s, &lastPeakZero);
          nextUpdate = t + kQuiggleInterval;
        } else if (s->eepromFormat == 4) {
          updatePellin(this, s, code);
          nextUpdate = t + kUpdateInterval;
        } else {
          updateOther(this, s, code);
          nextUpdate = t + kUpdateInterval;
        }
        // Only passes with a usable reading get here, and a holdoff set during the regeneration
        // delays the count.
        if (now >= nextCheck && tempReadHoldoff.load() == 0) {
          nextCheck = now + kCheckInterval;
          if (++checks >= kChecksPerAutoCal) {
            // The count starts again even if the conditions below fail, so the next chance comes
            // 30 checks later.
            checks = 0;
            if (s->eepromFormat == 5 && speedState.load() == 0 && readBool(IST_cal_auto, channel)) {
              // Stored before the event, so the woken task finds the command.
              zeroCalCommand = 3;
              eventSend(taskId.load(), ZERO_AND_CAL_EVENT);
              quickCalRequested = 1;
            }
          }
        }
      }
    }
    semGive(calibrationSem);
  }
}
