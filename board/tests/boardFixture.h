// Driver + simulated device pair: the board's IIC, EEPROM and NVRAM code against a fresh
// simulated host-board IIC bus (contents in memory, factory image from the settings).
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/sysLib.h"
#include "sim/host/hostBoardIic.h"

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override { rebuild(settings); }
  void TearDown() override { board.reset(); }

  void rebuild(const sim::HostBoardIic::Settings& s) {
    board.reset();
    settings = s;
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(settings);
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    nvBootParamsForget();
    board->controller().clearTransfers();
  }

  sim::SimEeprom& nv() { return board->nvram(); }
  size_t transferCount() { return board->controller().transfers().size(); }

  sim::HostBoardIic::Settings settings;
  std::unique_ptr<sim::HostBoardIic> board;
};
