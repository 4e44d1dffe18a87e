// NVRAM byte access, byte map and typed accessors against the simulated NVRAM.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "board/eepromLib.h"
#include "board/nvRam.h"
#include "board/tests/boardFixture.h"
#include "board/updLib.h"

namespace {

using Nvram = BoardFixture;

// Each refused range is tried through the read and both writers before the transfers are counted,
// so the check has to come ahead of the first bus access in all three. The accepted cases sit on
// the edge: 4 bytes at 1020 end at 1024, and 0 bytes at 1024 touch nothing. With length 0x7FFFFFFF
// at offset 2 the end no longer fits an int, so a plain sum compared with the size would go
// negative and pass.
TEST_F(Nvram, RangeChecksRefuseWithoutBusTraffic) {
  // A range that would end past the last byte is refused: it would wrap to offset 0.
  struct Case {
    int len;
    int offset;
    int rc;
  } cases[] = {{4, 1020, 0}, {3, 1021, 0}, {4, 1021, -1}, {4, 1022, -1}, {0, 1024, 0},
               {1, 1024, -1}, {-1, 0, -1},  {1, -1, -1},  {0x7FFFFFFF, 2, -1}};
  // The longest accepted read is 4 bytes and its terminator; the refused lengths must not reach
  // the buffer at all.
  char buf[8];
  for (const Case& c : cases) {
    board->controller().clearTransfers();
    EXPECT_EQ(sysNvRamGet(buf, c.len, c.offset), c.rc) << c.len << "@" << c.offset;
    // Writers run for refused ranges alone, so the uninitialised buffer is not stored in the
    // NVRAM.
    if (c.rc != 0) {
      EXPECT_EQ(sysNvRamSet(buf, c.len, c.offset), -1);
      EXPECT_EQ(ppmcNvWrite(buf, c.len, c.offset), -1);
      EXPECT_EQ(transferCount(), 0u) << c.len << "@" << c.offset;
    }
  }
}

// A read of n bytes fills n + 1 bytes of the caller's buffer. Here 1020 to 1023 land in buf[0] to
// buf[3], the terminator in buf[4], and buf[5] must keep its 'X'.
TEST_F(Nvram, ReadTerminatesAfterTheLastByte) {
  for (int i = 0; i < 4; ++i) nv().poke(1020 + i, UINT8('a' + i));
  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  ASSERT_EQ(sysNvRamGet(buf, 4, 1020), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'X');
}

// The write compares before it programs, which spares the memory a cycle. The first half relies on
// the fixture's NVRAM already holding 10 as the GPIB address; with another default the count would
// move and the test would fail.
TEST_F(Nvram, EqualValueIsNotWrittenAgain) {
  char v[3] = {10, 0, 0};
  auto before = nv().bytesProgrammed();
  ASSERT_EQ(sysNvRamSet(v, 1, NV_GPIB_ADDR), 0);
  EXPECT_EQ(nv().bytesProgrammed(), before);
  v[0] = 11;
  ASSERT_EQ(sysNvRamSet(v, 1, NV_GPIB_ADDR), 0);
  EXPECT_EQ(nv().bytesProgrammed(), before + 1);
  EXPECT_EQ(nv().peek(NV_GPIB_ADDR), 11);
}

using ReadFn = int (*)(char*, int);
using WriteFn = int (*)(char*, int);

// One row per typed accessor pair. The shared signatures let the same loops run over every field,
// and width is both the longest length an accessor takes and the number of bytes the field
// occupies.
struct Field {
  const char* name;
  ReadFn read;
  WriteFn write;  // null: read-only
  int offset;     // absolute
  int width;
  bool text;
};

// Offsets and widths are plain numbers, so a changed layout constant in the header shows up as a
// failure here. Several fields touch each other, for example 512 + 80 = 592, 592 + 32 = 624 and
// 624 + 1 = 625, so one byte too many in a write damages the next field.
const Field fields[] = {
    {"mac", ppmcNvMacRead, nullptr, 256, 6, false},
    {"boardSerial", ppmcNvSerialNumRead, nullptr, 307, 32, true},
    {"gpib", ppmcNvGpibAdrRead, ppmcNvGpibAdrWrite, 292, 1, false},
    {"friendlyName", ppmcNvFriendlyNameRead, ppmcNvFriendlyNameWrite, 339, 40, true},
    {"productSerial", ppmcNvProductSerialNumberRead, ppmcNvProductSerialNumberWrite, 379, 32, true},
    {"assyInfo", ppmcNvProductAssyInfoRead, ppmcNvProductAssyInfoWrite, 512, 80, true},
    {"optionString", ppmcNvProductOptionStringRead, ppmcNvProductOptionStringWrite, 592, 32, true},
    {"altManufState", ppmcNvAlternateManufacturerStateRead, ppmcNvAlternateManufacturerStateWrite,
     624, 1, false},
    {"altManufString", ppmcNvAlternateManufacturerStringRead,
     ppmcNvAlternateManufacturerStringWrite, 625, 50, true},
    {"altModelState", ppmcNvAlternateModelStateRead, ppmcNvAlternateModelStateWrite, 675, 1, false},
    {"altModelString", ppmcNvAlternateModelStringRead, ppmcNvAlternateModelStringWrite, 676, 20,
     true},
};

// Counts up from first and starts again after 26 characters: 'A' gives A to Z, 1 gives 1 to 26. No
// byte is zero, so a text read is not cut short, and neighbours differ, so a value stored one byte
// off is noticed.
std::string pattern(int n, char first) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(first + i % 26);
  return s;
}

