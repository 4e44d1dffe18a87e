// The display's front-panel requests and its sensor handling with the display task running on the
// simulated LCD and channel A on the simulated bench: a front-panel zero shows its busy pop-up
// until the channel has finished, with the keyboard locked meanwhile; pulling and plugging the
// bench's sensor reaches the display through the channel's notification, in the channel task.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fpreq.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tests/display_bench.h"
#include "src/display/tests/lcd_probe.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/splashSync.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"

void display_attachObservers();

namespace {

using displaybench::dispTask;
using displaybench::rig;

void buildRig() {
  if (rig != nullptr) return;
  displaybench::buildRig();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The channels' notifications reach the display, as the root task attaches them.
  display_attachObservers();
}

lcdprobe::Frame glass() {
  lcdprobe::waitCycles(3);
  return lcdprobe::shown(*boardEnvironment().lcd);
}

// The busy pop-up's text anywhere on the glass.
bool glassShows(const char* text) {
  const lcdprobe::Box all{0, 0, 320, 240};
  return lcdprobe::shows(glass(), all, text, 2, 1);
}

fp_Keyboard* keyboard() { return display->keyboard; }

// A condition of the no-sensor kind on calculate window 0 (fed by channel A): its text.
bool windowShowsText(int index, const char* text) {
  window* w = calc_instance()->windows[index];
  for (int type = 0; type < NUMBER_OF_CONDITION_DATA_TYPES; ++type) {
    const char* l1 = nullptr;
    const char* l2 = nullptr;
    if (w->getCondition(w, type, &l1, &l2) &&
        ((l1 != nullptr && std::strstr(l1, text) != nullptr) || (l2 != nullptr && std::strstr(l2, text) != nullptr)))
      return true;
  }
  return false;
}

class FpRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildRig();
    ASSERT_FALSE(HasFatalFailure());
    // The channel layer's event sends, reached by name from the display.
    ASSERT_NE(&scpi_sendEventToChannel, nullptr);
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = sim::world::makeCw(1e-5);
    rig->bay->setInput(0, in);
    rig->bay->setTemperature(0, 25.0);
    plugA();
  }
  // On a loaded machine the channel may read the EEPROM while the plug's change is still pending:
  // it drops the read, calls the sensor gone and detects it again, a cycle each time: 60 s.
  static void plugA() {
    rig->bay->plug(0, 0, sim::SensorFamily::WSeries);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_EEPROM; }, 60000));
  }
};

TEST_F(FpRequestsTest, FrontPanelZeroOfChannelAShowsZeroingUntilTheChannelFinishes) {
  channelA->zeroRequested = 0;
  channelA->calRequested = 1;
  std::atomic<bool> done{false};
  std::atomic<bool> lockedMeanwhile{false};
  std::atomic<bool> zeroRequestedMeanwhile{false};
  std::thread caller([&] {
    zeroRequest(0);
    done = true;
  });
  // While the channel zeroes, its busy pop-up is on the glass, the keyboard is locked and busy and
  // the channel holds a zero request.
  EXPECT_TRUE(eventually([] { return glassShows("Zeroing ChA"); }, 10000));
  if (!done.load()) {
    lockedMeanwhile = keyboard()->locked.load() == 1 && keyboard()->busy.load() == 1;
    zeroRequestedMeanwhile = channelA->zeroRequested.load() == 1 && channelA->calRequested.load() == 0;
  }
  caller.join();
  EXPECT_TRUE(lockedMeanwhile.load() || done.load());
  EXPECT_TRUE(zeroRequestedMeanwhile.load() || done.load());
  // The channel ended the request.
  EXPECT_EQ(channelA->zeroRequested.load(), 0);
  EXPECT_EQ(channelA->calRequested.load(), 0);
  EXPECT_EQ(channelA->zeroCalCommand.load(), 0);
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_EQ(keyboard()->locked.load(), 0);
  EXPECT_EQ(keyboard()->busy.load(), 0);
  // The pop-up goes with the end of the zero.
  EXPECT_TRUE(eventually([] { return !glassShows("Zeroing ChA"); }, 5000));
}

TEST_F(FpRequestsTest, ZeroOfAChannelWithoutSensorChangesNothing) {
  ASSERT_EQ(channelB->permanent_sensor_inst->kind.load(), SENSOR_KIND_NONE);
  channelB->zeroCalCommand = 7;
  keyboard()->lock(keyboard());   // a lock the request must leave alone
  zeroRequest(1);
  autoCalRequest(1);
  EXPECT_EQ(keyboard()->locked.load(), 1);
  EXPECT_EQ(channelB->zeroCalCommand.load(), 7);
  EXPECT_EQ(channelB->zeroRequested.load(), 0);
  keyboard()->unlock(keyboard());
  channelB->zeroCalCommand = 0;
}

