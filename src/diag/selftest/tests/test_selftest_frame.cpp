// The self-test frame and the power-reference, fan and battery tests on the simulated
// motherboard's test ADC, with the display task on the simulated LCD and the instrument's own
// front-panel description driven through the key stream. No channels run: the instrument self
// test takes its path without a sensor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/mbBoard.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fifo.h"
#include "src/display/fullscreens.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/drivers/kbdDrv.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/calibrator.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/tst_handler.h"

void update_fpIndicators(int indicator, int state);

namespace {

using namespace panelrig;
using ADC = MotherboardADCCtrl;

sim::LcdController* lcd = nullptr;
int dispTask = 0;
sim::MotherboardFpga* fpga = nullptr;

// A reading of the scaled test channel, as the converter input that gives it.
void setReading(ADC::ADCChannel channel, double volts) {
  double input = 0.0;
  switch (channel) {
    case ADC::REF_TP1:
    case ADC::REF_TP2: input = volts / 9.5 + 1.263; break;
    case ADC::FAN: input = volts / 7.8; break;
    case ADC::BATTERY_MONITOR: input = volts / 3.0; break;
    default: FAIL() << "not a channel of these tests";
  }
  fpga->setTestAdcVolts(channel, input);
}

// Every input of the three tests in the middle of its window.
void allInWindow() {
  setReading(ADC::REF_TP1, 4.1);
  setReading(ADC::REF_TP2, -2.0);
  setReading(ADC::FAN, 11.8);
  setReading(ADC::BATTERY_MONITOR, 2.5);
}

// The text a page cell holds (compared through the toolkit's text cache).
bool cellIs(int16_t tag, const char* text) {
  const size_t n = std::strlen(text);
  const TextCacheEntry& c = textCache[tag];
  return c.length == n && c.crc == crc_update(0xFFFF, text, static_cast<INT16>(n));
}

// The text on the glass, in the page's font and ink (read while the writing task runs).
bool onGlass(const char* text) {
  const lcdprobe::Frame f = lcdprobe::shown(*lcd);
  return lcdprobe::shows(f, {0, 0, lcdprobe::kWidth, lcdprobe::kHeight}, text, 2, 1);
}

struct Report {
  int number;
  std::string text;
};
std::vector<Report> drainErrors() {
  std::vector<Report> out;
  for (int i = 0; i < 50; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back({number, text});
  }
  return out;
}
bool reported(const std::vector<Report>& errors, const std::string& fault) {
  for (const Report& r : errors)
    if (r.number == -330 && r.text.find(fault) != std::string::npos) return true;
  return false;
}

class SelfTestFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    fpga = new sim::MotherboardFpga;   // never freed: the display task outlives the tests
    sim::setMotherboardRevision(*fpga, 2);
    auto* mb = new MotherboardAssembly(nullptr, 0x40000000);
    hwManager->AddHardware({HardwareManager::MOTHERBOARD, mb});
    calibrator_startUp();
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    display->keyboard->clearKeyFifo(display->keyboard);
    display->keyboard->unlock(display->keyboard);
    display->keyboard->clearBusy(display->keyboard);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    allInWindow();
    writeBool(IST_serv_bist_calibrator, 0, true);
    if (calibrator->isOn.load()) calibrator->off();
    drainErrors();
  }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  static inline Script script;
};

