// Circular byte buffer: fills (partial, all-or-nothing, even), drains across the end, reads and
// writes at stored positions, segment records, purge and reset, trace entries.
#include "src/noxdrvr/drvrcore/src/cbuf.h"

#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"
#include "src/oslayer/oslayer.h"
#include "src/usb/usbhist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

// SetUp empties this list and TearDown demands that it is still empty, so a test that provokes an
// assertion has to clear it before it ends.
std::vector<std::string> g_asserts;
void recordAssert(const char* expr, const char*, int32_t) { g_asserts.push_back(expr); }

struct CallbackLog {
  int calls = 0;
};
// The argument is the &log_ that SetUp hands to cbuf_init; counting through it shows which
// operations report freed space and how often.
void onSpace(void* arg, Cbuf*) { ++static_cast<CallbackLog*>(arg)->calls; }

class CbufTest : public ::testing::Test {
 protected:
  static constexpr int32_t kSize = 128;
  void SetUp() override {
    freshPlatform();
    g_asserts.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    b_ = cbuf_init(nullptr, kSize, onSpace, &log_);
    ASSERT_NE(nullptr, b_);
    // A step of 7 gives 256 different byte values before the pattern repeats, so a copy taken from
    // an offset that is wrong by less than 256 does not compare equal.
    for (int i = 0; i < 512; ++i) src_[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  void TearDown() override {
    // The block to free is storage, not data: data is the aligned address inside it. It goes first
    // because it is reached through b_.
    std::free(b_->storage);
    std::free(b_);
    inet_setAssertHandler(previous_);
    // The streamed front() is evaluated only when the check fails, which means there is an entry
    // to show; with an empty list it is never reached.
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }
  // Moves both positions to `pos` with an empty buffer.
  void emptyAt(int32_t pos) {
    b_->inputGetPosition = b_->inputFillPosition = pos;
    // Equal positions can mean empty or full, and the count tells them apart. Setting it here
    // makes the buffer empty whatever was stored before.
    b_->count = 0;
  }
  // The copied count starts at -1, so a call that never writes its output cannot pass for one that
  // stored 0 bytes. The result code goes to last_ for the tests that check it.
  int32_t fill(int32_t n, uint32_t flags = 0, Cbuf_Segments* seg = nullptr, int32_t from = 0) {
    int32_t copied = -1;
    last_ = cbuf_fill(b_, src_ + from, n, flags, &copied, seg);
    return copied;
  }
  Cbuf* b_ = nullptr;
  CallbackLog log_;
  uint8_t src_[512];
  int32_t last_ = -1;
  inet_AssertHandler previous_ = nullptr;
};

TEST_F(CbufTest, InitAlignsZeroedStorage) {
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b_->data) % 32);
  EXPECT_GE(b_->data, b_->storage);
  // Aligning to 32 moves data at most 31 bytes past the start of storage.
  EXPECT_LT(b_->data, b_->storage + 32);
  for (int32_t i = 0; i < kSize; ++i) ASSERT_EQ(0, b_->data[i]);
  EXPECT_EQ(kSize, cbuf_getSpaceAvailable(b_));
}

// Without flags a fill takes what fits and is refused only when nothing does. CBUF_FILL_ALL
// refuses any cut, and CBUF_FILL_EVEN rounds down: 67 stored bytes leave 61 free, so 60 are taken,
// while 127 leave 1, which rounds to 0 and gives 73.
TEST_F(CbufTest, FillOutcomesByFreeSpaceAndFlags) {
  struct Row {
    const char* name;
    int32_t preFill;  // bytes stored before
    int32_t length;
    uint32_t flags;
    int32_t result, copied;
  };
  const Row rows[] = {
      {"fits", 0, 100, 0, 0, 100},
      {"partial into 60 free", 68, 100, 0, 0, 60},
      {"all-or-nothing into 60 free", 68, 100, CBUF_FILL_ALL, 73, 0},
      {"full buffer", 128, 1, 0, 73, 0},
      {"even with 61 free", 67, 100, CBUF_FILL_EVEN, 0, 60},
      {"even with 1 free", 127, 5, CBUF_FILL_EVEN, 73, 0},
      {"zero length", 0, 0, CBUF_FILL_ALL, 0, 0},
  };
  for (const Row& r : rows) {
    cbuf_reset(b_);
    if (r.preFill) {
      // Asserted, because the free space named by the row exists only if this first fill stored
      // everything.
      ASSERT_EQ(r.preFill, fill(r.preFill)) << r.name;
    }
    EXPECT_EQ(r.copied, fill(r.length, r.flags, nullptr, 100)) << r.name;
    EXPECT_EQ(r.result, last_) << r.name;
    EXPECT_EQ(r.preFill + r.copied, b_->count) << r.name;
  }
}

