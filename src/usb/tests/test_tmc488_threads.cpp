// The class layer with tasks that meet: a reader woken by an input abort, a writer that sleeps
// until completions free room, the interrupt-IN thread and its pacing, and close releasing
// blocked tasks.
#include "src/usb/tests/tmc488_fixture.h"

#include "platform/bus.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/core/register_file.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

namespace {

using scripted::lower;

constexpr int kBound = 300;  // ticks any release may take

// The EP8 FIFO data port with a gate that can hold the interrupt-IN thread inside its write.
class Ep8Port {
 public:
  Ep8Port() : file_("ep8", 2) {
    file_.setWriteHook([this](UINT32, int, UINT32 value) {
      uint32_t upper = 0, lower = 0;
      vxTimeBaseGet(&upper, &lower);
      std::unique_lock<std::mutex> g(m_);
      writes_.push_back(value);
      stamps_.push_back((static_cast<uint64_t>(upper) << 32) | lower);
      cv_.notify_all();
      cv_.wait(g, [this] { return open_; });
    });
    EXPECT_EQ(OK, busMap(TMC_EP8_FIFO_ADDRESS, 2, &file_, "ep8"));
  }
  ~Ep8Port() { busUnmap(TMC_EP8_FIFO_ADDRESS); }
  void setOpen(bool open) {
    std::lock_guard<std::mutex> g(m_);
    open_ = open;
    cv_.notify_all();
  }
  size_t count() {
    std::lock_guard<std::mutex> g(m_);
    return writes_.size();
  }
  std::vector<uint32_t> writes() {
    std::lock_guard<std::mutex> g(m_);
    return writes_;
  }
  std::vector<uint64_t> stamps() {
    std::lock_guard<std::mutex> g(m_);
    return stamps_;
  }

