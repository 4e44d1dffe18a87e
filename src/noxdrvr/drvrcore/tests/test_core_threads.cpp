// Driver core with several tasks: blocked readers and writers released by device clear,
// disconnect, close, reset and end-of-file from another task within a bounded time; operation
// locks in arrival order; entries held back by a reset; mixed traffic for the race detector.
#include "src/noxdrvr/drvrcore/tests/fake_transport.h"

#include "platform/tasks.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr int kBound = 300;  // ticks (3 s) any release may take

class CoreThreads : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    openHandle(false);
  }
  // Starts a task that reads one character into `out`.
  int reader(std::atomic<int>* out, const char* name = "tReader") {
    return taskSpawnFn(name, 100, 0, 32768, [this, out] { *out = getChar(); });
  }
  bool ended(int tid) { return taskWaitEnd(tid, kBound) == OK; }
};

std::atomic<int> g_dcasCalls{0};
std::atomic<bool> g_readerDoneAtNotify{false};
std::atomic<bool>* g_readerDone = nullptr;
void dcasNotify(void*) {
  ++g_dcasCalls;
  if (g_readerDone && *g_readerDone) g_readerDoneAtNotify = true;
}

TEST_F(CoreThreads, DeviceClearReleasesBlockedReaderAndWriterOfOtherTasks) {
  g_dcasCalls = 0;
  g_readerDoneAtNotify = false;
  std::atomic<bool> readerDone{false};
  g_readerDone = &readerDone;
  h_->registerFunction(h_, "DCASNotify", reinterpret_cast<Drvr_Routine>(&dcasNotify), nullptr);
  wire_.setBlockWrites(true);
  std::atomic<int> got{-1};
  const int r = taskSpawnFn("tReader", 100, 0, 32768, [&] {
    got = getChar();
    readerDone = true;
  });
  const int w = taskSpawnFn("tWriter", 100, 0, 32768, [&] {
    const uint8_t data[] = "response";
    h_->vectors->putBlock(h_, data, 8);
  });
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked() && wire_.isWriterBlocked(); }));
  const ULONG t0 = tickGet();
  EXPECT_EQ(0, control(ioc_device_clear));
  EXPECT_TRUE(ended(r));
  EXPECT_TRUE(ended(w));
  EXPECT_LT(tickGet() - t0, static_cast<ULONG>(kBound));
  EXPECT_EQ(LEX_DCAS, got.load());
  EXPECT_EQ(1, g_dcasCalls.load());
  EXPECT_FALSE(g_readerDoneAtNotify.load());  // the notification ran before the reader woke
  int readerReports = 0;
  for (const auto& e : errors_.copy()) readerReports += e.error == 32 && e.operation == 14;
  EXPECT_EQ(1, readerReports);
  EXPECT_EQ("", wire_.bufferedCopy());
  g_readerDone = nullptr;
  // After the parser's release, input and output flow again.
  control(ioc_release_error);
  wire_.setBlockWrites(false);
  wire_.push("ok", true);
  EXPECT_EQ('o', getChar());
  const uint8_t again[] = {'y'};
  h_->vectors->putBlock(h_, again, 1);
  EXPECT_EQ("y", wire_.bufferedCopy());
}

TEST_F(CoreThreads, DeviceClearReleasesAReaderWaitingToFlushBehindABlockedWriter) {
  control(ioc_eom_parsed);  // the next read flushes, and needs the write side for it
  wire_.setBlockWrites(true);
  const uint8_t data[] = {'d'};
  const int w = taskSpawnFn("tWriter", 100, 0, 32768, [&] { h_->vectors->putBlock(h_, data, 1); });
  ASSERT_TRUE(eventually([&] { return wire_.isWriterBlocked(); }));
  std::atomic<int> got{-1};
  const int r = reader(&got);
  ASSERT_TRUE(eventually([&] {
    bool l = false;
    telsock_coreLockHndl(h_, 1000, &l);
    const int waiting = core()->writeWaitCnt;
    telsock_coreUnlockHndl(h_, &l);
    return waiting == 1;
  }));
  const int clearer = taskSpawnFn("tClear", 100, 0, 32768, [&] { control(ioc_device_clear); });
  ASSERT_TRUE(ended(clearer));
  EXPECT_TRUE(ended(w));
  EXPECT_TRUE(ended(r));
  EXPECT_EQ(LEX_DCAS, got.load());
}

TEST_F(CoreThreads, DeviceClearDropsInputReceivedBeforeIt) {
  wire_.push("OLD", true);
  control(ioc_device_clear);
  EXPECT_EQ(LEX_DCAS, getChar());
  control(ioc_release_error);
  wire_.push("NEW", true);
  EXPECT_EQ('N', getChar());
}