// An empty buffer at an odd fill position is moved back to 0 before bytes go in: from 33, the four
// bytes land at 0 to 3 and the fill position becomes 4. Other tests pass even positions to
// emptyAt, which a fill keeps.
TEST_F(CbufTest, EmptyBufferWithOddFillPositionRestartsAtZero) {
  emptyAt(33);
  EXPECT_EQ(4, fill(4));
  EXPECT_EQ(0, b_->inputGetPosition);
  EXPECT_EQ(4, b_->inputFillPosition);
  EXPECT_EQ(src_[0], b_->data[0]);
}

TEST_F(CbufTest, DrainAcrossTheEndCopiesBothPartsInOrder) {
  emptyAt(100);
  ASSERT_EQ(50, fill(50));  // 28 at the end, 22 at the start
  // 100 + 50 - 128 = 22. The drain below must leave its get position at the same place.
  EXPECT_EQ(22, b_->inputFillPosition);
  uint8_t out[64] = {};
  int32_t copied = -1;
  EXPECT_EQ(0, cbuf_drain(b_, out, 64, &copied));
  EXPECT_EQ(50, copied);
  EXPECT_EQ(0, std::memcmp(out, src_, 50));
  EXPECT_EQ(22, b_->inputGetPosition);
  EXPECT_EQ(0, b_->count);
  // Two copies were needed, but the drain calls back once for both.
  EXPECT_EQ(1, log_.calls);
}

TEST_F(CbufTest, DrainEndingAtRingEndWrapsGetPositionAndEmptyDrainStillCallsBack) {
  emptyAt(96);
  fill(32);
  // 96 + 32 is exactly 128, and a position is stored as 0 then, never as the buffer size.
  EXPECT_EQ(0, b_->inputFillPosition);
  uint8_t out[32];
  int32_t copied = -1;
  cbuf_drain(b_, out, 32, &copied);
  EXPECT_EQ(32, copied);
  EXPECT_EQ(0, b_->inputGetPosition);
  cbuf_drain(b_, out, 32, &copied);
  EXPECT_EQ(0, copied);
  EXPECT_EQ(2, log_.calls);
}

// Unlike a drain of an empty buffer, a request for 0 bytes while some are stored frees nothing and
// stays silent.
TEST_F(CbufTest, DrainOfNothingFromStoredBytesDoesNotCallBack) {
  fill(10);
  const int before = log_.calls;
  uint8_t out[4];
  int32_t copied = -1;
  cbuf_drain(b_, out, 0, &copied);
  EXPECT_EQ(0, copied);
  EXPECT_EQ(10, b_->count);
  EXPECT_EQ(before, log_.calls);
}

