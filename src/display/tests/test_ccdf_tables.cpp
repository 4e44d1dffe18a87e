// The expanded and full-screen CCDF tables with the display task running on the simulated LCD,
// channel A's CCDF engine on the simulated bench: a zeroed Pellin in free-running peak mode
// measuring a noise-like envelope. What each table shows is read off the glass: the channel
// letter, the run/stop symbol, dashes before any result, and the rows of the results the CCDF
// object answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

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
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/display_bench.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/splashSync.h"
#include "src/main/startup.h"
#include "src/meas/ccdf.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

namespace {

using displaybench::buildRig;
using displaybench::dispTask;
using displaybench::rig;

CCDFCtrl* ccdf() { return channelA->ccdfCtrl; }

// Screen boxes (top-left origin) of the expanded table: the window's top edge is at y 16.
const lcdprobe::Box kLetterBox{0, 16, 22, 24};
const lcdprobe::Box kSymbolBox{205, 20, 36, 45};
lcdprobe::Box valueRow(int k) { return {120, 16 + 12 + 22 * k, 90, 24}; }
// The full-screen table: font 3, rows 30 pixels apart.
lcdprobe::Box fullValueRow(int k) { return {150, 16 + 10 + 30 * k, 125, 34}; }

// The run/stop glyph (font 8, pen 12) somewhere in the symbol box, as far as the expanded
// table's window shows it: the glyph is wider than the room right of the symbol, so only the
// part inside the window is compared, ink where the glyph has ink and none elsewhere.
bool symbolShows(const lcdprobe::Frame& f, const char* symbol) {
  const FontRecord* fr = fontTable[8];
  const FontGlyph& g = initialFontTable[8]->glyphs[static_cast<unsigned char>(symbol[0]) - fr->firstChar];
  const UINT8* bits = initialFontTable[8]->bitmaps + g.bitmapOffset;
  const lcdprobe::Box w = lcdprobe::boxOf(display->ccdfTableExpWnd->window);
  const int clip = w.x + w.w;
  for (int y = kSymbolBox.y; y < kSymbolBox.y + kSymbolBox.h; ++y)
    for (int x = kSymbolBox.x; x < kSymbolBox.x + kSymbolBox.w; ++x) {
      int compared = 0, inked = 0;
      bool ok = true;
      for (int row = 0; row < g.height && ok; ++row)
        for (int col = 0; col < g.width && x + col < clip; ++col) {
          const int bit = row * g.width + col;
          const bool ink = (bits[bit / 8] & (0x80 >> (bit % 8))) != 0;
          if ((lcdprobe::at(f, x + col, y + row) == 12) != ink) {
            ok = false;
            break;
          }
          ++compared;
          inked += ink;
        }
      if (ok && compared > 0 && inked >= 10) return true;
    }
  return false;
}

class CcdfTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildRig();
    ASSERT_FALSE(HasFatalFailure());
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 5);  // IMMediate: free running
    writeEnum(IST_acquisitionMode, 0, 2);
    writeEnum(IST_range_setting, 0, 0);
    // Plugged without power and zeroed, then a noise-like envelope of 10 dB crest factor.
    setInput(sim::world::makeCw(0.0));
    rig->bay->setTemperature(0, 25.0 - 9000.0 / 250.0);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 10000));
    ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
    while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
    }
    channelA->zeroCalCommand = 0;
    channelA->zeroing = 1;
    eventSend(channelA->taskId.load(), ZERO_AND_CAL_EVENT);
    ASSERT_EQ(semTake(channelA->zeroCalDoneSem, 120 * sysClkRateGet()), OK);
    setInput(sim::world::makeNoise(1e-5, 10.0));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
    // The noise reads on the upper range's high-gain stage: the histogram moves to its finest
    // high-gain layout once the hold-off after the first captures has passed.
    ccdf()->enableCCDF(true);
    ASSERT_TRUE(eventually([] { return ccdf()->currentRange.load() == 4; }, 8000)) << ccdf()->currentRange.load();
  }
  static void TearDownTestSuite() {
    if (rig == nullptr) return;
    ccdf()->disableCCDF();
    rig->bay->unplug(0);
    // The channel stops measuring before the program's static objects go.
    EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    EXPECT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
    semGive(channelA->pauseSem);
    lcdprobe::stopDisplay(dispTask);
  }
  void TearDown() override {
    if (display == nullptr) return;
    if (display->ccdfTableExpWnd->visible) display->ccdfTableExpWnd->hide(display->ccdfTableExpWnd, 1);
    if (display->ccdfTableFullWnd->visible) display->ccdfTableFullWnd->hide(display->ccdfTableFullWnd, 1);
    writeEnum(IST_acquisitionMode, 0, 2);
  }
  static void setInput(sim::world::EnvelopePtr e) {
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = std::move(e);
    rig->bay->setInput(0, in);
  }
  static lcdprobe::Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*boardEnvironment().lcd);
  }
  // Results held still: the accumulation paused after the captures, so each cycle's refresh
  // reads the same table.
  static bool collectAndPause() {
    ccdf()->enableCCDF(true);
    if (!ccdf()->setSampleSize(100000000ull)) return false;
    ccdf()->restartCCDF(true);
    const bool got = eventually(
        [] { return ccdf()->getProcState() == CCDF_CONTINUOUS_READY && ccdf()->blocksDone.load() >= 1; }, 20000);
    ccdf()->pauseCCDF();
    return got;
  }
};