TEST_F(Nvram, FieldWriteReadsBackAtItsOffset) {
  for (const Field& f : fields) {
    std::string value = pattern(f.width, f.text ? 'A' : '\x01');
    // A read-only field has no writer to go through, so its bytes are put straight into the
    // simulated memory.
    if (f.write) {
      ASSERT_EQ(f.write(value.data(), f.width), 0) << f.name;
    } else {
      for (int i = 0; i < f.width; ++i) nv().poke(f.offset + i, UINT8(value[size_t(i)]));
    }
    // The memory is checked before the accessor reads it back, because a reader and writer sharing
    // the same wrong offset would still agree with each other.
    for (int i = 0; i < f.width; ++i)
      ASSERT_EQ(nv().peek(f.offset + i), UINT8(value[size_t(i)])) << f.name << " byte " << i;
    char buf[128];
    ASSERT_EQ(f.read(buf, f.width), 0) << f.name;
    EXPECT_EQ(std::string(buf, size_t(f.width)), value) << f.name;
    // The terminator follows the full width for binary fields too, so even the 6-byte MAC needs a
    // 7-byte buffer.
    EXPECT_EQ(buf[f.width], 0) << f.name;
  }
}

// The limit here is the field's own width. Most of these ranges lie well inside the NVRAM, so the
// general range check would let width + 1 through to the neighbouring field.
TEST_F(Nvram, FieldLengthOutsideTheWidthIsRefusedWithoutBusTraffic) {
  for (const Field& f : fields) {
    char buf[128] = {};
    board->controller().clearTransfers();
    EXPECT_EQ(f.read(buf, f.width + 1), -1) << f.name;
    EXPECT_EQ(f.read(buf, -1), -1) << f.name;
    if (f.write) {
      EXPECT_EQ(f.write(buf, f.width + 1), -1) << f.name;
      EXPECT_EQ(f.write(buf, -1), -1) << f.name;
    }
    EXPECT_EQ(transferCount(), 0u) << f.name;
  }
}

