// The boot image table and image headers: table editing, the checksum rule, validation of images
// in the simulated flash, range checks before programming, and the printed views.
#include <gmock/gmock.h>

#include <cstring>
#include <memory>

#include "board/nvRam.h"
#include "board/tests/hostBoardFixture.h"
#include "board/updLib.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Table = std::array<unsigned char, 16>;

// Packs up to four words into the 16 table bytes, most significant byte first, so 0x03900000
// becomes 03 90 00 00: priority 3, then the low 24 address bits. Entries left out of the list stay
// zero; a fifth would write past the array.
Table table(std::initializer_list<UINT32> entries) {
  Table t{};
  int i = 0;
  for (UINT32 e : entries) {
    for (int k = 0; k < 4; ++k) t[size_t(4 * i + k)] = UINT8(e >> (24 - 8 * k));
    ++i;
  }
  return t;
}

// Reads the raw priority byte of each slot in index order, so an expected list such as {3, 1, 2,
// 0} is compared slot by slot, with 0 for a cleared one.
std::vector<int> priorities(const Table& t) {
  std::vector<int> v;
  for (int i = 0; i < 4; ++i) v.push_back(updPriorityGet(i, t.data()));
  return v;
}

void put32(std::vector<UINT8>& v, size_t off, UINT32 x) {
  for (int k = 0; k < 4; ++k) v[off + size_t(k)] = UINT8(x >> (24 - 8 * k));
}

UINT32 get32(const std::vector<UINT8>& v, size_t off) {
  return UINT32(v[off]) << 24 | UINT32(v[off + 1]) << 16 | UINT32(v[off + 2]) << 8 | v[off + 3];
}

// Fix stores the checksum that brings the sum to 0xFFFFFFFF. Zero leaves the word at 12 zero,
// which passes without summing only for a byte-summed image with start 0.
enum class Sum { Fix, Zero };

// An image of `size` bytes; `version` 0 with `legacy` gives the legacy header.
std::vector<UINT8> image(size_t size, bool legacy, UINT32 version, UINT32 start, Sum sum) {
  // The text copied into a versioned header ends at byte 87 (76 + 11), so such an image needs at
  // least 87 bytes; a shorter one has to be cut from a larger one afterwards.
  std::vector<UINT8> v(size);
  for (size_t i = 80; i < size; ++i) v[i] = UINT8(i * 31 + 7);
  put32(v, 0, UPD_MAGIC);
  put32(v, 4, legacy ? ~UPD_MAGIC : UPD_VERSIONED);
  put32(v, 8, 0x100);
  put32(v, 16, start);
  put32(v, 20, UINT32(size - 1));
  if (!legacy) {
    put32(v, 24, version);
    std::memcpy(&v[28], "A.02.03", 7);
    std::memcpy(&v[44], "Dec 17 2026", 11);
    std::memcpy(&v[76], "host image", 11);
  }
  if (sum == Sum::Zero) return v;
  // The same choice updCodeValidate makes: a versioned header with a nonzero version is summed as
  // big-endian words, anything else as bytes.
  const bool words = !legacy && version != 0;
  // With Fix, a byte sum needs a start of 13 or more: below that the library adds the checksum's
  // four bytes one by one, not as a word, and the total misses 0xFFFFFFFF. In word mode, starts 0
  // and 12 work because the word at 12 falls on a step.
  UINT32 total = 0;
  for (size_t off = start; words ? off + 3 < size : off < size; off += words ? 4 : 1)
    total += words ? get32(v, off) : v[off];
  // The word at 12 is 0 while summing: a range from below 13 then holds the checksum itself.
  put32(v, 12, 0xFFFFFFFFu - total);
  return v;
}

