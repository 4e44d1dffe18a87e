#include "src/display/tamselScreens/InputSettingsParamCollection.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/fpanel/fp2.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/tamselScreens/tamselForms.h"
#include "src/display/wnditems.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "generated/fpanel/fpanel.h"

// The sensor-mode and video-averaging command handlers (no header declares them).
HapCode sense_sensorMode_c(int32_t mode, Is_Handle* is, const Nox_IntAlignStruct* sfx);
HapCode sense_videoAvgCount_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint16_t count, uint8_t state);

namespace {

ISubject* subjectOf(CNoxBaseObj& o) { return static_cast<CBaseObj*>(&o); }

// The state accesses of the follow-ups, at element `element`. They take the state lock (a
// nesting lock, so also from inside a locked write's notification): the channel tasks read the
// same parameters meanwhile.
int32_t readEnumAt(const Is_IdStruct* d, int element) {
  int32_t v = 0;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, &v, element, nox_ENUM);
  return v;
}
void writeEnumAt(const Is_IdStruct* d, int element, int32_t v) {
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, d, &v, element, nox_ENUM);
}
uint16_t readU16At(const Is_IdStruct* d, int element) {
  uint16_t v = 0;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, &v, element, nox_U16);
  return v;
}

Nox_IntAlignStruct channelSuffix(int ch) {
  Nox_IntAlignStruct s{};
  s.suffix[0] = static_cast<uint16_t>(ch + 1);
  return s;
}

// The settings channel: 0 channel A, 1 channel B.
int settingsChannel() {
  return fpanel_inputSettingsCh() != 0 ? 1 : 0;
}

Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }

// The channel's sensor as the couplings see it; a channel without a sensor object is kind 2.
struct SensorView {
  int32_t kind = SENSOR_KIND_NONE;
  int32_t type = SENSOR_NONE;
  bool tableFlag = false;

  bool eeprom(int32_t t) const { return kind == SENSOR_KIND_EEPROM && type == t; }
  bool legacyLike() const {
    return kind == SENSOR_KIND_ANALOG || (kind == SENSOR_KIND_EEPROM && type == SENSOR_TOLVIK && tableFlag);
  }
};
SensorView sensorOn(int ch) {
  SensorView v;
  const Channel* c = channelAt(ch);
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  if (s == nullptr) return v;
  v.kind = s->kind.load();
  v.type = s->type.load();
  // The table flag is read only where it counts: the channel task rewrites the record's plain
  // fields on every sensor change.
  v.tableFlag = v.kind == SENSOR_KIND_EEPROM && v.type == SENSOR_TOLVIK && s->variant == 1;
  return v;
}

// A Pellin sensor on the normal path outside free run: the range lists are the alternate ones.
bool alternateRangeCondition(int ch) {
  const Channel* c = channelAt(ch);
  if (c == nullptr || !sensorOn(ch).eeprom(SENSOR_PELLIN)) return false;
  if (trigger_getAcquisitionMode(ch) == 2) return false;
  return c->measMode.load() == PEAK_MODE;
}

// The field change a sensor-mode choice applies; -1 for none.
int sensorModeChange(int32_t mode, const SensorView& s) {
  if (mode == AVERAGE_MODE) {
    if (s.legacyLike()) return ISDC_legacyAvgOnly;
    if (s.eeprom(SENSOR_PELLIN)) return ISDC_pellinAvgOnly;
    if (s.eeprom(SENSOR_QUIGGLE)) return ISDC_quiggleAvgOnly;
    if (s.kind == SENSOR_KIND_EEPROM) return ISDC_wSeriesAvgOnly;
    return -1;
  }
  return s.eeprom(SENSOR_QUIGGLE) ? ISDC_quiggleNormal : ISDC_normal;
}

// What a member of the collection is bound to; null: not bound.
struct Binding {
  const Is_IdStruct* const* istate;
  const Se_FcodeBodyS* const* fcode;
  const Fp2_AFPtr* format;
  const Fp2_AFPtr* edit;
  const Mcat_MessageNode* name;
  const Mcat_MessageNode* label;
};

// How long a follow-up waits for the screen manager before it leaves the form to catch up.
constexpr auto kScreenWait = std::chrono::milliseconds(200);

}  // namespace

// The range nodes' handler: the evaluator has stored the standard or an alternate range; the
// collection's observer keeps the three in step and sends the range event.
void inputSettings_rangeStored() {}

// ---- the follow-up task ----

struct InputSettingsParamCollection::Worker {
  struct Job {
    int kind;
    int ch;
    int32_t value;
  };
  std::mutex lock;
  std::deque<Job> jobs;
  bool running = false;
  std::atomic<bool> stop{false};
  SEM_ID wake = nullptr;
  SEM_ID ended = nullptr;
  int task = 0;
};