TEST_F(CoreThreads, SecondDeviceClearIsReportedAfterTheRelease) {
  g_dcasCalls = 0;
  h_->registerFunction(h_, "DCASNotify", reinterpret_cast<Drvr_Routine>(&dcasNotify), nullptr);
  control(ioc_device_clear);
  control(ioc_device_clear);
  EXPECT_EQ(1, g_dcasCalls.load());
  EXPECT_EQ(LEX_DCAS, getChar());
  control(ioc_release_error);
  EXPECT_EQ(2, g_dcasCalls.load());
  EXPECT_EQ(LEX_DCAS, getChar());
  control(ioc_release_error);
  EXPECT_EQ(2, g_dcasCalls.load());
  wire_.push("x", false);
  EXPECT_EQ('x', getChar());
}

TEST_F(CoreThreads, ResetWhileDeviceClearPendsClearsItWithoutASecondNotify) {
  g_dcasCalls = 0;
  h_->registerFunction(h_, "DCASNotify", reinterpret_cast<Drvr_Routine>(&dcasNotify), nullptr);
  control(ioc_device_clear);
  control(ioc_reset_driver, 0);
  EXPECT_EQ(0u, core()->driverState & DRVRSTATE_DCAS);
  control(ioc_release_error);  // nothing pending any more
  EXPECT_EQ(1, g_dcasCalls.load());
  wire_.push("r", false);
  EXPECT_EQ('r', getChar());
}

TEST_F(CoreFixture, UsbDeviceClearWaitsForAConditionReportInProgress) {
  openHandle(true);
  g_dcasCalls = 0;
  h_->registerFunction(h_, "DCASNotify", reinterpret_cast<Drvr_Routine>(&dcasNotify), nullptr);
  // The message-exchange layer reports an unterminated condition through the action mechanism.
  bool locked = false;
  ASSERT_EQ(0, usb_coreStartDrvrAction(h_, DRVRACT_UNTERM, 0x1FC10, 0x303, false, 0, &locked));
  usb_coreUnlockHndl(h_, &locked);
  std::atomic<bool> cleared{false};
  const int t = taskSpawnFn("tClear", 100, 0, 32768, [&] {
    control(ioc_device_clear);
    cleared = true;
  });
  taskDelay(5);
  EXPECT_FALSE(cleared.load());
  EXPECT_EQ(0, g_dcasCalls.load()) << "the device clear waits for the report";
  ASSERT_EQ(0, usb_coreEndDrvrAction(h_, DRVRACT_UNTERM, 0, &locked));
  usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(OK, taskWaitEnd(t, kBound));
  EXPECT_EQ(1, g_dcasCalls.load());
  EXPECT_NE(0u, core()->driverState & DRVRSTATE_DCAS);
  control(ioc_release_error);
  EXPECT_EQ(0u, core()->driverState & DRVRSTATE_DCAS);
}

std::vector<int> g_connected;
int32_t callout(Drvr_Handle*, uint8_t connected, void*) {
  g_connected.push_back(connected);
  return 0;
}

TEST_F(CoreThreads, DisconnectFromAnotherTaskEndsBlockedReaderWithEof) {
  g_connected.clear();
  telsock_coreConnectCallout(h_, callout, nullptr);
  std::atomic<int> got{-1};
  const int r = reader(&got);
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
  EXPECT_NE(0, status(ios_driver_status, 0) & DRVRSTATUS_READING);
  EXPECT_EQ(0, telsock_coreDisconnectDrvr(h_, false, nullptr));
  EXPECT_TRUE(ended(r));
  EXPECT_EQ(LEX_EOF, got.load());
  EXPECT_EQ((std::vector<int>{1, 0}), g_connected);
  EXPECT_EQ(LEX_EOF, getChar());
  EXPECT_EQ(LEX_EOF, getChar());
}

TEST_F(CoreThreads, PeerGoneSeenByTheReaderDisconnectsWhenItLeaves) {
  g_connected.clear();
  telsock_coreConnectCallout(h_, callout, nullptr);
  std::atomic<int> got{-1};
  const int r = reader(&got);
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
  {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.inputAbortErr = DRVR_ERR_DISCONNECT;  // the socket went away
    wire_.cv.notify_all();
  }
  EXPECT_TRUE(ended(r));
  EXPECT_EQ(LEX_EOF, got.load());
  EXPECT_EQ((std::vector<int>{1, 0}), g_connected);
  EXPECT_EQ(0u, core()->driverExitActions);
  EXPECT_NE(0u, core()->driverState & DRVRSTATE_DISCONNECT);
}

