#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/scpi/tree.h"
#include "generated/wrappers/diag_wrappers_handlers.h"
#include "platform/bus.h"
#include "src/hardware/HardwareManager.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

HapCode custscpi_diagFormBlockPeekByte(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);
HapCode custscpi_diagFormBlockPeekHWord(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);
HapCode custscpi_diagFormBlockPeekWord(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*);

namespace {

constexpr UINT32 kBase = 0x70000000;
constexpr UINT32 kSize = 0x10000;

// Memory on the bus that counts its reads.
class Ram : public BusDevice {
 public:
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize);
  int reads = 0, writes = 0;
  bool busRead(UINT32 offset, int width, UINT32& value) override {
    ++reads;
    value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes[offset + UINT32(i)];
    return true;
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    ++writes;
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[offset + UINT32(i)] = uint8_t(value);
    return true;
  }
};

// The reply stream: every piece the formatter writes.
struct Reply {
  Drvr_Handle head{};
  std::vector<std::string> pieces;
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    reinterpret_cast<Reply*>(h)->pieces.emplace_back(reinterpret_cast<const char*>(data), size_t(n));
  }
  Reply() {
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.putBlock = putBlock;
      return x;
    }();
    head.vectors = &v;
  }
};

class DiagHwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OK, busMap(kBase, kSize, &ram, "test memory"));
    for (UINT32 i = 0; i < kSize; ++i) ram.bytes[i] = uint8_t(i);
  }
  void TearDown() override { busUnmap(kBase); }

  // The reply of a prepared block read.
  std::vector<std::string> form(HapCode (*formatter)(Drvr_Handle*, const void*, const void*, Scpi_OpInfo*,
                                                     const Scpi_UnitEntry*),
                                const Nox_Block& blk) {
    Scpi_ParmValue v{};
    v.lead.blockLength = blk.length;
    v.data.bytes = blk.data;
    Reply r;
    EXPECT_EQ(hap_OK, formatter(&r.head, &v, nullptr, nullptr, nullptr));
    return r.pieces;
  }

  Ram ram;
};

TEST_F(DiagHwTest, SingleReadsAndWritesCheckAlignmentAndTheMap) {
  uint8_t b = 0;
  uint16_t h = 0;
  uint32_t w = 0;
  EXPECT_EQ(hap_OK, DiagHwPeekByteQuery(kBase + 3, &b));
  EXPECT_EQ(3, b);
  EXPECT_EQ(hap_OK, DiagHwPeekHWordQuery(kBase + 4, &h));
  EXPECT_EQ(0x0405, h);
  EXPECT_EQ(hap_OK, DiagHwPeekWordQuery(kBase + 8, &w));
  EXPECT_EQ(0x08090A0Bu, w);
  ram.reads = 0;
  struct Case {
    const char* name;
    HapCode code;
  };
  const Case refused[] = {
      {"halfword at an odd address", DiagHwPeekHWordQuery(kBase + 3, &h)},
      {"word at a halfword address", DiagHwPeekWordQuery(kBase + 2, &w)},
      {"unmapped byte", DiagHwPeekByteQuery(3, &b)},
      {"word across the end of the map", DiagHwPeekWordQuery(kBase + kSize - 2, &w)},
      {"poke of an odd halfword", DiagHwPokeHWordCmd(kBase + 1, 1)},
      {"poke unmapped", DiagHwPokeWordCmd(0x10, 1)},
  };
  for (const Case& c : refused) EXPECT_EQ(hap_illegalParmValue, c.code) << c.name;
  EXPECT_EQ(0, ram.reads);
  EXPECT_EQ(0, ram.writes);
  EXPECT_EQ(hap_OK, DiagHwPokeByteCmd(kBase + 1, 0xFF));
  EXPECT_EQ(hap_OK, DiagHwPokeWordCmd(kBase + 16, 0xDEADBEEF));
  EXPECT_EQ(0xFF, ram.bytes[1]);
  EXPECT_EQ(0xDE, ram.bytes[16]);
  EXPECT_EQ(0xEF, ram.bytes[19]);
}

TEST_F(DiagHwTest, BlockReadOfAThousandWordsIsOneHeaderAndTwoPieces) {
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, DiagHwPeekWordBlockQuery(kBase, 1000, &blk));
  EXPECT_EQ(0, ram.reads);  // the reply builder reads, not the handler
  const auto pieces = form(custscpi_diagFormBlockPeekWord, blk);
  ASSERT_EQ(3u, pieces.size());
  EXPECT_EQ("#44000", pieces[0]);
  EXPECT_EQ(2048u, pieces[1].size());
  EXPECT_EQ(1952u, pieces[2].size());
  EXPECT_EQ(std::string("\x00\x01\x02\x03", 4), pieces[1].substr(0, 4));
  EXPECT_EQ(char(3999 & 0xFF), pieces[2].back());
  EXPECT_EQ(1000, ram.reads);
}

