// The flash file system's socket and MTD against the simulated file-system flash at 0xFE000000.
#include "board/sysTffs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/bus.h"
#include "sim/host/hostFlash.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT32 kBase = 0xFE000000;
constexpr long kBlock = 0x10000;

long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class MtdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::HostFlash::Settings s;
    s.base = kBase;
    s.name = "file-system flash";
    s.bootRom = false;
    s.eraseMs = 150;
    flash = std::make_unique<sim::HostFlash>(s);
    ASSERT_EQ(OK, flash->map());
    flResetComponents();
  }
  void TearDown() override {
    flash.reset();
    flResetComponents();
  }
  FLFlash* identified() {
    EXPECT_EQ(flOK, tffsDriveConfigure(0));
    return flFlashOf(0);
  }
  std::vector<UINT8> pattern(size_t n, UINT8 seed) {
    std::vector<UINT8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = UINT8(seed + i * 7);
    return v;
  }
  std::unique_ptr<sim::HostFlash> flash;
};

TEST_F(MtdTest, DriveConfigurationIdentifiesTheChipAndLeavesItReading) {
  flash->write(0, {0x12, 0x34, 0x56, 0x78});
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0x22C9, f->type);
  EXPECT_EQ(1, f->interleaving);
  EXPECT_EQ(0x800000, f->chipSize);
  EXPECT_EQ(1, f->noOfChips);
  EXPECT_EQ(0x10000, f->erasableBlockSize);
  EXPECT_EQ(1u, f->flags & 1);
  EXPECT_EQ(16, f->socket->window.busWidth);
  EXPECT_EQ(120, f->socket->window.speed);
  EXPECT_STREQ("RFA", f->socket->name);
  EXPECT_EQ(0xFE000u, f->socket->window.baseAddress);
  EXPECT_EQ(2048u, f->socket->window.size);
  EXPECT_EQ(0x1234, busRead16(kBase));
  EXPECT_EQ(0x5678, busRead16(kBase + 2));

  testing::internal::CaptureStdout();
  tffsShowAll();
  tffsShow(3);
  EXPECT_EQ("TFFS Version 2.0\n0: socket=RFA: type=0x22c9, unitSize=0x10000, mediaSize=0x800000\n"
            "3: ---- no socket interface installed ----\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(MtdTest, AnUnidentifiedDriveReportsTheFailure) {
  ASSERT_EQ(flOK, flRegisterComponents());
  testing::internal::CaptureStdout();
  tffsShow(0);
  EXPECT_EQ("0: **** communication failed with error 26 ****\n", testing::internal::GetCapturedStdout());
}

TEST_F(MtdTest, ProgramsWordsAndReadsThemBack) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  const std::vector<UINT8> data = pattern(301, 3);  // an odd length ends on a padded word
  const CardAddress at = 3 * kBlock + 0x10;
  const int programmed = flash->programs();
  ASSERT_EQ(flOK, f->write(f, at, data.data(), int(data.size()), 0));
  EXPECT_EQ(151, flash->programs() - programmed);
  EXPECT_EQ(data, flash->read(UINT32(at), data.size()));
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    ASSERT_EQ(UINT16(data[i] << 8 | data[i + 1]), busRead16(kBase + UINT32(at + i))) << i;
  EXPECT_EQ(0xFF, flash->read(UINT32(at + data.size()), 1)[0]);
  EXPECT_EQ(0xFF, flash->read(UINT32(at - 1), 1)[0]);
  // Programming clears bits only: writing ones over zeros leaves a difference.
  const std::vector<UINT8> ones(4, 0xFF);
  EXPECT_EQ(flWriteFault, f->write(f, at, ones.data(), 4, 0));
}

TEST_F(MtdTest, Dq5DuringProgrammingFailsAndLeavesTheDeviceReading) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  flash->write(0x20000, {0xAB, 0xCD});
  flash->setDq5(true);
  const std::vector<UINT8> data = pattern(8, 1);
  EXPECT_EQ(flWriteFault, f->write(f, 0x30000, data.data(), 8, 0));
  flash->setDq5(false);
  EXPECT_EQ(0xABCD, busRead16(kBase + 0x20000));  // array data, no status or identifier
  EXPECT_EQ(0xFFFF, busRead16(kBase + 0x30000));
  EXPECT_EQ(flOK, f->write(f, 0x30000, data.data(), 8, 0));
  EXPECT_EQ(data, flash->read(0x30000, 8));
}

