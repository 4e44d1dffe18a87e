// The input settings collection on the simulated bench: sensors of each family are plugged on the
// bench's sensor bay, the collection follows the changes of its watched parameters (the sensor
// mode through its command, the video averaging count, the range mirror with the Pellin family's
// alternate settings and the range event) and tells a recording form which field changes to
// apply, always for the settings channel.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/semeval/fcode.h"
#include "generated/catalogues/mcat.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxbase.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "src/display/tamselScreens/InputSettingsParamCollection.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/ccdf_lookups.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/tests/form_bench.h"

HapCode sense_sensorMode_c(int32_t mode, Is_Handle* is, const Nox_IntAlignStruct* sfx);
extern const Fp2_AFPtr AFUN_freqChA;
extern const Fp2_AFPtr AFUN_freqChB;
extern const Fp2_AFPtr AFUN_freqChB_CED;

namespace {

PeakRig*& rig = peakRig();
int dispTask = 0;

// The form as the collection reaches it: records the changes and keeps the two range flags.
class RecordingForm : public InputSettingsScreenLink {
 public:
  void updateDisplayCouplings(InputSettingsDisplayChange c) override {
    std::lock_guard<std::mutex> g(lock_);
    changes_.push_back(static_cast<int>(c));
  }
  uint32_t getLowerRangeChosen(int ch) override { return flags_[ch].load(); }
  uint32_t getLowerRangeChosenToo(int ch) override { return flagsToo_[ch].load(); }
  void setLowerRangeChosen(int ch, uint32_t value) override {
    flags_[ch] = value;
    flagsToo_[ch] = value;
  }
  bool isCurrentScreen() override { return false; }
  void redrawMeasAvgField() override { redraws_++; }

  std::vector<int> takeChanges() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<int> c;
    c.swap(changes_);
    return c;
  }
  std::atomic<uint32_t> flags_[2] = {0, 0}, flagsToo_[2] = {0, 0};
  std::atomic<int> redraws_{0};

 private:
  std::mutex lock_;
  std::vector<int> changes_;
};
RecordingForm form;

InputSettingsParamCollection* params() { return powerAppParams->inputSettingsParams; }

// Waits until the collection's task has run the command handlers it was handed.
void settle() { ASSERT_TRUE(eventually([] { return !params()->followUpsPending(); }, 70000)) << "follow-ups done"; }

// The settings channel and the channel the collection's objects index, as the channel key
// leaves them.
void useChannel(int ch) {
  writeEnum(IST_inputSettingsChannel, 0, ch);
  writeState<int32_t>(IST_ist_channel, 0, nox_I32, ch);
}

// Lets the CCDF task of a channel with a Pellin or Quiggle sensor finish the lookups that a mode
// change or a connection asked for: it reads the sensor's peak zeros without the channel's
// knowledge, so the next sensor change waits for it.
void letLookupsEnd() {
  for (int ch = 0; ch < 2; ++ch) {
    const sensor* s = channels[ch]->sensorRecord;
    const sensor_type_t type = s->type.load();
    if (s->kind.load() != SENSOR_KIND_EEPROM || (type != SENSOR_PELLIN && type != SENSOR_QUIGGLE)) continue;
    EXPECT_TRUE(lookupsEnded(channels[ch])) << "channel " << ch << "'s CCDF lookups";
  }
}

using panelrig::Plugged;
const char* nameOf(Plugged p) {
  switch (p) {
    case Plugged::None: return "none";
    case Plugged::WSeries: return "W-series";
    case Plugged::Pellin: return "Pellin";
    case Plugged::Quiggle: return "Quiggle";
    case Plugged::Analog: return "analog";
  }
  return "?";
}

// The sensor on channel ch's connector, detected and set up, its sensor mode requested and
// running (none: the connector emptied). The channel's own writes of the watched parameters are
// over then; the form's record is cleared.
void plug(int ch, Plugged what) {
  letLookupsEnd();
  panelrig::plugSensor(ch, what);
  if (::testing::Test::HasFatalFailure()) return;
  letLookupsEnd();
  form.takeChanges();
}

// Switches the channel's sensor to `mode` as a remote command does, and waits until it runs.
void runMode(int ch, int32_t mode) {
  const Nox_IntAlignStruct sfx{{static_cast<uint16_t>(ch + 1), 0, 0, 0}};
  sense_sensorMode_c(mode, istateHandle, &sfx);
  ASSERT_TRUE(eventually([&] { return channels[ch]->measMode.load() == mode; }, 60000)) << "mode " << mode;
  letLookupsEnd();
}