// First in the program: the table is built on the first run only, and the second run shows the
// same ten rows.
TEST_F(SelfTestFrame, TheTableIsBuiltOnceAndASecondRunShowsTheSameRows) {
  const char* const routines[] = {"selfTestVoltages",    "calibratorTestCall", "fanTestCall",
                                  "batteryTestCall",     "selfTestChAPeakPath", "selfTestChACWPath",
                                  "selfTestChADAP",      "selfTestChBPeakPath", "selfTestChBCWPath",
                                  "selfTestChBDAP"};
  const char* const names[] = {"Test Point Voltages", "Calibrator ",   "Fan ",          "Battery ",
                               "ChA Peak Path",       "ChA CW Path",   "ChA DAP Check", "ChB Peak Path",
                               "ChB CW Path",         "ChB DAP Check"};
  SetC1PrintfLogThresholdLevel(2);
  // The name lines of a run: the routine's name alone on its line. The filling writes one for each
  // row; a routine may write its own name too when it runs, so only the filling's one differs.
  auto nameLines = [](const std::string& log, const std::string& routine) {
    int n = 0;
    for (size_t at = log.find(routine); at != std::string::npos; at = log.find(routine, at + 1)) {
      const size_t end = at + routine.size();
      if (end < log.size() && log[end] != ' ' && log[end] != '_' && !std::isalnum(static_cast<unsigned char>(log[end])))
        ++n;
    }
    return n;
  };
  int lines[2][10] = {};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    std::string log;
    {
      LogCapture capture;
      instrumentSelfTest();
      log = capture.text();
    }
    EXPECT_NE(log.find("instrumentSelfTest called"), std::string::npos);
    for (int i = 0; i < 10; ++i) lines[run][i] = nameLines(log, routines[i]);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(cellIs(SelfTestName[i], names[i])) << i;
    EXPECT_NE(log.find("Overall TST 1, test 9,"), std::string::npos) << "all ten ran";
    SelfTestDone();
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[0][i], lines[1][i] + 1) << routines[i] << ": filled on the first run only";
  SetC1PrintfLogThresholdLevel(1);
}

// Each single fault fails its own row with its fault text; the others of the three pass. Rows
// of the channel tests are not looked at here.
TEST_F(SelfTestFrame, ASingleFaultFailsItsRowWithItsFaultText) {
  struct Case {
    const char* what;
    ADC::ADCChannel channel;
    double reading;
    int row;            // -1: every input in its window
    const char* fault;
  } cases[] = {
      {"all in window", ADC::FAN, 11.8, -1, nullptr},
      {"reference TP1 low", ADC::REF_TP1, 3.4, 1, "Calibrator Fault"},
      {"reference TP1 high", ADC::REF_TP1, 4.8, 1, "Calibrator Fault"},
      {"reference TP2 near zero", ADC::REF_TP2, -0.15, 1, "Calibrator Fault"},
      {"fan low", ADC::FAN, 11.1, 2, "Fan Fault"},
      {"fan high", ADC::FAN, 12.5, 2, "Fan Fault"},
      {"battery low", ADC::BATTERY_MONITOR, 1.65, 3, "Battery Fault"},
      {"battery high", ADC::BATTERY_MONITOR, 3.6, 3, "Battery Fault"},
  };
  const char* const faults[] = {nullptr, "Calibrator Fault", "Fan Fault", "Battery Fault"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    allInWindow();
    setReading(c.channel, c.reading);
    EXPECT_EQ(instrumentSelfTest(), 1) << "the channel tests fail without channels";
    const std::vector<Report> errors = drainErrors();
    for (int row = 1; row <= 3; ++row) {
      const bool failing = row == c.row;
      EXPECT_TRUE(cellIs(SelfTestResult[row], failing ? "Failed" : "Passed")) << "row " << row;
      EXPECT_EQ(reported(errors, faults[row]), failing) << faults[row];
    }
    SelfTestDone();
  }
}