void InputSettingsParamCollection::postFollowUp(int kind, int ch, int32_t value) {
  Worker* w = worker_.get();
  if (w == nullptr) return;
  {
    std::lock_guard<std::mutex> g(w->lock);
    bool merged = false;
    for (Worker::Job& j : w->jobs)
      if (j.kind == kind && j.ch == ch) {
        j.value = value;
        merged = true;
      }
    if (!merged) w->jobs.push_back({kind, ch, value});
  }
  semGive(w->wake);
}

bool InputSettingsParamCollection::followUpsPending() {
  Worker* w = worker_.get();
  if (w == nullptr) return false;
  std::lock_guard<std::mutex> g(w->lock);
  return w->running || !w->jobs.empty();
}

void InputSettingsParamCollection::runFollowUps() {
  Worker* w = worker_.get();
  while (!w->stop.load()) {
    semTake(w->wake, sysClkRateGet());
    for (;;) {
      Worker::Job job{};
      {
        std::lock_guard<std::mutex> g(w->lock);
        w->running = false;
        if (w->jobs.empty() || w->stop.load()) break;
        job = w->jobs.front();
        w->jobs.pop_front();
        w->running = true;
      }
      const Nox_IntAlignStruct sfx = channelSuffix(job.ch);
      if (job.kind == 0) {
        corvid1_printf(2, "InputSettingsParamCollection: applying sensor mode %d on channel %d\n",
                       static_cast<int>(job.value), job.ch);
        sense_sensorMode_c(job.value, istateHandle, &sfx);
      } else if (job.kind == 1) {
        sense_videoAvgCount_c(&sfx, istateHandle, static_cast<uint16_t>(job.value), 1);
      }
    }
  }
  semGive(w->ended);
}

InputSettingsParamCollection::InputSettingsParamCollection() = default;

InputSettingsParamCollection::~InputSettingsParamCollection() {
  dontWatchParameters();
  Worker* w = worker_.get();
  if (w == nullptr || w->task == 0) return;
  w->stop.store(true);
  semGive(w->wake);
  // A running handler ends within its own bounded waits.
  if (semTake(w->ended, 120 * sysClkRateGet()) != OK) {
    worker_.release();   // the task still runs: leave it what it uses
    return;
  }
  semDelete(w->wake);
  semDelete(w->ended);
}

std::array<CNoxBaseObj*, 9> InputSettingsParamCollection::watched() {
  return {&range,        &inputSettingsSensorMode, &measAvgMode,   &stepDetect,      &videoAvgState,
          &videoAvgCountIndex, &sensorMode,         &videoAvgCount, &averageCountAuto};
}

void InputSettingsParamCollection::open() {
  CNoxParamCollection::open();
  if (worker_ == nullptr) {
    auto w = std::make_unique<Worker>();
    w->wake = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    w->ended = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    if (w->wake != nullptr && w->ended != nullptr) {
      worker_ = std::move(w);
      const int task = taskSpawnFn("tInpSet", 110, 0, 16000, [this] { runFollowUps(); });
      if (task == ERROR) {
        corvid1_printf(1, "InputSettingsParamCollection: the follow-up task did not start\n");
        worker_.reset();
      } else {
        worker_->task = task;
      }
    }
  }
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  auto byChannel = [this](IArrayObj& a) { a.setpIndex(&channel, subjectOf(channel), &channel); };

  channel.setNoxHandles(getNoxHandles());
  channel.setIstate(&IST_ist_channel);
  channel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  channel.setFcode(&FCOD_fcod_channel);
  channel.setAfun(&AFUN_afun_channel);
  channel.setFormatAfun(&AFUN_afun_channel);

  // The members the form shows, each bound to its channel's element of its parameter.
  const auto shown = [this, &byChannel](auto& member, const Binding& b) {
    member.setNoxHandles(getNoxHandles());
    member.setIstate(b.istate, 2);
    member.setFcode(b.fcode);
    member.setFormatAfun(b.format);
    member.setEditAfun(b.edit);
    member.setNameMess(b.name);
    member.setLabelMess(b.label);
    byChannel(member);
  };
  shown(inputSettingsSensorMode, {&IST_inputSettingsSensorMode, &FCOD_fcod_sensorMode, &AFUN_sense_sensorMode,
                                  nullptr, MESS_sensorMode, MESS_sensorMode});
  sensorMode.setIstate(&IST_sense_sensorMode, 2);
  byChannel(sensorMode);
  shown(range, {&IST_range_setting, &FCOD_rangeSetting, &AFUN_rangeSetting, &AFUN_rangeSetting, MESS_AFUN_Range,
                MESS_AFUN_Range});
  shown(videoAvgCountIndex,
        {&IST_sense_videoAvgCountTamsel, nullptr, &AFUN_videoAvgCount, nullptr, MESS_stringNull, nullptr});
  videoAvgCount.setIstate(&IST_sense_videoAvgCount, 2);
  byChannel(videoAvgCount);
  shown(measAvgMode, {&IST_filterMode, &FCOD_fcod_filterMode, &AFUN_filterMode, nullptr, MESS_AFUN_Filter,
                      MESS_AFUN_Filter});
  shown(averageCount, {&IST_sense_average_count, &FCOD_sense_average_count_fp, &AFUN_setFilter, &AFUN_setFilter,
                       MESS_stringNull, MESS_stringNull});
  shown(videoBW, {&IST_sense_videoBW, &FCOD_fcod_sense_videoBW, &AFUN_videoBW, nullptr, MESS_AFUN_videoBW,
                  MESS_AFUN_videoBW});
  shown(frequency, {&IST_conf_frequency, &FCOD_sense_freq_CED, &AFUN_freqChA, &AFUN_freqChA_CED, MESS_tamselFreq,
                    MESS_tamselFreq});
  shown(videoAvgState, {&IST_sense_videoAvgState, &FCOD_fcod_sense_videoAvgState, &AFUN_videoAvgState, nullptr,
                        MESS_videoAvg, MESS_videoAvg});
  shown(stepDetect, {&IST_sense_average_sdet, &FCOD_sense_average_sdet, &AFUN_filterStep, nullptr, MESS_stepDetect,
                     MESS_stepDetect});
  averageCountAuto.setIstate(&IST_sense_average_count_auto, 2);
  byChannel(averageCountAuto);

  for (int ch = 0; ch < 2; ++ch) {
    shownMode_[ch].store(readEnumAt(IST_inputSettingsSensorMode, ch));
    shownCountIndex_[ch].store(readEnumAt(IST_sense_videoAvgCountTamsel, ch));
  }

  watchParameters();
}

