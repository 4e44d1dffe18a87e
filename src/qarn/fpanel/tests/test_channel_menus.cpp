// The channel set-up, zero and calibration menus on the simulated bench: the instrument's menu
// description on the engine, the display task on the simulated LCD, sensors of each family on
// the bench's sensor bay and the channel tasks doing the zeros and calibrations. The keys run on
// the test's thread as the front-panel task runs them; the channel state is read when they return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxscalar.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/meas/calibrator.h"
#include "src/meas/cftables.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/form_bench.h"
#include "src/meas/ccdf.h"

namespace {

using namespace panelrig;

PeakRig*& rig = peakRig();
int dispTask = 0;

constexpr int16_t kChannelKey = 0x45, kZeroCalKey = 0x50;
constexpr int kZeroingCondition = 17, kCalibratingCondition = 18;

// The channel task waits in a pause (every event sent before handled) until released.
void holdChannel(int ch) {
  Channel* c = channels[ch];
  ASSERT_EQ(eventSend(c->taskId.load(), PAUSE_EVENT), OK);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }, 20000));
}
void releaseChannel(int ch) {
  Channel* c = channels[ch];
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }, 20000));
}
// The channel task has handled every event sent before (a sensor change runs to its end).
void quiesce(int ch) {
  holdChannel(ch);
  if (!::testing::Test::HasFatalFailure()) releaseChannel(ch);
}
// The sensor on channel ch's front connector at 25 degrees, and the channel task done with the
// connection; none: the connector emptied.
void plug(int ch, Plugged what) {
  plugSensor(ch, what, 25.0);
  if (!::testing::Test::HasFatalFailure()) quiesce(ch);
}

void setInput(int ch, double watts) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeCw(watts);
  rig->bay->setInput(ch, in);
}

class ChannelMenus : public FormBench {
 protected:
  static void SetUpTestSuite() {
    startFormBench(dispTask, {&offsetWindow}, true, [] {
      if (calibrator == nullptr) calibrator_startUp();   // the power reference the root task creates
      displayDouble_watch();   // the display is made: its conditions are noted on the way
      menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(softKeyDisplay), nullptr);
      fp2Handle->enable(fp2Handle, 0);   // every redraw draws every key
    });
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    menuHandle->reset(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    writeEnum(IST_inputSettingsChannel, 0, 0);
    rig->bay->placeOnReference(0, false);
    rig->bay->signal(0).setOffsetDrift(0);
    setInput(0, 0.0);
  }
  void TearDown() override {
    endEntry();
    tamselDisplays->hideOffsetWindow();
    rig->bay->placeOnReference(0, false);
    rig->bay->signal(0).setOffsetDrift(0);
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  // The label of soft key n (1 to 6) of the current menu, drawn afresh.
  static SoftKey label(int n) {
    {
      std::lock_guard<std::mutex> hold(softKeysLock);
      softKeys.erase(static_cast<int16_t>(n - 1));
    }
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    EXPECT_TRUE(eventually([n] {
      fp2Handle->service(fp2Handle);
      std::lock_guard<std::mutex> hold(softKeysLock);
      return softKeys.count(static_cast<int16_t>(n - 1)) != 0;
    }, 10000)) << "key " << n << " drawn";
    std::lock_guard<std::mutex> hold(softKeysLock);
    return softKeys[static_cast<int16_t>(n - 1)];
  }
};

int32_t storedZeroLowerA() { return readState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 0); }