TEST_F(SelfTestFrame, ReferenceSecondTestPointPassesAtMinus0V25AndFailsAtMinus0V15) {
  for (double tp2 : {-0.25, -0.15}) {
    SCOPED_TRACE(tp2);
    setReading(ADC::REF_TP2, tp2);
    const result_t r = calibratorTestCall();
    const bool pass = tp2 < -0.2;
    ASSERT_EQ(r.numLines, 4);
    EXPECT_STREQ(r.lines[0], pass ? "Passed" : "Failed") << "line 0 follows TP2 even with TP1 in its window";
    EXPECT_STREQ(r.lines[1], "TP1= 4.1V");
    EXPECT_STREQ(r.lines[2], pass ? "Passed" : "Failed");
    EXPECT_EQ(std::string(r.lines[3]).rfind("TP2=", 0), 0u) << r.lines[3];
    EXPECT_EQ(r.failed, pass ? 0 : 1);
    EXPECT_FALSE(calibrator->isOn.load()) << "switched off again as it was";
  }
  // A reference already on stays on.
  calibrator->on();
  calibratorTestCall();
  EXPECT_TRUE(calibrator->isOn.load());
  calibrator->off();
}

TEST_F(SelfTestFrame, DisabledReferenceTestIsSkippedAndNotCounted) {
  writeBool(IST_serv_bist_calibrator, 0, false);
  setReading(ADC::REF_TP1, 0.0);   // out of its window: not read
  const result_t r = calibratorTestCall();
  ASSERT_EQ(r.numLines, 4);
  EXPECT_STREQ(r.lines[0], "Skipped");
  EXPECT_STREQ(r.lines[1], "(Test");
  EXPECT_STREQ(r.lines[2], " disabled)");
  EXPECT_STREQ(r.lines[3], " ");
  EXPECT_EQ(r.failed, 0);
  EXPECT_FALSE(calibrator->isOn.load()) << "the reference is not touched";
  instrumentSelfTest();
  EXPECT_TRUE(cellIs(SelfTestResult[1], "Skipped"));
  EXPECT_FALSE(reported(drainErrors(), "Calibrator Fault"));
  SelfTestDone();
}

TEST_F(SelfTestFrame, FanAndBatteryTakeTheirReadingsInTheirResults) {
  setReading(ADC::FAN, 12.0);
  setReading(ADC::BATTERY_MONITOR, 1.0);
  const result_t fan = fanTestCall();
  EXPECT_EQ(fan.numLines, 2);
  EXPECT_STREQ(fan.lines[0], "Passed");
  EXPECT_STREQ(fan.lines[1], "TP1=12.0V");
  EXPECT_EQ(fan.failed, 0);
  const result_t battery = batteryTestCall();
  EXPECT_EQ(battery.numLines, 2);
  EXPECT_STREQ(battery.lines[0], "Failed");
  EXPECT_STREQ(battery.lines[1], "TP1= 1.0V");
  EXPECT_EQ(battery.failed, 1);
}

