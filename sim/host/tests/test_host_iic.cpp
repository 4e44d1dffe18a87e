// The simulated host-board IIC bus, driven through raw register accesses on the bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/bus.h"
#include "sim/host/hostBoardIic.h"

namespace {

constexpr UINT32 B = sim::HostIicController::BASE;
constexpr UINT32 MDBUF = B + 0, LMADR = B + 4, CNTL = B + 6, MDCNTL = B + 7, STS = B + 8,
                 CLKDIV = B + 0x0C;

// Gives each test its own directory, named by process id and test name, so that parallel runs do
// not share device images.
class HostIicSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tess_sim_host_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover directory would matter: a stored image takes precedence over the factory
    // settings.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    settings.nvramPath = (dir / "nvram.bin").string();
    settings.eeprom1Path = (dir / "eeprom1.bin").string();
    board = std::make_unique<sim::HostBoardIic>(settings);
    ASSERT_EQ(board->map(), OK);
    // Transfers do not succeed while the divider is 0, so it is set before any test starts one.
    busWrite8(CLKDIV, 4);
  }
  void TearDown() override {
    // The board goes first, so the files are removed only when no device uses them any more.
    board.reset();
    std::filesystem::remove_all(dir);
  }

  // Starts a transfer and polls until it is no longer pending; returns the final status.
  UINT8 run(UINT8 address, bool read, const std::vector<UINT8>& tx, int count) {
    busWrite8(STS, 0x08);
    // Bit 0 of the address byte is the direction: 0x90 becomes 0x91 for a read.
    busWrite8(LMADR, read ? UINT8(address | 1) : address);
    // The bytes are queued before the control write, because that write starts the transfer.
    for (UINT8 b : tx) busWrite8(MDBUF, b);
    // Bits 4 and 5 hold the count less one, so count must be 1 to 4. Reading 2 bytes gives (1 <<
    // 4) | 3 = 0x13, writing 2 gives 0x11.
    busWrite8(CNTL, UINT8((((count - 1) & 3) << 4) | (read ? 3 : 1)));
    UINT8 sts = 0;
    // The limit lets a transfer that never finishes return with bit 0 still set instead of hanging
    // the test.
    for (int i = 0; i < 100; ++i) {
      sts = busRead8(STS);
      if (!(sts & 0x01)) break;
    }
    return sts;
  }
  // Success needs both bits clear: 0x01 is still pending, 0x04 is an error such as an address
  // without acknowledge.
  bool ok(UINT8 sts) { return !(sts & 0x01) && !(sts & 0x04); }

  std::filesystem::path dir;
  sim::HostBoardIic::Settings settings;
  std::unique_ptr<sim::HostBoardIic> board;
};

TEST_F(HostIicSim, EachPageOfTheNvramHasItsOwnAddress) {
  // The two bits above the direction bit select a 256-byte page and word is the offset in it: 0xA4
  // is page 2, so word 0xFF lands at 0x2FF.
  struct Case {
    UINT8 address;
    UINT8 word;
    int offset;
  } cases[] = {{0xA0, 0x00, 0x000}, {0xA2, 0x10, 0x110}, {0xA4, 0xFF, 0x2FF}, {0xA6, 0x00, 0x300},
               {0xA6, 0xFF, 0x3FF}};
  // Differs for each case, so a byte read back from the wrong page cannot match by chance.
  UINT8 value = 0x30;
  for (const Case& c : cases) {
    ASSERT_TRUE(ok(run(c.address, false, {c.word, value}, 2))) << int(c.address);
    // Let the write cycle pass.
    while (!ok(run(c.address, true, {}, 1))) {
    }
    EXPECT_EQ(board->nvram().peek(c.offset), value) << c.offset;
    // Sends the word address alone, which positions the device for the read that follows.
    ASSERT_TRUE(ok(run(c.address, false, {c.word}, 1)));
    ASSERT_TRUE(ok(run(c.address, true, {}, 1)));
    EXPECT_EQ(busRead8(MDBUF), value);
    ++value;
  }
  // No device answers above the fourth page of EEPROM 0 except EEPROM 1, which starts at 0xA8.
  EXPECT_FALSE(ok(run(0xB0, true, {}, 1)));
}