// A stored text may fill its field and leave no room for a terminator, so the reader has to add
// one itself. The 'Y' fill makes sure that a zero found in the buffer came from the read.
TEST_F(Nvram, UnterminatedTextIsCutAtItsWidth) {
  for (const Field& f : fields) {
    if (!f.text) continue;
    for (int i = 0; i < f.width; ++i) nv().poke(f.offset + i, 'Q');
    // A reader that ran on until it met a zero would return this byte as well, and the length
    // would be width + 1. The marker may overwrite a field that comes later in the table, which
    // does no harm since that field is filled afresh in its own round.
    nv().poke(f.offset + f.width, 'Z');  // the next field's first byte
    char buf[128];
    std::memset(buf, 'Y', sizeof buf);
    ASSERT_EQ(f.read(buf, f.width), 0) << f.name;
    EXPECT_EQ(std::strlen(buf), size_t(f.width)) << f.name;
    EXPECT_EQ(std::string(buf), std::string(size_t(f.width), 'Q')) << f.name;
  }
}

// A write shorter than the field must store a terminator of its own. Without it the memory would
// hold "XYcdef..." after the two writes, and the read would return the tail of the older text.
TEST_F(Nvram, ShorterTextIsTerminatedSoNoOlderTextShowsThrough) {
  for (const Field& f : fields) {
    if (!f.text || !f.write) continue;
    std::string longText = pattern(f.width, 'a');
    // A full-width text leaves no room for a terminator. One written regardless would land in the
    // byte after the field, which the last check of the loop expects to be non-zero.
    ASSERT_EQ(f.write(longText.data(), f.width), 0) << f.name;
    char shortText[] = "XY";
    // The length leaves out the terminator, so the zero at index 2 has to come from the accessor.
    ASSERT_EQ(f.write(shortText, 2), 0) << f.name;
    char buf[128];
    ASSERT_EQ(f.read(buf, f.width), 0) << f.name;
    EXPECT_STREQ(buf, "XY") << f.name;
    // Bytes beyond the field are untouched.
    EXPECT_NE(nv().peek(f.offset + f.width), 0) << f.name;
  }
}

// Bytes are programmed in ascending order and the write stops at the first refusal, with no
// rollback. Of "NEW12345" the first three bytes are stored, the fourth is refused, and the rest
// must not be attempted.
TEST_F(Nvram, NackPartWayFailsTheWriteAndLeavesOtherFieldsIntact) {
  char friendly[] = "bench-meter";
  ASSERT_EQ(ppmcNvFriendlyNameWrite(friendly, int(sizeof friendly)), 0);
  // The snapshot comes after the friendly name is stored, so that the byte comparison below covers
  // the new name as well.
  const auto before = nv().contents();
  nv().setWriteNack(NV_PRODUCT_SERIAL + 3, true);
  char serial[] = "NEW12345";
  EXPECT_EQ(ppmcNvProductSerialNumberWrite(serial, 8), -1);
  const auto after = nv().contents();
  for (int i = 0; i < NV_RAM_SIZE; ++i) {
    if (i >= NV_PRODUCT_SERIAL && i < NV_PRODUCT_SERIAL + 3) continue;  // written before the fault
    ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << "byte " << i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[NV_PRODUCT_SERIAL]), 3), "NEW");
  char buf[64];
  ASSERT_EQ(ppmcNvFriendlyNameRead(buf, NV_FRIENDLY_NAME_SIZE), 0);
  EXPECT_STREQ(buf, "bench-meter");
  ASSERT_EQ(ppmcNvSerialNumRead(buf, NV_BOARD_SERIAL_SIZE), 0);
  EXPECT_EQ(std::string(buf), settings.factory.boardSerial);
}

// The second argument -1 keeps the address silent over several reads, until 0 makes it answer
// again. The product serial at 379 and the MAC at 256 share the page behind 0xA2, so both reads
// fail, while offset 0 is reached through another address.
TEST_F(Nvram, ReadNackFailsTheRead) {
  board->controller().nackAddress(0xA2, -1);
  char buf[64];
  EXPECT_EQ(ppmcNvProductSerialNumberRead(buf, 32), -1);
  EXPECT_EQ(ppmcNvMacRead(buf, 6), -1);  // 256..511 is the same page
  EXPECT_EQ(sysNvRamGet(buf, 4, 0), 0);   // page 0 answers at its own address
  board->controller().nackAddress(0xA2, 0);
  EXPECT_EQ(ppmcNvProductSerialNumberRead(buf, 32), 0);
}

