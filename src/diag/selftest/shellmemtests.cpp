// Memory tests of the command shell and the test-ADC conversion. Every access goes through the
// processor bus, so they work on whatever a bus address maps (bus memory, a device's memory) and
// an unmapped address only reads as a bus error.
#include <cstring>
#include <initializer_list>

#include "platform/bus.h"
#include "platform/lcdhal.h"
#include "platform/semaphores.h"
#include "src/display/sarvek/display.h"
#include "src/diag/selftest/shelltests.h"

const UINT8 ramTestPatterns[RAM_TEST_PATTERNS] = {
    0x5A, 0xA5, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF,
    0x7F, 0x33, 0xCC, 0x0F, 0xF0, 0x3C, 0xC3, 0x69, 0x96, 0x11, 0x22, 0x44, 0x88, 0x77, 0xEE, 0x55};

namespace {

void clearErrors(MemTestErrors* errors) {
  if (errors != nullptr) *errors = MemTestErrors{};
}

void recordError(MemTestErrors* errors, UINT32 address, const char* what) {
  bist_print("*** %s failed at 0x%08X ***\n", what, address);
  if (errors == nullptr) return;
  if (errors->count < MEM_TEST_MAX_ERRORS) errors->address[errors->count] = address;
  ++errors->count;
}

// The pair test over [0, last] of a byte space reached through read and write.
template <typename Read, typename Write>
int pairTest(UINT32 base, UINT32 last, Read read, Write write, bool keepContents, MemTestErrors* errors,
             const char* what) {
  int passed = 1;
  for (UINT64 a = base; a + 1 <= UINT64(last); a += 2) {
    const UINT32 lo = UINT32(a), hi = UINT32(a + 1);
    const UINT8 keptLo = keepContents ? read(lo) : 0, keptHi = keepContents ? read(hi) : 0;
    bool badLo = false, badHi = false;
    for (const UINT8 first : {UINT8(0xAA), UINT8(0x55)}) {
      const UINT8 second = UINT8(first ^ 0xFF);
      write(lo, first);
      write(hi, second);
      badLo = badLo || read(lo) != first;
      badHi = badHi || read(hi) != second;
    }
    if (keepContents) {
      write(lo, keptLo);
      write(hi, keptHi);
    }
    if (badLo) recordError(errors, lo, what);
    if (badHi) recordError(errors, hi, what);
    if (badLo || badHi) passed = 0;
  }
  return passed;
}

}  // namespace

UINT32 nearest_power_of_2(UINT32 n) {
  if (n == 0) return 0;
  UINT32 p = 1;
  while (p <= n / 2) p <<= 1;
  return p;
}

int log_power_2(UINT32 powerOfTwo) {
  int k = 0;
  while (powerOfTwo > 1) {
    powerOfTwo >>= 1;
    ++k;
  }
  return k;
}

int RAM_test(UINT32 start, UINT32 end, MemTestErrors* errors) {
  clearErrors(errors);
  if (end <= start) return 0;
  const int top = log_power_2(nearest_power_of_2(end - start));
  for (int k = 0; k <= top; ++k) busWrite8(start + (UINT32(1) << k), ramTestPatterns[k]);
  int passed = 1;
  for (int k = 0; k <= top; ++k) {
    const UINT32 a = start + (UINT32(1) << k);
    if (busRead8(a) != ramTestPatterns[k]) {
      recordError(errors, a, "RAM test");
      passed = 0;
    }
  }
  return passed;
}

int RAM_read_write_test(UINT32 start, UINT32 end, MemTestErrors* errors) {
  clearErrors(errors);
  if (end <= start) return 0;
  return pairTest(
      start, end, [](UINT32 a) { return busRead8(a); }, [](UINT32 a, UINT8 v) { busWrite8(a, v); }, false, errors,
      "RAM read/write test");
}

int ROM_test(UINT32 start, UINT32 end, UINT32 expected) {
  UINT32 high = 0, low = 0;
  for (UINT64 a = start; a + 1 <= UINT64(end); a += 2) {
    const UINT16 word = busRead16(UINT32(a));
    high += word >> 8;
    low += word & 0xFF;
  }
  const UINT32 sums = (high & 0xFFFF) << 16 | (low & 0xFFFF);
  bist_print("ROM test sums 0x%08X, expected 0x%08X\n", sums, expected);
  return sums == expected ? 1 : 0;
}

// The board's display controller shows its memory on the bus: a display-memory address is one
// byte access in that window.
UINT8 display_memory_read_address(UINT32 address) { return busRead8(halInfo.memAddr + address); }

void display_memory_write_address(UINT32 address, UINT8 value) { busWrite8(halInfo.memAddr + address, value); }

int displayRAM_read_write_test(MemTestErrors* errors) {
  clearErrors(errors);
  // The display-list lock keeps the display's drawing out of the memory while it is tested.
  SEM_ID lock = display_dl_sem;
  if (lock != nullptr) semTake(lock, WAIT_FOREVER);
  const int passed = pairTest(0, DISPLAY_RAM_TEST_END, display_memory_read_address, display_memory_write_address,
                              true, errors, "display RAM test");
  if (lock != nullptr) semGive(lock);
  return passed;
}

int displayRAM() {
  const int passed = displayRAM_read_write_test(nullptr);
  bist_print("display RAM test %s\n", passed ? "passed" : "failed");
  return passed;
}

double convertToResult(UINT16 raw) { return double(raw) / 65535.0 * 2.5 * 5.122 - 2.5; }