// The Pellin range bits of the acquisition board's trigger register: (automatic, upper).
std::pair<int, int> pellinRangeBits(int ch) {
  const UINT32 w = rig->bench->board(ch)->bar1Written(0x020);
  return {static_cast<int>((w >> 9) & 1), static_cast<int>((w >> 11) & 1)};
}

class InputSettingsParams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (powerAppParams != nullptr) return;
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    panelrig::startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    powerAppParams = new PowerAppParams();
    ASSERT_NE(params(), nullptr);
    params()->setScreen(&form);
    eventSend(dispTask, START_EVENT);
  }

  void SetUp() override {
    useChannel(0);
    form.setLowerRangeChosen(0, 0);
    form.setLowerRangeChosen(1, 0);
    form.takeChanges();
  }
};

// The choice of a sensor mode on the form is applied to the channel through the sensor-mode
// command (a W-series, analog or missing sensor refuses Normal) and asks for the field change of
// the channel's sensor family, on either channel. The choice is written under the state lock, as
// the form's list writes it; the command runs in the collection's own task.
TEST_F(InputSettingsParams, SensorModeChoiceAppliesTheModeAndTheFamilysChange) {
  const struct {
    int ch;
    Plugged what;
    int32_t chosen;
    int32_t running;   // the channel's sensor mode afterwards
    std::vector<int> changes;
  } cases[] = {
      {0, Plugged::WSeries, 1, 0, {ISDC_normal}},
      {0, Plugged::WSeries, 0, 0, {ISDC_wSeriesAvgOnly}},
      {1, Plugged::Pellin, 0, 0, {ISDC_pellinAvgOnly}},
      {1, Plugged::Pellin, 1, 1, {ISDC_normal}},
      {0, Plugged::Quiggle, 0, 0, {ISDC_quiggleAvgOnly}},
      {0, Plugged::Quiggle, 1, 1, {ISDC_quiggleNormal}},
      {1, Plugged::Analog, 0, 0, {ISDC_legacyAvgOnly}},
      {1, Plugged::Analog, 1, 0, {ISDC_normal}},
      {0, Plugged::None, 1, -1, {ISDC_normal}},
      {0, Plugged::None, 0, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.what)) + " on " + (c.ch == 0 ? "A" : "B") + ", mode " +
                 std::to_string(c.chosen));
    plug(c.ch, c.what);
    ASSERT_FALSE(HasFatalFailure());
    useChannel(c.ch);
    // Start from the other choice, so that the case's choice is a change.
    writeEnum(IST_inputSettingsSensorMode, c.ch, 1 - c.chosen);
    settle();
    if (c.what != Plugged::None) {
      ASSERT_TRUE(eventually([&] { return channels[c.ch]->measMode.load() == readEnum(IST_sense_sensorMode, c.ch); },
                             60000));
      letLookupsEnd();
    }
    form.takeChanges();
    writeEnum(IST_inputSettingsSensorMode, c.ch, c.chosen);
    EXPECT_EQ(form.takeChanges(), c.changes);
    settle();
    if (c.running >= 0) {
      EXPECT_EQ(readEnum(IST_sense_sensorMode, c.ch), c.running);
      EXPECT_TRUE(eventually([&] { return channels[c.ch]->measMode.load() == c.running; }, 60000));
      letLookupsEnd();
    }
  }
  plug(0, Plugged::None);
  plug(1, Plugged::None);
}

// A sensor mode changed elsewhere (a remote command) is copied into the form's mode, which asks
// for the family's change without applying the mode a second time. A change on the channel the
// form does not show leaves the form's copy alone.
TEST_F(InputSettingsParams, RemoteSensorModeFollowsIntoTheForm) {
  plug(1, Plugged::Pellin);
  ASSERT_FALSE(HasFatalFailure());
  useChannel(1);
  runMode(1, 0);
  form.takeChanges();
  runMode(1, 1);
  EXPECT_EQ(readEnum(IST_inputSettingsSensorMode, 1), 1);
  EXPECT_EQ(form.takeChanges(), std::vector<int>{ISDC_normal});
  runMode(1, 0);
  EXPECT_EQ(readEnum(IST_inputSettingsSensorMode, 1), 0);
  EXPECT_EQ(form.takeChanges(), std::vector<int>{ISDC_pellinAvgOnly});

  useChannel(0);
  form.takeChanges();
  runMode(1, 1);
  EXPECT_EQ(readEnum(IST_inputSettingsSensorMode, 1), 0) << "channel B's copy waits for B to be shown";
  EXPECT_TRUE(form.takeChanges().empty());
  // Showing B later re-reads its real mode and leaves the channel's mode as it is.
  useChannel(1);
  EXPECT_EQ(readEnum(IST_inputSettingsSensorMode, 1), 1);
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 1), 1);
  runMode(1, 0);
  plug(1, Plugged::None);
}