// Offset 510 means byte 512 + 510 = 1022, so two bytes just fit below 1024, and offset 511 would
// end one past it.
TEST_F(Nvram, ProjectAreaIsRelativeTo512) {
  char buf[8] = "pq";
  EXPECT_EQ(ppmcNvProjectWrite(buf, 2, 510), 0);
  EXPECT_EQ(nv().peek(1022), 'p');
  EXPECT_EQ(nv().peek(1023), 'q');
  EXPECT_EQ(ppmcNvProjectRead(buf, 2, 511), -1);
  EXPECT_EQ(ppmcNvProjectWrite(buf, 2, 511), -1);
  // Offset -1 would be byte 511, which exists in the NVRAM, so the relative offset itself has to
  // be checked before 512 is added.
  EXPECT_EQ(ppmcNvProjectRead(buf, 1, -1), -1);
  ASSERT_EQ(ppmcNvProjectRead(buf, 2, 510), 0);
  EXPECT_STREQ(buf, "pq");
}

// The byte order is fixed by the stored layout and must not follow the processor that runs the
// code, or a value written on one kind of host would read back swapped on another.
TEST_F(Nvram, NumbersAreStoredMostSignificantByteFirst) {
  struct Case {
    const char* name;
    int (*set)(UINT32);
    UINT32 (*get)();
    int offset;
  } cases[] = {{"dns1", ppmcSetDNSServer, ppmcGetNvDNSServer, 418},
               {"dns2", ppmcSetDNSServer2, ppmcGetNvDNSServer2, 488},
               {"dns3", ppmcSetDNSServer3, ppmcGetNvDNSServer3, 492}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.set(0xC0A80102), 0) << c.name;
    EXPECT_EQ(nv().peek(c.offset), 0xC0);
    EXPECT_EQ(nv().peek(c.offset + 1), 0xA8);
    EXPECT_EQ(nv().peek(c.offset + 2), 0x01);
    EXPECT_EQ(nv().peek(c.offset + 3), 0x02);
    EXPECT_EQ(c.get(), 0xC0A80102u) << c.name;
  }
  // 7200 is 0x1C20, so the four bytes from 474 are 00 00 1C 20.
  ASSERT_EQ(ppmcSetKeepAliveValue(7200), 0);
  EXPECT_EQ(nv().peek(474), 0x00);
  EXPECT_EQ(nv().peek(476), 0x1C);
  EXPECT_EQ(nv().peek(477), 0x20);
  EXPECT_EQ(ppmcGetNvKeepAliveValue(), 7200);
}

