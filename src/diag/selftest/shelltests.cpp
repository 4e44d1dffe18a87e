// Self-test routines of the command shell: the sensor confidence check, the power-on test
// table, the single tests shown on the self-test page, and their shell commands.
#include "src/diag/selftest/shelltests.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/fullscreens.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HardwareManager.h"
#include "src/meas/calibrator.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/scpi/channel_events.h"

// ---- sensor confidence check ----

// Indexed by sensor type. Every sensor sits on the 50 MHz, 0 dBm power reference (1 mW); types D
// and Dorvin read it through the 30 dB pad their instructions ask for. The tolerances are the
// sensor's own reading error there: the law tables of the analog-ID types are interpolated,
// the EEPROM types are read through their own calibration data.
const ConfidenceExpectation confidenceExpectations[10] = {
    {1e-3, 0.01},   // A
    {1e-3, 0.01},   // B, its pad removed
    {1e-6, 0.01},   // D, with pad
    {1e-3, 0.01},   // H
    {1e-3, 0.01},   // X
    {1e-3, 0.005},  // Vesk
    {1e-6, 0.005},  // Dorvin, with pad
    {1e-3, 0.005},  // Pellin
    {1e-3, 0.005},  // Quiggle
    {1e-3, 0.005},  // Tolvik
};

// Read afresh at the start of each wait and multiplied there by the system clock rate, so a change
// takes effect from the next check on.
int confidenceCheck_keyWaitSeconds = 300;

