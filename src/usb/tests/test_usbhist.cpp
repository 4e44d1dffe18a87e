// The USB trace history: ring bookkeeping, the printout's numbering and value formats, and
// recording switched off.
#include "src/usb/usbhist.h"

#include "platform/interrupts.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll_sx2.h"

#include "platform/logger.h"
#include "platform/tests/kernel_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace {

class UsbHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    doHistory = 1;
    hist_init();
  }
  void TearDown() override { doHistory = 1; }
  // The console lines of a printout; the heading goes through the system log (`logged`).
  static std::vector<std::string> printed() {
    logFlush();
    int log[2];
    EXPECT_EQ(0, ::pipe(log));
    const int previous = logFdGet();
    logFdSet(log[1]);
    testing::internal::CaptureStdout();
    hist_print(0);
    logFlush();
    std::istringstream in(testing::internal::GetCapturedStdout());
    logFdSet(previous);
    ::close(log[1]);
    logged.clear();
    char buf[256];
    for (ssize_t n; (n = ::read(log[0], buf, sizeof buf)) > 0;) logged.append(buf, size_t(n));
    ::close(log[0]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static inline std::string logged;
};

TEST_F(UsbHistory, InitLeavesOneEntryNumberedZero) {
  const auto lines = printed();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].find("0  ("));
  EXPECT_NE(std::string::npos, lines[0].find(";hist_init"));
  EXPECT_EQ("*********** end history ******* 25 MHz **********", lines[1]);
  EXPECT_EQ(0u, logged.find("*********** history ****** 25MHz****start:")) << logged;
}

TEST_F(UsbHistory, FullRingKeepsTheNewest599OldestFirst) {
  static const char* const kTexts[] = {"even", "odd"};
  for (uint32_t i = 0; i < 700; ++i) hist_addx(kTexts[i & 1], i);
  EXPECT_EQ((histstart + HIST_SIZE - 1) % HIST_SIZE, histidx);
  const auto lines = printed();
  ASSERT_EQ(600u, lines.size());  // 599 entries and the closing line
  // The oldest kept is recording 101 (700 recordings plus "hist_init", 599 kept).
  EXPECT_EQ(0u, lines[0].find("0 "));
  EXPECT_NE(std::string::npos, lines[0].find(";odd: 0x00000065 (101)"));
  EXPECT_NE(std::string::npos, lines[598].find("598 "));
  EXPECT_NE(std::string::npos, lines[598].find(";odd: 0x000002bb (699)")) << lines[598];
}

TEST_F(UsbHistory, ValueFormats) {
  struct Case {
    uint32_t value;
    const char* ending;
  };
  const Case cases[] = {{5, ";v: 0x5"},
                        {9, ";v: 0x9"},
                        {10, ";v: 0x0000000a (10)"},
                        {300, ";v: 0x0000012c (300)"},
                        {0xFFFFFFFFu, ";v: 0xffffffff"}};
  for (const Case& c : cases) {
    hist_init();
    hist_addx("v", c.value);
    const auto lines = printed();
    ASSERT_EQ(3u, lines.size());
    const std::string& line = lines[1];
    const std::string ending = c.ending;
    ASSERT_GE(line.size(), ending.size());
    EXPECT_EQ(ending, line.substr(line.size() - ending.size())) << c.value;
  }
  hist_init();
  hist_add("plain");
  const auto lines = printed();
  EXPECT_EQ(";plain", lines[1].substr(lines[1].size() - 6));
}

TEST_F(UsbHistory, LowerTimeWordOf25MillionPrintsOneSecond) {
  histbuf[0].timeLower = 25000000;
  histbuf[0].timeUpper = 7;  // not printed
  const auto lines = printed();
  EXPECT_NE(std::string::npos, lines[0].find(")1.000000;hist_init")) << lines[0];
}

TEST_F(UsbHistory, InterruptContextPrintsIsr) {
  histbuf[0].task = 0;
  const auto lines = printed();
  EXPECT_EQ(0u, lines[0].find("0 (isr)"));
}

TEST_F(UsbHistory, RecordingOffMovesNothing) {
  doHistory = 0;
  const uint32_t start = histstart, idx = histidx;
  hist_add("a");
  hist_addx("b", 1);
  EXPECT_EQ(start, histstart);
  EXPECT_EQ(idx, histidx);
  EXPECT_EQ(2u, printed().size());
}

// The printout masks the low level's interrupts and gives back only its own mask: a print while
// another holder keeps them masked leaves them masked.
TEST_F(UsbHistory, PrintoutMasksTheLowLevelAndRestoresOnlyItsOwnMask) {
  struct Case {
    int32_t enabledBefore;
    bool vectorsOnAfter;
  };
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    usbInterruptsEnabled = c.enabledBefore;
    intDisable(USBLL_DMA0_VECTOR);
    intDisable(USBLL_DMA1_VECTOR);
    EXPECT_FALSE(printed().empty());
    EXPECT_EQ(c.enabledBefore, usbInterruptsEnabled);
    EXPECT_EQ(c.vectorsOnAfter, intIsEnabled(USBLL_DMA0_VECTOR)) << c.enabledBefore;
    EXPECT_EQ(c.vectorsOnAfter, intIsEnabled(USBLL_DMA1_VECTOR)) << c.enabledBefore;
  }
  usbInterruptsEnabled = 0;
}

}  // namespace

namespace {

std::atomic<int> g_irq30Calls{0};
void irq30(_Vx_usr_arg_t) {
  ++g_irq30Calls;
  intDisable(USB_IRQ5_VECTOR);  // as the bulk-IN empty routine disables its own source
  needToEnableIrq5 = 0;
}

TEST(UsbIntUnlock, EnablesInterrupt30OnlyWhenTheLowLevelAsks) {
  freshPlatform();
  ASSERT_EQ(OK, intConnect(USB_IRQ5_VECTOR, irq30, 0));
  intDisable(USB_IRQ5_VECTOR);
  g_irq30Calls = 0;
  intPulse(USB_IRQ5_VECTOR);  // pending while disabled
  usb_intUnlock(intLock());
  intDrain();
  EXPECT_EQ(0, g_irq30Calls.load());
  needToEnableIrq5 = 1;
  usb_intUnlock(intLock());
  intDrain();
  EXPECT_EQ(1, g_irq30Calls.load());
  EXPECT_EQ(0, needToEnableIrq5);
  // A trace entry leaves its lock by the same rule.
  intPulse(USB_IRQ5_VECTOR);
  needToEnableIrq5 = 1;
  hist_add("irq");
  intDrain();
  EXPECT_EQ(2, g_irq30Calls.load());
}

}  // namespace
