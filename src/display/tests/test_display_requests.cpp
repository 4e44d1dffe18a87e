// The display requests of other subsystems on the running display task and the simulated LCD:
// the whole-screen dump of SYSTem:DISPlay:BMP? through a connection's whole chain, and the
// secure erase that fails without a flash file system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/dispreq.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

uint32_t le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

class DisplayRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_FALSE(HasFatalFailure());
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(3);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override { errors(); }
};

TEST_F(DisplayRequests, ScreenDumpQueryAnswersTheShownFrameAsADefiniteBlock) {
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = scpi("SYST:DISP:BMP?");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 0.19);
  EXPECT_EQ(errors(), "");
  ASSERT_EQ(answer.substr(0, 7), "#577878");
  const std::string file = answer.substr(7);
  ASSERT_EQ(file.size(), DISPLAY_BMP_BYTES);
  const struct {
    size_t at;
    int width;
    uint32_t value;
  } fields[] = {{0, 2, 0x4D42}, {2, 4, 77878}, {10, 4, 1078}, {14, 4, 40}, {18, 4, 320},
                {22, 4, 240},   {26, 2, 1},    {28, 2, 8},    {30, 4, 0},  {46, 4, 256}};
  for (const auto& f : fields) EXPECT_EQ(le(file, f.at, f.width), f.value) << "byte " << f.at;
  for (int i = 0; i < 256; ++i) {
    const auto rgb = lcd->lut(i);
    const size_t p = 54 + 4 * static_cast<size_t>(i);
    EXPECT_EQ(static_cast<uint8_t>(file[p]), rgb[2]) << "palette " << i;
    EXPECT_EQ(static_cast<uint8_t>(file[p + 1]), rgb[1]) << "palette " << i;
    EXPECT_EQ(static_cast<uint8_t>(file[p + 2]), rgb[0]) << "palette " << i;
  }
  // The rows, bottom row first, are the frame on the glass (the screen does not change here).
  const lcdprobe::Frame shown = lcdprobe::shown(*lcd);
  int differing = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      differing += static_cast<uint8_t>(file[1078 + static_cast<size_t>(239 - y) * 320 + x]) != lcdprobe::at(shown, x, y);
  EXPECT_EQ(differing, 0);
  // Something is drawn: not a blank frame.
  int colours[256] = {};
  for (size_t i = 1078; i < file.size(); ++i) colours[static_cast<uint8_t>(file[i])] = 1;
  int distinct = 0;
  for (int c : colours) distinct += c;
  EXPECT_GT(distinct, 1);
}

TEST_F(DisplayRequests, EachQueryOwnsItsDump) {
  // Two connections asking at once each get a whole, well-formed file.
  std::string a, b;
  const int other = taskSpawnFn("tDump", 100, 0, 64000, [&b] { b = scpi("SYST:DISP:BMP?"); });
  ASSERT_NE(other, ERROR);
  a = scpi("SYST:DISP:BMP?");
  ASSERT_EQ(taskWaitEnd(other, 10 * sysClkRateGet()), OK);
  for (const std::string* s : {&a, &b}) {
    ASSERT_EQ(s->size(), 7 + DISPLAY_BMP_BYTES);
    EXPECT_EQ(s->substr(0, 9), "#577878BM");
  }
  EXPECT_EQ(a.substr(0, 1085), b.substr(0, 1085));
}

TEST_F(DisplayRequests, FailingSecureEraseIsReportedAndReleasesTheKeyboard) {
  fp_Keyboard* k = display->keyboard;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(SecureEraseRequest(), 0);
  const std::string all = errors();
  EXPECT_NE(all.find("Secure Erase failed"), std::string::npos) << all;
  EXPECT_EQ(k->locked.load(), 0);
  EXPECT_EQ(k->busy.load(), 0);
}

}  // namespace