// The eight options share one byte, so a setter has to read it, change its bit and write it back.
// Writing a fresh byte would reset the other seven options.
TEST_F(Nvram, OptionSettersChangeOnlyTheirBit) {
  struct Case {
    const char* name;
    UINT8 bit;
    int (*get)();
    int (*set)(int);
  } cases[] = {{"autoip", 0x01, ppmcGetNvAutoIPState, ppmcSetAutoIPState},
               {"netbios", 0x02, ppmcGetNvNetBIOSState, ppmcSetNetBIOSState},
               {"mediasense", 0x04, ppmcGetNvMediaSenseState, ppmcSetMediaSenseState},
               {"keepalive", 0x08, ppmcGetNvKeepAliveState, ppmcSetKeepAliveState},
               {"dyndns", 0x10, ppmcGetNvDynamicDNSState, ppmcSetDynamicDNSState},
               {"dnsoverride", 0x20, ppmcGetNvDNSOverrideState, ppmcSetDNSOverrideState},
               {"dhcp", 0x40, ppmcGetNvDHCPState, ppmcSetDHCPState},
               {"static", 0x80, ppmcGetNvStaticState, ppmcSetStaticState}};
  for (const Case& c : cases) {
    // Start each round from the default, since the round before ends with its own bit set.
    nv().poke(NV_LAN_OPTIONS, NV_LAN_OPTIONS_DEFAULT);
    EXPECT_EQ(c.get(), (NV_LAN_OPTIONS_DEFAULT & c.bit) ? 1 : 0) << c.name;
    ASSERT_EQ(c.set(0), 0);
    EXPECT_EQ(nv().peek(NV_LAN_OPTIONS), NV_LAN_OPTIONS_DEFAULT & ~c.bit) << c.name;
    EXPECT_EQ(c.get(), 0) << c.name;
    ASSERT_EQ(c.set(5), 0);  // any non-zero value sets the bit
    EXPECT_EQ(nv().peek(NV_LAN_OPTIONS), NV_LAN_OPTIONS_DEFAULT | c.bit) << c.name;
    EXPECT_EQ(c.get(), 1) << c.name;
  }
  // The getters report a failed read as -1, apart from the 0 and 1 of a readable bit, so a caller
  // must not take any non-zero result as "on".
  board->controller().nackAddress(0xA2, -1);
  EXPECT_EQ(ppmcGetNvDHCPState(), -1);
  EXPECT_EQ(ppmcSetDHCPState(1), -1);
}

// Of 60 characters the first 48 are stored, with no terminator in the memory; the getter has to
// end the string itself.
TEST_F(Nvram, DomainNameIsKeptToItsFortyEightBytes) {
  ASSERT_EQ(ppmcSetDomainName(pattern(60, 'a').c_str()), 0);
  EXPECT_EQ(std::string(ppmcGetNvDomainName()), pattern(48, 'a'));
  EXPECT_EQ(nv().peek(NV_DOMAIN_NAME + 48), 0xFF);  // next field untouched
  ASSERT_EQ(ppmcSetDomainName("lab.example"), 0);
  EXPECT_STREQ(ppmcGetNvDomainName(), "lab.example");
  // The rest of the field is cleared, from the 11 characters of the new name up to byte 47, so
  // nothing of the 48-character name stays behind.
  for (int i = 11; i < 48; ++i) EXPECT_EQ(nv().peek(NV_DOMAIN_NAME + i), 0) << i;
}

