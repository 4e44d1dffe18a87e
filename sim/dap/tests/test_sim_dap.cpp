#include "sim/dap/dapBench.h"
#include "sim/dap/dapFlash.h"
#include "sim/dap/dapFlashImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

UINT32 le32(const std::vector<UINT8>& b, size_t at) {
  return UINT32(b[at]) | UINT32(b[at + 1]) << 8 | UINT32(b[at + 2]) << 16 | UINT32(b[at + 3]) << 24;
}

TEST(DapImageSet, EachGenerationHasItsImagesAndRecordWhereTheFirmwareLooks) {
  struct Case {
    int generation;
    UINT32 sectorSize, boot, app;
  };
  const Case cases[] = {{0, 0x10000, 0, 1}, {1, 0x20000, 64, 65}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    const std::vector<UINT8> chip = sim::dapFlashImageSet(c.generation, sim::DapInfoRecord{});
    ASSERT_EQ(128u * c.sectorSize, chip.size());
    auto at = [&](UINT32 sector) { return chip.begin() + std::ptrdiff_t(sector) * c.sectorSize; };
    EXPECT_NE(0, std::memcmp(&*at(c.boot), "DSP", 3));
    EXPECT_NE(0, std::memcmp(&*at(c.boot), "FPGA", 4));
    EXPECT_NE(0xFF, *at(c.boot));
    EXPECT_EQ(0, std::memcmp(&*at(c.app), "DSP", 3));
    EXPECT_EQ(0, std::memcmp(&*at(83), "FPGA", 4));
    EXPECT_EQ(0, std::memcmp(&*at(105), "FPGA", 4));
    for (UINT32 sector : {c.app, 83u, 105u}) {
      const std::vector<UINT8> head(at(sector), at(sector) + 20);
      const UINT32 first = le32(head, 12), last = le32(head, 16);
      ASSERT_LT(last, c.sectorSize * 22);
      UINT32 sum = 0;
      for (UINT32 i = first; i <= last; ++i) sum += *(at(sector) + i);
      EXPECT_EQ(le32(head, 8), sum) << sector;
    }
    EXPECT_EQ(0, std::memcmp(&*at(127), "INFO\x03", 5));
    EXPECT_EQ("Data Acquisition and Processing Assembly", std::string(reinterpret_cast<const char*>(&*at(127)) + 5));
  }
  // The two FPGA images differ; the same call gives the same bytes.
  EXPECT_NE(sim::dapImage(sim::DapImage::FpgaApp, 1), sim::dapImage(sim::DapImage::FpgaRecovery, 1));
  EXPECT_EQ(sim::dapImage(sim::DapImage::DspApp, 0), sim::dapImage(sim::DapImage::DspApp, 0));
}

TEST(DapInfoRecordBytes, RevisionPartsKeepTheirTerminators) {
  sim::DapInfoRecord r;
  r.hardwareRevision = "123.4567";
  const std::vector<UINT8> b = sim::dapInfoRecordBytes(r);
  EXPECT_EQ("12", std::string(reinterpret_cast<const char*>(b.data()) + 116));
  EXPECT_EQ("45", std::string(reinterpret_cast<const char*>(b.data()) + 119));
}

class DapFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tess-dap-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(DapFlashTest, ContentsPersistInTheirFileAndAFileOfTheWrongSizeIsMadeAgain) {
  const std::string path = (dir / "flash.bin").string();
  {
    sim::DapFlash f({0, path, 10, 10}, {0x11, 0x22});
    EXPECT_EQ(0x800000u, std::filesystem::file_size(path));
    f.write(0, 0xAA);  // unlock, bypass, program 0x0F at 0x1234, bypass reset
    f.write(0, 0x55);
    f.write(0, 0x20);
    f.write(0, 0xA0);
    f.write(0x1234, 0x0F);
    f.write(0, 0x90);
    f.write(0, 0x00);
    EXPECT_TRUE(f.inReadMode());
  }
  {
    sim::DapFlash f({0, path, 10, 10}, {});
    EXPECT_EQ(0x11, f.read(0));
    EXPECT_EQ(0x0F, f.read(0x1234));
  }
  {
    sim::DapFlash f({1, path, 10, 10}, {0x33});  // another chip: the file is made again
    EXPECT_EQ(0x1000000u, std::filesystem::file_size(path));
    EXPECT_EQ(0x33, f.read(0));
  }
}

TEST_F(DapFlashTest, EraseTogglesItsStatusBitsUntilItsTimeHasPassed) {
  sim::DapFlash f({1, "", 80, 80}, std::vector<UINT8>(0x40000, 0x00));
  const std::pair<UINT32, UINT8> cycles[] = {{0xAAA, 0xAA}, {0x555, 0x55}, {0xAAA, 0x80},
                                             {0xAAA, 0xAA}, {0x555, 0x55}, {0x20000, 0x30}};
  for (auto [a, v] : cycles) f.write(a, v);
  const UINT8 s1 = f.read(0x20010), s2 = f.read(0x20010);
  EXPECT_EQ(0x44, s1 ^ s2);  // DQ6 and DQ2 inside the erasing sector
  const UINT8 o1 = f.read(0x40), o2 = f.read(0x40);
  EXPECT_EQ(0x40, o1 ^ o2);  // DQ6 only elsewhere
  EXPECT_EQ(0, s1 & 0x20);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0xFF, f.read(0x20010));
  EXPECT_EQ(0x00, f.read(0x40));
  EXPECT_EQ(0x00, f.read(0x1FFFF));
  EXPECT_EQ(1u, f.sectorErases());
}

TEST_F(DapFlashTest, TypeZeroTakesItsCommandsAtOffsetZeroOnly) {
  sim::DapFlash f({0, "", 10, 10}, {});
  f.write(0x555, 0xAA);  // type 1's unlock address: ignored
  f.write(0x2AA, 0x55);
  f.write(0x555, 0x90);
  EXPECT_EQ(0xFF, f.read(0));
  f.write(0, 0xAA);
  f.write(0, 0x55);
  f.write(0, 0x90);
  EXPECT_EQ(0x01, f.read(0));
  EXPECT_EQ(0x93, f.read(1));
  f.write(0, 0xF0);
  EXPECT_EQ(0xFF, f.read(1));
}

TEST_F(DapFlashTest, BenchMakesEachBoardsFlashOncePerDataDirectory) {
  sim::DapBenchSettings s;
  s.dataDir = dir.string();
  s.vendorId = 0x1234;
  s.boards[1].generation = 0;
  {
    auto bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
    bench->board(0)->flash().load(0x100, {0x5A});
  }
  EXPECT_EQ(0x1000000u, std::filesystem::file_size(dir / "dap-a-flash.bin"));
  EXPECT_EQ(0x800000u, std::filesystem::file_size(dir / "dap-b-flash.bin"));
  auto bench = sim::dapAttach(s);
  ASSERT_NE(nullptr, bench);
  EXPECT_EQ(0x5A, bench->board(0)->flash().contents(0x100, 1)[0]);
  EXPECT_EQ(0x1234, bench->board(0)->pci().config(0, 2));
  EXPECT_EQ(0xDEAD, bench->board(1)->pci().config(2, 2));
}

}  // namespace