namespace {

// The power reference's own uncertainty, squared.
constexpr double kReferenceVariance = 0.001137982756;
// The delay falls only between readings, so 16 readings span 15 x 26 = 390 ticks, after the 60
// ticks of settling.
constexpr int kReadings = 16;
constexpr int kReadingTicks = 26;
constexpr int kSettleTicks = 60;

// Both arrays are indexed by channel and link the two halves of a check: runConfidenceCheckOnPage
// fills the description and clears the result, then runConfidenceCheck, called through the
// description's routine pointer, reads the one and writes the other.
fullSelfTest_t confidenceTests[2];
result_t confidenceResults[2];

// Chooses between the measurement-frequency and the cal-factor wording. The instructions and the
// failure advice both ask here, so they cannot disagree for the same kind and type.
bool measFrequencyKind(int32_t kind, int32_t type) {
  return kind == SENSOR_KIND_EEPROM && (type == SENSOR_VESK || type == SENSOR_PELLIN);
}

// Lines beyond SELF_TEST_NAME_LINES are dropped silently, and a longer text is cut to
// SELF_TEST_LINE_CHARS - 1 characters plus the terminator.
void addName(fullSelfTest_t* t, const char* text) {
  if (t->numLines >= SELF_TEST_NAME_LINES) return;
  std::snprintf(t->lines[t->numLines], SELF_TEST_LINE_CHARS, "%s", text);
  ++t->numLines;
}

// Passing the current line count as the index makes each call append, so the order of calls is the
// order on the page.
void addLine(result_t* r, const char* text) { result_setLine(r, r->numLines, text); }

// Waits until a key is pressed on the panel. The keyboard is locked meanwhile, so the front-panel
// task does not act on the key, and the key is dropped afterwards. False when none came in time.
bool waitForKey() {
  fp_Keyboard* k = keyboard_current();
  if (k == nullptr) return true;   // no panel to wait on
  // A lock that someone else already held is remembered, so that it is still in place when the
  // wait ends.
  const bool wasLocked = k->locked.load() != 0;
  k->lock(k);
  // Cleared after locking, so a key pressed before the prompt does not count as the answer.
  k->lastKey = 0;
  const int ticks = confidenceCheck_keyWaitSeconds * sysClkRateGet();
  bool pressed = false;
  // The key is looked at before each one-tick delay and once more after the last. At 100 ticks a
  // second, for example, 300 s would give 30000 delays and 30001 looks. A wait of 0 s still looks
  // once.
  for (int t = 0; t <= ticks && !(pressed = k->lastKey.load() != 0); ++t) taskDelay(1);
  // The key has to go before the keyboard is unlocked, or the front-panel task could still act on
  // it.
  k->clearKeyFifo(k);
  if (!wasLocked) k->unlock(k);
  return pressed;
}

// One reading of the channel in watts, without the duty-cycle and gain-2 corrections the CW
// result carries.
double reading(Channel* c) {
  const int ch = c->channel;
  // Task switching is held off while the double is copied, so the channel's task cannot replace it
  // halfway through. Peak mode takes the first gate result, other modes the running average.
  taskLock();
  double w = c->measMode.load() == PEAK_MODE ? c->gateResults[0][0] : c->averageResult;
  taskUnlock();
  if (c->measMode.load() == PEAK_MODE) return w;
  // Multiplying undoes a division by the duty cycle, and dividing undoes the gain. An average of 2
  // mW with a duty-cycle magnitude of 0.5 comes back as 1 mW, which is what the expectation table
  // is compared with.
  if (readBool(IST_sense_corr_dcycle_state, ch)) w *= readState<double>(IST_sense_corr_dcycle_mag, ch, nox_F64, 1.0);
  if (readBool(IST_sense_corr_gain2_state, ch)) w /= readState<double>(IST_sense_corr_gain2_mag, ch, nox_F64, 1.0);
  return w;
}

// Body of the check for one channel: wait for the key, look up the sensor, switch the reference
// and channel mode if needed, average the readings, judge them and undo the switches. The result
// is stored in confidenceResults as well as returned, because runConfidenceCheckOnPage picks it up
// there after testCall.
result_t runConfidenceCheck(int ch) {
  result_t& r = confidenceResults[ch];
  const fullSelfTest_t& t = confidenceTests[ch];
  Channel* c = channels[ch];
  // A suspended channel task is resumed first, since the mode events below wait for the channel to
  // handle them and the readings come from its measurements.
  if (c != nullptr && c->taskId != 0 && taskIsSuspended(c->taskId)) taskResume(c->taskId);
  const bool keyed = waitForKey();
  sarvek_reDrawText(SelfTestResult[0], SelfTestResultStrings[ST_TESTING]);
  // Blanks the last two name lines, the key prompt, now that it is answered. With nine lines
  // stored these are rows 7 and 8. The row >= 0 condition ends the loop at once for a description
  // of fewer than two lines.
  for (int row = t.numLines - 2; row >= 0 && row < t.numLines; ++row)
    sarvek_reDrawText(SelfTestName[row], SelfTestResultStrings[ST_BLANK]);
  sarvek_flushSync();
  // The time-out returns before the reference or the channel mode is touched, so there is nothing
  // to restore on this path.
  if (!keyed) {
    r = result_t{};
    addLine(&r, SelfTestResultStrings[ST_FAILED]);
    addLine(&r, "No respns.");
    r.failed = 1;
    return r;
  }
  // The sensor is looked up after the key wait, so one connected while the prompt was showing is
  // the one that gets tested. The instructions were chosen earlier, from the sensor present at
  // that time.
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  const int32_t kind = s != nullptr ? s->kind.load() : SENSOR_KIND_NONE;
  // A null channel also ends up here, as its kind is SENSOR_KIND_NONE. Below this line both c and
  // s are non-null.
  if (kind == SENSOR_KIND_NONE) return r = confidenceCheck_noSensor();
  const int32_t type = s->type.load();

  // Remembered so that the end of the check switches off only a reference it switched on itself.
  // Without a calibrator object the check goes on and judges whatever the sensor reads.
  const bool referenceWasOn = calibrator != nullptr && calibrator->isOn.load();
  if (calibrator != nullptr && !referenceWasOn) calibrator->on();
  // Only a triggered channel in average mode is switched to continuous, so that its average keeps
  // updating without triggers. Peak mode and channels that already run continuously are left
  // alone.
  const bool madeContinuous = c->initiationMode.load() == INITIATION_TRIGGERED && c->measMode.load() == AVERAGE_MODE;
  if (madeContinuous) scpi_sendEventToChannelAndWait(c, CONTINUOUS_MODE_EVENT);
  // The delay comes after both the reference and the mode change, so neither transient enters the
  // mean.
  taskDelay(kSettleTicks);

  double sum = 0.0;
  for (int i = 0; i < kReadings; ++i) {
    if (i > 0) taskDelay(kReadingTicks);
    sum += reading(c);
  }
  const double mean = sum / kReadings;
  const int passed = confidenceCheck_verdict(type, mean);
  bist_print("confidence check mean %g, type %d\n", mean, int(type));
  r = confidenceCheck_result(passed != 0, kind, type);

  // The channel goes back to single measurement, the reference to off, as they were.
  if (madeContinuous) scpi_sendEventToChannelAndWait(c, TRIGGERED_MODE_EVENT);
  if (calibrator != nullptr && !referenceWasOn) calibrator->off();
  return r;
}

// Builds the description, runs it on the self-test page and turns the stored result into 1 or 0.
// The kind and type read here only choose the instructions; the routine reads them again for the
// verdict.
int runConfidenceCheckOnPage(int ch) {
  Channel* c = channels[ch];
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  const int32_t kind = s != nullptr ? s->kind.load() : SENSOR_KIND_NONE;
  const int32_t type = s != nullptr ? int32_t(s->type.load()) : int32_t(SENSOR_NONE);
  confidenceCheck_describe(&confidenceTests[ch], ch, kind, type);
  // Clearing the old result first keeps an earlier pass from being reported should the routine not
  // run this time.
  confidenceResults[ch] = result_t{};
  testCall(0, &confidenceTests[ch]);
  const result_t& r = confidenceResults[ch];
  // The failed flag alone is not enough: the no-sensor result has failed 0 but a blank first line,
  // and it must not count as a pass. Hence the comparison with the passed text.
  return r.failed == 0 && r.numLines > 0 && std::string(r.lines[0]) == SelfTestResultStrings[ST_PASSED] ? 1 : 0;
}

}  // namespace