// A W-series sensor whose offset moved: "Zero A" zeroes channel A against the moved offset, and
// the key returns only when the channel task has finished (the new zero is stored then).
TEST_F(ChannelMenus, ZeroAZeroesChannelAAndReturnsOnlyWhenItIsDone) {
  constexpr int32_t kDrift = 20000;
  plug(1, Plugged::None);
  plug(0, Plugged::WSeries);
  ASSERT_FALSE(HasFatalFailure());
  rig->bay->signal(0).setOffsetDrift(kDrift);
  keys({kZeroCalKey, kSoft2});
  ASSERT_EQ(current(), MENU_zeroMenu);
  EXPECT_EQ(label(2).text, "Zero A");
  EXPECT_EQ(label(2).colour, 1u);
  // A zero the loaded machine starves of results fails as the channel reports it: tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 39559);
    channels[0]->zeroed = 0;
    channels[0]->zeroFailed = 0;
    // Meanwhile the display task keeps cycling: from the start of the zero it draws cycles
    // before the key returns.
    std::atomic<bool> returned{false}, started{false};
    std::atomic<uint32_t> cyclesWhileBlocked{0};
    std::thread watcher([&] {
      for (int i = 0; i < 40000 && !returned.load(); ++i) {
        if (displayDouble_hasCondition(kZeroingCondition, 0)) {
          started = true;
          const uint32_t c0 = displayCycles.load();
          for (int j = 0; j < 40000 && !returned.load() && displayCycles.load() < c0 + 2; ++j)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          if (!returned.load()) cyclesWhileBlocked = displayCycles.load() - c0;
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    keys({kSoft2});
    returned = true;
    watcher.join();
    EXPECT_TRUE(started.load());
    EXPECT_GE(cyclesWhileBlocked.load(), 2u) << "display cycles while the key waited";
    EXPECT_EQ(channels[0]->zeroed + channels[0]->zeroFailed, 1) << "the zero had ended when the key returned";
    EXPECT_FALSE(displayDouble_hasCondition(kZeroingCondition, 0));
    if (channels[0]->zeroFailed == 0) break;
  }
  EXPECT_EQ(channels[0]->zeroed, 1);
  EXPECT_NEAR(storedZeroLowerA(), 39559 + kDrift, 400) << "the zero saw the sensor's moved offset";
  EXPECT_EQ(current(), MENU_zeroMenu);
  writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 39559);
}

// "Zero+Cal A" with the sensor on the power reference: the calibration starts only after the
// zero has ended (a watcher of the channel's zeroing and calibrating conditions never sees them
// together, and sees the new zero stored when the calibration starts), and both succeed.
TEST_F(ChannelMenus, ZeroPlusCalACalibratesStrictlyAfterTheZero) {
  constexpr int32_t kDrift = 20000;
  plug(0, Plugged::WSeries);
  ASSERT_FALSE(HasFatalFailure());
  rig->bay->signal(0).setOffsetDrift(kDrift);
  rig->bay->placeOnReference(0, true);
  keys({kZeroCalKey, kSoft4});
  ASSERT_EQ(current(), MENU_zeroAndCalMenu);
  // A zero or calibration the loaded machine starves of results fails as the channel reports it:
  // tried again; the order holds on every try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 39559);
    channels[0]->zeroed = 0;
    channels[0]->zeroFailed = 0;
    channels[0]->calibrated = 0;
    channels[0]->calFailed = 0;
    std::atomic<bool> stop{false}, sawZero{false}, sawCal{false}, overlapped{false}, calBeforeZero{false};
    std::atomic<int32_t> zeroAtCalStart{0};
    std::thread watcher([&] {
      while (!stop.load()) {
        const bool z = displayDouble_hasCondition(kZeroingCondition, 0);
        const bool c = displayDouble_hasCondition(kCalibratingCondition, 0);
        if (z) sawZero = true;
        if (z && c) overlapped = true;
        if (c && !sawCal.exchange(true)) {
          if (!sawZero.load()) calBeforeZero = true;
          zeroAtCalStart = storedZeroLowerA();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    keys({kSoft2});
    stop = true;
    watcher.join();
    EXPECT_TRUE(sawZero.load());
    EXPECT_TRUE(sawCal.load());
    EXPECT_FALSE(overlapped.load()) << "zero and calibration at once";
    EXPECT_FALSE(calBeforeZero.load());
    EXPECT_EQ(channels[0]->zeroed + channels[0]->zeroFailed, 1) << "the zero ended";
    EXPECT_EQ(channels[0]->calibrated + channels[0]->calFailed, 1) << "the calibration ended";
    if (channels[0]->zeroFailed != 0 || channels[0]->calFailed != 0) continue;
    EXPECT_NEAR(zeroAtCalStart.load(), 39559 + kDrift, 400) << "the calibration started after the zero was stored";
    break;
  }
  EXPECT_EQ(channels[0]->zeroed, 1);
  EXPECT_EQ(channels[0]->calibrated, 1);
  rig->bay->placeOnReference(0, false);
  writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 39559);
}

// No sensor on B: its zero, calibration and zero+cal keys and Zero Both are greyed and do nothing
// (no command reaches either channel); Zero A stays usable.
TEST_F(ChannelMenus, WithoutASensorOnBItsKeysAndZeroBothAreGreyedAndDoNothing) {
  plug(0, Plugged::Analog);
  plug(1, Plugged::None);
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* name;
    int16_t menuKey;
    Fp2_MenuPtr menu;
    int key;
  } cases[] = {{"Zero B", kSoft2, MENU_zeroMenu, 3},
               {"Zero Both", kSoft2, MENU_zeroMenu, 4},
               {"Cal B", kSoft3, MENU_calMenu, 3},
               {"Zero+Cal B", kSoft4, MENU_zeroAndCalMenu, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    menuHandle->reset(menuHandle);
    keys({kZeroCalKey, c.menuKey});
    ASSERT_EQ(current(), c.menu);
    const SoftKey l = label(c.key);
    EXPECT_EQ(l.text, c.name);
    EXPECT_EQ(l.colour, 9u) << "greyed";
    EXPECT_EQ(label(2).colour, 1u) << "channel A's key usable";
    for (Channel* ch : channels) {
      ch->zeroCalCommand = 7;
      ch->zeroRequested = 0;
      ch->calRequested = 0;
    }
    keys({static_cast<int16_t>(kSoft1 + c.key - 1)});
    for (Channel* ch : channels) {
      EXPECT_EQ(ch->zeroCalCommand.load(), 7) << "channel " << ch->channel;
      EXPECT_EQ(ch->zeroRequested.load(), 0);
      EXPECT_EQ(ch->calRequested.load(), 0);
    }
    EXPECT_EQ(current(), c.menu);
  }
  for (Channel* ch : channels) ch->zeroCalCommand = 0;
}

// Auto Zero A with a Quiggle sensor: each press inverts channel A's automatic zero and has the
// channel task handle a mode change; twice gives the first value back. The key is usable only
// for a Quiggle sensor: with a W-series sensor it is greyed and changes nothing.
TEST_F(ChannelMenus, AutoZeroATwiceRestoresTheStateAndSendsTheModeChangeEachTime) {
  plug(0, Plugged::Quiggle);
  ASSERT_FALSE(HasFatalFailure());
  keys({kZeroCalKey, kSoft6});
  ASSERT_EQ(current(), MENU_ZeroCalMenu2);
  EXPECT_EQ(label(4).colour, 1u);
  Channel* a = channels[0];
  const bool first = readBool(IST_zero_auto, 0);
  for (bool expected : {!first, first}) {
    while (semTake(a->handshakeSem, NO_WAIT) == OK) {
    }
    taskLock();
    a->handshakeEvent = MODE_EVENT;
    a->handshakeWaiter = 1;
    taskUnlock();
    // The key is pressed while the channel task waits in a pause and no CCDF lookup is being
    // built: a Quiggle channel's mode change rewrites the conversion tables that a build reads,
    // without waiting for it (a race of the channel layer this test keeps clear of).
    holdChannel(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([] { return ccdfQuiet(0); }, 20000)) << "no lookup build outstanding";
    keys({kSoft4});
    EXPECT_EQ(readBool(IST_zero_auto, 0), expected);
    releaseChannel(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(semTake(a->handshakeSem, 20 * sysClkRateGet()), OK) << "the channel task handled the mode change";
    taskLock();
    a->handshakeWaiter = 0;
    taskUnlock();
    if (expected != first) {
      // A LAN client reads the new state back.
      NoxSocketsRemote sockets(noxManager);
      ASSERT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
      const std::vector<std::string> answers = lanQueries(sockets.Port(), {"CAL1:ZERO:AUTO?"});
      EXPECT_EQ(sockets.Stop(), 0);
      noxManager->returnToLocal();
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(std::stoi(answers[0]), expected ? 1 : 0) << answers[0];
    }
  }
  plug(0, Plugged::WSeries);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(label(4).colour, 9u) << "greyed for a W-series sensor";
  keys({kSoft4});
  EXPECT_EQ(readBool(IST_zero_auto, 0), first);
}

// Auto Cal A inverts channel A's automatic calibration for a Quiggle sensor while neither
// channel is CW-triggered; with a CW trigger set on the other channel it is greyed and does nothing.
TEST_F(ChannelMenus, AutoCalAInvertsOnlyWithoutACwTrigger) {
  plug(0, Plugged::Quiggle);
  ASSERT_FALSE(HasFatalFailure());
  keys({kZeroCalKey, kSoft6, kSoft6});
  ASSERT_EQ(current(), MENU_ZeroCalMenu3);
  const bool first = readBool(IST_cal_auto, 0);
  EXPECT_EQ(label(2).colour, 1u);
  keys({kSoft2});
  EXPECT_EQ(readBool(IST_cal_auto, 0), !first);
  channels[1]->bufferedMode = 1;
  EXPECT_EQ(label(2).colour, 9u) << "greyed while channel B is CW-triggered";
  keys({kSoft2});
  EXPECT_EQ(readBool(IST_cal_auto, 0), !first) << "unchanged";
  channels[1]->bufferedMode = 0;
  keys({kSoft2});
  EXPECT_EQ(readBool(IST_cal_auto, 0), first);
  EXPECT_EQ(label(3).colour, 9u) << "no Quiggle sensor on B";
}

// The reference cal factor: a W-series sensor (kind 1, table flag 0) keeps its own, so channel A's
// key reads "%" greyed and opens nothing; channel B's analog sensor shows its value and opens the
// percent entry with Cancel kept.
TEST_F(ChannelMenus, RefCalFactorKeyIsAGreyedPercentForASensorWithItsOwnFactors) {
  plug(0, Plugged::WSeries);
  plug(1, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  keys({kZeroCalKey, kSoft6, kSoft2});
  ASSERT_EQ(current(), MENU_refCalFacMenu);
  const SoftKey a = label(2);
  EXPECT_EQ(a.text, "%");
  EXPECT_EQ(a.colour, 9u);
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_refCalFacMenu);
  EXPECT_EQ(entryAF(), nullptr);
  const SoftKey b = label(3);
  EXPECT_EQ(b.text.rfind("B Ref CF\n", 0), 0u) << b.text;
  EXPECT_EQ(b.text.back(), '%') << b.text;
  EXPECT_EQ(b.colour, 1u);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_percentTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_refCalFacChB);
  keys({kSoft1});
  EXPECT_EQ(entryAF(), nullptr);
  EXPECT_EQ(current(), MENU_refCalFacMenu);
}

// The zero/cal pages: key 6 walks the three pages round, key 1 of each leads to the start menu,
// and the zero, calibrate and zero+cal menus lead back to the first page.
TEST_F(ChannelMenus, ZeroCalPagesWalkRoundAndLeadBack) {
  keys({kZeroCalKey});
  ASSERT_EQ(current(), MENU_ZeroCalMenu);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_ZeroCalMenu2);
  EXPECT_EQ(label(3).text.rfind("Must Cal\n", 0), 0u) << "the shared must-calibrate key";
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_ZeroCalMenu3);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_ZeroCalMenu);
  for (int16_t k : {kSoft2, kSoft3, kSoft4}) {
    keys({k, kSoft1});
    EXPECT_EQ(current(), MENU_ZeroCalMenu);
  }
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_initial_menu);
}

