// Driver + simulated device pair for the host board's start-up, PCI, FPGA and flash code: a fresh
// simulated host board (processor registers, GPIO, configuration word, PCI bridge, EMAC, FPGA,
// flash in memory) and its IIC bus with the NVRAM, in a data directory of this test process.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "board/eepromLib.h"
#include "board/flashLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/sysLib.h"
#include "platform/pci.h"
#include "platform/platform.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostBoardIic.h"

class HostBoardFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::string dir = [] {
      char tmpl[] = "/tmp/tess-hostboard-XXXXXX";
      const char* d = mkdtemp(tmpl);
      return std::string(d ? d : "");
    }();
    PlatformConfig config;
    config.dataDir = dir;
    ASSERT_EQ(platformInit(config), OK);
  }

  void SetUp() override { rebuild(settings); }

  void TearDown() override {
    pciConfigLibInit(nullptr, nullptr);
    board.reset();
    iic.reset();
  }

  // A new board with these settings and a fresh board-support state.
  void rebuild(const sim::HostBoard::Settings& s, bool withNvram = true) {
    pciConfigLibInit(nullptr, nullptr);
    board.reset();
    iic.reset();
    settings = s;
    sysBoardStateReset();
    SysBoardSettings bs;
    bs.ereadyPollMs = 1;
    sysBoardSettingsSet(bs);
    FlashSettings fs;
    fs.eraseTimeoutMs = 300;
    flashSettingsSet(fs);
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoard>(settings);
    ASSERT_EQ(board->map(), OK);
    if (withNvram) {
      iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
      ASSERT_EQ(iic->map(), OK);
      ASSERT_EQ(iicLibInit(), 0);
      ASSERT_EQ(eepromLibInit(), 0);
      ASSERT_EQ(sysIICInit(), 0);
    }
    nvBootParamsForget();
  }

  static std::string dataDir() { return platformDataDir(); }

  sim::HostBoard::Settings settings;
  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::HostBoardIic> iic;
};