// The two uncertainties add as squares. A tolerance of 0.01 gives sqrt(0.0001 + 0.001138) =
// 0.0352, and 0.005 gives 0.0341, so the reference's share dominates and halving the tolerance
// barely narrows the limit.
double confidenceCheck_limit(double tolerance) { return std::sqrt(tolerance * tolerance + kReferenceVariance); }

// Compares the relative error with the limit. For type A, 1.03 mW is an error of 0.03 and passes,
// while 1.04 mW is 0.04 and fails against 0.0352. A NaN mean fails too, since both comparisons are
// then false.
int confidenceCheck_verdict(int32_t sensorType, double meanWatts) {
  // This bound must follow the row count of confidenceExpectations, which the type indexes
  // directly.
  if (sensorType < 0 || sensorType >= 10) return 0;
  const ConfidenceExpectation& e = confidenceExpectations[sensorType];
  const double error = (meanWatts - e.watts) / e.watts;
  const double limit = confidenceCheck_limit(e.tolerance);
  return error >= -limit && error <= limit ? 1 : 0;
}

// Overwrites the whole description, then appends the instructions in display order. The key prompt
// has to stay the last two lines, because runConfidenceCheck blanks exactly those once a key is
// pressed.
void confidenceCheck_describe(fullSelfTest_t* t, int channel, int32_t kind, int32_t type) {
  *t = fullSelfTest_t{};
  // The routine pointer takes no argument, so the channel is carried by the choice of wrapper. Any
  // channel other than 0 is treated as B.
  t->test = channel == 0 ? confidenceCheckCall : confidenceCheckCallB;
  t->faultText = channel == 0 ? "Confidence Check Failed Ch. A" : "Confidence Check Failed Ch. B";
  // Blank rather than testing, because the page first waits for the key; runConfidenceCheck draws
  // the testing text afterwards.
  t->initialResult = ST_BLANK;
  if (kind == SENSOR_KIND_ANALOG && type == SENSOR_T330X_B) {
    addName(t, "Connect T3301B on");
    addName(t, "(remove 30dB pad).");
  } else if (kind == SENSOR_KIND_ANALOG && type == SENSOR_T330X_D) {
    addName(t, "Connect T3301D on");
    addName(t, "(use 30dB pad)");
  } else if (kind == SENSOR_KIND_EEPROM && type == SENSOR_DORVIN) {
    addName(t, "Connect S6000B on");
    addName(t, "(use 30dB pad)");
  } else {
    addName(t, "Connect sensor on");
  }
  addName(t, channel == 0 ? "ChA to POWER REF." : "ChB to POWER REF.");
  addName(t, "");
  if (measFrequencyKind(kind, type)) {
    addName(t, "Meas freq should");
    addName(t, "be set to 50MHz.");
  } else {
    addName(t, "Cal factor should");
    addName(t, "be set to Ref CF");
    addName(t, "(50MHz point).");
  }
  addName(t, "");
  addName(t, "Press any key");
  addName(t, "to continue.");
}