// The averaging follow-ups ask for one field change each, read from the settings channel's
// element whichever channel's element changed; step detection asks for none.
TEST_F(InputSettingsParams, AveragingChangesAskForTheirFieldChange) {
  const struct {
    const char* name;
    int shown;
    const Is_IdStruct* parameter;
    int element;
    int32_t value;
    std::vector<int> changes;
  } cases[] = {
      {"Meas Avg MAN on A", 0, IST_filterMode, 0, 1, {ISDC_measAvgManual}},
      {"Meas Avg OFF on A", 0, IST_filterMode, 0, 2, {ISDC_measAvgAutoOrOff}},
      {"Meas Avg AUTO on A", 0, IST_filterMode, 0, 0, {ISDC_measAvgAutoOrOff}},
      {"Meas Avg MAN on B, B shown", 1, IST_filterMode, 1, 1, {ISDC_measAvgManual}},
      {"Meas Avg OFF on A, B shown (B is MAN)", 1, IST_filterMode, 0, 2, {ISDC_measAvgManual}},
      {"video averaging on, on B", 1, IST_sense_videoAvgState, 1, 1, {ISDC_videoAvgOn}},
      {"video averaging off, on B", 1, IST_sense_videoAvgState, 1, 0, {ISDC_videoAvgOff}},
      {"step detection off", 0, IST_sense_average_sdet, 0, 0, {}},
      {"step detection on", 0, IST_sense_average_sdet, 0, 1, {}},
  };
  for (int ch = 0; ch < 2; ++ch) {
    writeEnum(IST_filterMode, ch, 0);
    writeBool(IST_sense_videoAvgState, ch, false);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useChannel(c.shown);
    form.takeChanges();
    if (c.parameter == IST_filterMode)
      writeEnum(c.parameter, c.element, c.value);
    else
      writeBool(c.parameter, c.element, c.value != 0);
    EXPECT_EQ(form.takeChanges(), c.changes);
  }
  writeEnum(IST_filterMode, 0, 0);
  writeEnum(IST_filterMode, 1, 0);
}

// Automatic averaging's parameter lies in a block without a change signal, so a write alone
// notifies nobody; when its coupling runs, the collection has the form's Meas Avg field drawn
// again and asks for no field change, whichever channel is shown.
TEST_F(InputSettingsParams, AutomaticAveragingCountRedrawsOnlyTheMeasAvgField) {
  for (int shown : {0, 1}) {
    SCOPED_TRACE(shown);
    useChannel(shown);
    form.takeChanges();
    const int before = form.redraws_.load();
    doIstateCoupling(IST_sense_average_count_auto);
    EXPECT_EQ(form.redraws_.load(), before + 1);
    EXPECT_EQ(form.takeChanges(), std::vector<int>{});
  }
}

// The members read and write the element of the channel the index names: channel A's with
// IST_ist_channel 0, B's with 1. The frequency field takes the channel's own active functions.
TEST_F(InputSettingsParams, MembersFollowTheChannelIndex) {
  writeEnum(IST_filterMode, 0, 2);
  writeEnum(IST_filterMode, 1, 1);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 1e9);
  writeState<double>(IST_conf_frequency, 1, nox_F64, 2e9);
  InputSettingsParamCollection* p = params();
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    useChannel(ch);
    EXPECT_EQ(p->measAvgMode.get(), ch == 0 ? 2 : 1);
    EXPECT_EQ(p->channel.get(), ch);
  }
  p->updateValues(0, 1);
  EXPECT_EQ(p->frequency.getFormatAfun(), &AFUN_freqChB);
  EXPECT_EQ(p->frequency.getEditAfun(), &AFUN_freqChB_CED);
  p->updateValues(1, 0);
  EXPECT_EQ(p->frequency.getFormatAfun(), &AFUN_freqChB) << "reason 1 changes nothing";
  p->updateValues(0, 0);
  EXPECT_EQ(p->frequency.getFormatAfun(), &AFUN_freqChA);
  // synch() points the index at the settings channel.
  writeEnum(IST_inputSettingsChannel, 0, 1);
  p->synch();
  EXPECT_EQ(readState<int32_t>(IST_ist_channel, 0, nox_I32, -1), 1);
  writeEnum(IST_filterMode, 0, 0);
  writeEnum(IST_filterMode, 1, 0);
}

