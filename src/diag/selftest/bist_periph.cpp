// Tests of the assemblies outside the channels: the power reference, the fan supply and the
// battery monitor on the motherboard's test ADC (entries of the instrument self test), and the
// interactive keyboard and display tests that run on the self-test page.
#include <cstdio>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/diag/selftest/selftest.h"
#include "src/diag/selftest/selftest_internal.h"
#include "src/display/disp.h"
#include "src/display/fullscreens.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/drivers/kbdDrv.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/calibrator.h"
#include "src/meas/istate_access.h"

// Set by the front-panel task running the test, read and set by the display task going remote.
std::atomic<uint8_t> keyboardTest_in_progress{0};
std::atomic<uint8_t> abortKeyboardTest{0};

namespace {

constexpr uint8_t kFirstKey = 0x41;
constexpr uint8_t kLastKey = 0x62;
// One past the last key code, so as the starting value of the previous key it cannot match a first
// press of a known key.
constexpr uint8_t kNoKey = 0x63;
// Both end codes are keys, hence the + 1: 0x62 - 0x41 + 1 = 34, one for each name below.
constexpr int kKeyCount = kLastKey - kFirstKey + 1;

// Indexed by key code minus kFirstKey, so the order must follow the codes: 0x50 is entry 15,
// CAL_KEY.
const char* const kKeyNames[kKeyCount] = {
    "LOCAL",     "ZOOM",      "SPLIT_WINDOW", "SYSTEM",     "CHANNEL",    "TRIGGER_ACQ", "MEAS_KEY",
    "DISP_KEY",  "SOFTKEY0",  "SOFTKEY1",     "SOFTKEY2",   "SOFTKEY3",   "SOFTKEY4",    "SOFTKEY5",
    "RUN_STOP",  "CAL_KEY",   "SEVEN_KEY",    "EIGHT_KEY",  "NINE_KEY",   "FIVE_KEY",    "FOUR_KEY",
    "SIX_KEY",   "ONE_KEY",   "TWO_KEY",      "THREE_KEY",  "CSIGN_KEY",  "ZERO_KEY",    "DPOINT_KEY",
    "UP_ARROW",  "LEFT_ARROW", "SELECT",      "RIGHT_ARROW", "DOWN_ARROW", "PRESET"};

// Each test clears its own result when it starts and returns a copy, so nothing of an earlier run
// shows in a later one.
result_t calibratorResult;
result_t fanResult;
result_t batteryResult;
result_t keyboardResult;

// The pause the key list keeps between lines (an empty loop, as the trace output keeps too).
void pause(int passes) {
  // volatile keeps the compiler from dropping the loop. The length of the pause depends on the
  // processor, and the task does not give up its time meanwhile.
  volatile int sink = 0;
  for (int i = 0; i < passes; ++i) sink = i;
  (void)sink;
}

MotherboardADCCtrl* testAdc() {
  if (hwManager == nullptr) return nullptr;
  // The cast yields null when the hardware object is not a motherboard assembly, which callers
  // then treat like a missing converter.
  auto* mb = dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  return mb != nullptr ? mb->GetADCCtrlHandle() : nullptr;
}

// One test channel's voltage; without a test ADC nothing lies in any window.
float readTestVolts(MotherboardADCCtrl::ADCChannel channel, bool* read) {
  MotherboardADCCtrl* adc = testAdc();
  *read = adc != nullptr;
  // The 0.0 returned here is only a filler. *read tells it from a true reading of 0 V, and
  // within() looks at that flag first.
  if (adc == nullptr) {
    corvid1_printf(1, "self test: no motherboard test ADC\n");
    return 0.0f;
  }
  return adc->getTestADC(channel);
}

// Both limits belong to the window. A NaN fails the comparisons and so counts as outside.
bool within(bool read, float v, float low, float high) { return read && v >= low && v <= high; }

void voltsLine(result_t* r, int k, float v) {
  char text[SELF_TEST_LINE_CHARS + 16];
  // The number is padded to four characters and rounded to one decimal, so 3.94 is shown as "TP1=
  // 3.9V"; the verdict uses the unrounded value.
  std::snprintf(text, sizeof text, "TP1=%4.1fV", static_cast<double>(v));
  result_setLine(r, k, text);
}

// A two-line voltage test: verdict and reading.
result_t voltageTest(result_t& r, MotherboardADCCtrl::ADCChannel channel, float low, float high, const char* tag) {
  // r refers to the stored result of the calling test. It has to be cleared first, since the code
  // below sets failed but does not reset it.
  r = result_t{};
  bool read = false;
  const float v = readTestVolts(channel, &read);
  voltsLine(&r, 1, v);
  if (within(read, v, low, high)) {
    result_setLine(&r, 0, SelfTestResultStrings[ST_PASSED]);
  } else {
    result_setLine(&r, 0, SelfTestResultStrings[ST_FAILED]);
    r.failed = 1;
    corvid1_printf(2, "%s FAILED\n", tag);
  }
  corvid1_printf(2, "%s %g->%g<-:%g\n", tag, static_cast<double>(low), static_cast<double>(v),
                 static_cast<double>(high));
  return r;
}

int keyRead() {
  display_struct* d = display;
  // With any link to the key queue missing, -1 tells keyboardTestCall to stop instead of looping
  // without a keyboard.
  if (d == nullptr || d->keyboard == nullptr || d->keyboard->kbd == nullptr) return -1;
  return kbd_getChar(&d->keyboard->kbd->head);
}

void name(int row, const char* text) {
  // Rows outside the table, or without a text object, are skipped, so callers need not check what
  // the page has.
  if (row >= 0 && row < SELF_TEST_ROWS && SelfTestName[row] > 0) sarvek_reDrawText(SelfTestName[row], text);
}
void verdict(int row, const char* text) {
  if (row >= 0 && row < SELF_TEST_ROWS && SelfTestResult[row] > 0) sarvek_reDrawText(SelfTestResult[row], text);
}

}  // namespace

