// The instrument manager on the simulated host board with a LAN instrument driver and its
// connection task: the instrument as the VXI-11 side of the meter reaches it, for in-process
// tests of the layers above the driver.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "sim/host/hostBoardIic.h"
#include "src/noxdrv/inet.h"
#include "src/noxdrv/tests/lan_connection.h"

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class LanInstrument {
 public:
  using MakeConnection = std::function<LanConnection*(Drvr_Handle*, std::atomic<int>*)>;

  // Board, manager, "inst0"/"qxib7" (LU 8 and 7, bus address 13) with up to maxLinks links, and
  // the connection task that `make` builds (a plain LanConnection when null). false on failure.
  bool up(int16_t maxLinks, const MakeConnection& make = nullptr) {
    if (!managerUp()) return false;
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, maxLinks, mm, nullptr, nullptr, &error);
    if (h == nullptr) return false;
    connection = make ? make(&h->head, &ended) : new LanConnection(&h->head, noxManager, &ended);
    return connection->start() > 0;
  }

  // Board and manager only.
  bool managerUp() {
    wipeSave();
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    if (board->map() != OK || iicLibInit() != 0 || eepromLibInit() != 0 || sysIICInit() != 0)
      return false;
    if (!NoxInit()) return false;
    mm = os_memMgrOpen();
    return true;
  }

  // Stops the connection task (which closes the driver) and takes the rest down.
  void down() {
    if (connection != nullptr) {
      EXPECT_EQ(connection->Stop(), 0);
      EXPECT_TRUE(waitUntil([&] { return ended.load() == 1; }));
      connection = nullptr;
    }
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    board.reset();
    if (mm != nullptr) mm->close(mm);
    mm = nullptr;
  }

  std::unique_ptr<sim::HostBoardIic> board;
  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  LanConnection* connection = nullptr;
  std::atomic<int> ended{0};
};
