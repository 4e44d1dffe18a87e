#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<UINT8> pattern(size_t n, UINT8 seed) {
  std::vector<UINT8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = UINT8(seed + i * 7);
  return v;
}

// Board A's flash driver against its simulated chip; the parameter is the board generation,
// which is the flash type.
class FlashTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].generation = GetParam();
    s.boards[1].present = false;
    bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
    a = std::make_unique<DAPAssembly>(&latches, 0);
    ASSERT_EQ(3u, a->GetHardwareStatus());
    drv = a->GetFlashDrvHandle();
    chip = &bench->board(0)->flash();
    sector = drv->GetSectorSize();
  }
  std::vector<UINT8> at(unsigned long address, unsigned long length) {
    return chip->contents(UINT32(address), UINT32(length));
  }
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> a;
  DAPFlashDrv* drv = nullptr;
  sim::DapFlash* chip = nullptr;
  unsigned long sector = 0;
};

TEST_P(FlashTest, GeometryAndIdsFollowTheFlashType) {
  const bool type1 = GetParam() == 1;
  EXPECT_EQ(type1 ? Amd29LV065FlashDrv::FLASH_TYPE_1 : Amd29LV065FlashDrv::FLASH_TYPE_0, drv->GetFlashType());
  EXPECT_EQ(type1 ? 0x1000000ul : 0x800000ul, drv->GetChipSize());
  EXPECT_EQ(drv->GetChipSize(), drv->GetDeviceSize());
  EXPECT_EQ(type1 ? 0xFE0000ul : 0x7F0000ul, drv->GetSectorAddress(127));
  EXPECT_EQ(0xFFFFFFFFul, drv->GetSectorAddress(128));
  EXPECT_EQ(127ul, drv->GetSectorNumber(drv->GetChipSize() - 1));
  EXPECT_EQ(0xFFFFFFFFul, drv->GetSectorNumber(drv->GetChipSize()));
  EXPECT_EQ(type1 ? 0x20 : 0x01, drv->GetManufacturerID());
  EXPECT_EQ(type1 ? 0x7E : 0x93, drv->GetDeviceID());
  EXPECT_TRUE(chip->inReadMode());
  EXPECT_EQ(0, drv->GetStatus(0));
}

TEST_P(FlashTest, InformationRecordWriteKeepsTheRestOfSector127) {
  const unsigned long s127 = drv->GetSectorAddress(127);
  chip->load(UINT32(s127), pattern(sector, 3));
  const std::vector<UINT8> record = pattern(124, 0x40);
  const unsigned long erases = chip->sectorErases();
  ASSERT_TRUE(drv->Write(record.data(), s127, record.size()));
  EXPECT_EQ(erases + 1, chip->sectorErases());
  std::vector<UINT8> expected = pattern(sector, 3);
  std::copy(record.begin(), record.end(), expected.begin());
  EXPECT_EQ(expected, at(s127, sector));
  EXPECT_TRUE(chip->inReadMode());
  std::vector<UINT8> back(124);
  ASSERT_TRUE(drv->Read(back.data(), s127, back.size()));
  EXPECT_EQ(record, back);
}

TEST_P(FlashTest, WriteAcrossASectorBoundaryRewritesBothSectorsWhole) {
  const unsigned long s10 = drv->GetSectorAddress(10);
  chip->load(UINT32(s10), pattern(2 * sector, 9));
  const std::vector<UINT8> data = pattern(100, 0x80);
  const unsigned long start = s10 + sector - 50;
  const unsigned long erases = chip->sectorErases();
  ASSERT_TRUE(drv->Write(data.data(), start, data.size()));
  EXPECT_EQ(erases + 2, chip->sectorErases());
  std::vector<UINT8> expected = pattern(2 * sector, 9);
  std::copy(data.begin(), data.end(), expected.begin() + std::ptrdiff_t(sector - 50));
  EXPECT_EQ(expected, at(s10, 2 * sector));
}