TEST_F(DiagHwTest, RepeatReadReadsTheOneAddressForEveryElement) {
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, DiagHwPeekHWordRepeatQuery(kBase + 6, 3, &blk));
  const auto pieces = form(custscpi_diagFormBlockPeekHWord, blk);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ("#16", pieces[0]);
  EXPECT_EQ(std::string("\x06\x07\x06\x07\x06\x07", 6), pieces[1]);
  EXPECT_EQ(3, ram.reads);
  ASSERT_EQ(hap_OK, DiagHwPeekByteBlockQuery(kBase, 0, &blk));
  EXPECT_EQ(std::vector<std::string>{"#10"}, form(custscpi_diagFormBlockPeekByte, blk));
}

TEST_F(DiagHwTest, BlockReadsRefuseMisalignedUnmappedAndOverlongRanges) {
  Nox_Block blk{7, nullptr};
  struct Case {
    const char* name;
    HapCode code;
  };
  const Case cases[] = {
      {"misaligned word block", DiagHwPeekWordBlockQuery(kBase + 2, 1, &blk)},
      {"misaligned halfword repeat", DiagHwPeekHWordRepeatQuery(kBase + 1, 1, &blk)},
      {"block past the end of the map", DiagHwPeekByteBlockQuery(kBase + kSize - 8, 9, &blk)},
      {"block of an unmapped start", DiagHwPeekByteBlockQuery(kBase - 4, 8, &blk)},
      {"count above 1048576", DiagHwPeekByteRepeatQuery(kBase, 1048577, &blk)},
      {"count wrapping 32 bits", DiagHwPeekWordBlockQuery(kBase, 0x40000001, &blk)},
  };
  for (const Case& c : cases) EXPECT_EQ(hap_illegalParmValue, c.code) << c.name;
  EXPECT_EQ(7u, blk.length);  // untouched
  EXPECT_EQ(hap_OK, DiagHwPeekByteRepeatQuery(kBase, 1048576, &blk));  // one address, mapped
}

TEST_F(DiagHwTest, BlockPokesWriteWholeElementsOnly) {
  const uint8_t data[] = {'a', 'b', 'c', 'd', 'e'};
  Nox_Block blk{5, data};
  ram.writes = 0;
  EXPECT_EQ(hap_OK, DiagHwPokeHWordBlockCmd(kBase + 0x100, &blk));
  EXPECT_EQ(2, ram.writes);
  EXPECT_EQ(0, std::memcmp(&ram.bytes[0x100], "abcd", 4));
  EXPECT_EQ(uint8_t(0x104), ram.bytes[0x104]);  // the fifth byte is dropped
  EXPECT_EQ(hap_OK, DiagHwPokeWordBlockCmd(kBase + 0x200, &blk));
  EXPECT_EQ(0, std::memcmp(&ram.bytes[0x200], "abcd", 4));
  EXPECT_EQ(hap_OK, DiagHwPokeByteBlockCmd(kBase + 0x301, &blk));
  EXPECT_EQ(0, std::memcmp(&ram.bytes[0x301], "abcde", 5));
  ram.writes = 0;
  EXPECT_EQ(hap_illegalParmValue, DiagHwPokeWordBlockCmd(kBase + 2, &blk));
  EXPECT_EQ(hap_illegalParmValue, DiagHwPokeByteBlockCmd(kBase + kSize - 4, &blk));
  EXPECT_EQ(0, ram.writes);
}

TEST(DiagHwAssemblies, AbsentAssembliesAreRefusedWithoutBeingTouched) {
  HardwareManager hw{HardwareManager::NoBoards{}};
  const char* text = nullptr;
  EXPECT_EQ(hap_OK, DiagHwInfoQuery(&hw, 2, &text));
  EXPECT_STREQ("HARDWARE NOT PRESENT", text);
  EXPECT_EQ(hap_OK, DiagHwInfoQuery(&hw, 0, &text));
  EXPECT_STREQ("Look at debug terminal output.", text);
  EXPECT_EQ(hap_illegalParmValue, DiagHwInfoCmd(&hw, 0, "x"));
  EXPECT_EQ(hap_illegalParmValue, DiagHwInfoCmd(&hw, 4, "x"));
  unsigned char priority = 0;
  uint32_t offset = 0;
  EXPECT_EQ(HAP_HARDWARE_MISSING, DiagHwHostProcBootVectorQuery(&hw, 1, &priority, &offset));
  EXPECT_EQ(HAP_HARDWARE_MISSING, DiagHwHostProcBootVectorCmd(&hw, 1, 2, 3));
  EXPECT_EQ(HAP_HARDWARE_MISSING, DiagHwHostProcRebootCmd(&hw));
  int8_t revision = 0;
  const Nox_IntAlignStruct board2{{2, 0, 0, 0}}, board3{{3, 0, 0, 0}};
  EXPECT_EQ(HAP_HARDWARE_MISSING, DiagHwDAPBoardRevQuery(&board2, &hw, &revision));
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, DiagHwDAPBoardRevQuery(&board3, &hw, &revision));
  EXPECT_EQ(hap_fail, DiagHwLatchValueCmd(nullptr, 1));
}

}  // namespace