TEST(BootTable, CleanRenumbersInPriorityThenIndexOrder) {
  struct Case {
    Table in;
    std::vector<int> out;
    int valid;
  };
  // In the first case slots 0 and 2 tie at priority 3 and become 1 and 2 by index, while 7 is out
  // of range and is cleared. The last case turns ties into 3 and 4, values that later passes look
  // for, so it fails if renumbering reads back its own writes.
  const Case cases[] = {
      {table({0x03000001, 0x00000002, 0x03000003, 0x07000004}), {1, 0, 2, 0}, 2},
      {table({0x04000001, 0x02000002, 0x01000003, 0x03000004}), {4, 2, 1, 3}, 4},
      {table({0x0F000001, 0x05000002, 0x00000003, 0xFF000004}), {0, 0, 0, 0}, 0},
      {table({0x02000001, 0x02000002, 0x02000003, 0x01000004}), {2, 3, 4, 1}, 4},
  };
  for (const Case& c : cases) {
    Table t = c.in;
    EXPECT_EQ(updTableClean(t.data()), c.valid);
    EXPECT_EQ(priorities(t), c.out);
  }
  Table t = table({0x03123456, 0, 0x03ABCDEF, 0x07FFFFFF});
  updTableClean(t.data());
  EXPECT_EQ(t, table({0x01123456, 0, 0x02ABCDEF, 0})) << "addresses stay, invalid entries are cleared";
}

