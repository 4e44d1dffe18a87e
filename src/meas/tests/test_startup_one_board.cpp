// The measurement start-up with one measurement board fitted: the board-count error, one channel
// built, no board EEPROM read and no channel task started; the root task is released all the same.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/startup_env.h"

namespace {

// What the start-up asks of the display, in order.
std::mutex displayLock;
std::vector<std::string> displayCalls;
// Appends under the mutex, because the start-up may call the display from a task other than the
// one that reads the list.
void note(std::string call) {
  std::lock_guard<std::mutex> g(displayLock);
  displayCalls.push_back(std::move(call));
}
DisplayPort recordingDisplay() {
  DisplayPort p{};
  p.removeFullScreens = [] { note("removeFullScreens"); };
  p.returnToInitialMenu = [] { note("returnToInitialMenu"); };
  p.hideMeasurementWindows = [](int) { note("hideMeasurementWindows"); };
  p.requestPopUp = [](int32_t kind, const char* text) { note("popUp " + std::to_string(kind) + " " + text); };
  return p;
}
// The port is installed by address, so it sits at namespace scope and outlasts the test body that
// installs it.
const DisplayPort kDisplay = recordingDisplay();

TEST(StartupOneBoard, ReportsTheBoardCountAndStartsNoChannelTask) {
  displayPort_install(&kDisplay);
  // The predicate reports board 0 as fitted and board 1 as missing.
  StartupEnv& env = startupEnvironment([](int board) { return board == 0; }, sim::BoardEepromImage{},
                                       sim::BoardEepromImage{});
  EXPECT_TRUE(env.released);
  bool reported = false;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    // Other queued errors are passed over; the one that mentions the boards must then match in
    // both number and full text.
    if (std::string(text).find("No measurement boards") != std::string::npos) {
      reported = true;
      EXPECT_EQ(number, -310);
      EXPECT_STREQ(text, "System error;No measurement boards");
    }
  }
  EXPECT_TRUE(reported);
  // One board found gives a count of 1, and channel B's pointer stays null.
  EXPECT_EQ(readState<uint8_t>(IST_number_of_channels, 0, nox_U8, 0), 1);
  ASSERT_NE(channelA, nullptr);
  EXPECT_EQ(channelB, nullptr);
  EXPECT_EQ(channelA->taskId.load(), 0) << "no channel task";
  // Reading a default image would leave format 1 here, so 0 shows that no read took place.
  EXPECT_EQ(channelA->measPath->board.format, 0) << "no board EEPROM read";
  EXPECT_EQ(channelA->measPath->sensorChangeEnabled.load(), 0) << "detection not armed";
  const std::string log = startupLog(env);
  EXPECT_NE(log.find("Incorrect number of measurement boards"), std::string::npos);
  EXPECT_EQ(log.find("Launched Channel process"), std::string::npos);
  std::lock_guard<std::mutex> g(displayLock);
  // Comparing the whole list checks the order of the calls and also that no further recorded call
  // was made.
  EXPECT_EQ(displayCalls, (std::vector<std::string>{
                              "removeFullScreens", "returnToInitialMenu", "hideMeasurementWindows",
                              "popUp 6  Can't find the\nrequired number of\nmeasurement boards."}));
}

}  // namespace
