// The self-test frame: the self-test page, the ten-entry instrument self test, the runner of one
// interactive test, the stopping and restoring of the measurement display, the information
// pop-ups and the trace formatter.
//
// Runs of the instrument self test (front panel, *TST?) are serialised by one mutex; the page and
// the table are otherwise module data used by the task that runs a test.
#include "src/diag/selftest/selftest.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/diag/selftest/selftest_internal.h"
#include "src/display/disp.h"
#include "src/display/fullscreens.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/drivers/pit.h"
#include "src/meas/channel.h"
#include "src/meas/mp.h"
#include "src/meas/sensor_connect.h"
#include "src/scpi/status_init.h"

// Runs self-test routines and shows their names and results in the cells of one page. An
// instrument run clears the screen, takes the run lock and walks a fixed table, while testCall
// runs a single record handed in by its caller. Both read the returned result_t the same way: its
// lines go to the page, and a failed value of 1 raises the status event and error report. Starting
// a run hides the measurement windows, and SelfTestDone brings them back, so it has to follow a
// run. The trace formatter at the end turns printf-style messages into debug-log lines.
const char* const SelfTestResultStrings[4] = {"Failed", "Passed", "Testing...", "          "};
const char* const SelfTestNameStrings[8] = {"Battery",  "Meas Assy.", "Calibrator", "Display Assy.",
                                            "Keyboard", "Fan",        "Comms Assy", "Sensor"};

// Latch between StopMeasurement, which sets it, and SelfTestDone, which clears it; it keeps the
// stop and restart traces paired however often either is called.
uint8_t MeasurementUpdate_stopped = 0;
int32_t bist_print_port = 0;

namespace {

constexpr int kTableSize = 10;
// Compared with the detect records of a measurement path, whereas the next constant is compared
// with the kind in the channel's sensor record.
constexpr int kSensorKindNone = 2;
constexpr int kSensorKindWSeries = 1;

fullSelfTest_t selfTestTable[kTableSize];
int selfTestCount = 0;
bool selfTestTableBuilt = false;
int selfTestIndex = 0;

// The mutex is created on the first call. It has an owner, so the task that took it must also give
// it back, and that task may take it again without blocking.
SEM_ID runLock() {
  static SEM_ID lock = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
  return lock;
}

result_t runEntry(int row) { return selfTestTable[row].test(); }

// Fills one row. The name is copied and cut to 19 characters, which "Test Point Voltages" fills
// exactly; the fault text is kept as a pointer, so it must outlive the table.
void addEntry(int row, result_t (*test)(), const char* routine, const char* name, const char* fault) {
  fullSelfTest_t& t = selfTestTable[row];
  t.test = test;
  t.numLines = 1;
  std::snprintf(t.lines[0], sizeof t.lines[0], "%s", name);
  t.faultText = fault;
  t.initialResult = ST_TESTING;
  corvid1_printf(2, "%s\n", routine);
}

// The macro exists for #routine, which turns the function's name into the text that addEntry
// traces.
#define SELF_TEST_ENTRY(row, routine, name, fault) addEntry(row, routine, #routine, name, fault)

// The row number is both the running order and the page row. Every row below selfTestCount needs a
// routine, because runEntry calls the pointer without a null check.
void buildTable() {
  SELF_TEST_ENTRY(0, selfTestVoltages, "Test Point Voltages", "Test Voltages Fault");
  SELF_TEST_ENTRY(1, calibratorTestCall, "Calibrator ", "Calibrator Fault");
  SELF_TEST_ENTRY(2, fanTestCall, "Fan ", "Fan Fault");
  SELF_TEST_ENTRY(3, batteryTestCall, "Battery ", "Battery Fault");
  SELF_TEST_ENTRY(4, selfTestChAPeakPath, "ChA Peak Path", "ChA Peak Path Fault");
  SELF_TEST_ENTRY(5, selfTestChACWPath, "ChA CW Path", "ChA CW Path Fault");
  SELF_TEST_ENTRY(6, selfTestChADAP, "ChA DAP Check", "ChA DAP Fault");
  SELF_TEST_ENTRY(7, selfTestChBPeakPath, "ChB Peak Path", "ChB Peak Path Fault");
  SELF_TEST_ENTRY(8, selfTestChBCWPath, "ChB CW Path", "ChB CW Path Fault");
  SELF_TEST_ENTRY(9, selfTestChBDAP, "ChB DAP Check", "ChB DAP Fault");
  selfTestCount = kTableSize;
  selfTestTableBuilt = true;
}

// Returns 0 while the front-panel windows do not exist; callers treat any tag of 0 or less as no
// page.
int16_t selfTestWindow() { return fpWindows != nullptr ? fpWindows->selfTestPage : 0; }

// Drops writes to rows off the page and to cells without a positive tag, so callers can pass row +
// k without checking the range themselves.
void cell(const int16_t* cells, int row, const char* text) {
  if (row < 0 || row >= SELF_TEST_ROWS || cells[row] <= 0) return;
  sarvek_reDrawText(cells[row], text);
}

void clearRows() {
  for (int i = 0; i < SELF_TEST_ROWS; ++i) {
    cell(SelfTestName, i, "");
    cell(SelfTestResult, i, "");
  }
}

void showPage() {
  const int16_t w = selfTestWindow();
  if (w <= 0) return;
  sarvek_show(w);
  sarvek_raise(w);
}

// Status event 215 and the self-test failure with its fault text.
void reportFailure(const char* faultText) {
  status_report(215);
  const char* text = faultText != nullptr ? faultText : "";
  // Starts as refused so that a missing SCPI handle or report routine takes the NOT WRITTEN
  // branch; only a 0 from reportText counts as written.
  uint8_t refused = 1;
  if (hrScpiHandle != nullptr && hrScpiHandle->reporter.reportText != nullptr)
    refused = hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_SELF_TEST_FAIL, "%s", text);
  if (refused == 0)
    bist_print("\nscpiErrorMsg = %s WRITTEN\n", text);
  else
    bist_print("\nscpiErrorMsg = %s NOT WRITTEN\n", text);
}

