// Save/recall images: byte order, checksums, items, zero-run packing, limits, damaged images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/savrcl.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SavRclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    sr = savRcl_open(mm);
    ASSERT_NE(sr, nullptr);
  }
  void TearDown() override {
    sr->head.close(sr);
    mm->close(mm);
  }

  // Runs `body` as a write into a fresh buffer and returns the finished image.
  template <class Body>
  Bytes image(Body body, uint32_t limit = 1 << 20) {
    Bytes out(limit);
    sr->beginWrite(sr, out.data(), limit);
    body();
    uint32_t size = sr->endWrite(sr);
    out.resize(size);
    return out;
  }
  // Reads `img` back with `body`; the status after end read.
  template <class Body>
  HapCode recall(Bytes img, Body body) {
    sr->beginRead(sr, img.data(), static_cast<uint32_t>(img.size()));
    body();
    return sr->endRead(sr);
  }

  MemMgr* mm = nullptr;
  SavRcl_Handle* sr = nullptr;
};

TEST_F(SavRclTest, EmptyImageIsChecksumAOnly) {
  Bytes img = image([] {});
  EXPECT_EQ(img, (Bytes{0x0B, 0xAD, 0xFA, 0xCE}));
  EXPECT_EQ(recall(img, [] {}), hap_OK);
}

TEST_F(SavRclTest, ValuesAreBigEndianAndSummed) {
  Bytes img = image([&] {
    sr->writeU8(sr, 0x12);
    sr->writeU16(sr, 0x3456);
    sr->writeU32(sr, 0x789ABCDE);
    sr->writeItem(sr, "ab", 2);
  });
  uint32_t a = 0x0BADFACE + 0x12 + 0x34 + 0x56 + 0x78 + 0x9A + 0xBC + 0xDE + 2 + 'a' + 'b';
  Bytes expected{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0, 0, 0, 2, 'a', 'b'};
  for (int s = 24; s >= 0; s -= 8) expected.push_back(static_cast<uint8_t>(a >> s));
  EXPECT_EQ(img, expected);

  char item[4] = {};
  EXPECT_EQ(recall(img, [&] {
              EXPECT_EQ(sr->readU8(sr), 0x12);
              EXPECT_EQ(sr->readU16(sr), 0x3456);
              EXPECT_EQ(sr->readU32(sr), 0x789ABCDEu);
              EXPECT_EQ(sr->peekItemLength(sr), 2u);
              EXPECT_EQ(sr->peekItemLength(sr), 2u);   // cached, not read again
              EXPECT_EQ(sr->readItem(sr, item, sizeof item), 2u);
            }),
            hap_OK);
  EXPECT_STREQ(item, "ab");
}

// Every single flipped byte of an image is refused at end read or by an item check.
TEST_F(SavRclTest, ImageWithAnyFlippedByteIsRefused) {
  const char text[] = "settings";
  Bytes img = image([&] {
    sr->writeU16(sr, 0x0102);
    sr->writePackedItem(sr, text, sizeof text);
  });
  for (size_t i = 0; i < img.size(); ++i) {
    Bytes bad = img;
    bad[i] ^= 0x40;
    char out[sizeof text] = {};
    HapCode status = recall(bad, [&] {
      sr->readU16(sr);
      sr->readPackedItem(sr, out, sizeof out);
    });
    EXPECT_EQ(status, hap_fail) << "flipped byte " << i;
  }
}

// Cut at every length, the image is refused and the reader never goes past its end.
TEST_F(SavRclTest, TruncatedImageIsRefusedWithoutReadingPastItsEnd) {
  Bytes zeros(40, 0);
  zeros[5] = 7;
  Bytes img = image([&] {
    sr->writeU32(sr, 99);
    sr->writePackedItem(sr, zeros.data(), 40);
    sr->writeItem(sr, "xyz", 3);
  });
  for (size_t n = 0; n < img.size(); ++n) {
    // A heap copy of exactly n bytes: the address sanitizer catches any read beyond it.
    Bytes cut(img.begin(), img.begin() + static_cast<long>(n));
    Bytes out(64);
    HapCode status = recall(cut, [&] {
      sr->readU32(sr);
      sr->readPackedItem(sr, out.data(), 40);
      sr->readItem(sr, out.data(), 3);
    });
    EXPECT_EQ(status, hap_fail) << "cut at " << n;
    EXPECT_EQ(sr->status(sr), hap_fail);
  }
}

struct PackCase {
  const char* name;
  Bytes data;
  Bytes packed;   // stored data after the length field
};

