// The application flash writer, S-record parsers, loaders and "tProg" against the simulated NOR
// flash.
#include <fcntl.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "board/fpgaLib.h"
#include "board/tests/hostBoardFixture.h"
#include "platform/busmem.h"
#include "platform/files.h"

using ::testing::HasSubstr;

namespace {

constexpr UINT32 kSector = FLASH_SECTOR_SIZE;

// An S-record of `type` at `address` with `data` and a correct checksum.
std::string rec(int type, UINT32 address, const std::vector<UINT8>& data) {
  const int aBytes = type == 1 ? 2 : type == 2 ? 3 : 4;
  std::vector<UINT8> body;
  body.push_back(UINT8(aBytes + data.size() + 1));
  for (int i = aBytes - 1; i >= 0; --i) body.push_back(UINT8(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (UINT8 b : body) sum += b;
  body.push_back(UINT8(0xFF - (sum & 0xFF)));
  std::string s = "S" + std::to_string(type);
  char hex[3];
  for (UINT8 b : body) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    s += hex;
  }
  return s + "\r\n";
}

std::vector<UINT8> bytes(size_t n, UINT8 seed) {
  std::vector<UINT8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = UINT8(seed + i * 7 + (i >> 9));
  return v;
}

void writeFile(const char* name, const std::string& content) {
  const int fd = ioOpen(name, O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(ioWrite(fd, content.data(), content.size()), int(content.size()));
  ioClose(fd);
}

class FlashTest : public HostBoardFixture {
 protected:
  sim::HostFlash& flash() { return board->flash(); }
  std::vector<UINT8> at(UINT32 address, size_t n) { return flash().read(address - FLASH_BASE, n); }
};

TEST_F(FlashTest, AutoSelectReadsTheDeviceIds) {
  EXPECT_EQ(flwAmdVendorIdGet(FLASH_BASE), 0x0001);
  EXPECT_EQ(flwAmdDevIdGet(FLASH_BASE), 0x22C9);
  EXPECT_EQ(busRead16(FLASH_BASE + FLASH_SIZE - kSector), (sim::HostFlash::bootRomPattern()[0] << 8) |
                                                              sim::HostFlash::bootRomPattern()[1])
      << "back in array mode";
}

TEST_F(FlashTest, ErasedSectorsAreSkipped) {
  flash().write(11 * kSector + 0x1234, {0x00});
  ASSERT_EQ(flwAmdSectorErase(FLASH_BASE, 10, 3), 0);
  EXPECT_EQ(flash().erases(10), 0);
  EXPECT_EQ(flash().erases(11), 1);
  EXPECT_EQ(flash().erases(12), 0);
  EXPECT_EQ(flash().read(11 * kSector + 0x1234, 1)[0], 0xFF);
  EXPECT_EQ(flwAmdSectorErase(FLASH_BASE, 126, 3), -1) << "past sector 127";
}

TEST_F(FlashTest, EraseThatNeverCompletesFailsAfterItsTimeOut) {
  struct Case {
    const char* name;
    void (*fault)(sim::HostFlash&);
  };
  const Case cases[] = {
      {"sector never erases", [](sim::HostFlash& f) { f.setSectorNeverErases(20, true); }},
      {"DQ5 set", [](sim::HostFlash& f) { f.setDq5(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rebuild(settings);
    flash().write(20 * kSector, {0x12, 0x34});
    c.fault(flash());
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(flwAmdSectorErase(FLASH_BASE, 19, 3), -1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "flwAmdSectorErase: failed to erase sector 20!\n");
    EXPECT_GE(ms.count(), 300);
    EXPECT_LT(ms.count(), 3000);
  }
}

TEST_F(FlashTest, WriteRefusesBadRangesAndReportsWordsThatNeverProgram) {
  const std::vector<UINT8> data = bytes(8, 1);
  const auto* words = reinterpret_cast<const unsigned short*>(data.data());
  const std::pair<UINT32, int> refused[] = {
      {FLASH_BASE + 1, 8}, {FLASH_BASE, 7}, {FLASH_BASE - 2, 8}, {FLASH_BASE + FLASH_SIZE - 6, 8}};
  for (auto [address, n] : refused) EXPECT_EQ(flwAmdWrite(FLASH_BASE, address, words, n), -1) << std::hex << address;
  EXPECT_EQ(flash().programs(), 0);

  ASSERT_EQ(flwAmdWrite(FLASH_BASE, FLASH_BASE + 0x100, words, 8), 0);
  EXPECT_EQ(at(FLASH_BASE + 0x100, 8), data);

  flash().setWordNeverPrograms(0x204, true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(flwAmdWrite(FLASH_BASE, FLASH_BASE + 0x200, words, 8), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "flwAmdWrite: flash write timed out! addr=0xff800204 data=0x" +
                [&] { char b[8]; std::snprintf(b, sizeof b, "%04x", data[4] << 8 | data[5]); return std::string(b); }() + "\n");
  EXPECT_EQ(busRead16(FLASH_BASE + 0x300), 0xFFFF) << "bypass mode was left";
}

TEST_F(FlashTest, ChipEraseClearsEverySectorWithinItsSecond) {
  flash().write(5 * kSector + 2, {0x00, 0x11});
  ASSERT_EQ(flwAmdChipErase(FLASH_BASE), 0);
  EXPECT_EQ(at(FLASH_BASE + 5 * kSector, 4), std::vector<UINT8>(4, 0xFF));
  EXPECT_EQ(at(FLASH_BOOT_SECTOR, 4), std::vector<UINT8>(4, 0xFF));
  EXPECT_EQ(busRead16(FLASH_BASE), 0xFFFF) << "back in array mode";
}

TEST_F(FlashTest, SectorEraseCountsModulo128) {
  for (int s : {0, 2, 126, 127}) flash().write(UINT32(s) * kSector, {0x00});
  EXPECT_EQ(flashSectorErase(130, 1), 0);
  EXPECT_EQ(flash().erases(2), 1);
  EXPECT_EQ(flashSectorErase(126, 3), 0);
  EXPECT_EQ(flash().erases(126), 1);
  EXPECT_EQ(flash().erases(127), 1);
  EXPECT_EQ(flash().erases(0), 1);
  EXPECT_EQ(flashSectorNumGet(0xFF7FFFFF), -1);
  EXPECT_EQ(flashSectorNumGet(0xFFFF0000), 127);
  EXPECT_EQ(flashSectorAddrGet(3), 0xFF830000u);
  EXPECT_EQ(flwAmdSectorNumGet(FLASH_BASE, FLASH_BASE + FLASH_SIZE), -1);
}

TEST_F(FlashTest, FlashLoadChecksAlignmentAndRange) {
  const std::vector<UINT8> image = bytes(0x10002, 3);
  struct Case {
    UINT32 address;
    int bytes;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {0xFFFE0000, 0x10002, FLASH_RANGE, "flashLoad: Valid programmable flash addr range is 0xff800000-0xfffeffff\n"},
      {0xFF7F0000, 0x100, FLASH_RANGE, "flashLoad: Valid programmable flash addr range is 0xff800000-0xfffeffff\n"},
      {0xFF800000, 0x7F0002, FLASH_RANGE, "flashLoad: Valid programmable flash addr range is 0xff800000-0xfffeffff\n"},
      {0xFF900000, 0x101, FLASH_ODD_COUNT, "flashLoad: number of bytes (257) must be a multiple of 2!\n"},
      {0xFF900001, 0x100, FLASH_ODD_ADDRESS, "flashLoad: Load address (0xff900001) must be 2-byte aligned!\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(flashLoad(c.address, image.data(), c.bytes), c.code) << std::hex << c.address;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_EQ(flash().programs(), 0);
  const std::vector<UINT8> boot = at(FLASH_BOOT_SECTOR, kSector);
  ASSERT_EQ(flashLoad(0xFFFE0000, image.data(), 0x10000), 0);
  EXPECT_EQ(at(0xFFFE0000, 0x10000), std::vector<UINT8>(image.begin(), image.begin() + 0x10000));
  EXPECT_EQ(at(FLASH_BOOT_SECTOR, kSector), boot);
}

TEST_F(FlashTest, FlashLoadReportsEraseAndProgrammingFailures) {
  const std::vector<UINT8> image = bytes(0x400, 5);
  flash().write(0x40 * kSector, {0});
  flash().setSectorNeverErases(0x40, true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(flashLoad(FLASH_BASE + 0x40 * kSector, image.data(), 0x400), FLASH_ERASE_FAIL);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error erasing Flash device!\n"));
  flash().setWordNeverPrograms(0x41 * kSector + 0x10, true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(flashLoad(FLASH_BASE + 0x41 * kSector, image.data(), 0x400), FLASH_PROGRAM_FAIL);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error programming FLASH device!\n"));
}

struct ParseCase {
  const char* name;
  std::string input;
  int capacity;
  int code;
  std::vector<UINT8> out;
  int consumed;  // characters the pointer advanced
};

TEST(SrecParse, StreamCodes) {
  const std::string a = rec(1, 0x1000, {0xAA, 0xBB});
  const std::string b = rec(1, 0x1002, {0xCC});
  std::string badSum = a;
  badSum[13] = badSum[13] == '0' ? '1' : '0';
  std::string notHex = a;
  notHex[9] = 'Z';
  const std::string gap = rec(1, 0x1004, {0xCC});
  const ParseCase cases[] = {
      {"two records", a + b, 16, 0, {0xAA, 0xBB, 0xCC}, int(a.size() + b.size())},
      {"header and end records skipped", rec(0, 0, {'h', 'i'}) + a + rec(9, 0x1000, {}), 16, 0, {0xAA, 0xBB},
       int(rec(0, 0, {'h', 'i'}).size() + a.size() + rec(9, 0x1000, {}).size())},
      {"checksum", a + badSum, 16, 0xFF01, {0xAA, 0xBB}, int(a.size())},
      {"not hexadecimal", notHex, 16, 0xFF09, {}, 0},
      {"bad count digit", "S1G5", 16, 0xFF09, {}, 0},
      {"incomplete record", a + b.substr(0, 9), 16, 0xFF03, {0xAA, 0xBB}, int(a.size())},
      {"too short for a header", a + "S1", 16, 0xFF03, {0xAA, 0xBB}, int(a.size())},
      {"not contiguous", a + gap, 16, 0xFF07, {0xAA, 0xBB}, int(a.size())},
      {"output full", a + b, 2, 0xFF05, {0xAA, 0xBB}, int(a.size())},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* p = c.input.data();
    int len = int(c.input.size());
    unsigned char out[16] = {};
    int outLen = c.capacity;
    unsigned int next = 0;
    EXPECT_EQ(SrecParse(&p, &len, out, &outLen, &next), c.code);
    EXPECT_EQ(std::vector<UINT8>(out, out + outLen), c.out);
    EXPECT_EQ(p - c.input.data(), c.consumed);
    EXPECT_EQ(len, int(c.input.size()) - c.consumed);
  }
}

TEST(SrecParse, TwoPartsParseAsOneStreamAndSecondPartCodesAreOneHigher) {
  const std::string a = rec(2, 0x200000, bytes(20, 1));
  const std::string b = rec(2, 0x200014, bytes(20, 50));
  std::string badB = b;
  badB[badB.size() - 3] = badB[badB.size() - 3] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string stream;
    size_t cut;
    int code;
    size_t outBytes;
  };
  const Case cases[] = {
      {"record split in its data", a + b, a.size() + 17, 0, 40},
      {"record split in its header", a + b, a.size() + 2, 0, 40},
      {"split at a record boundary", a + b, a.size(), 0, 40},
      {"spanning record with a bad checksum", a + badB, a.size() + 17, 0xFF02, 20},
      {"bad checksum in the second part", a + badB, 3, 0xFF02, 20},
      {"second part incomplete", a + b.substr(0, 30), a.size() + 10, 0xFF04, 20},
      {"bad checksum in the first part", badB + a, 5 + b.size(), 0xFF01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* p1 = c.stream.data();
    int len1 = int(c.cut);
    const char* p2 = c.stream.data() + c.cut;
    int len2 = int(c.stream.size() - c.cut);
    unsigned char out[64] = {};
    int outLen = sizeof out;
    unsigned int start = 0;
    EXPECT_EQ(flashProgSRecParse(&p1, &len1, &p2, &len2, &start, out, &outLen), c.code);
    ASSERT_EQ(size_t(outLen), c.outBytes);
    std::vector<UINT8> expect = bytes(20, 1);
    const std::vector<UINT8> second = bytes(20, 50);
    expect.insert(expect.end(), second.begin(), second.end());
    if (c.code == 0xFF01) continue;
    EXPECT_EQ(std::vector<UINT8>(out, out + outLen), std::vector<UINT8>(expect.begin(), expect.begin() + outLen));
    if (c.code == 0) {
      EXPECT_EQ(len1, 0);
      EXPECT_EQ(len2, 0);
      EXPECT_EQ(start, 0x200028u);
    }
  }
}

TEST_F(FlashTest, BootRomFromSrecordsKeepsTheCurrentCodeInTheGaps) {
  const std::vector<UINT8> head = bytes(16, 9), tail = bytes(16, 77);
  writeFile("/tffs/boot.hex", rec(0, 0, {'b'}) + rec(3, 0xFFFF0000, head) + rec(3, 0xFFFFFFF0, tail) +
                                  rec(7, 0xFFFF0100, {}));
  ASSERT_EQ(bootromLoad("boot.hex"), 0);
  std::vector<UINT8> expect = sim::HostFlash::bootRomPattern();
  std::copy(head.begin(), head.end(), expect.begin());
  std::copy(tail.begin(), tail.end(), expect.end() - 16);
  EXPECT_EQ(at(FLASH_BOOT_SECTOR, kSector), expect);
}

TEST_F(FlashTest, BootRomLoadRefusals) {
  writeFile("/tffs/short.bin", std::string(0xFFFF, 'x'));
  writeFile("/tffs/bad.hex", rec(3, 0xFFFF0000, bytes(16, 1)) + "S3150000ZZ\r\n");
  writeFile("/tffs/sum.hex", rec(3, 0xFFFF0000, bytes(16, 1)) + rec(3, 0xFFFF0010, bytes(4, 1)).replace(6, 1, "7"));
  writeFile("/tffs/small.hex", rec(3, 0xFFFF0000, bytes(16, 1)));
  struct Case {
    const char* file;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"short.bin", FLASH_BOOT_SIZE, "\nbootromLoad:  Boot code is not exactly 0x10000 bytes long!\n"},
      {"boot.txt", FLASH_BAD_NAME, "bootromLoad: must be S-Record (.hex) or binary (.bin) file!\n"},
      {"missing.bin", FLASH_OPEN, "bootromLoad: Failed to open file missing.bin\n"},
      {"../short.bin", FLASH_OPEN, "bootromLoad: Failed to open file ../short.bin\n"},
      {"/save/short.bin", FLASH_OPEN, "bootromLoad: Failed to open file /save/short.bin\n"},
      {"", FLASH_OPEN, ""},
      {"bad.hex", FLASH_NOT_SREC, "\nNot a valid S-record at line 2.\n"},
      {"sum.hex", FLASH_SREC_CHECKSUM, "\nS-Record checksum error at line 2.\n"},
      {"small.hex", FLASH_BOOT_SIZE, "\nbootromLoad:  Boot code is not exactly 0x10000 bytes long!\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(bootromLoad(c.file), c.code) << c.file;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message)) << c.file;
  }
  EXPECT_EQ(bootromLoad(nullptr), FLASH_OPEN) << "no console prompt outside the shell";
  EXPECT_EQ(flash().programs(), 0);
  EXPECT_EQ(flash().erases(127), 0);
}

TEST_F(FlashTest, BootRomFromABinaryFile) {
  const std::vector<UINT8> code = bytes(0x10000, 4);
  writeFile("/tffs/microBoot.bin", std::string(code.begin(), code.end()));
  ASSERT_EQ(bootromLoad("/tffs/microBoot.bin"), 0);
  EXPECT_EQ(at(FLASH_BOOT_SECTOR, kSector), code);
}

TEST_F(FlashTest, LoadFromFileKeepsTheRestOfItsSectors) {
  const std::vector<UINT8> before = bytes(2 * kSector, 0x31);
  flash().write(0x10 * kSector, before);
  const std::vector<UINT8> data = bytes(0x10001, 0x90);  // odd length, crosses into sector 0x11
  writeFile("/tffs/app.bin", std::string(data.begin(), data.end()));
  const UINT32 address = FLASH_BASE + 0x10 * kSector + 0x100;
  ASSERT_EQ(flashLoadFromFile("app.bin", address), 0);
  std::vector<UINT8> expect = before;
  std::copy(data.begin(), data.end(), expect.begin() + 0x100);
  EXPECT_EQ(at(FLASH_BASE + 0x10 * kSector, 2 * kSector), expect);

  const std::vector<UINT8> srec = bytes(40, 0x11);
  writeFile("/tffs/app.hex", rec(3, 0xFF920010, {srec.begin(), srec.begin() + 20}) +
                                 rec(3, 0xFF920024, {srec.begin() + 20, srec.end()}));
  ASSERT_EQ(flashLoadFromFile("app.hex", 0), 0);
  EXPECT_EQ(at(0xFF920010, 40), srec);
  EXPECT_EQ(at(0xFF920000, 16), std::vector<UINT8>(16, 0xFF));

  const std::pair<const char*, int> refused[] = {
      {"app.txt", FLASH_BAD_NAME}, {"../app.bin", FLASH_OPEN}, {"", FLASH_OPEN}, {"nothere.hex", FLASH_OPEN}};
  testing::internal::CaptureStderr();
  for (auto [name, code] : refused) EXPECT_EQ(flashLoadFromFile(name, address), code) << name;
  EXPECT_EQ(flashLoadFromFile("app.bin", 0xFFFF0000), FLASH_RANGE) << "the boot sector is not reachable";
  testing::internal::GetCapturedStderr();
}

TEST(FlashFileName, ResolvesInsideTheFlashFileSystemOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "/tffs/a.bin"}, {"/tffs/dir/a.hex", "/tffs/dir/a.hex"}, {"dir\\a.bin", "/tffs/dir/a.bin"},
      {"../a.bin", nullptr},    {"/tffs/../save/a", nullptr},           {"dir/../a.bin", nullptr},
      {"/save/a.bin", nullptr}, {"/tffs/", nullptr},                    {"", nullptr},
  };
  for (auto [name, expect] : cases) {
    std::string out;
    EXPECT_EQ(flashFileName(name, out), expect != nullptr) << name;
    if (expect) {
      EXPECT_EQ(out, expect);
    }
  }
}

}  // namespace

namespace {

// A name that reaches outside the volume through a symbolic link is refused by every loader,
// though the file behind it is a good image.
TEST_F(FlashTest, NamesThroughSymbolicLinksAreRefused) {
  const std::string root = ioDevRoot("/tffs");
  ASSERT_FALSE(root.empty());
  const std::string outside = root + "/../outside-image";
  std::filesystem::create_directories(outside);
  {
    std::vector<char> image(FLASH_SECTOR_SIZE, 0x5A);
    FILE* f = std::fopen((outside + "/boot.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  std::filesystem::remove(root + "/boot.bin");
  std::filesystem::remove(root + "/linked");
  std::filesystem::create_symlink(outside + "/boot.bin", root + "/boot.bin");
  std::filesystem::create_directory_symlink(outside, root + "/linked");
  const std::vector<UINT8> before = board->flash().read(FLASH_BOOT_SECTOR - FLASH_BASE, 16);
  std::string resolved;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (const char* name : {"boot.bin", "linked/boot.bin", "/tffs/linked/boot.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(flashFileName(name, resolved));
    EXPECT_EQ(bootromLoad(name), FLASH_OPEN);
    EXPECT_EQ(flashLoadFromFile(name, 0xFF900000), FLASH_OPEN);
    EXPECT_EQ(fpgaLoad(name), -1);
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(board->flash().read(FLASH_BOOT_SECTOR - FLASH_BASE, 16), before);
  std::filesystem::remove(root + "/boot.bin");
  std::filesystem::remove(root + "/linked");
  std::filesystem::remove_all(outside);
}

// Every loader closes its file on every path, refused or programmed.
TEST_F(FlashTest, LoadersCloseTheirFilesOnEveryPath) {
  auto openFds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  writeFile("/tffs/short.bin", std::string(0xFFFF, 'x'));
  writeFile("/tffs/boot.bin", std::string(0x10000, 'y'));
  writeFile("/tffs/sum.hex", rec(3, 0xFF900000, bytes(16, 1)).replace(6, 1, "7"));
  writeFile("/tffs/gap.hex", rec(3, 0xFF900000, bytes(16, 1)) + rec(3, 0xFF900020, bytes(16, 2)));
  writeFile("/tffs/app.bin", std::string(0x100, 'z'));
  writeFile("/tffs/noise.bit", std::string(0x400, 'n'));
  const long before = openFds();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(bootromLoad("short.bin"), FLASH_BOOT_SIZE);
  EXPECT_EQ(bootromLoad("sum.hex"), FLASH_SREC_CHECKSUM);
  EXPECT_EQ(bootromLoad("boot.bin"), 0);
  EXPECT_EQ(flashLoadFromFile("sum.hex", 0), FLASH_SREC_CHECKSUM);
  EXPECT_EQ(flashLoadFromFile("gap.hex", 0), 0);
  EXPECT_EQ(flashLoadFromFile("app.bin", 0xFFFF0000), FLASH_RANGE);
  EXPECT_EQ(flashLoadFromFile("app.bin", 0xFF920000), 0);
  EXPECT_EQ(fpgaLoad("noise.bit"), -1);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(openFds(), before);
}

}  // namespace
