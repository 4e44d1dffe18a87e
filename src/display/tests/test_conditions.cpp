// Status conditions and annunciators on the display object, the pop-up manager and the simulated
// LCD. The display task is spawned but never started: the tests take its steps themselves (one
// condition redraw, the pop-up event, the annunciator step) and flush the display list, so each
// step's effect is seen alone. What reaches the SCPI status reporter is recorded on the way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "gui/graphics/fonts.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/splashSync.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

using namespace lcdprobe;

sim::LcdController* lcd = nullptr;
int dispTask = 0;

Frame frame() {
  sarvek_flushSync();
  return shown(*lcd);
}

// ---- what reaches the SCPI status reporter ----
struct Reported {
  HapCode code;
  std::string text;
};
std::mutex reportedLock;
std::vector<Reported> reported;
Hr_ReportOp realReport = nullptr;
Hr_ReportTextListOp realReportTextList = nullptr;
uint8_t recordReport(HapReporter* r, HapCode code) {
  {
    std::lock_guard<std::mutex> g(reportedLock);
    reported.push_back({code, ""});
  }
  return realReport(r, code);
}
uint8_t recordReportText(HapReporter* r, HapCode code, const char* format, ...) {
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  char text[256];
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  {
    std::lock_guard<std::mutex> g(reportedLock);
    reported.push_back({code, std::string(format) + "|" + text});
  }
  uint8_t rc = realReportTextList(r, code, format, args);
  va_end(args);
  return rc;
}
std::vector<Reported> takeReported() {
  std::lock_guard<std::mutex> g(reportedLock);
  std::vector<Reported> out;
  out.swap(reported);
  return out;
}

int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

class ConditionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (display != nullptr) return;
    measTestEnvironment(false);
    startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    display_setDisplayFormat(0);  // the status strip with the measurement windows
    ASSERT_NE(hrScpiHandle, nullptr);
    realReport = hrScpiHandle->reporter.report;
    realReportTextList = hrScpiHandle->reporter.reportTextList;
    hrScpiHandle->reporter.report = recordReport;
    hrScpiHandle->reporter.reportText = recordReportText;
  }
  static void TearDownTestSuite() { stopDisplay(dispTask); }
  void SetUp() override {
    // No condition and no pop-up left from the test before.
    for (int c = 0; c <= 13; ++c)
      for (int i = 0; i <= 3; ++i) display_clearCondition(display, c, i);
    while (display_changedConditions() != 0) display_redrawOneCondition();
    popUps();
    for (int i = 0; i < POPUP_STACK_DEPTH; ++i) restorePopUpArea();
    popUps();
    writeEnum(IST_lang_mode, 0, 0);
    takeReported();
  }
  static void popUps() { display_dispatch(POPUP_EVENT); }
  static Box strip() { return boxOf(fpWindows->statusStrip); }
  static bool banner(const Frame& f, const char* text) { return shows(f, strip(), text, 2, 2); }
  static bool has(const std::vector<Reported>& r, HapCode code, const std::string& text = {}) {
    for (const Reported& x : r)
      if (x.code == code && (text.empty() || x.text == text)) return true;
    return false;
  }
};

TEST_F(ConditionTest, HighestBitHalvesTheSearch) {
  struct Case {
    uint32_t set;
    int bit;
  } cases[] = {{0, -1}, {1, 0}, {0x80000000u, 31}, {0x00210000u, 21}, {0x7fffu, 14}, {0x100u, 8}};
  for (const Case& c : cases) EXPECT_EQ(display_highestBit(c.set), c.bit) << std::hex << c.set;
}