// A pass is one line. A failure is six common lines plus the advice, which makes nine lines for
// the measurement-frequency sensors and eight for the others.
result_t confidenceCheck_result(bool passed, int32_t kind, int32_t type) {
  result_t r{};
  if (passed) {
    addLine(&r, SelfTestResultStrings[ST_PASSED]);
    return r;
  }
  for (const char* line : {SelfTestResultStrings[ST_FAILED], " ", "Ensure that  ", "the sensor is", "calibrated",
                           "and that the"})
    addLine(&r, line);
  if (measFrequencyKind(kind, type)) {
    for (const char* line : {"measurement", "frequency is", "50MHz."}) addLine(&r, line);
  } else {
    for (const char* line : {"cal. factors", "are correct."}) addLine(&r, line);
  }
  r.failed = 1;
  return r;
}

// The failed flag stays 0, so a missing sensor is no fault, yet the blank first line keeps
// runConfidenceCheckOnPage from answering 1.
result_t confidenceCheck_noSensor() {
  result_t r{};
  for (const char* line : {SelfTestResultStrings[ST_BLANK], "Ensure that  ", "a sensor is", "connected."})
    addLine(&r, line);
  return r;
}

result_t confidenceCheckCall() { return runConfidenceCheck(CHANNEL_A); }
result_t confidenceCheckCallB() { return runConfidenceCheck(CHANNEL_B); }
int confidenceCheck() { return runConfidenceCheckOnPage(CHANNEL_A); }
int confidenceCheckB() { return runConfidenceCheckOnPage(CHANNEL_B); }

// ---- power-on self test ----

namespace {

result_t passedResult() {
  result_t r{};
  addLine(&r, SelfTestResultStrings[ST_PASSED]);
  return r;
}

// Fills the first measurement-assembly row in mode 0, so the table keeps its length and the row
// reports passed without touching the board.
result_t doNothingTest() { return passedResult(); }

result_t measAssyTest(channel_t ch) {
  const auto index = ch == CHANNEL_A ? HardwareManager::DAP_A : HardwareManager::DAP_B;
  result_t r{};
  // An absent board fails with this text as its first line, which is therefore the one
  // powerOnSelfTest prints.
  if (hwManager == nullptr || hwManager->GetHardware(index) == nullptr) {
    addLine(&r, "No respns.");
    r.failed = 1;
    return r;
  }
  // All three run, whatever the first ones gave.
  const int fpga = fpga_loopback_test(ch);
  const int dac = dac_xadc_test(ch, 10);
  const int dsp = dsp_test(ch);
  const bool passed = fpga == 1 && dac == 1 && dsp == 1;
  addLine(&r, SelfTestResultStrings[passed ? ST_PASSED : ST_FAILED]);
  r.failed = passed ? 0 : 1;
  return r;
}

struct PowerOnEntry {
  result_t (*test)();
  const char* name;
};

}  // namespace

result_t measAssyTestChA() { return measAssyTest(CHANNEL_A); }
result_t measAssyTestChB() { return measAssyTest(CHANNEL_B); }

// Runs the table in order, printing each test's first result line, and reduces the failed flags to
// one answer. The order of the rows matters, since powerOnSelfTest_summary judges a failure by its
// position.
int powerOnSelfTest(int mode) {
  bist_print_port = readEnum(IST_bist_print_port, 0);
  std::vector<PowerOnEntry> table = {
      {selfTestVoltages, "Test Point Voltages"}, {calibratorTestCall, "Calibrator "}, {fanTestCall, "Fan "}};
  // Mode 0 skips the board, and every other mode tests channel A. Only mode 2 adds channel B, so
  // the table has four rows, or five in mode 2.
  table.push_back({mode == 0 ? doNothingTest : measAssyTestChA, "Meas. Assy. A"});
  if (mode == 2) table.push_back({measAssyTestChB, "Meas. Assy. B"});
  // Sized for the longest table, the five rows of mode 2. Another row needs a larger array.
  uint8_t failed[5] = {};
  for (size_t i = 0; i < table.size(); ++i) {
    const result_t r = table[i].test();
    bist_print("%s %s\n", table[i].name, r.numLines > 0 ? r.lines[0] : "");
    failed[i] = r.failed;
  }
  return powerOnSelfTest_summary(failed, int(table.size()));
}