Bytes run(size_t zeros) { return Bytes(zeros, 0); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SavRclTest, ZeroRunPackingRoundTripsAtTheEdges) {
  const PackCase cases[] = {
      {"plain bytes", {1, 2, 3}, {1, 2, 3}},
      {"short run", {0x41, 0, 0, 0, 0x42}, {0x41, 0, 3, 0x42}},
      {"single zero", {0}, {0, 1}},
      {"zeros at both ends", {0, 5, 0, 0}, {0, 1, 5, 0, 2}},
      {"255 zeros", run(255), {0, 255}},
      {"256 zeros", run(256), {0, 0, 1, 0}},
      {"300 zeros", run(300), {0, 0, 0x01, 0x2C}},
      {"1872 zeros", run(1872), {0, 0, 0x07, 0x50}},
      {"65534 zeros", run(65534), {0, 0, 0xFF, 0xFE}},
      {"65535 zeros", run(65535), {0, 0, 0xFF, 0xFF}},
      {"65536 zeros", run(65536), {0, 0, 0xFF, 0xFF, 0, 1}},
      {"65535 zeros then a byte", cat({run(65535), {9}}), {0, 0, 0xFF, 0xFF, 9}},
      {"empty", {}, {}},
  };
  for (const PackCase& c : cases) {
    uint32_t n = static_cast<uint32_t>(c.data.size());
    Bytes img = image([&] { sr->writePackedItem(sr, c.data.data(), n); });
    ASSERT_EQ(img.size(), 4 + c.packed.size() + 4) << c.name;
    Bytes length(img.begin(), img.begin() + 4);
    EXPECT_EQ(length, (Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)})) << c.name;
    EXPECT_EQ(Bytes(img.begin() + 4, img.end() - 4), c.packed) << c.name;

    Bytes back(n + 1, 0xEE);
    EXPECT_EQ(recall(img, [&] { EXPECT_EQ(sr->readPackedItem(sr, back.data(), n), n) << c.name; }), hap_OK)
        << c.name;
    EXPECT_EQ(Bytes(back.begin(), back.begin() + n), c.data) << c.name;
    EXPECT_EQ(back[n], 0xEE) << c.name;
  }
}

TEST_F(SavRclTest, PlainModeStoresItemDataUnpacked) {
  EXPECT_EQ(sr->setPackingMode(sr, 0), 0);
  Bytes img = image([&] { sr->writePackedItem(sr, "\0\0\0", 3); });
  EXPECT_EQ(Bytes(img.begin() + 4, img.end() - 4), (Bytes{0, 0, 0}));
}