// One detect record, front or rear, of either channel is enough: front 2 with rear 1 counts as
// connected, 2 on both does not. A channel without a measurement path is skipped.
bool anySensorConnected() {
  for (Channel* c : {channelA, channelB}) {
    if (c == nullptr || c->measPath == nullptr) continue;
    if (c->measPath->frontDetect.kind != kSensorKindNone || c->measPath->rearDetect.kind != kSensorKindNone)
      return true;
  }
  return false;
}

void returnToInitialMenu() {
  if (display != nullptr && display->returnToInitialMenu != nullptr) display->returnToInitialMenu(display);
}

void setTemperatureUpdates(Channel* c, uint8_t on) {
  if (c != nullptr) c->tempUpdateEnabled = on;
}

// One conversion's text as a debug-log line of its own (through "%s": a text that holds "%"
// stays as it is).
void logConversion(const char* text) {
  // The text goes out at level 2, so a threshold of 1 or less skips the call altogether.
  if (GetC1PrintfLogThresholdLevel() <= 1) return;
  corvid1_printf(2, "%s\n", text);
}

}  // namespace

void selfTest_wait(uint32_t microseconds) {
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds) : 0;
  // Falls back to 10 ms ticks when there is no timer, and also when the timer's conversion gives 0
  // or less: 100000 becomes 10 ticks, while anything under 10000 becomes 0.
  taskDelay(ticks > 0 ? ticks : static_cast<int>(microseconds / 10000));
}

void result_setLine(result_t* r, int k, const char* text) {
  if (r == nullptr || k < 0 || k >= SELF_TEST_LINES) return;
  std::snprintf(r->lines[k], sizeof r->lines[k], "%s", text != nullptr ? text : "");
  if (r->numLines < k + 1) r->numLines = static_cast<uint8_t>(k + 1);
}

SelfTestRunLock::SelfTestRunLock() { semTake(runLock(), WAIT_FOREVER); }
SelfTestRunLock::~SelfTestRunLock() { semGive(runLock()); }

