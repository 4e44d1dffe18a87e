#include "platform/bus.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A device that keeps one byte per offset, big-endian across widths, and logs each access.
class ByteDevice : public BusDevice {
 public:
  explicit ByteDevice(UINT32 size) : bytes(size, 0) {}
  bool busRead(UINT32 offset, int width, UINT32& value) override {
    if (offset + width > bytes.size()) return false;
    value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
    log.push_back({false, offset, width, value});
    return true;
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    if (offset + width > bytes.size()) return false;
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[offset + i] = value & 0xFF;
    log.push_back({true, offset, width, 0});
    return true;
  }
  struct Access {
    bool write;
    UINT32 offset;
    int width;
    UINT32 value;
  };
  std::vector<UINT8> bytes;
  std::vector<Access> log;
};

struct ErrorRecord {
  UINT32 address;
  int width;
  bool write;
};
std::vector<ErrorRecord> errors;
void recordError(UINT32 address, int width, bool write) { errors.push_back({address, width, write}); }

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    busSetErrorHook(recordError);
    ASSERT_EQ(OK, busMap(kBase, 16, &dev, "test"));
  }
  void TearDown() override {
    busUnmap(kBase);
    busSetErrorHook(nullptr);
  }
  static constexpr UINT32 kBase = 0x70000000;
  ByteDevice dev{16};
};

TEST_F(BusTest, AccessesReachDeviceAtOffsetWithEachWidth) {
  busWrite32(kBase + 4, 0x11223344);
  busWrite16(kBase + 8, 0xA1B2);
  busWrite8(kBase + 15, 0x5A);
  EXPECT_EQ(0x11223344u, busRead32(kBase + 4));
  EXPECT_EQ(0x2233u, busRead16(kBase + 5));
  EXPECT_EQ(0xB2u, busRead8(kBase + 9));
  EXPECT_EQ(0x5Au, busRead8(kBase + 15));
  EXPECT_EQ(0x11u, dev.bytes[4]);
  EXPECT_TRUE(errors.empty());
}

TEST_F(BusTest, UnmappedAccessIsReportedReadsAllOnesAndWritesNothing) {
  const unsigned long before = busErrorCount();
  struct Case {
    UINT32 address;
    int width;
    bool write;
  } cases[] = {
      {kBase + 16, 1, false}, {kBase - 1, 2, false}, {0x10, 4, false},
      {kBase + 14, 4, false},  // straddles the end of the mapping
      {kBase + 16, 1, true},  {kBase - 4, 4, true},  {kBase + 15, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.write) {
      if (c.width == 1) busWrite8(c.address, 0);
      if (c.width == 2) busWrite16(c.address, 0);
      if (c.width == 4) busWrite32(c.address, 0);
    } else {
      UINT32 v = c.width == 1 ? busRead8(c.address) : c.width == 2 ? busRead16(c.address) : busRead32(c.address);
      EXPECT_EQ(c.width == 1 ? 0xFFu : c.width == 2 ? 0xFFFFu : 0xFFFFFFFFu, v);
    }
  }
  EXPECT_EQ(before + std::size(cases), busErrorCount());
  ASSERT_EQ(std::size(cases), errors.size());
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(cases[i].address, errors[i].address);
    EXPECT_EQ(cases[i].width, errors[i].width);
    EXPECT_EQ(cases[i].write, errors[i].write);
  }
  EXPECT_TRUE(dev.log.empty());
  for (UINT8 b : dev.bytes) EXPECT_EQ(0, b);
}

// A device may refuse an offset it does not decode; that is a bus error too.
TEST_F(BusTest, OffsetTheDeviceRefusesIsBusError) {
  class Picky : public ByteDevice {
   public:
    Picky() : ByteDevice(8) {}
    bool busRead(UINT32 offset, int width, UINT32& value) override {
      return offset == 0 && ByteDevice::busRead(offset, width, value);
    }
  } picky;
  ASSERT_EQ(OK, busMap(0x71000000, 8, &picky, "picky"));
  EXPECT_EQ(0xFFFFFFFFu, busRead32(0x71000004));
  EXPECT_EQ(1u, errors.size());
  busUnmap(0x71000000);
}

