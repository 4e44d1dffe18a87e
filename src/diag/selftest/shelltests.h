// Self-test routines that service staff run by name from the command shell: the sensor
// confidence check, the short power-on test table, the memory tests and a few trace helpers.
// They run in the shell's task and report through the self-test page, pop-ups and the self-test
// trace. Memory tests reach memory only through the processor bus (bus addresses), so an
// unmapped address reads as a bus error, never as host memory. Test routines return 1 for
// passed, 0 for failed.
#pragma once
#include <cstdint>

#include "platform/vxtypes.h"
#include "src/diag/selftest/selftest.h"

// ---- sensor confidence check ----
result_t confidenceCheckCall();
result_t confidenceCheckCallB();
// Run the check on the self-test page; 1 when it passed, 0 otherwise.
int confidenceCheck();
int confidenceCheckB();

// The expected reading of a sensor type on the power reference (watts) and its tolerance (a
// relative error); one row per sensor type 0 to 9.
struct ConfidenceExpectation {
  double watts;
  double tolerance;
};
extern const ConfidenceExpectation confidenceExpectations[10];
// The relative error limit that goes with a tolerance: the reference's own uncertainty added.
double confidenceCheck_limit(double tolerance);
// 1 when a mean reading of a sensor type lies within the type's limit; 0 otherwise (also for a
// type outside the table).
int confidenceCheck_verdict(int32_t sensorType, double meanWatts);
// The check's description for a channel (0 A, 1 B) and its sensor kind and type: routine, name
// lines (the instructions), fault text, initial result blank.
void confidenceCheck_describe(fullSelfTest_t* test, int channel, int32_t kind, int32_t type);
// The result lines: passed or failed for a sensor of that kind and type.
result_t confidenceCheck_result(bool passed, int32_t kind, int32_t type);
// The lines shown when the channel has no sensor: blank verdict, not failed.
result_t confidenceCheck_noSensor();
// How long the check waits for its key, in seconds (settable so tests stay short).
extern int confidenceCheck_keyWaitSeconds;

// ---- power-on self test ----
// 0 all passed; 2 failures only among the first two tests or in the last one; 1 otherwise.
int powerOnSelfTest(int mode);
// That answer for the failed flags of a run's tests, in run order.
int powerOnSelfTest_summary(const uint8_t* failed, int count);
result_t measAssyTestChA();
result_t measAssyTestChB();

// ---- single tests through the page ----
void calibratorTest();
void bist_fanTest();
result_t fpga_loopback_Virry_ChA();
result_t fpga_loopback_Virry_ChB();
result_t dac_xadc_Virry_ChA();
result_t dac_xadc_Virry_ChB();
result_t dsp_Virry_ChA();
result_t dsp_Virry_ChB();
void setUpMessage_trig();
void trig_in_out_fail_msg(int expected, int received, int* result);
void display_test_clean_up();

// ---- memory tests ----
// Regions are [start, end], end the last byte. Each failing address is counted; the first
// MEM_TEST_MAX_ERRORS are kept, in the order found.
constexpr int MEM_TEST_MAX_ERRORS = 10;
struct MemTestErrors {
  int count;
  UINT32 address[MEM_TEST_MAX_ERRORS];
};
// The largest power of two not above n (0 for 0), and the exponent of a power of two.
UINT32 nearest_power_of_2(UINT32 n);
int log_power_2(UINT32 powerOfTwo);
// The distinct bytes the walking-address test writes, one per address.
constexpr int RAM_TEST_PATTERNS = 33;
extern const UINT8 ramTestPatterns[RAM_TEST_PATTERNS];
// Writes a pattern byte to each of start + 2^k (k = 0 .. log2 of end - start), then reads them all
// back: an address line that is stuck or shorted makes two of them one cell.
int RAM_test(UINT32 start, UINT32 end, MemTestErrors* errors);
// 0xAA and 0x55 into each byte pair, read back, swapped, read back.
int RAM_read_write_test(UINT32 start, UINT32 end, MemTestErrors* errors);
// Sums of the high bytes and of the low bytes of the 16-bit words in [start, end] (each modulo
// 2^16) against expected (high sum << 16 | low sum).
int ROM_test(UINT32 start, UINT32 end, UINT32 expected);
// Display memory 0 to 16000, one byte at a time through the display controller; each byte pair
// gets its contents back after its test.
constexpr UINT32 DISPLAY_RAM_TEST_END = 16000;
UINT8 display_memory_read_address(UINT32 address);
void display_memory_write_address(UINT32 address, UINT8 value);
int displayRAM_read_write_test(MemTestErrors* errors);
int displayRAM();

// ---- helpers ----
// A 16-bit test-ADC code as volts.
double convertToResult(UINT16 raw);
void analogueMeasureQuery(int channel);
void bist_transmit_char(char c);
void set_buffer_to_frame();
void dont_set_buffer_to_frame();

// Adds the routines above to the command shell (once).
void shelltests_addShellCommands();
