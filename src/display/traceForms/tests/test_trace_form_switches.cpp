// Switching among the three trace forms a thousand times through the trace-system keys leaves
// the display list's node count where the first round left it (the list holds 2000 nodes).
#include "platform/ticks.h"
#include "src/display/traceForms/tests/trace_forms_bench.h"

namespace {

using namespace panelrig;
using namespace traceformstest;

TEST_F(TraceForms, AThousandSwitchesKeepTheDisplayListWhereTheFirstRoundLeftIt) {
  workingSystem();
  keys({kSoft3, kSoft4, kSoft2});
  const int nodes = nodesInUse();
  std::vector<int16_t> codes;
  for (int i = 0; i < 1000; ++i) codes.push_back(i % 3 == 0 ? kSoft3 : i % 3 == 1 ? kSoft4 : kSoft2);
  codes.push_back(kSoft2);
  // The display task held between its cycles meanwhile: the switches alone change the list. The
  // clock ticks a thousand times a second for them, so each soft key's 17-tick flash takes 17 ms
  // rather than 170: the case counts nodes, not time.
  const int rate = sysClkRateGet();
  ASSERT_EQ(sysClkRateSet(1000), OK);
  lcdprobe::holdDisplay(dispTask);
  keys(codes);
  sysClkRateSet(rate);
  taskResume(dispTask);
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_TRUE(shown(gateControlWindow));
}

}  // namespace