// With four rows, a failed fan (index 2) gives 1 and a failed last row (index 3) gives 2. With
// five rows, index 3 is no longer last and gives 1, so channel A's board alone answers 2 in mode 1
// but 1 in mode 2. A single failure of the middle kind outweighs the others.
int powerOnSelfTest_summary(const uint8_t* failed, int count) {
  bool any = false, other = false;
  for (int i = 0; i < count; ++i) {
    if (failed[i] == 0) continue;
    any = true;
    if (i >= 2 && i != count - 1) other = true;
  }
  if (!any) return 0;
  return other ? 1 : 2;
}

// ---- single tests through the page ----

namespace {

// One description serves all the single tests and is refilled by each, so two of them must not run
// at the same time.
fullSelfTest_t pageTest;

// A null name leaves the page without name lines; the measurement-board commands use this, as
// their results carry the channel in the detail line. The initial text is testing because no key
// is awaited.
void runOnPage(result_t (*test)(), const char* name, const char* faultText) {
  pageTest = fullSelfTest_t{};
  pageTest.test = test;
  if (name != nullptr) addName(&pageTest, name);
  pageTest.faultText = faultText;
  pageTest.initialResult = ST_TESTING;
  testCall(0, &pageTest);
}

result_t verdict(bool passed, const char* detail) {
  result_t r{};
  addLine(&r, SelfTestResultStrings[passed ? ST_PASSED : ST_FAILED]);
  addLine(&r, detail);
  r.failed = passed ? 0 : 1;
  return r;
}

// An answer of 4 is shown as skipped with the failed flag left 0. Of the remaining answers only 1
// passes.
result_t dspVerdict(channel_t ch, const char* detail) {
  const int got = dsp_test(ch);
  if (got == 4) {
    result_t r{};
    addLine(&r, "Skipped");
    addLine(&r, detail);
    return r;
  }
  return verdict(got == 1, detail);
}

const char* faultOf(channel_t ch) {
  return ch == CHANNEL_A ? "Measurement Channel A Fault" : "Measurement Channel B Fault";
}

}  // namespace

void calibratorTest() { runOnPage(calibratorTestCall, "Calibrator ", "Calibrator Fault"); }
void bist_fanTest() { runOnPage(fanTestCall, "Fan ", "Fan Fault"); }

result_t fpga_loopback_Virry_ChA() { return verdict(fpga_loopback_test(CHANNEL_A) == 1, "(Channel A)"); }
result_t fpga_loopback_Virry_ChB() { return verdict(fpga_loopback_test(CHANNEL_B) == 1, "(Channel B)"); }
result_t dac_xadc_Virry_ChA() { return verdict(dac_xadc_test(CHANNEL_A, 5) == 1, "(Channel A)"); }
result_t dac_xadc_Virry_ChB() { return verdict(dac_xadc_test(CHANNEL_B, 5) == 1, "(Channel B)"); }
result_t dsp_Virry_ChA() { return dspVerdict(CHANNEL_A, "DSP: Channel A"); }
result_t dsp_Virry_ChB() { return dspVerdict(CHANNEL_B, "DSP: Channel B"); }

void setUpMessage_trig() {
  requestPopUp(6, "For this test,\nthe rear panel Trig In\nmust be connected to\nthe rear panel Trig Out.");
}

void trig_in_out_fail_msg(int expected, int received, int* result) {
  bist_print("*** Trig in/out test failed: expected %d , received %d ***\n", expected, received);
  // The result is only ever lowered to 0, never set to passed, so the caller must preset it. Null
  // means that only the trace is wanted.
  if (result != nullptr) *result = 0;
}

// No remote bitmap test runs in this system, so only the self test is ended.
void display_test_clean_up() { SelfTestDone(); }