namespace {

// Steps before the table: the trace line, the table on the first run, the temperature updates off,
// the screen cleared for the page. These call the front-panel engine, which waits for a key that
// another task has in hand, so they come before the run lock: a front-panel run holds its key
// while it waits for the lock.
void prepareRun() {
  corvid1_printf(2, "instrumentSelfTest called\n");
  if (!selfTestTableBuilt) {
    SelfTestRunLock lock;
    if (!selfTestTableBuilt) buildTable();
  }
  setTemperatureUpdates(channelA, 0);
  setTemperatureUpdates(channelB, 0);

  const int16_t w = selfTestWindow();
  // Only the sensor branch goes through StopMeasurement and sets the stopped latch. The other
  // branch hides the windows directly, so SelfTestDone later restores them without tracing a
  // restart.
  if (anySensorConnected()) {
    corvid1_printf(2, "instST sensor connected\n");
    display_removeFullScreens();
    if (tamselDisplays != nullptr) tamselDisplays->removeCurrentScreen();
    StopMeasurement(w);
    returnToInitialMenu();
  } else {
    corvid1_printf(2, "instST No sensor\n");
    display_hideMeasurementWindows(w);
    sarvek_flushSync();
    display_removeFullScreens();
    if (tamselDisplays != nullptr) tamselDisplays->removeCurrentScreen();
    returnToInitialMenu();
  }
}

// The page and the table, under the run lock (taken here, given back by the caller).
uint8_t runTable() {
  semTake(runLock(), WAIT_FOREVER);
  clearRows();
  showPage();

  uint8_t overall = 0;
  for (int i = 0; i < selfTestCount; ++i) {
    selfTestIndex = i;
    const fullSelfTest_t& t = selfTestTable[i];
    cell(SelfTestName, i, t.lines[0]);
    cell(SelfTestResult, i, SelfTestResultStrings[ST_TESTING]);
    // Flushes before the routine starts, so the name and "Testing..." are on the screen while it
    // runs.
    sarvek_flushSync();
    const result_t r = runEntry(i);
    // Each test has a single page row here, so only the first result line is shown; an empty
    // result blanks the "Testing..." text.
    cell(SelfTestResult, i, r.numLines > 0 ? r.lines[0] : "");
    sarvek_flushSync();
    // A failure does not end the loop: the remaining tests still run, each failure is reported
    // with its own fault text, and overall stays 1.
    if (r.failed == 1) {
      overall = 1;
      reportFailure(t.faultText);
    }
    corvid1_printf(2, "Overall TST %d, test %d, failed %d\n", overall, i, r.failed);
  }
  return overall;
}

}  // namespace

// Leaves the page up and the measurement windows hidden on return; SelfTestDone is a separate call
// on this route.
uint8_t instrumentSelfTest() {
  prepareRun();
  const uint8_t overall = runTable();
  semGive(runLock());
  return overall;
}

int selfTest_instrumentQuery() {
  prepareRun();
  const int result = runTable();
  // Runs before the lock is given back, so the hold also covers the two 100 ms waits in
  // SelfTestDone.
  SelfTestDone();
  semGive(runLock());
  return result;
}

// Runs one record with its first line at firstRow. Unlike the table run it shows every name and
// result line, on consecutive rows, and it does not take the run lock itself.
void testCall(signed char firstRow, fullSelfTest_t* test) {
  if (test == nullptr) return;
  StopMeasurement(selfTestWindow());
  showPage();
  const int r = firstRow;
  // An initial code outside 0 to 3 would index past the result strings, so it is shown as blank.
  const int initial = test->initialResult >= 0 && test->initialResult <= ST_BLANK ? test->initialResult : ST_BLANK;
  cell(SelfTestResult, r, SelfTestResultStrings[initial]);
  for (int k = 0; k < test->numLines && k < SELF_TEST_NAME_LINES; ++k) {
    cell(SelfTestName, r + k, test->lines[k]);
    bist_print("%s\n", test->lines[k]);
  }
  sarvek_flushSync();
  // Zeroed so that a record without a routine gives no lines and no failure; the initial text then
  // stays in the cell.
  result_t result{};
  if (test->test != nullptr) result = test->test();
  for (int k = 0; k < result.numLines && k < SELF_TEST_LINES; ++k) {
    cell(SelfTestResult, r + k, result.lines[k]);
    bist_print("%s\n", result.lines[k]);
  }
  if (result.failed == 1) reportFailure(test->faultText);
  sarvek_flushSync();
}

void StopMeasurement(short windowTag) {
  if (MeasurementUpdate_stopped == 0) {
    bist_print("\nchannels stopped\n");
    MeasurementUpdate_stopped = 1;
  }
  // Done on every call, even when already stopped, because windows may have to be hidden for a
  // different page tag.
  display_hideMeasurementWindows(windowTag);
  sarvek_flushSync();
}

void SelfTestDone() {
  if (MeasurementUpdate_stopped == 1) {
    bist_print("\nchannels restarted\n");
    MeasurementUpdate_stopped = 0;
  }
  const int16_t w = selfTestWindow();
  // The page is hidden before the measurement windows return, and its rows are blanked afterwards
  // so that old results do not show at the next opening.
  if (w > 0) sarvek_hide(w);
  display_restoreMeasurementWindows();
  clearRows();
  bool first = true;
  for (Channel* c : {channelA, channelB}) {
    // The wait comes once per channel, even for a null one, so the temperature updates and battery
    // polling resume in steps rather than together.
    selfTest_wait(100000);
    if (c != nullptr) {
      sensor* s = c->sensorRecord;
      // Updates were switched off for both channels, but come back only where the sensor record
      // has this kind.
      if (s != nullptr && s->kind.load() == kSensorKindWSeries) setTemperatureUpdates(c, 1);
    }
    // Battery polling resumes after the first channel's step, whether or not that channel exists.
    if (first) batteryPollingFlag = 1;
    first = false;
  }
}