TEST_F(Nvram, WebPasswordIsStoredAsADigestAndChecked) {
  ASSERT_EQ(ppmcSetWebPassword("s3cret"), 0);
  // The raw field is copied by its size, not as a C string, so a zero byte in the digest does not
  // end the search early.
  std::string stored(reinterpret_cast<const char*>(&nv().contents()[NV_WEB_PASSWORD]),
                     NV_WEB_PASSWORD_SIZE);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_STRNE(ppmcGetNvWebPassword(), "s3cret");
  struct Case {
    const char* candidate;
    int match;
  } cases[] = {{"s3cret", 1}, {"S3cret", 0}, {"s3cre", 0}, {"s3cret1", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(ppmcCheckWebPassword(c.candidate), c.match) << c.candidate;

  // Only the first ten characters fit the field; a longer candidate never matches.
  ASSERT_EQ(ppmcSetWebPassword("abcdefghijKLM"), 0);
  EXPECT_EQ(ppmcCheckWebPassword("abcdefghij"), 1);
  EXPECT_EQ(ppmcCheckWebPassword("abcdefghijKLM"), 0);

  ASSERT_EQ(ppmcSetWebPassword(""), 0);
  EXPECT_STREQ(ppmcGetNvWebPassword(), "");
  EXPECT_EQ(ppmcCheckWebPassword(""), 1);
  EXPECT_EQ(ppmcCheckWebPassword("x"), 0);
}

// The check works on the numbers alone, so no board is built. A result of 1 means that at least
// part of the range is protected. The cases show 267 to 269 and 339 to 511 as open: 339 + 173 =
// 512 just fits, and one byte more is refused.
TEST(NvramProtection, WritableRanges) {
  struct Case {
    int len;
    int offset;
    int rc;
  } cases[] = {{3, 267, 0}, {4, 267, 1}, {1, 266, 1}, {1, 269, 0}, {2, 290, 0}, {1, 292, 0},
               {1, 293, 1}, {40, 339, 0}, {1, 511, 0}, {1, 512, 1}, {1, 338, 1},
               {6, 256, 1}, {1, 0, 1},
               // A write that starts in an open area but runs past its end reaches protected bytes.
               {100, 511, 1}, {2, 292, 1}, {4, 290, 1}, {173, 339, 0}, {174, 339, 1},
               // Lengths that would overflow an end-offset sum, and negative lengths.
               {INT_MAX, 267, 1}, {INT_MAX, 339, 1}, {-1, 268, 1}, {INT_MIN, 511, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ppmcCheckProtected(c.len, c.offset), c.rc) << c.len << "@" << c.offset;
}

// Without the marker 0x69 0x96 at 264 the area up to 511 is set to its defaults, which also blanks
// the text fields stored there. The MAC at 256 to 261 lies below the formatted range and must
// survive.
TEST_F(Nvram, EepromInitFormatsAnUnmarkedBoardAreaOnce) {
  nv().poke(NV_BOOT_VALID, 0xFF);
  nv().poke(NV_BOOT_VALID + 1, 0xFF);
  const auto before = nv().contents();
  ASSERT_EQ(updEepromInit(), 0);
  auto after = nv().contents();
  EXPECT_EQ(after[264], 0x69);
  EXPECT_EQ(after[265], 0x96);
  EXPECT_EQ(after[266], 0x80);
  EXPECT_EQ(after[267], 0x00);
  EXPECT_EQ(after[268], 0x08);
  EXPECT_EQ(after[269], 0x08);
  for (int i = 270; i < 512; ++i) ASSERT_EQ(after[size_t(i)], 0xFF) << i;
  for (int i = 0; i < 264; ++i) ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << i;
  for (int i = 512; i < 1024; ++i) ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << i;

  // A setting changed after formatting shows that the second call respects the marker: a repeated
  // format would put 0xFF back at 292.
  nv().poke(292, 7);
  auto programmed = nv().bytesProgrammed();
  ASSERT_EQ(updEepromInit(), 0);  // marked: nothing written
  EXPECT_EQ(nv().bytesProgrammed(), programmed);
  EXPECT_EQ(nv().peek(292), 7);
}

// The marker has to be written after the rest of the area. If it went first, a format that failed
// at byte 400 would look complete and would not be repeated at the next start.
TEST_F(Nvram, EepromInitReportsAnNvramErrorAndLeavesTheMarkerUnset) {
  nv().poke(NV_BOOT_VALID, 0);
  nv().setWriteNack(400, true);
  EXPECT_EQ(updEepromInit(), 1);
  EXPECT_EQ(nv().peek(NV_BOOT_VALID), 0);
  // Now the marker itself cannot be read, which gives the same result 1 as a failed write.
  board->controller().nackAddress(0xA2, -1);
  EXPECT_EQ(updEepromInit(), 1);
}

}  // namespace

namespace {

// The cost of a read follows the length of the text. For a 10-character serial, 11 bytes with the
// terminator need (10 + 1 + 3) / 4 = 3 reads, and the word address makes 4 transfers.
TEST_F(Nvram, TextFieldIsReadInOneSequentialRunUpToItsTerminator) {
  char buf[NV_PRODUCT_SERIAL_SIZE + 1];
  std::memset(buf, 'X', sizeof buf);
  board->controller().clearTransfers();
  ASSERT_EQ(ppmcNvProductSerialNumberRead(buf, NV_PRODUCT_SERIAL_SIZE), 0);
  const std::string& serial = settings.factory.productSerial;
  EXPECT_EQ(std::string(buf), serial);
  // The buffer is cleared to its end, although the bytes after the terminator were not all fetched
  // from the memory.
  for (int i = int(serial.size()); i <= NV_PRODUCT_SERIAL_SIZE; ++i) EXPECT_EQ(buf[i], 0) << i;
  // The word address, then four-byte reads up to the one that brings the terminator: not two
  // transfers per byte of the field.
  EXPECT_EQ(transferCount(), 1u + (serial.size() + 1 + 3) / 4);

  // A text filling its field has no terminator: the whole field is read.
  for (int i = 0; i < NV_PRODUCT_SERIAL_SIZE; ++i) nv().poke(NV_PRODUCT_SERIAL + i, 'S');
  board->controller().clearTransfers();
  ASSERT_EQ(ppmcNvProductSerialNumberRead(buf, NV_PRODUCT_SERIAL_SIZE), 0);
  EXPECT_EQ(std::string(buf), std::string(NV_PRODUCT_SERIAL_SIZE, 'S'));
  // 32 bytes take 8 four-byte reads and the word address, 9 transfers in all; no further read
  // looks for a terminator.
  EXPECT_EQ(transferCount(), 1u + NV_PRODUCT_SERIAL_SIZE / 4);
}

// The plain read keeps no copy, so it sees even a byte poked directly into the memory. This is
// what separates it from ppmcNvProductSerialNumberKeptRead, which depends on the writers to keep
// its copy current.
TEST_F(Nvram, WrittenSerialIsWhatTheNextReadGives) {
  char text[] = "NEW-SERIAL-42";
  ASSERT_EQ(ppmcNvProductSerialNumberWrite(text, int(std::strlen(text))), 0);
  char buf[NV_PRODUCT_SERIAL_SIZE + 1];
  ASSERT_EQ(ppmcNvProductSerialNumberRead(buf, NV_PRODUCT_SERIAL_SIZE - 1), 0);
  EXPECT_STREQ(buf, "NEW-SERIAL-42");
  nv().poke(NV_PRODUCT_SERIAL, 'Z');  // a change behind the layer's back shows as well
  ASSERT_EQ(ppmcNvProductSerialNumberRead(buf, NV_PRODUCT_SERIAL_SIZE - 1), 0);
  EXPECT_STREQ(buf, "ZEW-SERIAL-42");
}

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns a string.
std::string keptSerial() {
  char buf[NV_PRODUCT_SERIAL_SIZE + 1];
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(ppmcNvProductSerialNumberKeptRead(buf, NV_PRODUCT_SERIAL_SIZE), 0);
  return buf;
}

// Gives what the memory really holds, at the price of bus traffic, so call it after the transfers
// have been counted.
std::string storedSerial() {
  char buf[NV_PRODUCT_SERIAL_SIZE + 1];
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(ppmcNvProductSerialNumberRead(buf, NV_PRODUCT_SERIAL_SIZE), 0);
  return buf;
}

// Whichever way the serial number's bytes are written, the next kept read gives the memory's
// text without reading the memory.
TEST_F(Nvram, KeptSerialFollowsEveryWriter) {
  // The rows build on each other and must stay in this order. "SN-B2-LONGER" with XYZ at index 3
  // becomes "SN-XYZLONGER", the Q of a write starting two bytes before the field replaces the S,
  // and a zero at index 6 cuts the text to "QN-XYZ".
  struct Case {
    const char* name;
    int (*write)();
    const char* expected;
  } cases[] = {
      {"field writer", [] { char t[] = "SN-A1"; return ppmcNvProductSerialNumberWrite(t, 5); },
       "SN-A1"},
      {"byte map, whole field",
       [] {
         // The array is zero after the text, so this write replaces the whole field.
         char t[NV_PRODUCT_SERIAL_SIZE] = "SN-B2-LONGER";
         return sysNvRamSet(t, NV_PRODUCT_SERIAL_SIZE, NV_PRODUCT_SERIAL);
       },
       "SN-B2-LONGER"},
      {"byte map, inside the field",
       [] { char t[] = "XYZ"; return sysNvRamSet(t, 3, NV_PRODUCT_SERIAL + 3); }, "SN-XYZLONGER"},
      {"byte map, across the field's start",
       [] { char t[] = "..Q"; return sysNvRamSet(t, 3, NV_PRODUCT_SERIAL - 2); }, "QN-XYZLONGER"},
      {"EEPROM library", [] { return eepromWrite(0, NV_PRODUCT_SERIAL + 6, 0); }, "QN-XYZ"},
  };
  keptSerial();  // the first kept read reads the memory
  for (const Case& c : cases) {
    ASSERT_EQ(c.write(), 0) << c.name;
    // Drop the transfers of the write itself, so that the count below belongs to the kept read.
    board->controller().clearTransfers();
    EXPECT_EQ(keptSerial(), c.expected) << c.name;
    EXPECT_EQ(transferCount(), 0u) << c.name;
    EXPECT_EQ(storedSerial(), c.expected) << c.name;
  }
}

// The kept read gives what the plain read gives, and after the first one no bus traffic: writes
// through the layer keep it current, a failed write makes it read the memory again.
TEST_F(Nvram, KeptSerialIsTheStoredOneWithoutBusTraffic) {
  // Returns len + 1 bytes instead of a C string, so the comparison with the kept read covers the
  // terminator and the cleared tail too.
  auto plain = [](int len) {
    char buf[NV_PRODUCT_SERIAL_SIZE + 1];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(ppmcNvProductSerialNumberRead(buf, len), 0);
    return std::string(buf, size_t(len) + 1);
  };
  auto kept = [](int len) {
    char buf[NV_PRODUCT_SERIAL_SIZE + 1];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(ppmcNvProductSerialNumberKeptRead(buf, len), 0);
    return std::string(buf, size_t(len) + 1);
  };
  // Length 0 still yields a terminator, and the full width is the case where the terminator falls
  // outside the field.
  const int lens[] = {0, 4, NV_PRODUCT_SERIAL_SIZE - 1, NV_PRODUCT_SERIAL_SIZE};
  for (int len : lens) EXPECT_EQ(kept(len), plain(len)) << len;
  board->controller().clearTransfers();
  for (int len : lens) EXPECT_EQ(kept(len), plain(len)) << len;  // the plain reads still read
  board->controller().clearTransfers();
  for (int len : lens) kept(len);
  EXPECT_EQ(transferCount(), 0u);

  char shorter[] = "SN-7";
  ASSERT_EQ(ppmcNvProductSerialNumberWrite(shorter, 4), 0);
  board->controller().clearTransfers();
  // A read of 32 bytes fills 33: four characters and 29 zeros.
  EXPECT_EQ(kept(NV_PRODUCT_SERIAL_SIZE), std::string("SN-7") + std::string(29, '\0'));
  EXPECT_EQ(transferCount(), 0u);

  // A write that fails part-way: the bytes it may have changed are read from the memory again.
  nv().setWriteNack(NV_PRODUCT_SERIAL + 2, true);
  // The third byte is refused, so "AB" reaches the memory over "SN-7" and leaves "AB-7". A copy
  // holding either the old or the new text would be wrong.
  char longer[] = "ABXCDEF";
  EXPECT_EQ(ppmcNvProductSerialNumberWrite(longer, 7), -1);
  nv().setWriteNack(NV_PRODUCT_SERIAL + 2, false);
  board->controller().clearTransfers();
  EXPECT_EQ(kept(NV_PRODUCT_SERIAL_SIZE), plain(NV_PRODUCT_SERIAL_SIZE));
  EXPECT_GT(transferCount(), 0u);
  EXPECT_EQ(kept(8).substr(0, 2), "AB");

  // Bad lengths are refused as the plain read refuses them.
  char buf[64];
  EXPECT_EQ(ppmcNvProductSerialNumberKeptRead(buf, -1), -1);
  EXPECT_EQ(ppmcNvProductSerialNumberKeptRead(buf, NV_PRODUCT_SERIAL_SIZE + 1), -1);
}

}  // namespace