TEST_F(CoreThreads, CloseEndsBlockedReaderAndFreesTheHandle) {
  std::atomic<int> got{-1};
  const int r = reader(&got);
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
  const int before = keep_.released;
  h_->vectors->close(h_);
  EXPECT_TRUE(ended(r));
  EXPECT_EQ(LEX_EOF, got.load());
  EXPECT_GT(keep_.released, before);
  EXPECT_EQ(DRVRSTATE_CLOSED, core()->driverState);
  h_ = nullptr;
}

std::atomic<bool> g_calloutGate{true};
int32_t gatedCallout(Drvr_Handle*, uint8_t connected, void*) {
  if (!connected)
    while (!g_calloutGate) taskDelay(1);
  return 0;
}

// An action queued before the close began is woken after it (the close's task ranks higher):
// the close waits for that action instead of freeing the handle under it.
TEST_F(CoreThreads, CloseOutlastsAnActionThatWaitedBeforeIt) {
  g_calloutGate = false;
  telsock_coreConnectCallout(h_, gatedCallout, nullptr);
  auto locked = [&](auto read) {
    bool l = false;
    telsock_coreLockHndl(h_, 1000, &l);
    const auto value = read();
    telsock_coreUnlockHndl(h_, &l);
    return value;
  };
  auto delayed = [&] { return locked([&] { return core()->actionDelayCnt; }); };
  std::atomic<int> firstErr{-1}, secondErr{-1};
  auto disconnect = [&](std::atomic<int>* err) {
    return [this, err] { *err = telsock_coreDisconnectDrvr(h_, false, nullptr); };
  };
  const int first = taskSpawnFn("tFirst", 100, 0, 32768, disconnect(&firstErr));
  ASSERT_TRUE(eventually(
      [&] { return locked([&] { return (core()->driverState & DRVRACT_DISCONNECT) != 0; }); }));
  const int second = taskSpawnFn("tSecond", 150, 0, 32768, disconnect(&secondErr));
  ASSERT_TRUE(eventually([&] { return delayed() == 1; }));
  const int closer = taskSpawnFn("tClose", 50, 0, 32768, [&] { h_->vectors->close(h_); });
  ASSERT_TRUE(eventually([&] { return delayed() == 2; }));
  g_calloutGate = true;
  EXPECT_TRUE(ended(first));
  EXPECT_TRUE(ended(second));
  EXPECT_TRUE(ended(closer));
  EXPECT_EQ(0, firstErr.load());
  EXPECT_EQ(0, secondErr.load());  // it had waited, so the closing state let it through
  EXPECT_TRUE(coreAsserts().empty()) << coreAsserts().front();
  h_ = nullptr;
}

TEST_F(CoreThreads, ResetDeliversItsCharacterToABlockedReader) {
  struct Row {
    int32_t value;
    int16_t expected;
  };
  for (const Row& row : {Row{261, 261}, Row{0, LEX_EOF}, Row{-3, LEX_EOF}}) {
    std::atomic<int> got{-1};
    const int r = reader(&got);
    ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
    EXPECT_EQ(0, control(ioc_reset_driver, row.value));
    EXPECT_TRUE(ended(r));
    EXPECT_EQ(row.expected, got.load()) << row.value;
  }
  wire_.push("z", false);
  EXPECT_EQ('z', getChar());  // usable again
}

TEST_F(CoreThreads, EofTerminateEndsBlockedReader) {
  std::atomic<int> got{-1};
  const int r = reader(&got);
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
  EXPECT_EQ(0, control(ioc_eof_terminate));
  EXPECT_TRUE(ended(r));
  EXPECT_EQ(LEX_EOF, got.load());
  EXPECT_EQ(LEX_EOF, getChar());
}

TEST_F(CoreThreads, SecondReaderWaitsForTheFirstWhileAWriterDoesNot) {
  std::atomic<int> first{-1}, second{-1};
  const int r1 = reader(&first, "tR1");
  ASSERT_TRUE(eventually([&] { return wire_.isReaderBlocked(); }));
  const int r2 = reader(&second, "tR2");
  taskDelay(5);
  EXPECT_EQ(-1, second.load());
  h_->vectors->putChar(h_, 'w');  // the write side is free
  EXPECT_EQ("w", wire_.bufferedCopy());
  wire_.push("A", false);
  EXPECT_TRUE(ended(r1));
  EXPECT_EQ('A', first.load());
  wire_.push("B", false);
  EXPECT_TRUE(ended(r2));
  EXPECT_EQ('B', second.load());
}

