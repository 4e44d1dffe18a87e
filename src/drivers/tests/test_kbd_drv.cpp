// The keyboard device: the reader's wake-up rules (the full semaphores at creation, the
// sender-waiting hand-over before each wait) and the operations that do nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/memmgr.h"
#include "platform/semaphores.h"
#include "platform/tests/kernel_fixture.h"
#include "src/display/fifo.h"
#include "src/drivers/kbdDrv.h"

namespace {

class KbdDrvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { freshPlatform(); }
  void SetUp() override {
    mm = os_memMgrOpen();
    d = kbd_open(mm);
    ASSERT_NE(d, nullptr);
    fifo = fifo_open(mm, 1);
    d->keyFifo = fifo;
  }
  void TearDown() override {
    if (reader.joinable()) {
      queue(0);
      reader.join();
    }
    d->head.vectors->close(&d->head);
    fifo->close(fifo);
    mm->close(mm);
  }
  void queue(uint8_t code) {
    fifo->putIn(fifo, static_cast<char>(code));
    semGive(d->keySem);
  }
  int16_t read() { return d->head.getChar(&d->head); }
  // A reader on its own task; `got` holds its code once it returns.
  void startReader() {
    reader = std::thread([this] { got = read(); });
  }
  static bool available(SEM_ID s) { return semTake(s, NO_WAIT) == OK; }

  MemMgr* mm = nullptr;
  kbdDrv* d = nullptr;
  fifo_buffer* fifo = nullptr;
  std::thread reader;
  std::atomic<int16_t> got{-2};
};

TEST_F(KbdDrvTest, OpenNeedsAMemoryManager) {
  EXPECT_EQ(kbd_open(nullptr), nullptr);
  EXPECT_EQ(kbd_vectors.open(), nullptr) << "slot 0 opens nothing";
  EXPECT_EQ(d->head.vectors, &kbd_vectors);
  EXPECT_EQ(d->head.getChar, kbd_vectors.getChar) << "the fast path is the table's reader";
  EXPECT_EQ(d->senderWaiting.load(), 0);
}

TEST_F(KbdDrvTest, FirstReadFindsTheSemaphoreFullAndTheFifoEmpty) {
  EXPECT_EQ(read(), KBD_NO_KEY) << "returns at once";
  queue(0x47);
  EXPECT_EQ(read(), 0x47);
}

TEST_F(KbdDrvTest, ReadWaitsForTheNextCodeAndReturnsItAsAByte) {
  ASSERT_EQ(read(), KBD_NO_KEY);
  startReader();
  taskDelay(5);
  EXPECT_EQ(got.load(), -2) << "blocks on the key semaphore";
  queue(0xF0);
  reader.join();
  EXPECT_EQ(got.load(), 0xF0) << "a byte, never negative";
}

TEST_F(KbdDrvTest, ReaderReleasesAWaitingSenderBeforeItBlocks) {
  ASSERT_EQ(read(), KBD_NO_KEY);   // key semaphore now empty
  ASSERT_TRUE(available(d->releaseSem));  // the first sender's free pass, taken
  d->senderWaiting = 1;
  startReader();
  EXPECT_EQ(semTake(d->releaseSem, 200), OK) << "given before the reader waits";
  EXPECT_EQ(got.load(), -2) << "the reader is still waiting for a key";
  EXPECT_EQ(d->senderWaiting.load(), 0);
  queue(0x50);
  reader.join();
  EXPECT_EQ(got.load(), 0x50);
}

TEST_F(KbdDrvTest, ReaderLeavesTheReleaseSemaphoreAloneWithoutAWaitingSender) {
  ASSERT_TRUE(available(d->releaseSem));
  queue(0x50);
  EXPECT_EQ(read(), 0x50);
  EXPECT_FALSE(available(d->releaseSem));
  // Full at creation and not taken: still one pass, no more.
  kbdDrv* other = kbd_open(mm);
  other->keyFifo = fifo;
  EXPECT_EQ(other->head.getChar(&other->head), KBD_NO_KEY);
  EXPECT_TRUE(available(other->releaseSem));
  EXPECT_FALSE(available(other->releaseSem));
  other->head.vectors->close(&other->head);
}

TEST_F(KbdDrvTest, EveryOtherOperationSucceedsWithoutEffect) {
  Drvr_Handle* h = &d->head;
  const Drvr_Vectors* v = h->vectors;
  queue(0x44);
  uint8_t buffer[4] = {1, 2, 3, 4};
  const Drvr_CtrlBlock block = {24, 7};
  v->ungetChar(h);
  v->putChar(h, 'x');
  v->putChar(h, 300);
  v->putBlock(h, buffer, 4);
  v->putBlockUnbuff(h, buffer, 4);
  v->putCall(h, nullptr, nullptr);
  v->putWait(h);
  v->spollSet(h, 0xFF);
  v->spollClear(h, 0x01);
  v->spollEnSet(h, 0xFF);
  EXPECT_EQ(v->getBlock(h, buffer, 4), 0);
  EXPECT_EQ(buffer[0], 1) << "nothing read";
  EXPECT_EQ(v->control(h, &block), 0);
  EXPECT_EQ(v->status(h, &block), Drvr_Word{0});
  EXPECT_EQ(v->spollRead(h), 0);
  EXPECT_EQ(v->spollEnRead(h), 0);
  EXPECT_EQ(fifo->count, 1u) << "the queued code is untouched";
  EXPECT_EQ(read(), 0x44);
}

}  // namespace
