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

// Block moves against the same units moved one at a time. Layout: the fixture's device (no
// block access of its own: served unit by unit) at kBase, a device with its own burst access
// right after it, then nothing mapped.
class BusBlockTest : public BusTest {
 protected:
  // Serves bursts itself, from its bytes, and counts the calls; a refused offset ends a burst.
  class BurstDevice : public ByteDevice {
   public:
    explicit BurstDevice(UINT32 size) : ByteDevice(size) {}
    size_t busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override {
      ++bursts;
      size_t i = 0;
      for (; i < count; ++i, offset += step ? width : 0) {
        if (offset == refused || offset + width > bytes.size()) break;
        UINT32 v = 0;
        for (int b = 0; b < width; ++b) v = (v << 8) | bytes[offset + b];
        values[i] = v;
      }
      return i;
    }
    size_t busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) override {
      ++bursts;
      size_t i = 0;
      for (; i < count; ++i, offset += step ? width : 0) {
        if (offset == refused || offset + width > bytes.size()) break;
        UINT32 v = values[i];
        for (int b = width - 1; b >= 0; --b, v >>= 8) bytes[offset + b] = UINT8(v);
      }
      return i;
    }
    bool busRead(UINT32 offset, int width, UINT32& value) override {
      return offset != refused && ByteDevice::busRead(offset, width, value);
    }
    bool busWrite(UINT32 offset, int width, UINT32 value) override {
      return offset != refused && ByteDevice::busWrite(offset, width, value);
    }
    int bursts = 0;
    UINT32 refused = ~0u;
  };

  void SetUp() override {
    BusTest::SetUp();
    for (UINT32 i = 0; i < 16; ++i) {
      dev.bytes[i] = UINT8(0x10 + i);
      burst.bytes[i] = UINT8(0xA0 + i);
    }
    ASSERT_EQ(OK, busMap(kBase + 16, 16, &burst, "burst"));
  }
  void TearDown() override {
    busUnmap(kBase + 16);
    BusTest::TearDown();
  }

  // What `count` single reads of `width` from `address` on give.
  std::vector<UINT32> singleReads(UINT32 address, int width, size_t count) {
    std::vector<UINT32> v;
    for (size_t i = 0; i < count; ++i, address += width)
      v.push_back(width == 1 ? busRead8(address) : width == 2 ? busRead16(address) : busRead32(address));
    return v;
  }
  std::vector<UINT32> blockRead(UINT32 address, int width, size_t count) {
    std::vector<UINT32> v(count);
    if (width == 1) {
      std::vector<UINT8> b(count);
      busReadBlock8(address, b.data(), count);
      v.assign(b.begin(), b.end());
    } else if (width == 2) {
      std::vector<UINT16> h(count);
      busReadBlock16(address, h.data(), count);
      v.assign(h.begin(), h.end());
    } else {
      busReadBlock32(address, v.data(), count);
    }
    return v;
  }

  BurstDevice burst{16};
};

struct BlockCase {
  int width;
  UINT32 start;  // from kBase
  size_t count;
};

// Every width, from inside the first device, across into the second (a unit straddling the edge
// is a bus error), and on past its end into unmapped addresses.
const BlockCase kBlockCases[] = {
    {1, 3, 35}, {2, 6, 16}, {4, 4, 9}, {4, 14, 5}, {2, 15, 4}, {4, 16, 4}, {1, 0, 1}, {4, 36, 2},
};

TEST_F(BusBlockTest, BlockReadsGiveWhatSingleReadsGive) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " from +" << c.start);
    const UINT32 at = kBase + c.start;
    dev.log.clear();
    errors.clear();
    const std::vector<UINT32> expected = singleReads(at, c.width, c.count);
    const auto expectedLog = dev.log;
    const auto expectedErrors = errors;
    dev.log.clear();
    errors.clear();
    burst.log.clear();
    burst.bursts = 0;
    EXPECT_EQ(expected, blockRead(at, c.width, c.count));
    // The device without block access saw the same single accesses in the same order.
    ASSERT_EQ(expectedLog.size(), dev.log.size());
    for (size_t i = 0; i < dev.log.size(); ++i) {
      EXPECT_EQ(expectedLog[i].offset, dev.log[i].offset);
      EXPECT_EQ(expectedLog[i].width, dev.log[i].width);
    }
    ASSERT_EQ(expectedErrors.size(), errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(expectedErrors[i].address, errors[i].address);
      EXPECT_EQ(expectedErrors[i].width, errors[i].width);
      EXPECT_FALSE(errors[i].write);
    }
    // The device with block access served its part in one call, no single access.
    EXPECT_TRUE(burst.log.empty());
    const bool reachesBurst = c.start + c.count * c.width > 16 && c.start < 32;
    EXPECT_LE(burst.bursts, reachesBurst ? 1 : 0);
  }
}