TEST_P(FlashTest, WholeAlignedSectorsAreProgrammedFromTheCallersDataAndBlankOnesNotErased) {
  const unsigned long s20 = drv->GetSectorAddress(20);
  chip->load(UINT32(s20), pattern(sector, 1));  // sector 20 holds data, sector 21 is blank
  const std::vector<UINT8> data = pattern(2 * sector, 0x21);
  const unsigned long erases = chip->sectorErases(), reads = chip->busReads();
  ASSERT_TRUE(drv->Write(data.data(), s20, data.size()));
  EXPECT_EQ(erases + 1, chip->sectorErases());
  EXPECT_EQ(data, at(s20, 2 * sector));
  // No sector was read into a buffer first: the reads are the blank checks and the read-back
  // of every programmed byte (plus erase polls), well under two reads a byte.
  EXPECT_LT(chip->busReads() - reads, 2 * sector + sector + 200);
}

TEST_P(FlashTest, OutOfRangeWriteAndReadTouchNothing) {
  const unsigned long size = drv->GetChipSize();
  std::vector<UINT8> buf(32, 0xA5);
  const unsigned long reads = chip->busReads(), programmed = chip->bytesProgrammed();
  struct Case {
    unsigned long address, length;
  };
  const Case cases[] = {{size - 10, 11}, {size, 1}, {0xFFFFFFFFul, 2}, {~0ul - 7, 16}, {1, ~0ul}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_FALSE(drv->Write(buf.data(), c.address, c.length));
    EXPECT_FALSE(drv->Read(buf.data(), c.address, c.length));
  }
  EXPECT_EQ(reads, chip->busReads());
  EXPECT_EQ(programmed, chip->bytesProgrammed());
  EXPECT_EQ(std::vector<UINT8>(32, 0xA5), buf);
  // The last byte of the chip is in range.
  EXPECT_TRUE(drv->Read(buf.data(), size - 1, 1));
}

TEST_P(FlashTest, EraseSectorRangeEndsAtTheLastSector) {
  const unsigned long s120 = drv->GetSectorAddress(120);
  chip->load(UINT32(s120), pattern(8 * sector, 5));
  EXPECT_FALSE(drv->EraseSector(121, 8));
  EXPECT_EQ(pattern(8 * sector, 5), at(s120, 8 * sector));
  ASSERT_TRUE(drv->EraseSector(120, 8));
  EXPECT_EQ(std::vector<UINT8>(8 * sector, 0xFF), at(s120, 8 * sector));
  EXPECT_TRUE(drv->EraseSector(3, 0));
}

TEST_P(FlashTest, ASectorThatWillNotProgramFailsTheWriteWithItsStatus) {
  chip->setBadSector(30);
  const unsigned long s30 = drv->GetSectorAddress(30);
  const std::vector<UINT8> data = pattern(16, 0x10);
  LogCapture log;
  EXPECT_FALSE(drv->Write(data.data(), s30 + 4, data.size()));
  char expected[96];
  std::snprintf(expected, sizeof expected, "failed to write byte @ addr 0x%08lX, status=3", s30);
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
  EXPECT_NE(std::string::npos, text.find("Amd29LV065FlashDrv::Write(): failed to write sector")) << text;
  EXPECT_TRUE(chip->inReadMode());
  EXPECT_EQ(std::vector<UINT8>(sector, 0xFF), at(s30, sector));
}

INSTANTIATE_TEST_SUITE_P(BothFlashTypes, FlashTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "Type" + std::to_string(i.param); });

// The erase of a bad sector runs the driver's whole 7 s poll; one flash type is enough.
TEST(FlashEraseFailure, ASectorThatWillNotEraseGivesFalseWithItsStatus) {
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[1].present = false;
  s.boards[0].badSector = 40;
  auto bench = sim::dapAttach(s);
  ASSERT_NE(nullptr, bench);
  LatchManager latches;
  DAPAssembly a(&latches, 0);
  DAPFlashDrv* drv = a.GetFlashDrvHandle();
  bench->board(0)->flash().load(UINT32(drv->GetSectorAddress(40)), {0x00, 0x11});
  LogCapture log;
  EXPECT_FALSE(drv->EraseSector(40, 1));
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("Amd29LV065FlashDrv::EraseSectorData(): failed to erase sector 40, status=3"))
      << text;
  EXPECT_TRUE(bench->board(0)->flash().inReadMode());
  EXPECT_EQ(0x00, bench->board(0)->flash().contents(UINT32(drv->GetSectorAddress(40)), 1)[0]);
}

}  // namespace
