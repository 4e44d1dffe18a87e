// The measurement start-up on the simulated motherboard, run once per test program: board EEPROM
// images of the test's choice, the boards the start-up is told are fitted, and the log of the
// start-up captured in a file so that tests can read the order of the tasks' lines.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/logging.h"
#include "platform/logger.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/mbBoard.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/measurement_init.h"
#include "src/meas/tests/board_env.h"

struct StartupEnv {
  sim::MotherboardFpga* fpga = nullptr;
  sim::LcdController* lcd = nullptr;   // never freed, like the FPGA: tasks still run at exit
  MotherboardAssembly* mb = nullptr;
  std::string logPath;
  bool released = false;   // the root task's semaphore was given
};

inline void mb_quiesce() {
  if (hwManager == nullptr) return;
  auto* mb = dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  if (mb != nullptr) mb->DisableInterrupt();
}

// `fitted` says which boards the start-up finds; the images are those of boards A and B.
inline StartupEnv& startupEnvironment(bool (*fitted)(int), const sim::BoardEepromImage& a,
                                      const sim::BoardEepromImage& b) {
  static StartupEnv env;
  if (env.fpga != nullptr) return env;
  env.lcd = new sim::LcdController;
  EXPECT_EQ(OK, env.lcd->map());
  env.lcd->setReportedMemSize(4096);
  env.fpga = new sim::MotherboardFpga;
  sim::installBoardEeprom(*env.fpga, 0, a);
  sim::installBoardEeprom(*env.fpga, 1, b);
  sim::setMotherboardRevision(*env.fpga, 2);
  env.fpga->setAdcConversionTime(std::chrono::microseconds(500));
  measTestEnvironment(false);
  env.mb = new MotherboardAssembly(nullptr, 0x40000000);
  hwManager->AddHardware({HardwareManager::MOTHERBOARD, env.mb});
  char path[] = "/tmp/tess-startup-log-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  env.logPath = path;
  logFdSet(fd);
  SetC1PrintfLogThresholdLevel(2);
  measurement_boardFitted = fitted;
  const int init = taskSpawnFn("INIT", 110, 0, 6000, [] { measurement_init_process(); });
  EXPECT_NE(init, ERROR);
  env.released = semTake(processReadySemaphore, 20 * sysClkRateGet()) == OK;
  logText("root task released\n");
  // INIT goes on to arm sensor detection, then suspends itself for good.
  EXPECT_TRUE(eventually([init] { return taskIsSuspended(init) == TRUE; }, 10000));
  SetC1PrintfLogThresholdLevel(1);
  logFlush();
  ::testing::AddGlobalTestEnvironment(new BoardQuiesceAtEnd);
  std::atexit([] {
    if (!boardQuiesced) boardQuiesce(false);
    mb_quiesce();
  });
  return env;
}

inline std::string startupLog(const StartupEnv& env) {
  logFlush();
  std::ifstream in(env.logPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Position of the first line holding `text` (npos when none).
inline size_t logLine(const std::string& log, const std::string& text) { return log.find(text); }