TEST_F(BusBlockTest, BlockWritesLeaveWhatSingleWritesLeave) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " from +" << c.start);
    const UINT32 at = kBase + c.start;
    std::vector<UINT32> words(c.count);
    for (size_t i = 0; i < c.count; ++i) words[i] = 0x01020304u * UINT32(i + 1);
    auto singleWrites = [&] {
      for (size_t i = 0; i < c.count; ++i) {
        const UINT32 a = at + UINT32(i * c.width);
        if (c.width == 1) busWrite8(a, UINT8(words[i]));
        else if (c.width == 2) busWrite16(a, UINT16(words[i]));
        else busWrite32(a, words[i]);
      }
    };
    auto blockWrite = [&] {
      if (c.width == 1) {
        std::vector<UINT8> b(words.begin(), words.end());
        busWriteBlock8(at, b.data(), c.count);
      } else if (c.width == 2) {
        std::vector<UINT16> h(words.begin(), words.end());
        busWriteBlock16(at, h.data(), c.count);
      } else {
        busWriteBlock32(at, words.data(), c.count);
      }
    };
    std::fill(dev.bytes.begin(), dev.bytes.end(), 0);
    std::fill(burst.bytes.begin(), burst.bytes.end(), 0);
    errors.clear();
    singleWrites();
    const auto expectedA = dev.bytes, expectedB = burst.bytes;
    const auto expectedErrors = errors;
    std::fill(dev.bytes.begin(), dev.bytes.end(), 0);
    std::fill(burst.bytes.begin(), burst.bytes.end(), 0);
    errors.clear();
    blockWrite();
    EXPECT_EQ(expectedA, dev.bytes);
    EXPECT_EQ(expectedB, burst.bytes);
    ASSERT_EQ(expectedErrors.size(), errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(expectedErrors[i].address, errors[i].address);
      EXPECT_TRUE(errors[i].write);
    }
  }
}

// A unit the device refuses in the middle of its burst: a bus error there, all ones read,
// nothing written, and the block goes on with the next unit, asked of the device once.
TEST_F(BusBlockTest, RefusedUnitInABurstIsOneBusErrorAndTheBlockGoesOn) {
  burst.refused = 8;
  std::vector<UINT32> words(4);
  busReadBlock32(kBase + 16, words.data(), 4);
  EXPECT_EQ((std::vector<UINT32>{0xA0A1A2A3u, 0xA4A5A6A7u, 0xFFFFFFFFu, 0xACADAEAFu}), words);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kBase + 24, errors[0].address);
  EXPECT_EQ(2, burst.bursts);
  EXPECT_TRUE(burst.log.empty());

  errors.clear();
  const UINT32 out[4] = {1, 2, 3, 4};
  busWriteBlock32(kBase + 16, out, 4);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kBase + 24, errors[0].address);
  EXPECT_TRUE(errors[0].write);
  EXPECT_EQ(1, burst.bytes[3]);
  EXPECT_EQ(2, burst.bytes[7]);
  EXPECT_EQ(0xA8, burst.bytes[8]);  // untouched
  EXPECT_EQ(4, burst.bytes[15]);
}

// A port read or written again and again: every unit at the one address, in one burst where the
// device has block access.
TEST_F(BusBlockTest, RepeatedUnitsStayOnTheirAddress) {
  UINT32 words[3] = {};
  dev.log.clear();
  busReadRepeat32(kBase + 4, words, 3);
  EXPECT_EQ(0x14151617u, words[0]);
  EXPECT_EQ(0x14151617u, words[2]);
  ASSERT_EQ(3u, dev.log.size());
  for (const auto& a : dev.log) EXPECT_EQ(4u, a.offset);
  const UINT32 out[3] = {0x11111111, 0x22222222, 0x33333333};
  busWriteRepeat32(kBase + 16 + 8, out, 3);
  EXPECT_EQ(1, burst.bursts);
  EXPECT_EQ(0x33, burst.bytes[8]);
  EXPECT_EQ(0xAC, burst.bytes[12]);
  busReadRepeat32(kBase + 40, words, 2);  // unmapped: an error per unit
  EXPECT_EQ(0xFFFFFFFFu, words[1]);
  EXPECT_EQ(2u, errors.size());
}