result_t calibratorTestCall() {
  result_t& r = calibratorResult;
  r = result_t{};
  // A disabled test returns with failed still 0, so it does not count as a fault, and the
  // reference output is not touched.
  if (!readBool(IST_serv_bist_calibrator, 0)) {
    result_setLine(&r, 0, "Skipped");
    result_setLine(&r, 1, "(Test");
    result_setLine(&r, 2, " disabled)");
    result_setLine(&r, 3, " ");
    return r;
  }
  CalibratorInst* ref = calibrator;
  // The state is noted so that the reference is switched off at the end only if this test switched
  // it on.
  const bool wasOn = ref != nullptr && ref->isOn.load();
  if (ref != nullptr && !wasOn) ref->on();
  // The wait comes before both readings, and it runs even when the reference was on already.
  selfTest_wait(1500000);

  bool read = false;
  char text[SELF_TEST_LINE_CHARS + 16];
  const float tp1 = readTestVolts(MotherboardADCCtrl::REF_TP1, &read);
  std::snprintf(text, sizeof text, "TP1=%4.1fV", static_cast<double>(tp1));
  result_setLine(&r, 1, text);
  if (within(read, tp1, 3.5f, 4.7f)) {
    result_setLine(&r, 0, SelfTestResultStrings[ST_PASSED]);
  } else {
    result_setLine(&r, 0, SelfTestResultStrings[ST_FAILED]);
    r.failed = 1;
    corvid1_printf(2, "REF_ON_TP1 FAILED\n");
  }
  corvid1_printf(2, "REF_ON_TP1 %g->%g<-:%g\n", 3.5, static_cast<double>(tp1), 4.7);

  const float tp2 = readTestVolts(MotherboardADCCtrl::REF_TP2, &read);
  std::snprintf(text, sizeof text, "TP2=%4.1fV", static_cast<double>(tp2));
  result_setLine(&r, 3, text);
  // With the reference on this point must read negative. testVoltagesRun expects 8.4 to 12.0 V at
  // the same point with it off, so the switching above decides which window applies.
  if (within(read, tp2, -5.0f, -0.2f)) {
    result_setLine(&r, 2, SelfTestResultStrings[ST_PASSED]);
  } else {
    corvid1_printf(2, "REF_ON_TP2 FAILED\n");
    requestPopUp(6, "If Ref Calibrator test fails\ndisconnect any load attached\nto it and re-try test...");
    // The hint stays up for 500 ticks and blocks this task that long; the result is returned only
    // after it has been removed.
    taskDelay(500);
    restorePopUpArea();
    result_setLine(&r, 0, SelfTestResultStrings[ST_FAILED]);
    result_setLine(&r, 2, SelfTestResultStrings[ST_FAILED]);
    r.failed = 1;
  }
  corvid1_printf(2, "REF_ON_TP2 %g->%g<-:%g\n", -5.0, static_cast<double>(tp2), -0.2);

  if (ref != nullptr && !wasOn) ref->off();
  return r;
}

result_t fanTestCall() {
  corvid1_printf(2, "Fan Voltage Test\n");
  return voltageTest(fanResult, MotherboardADCCtrl::FAN, 11.2f, 12.39f, "FAN");
}

result_t batteryTestCall() {
  return voltageTest(batteryResult, MotherboardADCCtrl::BATTERY_MONITOR, 1.71f, 3.5f, "BAT_MONITOR");
}

void keyboardTest() {
  keyboardTest_in_progress = 1;
  // A request left from an earlier run would end the new test after its first key.
  abortKeyboardTest = 0;
  fullSelfTest_t t{};
  t.test = keyboardTestCall;
  t.numLines = 1;
  std::snprintf(t.lines[0], sizeof t.lines[0], "%s", "keyboard");
  t.faultText = "Keyboard Fault";
  t.initialResult = ST_TESTING;
  testCall(0, &t);
  keyboardTest_in_progress = 0;
}