// The channel key leads into the input settings menu; its Offsets key shows the offset form
// under the offsets menu, whose key 1 goes back to the input settings menu with the form hidden;
// key 1 there (no list open) leaves for the start menu.
TEST_F(ChannelMenus, OffsetsKeyShowsTheOffsetFormAndKeyOneLeadsBack) {
  plug(0, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  keys({kChannelKey});
  ASSERT_EQ(current(), MENU_tamselInputSettingsMenu);
  EXPECT_EQ(label(5).colour, 1u);
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_tamselOffsetsMenu);
  {
    Guard g(tamsel_lock());
    EXPECT_TRUE(isCurrentWindow(tamselDisplays->offsetScreen));
    EXPECT_FALSE(hidden(offsetWindow));
  }
  ASSERT_EQ(pCurrentEnumPopup, nullptr);
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_tamselInputSettingsMenu);
  EXPECT_TRUE(hidden(offsetWindow));
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_initial_menu);
}

// The Gates and Trace keys of the input settings menu are usable only while the form's channel
// has a sensor in the Normal (peak path) mode; greyed, they do nothing.
TEST_F(ChannelMenus, GatesAndTraceKeysNeedASensorOnThePeakPathOfTheFormsChannel) {
  const struct {
    const char* name;
    Plugged onA, onB;
    int formChannel;
    uint32_t colour;
  } cases[] = {{"no sensor on A", Plugged::None, Plugged::None, 0, 9},
               {"W-series on A in AVG only", Plugged::WSeries, Plugged::None, 0, 9},
               {"Quiggle on A in Normal", Plugged::Quiggle, Plugged::None, 0, 1},
               {"Quiggle on A, the form on B without one", Plugged::Quiggle, Plugged::None, 1, 9},
               {"Quiggle on B in Normal, the form on B", Plugged::None, Plugged::Quiggle, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plug(0, c.onA);
    plug(1, c.onB);
    ASSERT_FALSE(HasFatalFailure());
    writeEnum(IST_inputSettingsChannel, 0, c.formChannel);
    menuHandle->reset(menuHandle);
    keys({kChannelKey});
    ASSERT_EQ(current(), MENU_tamselInputSettingsMenu);
    for (int key : {3, 4}) {
      EXPECT_EQ(label(key).colour, c.colour) << "key " << key;
      if (c.colour != 9) continue;
      keys({static_cast<int16_t>(kSoft1 + key - 1)});
      EXPECT_EQ(current(), MENU_tamselInputSettingsMenu) << "key " << key << " did nothing";
    }
  }
  plug(1, Plugged::None);
}

// Run/Stop starts or stops the trigger of each channel that has a sensor on its peak path; a
// channel without a sensor is left alone whatever its sensor mode says.
TEST_F(ChannelMenus, RunStopReachesOnlyChannelsWithASensorOnThePeakPath) {
  constexpr int16_t kRunStop = 0x4f;
  plug(0, Plugged::Quiggle);
  plug(1, Plugged::None);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(readEnum(IST_sense_sensorMode, 0), 1) << "the Quiggle measures on its peak path";
  writeEnum(IST_sense_sensorMode, 1, 1);
  const bool stoppedA = trigger_isStopped(channels[0]->trig);
  const bool stoppedB = trigger_isStopped(channels[1]->trig);
  keys({kRunStop});
  quiesce(0);
  quiesce(1);
  EXPECT_NE(trigger_isStopped(channels[0]->trig), stoppedA) << "channel A's trigger changed";
  EXPECT_EQ(trigger_isStopped(channels[1]->trig), stoppedB) << "channel B, without a sensor, untouched";
  keys({kRunStop});
  quiesce(0);
  EXPECT_EQ(trigger_isStopped(channels[0]->trig), stoppedA) << "the second press undoes the first";
  EXPECT_EQ(trigger_isStopped(channels[1]->trig), stoppedB);
  writeEnum(IST_sense_sensorMode, 1, 0);
  plug(0, Plugged::None);
}

// Key 1 of the input settings menu and of the offsets menu while a form's enumeration list is
// open: the list closes (the field has the focus again) and nothing else happens; the next key 1
// leaves as usual. The input settings form is not linked into this program, so the list is a
// sensor-mode field opened over the offset form.
TEST_F(ChannelMenus, KeyOneWithAListOpenOnlyClosesTheList) {
  plug(0, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  char avgOnly[] = "AVG only", normal[] = "Normal";
  static char* modeTexts[9] = {avgOnly, normal};
  const struct {
    const char* name;
    std::vector<int16_t> way;
    Fp2_MenuPtr menu;
    Fp2_MenuPtr after;
  } cases[] = {{"input settings menu", {kChannelKey}, MENU_tamselInputSettingsMenu, MENU_initial_menu},
               {"offsets menu", {kChannelKey, kSoft5}, MENU_tamselOffsetsMenu, MENU_tamselInputSettingsMenu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    menuHandle->reset(menuHandle);
    keys(c.way);
    ASSERT_EQ(current(), c.menu);
    CNoxEnumObj mode;
    CSarvekPopupEnumObjFormDisplay field;
    {
      Guard g(tamsel_lock());
      tamselDisplays->showOffsetWindow();
      mode.setNoxHandles(noxManager->getNoxHandles());
      mode.setIstate(&IST_sense_sensorMode);
      field.setpParentWindow(&offsetWindow);
      field.setpData(&mode, &modeTexts, 2);
      field.evaluateValue(false);
      field.setDialogData(offsetWindow, 2);
      field.setAutoHeightWidth();
      field.open();
      field.setFocus();
      field.onSelectKeyPress();
      ASSERT_NE(pCurrentEnumPopup, nullptr) << "the list is open";
    }
    const int32_t before = readEnum(IST_sense_sensorMode, 0);
    keys({kSoft1});
    {
      Guard g(tamsel_lock());
      EXPECT_EQ(pCurrentEnumPopup, nullptr) << "the list closed";
      EXPECT_EQ(pCurrentFormDisplay, &field);
      EXPECT_FALSE(hidden(offsetWindow)) << "the form stays";
    }
    EXPECT_EQ(current(), c.menu) << "the menu stays";
    EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), before) << "nothing chosen";
    keys({kSoft1});
    EXPECT_EQ(current(), c.after);
    Guard g(tamsel_lock());
    field.close();
    tamselDisplays->hideOffsetWindow();
    if (pCurrentFormDisplay == &field) pCurrentFormDisplay = nullptr;
  }
}

}  // namespace