 private:
  sim::RegisterFile file_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  std::vector<uint32_t> writes_;
  std::vector<uint64_t> stamps_;
};

class Tmc488Threads : public Tmc488Fixture {
 protected:
  void SetUp() override {
    intInWriteStamps[0] = intInWriteStamps[1] = 0;
    port_ = std::make_unique<Ep8Port>();
    Tmc488Fixture::SetUp();
  }
  void TearDown() override {
    port_->setOpen(true);
    Tmc488Fixture::TearDown();
    port_.reset();
  }
  bool ended(int tid) { return taskWaitEnd(tid, kBound) == OK; }
  std::unique_ptr<Ep8Port> port_;
};

TEST_F(Tmc488Threads, InputAbortWakesABlockedReaderWithItsErrorAndClearsTheEndpointOnce) {
  std::atomic<int32_t> status{-1};
  const int r = taskSpawnFn("tReader", 100, 0, 32768, [&] { status = get().status; });
  ASSERT_TRUE(eventuallyLocked([&] { return rec_->appWaitingRx != 0; }));
  bool locked = false;
  EXPECT_EQ(0, tmc488_abortRead(rec_, 32, &locked));
  ASSERT_TRUE(ended(r));
  EXPECT_EQ(32, status.load());
  EXPECT_EQ(0, tmc488_abortRead(rec_, 32, &locked));
  EXPECT_EQ(1, count("stall 2"));
  EXPECT_EQ(1, count("drain 2"));
}

TEST_F(Tmc488Threads, ReaderBlockedInATransferWakesAsTheRestArrives) {
  const std::string data(3000, 'q');
  scripted::hostSendOut(1, data.substr(0, 1000), true, 3000);
  scripted::pumpIsr();
  std::string got;
  const int r = taskSpawnFn("tReader", 100, 0, 32768, [&] { got = readMessage(); });
  ASSERT_TRUE(eventuallyLocked([&] { return rec_->appWaitingRx != 0; }));
  scripted::hostSendRaw(std::vector<uint8_t>(data.begin() + 1000, data.end()));
  scripted::pumpIsr();
  ASSERT_TRUE(ended(r));
  EXPECT_EQ(data, got);
}

TEST_F(Tmc488Threads, BlockLargerThanTheFreeSpaceWaitsForCompletionsAndResumes) {
  std::string block(10000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13);
  std::atomic<int32_t> status{-1};
  const int w = taskSpawnFn("tWriter", 100, 0, 32768, [&] { status = put(block, true); });
  // The writer sleeps for room (the point where the transmit path signals RF_BLOCKED).
  EXPECT_TRUE(eventuallyLocked(
      [&] { return rec_->appWaitingTxToCopyData || rec_->appWaitingTxToCopyToken; }));
  std::string sent;
  bool eom = false;
  for (int tag = 1; !eom && tag < 200; ++tag) {
    ASSERT_TRUE(eventuallyLocked([&] { return rec_->itsValid == 0 && rec_->ItsInUse == 0; }));
    EXPECT_EQ(0, scripted::hostRequestIn(static_cast<uint8_t>(tag), 1500));
    ASSERT_TRUE(eventually([&] { return scripted::transferCount() > 0; }));
    const scripted::Transfer t = scripted::completeTransfer();
    sent += t.text();
    eom = t.eom();
  }
  ASSERT_TRUE(ended(w));
  EXPECT_EQ(0, status.load());
  EXPECT_TRUE(eom);
  EXPECT_EQ(block.size(), sent.size());
  EXPECT_TRUE(block == sent);
  EXPECT_FALSE(mav());
}

TEST_F(Tmc488Threads, ServiceRequestWhileTheQueueIsFullWaitsInTheStatusByte) {
  inHighSpeedConfig = 1;
  port_->setOpen(false);
  bool locked = false;
  tmc488_generateSRQ(rec_, 0x01, &locked);
  ASSERT_TRUE(eventually([&] { return port_->count() == 1; }));  // the thread is held
  for (int i = 0; i < 8; ++i) tmc488_generateSRQ(rec_, 0x02, &locked);
  EXPECT_EQ(8, msgQNumMsgs(rec_->intInQueue));
  EXPECT_EQ(0, rec_->m_StatusByte);
  tmc488_generateSRQ(rec_, 0x44, &locked);
  EXPECT_EQ(0x44, rec_->m_StatusByte);
  EXPECT_EQ(8, msgQNumMsgs(rec_->intInQueue));
  port_->setOpen(true);
  ASSERT_TRUE(eventually([&] { return port_->count() == 10; }));
  const auto w = port_->writes();
  EXPECT_EQ(0x8101u, w[0]);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(0x8102u, w[i]);
  EXPECT_EQ(0x8144u, w[9]);
  EXPECT_EQ(0, rec_->m_StatusByte);
  taskDelay(2);
  EXPECT_EQ(10u, port_->count());
}

TEST_F(Tmc488Threads, AtFullSpeedTheThirdNotificationWaits2000MicrosecondsAfterTheFirst) {
  inHighSpeedConfig = 0;
  bool locked = false;
  for (uint8_t b : {0x01, 0x02, 0x04}) tmc488_generateSRQ(rec_, b, &locked);
  ASSERT_TRUE(eventually([&] { return port_->count() == 3; }));
  const auto s = port_->stamps();
  const double firstToThird = computeMicroseconds(
      static_cast<uint32_t>(s[2] >> 32), static_cast<uint32_t>(s[2]),
      static_cast<uint32_t>(s[0] >> 32), static_cast<uint32_t>(s[0]));
  EXPECT_GE(firstToThird, 2000.0);
  EXPECT_EQ((std::vector<uint32_t>{0x8101, 0x8102, 0x8104}), port_->writes());
}

TEST_F(Tmc488Threads, CloseWakesABlockedReaderAndWriterAndEndsTheInterruptInThread) {
  std::atomic<int32_t> readStatus{-1}, writeStatus{-1};
  const int r = taskSpawnFn("tReader", 100, 0, 32768, [&] { readStatus = get().status; });
  const int w = taskSpawnFn("tWriter", 100, 0, 32768,
                            [&] { writeStatus = put(std::string(3 * txSize(), 'w'), true); });
  ASSERT_TRUE(eventuallyLocked([&] { return rec_->appWaitingRx && rec_->appWaitingTxToCopyData; }));
  const int thread = rec_->intInThreadId;
  ASSERT_NE(0, thread);
  Tmc488Interface* rec = rec_;
  rec_ = nullptr;
  EXPECT_EQ(0, tmc488_close(rec));
  EXPECT_TRUE(ended(r));
  EXPECT_TRUE(ended(w));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, readStatus.load());
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, writeStatus.load());
  EXPECT_EQ(0, inet_isThreadAlive(thread));
  EXPECT_EQ(nullptr, hTmc488);
}

}  // namespace

