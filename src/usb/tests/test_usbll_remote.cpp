// SCPI through the whole USB stack: the manager's USB remote interface and its connection task
// over the USB driver, the class layer, the transport layer and the real low level, on the
// simulated USB controller; the host side is the controller's bulk pipes.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxUsbRemote.h"
#include "manager/tests/manager_env.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "platform/ticks.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostUsbController.h"
#include "src/usb/tests/sx2_doubles.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbll_sx2.h"

namespace {

std::vector<uint8_t> header(uint8_t msgId, uint8_t bTag, uint32_t ts, uint8_t attrs) {
  return {msgId, bTag, static_cast<uint8_t>(~bTag), 0, static_cast<uint8_t>(ts),
          static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts >> 16),
          static_cast<uint8_t>(ts >> 24), attrs, 0, 0, 0};
}

class UsbStackRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    doubles::reset();
    tmc488_DriverState = 0;
    sysClockConfigSet(SysClockConfig{});
    iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(iic->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_EQ(OK, uic.claim());
    ASSERT_EQ(OK, dma.claim());
    controller.attach(&dma, nullptr, &uic);
    ASSERT_EQ(OK, controller.map());
    ASSERT_TRUE(NoxInit());
    std::string serial = "US12345678";
    ASSERT_EQ(0, ppmcNvProductSerialNumberWrite(serial.data(), static_cast<int>(serial.size())));
  }
  void TearDown() override {
    usb.reset();
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    controller.unmap();
    iic.reset();
  }

  // The bulk-IN transfer the host reads: packets up to the first short one.
  std::vector<uint8_t> readIn(int ticks = 500) {
    std::vector<uint8_t> all;
    for (int i = 0; i < ticks; ++i) {
      const auto p = controller.hostIn(6);
      if (p.kind == sim::SimUsbController::InPacket::Nak) {
        taskDelay(1);
        continue;
      }
      if (p.kind == sim::SimUsbController::InPacket::Stall) {
        ADD_FAILURE() << "bulk-IN stalled";
        break;
      }
      all.insert(all.end(), p.data.begin(), p.data.end());
      if (p.data.size() < 64) break;
    }
    return all;
  }

  // The host's side of a query: the message, then REQUEST_DEV_DEP_MSG_IN and a read of the
  // DEV_DEP_MSG_IN transfer, repeated until one carries EOM. Each transfer's header is checked.
  void command(const std::string& text) {
    std::vector<uint8_t> out = header(1, tag++, static_cast<uint32_t>(text.size()), 1);
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + (4 - text.size() % 4) % 4, 0);
    EXPECT_TRUE(controller.hostOut(out));
  }
  std::string query(const std::string& text) {
    command(text);
    std::string answer;
    for (int transfers = 0; transfers < 20; ++transfers) {
      const uint8_t t = tag++;
      EXPECT_TRUE(controller.hostOut(header(2, t, 1000, 0)));
      const std::vector<uint8_t> in = readIn();
      if (in.size() < 12) {
        ADD_FAILURE() << "no DEV_DEP_MSG_IN";
        break;
      }
      EXPECT_EQ(2, in[0]);
      EXPECT_EQ(t, in[1]);
      EXPECT_EQ(static_cast<uint8_t>(~t), in[2]);
      const uint32_t size = in[4] | in[5] << 8 | in[6] << 16 | static_cast<uint32_t>(in[7]) << 24;
      EXPECT_GE(in.size(), 12 + size);
      answer.append(in.begin() + 12, in.begin() + 12 + std::min<size_t>(size, in.size() - 12));
      EXPECT_TRUE(eventually([] {
        const int key = intLock();
        const bool done = !bulkInTransferInProgress;
        intUnlock(key);
        return done;
      })) << "the transfer did not complete";
      if (in[8] & 1) break;
    }
    return answer;
  }

  uint8_t tag = 1;
  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> iic;
  sim::SimUic uic;
  sim::HostDmaController dma;
  sim::SimUsbController controller;
  std::unique_ptr<NoxUsbRemote> usb;
};

TEST_F(UsbStackRemote, QueriesOnTheBulkOutPipeAreAnsweredOnBulkIn) {
  usb = std::make_unique<NoxUsbRemote>(noxManager);
  ASSERT_EQ(0, usb->Start(0x8000, 0x8000));
  const std::regex identity("Quantrel Technologies,Q7732A,US12345678,[^,]*\n");
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), identity));
  EXPECT_EQ(ConnUsb, usb->Connection()->GetConnType());
  // Each transfer completes once the host has read it: the next query goes the same way.
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), identity));
  command("*XYZ\n");
  const std::string error = query("SYST:ERR?\n");
  EXPECT_EQ(0u, error.rfind("-113,", 0)) << error;
  EXPECT_FALSE(controller.stalled(2));
  EXPECT_FALSE(controller.stalled(6));
}

}  // namespace