void selfTestInfoMessage() {
  requestPopUp(6, "When the instrument\nself test completes,\nthe power meter state\nwill be restored.");
}

void setUpMessage_timeBase(int step) {
  if (step == 1)
    requestPopUp(6, "For this test, the\n10MHz time base signal\nwill appear on the\nrear panel Trig Out.");
  else if (step == 2)
    requestPopUp(6, "The 10MHz time base\nsignal should now be\naccessible on the\nrear panel Trig Out.");
}

void bist_setBatteryMonitorLocation() {}

// Logs only the converted values, one log line each, and drops the literal text. "%s failed at
// 0x%08X" with "RAM test" and 0x1234 gives the two lines "RAM test" and "00001234".
void bist_print(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;  // the print port's character output has no transport
      continue;
    }
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    const char* end = p + 1;
    while (*end != '\0' && std::strchr("diouxXcspeEfFgGaA", *end) == nullptr) ++end;
    // The format ended inside a conversion, so the argument's type is unknown. The rest is logged
    // as it stands and no further argument is read.
    if (*end == '\0') {
      logConversion(p);
      break;
    }
    // Each conversion reads exactly its own argument, of the type its length modifier names; "*"
    // widths and precisions read theirs first.
    int longs = 0;
    bool sizeT = false, maxT = false, diffT = false, longDouble = false;
    int stars[2];
    int starCount = 0;
    char conversion[32];
    size_t length = 0;
    for (const char* q = p; q < end; ++q) {
      // Here continue skips the copy below, which drops length letters from the rebuilt
      // conversion, while break lets flags, digits, dots and stars through.
      switch (*q) {
        case 'l': ++longs; continue;
        case 'z': sizeT = true; continue;
        case 'j': maxT = true; continue;
        case 't': diffT = true; continue;
        case 'L': longDouble = true; continue;
        case 'h':
        case 'q': continue;
        case '*':
          // The star itself stays in the rebuilt text, and its value is passed on to snprintf
          // ahead of the converted one.
          if (starCount < 2) stars[starCount++] = va_arg(args, int);
          break;
        default: break;
      }
      if (length + 3 < sizeof conversion) conversion[length++] = *q;
    }
    const bool isInteger = std::strchr("diouxX", *end) != nullptr;
    const bool isSigned = *end == 'd' || *end == 'i';
    // Integers are widened to long long below, so one length fits them all: "%-6lu" is rebuilt as
    // "%-6llu".
    if (isInteger) {
      conversion[length++] = 'l';
      conversion[length++] = 'l';
    }
    conversion[length++] = *end;
    conversion[length] = '\0';
    char text[256];
    // From here to the end of the loop body this name hides the format parameter; the scan goes on
    // through p. Output beyond 255 characters is cut.
    auto format = [&](auto value) {
      if (starCount == 2)
        std::snprintf(text, sizeof text, conversion, stars[0], stars[1], value);
      else if (starCount == 1)
        std::snprintf(text, sizeof text, conversion, stars[0], value);
      else
        std::snprintf(text, sizeof text, conversion, value);
    };
    if (isInteger) {
      // Unsigned conversions are read as unsigned before widening, so -1 passed to %x prints
      // ffffffff and not sixteen digits.
      long long value;
      if (longs >= 2 || maxT)
        value = isSigned ? va_arg(args, long long) : static_cast<long long>(va_arg(args, unsigned long long));
      else if (longs == 1 || sizeT || diffT)
        value = isSigned ? va_arg(args, long) : static_cast<long long>(va_arg(args, unsigned long));
      else
        value = isSigned ? va_arg(args, int) : static_cast<long long>(va_arg(args, unsigned));
      format(value);
    } else if (std::strchr("eEfFgGaA", *end) != nullptr) {
      if (longDouble) {
        // Printed as a double: the text drops the "L" it would need.
        format(static_cast<double>(va_arg(args, long double)));
      } else {
        format(va_arg(args, double));
      }
    } else if (*end == 's') {
      const char* s = va_arg(args, const char*);
      format(s != nullptr ? s : "(null)");
    } else if (*end == 'p') {
      format(va_arg(args, void*));
    } else {
      format(va_arg(args, int));  // 'c'
    }
    logConversion(text);
    // Steps past the conversion letter; the next va_arg matches only because this pass read
    // exactly the arguments its conversion names.
    p = end + 1;
  }
  va_end(args);
}