namespace {

// A seeded host that mixes complete and cut transfers, triggers, aborts naming the right or a
// wrong bTag, and bus suspends, while a reader task consumes. No sequence may reach a
// consistency stop, and the stream stays in step: the final message arrives intact.
TEST_F(Tmc488Threads, RandomHostSequencesNeverStopTheLayer) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::mutex m;
    std::string received;
    int triggers = 0;
    std::atomic<bool> readerDone{false};
    bool locked = false;
    tmc488_abortReadClear(rec_, &locked);
    unlockIfHeld(&locked);
    const int r = taskSpawnFn("tReader", 100, 0, 32768, [&] {
      for (;;) {
        const Piece p = get();
        if (p.status != 0) break;
        std::lock_guard<std::mutex> g(m);
        if (p.isBytes) received += p.bytes;
        else ++triggers;
      }
      readerDone = true;
    });
    uint8_t tag = 0;
    uint8_t currentTag = 0;
    std::vector<uint8_t> outstanding;  // the rest of a cut transfer, not yet sent
    auto nextTag = [&] {
      if (++tag == 0) tag = 1;
      return tag;
    };
    for (int step = 0; step < 150; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (!outstanding.empty()) {
        // A host's abort or a bus suspend comes after the cut transfer's first packet has
        // reached the device; here the device takes the header in when its reader asks, so
        // wait for that (else the device knows no transfer to cut and the rest reads as one).
        if (op >= 5) {
          ASSERT_TRUE(eventually([&] {
            scripted::pumpIsr();
            return underLock([&] { return bulkOutTransferInProgress && currentBulkOutHeaderWithOTS[1] == currentTag; });
          })) << "step " << step;
        }
        if (op < 5) {
          scripted::hostSendRaw(outstanding);
          outstanding.clear();
        } else if (op < 8) {
          uint8_t response[2] = {};
          const uint8_t named = op == 5 ? static_cast<uint8_t>(currentTag + 1) : currentTag;
          const uint8_t setup[8] = {0xA2, 1, named, 0, 2, 0, 2, 0};
          tmc488_initiateAbortBulkOut(rec_, setup, response);
          if (response[0] == 0x01) outstanding.clear();
        } else {
          // A suspend cuts the transfer the device is moving; the host's is cut if it is that one.
          const bool mine = underLock([&] {
            return bulkOutTransferInProgress && currentBulkOutHeaderWithOTS[1] == currentTag;
          });
          tmc488_suspendBulkOutActions();
          tmc488_resumeBulkOutActions();
          if (mine) outstanding.clear();
        }
      } else if (op < 7) {
        const uint32_t size = 1 + rng() % 3000;
        std::vector<uint8_t> bytes =
            scripted::header(TMC_MSG_DEV_DEP_MSG_OUT, currentTag = nextTag(), size, rng() % 2);
        for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
        bytes.resize(bytes.size() + (4 - size % 4) % 4, 0);
        const size_t cut = op < 4 ? bytes.size() : 12 + rng() % (bytes.size() - 12);
        outstanding.assign(bytes.begin() + static_cast<long>(cut), bytes.end());
        bytes.resize(cut);
        scripted::hostSendRaw(bytes);
      } else if (op < 9) {
        scripted::hostSendTrigger(nextTag());
      } else {
        uint8_t response[2] = {};
        const uint8_t setup[8] = {0xA2, 1, static_cast<uint8_t>(rng()), 0, 2, 0, 2, 0};
        tmc488_initiateAbortBulkOut(rec_, setup, response);
      }
      scripted::pumpIsr();
    }
    if (!outstanding.empty()) scripted::hostSendRaw(outstanding);
    scripted::hostSendOut(nextTag(), "#FINAL#", true);
    scripted::pumpIsr();
    EXPECT_TRUE(eventually([&] {
      scripted::pumpIsr();
      std::lock_guard<std::mutex> g(m);
      return received.size() >= 7 && received.compare(received.size() - 7, 7, "#FINAL#") == 0;
    }, 500)) << "state " << rec_->rxBufState << " count " << rec_->rxBuf->count << " BOTIP "
              << int(bulkOutTransferInProgress) << " nFifo " << nFifoBytesToDrain << " held "
              << int(needToCopyHeader) << " fifo " << lower().fifo.size() << " ts "
              << rec_->nTransferred << " tail " << received.substr(received.size() > 40 ? received.size() - 40 : 0)
              << " waiting " << int(rec_->appWaitingRx) << " err " << rec_->rxAbortError;
    EXPECT_EQ(0, tmc488_abortRead(rec_, 23, &locked));
    EXPECT_TRUE(ended(r));
    EXPECT_TRUE(readerDone.load());
    EXPECT_EQ(stopsAtStart_, histStopCount.load());
    bool l2 = false;
    tmc488_discardRead(rec_, &l2);
    unlockIfHeld(&l2);
  }
}

}  // namespace
