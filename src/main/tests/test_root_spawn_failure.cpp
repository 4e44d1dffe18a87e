// A root task whose "FPAN" spawn fails ends there: nothing after it runs, and the console still
// answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "framework/logctrl.h"
#include "framework/logging.h"
#include "manager/tests/manager_env.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "src/common/Reporter.h"
#include "src/drivers/pit.h"
#include "src/main/startup.h"
#include "src/main/tests/standins.h"
#include "src/utils/tests/log_capture.h"

namespace {

// Has the signature of taskSpawnFn and passes every other task on to it, so the steps before FPAN
// run with real tasks.
int failFpan(const char* name, int priority, int options, int stackSize, std::function<void()> body) {
  if (std::strcmp(name, "FPAN") == 0) return ERROR;
  return taskSpawnFn(name, priority, options, stackSize, std::move(body));
}

TEST(RootTask, AFailedSpawnEndsTheRootTaskWithNoLaterStep) {
  managerTestPlatform();
  wipeSave();
  reporter = new Reporter;
  LogCtrlSettings log;
  log.port = 0;
  LogCtrl::Configure(log);
  startupSettings.socketPort = 0;
  startupSettings.telnetPort = 0;
  // Must be set before starttheapp, because the root task spawns its processes through this hook.
  root_taskSpawnFn = failFpan;
  messOn();

  TestLogCapture capture;
  ASSERT_EQ(starttheapp(standins::neighbours()), 0);
  const int root = taskNameToId("tMAIN");
  ASSERT_NE(root, ERROR);
  // The task has to end, not suspend itself as it does after a complete start.
  ASSERT_EQ(taskWaitEnd(root, 3000), OK);
  EXPECT_TRUE(capture.has("Spawn FPAN process failed! \r\n"));
  // The failed spawn's result is kept as the process id.
  EXPECT_EQ(fplp_process_pid, -1);
  const std::vector<std::string> expected = {
      "self-test shell commands", "diagnostic shell commands", "splash", "hardware", "saveRecall",
      "user tables", "calibrator", "recorder 0", "recorder 0 initialise",
      "recorder 1", "recorder 1 initialise", "DISP", "DISP ready"};
  // Gives tasks that are already running, such as DISP, time to add a wrong entry, so that the
  // exact comparison means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(standins::journal(), expected);   // no calc_create, INIT, CALC, no event 0x4
  EXPECT_EQ(initialisationComplete.load(), 0);
  // The timer object already exists at this point, but it must not be running.
  ASSERT_NE(pit, nullptr);
  EXPECT_EQ(pit->running.load(), 0u);
  EXPECT_FALSE(capture.has("all processes started"));
  EXPECT_FALSE(capture.has("ready: SCPI"));

  startup_addShellCommands();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // messOn set the threshold to 3 earlier, so reading 1 afterwards proves that the command ran.
  EXPECT_EQ(shellExecute("messOff", fds[1]), 0);
  EXPECT_EQ(GetC1PrintfLogThresholdLevel(), 1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