// Polls as a driver does: each refused address is one NACK, and the test's own count must agree
// with both the setting and the device's counter.
TEST_F(HostIicSim, WriteCycleNacksTheAddressUntilItEnds) {
  ASSERT_TRUE(ok(run(0xA0, false, {0x05, 0x42}, 2)));
  int nacks = 0;
  while (!ok(run(0xA0, true, {}, 1))) ++nacks;
  EXPECT_EQ(nacks, settings.writeCycleNacks);
  EXPECT_EQ(board->nvram().busyNacks(), unsigned(settings.writeCycleNacks));
  // A word-address write programs nothing and starts no write cycle.
  ASSERT_TRUE(ok(run(0xA0, false, {0x05}, 1)));
  EXPECT_TRUE(ok(run(0xA0, true, {}, 1)));
  EXPECT_EQ(busRead8(MDBUF), 0x42);
}

TEST_F(HostIicSim, StuckBusyDeviceNeverAcknowledges) {
  board->nvram().setStuckBusy(true);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(ok(run(0xA0, true, {}, 1)));
  board->nvram().setStuckBusy(false);
  EXPECT_TRUE(ok(run(0xA0, true, {}, 1)));
}

TEST_F(HostIicSim, InjectedNackCountsDownAndErrorClears) {
  // The injection is given for 0x90 but also hits the reads, which go out as 0x91, so the
  // direction bit plays no part in the match.
  board->controller().nackAddress(0x90, 2);
  EXPECT_FALSE(ok(run(0x90, true, {}, 2)));
  EXPECT_FALSE(ok(run(0x90, true, {}, 2)));
  EXPECT_TRUE(ok(run(0x90, true, {}, 2)));  // the status write of run() cleared the error
}

TEST_F(HostIicSim, StuckPendingHoldsUntilFlushed) {
  board->controller().setStuckBusy(true);
  // run() gives up after its 100 polls, and so returns with the pending bit set.
  UINT8 sts = run(0x90, true, {}, 2);
  EXPECT_TRUE(sts & 0x01);
  busWrite8(MDCNTL, 0x42);
  EXPECT_FALSE(busRead8(STS) & 0x01);
}

TEST_F(HostIicSim, PendingBitStaysForTheConfiguredReads) {
  board->controller().setPendingReads(3);
  // Written by hand because run() would poll the pending bit away. 0x91 is a read from 0x90, and
  // 0x13 starts a transfer of two bytes.
  busWrite8(LMADR, 0x91);
  busWrite8(CNTL, 0x13);
  EXPECT_TRUE(busRead8(STS) & 0x01);
  EXPECT_TRUE(busRead8(STS) & 0x01);
  EXPECT_TRUE(busRead8(STS) & 0x01);
  EXPECT_FALSE(busRead8(STS) & 0x01);
}

TEST_F(HostIicSim, NoTransferBeforeTheClockIsSet) {
  busWrite8(CLKDIV, 0);
  EXPECT_FALSE(ok(run(0x90, true, {}, 2)));
}

TEST_F(HostIicSim, Lm75EncodesHalfDegreesInTheUpperNineBits) {
  // The register counts half degrees, shifted left by 7: 25.0 is 50 steps, and 50 << 7 is 0x1900.
  // 24.3 is 48.6 steps and rounds to 49, hence 0x1880. 200.0 is limited to 125.0, hence 0x7D00.
  struct Case {
    float celsius;
    UINT16 raw;
  } cases[] = {{25.0f, 0x1900}, {-0.5f, 0xFF80}, {0.0f, 0x0000}, {125.0f, 0x7D00},
               {-55.0f, 0xC900}, {24.3f, 0x1880}, {200.0f, 0x7D00}};
  for (const Case& c : cases) {
    board->lm75().setTemperature(c.celsius);
    // Selects register 0, the temperature, before the two-byte read.
    ASSERT_TRUE(ok(run(0x90, false, {0x00}, 1)));
    ASSERT_TRUE(ok(run(0x90, true, {}, 2)));
    UINT16 raw = UINT16((busRead8(MDBUF) << 8) | busRead8(MDBUF));
    EXPECT_EQ(raw, c.raw) << c.celsius;
  }
}