void InputSettingsParamCollection::watchParameters() {
  for (CNoxBaseObj* o : watched()) attachTo(subjectOf(*o));
}

void InputSettingsParamCollection::dontWatchParameters() {
  for (CNoxBaseObj* o : watched()) detachFrom(subjectOf(*o));
}

void InputSettingsParamCollection::synch() {
  const int32_t ch = settingsChannel();
  if (istateHandle == nullptr) return;
  istateHandle->lockedSet(istateHandle, IST_ist_channel, &ch, 0, nox_I32);
  // A copy of the channel's own mode: nothing to apply.
  const int32_t mode = readEnumAt(IST_sense_sensorMode, 0);
  shownMode_[0].store(mode);
  writeEnumAt(IST_inputSettingsSensorMode, 0, mode);
}

void InputSettingsParamCollection::updateValues(Reason_t reason, inputSettingsChannel_t ch) {
  if (reason == 0) {
    frequency.setEditAfun(ch == 0 ? &AFUN_freqChA_CED : &AFUN_freqChB_CED);
    frequency.setFormatAfun(ch == 0 ? &AFUN_freqChA : &AFUN_freqChB);
    return;
  }
  if (reason != 2) return;
  range.setNoxHandles(getNoxHandles());
  InputSettingsScreenLink* s = screen();
  const int flagCh = ch != 0 ? 1 : 0;
  // The standard range, the alternate one, or the alternate one once LOWER was chosen.
  const struct {
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* afun;
  } ranges[] = {{&IST_range_setting, &FCOD_rangeSetting, &AFUN_rangeSetting},
                {&IST_alternate_range_setting, &FCOD_alternateRangeSetting, &AFUN_alternateRangeSetting},
                {&IST_alternate_lower_range_setting, &FCOD_alternateLowerRangeSetting, &AFUN_alternateLowerRangeSetting}};
  const bool lower = s != nullptr && s->getLowerRangeChosen(flagCh) != 0;
  const auto& r = ranges[!alternateRangeCondition(flagCh) ? 0 : lower ? 2 : 1];
  range.setIstate(r.istate, 2);
  range.setFcode(r.fcode);
  range.setAfun(r.afun);
  range.setNameMess(MESS_AFUN_Range);
  range.setLabelMess(MESS_AFUN_Range);
  range.setpIndex(&channel, subjectOf(channel), &channel);
}

template <class Op>
void InputSettingsParamCollection::withScreen(Op op) {
  InputSettingsScreenLink* s = screen();
  if (s == nullptr) return;
  // The caller may hold the state lock, which a task holding the manager may be waiting for: the
  // manager is only tried, for a short while. Past that the form catches up on its own check.
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  for (auto until = std::chrono::steady_clock::now() + kScreenWait;
       !g.owns_lock() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g.try_lock();
  }
  if (!g.owns_lock()) {
    corvid1_printf(2, "InputSettingsParamCollection: form busy, couplings left to its check\n");
    couplingsMissed_.store(true);
    return;
  }
  op(s);
}