TEST_F(ConditionTest, StripShowsOneChangedConditionPerCycle) {
  struct Step {
    void (*action)();
    const char* shown;   // banner text after the redraw, or null for a hidden banner
  } steps[] = {
      // Overload A (bit 0) and up range B (bit 5) raised together: bit 5 is drawn first...
      {[] {
         display_setCondition(display, 0, 0);
         display_setCondition(display, 2, 1);
       }, "Up Range ChB"},
      // ...then bit 0, which stays although bit 5 is higher.
      {[] {}, "Overload ChA"},
      // Clearing the higher one shows the highest still active.
      {[] { display_clearCondition(display, 2, 1); }, "Overload ChA"},
      {[] { display_clearCondition(display, 0, 0); }, nullptr},
  };
  for (const Step& s : steps) {
    s.action();
    display_redrawOneCondition();
    const Frame f = frame();
    if (s.shown != nullptr) {
      EXPECT_TRUE(banner(f, s.shown)) << s.shown;
    } else {
      EXPECT_FALSE(banner(f, "Overload ChA"));
      EXPECT_FALSE(banner(f, "Up Range ChB"));
    }
  }
  EXPECT_EQ(display_activeConditions(), 0u);
  EXPECT_EQ(display_changedConditions(), 0u);
}

TEST_F(ConditionTest, ReportsOnceOnSetAndEveryClear) {
  display_setCondition(display, 0, 0);
  display_setCondition(display, 0, 0);  // already active: nothing
  auto r = takeReported();
  // The happening enters the error queue; the queue's own not-empty event is not the condition's.
  std::erase_if(r, [](const Reported& x) { return x.code == HAP_ERROR_QUEUE_NOT_EMPTY_SET; });
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, HAP_DATA_QUESTIONABLE);
  EXPECT_EQ(r[0].text, "%s|Input Overload ChA");
  EXPECT_EQ(r[1].code, HAP_STAT_QUES_POW_CHANA_TWO_COND_SET);
  display_clearCondition(display, 0, 0);
  display_clearCondition(display, 0, 0);  // the clear event goes out both times
  r = takeReported();
  int clears = 0;
  for (const Reported& x : r) clears += x.code == HAP_STAT_QUES_POW_CHANA_TWO_COND_CLR;
  EXPECT_EQ(clears, 2);
  // A condition without happening or events (up range) reports nothing.
  display_setCondition(display, 2, 0);
  EXPECT_TRUE(takeReported().empty());
}

TEST_F(ConditionTest, LanguageModeHoldsTheHappeningBackNotTheStatusEvent) {
  writeEnum(IST_lang_mode, 0, 1);
  display_setCondition(display, 0, 1);
  const auto r = takeReported();
  EXPECT_FALSE(has(r, HAP_DATA_QUESTIONABLE));
  EXPECT_TRUE(has(r, HAP_STAT_QUES_POW_CHANB_TWO_COND_SET));
}

TEST_F(ConditionTest, LogErrorOfWindowThreeUsesBitTwentyOne) {
  display_setCondition(display, 9, 3);
  EXPECT_EQ(display_activeConditions(), 1u << 21);
  const auto r = takeReported();
  EXPECT_TRUE(has(r, HAP_DATA_QUESTIONABLE, "%s|Lower window lower measurement log error"));
  EXPECT_TRUE(has(r, HAP_STAT_QUES_POW_LOWER_BOTTOM_ONE_COND_SET)) << "224 for window 3";
  display_redrawOneCondition();
  EXPECT_TRUE(banner(frame(), "Log Err Low Low"));
  // Other conditions count only for channels 0 and 1.
  display_setCondition(display, 0, 3);
  EXPECT_EQ(display_activeConditions(), 1u << 21);
}

TEST_F(ConditionTest, FrontAndRearSensorsPopUpAndReleaseTheKeyboard) {
  fp_Keyboard* k = display->keyboard;
  display_setCondition(display, 3, 0);
  display_setCondition(display, 3, 1);
  popUps();
  EXPECT_EQ(popUpMgr->depth, 2);
  EXPECT_EQ(display_activeConditions(), (1u << 6) | (1u << 7));
  display_redrawOneCondition();
  display_redrawOneCondition();
  EXPECT_FALSE(banner(frame(), "Sensor Front/Rear ChA")) << "pop-up conditions stay off the strip";
  k->lock(k);
  k->setBusy(k);
  // Channel A's clears while B's is still active: nothing is released.
  display_clearCondition(display, 3, 0);
  display_redrawOneCondition();
  popUps();
  EXPECT_EQ(popUpMgr->depth, 2);
  EXPECT_EQ(k->locked.load(), 1);
  // The last one: the pop-up goes and the keyboard is free again.
  display_clearCondition(display, 3, 1);
  display_redrawOneCondition();
  popUps();
  EXPECT_EQ(popUpMgr->depth, 1);
  EXPECT_EQ(k->locked.load(), 0);
  EXPECT_EQ(k->busy.load(), 0);
}