TEST_F(SelfTestFrame, SelfTestDoneWithoutATestRestoresTheScreenAndClearsTheRows) {
  sarvek_reDrawText(SelfTestName[4], "left over");
  sarvek_reDrawText(SelfTestResult[9], "Passed");
  SetC1PrintfLogThresholdLevel(2);
  std::string log;
  {
    LogCapture capture;
    SelfTestDone();
    bist_print("%s\n", "after");
    log = capture.text();
  }
  SetC1PrintfLogThresholdLevel(1);
  EXPECT_EQ(log.find("channels restarted"), std::string::npos);
  EXPECT_NE(log.find("after"), std::string::npos) << "the trace reached the log";
  EXPECT_TRUE(hidden(fpWindows->selfTestPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  for (int i = 0; i < SELF_TEST_ROWS; ++i) {
    EXPECT_TRUE(cellIs(SelfTestName[i], "")) << i;
    EXPECT_TRUE(cellIs(SelfTestResult[i], "")) << i;
  }
  EXPECT_EQ(MeasurementUpdate_stopped, 0);
}

TEST_F(SelfTestFrame, TraceOutputLogsOnlyTheConversions) {
  struct Case {
    const char* what;
    void (*call)();
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"text", [] { bist_print("%s\n", "abc"); }, {"abc"}, {}},
      {"literal only", [] { bist_print("\nchannels stopped\n"); }, {}, {"channels stopped"}},
      {"int with width", [] { bist_print("\tkeyboard test: %3d keys entered", 7); }, {"  7"}, {"keyboard test"}},
      {"long and hex", [] { bist_print("v=%ld h=%X", 42L, 0xAB); }, {"42", "AB"}, {"v=", "h="}},
      {"double", [] { bist_print("REF %g->%5.2f", 1.0, 4.125); }, {"1", " 4.12"}, {"REF", "->"}},
      {"each conversion its own argument",
       [] { bist_print("%g|%*d|%lu|%lld|%zu", 2.5, 4, 9, 7UL, -8LL, size_t{3}); },
       {"2.5", "   9", "7", "-8", "3"},
       {"|"}},
      {"percent sign", [] { bist_print("100%% done %c", 'Z'); }, {"Z"}, {"100", "done"}},
      {"cut conversion",
       [] {
         char format[] = "tail %5";   // not checked at compile time: it ends inside a conversion
         bist_print(format, 0);
       },
       {"%5"},
       {"tail"}},
  };
  SetC1PrintfLogThresholdLevel(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    {
      LogCapture capture;
      c.call();
      log = capture.text();
    }
    for (const std::string& s : c.shown) EXPECT_NE(log.find(s), std::string::npos) << s << " in " << log;
    for (const std::string& s : c.absent) EXPECT_EQ(log.find(s), std::string::npos) << s << " in " << log;
  }
  // Below level 2 nothing is written.
  SetC1PrintfLogThresholdLevel(1);
  LogCapture capture;
  bist_print("%s\n", "quiet");
  EXPECT_EQ(capture.text().find("quiet"), std::string::npos);
}

TEST_F(SelfTestFrame, PopUpsOfTheFrame) {
  // Step 3 of the time-base check shows nothing; steps 1 and 2 their texts.
  restorePopUpArea();
  ASSERT_TRUE(eventually(popUpsSettled, 10000));
  setUpMessage_timeBase(3);
  lcdprobe::waitCycles(3);
  EXPECT_FALSE(popUp_isShown());
  setUpMessage_timeBase(1);
  EXPECT_TRUE(eventually([] { return popUp_isShown(); }, 10000));
  restorePopUpArea();
  ASSERT_TRUE(eventually(popUpsSettled, 10000));
}

// ---- *TST? ----

// The run's verdict with the keys held off meanwhile, a key pressed during the run dropped, the
// ordinary key lock left as it was and the test ended. The channel rows fail here (no channels),
// so the answer is 1 either way; the fault shows which peripheral row failed.
TEST_F(SelfTestFrame, TstQueryHoldsOffTheKeysRunsTheTestAndEndsIt) {
  struct Case {
    const char* what;
    double fan;
    bool locked;
    const char* fault;   // the one of the three peripheral rows that fails, or none
  } cases[] = {
      {"peripherals in window, keys unlocked", 11.8, false, nullptr},
      {"fan low, keys locked", 11.1, true, "Fan Fault"},
  };
  fp_Keyboard* const k = display->keyboard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    allInWindow();
    setReading(ADC::FAN, c.fan);
    if (c.locked) k->lock(k);
    ASSERT_EQ(k->busy.load(), 0);
    static std::atomic<bool> ended;
    static std::atomic<uint16_t> answer;
    static std::atomic<HapCode> code;
    ended = false;
    answer = 9;
    const int task = taskSpawnFn("tTst", 100, 0, 20000, [] {
      uint16_t a = 9;
      code = tst_q(&a);
      answer = a;
      ended = true;
    });
    ASSERT_NE(task, ERROR);
    // The page is up and the keys held off while the rows run; a key pressed now is kept.
    ASSERT_TRUE(eventually([] { return onGlass("Testing..."); }, 30000));
    EXPECT_EQ(k->busy.load(), 1);
    semTake(k->kbd->fifoLock, WAIT_FOREVER);
    EXPECT_NE(k->keyFifo->putIn(k->keyFifo, static_cast<char>(kSoft1)), 0);
    semGive(k->kbd->fifoLock);
    ASSERT_TRUE(eventually([] { return ended.load(); }, 60000));
    taskWaitEnd(task, 10 * sysClkRateGet());
    EXPECT_EQ(code.load(), hap_OK);
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(k->busy.load(), 0) << "released";
    char left = 0;
    EXPECT_EQ(k->keyFifo->takeOut(k->keyFifo, &left), 0) << "the key pressed meanwhile is dropped: " << int(left);
    EXPECT_EQ(k->locked.load(), c.locked ? 1 : 0) << "the ordinary lock as it was";
    // Ended: the page gone, the measurement screen back, the rows cleared.
    EXPECT_TRUE(hidden(fpWindows->selfTestPage));
    EXPECT_EQ(fpWindows->measWindowsShown, 1);
    for (int i = 0; i < SELF_TEST_ROWS; ++i) EXPECT_TRUE(cellIs(SelfTestResult[i], "")) << i;
    const std::vector<Report> errors = drainErrors();
    EXPECT_TRUE(reported(errors, "ChA Peak Path Fault"));
    for (const char* f : {"Calibrator Fault", "Fan Fault", "Battery Fault"})
      EXPECT_EQ(reported(errors, f), c.fault != nullptr && std::strcmp(c.fault, f) == 0) << f;
    if (c.locked) k->unlock(k);
  }
}