// Texts and values of the trace history since hist_init that begin with "cbuf_".
std::vector<std::pair<std::string, uint32_t>> cbufTrace() {
  std::vector<std::pair<std::string, uint32_t>> out;
  // The history is a ring: histidx is one past the newest entry and may be below histstart, hence
  // the modulo step and the test for inequality.
  for (uint32_t i = histstart; i != histidx; i = (i + 1) % HIST_SIZE)
    if (std::string(histbuf[i].text).rfind("cbuf_", 0) == 0) out.emplace_back(histbuf[i].text, histbuf[i].value);
  return out;
}
// A trace value has 32 bits, so expected addresses are cut to their low half on 64-bit targets
// too.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The callback argument decides the label: b_ has &log_ and is traced as tx, the second buffer has
// none and is traced as rx.
TEST_F(CbufTest, FillsDrainsAndReadsAreTracedAsTransmitOrReceive) {
  Cbuf* rx = cbuf_init(nullptr, kSize, nullptr, nullptr);  // no callback argument: receive
  ASSERT_NE(nullptr, rx);
  rx->inputGetPosition = rx->inputFillPosition = 101;   // empty at an odd position
  hist_init();
  int32_t copied = -1;
  ASSERT_EQ(0, cbuf_fill(rx, src_, 4, 0, &copied, nullptr));
  emptyAt(120);
  fill(16);  // wraps: 8 to the end, 8 from the start
  uint8_t out[16];
  cbuf_drain(b_, out, 16, &copied);
  ASSERT_EQ(16, copied);
  fill(4);
  EXPECT_EQ(0, cbuf_read(b_, out, 8, 2, &copied));
  // The odd position 101 gives the alignment entry, then position 0. The wrapped fill is traced
  // once, at 120, but the wrapped drain names both sources, at 120 and at the start. It leaves
  // position 8 (120 + 16 - 128), where the last fill and the read begin.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"cbuf_fill,empty,fill odd,fix align", HIST_NO_VALUE},
      {"cbuf_fill,rx,inputFillPosition", 0},
      {"cbuf_fill,tx,inputFillPosition", 120},
      {"cbuf_drain,tx,inputGetPosition", 120},
      {"cbuf_drain,tx,src", word(b_->data + 120)},
      {"cbuf_drain,tx,offset 0,src", word(b_->data)},
      {"cbuf_fill,tx,inputFillPosition", 8},
      {"cbuf_read,tx,startPos", 8},
  };
  EXPECT_EQ(expected, cbufTrace());
  std::free(rx->storage);
  std::free(rx);
}

// Each refusal returns 73, raises one assertion and traces its start position before the reason.
// The total is checked before the place: 11 bytes from 20 exceed the 10 stored, whereas 6 bytes
// from 26 pass that check and fail because only 4 remain up to 30.
TEST_F(CbufTest, RefusedReadsAndWritesTraceTheirReason) {
  struct Row {
    int32_t start, length;
    bool read;
    std::vector<std::pair<std::string, uint32_t>> reason;
  };
  // Stored: 10 bytes from position 20 to 30.
  const Row rows[] = {
      {20, 11, true, {{"cbuf_read,not enough nBytes", 10}}},
      {10, 2, true, {{"cbuf_read,INVALID startPos", 10}}},
      {40, 2, false, {{"cbuf_write,INVALID startPos Wrap case", 40}}},
      {26, 6, true, {{"cbuf_read,ERROR, not enough to read,bBytes", 4}, {"cbuf_read,ERROR, not enough to read,len", 6}}},
  };
  emptyAt(20);
  fill(10);
  for (const Row& r : rows) {
    hist_init();
    g_asserts.clear();
    uint8_t buf[16] = {};
    int32_t copied = -1;
    const int32_t result = r.read ? cbuf_read(b_, buf, r.start, r.length, &copied)
                                  : cbuf_write(b_, buf, r.start, r.length, &copied);
    EXPECT_EQ(73, result) << r.start;
    EXPECT_EQ(1u, g_asserts.size()) << r.start;
    std::vector<std::pair<std::string, uint32_t>> expected = {
        {r.read ? "cbuf_read,tx,startPos" : "cbuf_write,tx,startPos", uint32_t(r.start)}};
    expected.insert(expected.end(), r.reason.begin(), r.reason.end());
    EXPECT_EQ(expected, cbufTrace()) << r.start;
  }
  // TearDown would otherwise report the assertion of the last row.
  g_asserts.clear();
}