TEST(BootTable, AddEntryShiftsLowerPrioritiesIntoTheFirstEmptySlot) {
  // Adding at priority 1 moves 2 to 3 and 1 to 2, then the new entry takes slot 1: {2, 0, 1, 0}
  // becomes {3, 1, 2, 0}. Entries keep their slots; only their priority bytes change.
  Table t = table({0x02900000, 0x00000000, 0x01A00000, 0x00000000});
  EXPECT_EQ(updAddEntry(0xFFB00000, 1, t.data()), 0);
  EXPECT_EQ(priorities(t), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(updAddrGet(1, t.data()), 0xFFB00000u);
  EXPECT_EQ(updIndexGet(0xFFB00000, t.data()), 1);
  EXPECT_EQ(updIndexGet(0xFFA00000, t.data()), 2);
  EXPECT_EQ(updIndexGet(0xFFC00000, t.data()), -1);

  EXPECT_EQ(updAddEntry(0xFFC00000, 4, t.data()), 0);
  EXPECT_EQ(priorities(t), (std::vector<int>{3, 1, 2, 4}));
  // The check for a full table comes before any shift, so a refused add leaves an already clean
  // table as it was.
  EXPECT_EQ(updAddEntry(0xFFD00000, 1, t.data()), 2) << "full";
  EXPECT_EQ(priorities(t), (std::vector<int>{3, 1, 2, 4}));

  EXPECT_EQ(updClearEntry(4, t.data()), 3);
  EXPECT_EQ(updClearEntry(0, t.data()), 0);
  EXPECT_EQ(updAddrGet(0, t.data()), 0u);
  EXPECT_EQ(updPriorityGet(0, t.data()), 0);
}

TEST(BootTable, IndexOfAnAddressNamedTwiceIsTheHigherPriority) {
  // Slots 0 to 2 hold the same low 24 bits, and slot 1 wins with priority 1 although slot 0 is met
  // first. The top byte asked for is ignored: 0x00900000 finds what 0xFF900000 would.
  const Table t = table({0x03900000, 0x01900000, 0x02900000, 0});
  EXPECT_EQ(updIndexGet(0x00900000, t.data()), 1);
}

TEST(ImageHeader, ChecksumRule) {
  struct Case {
    const char* name;
    std::vector<UINT8> img;
    unsigned int size;
  };
  std::vector<UINT8> corrupted = image(0x400, false, 1, 16, Sum::Fix);
  corrupted[0x300] ^= 1;
  std::vector<UINT8> badKind = image(0x400, false, 1, 16, Sum::Fix);
  put32(badKind, 4, 0x12345678);
  std::vector<UINT8> badMagic = image(0x400, true, 0, 16, Sum::Fix);
  badMagic[0] = 'b';
  // `size` is the expected result, 0 meaning refused. An unset checksum passes only in the two
  // byte-summed cases; version 1 switches to words, which have no such exception. The odd length
  // 0x401 shows that byte mode reaches the last byte.
  const Case cases[] = {
      {"legacy without checksum", image(0x200, true, 0, 0, Sum::Zero), 0x200},
      {"versioned, version 0, no checksum", image(0x200, false, 0, 0, Sum::Zero), 0x200},
      {"versioned word checksum unset", image(0x200, false, 1, 0, Sum::Zero), 0},
      {"legacy byte checksum", image(0x401, true, 0, 16, Sum::Fix), 0x401},
      {"versioned byte checksum (version 0)", image(0x400, false, 0, 20, Sum::Fix), 0x400},
      {"word checksum with the checksum word added", image(0x400, false, 1, 16, Sum::Fix), 0x400},
      {"word checksum inside the range from 0", image(0x400, false, 2, 0, Sum::Fix), 0x400},
      {"start 12: the range holds the checksum word", image(0x400, false, 1, 12, Sum::Fix), 0x400},
      {"corrupted", corrupted, 0},
      {"bad second word", badKind, 0},
      {"bad magic", badMagic, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updCodeValidate(c.img.data(), c.img.size()), c.size) << c.name;
  }
  const std::vector<UINT8> ok = image(0x400, false, 1, 16, Sum::Fix);
  EXPECT_EQ(updTestChecksum(ok.data(), 1), 0);
  EXPECT_EQ(updTestChecksum(ok.data(), 0), -1) << "the same image summed as bytes";
  EXPECT_EQ(updCodeValidate(ok.data(), 0x3FF), 0u) << "end offset beyond what may be read";
}

TEST(ImageHeader, ShowPrintsTheHeader) {
  const std::vector<UINT8> v = image(0x400, false, 1, 16, Sum::Fix);
  testing::internal::CaptureStdout();
  EXPECT_EQ(updImageShow(v.data(), 0xFF900000), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Base Address:  0xFF900000\nImage Size:  0x400 bytes\nEntry Offset:  0x100\n"
            "Header Version:  1\nImage Version:  A.02.03\nImage Date:  Dec 17 2026\n"
            "Description:  host image\n");
  const std::vector<UINT8> legacy = image(0x200, true, 0, 0, Sum::Zero);
  testing::internal::CaptureStdout();
  EXPECT_EQ(updImageShow(legacy.data(), 0xFF800000), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Entry Offset:  0x100\nHeader Version:  0\n"));
  std::vector<UINT8> bad = v;
  bad[0x200] ^= 0x80;
  EXPECT_EQ(updImageShow(bad.data()), -1);
}

// A valid image shorter than the header's text fields: each field stops at the image's end
// (the AddressSanitizer build sees any read past it).
TEST(ImageHeader, ShowStopsTheTextFieldsAtTheImageEnd) {
  struct Case {
    size_t size;
    const char* shown;
  };
  // The texts start at 28, 44 and 76, so each size cuts a different field: 33 leaves 5 bytes of
  // the version, 50 leaves 6 of the date and 80 leaves 4 of the description. At 28 the image ends
  // right where the version text would begin.
  const Case cases[] = {
      {28, "Image Version:  \nImage Date:  \nDescription:  \n"},
      {33, "Image Version:  A.02.\nImage Date:  \nDescription:  \n"},
      {50, "Image Version:  A.02.03\nImage Date:  Dec 17\nDescription:  \n"},
      {80, "Image Version:  A.02.03\nImage Date:  Dec 17 2026\nDescription:  host\n"},
  };
  for (const Case& c : cases) {
    // Version 0 with start and checksum both 0 skips the sum, so the image stays valid after it is
    // cut and its end offset at 20 is rewritten.
    std::vector<UINT8> v = image(0x400, false, 0, 0, Sum::Zero);
    v.resize(c.size);
    put32(v, 20, UINT32(c.size - 1));
    // A heap block of exactly the image's size: a vector that was shrunk keeps its larger storage,
    // which would hide a read past the end.
    std::unique_ptr<UINT8[]> exact(new UINT8[c.size]);
    std::memcpy(exact.get(), v.data(), c.size);
    ASSERT_EQ(updCodeValidate(exact.get(), c.size), c.size);
    testing::internal::CaptureStdout();
    EXPECT_EQ(updImageShow(exact.get()), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.shown)) << c.size;
  }
}

class BootTableFlash : public HostBoardFixture {
 protected:
  void program(UINT32 address, const std::vector<UINT8>& v) { board->flash().write(address - FLASH_BASE, v); }
};

TEST_F(BootTableFlash, StoredTableRoundTripsThroughTheNvram) {
  ASSERT_EQ(updEepromInit(), 0);
  Table t = table({0x01900000, 0x02A00000, 0, 0});
  ASSERT_EQ(updTableSet(t.data()), 0);
  Table back{};
  ASSERT_EQ(updTableGet(back.data()), 0);
  EXPECT_EQ(back, t);
  char raw[17];
  ASSERT_EQ(sysNvRamGet(raw, 16, NV_BOOT_TABLE), 0);
  EXPECT_EQ(UINT8(raw[0]), 0x01);
  EXPECT_EQ(UINT8(raw[1]), 0x90);
  // A null table makes updTableShow read the stored one. Empty slots print 0xFF000000 because the
  // top address byte is set without looking at validity.
  testing::internal::CaptureStdout();
  updTableShow(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0: 1, 0xFF900000\n1: 2, 0xFFA00000\n2: 0, 0xFF000000\n3: 0, 0xFF000000\n");
}

TEST_F(BootTableFlash, CheckRangeDropsInvalidAndOverlappingImages) {
  // These 0x20000 bytes end at 0xFF91FFFF, so the range at 0xFF910000 hits the image without
  // touching its header, and the later one at 0xFF920000 begins on the very next byte.
  program(0xFF900000, image(0x20000, false, 1, 16, Sum::Fix));
  program(0xFFA00000, image(0x1000, false, 1, 16, Sum::Fix));
  Table t = table({0x01900000, 0x02A00000, 0x03B00000, 0x04C00000});
  program(0xFFC00000, image(0x1000, false, 1, 16, Sum::Zero));  // checksum wrong
  EXPECT_EQ(updFlashCodeValidate(0xFF900000), 0x20000u);
  EXPECT_EQ(updCheckRange(0xFF910000, 0x100, t.data()), 1);
  EXPECT_EQ(priorities(t), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(updAddrGet(1, t.data()), 0xFFA00000u);

  Table u = table({0x01900000, 0x02A00000, 0, 0});
  EXPECT_EQ(updCheckRange(0xFF920000, 0x10000, u.data()), 2) << "just after the image";
  // Refused in turn: a start above the programmable area, a range running into that area (its last
  // byte is 0xFFFF7FFF), a start below FLASH_BASE, and a zero length.
  const std::pair<UINT32, int> refused[] = {
      {0xFFFF0000, 2}, {0xFFFE8000, 0x10000}, {0xFF7F0000, 0x20000}, {0xFF900000, 0}};
  for (auto [start, length] : refused) {
    Table keep = u;
    EXPECT_EQ(updCheckRange(start, length, keep.data()), -1) << std::hex << start;
    EXPECT_EQ(keep, u);
  }
}

TEST_F(BootTableFlash, ShowAllListsTheTableAndOtherImages) {
  ASSERT_EQ(updEepromInit(), 0);
  program(0xFF900000, image(0x800, false, 1, 16, Sum::Fix));
  // 0xFFA04000 is a multiple of 0x4000, the step of the search for other images, so this image is
  // found although no entry names it.
  program(0xFFA04000, image(0x400, true, 0, 0, Sum::Zero));
  Table t = table({0x02900000, 0x01B00000, 0x03900001, 0});
  ASSERT_EQ(updTableSet(t.data()), 0);
  testing::internal::CaptureStdout();
  updShowAll();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("Boot Table Entries:\n\nPriority: 1\nAddress: 0xFFB00000\nInvalid Image\n\n"
                             "Priority: 2\nBase Address:  0xFF900000\nImage Size:  0x800 bytes\n"));
  EXPECT_THAT(out, HasSubstr("Priority: 3\nAddress: 0xFF900001\nInvalid Address\n\n"));
  EXPECT_THAT(out, HasSubstr("Other Images:\n\nBase Address:  0xFFA04000\nImage Size:  0x400 bytes\n"));
  EXPECT_THAT(out.substr(out.find("Other Images:")), Not(HasSubstr("0xFF900000")));
  Table stored{};
  updTableGet(stored.data());
  EXPECT_EQ(stored, t) << "the stored table is not cleaned";
}

}  // namespace
