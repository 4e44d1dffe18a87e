// The application entry and the root task over the real instrument manager, with stand-in
// DISP, FPAN, INIT and CALC tasks, calc_create and WebStart. The root task runs once per
// program, as on the instrument; the entry's test uses development mode, so it starts nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "board/LanManager.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logctrl.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "platform/semaphores.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/common/Reporter.h"
#include "src/drivers/battery.h"
#include "src/drivers/pit.h"
#include "src/main/neighbours.h"
#include "src/main/startup.h"
#include "src/main/tests/standins.h"
#include "src/utils/process.h"
#include "src/utils/tests/log_capture.h"

namespace {

// One query over the raw-socket service the root task started; the response line.
std::string query(int port, const std::string& text) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string line = text + "\n";
    if (write(s, line.data(), line.size()) == ssize_t(line.size())) {
      timeval limit{10, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char c;
      while (read(s, &c, 1) == 1 && c != '\n') got += c;
    }
  }
  close(s);
  return got;
}

TEST(ApplicationEntry, DevelopmentModeStartsNoRootTaskAndARepeatedEntrySpawnsOneWebStart) {
  managerTestPlatform();
  sysClkRateSet(50);
  messOff();
  sysBootParams.flags = BOOT_FLAG_NO_APPLICATION;
  // The entry makes the LAN manager, which starts the address configuration, and watches that
  // start, once per process: the second entry makes no second manager and no second run.
  static bool firstEntry = true;
  const int expectedStarts = firstEntry ? 1 : 0;
  firstEntry = false;
  TestLogCapture capture;
  usrAppInit(standins::neighbours());
  LanManager* const made = lanManager;
  ASSERT_NE(made, nullptr);
  usrAppInit(standins::neighbours());
  EXPECT_EQ(lanManager, made);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Every run ends at once here (no network device) and its watcher logs that end before it goes.
  auto running = [] { return taskNameToId("tNetStart") != ERROR || taskNameToId("tLanWatch") != ERROR; };
  for (int i = 0; i < 1000 && running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(taskNameToId("tNetStart"), ERROR);
  EXPECT_EQ(taskNameToId("tLanWatch"), ERROR);
  const std::string log = capture.text();
  int ends = 0;
  for (auto at = log.find("LAN progress -1,"); at != std::string::npos; at = log.find("LAN progress -1,", at + 1)) ++ends;
  EXPECT_EQ(ends, expectedStarts) << log;
  EXPECT_EQ(standins::webStarts(), 1);
  EXPECT_EQ(webServerStarted, 1);
  EXPECT_EQ(taskNameToId("tMAIN"), ERROR);
  EXPECT_EQ(GetC1PrintfLogThresholdLevel(), 3);
  EXPECT_EQ(sysClkRateGet(), 100);
  int priority = 0;
  ASSERT_EQ(taskPriorityGet(taskNameToId("tLogTask"), &priority), OK);
  EXPECT_EQ(priority, 255);
  EXPECT_TRUE(standins::journal().empty());
}

TEST(RootTask, BuildsInOrderWithTheReadyHandshakeAndSuspendsItself) {
  managerTestPlatform();
  wipeSave();
  // A host board without its simulated chips: the manager starts GPIB at its default address.
  static TestHardware* hardware = new TestHardware;
  (void)hardware;
  reporter = new Reporter;
  ASSERT_EQ(reporter->ReportHappening(HAP_SETTINGS_CONFLICT, "before the manager"), hap_hapReported);
  LogCtrlSettings log;
  log.port = 0;
  LogCtrl::Configure(log);
  startupSettings.socketPort = 0;
  startupSettings.telnetPort = 0;

  messOn();   // as a development-mode boot leaves it, so the progress lines show
  TestLogCapture capture;
  ASSERT_EQ(starttheapp(standins::neighbours()), 0);   // the development-mode path, as `go` on the console
  ASSERT_TRUE(standins::waitFor("DISP event 0x4"));
  const int root = taskNameToId("tMAIN");
  ASSERT_NE(root, ERROR);
  for (int i = 0; i < 3000 && !(initialisationComplete && taskIsSuspended(root)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(initialisationComplete.load(), 1);
  EXPECT_TRUE(taskIsSuspended(root));

  // Each task starts only after the one before gave the semaphore; DISP runs its loop only
  // after CALC is ready.
  const std::vector<std::string> expected = {
      "self-test shell commands", "diagnostic shell commands", "splash", "hardware",
      "saveRecall", "user tables", "calibrator", "recorder 0", "recorder 0 initialise",
      "recorder 1", "recorder 1 initialise", "DISP", "DISP ready", "FPAN", "FPAN ready", "calc_create", "INIT", "INIT ready",
      "calc initialise", "display observers", "display condition 15 channel 0",
      "display condition 15 channel 1", "CALC", "CALC ready", "DISP event 0x4"};
  // The keypad release (flush, unlock, clear busy) comes after CALC is ready; DISP notes its
  // start event on its own task, so the two orders are not related.
  std::vector<std::string> journal = standins::journal(), release;
  for (auto it = journal.begin(); it != journal.end();) {
    if (it->rfind("keyboard ", 0) == 0) {
      release.push_back(*it);
      it = journal.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(release, (std::vector<std::string>{"keyboard flush", "keyboard unlock", "keyboard clear busy"}));
  const auto full = standins::journal();
  EXPECT_GT(std::find(full.begin(), full.end(), "keyboard flush") - full.begin(),
            std::find(full.begin(), full.end(), "CALC ready") - full.begin());
  EXPECT_EQ(semTake(processReadySemaphore, NO_WAIT), ERROR);   // one give per take
  EXPECT_STREQ(taskName(display_process_pid), "DISP");
  EXPECT_GT(calculate->calcProcess->taskId, 0);   // spawned through its process object
  int priority = 0;
  taskPriorityGet(root, &priority);
  EXPECT_EQ(priority, 70);

  // The happening stored before the manager existed reached the SCPI error queue.
  ASSERT_GT(lanSocketPort(), 0);
  EXPECT_EQ(query(lanSocketPort(), "SYST:ERR?;:SYST:ERR?"),
            "-221,\"Settings conflict;before the manager\";+0,\"No error\"");

  // The remote servers' console commands are there.
  {
    TestLogCapture console;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    EXPECT_EQ(shellExecute("SocketsRemoteIsRemote", out[1]), 0);
    EXPECT_EQ(shellExecute("UsbRemoteShowStats", out[1]), 0);
    EXPECT_TRUE(console.has("SocketsRemoteIsRemote(): remote=")) << console.text();
    close(out[0]);
    close(out[1]);
  }

  // The power-up values were applied (the GPIB connection's address: 15, the default, as this
  // test has no NVRAM), the 10 Hz task runs and no battery task exists.
  int32_t address = -1;
  istateHandle->lockedGet(istateHandle, IST_qxibAddress, &address, 0, nox_I32);
  EXPECT_EQ(address, 15);
  ASSERT_NE(pit, nullptr);
  EXPECT_EQ(pit->running.load(), 1u);
  EXPECT_STREQ(taskName(pit_taskID), "10Hz proc");
  EXPECT_EQ(battery, nullptr);
  EXPECT_EQ(battery_process_pid, 0);
  EXPECT_GT(LogCtrl::ListeningPort(), 0);

  // Progress lines at threshold 3, the ready line last.
  const std::string text = capture.text();
  for (const char* line :
       {"VERSION: A2.06.01..", "-----------------------------------------",
        "root_process: Starting display process", "root_process: Starting fpanel process",
        "root_process: Starting measurement initialisation process",
        "root_process: Starting calculate initialisation process",
        "root_process: all processes started",
        "Tessaline: ready: SCPI raw socket on 127.0.0.1:"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_LT(text.find("all processes started"), text.find("Tessaline: ready"));
}

}  // namespace