TEST_F(ConditionTest, ZeroErrorTurnsTheBusyPopUpIntoAnError) {
  display_setCondition(display, 17, 0);
  popUps();
  ASSERT_EQ(popUpMgr->depth, 1);
  popUpWnd* w = popUpMgr->top(popUpMgr);
  Box box = boxOf(w->frame);
  EXPECT_TRUE(shows(frame(), box, "Zeroing ChA", 2, 1));
  display_setCondition(display, 6, 0);
  const Frame f = frame();
  EXPECT_TRUE(shows(f, box, "ERROR", 2, 1));
  EXPECT_TRUE(shows(f, box, "ZERO ERROR ChA", 2, 1));
  EXPECT_EQ(display_activeConditions(), 0u) << "no bit for a zero error";
  EXPECT_TRUE(has(takeReported(), HAP_DATA_QUESTIONABLE, "%s|ZERO ERROR ChA"));
  // Clearing condition 17 removes the top pop-up, whatever it is now.
  display_clearCondition(display, 17, 0);
  popUps();
  EXPECT_EQ(popUpMgr->depth, 0);
  // Without a pop-up on screen, a calibration error asks for one.
  display_setCondition(display, 7, 1);
  popUps();
  ASSERT_EQ(popUpMgr->depth, 1);
  EXPECT_EQ(popUpMgr->top(popUpMgr)->messageKind, 0);
}

TEST_F(ConditionTest, RemoteClientLocksTheKeyboardUntilRemoteEnds) {
  auto server = std::make_unique<NoxSocketsRemote>(noxManager);
  ASSERT_EQ(0, server->Start(0, 0, 1, -1));
  noxManager->SetRemoteServers(nullptr, nullptr, server.get(), nullptr, nullptr);
  struct Unhook {
    ~Unhook() { noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unhook;
  fp_Keyboard* k = display->keyboard;
  display_annunciators();
  Frame f = frame();
  EXPECT_TRUE(shows(f, strip(), "LCL", 2, 1));
  EXPECT_FALSE(shows(f, strip(), "RMT", 2, 1));
  const int s = connectTo(server->Port());
  ASSERT_GE(s, 0);
  const std::string command = "*CLS\n";
  ASSERT_EQ(::send(s, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
  ASSERT_TRUE(eventually([] { return noxManager->isRemote(); }));
  display_annunciators();
  f = frame();
  EXPECT_TRUE(shows(f, strip(), "RMT", 2, 1));
  EXPECT_EQ(k->locked.load(), 1);
  EXPECT_EQ(readEnum(IST_fp_state, 0), 0);
  k->unlock(k);
  EXPECT_EQ(k->locked.load(), 1) << "no unlock while remote";
  // The client leaving keeps the meter remote; going to local (the local key) ends it.
  ::close(s);
  display_annunciators();
  EXPECT_EQ(k->locked.load(), 1);
  server->GoToLocal();
  ASSERT_FALSE(noxManager->isRemote());
  display_annunciators();
  f = frame();
  EXPECT_TRUE(shows(f, strip(), "LCL", 2, 1));
  EXPECT_FALSE(shows(f, strip(), "RMT", 2, 1));
  EXPECT_EQ(k->locked.load(), 0);
  EXPECT_EQ(readEnum(IST_fp_state, 0), 1);
}

TEST_F(ConditionTest, FastModeLocksTheKeyboardLikeRemote) {
  fp_Keyboard* k = display->keyboard;
  writeEnum(IST_sense_speed, 1, 2);
  display_annunciators();
  EXPECT_EQ(k->locked.load(), 1);
  EXPECT_EQ(display->remoteState, 1u);
  EXPECT_TRUE(shows(frame(), strip(), "RMT", 2, 1));
  writeEnum(IST_sense_speed, 1, 0);
  display_annunciators();
  EXPECT_EQ(k->locked.load(), 0);
  EXPECT_EQ(display->remoteState, 0u);
}

}  // namespace
