// Stand-ins for the self-test frame's routines until the frame lands beside these tests: weak, so
// the frame's own definitions replace them. result_setLine is the record rule itself;
// testCall only logs that the frame is missing and runs nothing.
#include <cstring>

#include "framework/logging.h"
#include "src/diag/selftest/selftest.h"

__attribute__((weak)) void result_setLine(result_t* r, int k, const char* text) {
  if (r == nullptr || k < 0 || k >= SELF_TEST_LINES) return;
  std::strncpy(r->lines[k], text != nullptr ? text : "", SELF_TEST_LINE_CHARS - 1);
  r->lines[k][SELF_TEST_LINE_CHARS - 1] = '\0';
  if (r->numLines < k + 1) r->numLines = static_cast<uint8_t>(k + 1);
}

extern __attribute__((weak)) const char* const SelfTestResultStrings[4] = {"Failed", "Passed", "Testing...", "          "};

__attribute__((weak)) void testCall(signed char, fullSelfTest_t*) {
  static bool logged = false;
  if (!logged) corvid1_printf(1, "testCall: the self-test frame is not built\n");
  logged = true;
}

// The trace writes only its conversions' values; the loop-back tests' traces have none.
__attribute__((weak)) void bist_print(const char*, ...) {}