TEST_F(HostIicSim, Lm75TemperatureRegisterIsReadOnly) {
  board->lm75().setTemperature(25.0f);
  // The first byte selects the register and the next two are its value. The write to register 0 is
  // acknowledged but changes nothing, while register 3 below takes its value.
  ASSERT_TRUE(ok(run(0x90, false, {0x00, 0x12, 0x34}, 3)));
  EXPECT_EQ(board->lm75().registerValue(0), 0x1900);
  ASSERT_TRUE(ok(run(0x90, false, {0x03, 0x50, 0x00}, 3)));
  EXPECT_EQ(board->lm75().registerValue(3), 0x5000);
}

TEST_F(HostIicSim, FactoryImageHoldsTheSettings) {
  const auto img = board->nvram().contents();
  ASSERT_EQ(img.size(), 1024u);
  // Building a string from the pointer reads up to a zero byte, so this also needs the image to
  // store a terminator, which erased 0xFF bytes would not provide.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[0])), settings.factory.bootLine);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img[256 + i], settings.factory.macAddress[size_t(i)]);
  EXPECT_EQ(img[264], 0x69);
  EXPECT_EQ(img[265], 0x96);
  EXPECT_EQ(img[292], 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[307])), settings.factory.boardSerial);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[379])), settings.factory.productSerial);
  EXPECT_EQ(img[417], 0xFF);  // fields the factory does not set stay erased
}

TEST_F(HostIicSim, ContentsPersistAcrossInstances) {
  ASSERT_TRUE(ok(run(0xA2, false, {0x23, 0x5A}, 2)));  // offset 0x123
  // The second byte goes in through poke() instead of the bus, so both ways of writing are shown
  // to reach the file.
  board->nvram().poke(0x3FF, 0xA5);
  board.reset();
  sim::HostBoardIic::Settings other = settings;
  other.factory.gpibAddress = 3;  // a stored image wins over the factory settings
  sim::HostBoardIic again(other);
  EXPECT_EQ(again.nvram().peek(0x123), 0x5A);
  EXPECT_EQ(again.nvram().peek(0x3FF), 0xA5);
  // 10 comes from the stored image; the factory setting of the new instance is 3.
  EXPECT_EQ(again.nvram().peek(292), 10);
}