// ---- the front panel through the key stream ----

std::atomic<bool> keysDone{false};

// The engine runs the keys in a task of its own while the test watches the page.
int keysInTask(std::vector<int16_t> codes) {
  keysDone = false;
  static Script taskScript;
  static std::vector<int16_t> pending;
  pending = std::move(codes);
  return taskSpawnFn("tKeys", 100, 0, 20000, [] {
    runKeys(taskScript, pending);
    keysDone = true;
  });
}

TEST_F(SelfTestFrame, RunOnTheSelfTestMenuShowsTheRowsTurningAndEndsInTheTerminationMenu) {
  keys({kSystem, kSoft6, kSoft3, kSoft2});
  ASSERT_EQ(current(), MENU_selfTestMenu1);
  keys({kSoft2});
  ASSERT_EQ(current(), MENU_selftest_do_or_quit_Menu);
  const int task = keysInTask({kSoft2});
  ASSERT_NE(task, ERROR);
  // The calibrator row shows "Testing..." while the reference settles; the keypad is locked
  // meanwhile, and a key pressed now is dropped.
  ASSERT_TRUE(eventually([] { return onGlass("Testing..."); }, 30000));
  fp_Keyboard* const k = display->keyboard;
  EXPECT_EQ(k->locked.load(), 1);
  EXPECT_EQ(k->busy.load(), 1);
  k->remote->saveKeycodeNoWait(k->remote, static_cast<uint8_t>(kSoft5));
  ASSERT_TRUE(eventually([] { return current() == MENU_SelfTestTermMenu4 && keysDone.load(); }, 60000));
  EXPECT_EQ(k->locked.load(), 0) << "released at the end";
  EXPECT_EQ(k->busy.load(), 0);
  char left = 0;
  EXPECT_EQ(k->keyFifo->takeOut(k->keyFifo, &left), 0) << "the key pressed meanwhile is dropped: " << int(left);
  // The page as the run left it, once the tasks that drew it have gone on.
  lcdprobe::waitCycles(2);
  taskWaitEnd(task, 10 * sysClkRateGet());
  EXPECT_FALSE(onGlass("Testing..."));
  for (int row : {1, 2, 3}) EXPECT_TRUE(cellIs(SelfTestResult[row], "Passed")) << row;
  for (int row = 0; row < 10; ++row)
    EXPECT_TRUE(cellIs(SelfTestResult[row], "Passed") || cellIs(SelfTestResult[row], "Failed")) << row;
  EXPECT_FALSE(hidden(fpWindows->selfTestPage)) << "the results stay until Done";
  drainErrors();
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_selfTestMenu1);
  lcdprobe::waitCycles(2);
  EXPECT_TRUE(hidden(fpWindows->selfTestPage));
  EXPECT_TRUE(cellIs(SelfTestResult[1], ""));
}