void analogueMeasureQuery(int) {}
void bist_transmit_char(char) {}
void set_buffer_to_frame() { bist_print("%s\n", "set_buffer_to_frame"); }
void dont_set_buffer_to_frame() { bist_print("%s\n", "dont_set_buffer_to_frame"); }

// ---- shell commands ----

namespace {

// Base 0 takes decimal, 0x and leading-zero octal, so 0x1F40 is 8000 and 010 is 8. Text without a
// number gives 0, and the fallback applies only when the argument is missing. The commands count
// their arguments from index 1.
UINT32 argU32(const std::vector<std::string>& a, size_t i, UINT32 fallback) {
  return i < a.size() ? UINT32(std::strtoul(a[i].c_str(), nullptr, 0)) : fallback;
}
int argInt(const std::vector<std::string>& a, size_t i, int fallback) {
  return i < a.size() ? int(std::strtol(a[i].c_str(), nullptr, 0)) : fallback;
}

// A memory test's answer: its result, then the failing addresses it kept.
int memAnswer(int fd, int passed, const MemTestErrors& e) {
  // The count covers failing addresses beyond those kept, so the second bound keeps the loop
  // inside the array: 25 errors print 10 lines.
  for (int i = 0; i < e.count && i < MEM_TEST_MAX_ERRORS; ++i) {
    char line[48];
    // The line is always 20 characters, 9 of text, 10 for the address and the newline, so n never
    // exceeds the buffer. The terminator is not sent.
    const int n = std::snprintf(line, sizeof line, "error at 0x%08X\n", unsigned(e.address[i]));
    ioWrite(fd, line, size_t(n));
  }
  return shellAnswer(fd, passed);
}

using PageRoutine = result_t (*)();
struct PageCommand {
  const char* name;
  PageRoutine routine;
  channel_t channel;
};
// The row number is the template argument of pageCommand, and the sequence length given to
// addPageCommands must match the number of rows; a row added here alone gets no command.
const PageCommand kPageCommands[] = {
    {"fpga_loopback_Virry_ChA", fpga_loopback_Virry_ChA, CHANNEL_A},
    {"fpga_loopback_Virry_ChB", fpga_loopback_Virry_ChB, CHANNEL_B},
    {"dac_xadc_Virry_ChA", dac_xadc_Virry_ChA, CHANNEL_A},
    {"dac_xadc_Virry_ChB", dac_xadc_Virry_ChB, CHANNEL_B},
    {"dsp_Virry_ChA", dsp_Virry_ChA, CHANNEL_A},
    {"dsp_Virry_ChB", dsp_Virry_ChB, CHANNEL_B},
};

// The shell hands a command only its arguments and the descriptor, so each row gets its own
// function with the row number compiled in. It answers 0 whatever the test gave; the verdict is on
// the page.
template <int I>
int pageCommand(const std::vector<std::string>&, int fd) {
  runOnPage(kPageCommands[I].routine, nullptr, faultOf(kPageCommands[I].channel));
  return shellAnswer(fd, 0);
}

// The comma fold registers the rows from left to right, in table order.
template <int... I>
void addPageCommands(std::integer_sequence<int, I...>) {
  (shellCommandAdd(kPageCommands[I].name, pageCommand<I>, "a measurement-board test on the self-test page"), ...);
}

}  // namespace

