// The self-test frame: result records, the self-test page runner, the instrument self test and
// the single tests it and the front panel run. Test routines return 1 for passed, 0 for failed;
// the diagnostic pass/fail queries answer the opposite sense.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/module.h"
#include "src/hardware/motherboard/mbTypes.h"

class Channel;
struct Nox_IntAlignStruct;

constexpr int SELF_TEST_LINES = 9;
constexpr int SELF_TEST_NAME_LINES = 10;
constexpr int SELF_TEST_LINE_CHARS = 20;

// Result codes, indices of SelfTestResultStrings.
enum SelfTestResultCode : int32_t { ST_FAILED = 0, ST_PASSED = 1, ST_TESTING = 2, ST_BLANK = 3 };
extern const char* const SelfTestResultStrings[4];
extern const char* const SelfTestNameStrings[8];

struct result_t {
  uint8_t numLines;
  char lines[SELF_TEST_LINES][SELF_TEST_LINE_CHARS];
  uint8_t failed;
};

struct fullSelfTest_t {
  result_t (*test)();
  uint8_t numLines;
  char lines[SELF_TEST_NAME_LINES][SELF_TEST_LINE_CHARS];
  const char* faultText;
  int32_t initialResult;
};

// Copies text (cut to 19 characters) into line k of r and raises numLines to k + 1 when below.
void result_setLine(result_t* r, int k, const char* text);

// ---- frame ----
uint8_t instrumentSelfTest();
// *TST?'s run: the instrument self test and its end (SelfTestDone) under one hold of the run
// lock, so that a front-panel run cannot start between them; 0 passed, 1 failed.
int selfTest_instrumentQuery();
void testCall(signed char firstRow, fullSelfTest_t* test);
void StopMeasurement(short windowTag);
void SelfTestDone();
void selfTestInfoMessage();
void setUpMessage_timeBase(int step);
void bist_setBatteryMonitorLocation();
void bist_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern uint8_t MeasurementUpdate_stopped;
extern int32_t bist_print_port;

// ---- channel path and supply tests ----
result_t selfTestVoltages();
result_t selfTestChAPeakPath();
result_t selfTestChACWPath();
result_t selfTestChADAP();
result_t selfTestChBPeakPath();
result_t selfTestChBCWPath();
result_t selfTestChBDAP();
int testVoltages();
int testPeakPath(Channel* ch);
int testCWPath(Channel* ch);
int testDAP(Channel* ch);
// Handlers of the path-check queries: the answer byte is 0 passed, 1 failed.
HapCode checkPeakPath(uint8_t* out, const Nox_IntAlignStruct* sfx);
HapCode checkCWPath(uint8_t* out, const Nox_IntAlignStruct* sfx);

// ---- measurement-board loop-back tests ----
bool bist_measurementBoard(channel_t channel, unsigned short selector, unsigned short tolerance);
int fpga_loopback_test(channel_t channel);
int dac_xadc_test(channel_t channel, unsigned short tolerance);
int dsp_test(channel_t channel);
int trigInOut_LoopBack_Test();
void measurementTest(unsigned short selector);
result_t trigInOut_Virry();

// ---- power-reference, fan, battery, keyboard and display tests ----
result_t calibratorTestCall();
result_t fanTestCall();
result_t batteryTestCall();
void keyboardTest();
result_t keyboardTestCall();
void displayTest(int selection);
result_t bitMapTest();
extern std::atomic<uint8_t> keyboardTest_in_progress;
extern std::atomic<uint8_t> abortKeyboardTest;