void InputSettingsParamCollection::applyChange(int change) {
  if (change < 0) return;
  withScreen([change](InputSettingsScreenLink* s) {
    s->updateDisplayCouplings(static_cast<InputSettingsDisplayChange>(change));
  });
}

void InputSettingsParamCollection::update(ISubject* subject) {
  const int ch = settingsChannel();
  if (subject == subjectOf(inputSettingsSensorMode)) {
    const int32_t mode = inputSettingsSensorMode.get(ch);
    corvid1_printf(2, "InputSettingsParamCollection: sensor mode %d on channel %d\n", static_cast<int>(mode), ch);
    // Only a choice applies the mode: a change of the channel index notifies too, and the element
    // of the channel switched to may be an old copy.
    if (shownMode_[ch].exchange(mode) != mode) postFollowUp(0, ch, mode);
    const int change = sensorModeChange(mode, sensorOn(ch));
    withScreen([change](InputSettingsScreenLink* s) {
      if (change >= 0) s->updateDisplayCouplings(static_cast<InputSettingsDisplayChange>(change));
      if (s->isCurrentScreen() && pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onGetFocus();
    });
  } else if (subject == subjectOf(sensorMode)) {
    // The mode is the channel's already: the copy only asks for the field change.
    const int32_t mode = readEnumAt(IST_sense_sensorMode, ch);
    shownMode_[ch].store(mode);
    writeEnumAt(IST_inputSettingsSensorMode, ch, mode);
  } else if (subject == subjectOf(range)) {
    followRange(ch);
  } else if (subject == subjectOf(measAvgMode)) {
    applyChange(measAvgMode.get(ch) == 1 ? ISDC_measAvgManual : ISDC_measAvgAutoOrOff);
  } else if (subject == subjectOf(stepDetect)) {
    // Nothing follows a step-detection change.
  } else if (subject == subjectOf(videoAvgState)) {
    applyChange(videoAvgState.get(ch) ? ISDC_videoAvgOn : ISDC_videoAvgOff);
  } else if (subject == subjectOf(videoAvgCountIndex)) {
    const int32_t index = videoAvgCountIndex.get(ch);
    // As for the sensor mode, only a choice applies the count.
    if (shownCountIndex_[ch].exchange(index) == index) return;
    if (!videoAvgState.get(ch)) return;
    if (index < 0 || index > 8) return;
    const uint16_t count = videoAvgCounts[index];
    if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_sense_videoAvgCount, &count, ch, nox_U16);
    postFollowUp(1, ch, count);
    videoAvgCountIndex.setNameMess(MESS_stringNull);
  } else if (subject == subjectOf(videoAvgCount)) {
    const uint16_t count = readU16At(IST_sense_videoAvgCount, ch);
    for (int i = 0; i < 9; ++i) {
      if (videoAvgCounts[i] != count) continue;
      shownCountIndex_[ch].store(i);
      writeEnumAt(IST_sense_videoAvgCountTamsel, ch, i);
      break;
    }
  } else if (subject == subjectOf(averageCountAuto)) {
    withScreen([](InputSettingsScreenLink* s) { s->redrawMeasAvgField(); });
  }
}

// Keeps the standard and the two alternate range parameters in step, then lets the channel apply
// the range.
void InputSettingsParamCollection::followRange(int ch) {
  InputSettingsScreenLink* s = screen();
  auto flag = [s, ch](bool too) {
    if (s == nullptr) return 0u;
    return too ? s->getLowerRangeChosenToo(ch) : s->getLowerRangeChosen(ch);
  };
  if (alternateRangeCondition(ch)) {
    const bool lower = flag(false) != 0 && flag(true) != 0;
    const int32_t v = readEnumAt(lower ? IST_alternate_lower_range_setting : IST_alternate_range_setting, ch);
    writeEnumAt(IST_range_setting, ch, v == 0 ? 1 : 2);
  } else {
    const int32_t r = readEnumAt(IST_range_setting, ch);
    if (r == 1) {
      if (s != nullptr) s->setLowerRangeChosen(ch, 1);
      writeEnumAt(IST_alternate_lower_range_setting, ch, 0);
      writeEnumAt(IST_alternate_range_setting, ch, 0);
    } else {
      if (r != 2 && s != nullptr) s->setLowerRangeChosen(ch, 0);
      writeEnumAt(IST_alternate_lower_range_setting, ch, 1);
      writeEnumAt(IST_alternate_range_setting, ch, 1);
    }
  }
  // The channel reads the range under the state lock, which the writer of a range parameter may
  // hold through this notification: the event is sent without waiting for the channel.
  if (Channel* c = channelAt(ch); c != nullptr)
    scpi_sendEventToChannel(c, RANGE_EVENT);
  infoWindowUpdate(IST_range_setting);
}