void shelltests_addShellCommands() {
  // The initialiser of a function-local static runs once, so further calls of this function add
  // nothing.
  static const bool once = [] {
    shellCommandAdd("confidenceCheck", [](const std::vector<std::string>&, int fd) {
      return shellAnswer(fd, confidenceCheck());
    }, "sensor confidence check on channel A (sensor on the power reference)");
    shellCommandAdd("confidenceCheckB", [](const std::vector<std::string>&, int fd) {
      return shellAnswer(fd, confidenceCheckB());
    }, "sensor confidence check on channel B");
    shellCommandAdd("powerOnSelfTest", [](const std::vector<std::string>& a, int fd) {
      // Without an argument the mode is 0, which leaves the measurement boards alone.
      return shellAnswer(fd, powerOnSelfTest(argInt(a, 1, 0)));
    }, "short self-test table: mode (0, 1 channel A, 2 both channels)");
    shellCommandAdd("calibratorTest", [](const std::vector<std::string>&, int fd) {
      calibratorTest();
      return shellAnswer(fd, 0);
    }, "power-reference test on the self-test page");
    shellCommandAdd("bist_fanTest", [](const std::vector<std::string>&, int fd) {
      bist_fanTest();
      return shellAnswer(fd, 0);
    }, "fan test on the self-test page");
    shellCommandAdd("RAM_test", [](const std::vector<std::string>& a, int fd) {
      // Zeroed so that memAnswer finds a count of 0 unless the test reports errors.
      MemTestErrors e{};
      const int passed = RAM_test(argU32(a, 1, 0), argU32(a, 2, 0), &e);
      return memAnswer(fd, passed, e);
    }, "walking-address test: start end (bus addresses, end the last byte)");
    shellCommandAdd("RAM_read_write_test", [](const std::vector<std::string>& a, int fd) {
      MemTestErrors e{};
      const int passed = RAM_read_write_test(argU32(a, 1, 0), argU32(a, 2, 0), &e);
      return memAnswer(fd, passed, e);
    }, "0xAA/0x55 pair test: start end (bus addresses, end the last byte)");
    shellCommandAdd("ROM_test", [](const std::vector<std::string>& a, int fd) {
      return shellAnswer(fd, ROM_test(argU32(a, 1, 0), argU32(a, 2, 0), argU32(a, 3, 0)));
    }, "byte sums of the words: start end expected (high sum << 16 | low sum)");
    shellCommandAdd("displayRAM", [](const std::vector<std::string>&, int fd) {
      return shellAnswer(fd, displayRAM());
    }, "pair test of display memory 0 to 16000");
    shellCommandAdd("displayRAM_read_write_test", [](const std::vector<std::string>&, int fd) {
      MemTestErrors e{};
      const int passed = displayRAM_read_write_test(&e);
      return memAnswer(fd, passed, e);
    }, "pair test of display memory 0 to 16000");
    addPageCommands(std::make_integer_sequence<int, 6>{});
    shellCommandAdd("setUpMessage_trig", [](const std::vector<std::string>&, int fd) {
      setUpMessage_trig();
      return shellAnswer(fd, 0);
    }, "the Trig In/Out wiring pop-up");
    shellCommandAdd("trig_in_out_fail_msg", [](const std::vector<std::string>& a, int fd) {
      // Preset to passed, so the 0 that is answered shows that the routine lowered it.
      int result = 1;
      trig_in_out_fail_msg(argInt(a, 1, 0), argInt(a, 2, 0), &result);
      return shellAnswer(fd, result);
    }, "trace a Trig In/Out failure: expected received");
    shellCommandAdd("convertToResult", [](const std::vector<std::string>& a, int fd) {
      char line[48];
      // The code is cut to 16 bits before conversion, so 0x12345 is taken as 0x2345.
      const int n = std::snprintf(line, sizeof line, "%g V\n", convertToResult(UINT16(argU32(a, 1, 0))));
      ioWrite(fd, line, size_t(n));
      return shellAnswer(fd, 0);
    }, "a test-ADC code as volts: code");
    shellCommandAdd("analogueMeasureQuery", [](const std::vector<std::string>& a, int fd) {
      analogueMeasureQuery(argInt(a, 1, 0));
      return shellAnswer(fd, 0);
    }, "does nothing");
    shellCommandAdd("bist_transmit_char", [](const std::vector<std::string>& a, int fd) {
      bist_transmit_char(char(argInt(a, 1, 0)));
      return shellAnswer(fd, 0);
    }, "does nothing");
    shellCommandAdd("set_buffer_to_frame", [](const std::vector<std::string>&, int fd) {
      set_buffer_to_frame();
      return shellAnswer(fd, 0);
    }, "trace its name");
    shellCommandAdd("dont_set_buffer_to_frame", [](const std::vector<std::string>&, int fd) {
      dont_set_buffer_to_frame();
      return shellAnswer(fd, 0);
    }, "trace its name");
    shellCommandAdd("display_test_clean_up", [](const std::vector<std::string>&, int fd) {
      display_test_clean_up();
      return shellAnswer(fd, 0);
    }, "end the self test and restore the measurement screen");
    return true;
  }();
  (void)once;
}
