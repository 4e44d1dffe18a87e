// The range calibrator's settle wait in real time: 40 s on the time base after a change of
// connection, polled once a second.
#include "src/meas/rangeCalCoord.h"
#include "src/meas/tests/board_env.h"

TEST(RangeCalSettle, WaitsTheFullFortySecondsAfterAChange) {
  BoardEnv& env = boardEnvironment(1);
  RangeCALCoord rc;
  ASSERT_EQ(rc.connectState.load(), 1);
  rc.setForcedChannel(2);
  const auto start = std::chrono::steady_clock::now();
  rc.determineRangeCalConnect(true);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(rc.connectState.load(), 2);
  EXPECT_GE(waited, std::chrono::seconds(40));
  EXPECT_LT(waited, std::chrono::seconds(43)) << "polled once a second";
  (void)env;
}