// A video averaging count chosen on the form is applied only while video averaging is on, and
// the list's name goes back to the empty one; a count set elsewhere moves the list's index when
// it is one of the nine counts, and is not applied again.
TEST_F(InputSettingsParams, VideoAveragingCountFollowsBothWays) {
  plug(1, Plugged::Pellin);
  ASSERT_FALSE(HasFatalFailure());
  useChannel(1);
  runMode(1, 1);
  ASSERT_EQ(trigger_acquisitionModeChange(1, 1), hap_OK);
  InputSettingsParamCollection* p = params();
  auto count = [] { return readState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, 0); };
  auto index = [] { return readEnum(IST_sense_videoAvgCountTamsel, 1); };

  writeBool(IST_sense_videoAvgState, 1, false);
  const uint16_t before = count();
  writeEnum(IST_sense_videoAvgCountTamsel, 1, index() == 5 ? 6 : 5);
  settle();
  EXPECT_EQ(count(), before) << "video averaging off: nothing applied";

  writeBool(IST_sense_videoAvgState, 1, true);
  EXPECT_EQ(count(), before) << "switching it on does not send the count";
  p->videoAvgCountIndex.setNameMess(MESS_AFUN_videoAvgCount);
  writeEnum(IST_sense_videoAvgCountTamsel, 1, 4);
  settle();
  EXPECT_EQ(count(), 16);
  EXPECT_STREQ(p->videoAvgCountIndex.getName(), "");
  EXPECT_TRUE(readBool(IST_sense_videoAvgState, 1));

  const struct {
    uint16_t count;
    int32_t index;
  } remote[] = {{64, 6}, {256, 8}, {1, 0}, {100, 0}, {3, 0}};
  for (const auto& r : remote) {
    SCOPED_TRACE(r.count);
    writeState<uint16_t>(IST_sense_videoAvgCount, 1, nox_U16, r.count);
    EXPECT_FALSE(params()->followUpsPending()) << "nothing handed on";
    EXPECT_EQ(index(), r.index);
    EXPECT_EQ(count(), r.count) << "the count is not applied again";
  }
  writeBool(IST_sense_videoAvgState, 1, false);
  ASSERT_EQ(trigger_acquisitionModeChange(1, 2), hap_OK);
  runMode(1, 0);
  plug(1, Plugged::None);
}

// Outside the alternate-range condition the standard range decides: LOWER writes LOWER to both
// alternate settings and sets the form's flags, UPPER writes UPPER and keeps them, AUTO writes
// UPPER and clears them.
TEST_F(InputSettingsParams, StandardRangeMirrorsIntoTheAlternateSettings) {
  plug(0, Plugged::WSeries);
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    int32_t range;
    uint32_t flagsBefore;
    int32_t alternate;
    uint32_t flagsAfter;
  } cases[] = {{1, 0, 0, 1}, {2, 1, 1, 1}, {2, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 0, 1}, {0, 0, 1, 0}};
  for (int ch = 0; ch < 2; ++ch) {
    for (const auto& c : cases) {
      SCOPED_TRACE("channel " + std::to_string(ch) + ", range " + std::to_string(c.range));
      useChannel(ch);
      writeEnum(IST_range_setting, ch, c.range == 0 ? 2 : 0);
      form.setLowerRangeChosen(ch, c.flagsBefore);
      writeEnum(IST_alternate_range_setting, ch, 1 - c.alternate);
      writeEnum(IST_alternate_lower_range_setting, ch, 1 - c.alternate);
      writeEnum(IST_range_setting, ch, c.range);
      EXPECT_EQ(readEnum(IST_alternate_range_setting, ch), c.alternate);
      EXPECT_EQ(readEnum(IST_alternate_lower_range_setting, ch), c.alternate);
      EXPECT_EQ(form.getLowerRangeChosen(ch), c.flagsAfter);
      EXPECT_EQ(form.getLowerRangeChosenToo(ch), c.flagsAfter);
      EXPECT_EQ(readEnum(IST_range_setting, ch), c.range) << "the standard setting stays";
    }
  }
  writeEnum(IST_range_setting, 0, 0);
  writeEnum(IST_range_setting, 1, 0);
  plug(0, Plugged::None);
}