TEST_F(CoreThreads, WritersQueuedBehindABlockedWriterAllFailWhenTheHandleCloses) {
  wire_.setBlockWrites(true);
  const uint8_t block[] = {'b'};
  std::vector<int> tids;
  tids.push_back(taskSpawnFn("tW0", 100, 0, 32768, [&] { h_->vectors->putBlock(h_, block, 1); }));
  ASSERT_TRUE(eventually([&] { return wire_.isWriterBlocked(); }));
  for (const char* n : {"tW1", "tW2", "tW3"})
    tids.push_back(taskSpawnFn(n, 100, 0, 32768, [&] { h_->vectors->putChar(h_, 'c'); }));
  ASSERT_TRUE(eventually([&] {
    bool l = false;
    telsock_coreLockHndl(h_, 1000, &l);
    const int waiting = core()->writeWaitCnt;
    telsock_coreUnlockHndl(h_, &l);
    return waiting == 3;
  }));
  h_->vectors->close(h_);  // its checks include writeWaitCnt back at 0
  for (int t : tids) EXPECT_TRUE(ended(t));
  int queuedFailures = 0;
  for (const auto& e : errors_.copy()) queuedFailures += e.error == 7 && e.operation == 20;
  EXPECT_EQ(3, queuedFailures);
  EXPECT_EQ(0, core()->writeWaitCnt);
  h_ = nullptr;
}

std::atomic<bool> g_gateOpen{true};
int32_t gatedReset(Drvr_Handle* h, int32_t phase, bool* locked) {
  if (phase == 1) {
    fake::unlockFor(h, locked);
    while (!g_gateOpen) taskDelay(1);
  }
  return fake::resetDriverExt(h, phase, locked);
}

TEST_F(CoreThreads, EntryDuringAResetWaitsAndThenProceeds) {
  g_gateOpen = false;
  ops_.resetDriverExt = gatedReset;
  const int resetter = taskSpawnFn("tReset", 100, 0, 32768, [&] { control(ioc_reset_driver, 0); });
  ASSERT_TRUE(eventually([&] {
    bool l = false;
    telsock_coreLockHndl(h_, 1000, &l);
    const bool running = (core()->driverState & DRVRACT_RESET) != 0;
    telsock_coreUnlockHndl(h_, &l);
    return running;
  }));
  std::atomic<bool> wrote{false};
  const int writer = taskSpawnFn("tLate", 100, 0, 32768, [&] {
    h_->vectors->putChar(h_, 'L');
    wrote = true;
  });
  taskDelay(5);
  EXPECT_FALSE(wrote.load());
  g_gateOpen = true;
  EXPECT_TRUE(ended(resetter));
  EXPECT_TRUE(ended(writer));
  EXPECT_EQ("L", wire_.bufferedCopy());
  EXPECT_EQ(0, core()->rstDrvrDelayCnt);
  ops_.resetDriverExt = fake::resetDriverExt;
}

TEST_F(CoreThreads, MixedTrafficKeepsEveryByteInOrder) {
  constexpr int kBytes = 400;
  std::string text;
  for (int i = 0; i < kBytes; ++i) text += static_cast<char>('a' + i % 26);
  for (int i = 0; i < kBytes; i += 40) wire_.push(text.substr(static_cast<size_t>(i), 40), false);
  std::string read;
  std::atomic<bool> stop{false};
  const int r = taskSpawnFn("tRd", 100, 0, 32768, [&] {
    while (static_cast<int>(read.size()) < kBytes) {
      if (read.size() % 3 == 0) {
        uint8_t b[7];
        // A block waits until it is full (or the message ends): never ask beyond the input.
        const int32_t want = std::min<int32_t>(7, kBytes - static_cast<int32_t>(read.size()));
        const int32_t n = h_->vectors->getBlock(h_, b, want);
        read.append(reinterpret_cast<char*>(b), static_cast<size_t>(n));
      } else {
        read += static_cast<char>(getChar());
      }
    }
  });
  const int w = taskSpawnFn("tWr", 100, 0, 32768, [&] {
    for (int i = 0; i < kBytes; ++i) h_->vectors->putChar(h_, static_cast<int16_t>('A' + i % 26));
  });
  const int s = taskSpawnFn("tSt", 100, 0, 32768, [&] {
    while (!stop) {
      h_->vectors->spollRead(h_);
      status(ios_inbuff_count);
      status(ios_driver_status, 1);
      h_->vectors->spollEnSet(h_, 0x10);
    }
  });
  EXPECT_TRUE(ended(r));
  EXPECT_TRUE(ended(w));
  stop = true;
  EXPECT_TRUE(ended(s));
  EXPECT_EQ(text, read);
  EXPECT_EQ(static_cast<size_t>(kBytes), wire_.bufferedCopy().size() + wire_.sentCopy().size());
}

}  // namespace
