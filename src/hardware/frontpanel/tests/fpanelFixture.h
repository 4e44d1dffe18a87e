// The driver on a simulated host board whose second UART carries the front-panel model: the
// board's serial set-up runs, the model listens on the line and the driver's task is started.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "platform/platform.h"
#include "platform/tests/kernel_fixture.h"
#include "platform/interrupts.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/host/hostBoard.h"
#include "src/hardware/frontpanel/fpanelDrv.h"

// Events the driver delivered, in order.
struct EventLog {
  static inline std::mutex m;
  static inline std::vector<std::pair<unsigned, unsigned>> events;
  // Runs in the driver's receive task while the test thread may be calling take(), so both hold
  // the mutex.
  static void record(unsigned func, unsigned value) {
    std::lock_guard g(m);
    events.emplace_back(func, value);
  }
  // Copies and clears under one lock, so an event arriving meanwhile lands in the next call's
  // result instead of being lost.
  static std::vector<std::pair<unsigned, unsigned>> take() {
    std::lock_guard g(m);
    auto e = events;
    events.clear();
    return e;
  }
};

class FpanelFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { freshPlatform(); }

  void SetUp() override {
    fpanelDrvWaitSet(150);
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    panel = std::make_unique<sim::FrontPanel>(board->uart(1), panelSettings());
    sysSerialHwInit();
    sysSerialHwInit2();
    // The log is static and outlives a test, so events left by the previous one are dropped before
    // the driver starts.
    EventLog::take();
    if (startsDriver()) {
      drv = fpanelDrv_create();
      ASSERT_NE(drv, nullptr);
      drv->start(drv, EventLog::record, 55);
    }
  }

  void TearDown() override {
    // The driver goes first, while the UART its task reads still exists; the interrupts are then
    // disabled before the models are destroyed.
    fpanelDrv_delete(drv);
    drv = nullptr;
    intDisable(UART0_INT_VEC);
    intDisable(UART1_INT_VEC);
    panel.reset();
    board.reset();
    fpanelDrvWaitSet(0);
  }

  virtual sim::FrontPanel::Settings panelSettings() { return {}; }
  // Returning false leaves drv null, for tests whose subject creates the driver itself.
  virtual bool startsDriver() { return true; }

  // Waits (bounded) until `pred` holds.
  template <class P>
  static bool eventually(P pred, int ms = 1000) {
    // The default of 1000 ms gives 200 polls 5 ms apart; below 5 ms the loop is skipped and only
    // the last check decides.
    for (int i = 0; i < ms / 5; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }

  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::FrontPanel> panel;
  FPD drv = nullptr;
};