TEST_F(SelfTestFrame, KeyboardTestGoingRemoteEndsItAtOnce) {
  keys({kSystem, kSoft6, kSoft3, kSoft2});
  ASSERT_EQ(current(), MENU_selfTestMenu1);
  const int task = keysInTask({kSoft3});
  ASSERT_NE(task, ERROR);
  ASSERT_TRUE(eventually([] { return onGlass("Press all the keys") && onGlass("Testing..."); }, 30000));
  update_fpIndicators(1, 1);   // the instrument goes remote
  ASSERT_TRUE(eventually([] { return keysDone.load(); }, 10000)) << "the key read returned";
  lcdprobe::waitCycles(2);
  taskWaitEnd(task, 10 * sysClkRateGet());
  EXPECT_EQ(keyboardTest_in_progress.load(), 0);
  EXPECT_EQ(abortKeyboardTest.load(), 1);
  EXPECT_EQ(current(), MENU_selfTestMenu1) << "no termination menu";
  EXPECT_TRUE(hidden(fpWindows->selfTestPage)) << "the self test ended";
  EXPECT_TRUE(cellIs(SelfTestName[2], ""));
  update_fpIndicators(0, 1);
}

// Keys from the remote front panel, each once the keyboard test has taken the one before: the key
// FIFO holds one code and the remote path drops a code that finds it full.
bool keyFifoEmpty(fp_Keyboard* k) {
  semTake(k->kbd->fifoLock, WAIT_FOREVER);
  const bool empty = k->keyFifo->count == 0;
  semGive(k->kbd->fifoLock);
  return empty;
}
void pressForKeyboardTest(const std::vector<int>& codes) {
  fp_Keyboard* const k = display->keyboard;
  for (int code : codes) {
    ASSERT_TRUE(eventually([k] { return keyFifoEmpty(k); }, 30000)) << "key " << code << " waits for the one before";
    k->remote->saveKeycodeNoWait(k->remote, static_cast<uint8_t>(code));
  }
}