TEST_F(CbufTest, ReadAndWriteAtPositionsOfAWrappedBuffer) {
  emptyAt(20);
  fill(120);  // 108 to the end, 12 from the start; fill position 12
  ASSERT_EQ(12, b_->inputFillPosition);
  uint8_t out[12] = {};
  int32_t copied = -1;
  // 4 bytes at 100 before the end (position 28): one copy.
  EXPECT_EQ(0, cbuf_read(b_, out, 28, 4, &copied));
  EXPECT_EQ(4, copied);
  // Position 28 lies 8 bytes after the get position 20, so it holds src_[8]. In the same way 124
  // holds src_[104].
  EXPECT_EQ(0, std::memcmp(out, src_ + 8, 4));
  // 12 bytes from 4 before the end: 4 from the end, 8 from the start.
  EXPECT_EQ(0, cbuf_read(b_, out, 124, 12, &copied));
  EXPECT_EQ(0, std::memcmp(out, src_ + 104, 12));
  const uint8_t patch[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, cbuf_write(b_, patch, 125, 6, &copied));
  EXPECT_EQ(6, copied);
  EXPECT_EQ(0, std::memcmp(b_->data + 125, patch, 3));
  EXPECT_EQ(0, std::memcmp(b_->data, patch + 3, 3));
  // A write at a position replaces stored bytes in place; neither the count nor the get position
  // may move.
  EXPECT_EQ(120, b_->count);
  EXPECT_EQ(20, b_->inputGetPosition);
}

// With 128 bytes stored, get and fill position are both 64. A range check based on the positions
// alone would take this for an empty buffer and refuse the read.
TEST_F(CbufTest, ReadOfAFullBufferAtItsGetPositionSucceeds) {
  emptyAt(64);
  ASSERT_EQ(128, fill(128));
  uint8_t out[12];
  int32_t copied = -1;
  EXPECT_EQ(0, cbuf_read(b_, out, 64, 12, &copied));
  EXPECT_EQ(0, std::memcmp(out, src_, 12));
  EXPECT_EQ(0, cbuf_read(b_, out, 120, 12, &copied));  // wraps
  EXPECT_EQ(0, std::memcmp(out, src_ + 56, 12));
}

TEST_F(CbufTest, ReadBeyondStoredBytesIsRefused) {
  fill(10);
  uint8_t out[16];
  int32_t copied = -1;
  struct Row { int32_t start, length; };
  // More than is stored; a start inside with only 2 bytes left before 10; a start outside the
  // stored bytes.
  for (const Row& r : {Row{0, 11}, Row{8, 4}, Row{50, 2}}) {
    g_asserts.clear();
    EXPECT_EQ(73, cbuf_read(b_, out, r.start, r.length, &copied)) << r.start;
    EXPECT_EQ(0, copied);
    EXPECT_EQ(1u, g_asserts.size());
  }
  g_asserts.clear();
}

TEST_F(CbufTest, SegmentsRecordWrappedFillAndExtendSecondPiece) {
  emptyAt(100);
  Cbuf_Segments seg{};
  fill(40, 0, &seg);
  EXPECT_EQ(2u, seg.nElements);
  EXPECT_EQ(b_->data + 100, seg.start1);
  EXPECT_EQ(28u, seg.len1);
  EXPECT_EQ(b_->data, seg.start2);
  EXPECT_EQ(12u, seg.len2);
  // This fill starts at position 12, exactly where the second piece ends, so that piece grows from
  // 12 to 22 bytes and no third one is needed.
  fill(10, 0, &seg, 40);
  EXPECT_EQ(22u, seg.len2);
  EXPECT_EQ(50u, seg.nBytes);
}

TEST_F(CbufTest, FillNeedingAThirdSegmentStoresOnlyWhatTheRecordDescribes) {
  // One piece elsewhere, then a wrapping fill: only the part up to the end is recordable.
  emptyAt(100);
  Cbuf_Segments seg{};
  seg.nElements = 1;
  seg.start1 = src_;  // does not end where this fill starts
  seg.len1 = 4;
  seg.nBytes = 4;
  EXPECT_EQ(28, fill(40, 0, &seg));
  EXPECT_EQ(0, last_);
  EXPECT_EQ(2u, seg.nElements);
  EXPECT_EQ(28u, seg.len2);
  EXPECT_EQ(32u, seg.nBytes);
  EXPECT_EQ(28, b_->count);  // every stored byte is in the record
  // Two pieces, the second not ending here: nothing is stored and the caller keeps its bytes.
  b_->inputFillPosition = 10;
  b_->count = 28;
  const Cbuf_Segments before = seg;
  EXPECT_EQ(0, fill(5, 0, &seg));
  EXPECT_EQ(73, last_);
  EXPECT_EQ(28, b_->count);
  EXPECT_EQ(0, std::memcmp(&before, &seg, sizeof seg));
}