result_t keyboardTestCall() {
  result_t& r = keyboardResult;
  r = result_t{};
  result_setLine(&r, 0, SelfTestResultStrings[ST_PASSED]);
  bool pressed[kKeyCount] = {};
  int previous = kNoKey;
  const int16_t page = fpWindows != nullptr ? fpWindows->selfTestPage : 0;
  display_hideMeasurementWindows(page);
  if (page > 0) {
    sarvek_show(page);
    sarvek_raise(page);
  }
  name(0, SelfTestNameStrings[4]);
  verdict(0, SelfTestResultStrings[ST_TESTING]);
  const char* const help[] = {"Press all the keys", "(except POWER)",      "in any order to",
                              "complete test. ",    "Press the same key ", "twice to terminate."};
  for (int i = 0; i < 6; ++i) name(2 + i, help[i]);
  sarvek_flushSync();

  bool allDone = false;
  for (;;) {
    const int key = keyRead();
    if (key < 0) break;  // no keyboard: nothing to wait for
    const bool known = key >= kFirstKey && key <= kLastKey;
    // A code outside the key range marks nothing but is still remembered in previous, so the same
    // unknown code twice in a row also ends the test.
    if (known) pressed[key - kFirstKey] = true;
    name(8, known ? kKeyNames[key - kFirstKey] : "");
    verdict(8, "entered");
    sarvek_flushSync();
    // Only two equal codes in a row end the test: ZOOM, SYSTEM, ZOOM goes on.
    const bool twice = key == previous;
    previous = key;
    int count = 0;
    // Counting the marked entries, not the presses, keeps a key pressed several times from
    // counting more than once.
    for (bool p : pressed) count += p ? 1 : 0;
    allDone = count == kKeyCount;
    // The abort flag is looked at once per pass, after keyRead has returned and the key has been
    // recorded.
    if (allDone || twice || abortKeyboardTest != 0) break;
  }
  // An abort leaves before the summary is drawn, with the passed line set at the start and failed
  // at 0.
  if (abortKeyboardTest != 0) return r;

  for (int row = 1; row < SELF_TEST_ROWS; ++row) {
    name(row, "");
    verdict(row, "");
  }
  int entered = 0;
  for (bool p : pressed) entered += p ? 1 : 0;
  if (allDone) {
    verdict(1, "All keys");
    verdict(2, "pressed");
  } else {
    verdict(1, "Not all keys");
    verdict(2, "entered");
    int row = 3;
    for (int i = 0; i < kKeyCount; ++i) {
      if (pressed[i]) continue;
      // Rows 3 to 9 hold seven missing keys. The eighth goes back to row 3 and overwrites the
      // first, after an extra pause for reading.
      if (row > 9) {
        row = 3;
        pause(10000);
      }
      name(row, kKeyNames[i]);
      verdict(row, "not entered");
      sarvek_flushSync();
      pause(10000);
      ++row;
    }
  }
  sarvek_flushSync();
  bist_print("\tkeyboard test: %3d keys entered", entered);
  for (int i = 0; i < kKeyCount; ++i) {
    bist_print("\tkeyboard test: %s %s\n", kKeyNames[i], pressed[i] ? "key entered" : "key not entered");
    pause(5000);
  }
  pause(10000);
  // The outcome is already drawn on the page, so the returned line is blank. Keys not pressed do
  // not count as a fault: failed stays 0.
  result_setLine(&r, 0, SelfTestResultStrings[ST_BLANK]);
  r.failed = 0;
  return r;
}

void displayTest(int selection) {
  corvid1_printf(2, "fp displayTest sel %d\n", selection);
  StopMeasurement(fpWindows != nullptr ? fpWindows->selfTestPage : 0);
  fullSelfTest_t t{};
  t.test = bitMapTest;
  // No result rows are asked for, because bitMapTest draws over the whole screen and reports no
  // reading.
  t.numLines = 0;
  t.faultText = "Display Assy. Fault";
  t.initialResult = ST_TESTING;
  testCall(0, &t);
  corvid1_printf(2, "fp displayTest SelfTestDone2\n");
  SelfTestDone();
}

result_t bitMapTest() {
  result_t r{};
  // Without a root window nothing can be drawn, and the untouched result, with failed at 0, is
  // returned.
  if (fpWindows == nullptr || fpWindows->root <= 0) return r;
  // The test window covers the whole screen on top of the root's other nodes; the screen below
  // stays as it was and shows again when the window goes.
  const int16_t w = sarvek_createWindow(fpWindows->root, 0, 0, 320, 240);
  if (w <= 0) return r;
  sarvek_show(w);
  sarvek_raise(w);
  for (int colour : {1, 2, 3, 4, 8}) {
    sarvek_background(w, static_cast<INT16>(colour));
    // The colour has to be flushed to the screen before the delay, or the 200 ticks would not show
    // it. Five colours make 1000 ticks in all.
    sarvek_flushSync();
    taskDelay(200);
  }
  sarvek_hide(w);
  sarvek_destroyObject(w);
  // Flushed once more so that the removal of the window reaches the screen before the test
  // returns.
  sarvek_flushSync();
  return r;
}