// A Pellin sensor on the normal path outside free run: the range is bound to an alternate setting
// (the one LOWER was last chosen in, when the form's flags say so), and its change is copied into
// the standard setting (LOWER gives 1, UPPER 2) and ends with the range event, which sets the
// board's Pellin range. A range change written under the state lock by a remote task does not
// wait for the channel, which reads the range under that lock.
TEST_F(InputSettingsParams, PellinRangeChangeCopiesTheAlternateSetting) {
  plug(1, Plugged::Pellin);
  ASSERT_FALSE(HasFatalFailure());
  useChannel(1);
  runMode(1, 1);
  ASSERT_EQ(trigger_acquisitionModeChange(1, 1), hap_OK);
  ASSERT_NE(trigger_getAcquisitionMode(1), 2);
  InputSettingsParamCollection* p = params();
  const struct {
    uint32_t flags;
    const Is_IdStruct* const* bound;
    int32_t alternate;
    int32_t range;
  } cases[] = {{0, &IST_alternate_range_setting, 1, 2},
               {0, &IST_alternate_range_setting, 0, 1},
               {1, &IST_alternate_lower_range_setting, 1, 2},
               {1, &IST_alternate_lower_range_setting, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bound == &IST_alternate_range_setting ? "alternate" : "alternate lower") + " " +
                 std::to_string(c.alternate));
    form.setLowerRangeChosen(1, c.flags);
    p->updateValues(2, 1);
    EXPECT_EQ(p->range.getIstate(), c.bound);
    writeEnum(*c.bound, 1, 1 - c.alternate);
    const auto started = std::chrono::steady_clock::now();
    writeEnum(*c.bound, 1, c.alternate);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "the writer is not held until the channel's handshake expires";
    EXPECT_EQ(readEnum(IST_range_setting, 1), c.range);
    EXPECT_TRUE(eventually([&] { return pellinRangeBits(1) == std::make_pair(0, c.range == 2 ? 1 : 0); }, 30000))
        << "the channel applied the range";
  }
  // The form's range list sets the bound alternate setting through its function code (channel
  // suffix from the index), and the standard one follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("set through the field: ") +
                 (c.bound == &IST_alternate_range_setting ? "alternate " : "alternate lower ") +
                 std::to_string(c.alternate));
    form.setLowerRangeChosen(1, c.flags);
    p->updateValues(2, 1);
    writeEnum(*c.bound, 1, 1 - c.alternate);
    p->range.set(c.alternate);
    EXPECT_EQ(readEnum(*c.bound, 1), c.alternate);
    EXPECT_EQ(readEnum(IST_range_setting, 1), c.range);
    EXPECT_EQ(readEnum(IST_range_setting, 0), 0) << "channel A's untouched";
  }
  // In free run the standard setting holds again.
  ASSERT_EQ(trigger_acquisitionModeChange(1, 2), hap_OK);
  form.setLowerRangeChosen(1, 0);
  p->updateValues(2, 1);
  EXPECT_EQ(p->range.getIstate(), &IST_range_setting);
  for (int32_t r : {1, 2, 0}) {
    SCOPED_TRACE("standard range set through the field: " + std::to_string(r));
    p->range.set(r);
    EXPECT_EQ(readEnum(IST_range_setting, 1), r);
    EXPECT_EQ(readEnum(IST_alternate_range_setting, 1), r == 1 ? 0 : 1);
  }
  writeEnum(IST_range_setting, 1, 2);
  EXPECT_EQ(readEnum(IST_alternate_range_setting, 1), 1);
  EXPECT_EQ(form.getLowerRangeChosen(1), 0u);
  writeEnum(IST_range_setting, 1, 1);
  EXPECT_EQ(readEnum(IST_alternate_range_setting, 1), 0);
  EXPECT_EQ(form.getLowerRangeChosen(1), 1u);
  writeEnum(IST_range_setting, 1, 0);
  runMode(1, 0);
  plug(1, Plugged::None);
}

}  // namespace
