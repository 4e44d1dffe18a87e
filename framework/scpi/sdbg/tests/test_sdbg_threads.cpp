// The tracing switch of the instrument manager runs in another task than the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/scpi/sdbg/tests/sdbg_fixture.h"

namespace {

// Runs in the connection's task (here the test's own thread).
void keepLines(char** lines, int16_t count, void* arg) {
  auto* kept = static_cast<std::vector<std::string>*>(arg);
  kept->assign(lines, lines + count);
}

TEST(SdbgThreads, ModeSwitchesFromAnotherTaskLeaveTrafficAndRecordsIntact) {
  CountingMemMgr mem;
  FakeDriver drv;
  Drvr_Handle* tee = sdbg_open(&mem.mm, &drv.head, 1, 80, 10);
  ASSERT_NE(tee, nullptr);
  std::vector<std::string> lines;
  ASSERT_EQ(sdbg_registerFunction(tee, "FormattedSCPIData",
                                  reinterpret_cast<Nox_Function>(keepLines), &lines),
            hap_OK);
  std::atomic<bool> done{false};
  std::thread manager([&] {
    int16_t modes[] = {SDBG_MODE_TRACE, SDBG_MODE_QUIET, SDBG_MODE_PASS};
    for (int i = 0; !done.load(); ++i) sdbg_setMode(tee, modes[i % 3]);
  });
  const std::string msg = "MEAS:POW? 1,2\n";
  for (int i = 0; i < 3000; ++i) {
    drv.queue(msg);
    sdbg_unitDone(tee, 1);
    for (char expected : msg) ASSERT_EQ(tee->getChar(tee), static_cast<uint8_t>(expected));
    sdbg_markHappening(tee, hap_headerNotFound);
    tee->vectors->putChar(tee, 266);
  }
  done = true;
  manager.join();
  EXPECT_EQ(drv.written.size(), 3000u);
  // Settled in tracing mode, the next message is logged whole and nothing of the last one
  // (a response written while recording was switched on) is carried into it.
  sdbg_setMode(tee, SDBG_MODE_TRACE);
  sdbg_unitDone(tee, 1);
  lines.clear();
  drv.queue("*IDN?\n");
  sdbgTest_read(tee, 6);
  sdbg_unitDone(tee, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"> *IDN?<NL>"}));
  sdbg_close(tee);
  EXPECT_EQ(mem.live, 0);
}

}  // namespace