TEST_F(BusTest, MapRefusesOverlapsAndEmptyRanges) {
  ByteDevice other(4);
  struct Case {
    UINT32 base, size;
    STATUS expected;
  } cases[] = {
      {kBase, 4, ERROR},      {kBase + 15, 1, ERROR}, {kBase - 1, 2, ERROR},
      {kBase - 4, 64, ERROR}, {kBase + 16, 0, ERROR}, {0xFFFFFFFC, 8, ERROR},
      {kBase + 16, 4, OK},    {kBase - 4, 4, OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    ByteDevice* d = &other;
    STATUS s = busMap(c.base, c.size, d, "other");
    EXPECT_EQ(c.expected, s);
    if (s == OK) {
      EXPECT_EQ(OK, busUnmap(c.base));
    }
  }
  EXPECT_EQ(ERROR, busUnmap(kBase + 1));
}

TEST_F(BusTest, IsMappedCoversWholeRangeOnly) {
  EXPECT_TRUE(busIsMapped(kBase, 16));
  EXPECT_TRUE(busIsMapped(kBase + 15, 1));
  EXPECT_FALSE(busIsMapped(kBase + 15, 2));
  EXPECT_FALSE(busIsMapped(kBase - 1, 1));
  EXPECT_FALSE(busIsMapped(kBase, 0));
}

TEST_F(BusTest, AfterUnmapAccessesAreBusErrors) {
  ASSERT_EQ(OK, busUnmap(kBase));
  EXPECT_EQ(0xFFFFu, busRead16(kBase));
  EXPECT_EQ(1u, errors.size());
  ASSERT_EQ(OK, busMap(kBase, 16, &dev, "test"));
}

// Threads remember the ranges they reached: a range unmapped and mapped again (another device,
// another size) must reach the new device at once, on the thread that unmapped it and on others.
TEST_F(BusTest, ARangeMappedAgainReachesTheNewDeviceOnEveryThread) {
  dev.bytes[0] = 0x11;
  ByteDevice other{8};
  other.bytes[0] = 0x22;
  auto readOnAnotherThread = [](UINT32 address) {
    UINT8 v = 0;
    std::thread([&] { v = busRead8(address); }).join();
    return v;
  };
  // The same thread twice: the second read is served from what it remembers.
  EXPECT_EQ(0x11, busRead8(kBase));
  EXPECT_EQ(0x11, busRead8(kBase));
  UINT8 before = 0, after = 0, beyond = 0;
  bool warm = false, go = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread worker([&] {
    before = busRead8(kBase);
    before = busRead8(kBase);
    std::unique_lock<std::mutex> lock(m);
    warm = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
    after = busRead8(kBase);
    beyond = busRead8(kBase + 12);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return warm; });
  }
  EXPECT_EQ(0x11, before);
  EXPECT_EQ(OK, busUnmap(kBase));
  EXPECT_EQ(OK, busMap(kBase, 8, &other, "other"));
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  worker.join();
  EXPECT_EQ(0x22, after) << "a thread that reached the old device";
  EXPECT_EQ(0xFF, beyond) << "past the new, shorter range";
  EXPECT_EQ(0x22, busRead8(kBase)) << "the thread that mapped it";
  EXPECT_EQ(0x22, readOnAnotherThread(kBase));
  EXPECT_EQ(0xFF, busRead8(kBase + 12));
  EXPECT_EQ(2u, errors.size());
  ASSERT_EQ(OK, busUnmap(kBase));
  EXPECT_EQ(0xFF, busRead8(kBase)) << "unmapped: a bus error, not the remembered device";
  ASSERT_EQ(OK, busMap(kBase, 16, &dev, "test"));
  EXPECT_EQ(0x11, busRead8(kBase));
  EXPECT_EQ(3u, other.log.size());
}

}  // namespace