TEST_F(SelfTestFrame, KeyboardTestEndsWhenEveryKeyCameOrOneCameTwiceInARow) {
  std::vector<int> everyKey;
  for (int code = 0x41; code <= 0x62; ++code) everyKey.push_back(code);
  struct Row {
    int row;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<int> codes;
    const char* verdict1;
    const char* verdict2;
    std::vector<Row> listed;  // rows 3 to 9 as the list of missing keys leaves them
  } cases[] = {
      {"every key once", everyKey, "All keys", "pressed", {}},
      // 33 keys missing: the list wraps from row 9 to row 3 four times and ends on row 7.
      {"ZOOM twice", {0x42, 0x42}, "Not all keys", "entered",
       {{3, "LEFT_ARROW"}, {4, "SELECT"}, {5, "RIGHT_ARROW"}, {6, "DOWN_ARROW"}, {7, "PRESET"},
        {8, "DPOINT_KEY"}, {9, "UP_ARROW"}}},
      // A code outside the table is not marked but still counts as the previous key: all 34 missing.
      {"an unknown code twice", {0x30, 0x30}, "Not all keys", "entered",
       {{3, "UP_ARROW"}, {4, "LEFT_ARROW"}, {5, "SELECT"}, {6, "RIGHT_ARROW"}, {7, "DOWN_ARROW"},
        {8, "PRESET"}, {9, "DPOINT_KEY"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys({kSystem, kSoft6, kSoft3, kSoft2});
    ASSERT_EQ(current(), MENU_selfTestMenu1);
    const int task = keysInTask({kSoft3});
    ASSERT_NE(task, ERROR);
    ASSERT_TRUE(eventually([] { return onGlass("Press all the keys") && onGlass("Testing..."); }, 30000));
    pressForKeyboardTest(c.codes);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([] { return keysDone.load(); }, 30000)) << "the test ended";
    taskWaitEnd(task, 10 * sysClkRateGet());
    EXPECT_EQ(keyboardTest_in_progress.load(), 0);
    EXPECT_EQ(abortKeyboardTest.load(), 0);
    EXPECT_EQ(current(), MENU_SelfTestTermMenu);
    EXPECT_TRUE(cellIs(SelfTestName[0], "Keyboard"));
    EXPECT_TRUE(cellIs(SelfTestResult[0], "          ")) << "the verdict is the user's";
    EXPECT_TRUE(cellIs(SelfTestResult[1], c.verdict1));
    EXPECT_TRUE(cellIs(SelfTestResult[2], c.verdict2));
    EXPECT_TRUE(cellIs(SelfTestName[1], "") && cellIs(SelfTestName[2], ""));
    for (int row = 3; row <= 9; ++row) {
      const char* name = "";
      for (const Row& r : c.listed)
        if (r.row == row) name = r.name;
      EXPECT_TRUE(cellIs(SelfTestName[row], name)) << "row " << row << " should name " << name;
      EXPECT_TRUE(cellIs(SelfTestResult[row], c.listed.empty() ? "" : "not entered")) << "row " << row;
    }
    EXPECT_FALSE(reported(drainErrors(), "Keyboard Fault")) << "the keyboard test never fails";
    keys({kSoft5});
    lcdprobe::waitCycles(2);
    EXPECT_TRUE(hidden(fpWindows->selfTestPage));
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
  }
}

TEST_F(SelfTestFrame, DisplayTestShowsItsColoursAndLeavesTheScreenAsItWas) {
  keys({kSystem, kSoft6, kSoft3, kSoft2});
  ASSERT_EQ(current(), MENU_selfTestMenu1);
  lcdprobe::waitCycles(3);
  const lcdprobe::Frame before = lcdprobe::shown(*lcd);
  const int task = keysInTask({kSoft4});
  ASSERT_NE(task, ERROR);
  std::vector<int> seen;
  fp_Keyboard* const k = display->keyboard;
  int lockedWhileShown = 1;  // the keypad's lock and busy flags while a colour is on the glass
  EXPECT_TRUE(eventually(
      [&] {
        const lcdprobe::Frame f = lcdprobe::shown(*lcd);
        const int centre = lcdprobe::at(f, 160, 120);
        const int corner = lcdprobe::at(f, 5, 5);
        const bool colour = centre == 1 || centre == 2 || centre == 3 || centre == 4 || centre == 8;
        if (centre == corner && colour && !keysDone.load())
          lockedWhileShown &= k->locked.load() == 1 && k->busy.load() == 1;
        if (centre == corner && (seen.empty() || seen.back() != centre) && colour) seen.push_back(centre);
        return keysDone.load();
      },
      60000)) << "the display test's keys ran";
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 8}));
  EXPECT_EQ(lockedWhileShown, 1) << "the keypad is locked while the colours show";
  taskWaitEnd(task, 10 * sysClkRateGet());
  EXPECT_EQ(k->locked.load(), 0) << "released at the end";
  EXPECT_EQ(k->busy.load(), 0);
  EXPECT_EQ(current(), MENU_SelfTestTermMenu);
  keys({kSoft5});
  lcdprobe::waitCycles(3);
  const lcdprobe::Frame after = lcdprobe::shown(*lcd);
  size_t differ = 0;
  for (size_t i = 0; i < before.size(); ++i) differ += before[i] != after[i];
  EXPECT_LT(differ, before.size() / 50) << "the main screen as it was";
}

}  // namespace
