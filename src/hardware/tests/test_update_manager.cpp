/*
 * Checks how UpdateManager::BuildDefBlockImage moves a block of declared length from a driver
 * stream into a buffer. A fake stream hands out a set number of bytes, answers a character read
 * with a chosen token, and records character reads and control codes. Board supplies the buffer
 * and exposes the received count and the device-clear flag, which lets the tests tell complete,
 * shortened and refused blocks apart.
 */
#include "src/hardware/UpdateManager.h"

#include "framework/happenings.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A stream that delivers `available` bytes of a block, then reports `token`.
struct FakeStream {
  // Must stay the first member: self() turns a pointer to this handle back into a pointer to the
  // whole FakeStream.
  Drvr_Handle head;
  int32_t available = 0;
  int16_t token = LEX_END;
  int charReads = 0;
  std::vector<int32_t> controls;
};

FakeStream* self(Drvr_Handle* h) { return reinterpret_cast<FakeStream*>(h); }
int16_t fakeGetChar(Drvr_Handle* h) {
  self(h)->charReads++;
  return self(h)->token;
}
// Hands out the smaller of the request and what is left, and deducts it: 40 asked of 64 leaves 24.
// A count below the request is how the reader notices a short block.
int32_t fakeGetBlock(Drvr_Handle* h, uint8_t* buffer, int32_t max) {
  const int32_t n = std::min(max, self(h)->available);
  std::memset(buffer, 0xA5, static_cast<size_t>(n));
  self(h)->available -= n;
  return n;
}
int32_t fakeControl(Drvr_Handle* h, const Drvr_CtrlBlock* block) {
  self(h)->controls.push_back(block->code);
  return 0;
}
Drvr_Vectors fakeVectors() {
  Drvr_Vectors v{};
  v.getChar = fakeGetChar;
  v.getBlock = fakeGetBlock;
  v.control = fakeControl;
  return v;
}
const Drvr_Vectors kVectors = fakeVectors();

// The overrides give fixed answers, as the tests call only BuildDefBlockImage.
class Board : public UpdateManager {
 public:
  Board() : UpdateManager(nullptr, 0, false) {}
  HapCode UpdateInit(DiagUpdateImage, long, long) override { return hap_OK; }
  HapCode UpdateBlock(long*) override { return hap_OK; }
  bool UpdateDone(bool) override { return true; }
  long GetSectorSize() override { return -1; }
  // Keeps the pointer, not a copy, so the buffer must outlive its use by the board.
  void Give(unsigned char* b, size_t n) {
    blockBuffer = b;
    blockBufferSize = n;
  }
  long Received() const { return receivedCount; }
  bool DeviceClear() const { return deviceClearFlag; }
};

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream.head.getChar = fakeGetChar;
    stream.head.vectors = &kVectors;
    board.Give(buffer, sizeof buffer);
  }
  FakeStream stream;
  Board board;
  unsigned char buffer[64] = {};
};

TEST_F(UpdateManagerTest, CompleteBlockIsReadWithoutAskingWhy) {
  stream.available = 64;
  // 40 of the 64 available bytes are wanted: index 39 is the last one written and index 40 keeps
  // its zero.
  Scpi_BlockInput block{40};
  EXPECT_EQ(hap_OK, board.BuildDefBlockImage(&block, &stream.head));
  EXPECT_EQ(40, board.Received());
  EXPECT_EQ(0xA5, buffer[39]);
  EXPECT_EQ(0, buffer[40]);
  EXPECT_EQ(0, stream.charReads);
  EXPECT_TRUE(stream.controls.empty());
}

TEST_F(UpdateManagerTest, ShortBlockIsExplainedByThePseudoCharacter) {
  // Three tokens release the error: LEX_DCAS, LEX_UNTERM and LEX_INTERRUPT. LEX_DCAS returns
  // hap_OK although the block is short, so only the device-clear flag tells it from a complete
  // one.
  struct Case {
    int16_t token;
    HapCode result;
    bool released;
    bool deviceClear;
  } cases[] = {
      {LEX_END, hap_badBlock, false, false},    {LEX_NL_END, hap_badBlock, false, false},
      {LEX_GET, hap_fail, false, false},        {LEX_DCAS, hap_OK, true, true},
      {LEX_UNTERM, hap_unterminated, true, false}, {LEX_INTERRUPT, hap_interrupted, true, false},
      {LEX_EOF, hap_fail, false, false},        {LEX_PROCINTR, hap_fail, false, false},
      {'A', hap_badBlock, false, false},        {300, hap_badBlock, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // A new stream and board for each case, since the counters, codes and flag would otherwise
    // carry over.
    FakeStream s;
    s.head.getChar = fakeGetChar;
    s.head.vectors = &kVectors;
    s.available = 10;
    s.token = c.token;
    Board b;
    unsigned char buf[32];
    b.Give(buf, sizeof buf);
    Scpi_BlockInput block{32};
    EXPECT_EQ(c.result, b.BuildDefBlockImage(&block, &s.head));
    EXPECT_EQ(10, b.Received());
    EXPECT_EQ(1, s.charReads);
    EXPECT_EQ(c.released ? std::vector<int32_t>{ioc_release_error} : std::vector<int32_t>{}, s.controls);
    EXPECT_EQ(c.deviceClear, b.DeviceClear());
  }
}

TEST_F(UpdateManagerTest, BlockWithoutBufferOrLargerThanItIsRefusedAndDropped) {
  stream.available = 1000;
  // One byte more than the 64-byte buffer. Nothing is stored, yet all 65 bytes are taken off the
  // stream, which leaves it at what follows the block.
  Scpi_BlockInput tooLong{65};
  EXPECT_EQ(hap_badBlock, board.BuildDefBlockImage(&tooLong, &stream.head));
  EXPECT_EQ(0, board.Received());
  EXPECT_EQ(0, buffer[0]);
  EXPECT_EQ(1000 - 65, stream.available);  // its data dropped, the rest of the stream untouched
  Board noBuffer;
  Scpi_BlockInput block{8};
  EXPECT_EQ(hap_badBlock, noBuffer.BuildDefBlockImage(&block, &stream.head));
  EXPECT_EQ(0, stream.charReads);
}

TEST_F(UpdateManagerTest, BlockIsRefusedWhenTheBufferHasNoDeclaredSize) {
  stream.available = 1000;
  unsigned char small[4] = {};
  Board undeclared;
  // A buffer with size 0 counts as no room at all, even though the pointer is valid.
  undeclared.Give(small, 0);
  Scpi_BlockInput block{64};
  EXPECT_EQ(hap_badBlock, undeclared.BuildDefBlockImage(&block, &stream.head));
  EXPECT_EQ(0, undeclared.Received());
  EXPECT_EQ(0, small[0]);
}

TEST_F(UpdateManagerTest, LengthBeyondTheStreamCountIsRefusedUnread) {
  // A length the stream's 32-bit count cannot carry must not be cut down to one that fits.
  stream.available = 1000;
  static unsigned char big[1];
  Board huge;
  huge.Give(big, static_cast<size_t>(1) << 40);
  // Cut to 32 bits this length would be 8 and look acceptable. The declared buffer size of 1 << 40
  // lets it pass a check against the buffer, so the refusal has to come from the stream's count.
  Scpi_BlockInput block{(1L << 32) + 8};
  EXPECT_EQ(hap_badBlock, huge.BuildDefBlockImage(&block, &stream.head));
  EXPECT_EQ(0, huge.Received());
  EXPECT_EQ(0, big[0]);
}

}  // namespace