TEST_F(MtdTest, BlockEraseTakesTheDevicesTimeAndTouchesOnlyItsBlocks) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  for (UINT32 b : {4u, 5u, 6u, 7u}) flash->write(b * kBlock + 0x100, {0x00, 0x11});
  const auto t = Clock::now();
  ASSERT_EQ(flOK, f->erase(f, 5, 2));
  EXPECT_GE(msSince(t), 2 * 150);
  EXPECT_EQ(1, flash->erases(5));
  EXPECT_EQ(1, flash->erases(6));
  EXPECT_EQ(0, flash->erases(4));
  EXPECT_EQ(std::vector<UINT8>(2 * kBlock, 0xFF), flash->read(5 * kBlock, 2 * kBlock));
  EXPECT_EQ(0x0011, busRead16(kBase + 4 * kBlock + 0x100));
  EXPECT_EQ(0x0011, busRead16(kBase + 7 * kBlock + 0x100));
  const std::vector<UINT8> data = pattern(64, 9);
  EXPECT_EQ(flOK, f->write(f, 5 * kBlock, data.data(), 64, 0));
  EXPECT_EQ(data, flash->read(5 * kBlock, 64));
}

TEST_F(MtdTest, Dq5DuringEraseFailsAtOnce) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  flash->write(9 * kBlock, {0x12, 0x34});
  flash->setDq5(true);
  const auto t = Clock::now();
  EXPECT_EQ(flWriteFault, f->erase(f, 9, 1));
  EXPECT_LT(msSince(t), 2000);
  flash->setDq5(false);
  EXPECT_EQ(0x1234, busRead16(kBase + 9 * kBlock));  // the reset abandoned the erase
}

TEST_F(MtdTest, EraseThatNeverCompletesEndsAfterTwelveSeconds) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  flash->write(2 * kBlock, {0x0F, 0xF0});
  flash->setSectorNeverErases(2, true);
  const auto t = Clock::now();
  EXPECT_EQ(flWriteFault, f->erase(f, 2, 1));
  const long ms = msSince(t);
  EXPECT_GE(ms, 11999);  // the counter's millisecond steps
  EXPECT_LT(ms, 14000);
  flash->setSectorNeverErases(2, false);
  EXPECT_EQ(0x0FF0, busRead16(kBase + 2 * kBlock));
}

TEST_F(MtdTest, WriteProtectedSocketRefusesWriteAndErase) {
  FLFlash* f = identified();
  ASSERT_NE(nullptr, f);
  f->socket->writeProtected = [](FLSocket*) -> FLBoolean { return 1; };
  const UINT8 word[2] = {0, 0};
  EXPECT_EQ(flWriteProtect, f->write(f, 0, word, 2, 0));
  EXPECT_EQ(flWriteProtect, f->erase(f, 0, 1));
  EXPECT_EQ(0xFFFF, busRead16(kBase));
  EXPECT_EQ(0, flash->erases(0));
}

TEST_F(MtdTest, ASixthDriveIsRefused) {
  for (int i = 0; i < DRIVES; ++i) ASSERT_EQ(flOK, sysTffsSocketRegister()) << i;
  EXPECT_EQ(flTooManyComponents, sysTffsSocketRegister());
  EXPECT_EQ(flTooManyComponents, flRegisterComponents());
  EXPECT_EQ(DRIVES, noOfDrives);
  EXPECT_STREQ("RFA", flSocketOf(4)->name);
  EXPECT_EQ(nullptr, flSocketOf(5));
}

TEST_F(MtdTest, NothingOnTheBusIsNoDevice) {
  flash.reset();
  EXPECT_EQ(flUnknownMedia, tffsDriveConfigure(0));
  EXPECT_EQ(nullptr, flFlashOf(0));
}

}  // namespace