TEST_F(CcdfTablesTest, BeforeAnyResultEveryRowShowsDashesAndTheLetterFollowsTheChannel) {
  // Channel B's engine has never run: no results.
  ASSERT_EQ(channelB->ccdfCtrl->getProcState(), CCDF_IDLE);
  ccdfTableExpWnd* e = display->ccdfTableExpWnd;
  e->show(e, 1);
  EXPECT_EQ(e->visible, 1);
  EXPECT_EQ(displayPort_ccdfViewShown(0), true) << "the SCPI side sees the table";
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  lcdprobe::Frame f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, kLetterBox, "B", 1, 1));
  EXPECT_TRUE(lcdprobe::shows(f, {0, 0, 320, 240}, "0.0001%", 1, 1));
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) EXPECT_TRUE(lcdprobe::shows(f, valueRow(k), "-----dB", 1, 1)) << k;
  e->show(e, 0);
  f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, kLetterBox, "A", 1, 1));
  EXPECT_FALSE(lcdprobe::shows(f, kLetterBox, "B", 1, 1));
  e->hide(e, 1);
  EXPECT_EQ(displayPort_ccdfViewShown(0), false);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  f = glass();
  EXPECT_FALSE(lcdprobe::shows(f, {0, 0, 320, 240}, "0.0001%", 1, 1));
}

TEST_F(CcdfTablesTest, TheRunStopSymbolFollowsTheRunStateNotTheRefresh) {
  ccdfTableExpWnd* e = display->ccdfTableExpWnd;
  ASSERT_EQ(channelA->trig->trigger_state.load(), TRIGGER_CONTINUOUS);
  e->show(e, 0);
  lcdprobe::Frame f = glass();
  EXPECT_TRUE(symbolShows(f, "!")) << "free running";
  EXPECT_FALSE(symbolShows(f, "("));
  ccdfTables_runStateChanged(0, false);
  f = glass();
  EXPECT_TRUE(symbolShows(f, "(")) << "stopped";
  EXPECT_FALSE(symbolShows(f, "!"));
  ccdfTables_runStateChanged(1, true);
  f = glass();
  EXPECT_TRUE(symbolShows(f, "(")) << "another channel's change is not this table's";
  ccdfTables_refreshRunStop();
  f = glass();
  EXPECT_TRUE(symbolShows(f, "!")) << "back from the channel's state";
  writeEnum(IST_acquisitionMode, 0, 1);
  e->show(e, 0);
  f = glass();
  EXPECT_TRUE(symbolShows(f, "(")) << "not free running";
}

TEST_F(CcdfTablesTest, RowsShowTheChannelsResultsAndDashesOutsideZeroToOneHundredDb) {
  ASSERT_TRUE(collectAndPause()) << "state " << ccdf()->getProcState();
  CCDFCtrl::resultsTable_t r{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
  const float measured[CCDF_TABLE_ROWS] = {r.pwrAt10pct, r.pwrAt1pct, r.pwrAt01pct, r.pwrAt001pct, r.pwrAt0001pct, r.pwrAt00001pct};
  // A noise-like envelope exceeds about 3.6 dB above its average 10 % of the time.
  EXPECT_NEAR(measured[0], 3.6, 0.5);
  ccdfTableExpWnd* e = display->ccdfTableExpWnd;
  e->show(e, 0);
  lcdprobe::Frame f = glass();
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%4.2fdB", static_cast<double>(measured[k]));
    EXPECT_TRUE(lcdprobe::shows(f, valueRow(k), text, 1, 1)) << k << " " << text;
  }
  // Edge values, one per row.
  struct Row {
    float value;
    const char* shown;
  } rows[CCDF_TABLE_ROWS] = {{100.0f, "-----dB"}, {0.0f, "-----dB"}, {99.99f, "99.99dB"},
                             {5.0f, "5.00dB"},    {-1.5f, "-----dB"}, {0.01f, "0.01dB"}};
  semTake(ccdf()->mutex, WAIT_FOREVER);
  float* slots[CCDF_TABLE_ROWS] = {&ccdf()->results.pwrAt10pct,  &ccdf()->results.pwrAt1pct,
                                   &ccdf()->results.pwrAt01pct,  &ccdf()->results.pwrAt001pct,
                                   &ccdf()->results.pwrAt0001pct, &ccdf()->results.pwrAt00001pct};
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) *slots[k] = rows[k].value;
  semGive(ccdf()->mutex);
  f = glass();
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) EXPECT_TRUE(lcdprobe::shows(f, valueRow(k), rows[k].shown, 1, 1)) << k;

  // The full-screen table takes the refresh once the expanded one is hidden.
  e->hide(e, 0);
  // The full-screen format and its menu take the soft-key columns away first.
  sarvek_hide(fpWindows->softkeyColumn);
  sarvek_hide(fpWindows->initialSoftkeyColumn);
  ccdfTableFullWnd* full = display->ccdfTableFullWnd;
  full->show(full, 0);
  EXPECT_EQ(full->visible, 1);
  EXPECT_EQ(displayPort_ccdfViewShown(1), true);
  EXPECT_EQ(dsNodePool[fpWindows->cornerBottom].flags & DsFlag::hidden, 0);
  f = glass();
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) EXPECT_TRUE(lcdprobe::shows(f, fullValueRow(k), rows[k].shown, 3, 1)) << k;
  full->hide(full, 1);
  sarvek_show(fpWindows->initialSoftkeyColumn);
  EXPECT_NE(dsNodePool[fpWindows->cornerBottom].flags & DsFlag::hidden, 0);
  EXPECT_EQ(displayPort_ccdfViewShown(1), false);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

}  // namespace