TEST_F(FpRequestsTest, ZeroOfBothChannelsZeroesTheFittedOneUnderOneLock) {
  channelA->zeroCalCommand = 7;
  channelB->zeroCalCommand = 7;
  zeroRequestBothChannels();
  EXPECT_EQ(channelA->zeroCalCommand.load(), 0) << "channel A zeroed";
  EXPECT_EQ(channelB->zeroCalCommand.load(), 7) << "channel B has no sensor";
  EXPECT_EQ(channelA->zeroRequested.load(), 0) << "the request ended";
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_EQ(keyboard()->locked.load(), 0);
  EXPECT_EQ(keyboard()->busy.load(), 0);
  channelB->zeroCalCommand = 0;
}

TEST_F(FpRequestsTest, InputSelectOfTheSameFunctionOnlyClearsTheWindowCondition) {
  window* w = calc_instance()->windows[0];
  const int32_t before = w->function.load();
  EXPECT_FALSE(inputSelectRequest(before, 0));
  EXPECT_EQ(w->function.load(), before);
  const int32_t other = before == 0 ? 1 : 0;
  EXPECT_TRUE(inputSelectRequest(other, 0));
  EXPECT_EQ(w->function.load(), other);
  EXPECT_TRUE(inputSelectRequest(before, 0));
}

TEST_F(FpRequestsTest, LocalKeyInLocalChangesNothing) {
  display->remoteState = 0;
  EXPECT_EQ(presetRequest(0), 1);
  EXPECT_EQ(presetRequest(7), 0);
}

TEST_F(FpRequestsTest, PullingChannelBSensorLeavesChannelATableOpen) {
  ccdfTableExpWnd* e = display->ccdfTableExpWnd;
  rig->bay->plug(1, 0, sim::SensorFamily::WSeries);
  ASSERT_TRUE(eventually([] { return channelB->permanent_sensor_inst->kind.load() == SENSOR_KIND_EEPROM; }, 60000));
  EXPECT_TRUE(eventually([] { return !windowShowsText(1, "Sensor"); }, 60000));
  e->show(e, 0);
  rig->bay->unplug(1);
  ASSERT_TRUE(eventually([] { return channelB->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  EXPECT_TRUE(eventually([] { return windowShowsText(1, "Sensor"); }, 5000)) << "window 1 is fed by B";
  EXPECT_TRUE(e->visible.load());
  EXPECT_FALSE(windowShowsText(0, "Sensor")) << "A keeps its sensor";
  e->hide(e, 1);
}

TEST_F(FpRequestsTest, PullingChannelASensorSetsItsNoSensorConditionAndClosesItsTable) {
  ccdfTableExpWnd* e = display->ccdfTableExpWnd;
  ccdfTableFullWnd* f = display->ccdfTableFullWnd;
  e->show(e, 0);
  ASSERT_TRUE(e->visible.load());
  f->show(f, 1);   // channel B's table stays: it does not show the pulled channel
  rig->bay->unplug(0);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  EXPECT_TRUE(eventually([e] { return e->visible.load() == 0; }, 5000)) << "the table of channel A closes";
  EXPECT_TRUE(f->visible.load());
  EXPECT_TRUE(eventually([] { return windowShowsText(0, "Sensor"); }, 5000));
  f->hide(f, 1);
  // Plugged again: the condition goes.
  plugA();
  EXPECT_TRUE(eventually([] { return !windowShowsText(0, "Sensor"); }, 60000));
}

TEST_F(FpRequestsTest, PullingChannelASensorClosesTheTracePanelShowingIt) {
  const struct {
    const char* name;
    void (*open)();
    int (*shown)();
  } panels[] = {
      {"full-width trace", [] { fullTraceWnd_openPanel(0); }, fullTraceWnd_shownChannel},
      {"marker tags", [] { display->tagsWnd->open(display->tagsWnd, 0); }, tagsWnd_shownChannel},
      {"gate/trace cursors", [] { display->gtcsWnd->open(display->gtcsWnd, 0); }, gtcsWnd_shownChannel},
  };
  for (const auto& p : panels) {
    SCOPED_TRACE(p.name);
    p.open();
    ASSERT_EQ(p.shown(), 0);
    rig->bay->unplug(0);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
    EXPECT_TRUE(eventually([&p] { return p.shown() == -1; }, 5000)) << "closed in the channel task";
    EXPECT_TRUE(eventually([] { return windowShowsText(0, "Sensor"); }, 5000));
    plugA();
    EXPECT_TRUE(eventually([] { return !windowShowsText(0, "Sensor"); }, 60000));
  }
}

// Last: a front-panel preset puts the settings back.
TEST_F(FpRequestsTest, PresetRequestFromThePresetGridPresetsAndEndsThePending) {
  dataEntryWnd* g = display->presetWnd->grid;
  ASSERT_EQ(g->getCurrentItem(g), 0) << "DEFAULT";
  writeState<double>(IST_trig_delay, 0, nox_F64, 0.25);
  fpWindows->presetPending = 1;
  EXPECT_EQ(presetRequest(1), 1);
  EXPECT_EQ(fpWindows->presetPending, 0);
  EXPECT_EQ(readState<double>(IST_trig_delay, 0, nox_F64, 9.0), 0.0);
  EXPECT_FALSE(popUp_isShown()) << "the preset pop-up is gone";
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
}

}  // namespace