// The buffer has room for all 40 bytes, but the one free piece can describe just the 28 up to the
// end. All-or-nothing must then store none and leave the record as it was.
TEST_F(CbufTest, AllOrNothingFillRefusedWhenRecordCannotTakeItAll) {
  emptyAt(100);
  Cbuf_Segments seg{};
  seg.nElements = 1;
  seg.start1 = src_;
  seg.len1 = 4;
  EXPECT_EQ(0, fill(40, CBUF_FILL_ALL, &seg));
  EXPECT_EQ(73, last_);
  EXPECT_EQ(0, b_->count);
  EXPECT_EQ(1u, seg.nElements);
}

TEST_F(CbufTest, PurgeWrapsChecksItsCountAndCallsBackOnlyForBytes) {
  emptyAt(120);
  fill(20);
  EXPECT_EQ(0, cbuf_purge(b_, 0));
  EXPECT_EQ(0, log_.calls);
  // One more than the 20 stored, and a negative count: both are refused without an assertion, a
  // callback or a change of the count.
  EXPECT_EQ(73, cbuf_purge(b_, 21));
  EXPECT_EQ(73, cbuf_purge(b_, -1));
  EXPECT_EQ(20, b_->count);
  EXPECT_EQ(0, cbuf_purge(b_, 10));
  // 120 + 10 - 128 = 2.
  EXPECT_EQ(2, b_->inputGetPosition);
  EXPECT_EQ(10, b_->count);
  EXPECT_EQ(1, log_.calls);
}

TEST_F(CbufTest, ResetEmptiesKeepsBytesAndCallsBack) {
  emptyAt(10);
  fill(8);
  cbuf_reset(b_);
  EXPECT_EQ(0, b_->count);
  EXPECT_EQ(0, b_->inputGetPosition);
  EXPECT_EQ(0, b_->inputFillPosition);
  // Reset forgets the bytes by count and positions only; the storage is not cleared.
  EXPECT_EQ(src_[0], b_->data[10]);
  EXPECT_EQ(1, log_.calls);
}

TEST_F(CbufTest, SecondDrainWhileOneRunsIsAConsistencyFailure) {
  // Set by hand to look like a drain that has not finished; the next drain must notice it by an
  // assertion.
  b_->cbufGetInProgress = true;
  uint8_t out[4];
  int32_t copied = 0;
  cbuf_drain(b_, out, 4, &copied);
  EXPECT_EQ(1u, g_asserts.size());
  g_asserts.clear();
}

TEST(CbufConcurrent, FillerAndDrainerInTwoTasksKeepEveryByteInOrder) {
  freshPlatform();
  // 61 is not a multiple of the 17-byte fills or 13-byte drains, so the wrap falls at changing
  // places within a copy.
  Cbuf* b = cbuf_init(nullptr, 61, nullptr, nullptr);
  ASSERT_NE(nullptr, b);
  constexpr int kTotal = 20000;
  std::vector<uint8_t> got;
  got.reserve(kTotal);
  const int filler = taskSpawnFn("tFill", 100, 0, 16384, [&] {
    int sent = 0;
    uint8_t chunk[17];
    while (sent < kTotal) {
      const int n = std::min(17, kTotal - sent);
      // The pattern repeats after 251 bytes, not 61, so losing or repeating one whole ring of
      // bytes would show as a wrong value.
      for (int i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) % 251);
      int32_t copied = 0;
      cbuf_fill(b, chunk, n, 0, &copied, nullptr);
      // A fill may be partial. Advancing by the copied count makes the next chunk start at the
      // first byte not stored; advancing by n would lose the rest.
      sent += copied;
      // Lets the drainer run when the ring is full; the loop below does the same when it is empty.
      if (copied == 0) taskDelay(0);
    }
  });
  uint8_t out[13];
  while (static_cast<int>(got.size()) < kTotal) {
    int32_t copied = 0;
    cbuf_drain(b, out, 13, &copied);
    got.insert(got.end(), out, out + copied);
    if (copied == 0) taskDelay(0);
  }
  // The task uses b by reference, so it has to end before the buffer is freed.
  taskWaitEnd(filler, 500);
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ((i % 251), got[i]) << i;
  std::free(b->storage);
  std::free(b);
}

}  // namespace