// A file cut short (or grown) is damage, not a new device: its bytes are what the device holds
// and the rest reads erased, so the firmware finds the damage (no information record, no
// GPIB address) instead of a silent factory image. The next write stores the whole device.
TEST_F(HostIicSim, FileOfTheWrongSizeIsLoadedAsItStandsWithTheRestErased) {
  // The fixture's board is released first, because the loop rewrites the file it was using.
  board.reset();
  // The sizes cover an empty file, one that ends before the record at 264, one that ends just
  // after the GPIB address at 292, and one longer than the device.
  for (size_t size : {size_t(0), size_t(100), size_t(300), size_t(1100)}) {
    SCOPED_TRACE(size);
    std::vector<char> damaged(size);
    // The pattern stays within 0x30 to 0x36, so a byte from the file cannot be taken for an erased
    // 0xFF.
    for (size_t i = 0; i < size; ++i) damaged[i] = char(0x30 + i % 7);
    {
      std::ofstream out(settings.nvramPath, std::ios::binary | std::ios::trunc);
      out.write(damaged.data(), std::streamsize(size));
    }
    sim::HostBoardIic again(settings);
    for (int offset : {0, 99, 264, 292, 512, 1023}) {
      // With size 300, offset 292 reads 0x30 + 292 % 7 = 0x35 from the file, and offset 512 lies
      // past its end and reads 0xFF.
      const UINT8 expected = size_t(offset) < size ? UINT8(damaged[size_t(offset)]) : 0xFF;
      EXPECT_EQ(again.nvram().peek(offset), expected) << offset;
    }
    {
      std::ifstream in(settings.nvramPath, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes, damaged);  // untouched until a write
    }
    again.nvram().poke(700, 0x42);
    std::ifstream in(settings.nvramPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A single write brings the file to the device size, whether it was shorter or longer before.
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(UINT8(bytes[700]), 0x42);
  }
  // No file at all is a new device: the factory image.
  std::filesystem::remove(settings.nvramPath);
  sim::HostBoardIic fresh(settings);
  EXPECT_EQ(fresh.nvram().peek(292), 10);
  // The factory image is stored when the device is created, without waiting for a write.
  EXPECT_EQ(std::filesystem::file_size(settings.nvramPath), 1024u);
}

TEST_F(HostIicSim, OnlyByteAccessesDecode) {
  unsigned long before = busErrorCount();
  // An empty hook takes the expected error, so only the counter shows it; it is removed again
  // below so that later tests do not inherit it.
  busSetErrorHook([](UINT32, int, bool) {});
  (void)busRead32(B);
  EXPECT_EQ(busErrorCount(), before + 1);
  busSetErrorHook(nullptr);
}

}  // namespace

namespace {

TEST_F(HostIicSim, TransferLogIsABoundedRingOldestFirst) {
  auto& c = board->controller();
  c.clearTransfers();
  c.setLogCapacity(3);
  // Writes of a word address alone start no write cycle, so the transfers can follow each other
  // without a NACK.
  for (UINT8 word = 0; word < 5; ++word) ASSERT_TRUE(ok(run(0xA0, false, {word}, 1)));
  auto log = c.transfers();
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(log[i].data.size(), 1u);
    EXPECT_EQ(log[i].data[0], UINT8(2 + i));  // the last three, oldest first
  }
  const unsigned long before = c.transferCount();
  c.setLogCapacity(0);  // off: nothing kept, transfers still counted
  ASSERT_TRUE(ok(run(0xA0, false, {9}, 1)));
  EXPECT_TRUE(c.transfers().empty());
  EXPECT_EQ(c.transferCount(), before + 1);
}

TEST_F(HostIicSim, ShrinkingTheLogKeepsTheNewestInOrder) {
  auto& c = board->controller();
  c.clearTransfers();
  c.setLogCapacity(4);
  // Six transfers in four places make the ring wrap, leaving words 2 to 5. Shrinking must then
  // pick 4 and 5 by age and not by their position in storage.
  for (UINT8 word = 0; word < 6; ++word) ASSERT_TRUE(ok(run(0xA0, false, {word}, 1)));
  c.setLogCapacity(2);
  auto log = c.transfers();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].data[0], 4);
  EXPECT_EQ(log[1].data[0], 5);
}

TEST(SimEepromFile, PathThatIsADirectoryIsLeftAloneAndTheFactoryImageServes) {
  auto dir = std::filesystem::temp_directory_path() /
             ("tess_sim_eeprom_dir_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Puts a directory where the image file should be, so the path can be neither read nor replaced
  // as a file.
  std::filesystem::create_directories(dir / "nvram.bin");
  sim::SimEeprom::Settings s;
  s.path = (dir / "nvram.bin").string();
  {
    sim::SimEeprom e(s, {0x11, 0x22});
    EXPECT_EQ(e.peek(0), 0x11);
    e.poke(0, 0x33);  // kept in memory only
    EXPECT_EQ(e.peek(0), 0x33);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "nvram.bin"));
  // A failed store must not leave its temporary file behind either.
  EXPECT_FALSE(std::filesystem::exists(dir / "nvram.bin.tmp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