TEST_F(SavRclTest, StoredRunLongerThanTheRoomLeftFails) {
  // Length 4, data: 7, then a run of 5 zeros: one more than the room.
  Bytes stored{0, 0, 0, 4, 7, 0, 5};
  uint32_t a = 0x0BADFACE;
  for (uint8_t b : stored) a += b;
  for (int s = 24; s >= 0; s -= 8) stored.push_back(static_cast<uint8_t>(a >> s));
  Bytes out(8, 0xEE);
  EXPECT_EQ(recall(stored, [&] { EXPECT_EQ(sr->readPackedItem(sr, out.data(), 4), 0u); }), hap_fail);
  EXPECT_EQ(out[0], 7);
  for (size_t i = 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  // A zero count is malformed as well.
  Bytes zeroRun{0, 0, 0, 2, 0, 0, 0, 0};
  EXPECT_EQ(recall(zeroRun, [&] { EXPECT_EQ(sr->readPackedItem(sr, out.data(), 2), 0u); }), hap_fail);
}

TEST_F(SavRclTest, ItemLargerThanTheCallersBufferIsRefused) {
  Bytes img = image([&] { sr->writeItem(sr, "abcdef", 6); });
  char out[4] = {1, 2, 3, 4};
  EXPECT_EQ(recall(img, [&] { EXPECT_EQ(sr->readItem(sr, out, sizeof out), 0u); }), hap_fail);
  EXPECT_EQ(out[0], 1);
}

TEST_F(SavRclTest, WritePastTheLimitFailsAndChangesNothing) {
  Bytes out(16, 0xEE);
  sr->beginWrite(sr, out.data(), 6);
  EXPECT_EQ(sr->writeU32(sr, 0x01020304), hap_OK);
  EXPECT_EQ(sr->writeU32(sr, 0x05060708), hap_fail);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(sr->pos, 4u);
  EXPECT_EQ(sr->checksumA, 0x0BADFACEu + 1 + 2 + 3 + 4);
  EXPECT_EQ(sr->position(sr), 0u);   // the status is failed
  EXPECT_EQ(sr->endWrite(sr), 0u);
  // A length that would wrap a 32-bit position is refused too.
  sr->beginWrite(sr, out.data(), 16);
  EXPECT_EQ(sr->writeBytes(sr, out.data(), 0xFFFFFFFF), hap_fail);
  // The next begin clears the failure.
  sr->beginWrite(sr, out.data(), 16);
  EXPECT_EQ(sr->status(sr), hap_OK);
}

TEST_F(SavRclTest, SectionChecksumsRestartAndAreSummedIntoTheWhole) {
  Bytes img = image([&] {
    sr->writeU8(sr, 5);
    sr->writeChecksumB(sr);
    sr->writeU8(sr, 6);
    sr->writeChecksumC(sr);
  });
  ASSERT_EQ(img.size(), 1 + 4 + 1 + 4 + 4u);
  EXPECT_EQ(Bytes(img.begin() + 1, img.begin() + 5), (Bytes{0x1B, 0xAD, 0xFA, 0xD3}));
  EXPECT_EQ(recall(img, [&] {
              sr->readU8(sr);
              EXPECT_EQ(sr->checkChecksumB(sr), hap_OK);
              sr->readU8(sr);
              EXPECT_EQ(sr->checkChecksumC(sr), hap_OK);
            }),
            hap_OK);
  Bytes bad = img;
  bad[0] = 4;   // section B wrong; the end check fails too
  EXPECT_EQ(recall(bad, [&] {
              sr->readU8(sr);
              EXPECT_EQ(sr->checkChecksumB(sr), hap_fail);
              EXPECT_EQ(sr->checksumB, SAVRCL_CHECKSUM_B_START);
            }),
            hap_fail);
  EXPECT_EQ(sr->restartChecksumC(sr), hap_OK);
  EXPECT_EQ(sr->checksumC, SAVRCL_CHECKSUM_C_START);
}

TEST_F(SavRclTest, SizeCountingStoresNothing) {
  sr->beginSizeCount(sr);
  sr->writeItem(sr, "0123456789", 10);
  EXPECT_EQ(sr->endSizeCount(sr), 18u);
  sr->beginSizeCount(sr);
  sr->writeItem(sr, "0123456789", 10);
  EXPECT_EQ(sr->endSizeCountNoChecksum(sr), 14u);
  // The default callbacks are back: a real image is written.
  Bytes img = image([&] { sr->writeU8(sr, 1); });
  EXPECT_EQ(img.size(), 5u);
}

TEST_F(SavRclTest, PackingModeOutsideZeroAndOneIsRefused) {
  EXPECT_EQ(sr->setPackingMode(sr, 2), -1);
  EXPECT_EQ(sr->packingMode(sr), 1);
  EXPECT_EQ(sr->setPackingMode(sr, -1), -1);
  EXPECT_EQ(sr->packingMode(nullptr), -1);
  EXPECT_EQ(sr->status(nullptr), hap_fail);
}

// A callback pair standing in for a file: bytes go to a vector, the argument is passed back.
struct Sink {
  Bytes bytes;
  int calls = 0;
};
HapCode sinkWrite(void*, uint32_t position, uint32_t length, void* buffer, void* arg,
                  SavRcl_Handle*, void*, void*) {
  auto* s = static_cast<Sink*>(arg);
  ++s->calls;
  if (s->bytes.size() < position + length) s->bytes.resize(position + length);
  std::memcpy(s->bytes.data() + position, buffer, length);
  return hap_OK;
}
HapCode sinkRead(void*, uint32_t position, uint32_t length, void* buffer, void* arg,
                 SavRcl_Handle*, void*, void*) {
  auto* s = static_cast<Sink*>(arg);
  if (position + length > s->bytes.size()) return hap_fail;
  std::memcpy(buffer, s->bytes.data() + position, length);
  return hap_OK;
}
HapCode failingWrite(void*, uint32_t, uint32_t, void*, void*, SavRcl_Handle*, void*, void*) {
  return hap_fail;
}

TEST_F(SavRclTest, RegisteredCallbacksCarryTheImage) {
  Sink sink;
  EXPECT_EQ(sr->registerFunction(sr, "write", sinkWrite, &sink), hap_OK);
  EXPECT_EQ(sr->registerFunction(sr, "read", sinkRead, &sink), hap_OK);
  EXPECT_EQ(sr->registerFunction(sr, "flush", sinkRead, &sink), hap_fail);
  void* arg = nullptr;
  EXPECT_EQ(sr->getFunction(sr, "write", &arg), sinkWrite);
  EXPECT_EQ(arg, &sink);
  arg = &sink;
  EXPECT_EQ(sr->getFunction(sr, "other", &arg), nullptr);
  EXPECT_EQ(arg, nullptr);

  sr->beginWrite(sr, nullptr, 100);
  sr->writeU16(sr, 0xBEEF);
  EXPECT_EQ(sr->endWrite(sr), 6u);
  EXPECT_GT(sink.calls, 0);
  sr->beginRead(sr, nullptr, 6);
  EXPECT_EQ(sr->readU16(sr), 0xBEEF);
  EXPECT_EQ(sr->endRead(sr), hap_OK);

  EXPECT_EQ(sr->registerFunction(sr, "write", failingWrite, nullptr), hap_OK);
  sr->beginWrite(sr, nullptr, 100);
  EXPECT_EQ(sr->writeU8(sr, 1), hap_fail);
  EXPECT_EQ(sr->endWrite(sr), 0u);
}

TEST_F(SavRclTest, DefaultCallbacksNeedAPlace) {
  sr->beginWrite(sr, nullptr, 100);
  EXPECT_EQ(sr->writeU8(sr, 1), hap_fail);
  sr->beginRead(sr, nullptr, 100);
  EXPECT_EQ(sr->readU8(sr), 0);
  EXPECT_EQ(sr->status(sr), hap_fail);
}

}  // namespace
