#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

namespace {

using Link = DAPHostToDSPCtrl;

class LinkTest : public LinkFixture {
 protected:
  UINT32 controlWord() { return board().bar1Written(0x000); }
  bool fifoTransmit() { return (controlWord() >> 8) & 1; }
  // Echo exchange: 0x4000 stores, 0x4001 reads back.
  bool echo(UINT32 value, UINT32* back) {
    if (!link->SendMessage(message(0x4000, {value}))) return false;
    DAPMsg* m = new DAPMsg(0x4001);
    if (!link->RPCSendMessage(m, 0x8000)) return false;
    *back = m->data[0];
    delete m;
    return true;
  }
};

std::vector<UINT32> countingWords(UINT32 type, UINT32 size, UINT32 first = 1) {
  std::vector<UINT32> v{type, size};
  for (UINT32 i = 0; i < size; ++i) v.push_back(first + i);
  return v;
}

TEST_F(LinkTest, ShortMessagesUseTheDualPortMemoryLongOnesTheFifo) {
  fitDefault();
  EXPECT_EQ(DAPLinkFifoCtrl::NOT_SET, link->GetLinkFifo()->GetDirection());
  // 512 words: dual-port memory, the FIFO turned to RECEIVE by the first message.
  ASSERT_TRUE(link->SendMessage(counting(0x4005, 512)));
  EXPECT_EQ(DAPLinkFifoCtrl::RECEIVE, link->GetLinkFifo()->GetDirection());
  EXPECT_FALSE(fifoTransmit());
  EXPECT_EQ(countingWords(0x4005, 512), dsp().lastHostMessage());
  EXPECT_EQ(512u, board().dualPort().peek(4 * 511, 4));
  EXPECT_EQ(0u, dsp().statistics().fifoMessages);
  // 513 words: through the FIFO, turned to TRANSMIT, closed by the end word.
  ASSERT_TRUE(link->SendMessage(counting(0x4005, 513, 1000)));
  EXPECT_EQ(DAPLinkFifoCtrl::TRANSMIT, link->GetLinkFifo()->GetDirection());
  EXPECT_TRUE(fifoTransmit());
  EXPECT_EQ(countingWords(0x4005, 513, 1000), dsp().lastHostMessage());
  EXPECT_EQ(0xDEADBEEFu, board().bar1Written(0x050));
  EXPECT_EQ(1u, dsp().statistics().fifoMessages);
  // The next short message turns the FIFO back towards the host.
  ASSERT_TRUE(link->SendMessage(new DAPMsg(0x1001)));
  EXPECT_EQ(DAPLinkFifoCtrl::RECEIVE, link->GetLinkFifo()->GetDirection());
}

TEST_F(LinkTest, ASizeZeroMessageMovesNoData) {
  fitDefault();
  board().dualPort().poke(0, 4, 0x12345678);
  const size_t inUse = busMemInUse();
  ASSERT_TRUE(link->SendMessage(new DAPMsg(0x1004)));
  EXPECT_EQ((std::vector<UINT32>{0x1004, 0}), dsp().lastHostMessage());
  EXPECT_EQ(0x12345678u, board().dualPort().peek(0, 4));
  EXPECT_EQ(0u, board().bar0Word(0x024));
  EXPECT_EQ(2u, link->GetDSPProcessingState());  // idle
  EXPECT_EQ(inUse, busMemInUse());
}

TEST_F(LinkTest, EchoAndProcessingState) {
  fitDefault();
  UINT32 back = 0;
  ASSERT_TRUE(echo(0xDEADBEEF, &back));
  EXPECT_EQ(0xDEADBEEFu, back);
  struct Case {
    UINT32 type, state;
  };
  // Without trigger data a run arms nothing: idle (2); paused 3.
  for (const Case& c : {Case{0x1001, 2}, Case{0x1002, 3}, Case{0x1003, 2}, Case{0x1004, 2}}) {
    ASSERT_TRUE(link->SendMessage(new DAPMsg(c.type)));
    EXPECT_EQ(c.state, link->GetDSPProcessingState()) << std::hex << c.type;
  }
}

TEST_F(LinkTest, StaleRepliesAreFreedBeforeTheRealOne) {
  fitDefault();
  const size_t inUse = busMemInUse();
  // A stale message and then one of the expected type wait in the queue.
  dsp().postUnasked(0x8004, {1, 2, 3});
  dsp().postUnasked(0x8000, {77});
  ASSERT_TRUE(eventually([&] { return dsp().statistics().posted == 2 && board().bar0Word(0x02C) == 0; }));
  taskDelay(2);
  LogCapture log;
  DAPMsg* m = message(0x4000, {5});  // itself answered by nothing
  ASSERT_TRUE(link->RPCSendMessage(m, 0x8000));
  EXPECT_EQ(77u, m->data[0]);
  delete m;
  EXPECT_NE(std::string::npos,
            log.text().find("RPCSendMessage(): Unexpected DSP message type: was 0x00008004, expected 0x00008000."));
  EXPECT_EQ(inUse, busMemInUse());
}

TEST_F(LinkTest, OnlyStaleRepliesGiveFalse) {
  fitDefault();
  const size_t inUse = busMemInUse();
  dsp().postUnasked(0x8005, {9});
  ASSERT_TRUE(eventually([&] { return dsp().statistics().posted == 1 && board().bar0Word(0x02C) == 0; }));
  taskDelay(2);
  LogCapture log;
  DAPMsg* m = message(0x4000, {5});  // answered by nothing
  EXPECT_FALSE(link->RPCSendMessage(m, 0x8000));
  EXPECT_EQ(nullptr, m);
  EXPECT_TRUE(eventually([&] { return log.text().find("was 0x00008005, expected 0x00008000") != std::string::npos; }))
      << log.text();
  EXPECT_EQ(inUse, busMemInUse());
}

struct CauseRecord {
  std::atomic<int> calls{0};
  std::atomic<bool> atInterruptLevel{false};
  std::atomic<UINT32> msgr3{0xFFFFFFFF};
  sim::DapBoard* board = nullptr;
};

void recordCause(void* argument) {
  auto* r = static_cast<CauseRecord*>(argument);
  r->atInterruptLevel = intContext() == TRUE;
  r->msgr3 = r->board->bar0Word(0x02C);
  ++r->calls;
}

TEST_F(LinkTest, CauseSevenGivesMessageCallbackAndStatus) {
  fitDefault();
  CauseRecord rec;
  rec.board = &board();
  ASSERT_TRUE(link->RegisterMeasCompleteClbk(recordCause, &rec));
  // A reply (0x2), then completion (0x1) and a status (0x4) while the host is served in order.
  LogCapture log;
  dsp().postStatus(1);
  dsp().postMeasComplete();
  DAPMsg* m = new DAPMsg(0x4001);
  ASSERT_TRUE(link->RPCSendMessage(m, 0x8000));
  delete m;
  ASSERT_TRUE(eventually([&] { return rec.calls == 1; }));
  EXPECT_TRUE(rec.atInterruptLevel);
  EXPECT_EQ(0u, rec.msgr3.load());  // the cause word was cleared before the callback ran
  ASSERT_TRUE(eventually([&] { return log.text().find("DSP_STATUS_HOST_MSG_INVALID") != std::string::npos; }));
  // All three bits in one interrupt, in the handler's order. The board's own interrupt is shut
  // out while the test plays the handler: intLock waits for a routine still running (the
  // reply's, which ends by clearing the DSP's status) and starts none until it is given back.
  const int key = intLock();
  board().setBar0Word(0x020, 0x8000);
  board().setBar0Word(0x024, 0);
  board().setBar0Word(0x028, 0);
  board().setBar0Word(0x02C, 0x7);
  DAPHostToDSPCtrl::InterruptHandlerW(0);  // DSP Interrupt Status is 0: nothing happens
  EXPECT_EQ(0x7u, board().bar0Word(0x02C));
  EXPECT_EQ(1, rec.calls.load());
  board().setBar0Word(0x02C, 0);
  intUnlock(key);
}

TEST_F(LinkTest, InterruptWithoutDspStatusChangesNothing) {
  fitDefault();
  CauseRecord rec;
  rec.board = &board();
  link->RegisterMeasCompleteClbk(recordCause, &rec);
  board().setBar0Word(0x02C, 0x5);
  DAPHostToDSPCtrl::InterruptHandlerW(0);
  EXPECT_EQ(0x5u, board().bar0Word(0x02C));
  EXPECT_EQ(0, rec.calls.load());
}

TEST_F(LinkTest, UnknownTypePostsStatusOne) {
  fitDefault();
  LogCapture log;
  ASSERT_TRUE(link->SendMessage(new DAPMsg(0x4002)));
  EXPECT_TRUE(eventually([&] {
    return log.text().find("DAPHostToDSPCtrl::StatusTask(): DSP status = DSP_STATUS_HOST_MSG_INVALID.") !=
           std::string::npos;
  }));
}

TEST_F(LinkTest, RegisteringKeepsThePreviousPair) {
  fitDefault();
  int a = 0, b = 0;
  auto f = [](void*) {};
  Link::MeasCompleteClbk prev = nullptr;
  void* prevArg = &b;
  EXPECT_TRUE(link->RegisterMeasCompleteClbk(f, &a, &prev, &prevArg));
  EXPECT_NE(nullptr, prev);  // the do-nothing callback
  EXPECT_EQ(nullptr, prevArg);
  EXPECT_TRUE(link->RegisterMeasCompleteClbk(recordCause, &b));  // null out-pointers
  EXPECT_TRUE(link->RegisterMeasCompleteClbk(f, nullptr, &prev, &prevArg));
  EXPECT_EQ(&recordCause, prev);
  EXPECT_EQ(&b, prevArg);
}

TEST_F(LinkTest, MeasCompleteWaitSignalAndCancel) {
  fitDefault();
  // A lone cancel leaves nothing behind.
  link->CancelWaitDSPMeasComplete();
  link->SignalDSPMeasComplete();
  std::atomic<long> result{-1};
  std::thread waiter([&] { result = long(link->WaitDSPMeasComplete()); });
  taskDelay(5);
  EXPECT_EQ(-1, result.load());
  link->SignalDSPMeasComplete();
  waiter.join();
  EXPECT_EQ(1, result.load());
  std::thread cancelled([&] { result = long(link->WaitDSPMeasComplete()); });
  ASSERT_TRUE(eventually([&] { return result == 1 && taskDelay(1) == OK; }));
  taskDelay(3);
  link->CancelWaitDSPMeasComplete();
  cancelled.join();
  EXPECT_EQ(0, result.load());
}

struct FaultCase {
  const char* name;
  sim::DspFault fault;
  unsigned long size;     // of the message sent
  const char* message;    // expected in the log
  Link::ErrorCounters counters;
};

class LinkFaultTest : public LinkFixture, public ::testing::WithParamInterface<FaultCase> {};

bool sameCounters(const Link::ErrorCounters& a, const Link::ErrorCounters& b) {
  return a.virpt == b.virpt && a.virptRetry == b.virptRetry && a.readyForMsg == b.readyForMsg &&
         a.readyForDMA == b.readyForDMA && a.abortDMA == b.abortDMA && a.fifo == b.fifo && a.receive == b.receive;
}

std::string show(const Link::ErrorCounters& c) {
  char t[128];
  std::snprintf(t, sizeof t, "virpt %u retry %u msg %u dma %u abort %u fifo %u receive %u", c.virpt, c.virptRetry,
                c.readyForMsg, c.readyForDMA, c.abortDMA, c.fifo, c.receive);
  return t;
}

TEST_P(LinkFaultTest, SendFaultsGiveTheirMessageAndCounter) {
  const FaultCase& c = GetParam();
  fitDefault();
  dsp().setFault(c.fault);
  LogCapture log;
  bool result = true;
  // Each of these ends in an assertion, which suspends the sender.
  EXPECT_FALSE(runsToEnd([&] { result = link->SendMessage(counting(0x4005, c.size)); }));
  EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
  EXPECT_TRUE(sameCounters(c.counters, link->GetErrorCounters())) << show(link->GetErrorCounters());
  // The suspended sender did not keep the board lock.
  EXPECT_TRUE(runsToEnd([&] {
    assembly->Lock();
    assembly->Unlock();
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFaultTest,
    ::testing::Values(
        FaultCase{"VirptNeverCleared", sim::DspFault::VirptNeverCleared, 4,
                  "WaitDSPReadyForMessage(): Timeout waiting for VIRPT done.", {1, 2, 0, 0, 0, 0, 0}},
        FaultCase{"TransferBusy", sim::DspFault::TransferBusy, 4,
                  "WaitDSPReadyForMessage(): Timeout waiting for DSP DMAs (0x00000400).", {0, 0, 2, 0, 2, 0, 0}},
        FaultCase{"NotReadyForFifo", sim::DspFault::NotReadyForFifo, 600,
                  "WaitDSPReadyForDMA(): Timeout waiting for DSP DMAs (0x00000000).", {0, 0, 0, 2, 2, 0, 0}},
        FaultCase{"FifoNotDrained", sim::DspFault::FifoNotDrained, 600,
                  "SendMessage(): linkFifo->SetDirection() failed.", {0, 0, 0, 0, 0, 1, 0}}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(LinkTest, ReceiveFaultCountsAndDropsTheMessage) {
  fitDefault();
  // A long reply whose DMA never completes.
  ASSERT_TRUE(link->SendMessage(message(0x4003, {0, 600})));
  dmaController.setFault(2, sim::HostDmaController::Fault::NeverComplete);
  DAPHostToDSPCtrl::SetReplyTimeout(1500);
  LogCapture log;
  DAPMsg* m = new DAPMsg(0x4004);
  EXPECT_FALSE(link->RPCSendMessage(m, 0x8002));
  EXPECT_TRUE(eventually([&] { return link->GetErrorCounters().receive == 1; }));
  EXPECT_NE(std::string::npos, log.text().find("DMA from DSP timeout()")) << log.text();
  EXPECT_NE(std::string::npos, log.text().find("ReceiveMessageTask(): DMAFromDSP() failed."));
  EXPECT_EQ(1u, link->GetErrorCounters().receive);
}

TEST_F(LinkTest, NoReplyFailsAfterTheTimeoutAndFreesTheLock) {
  fitDefault();
  dsp().setFault(sim::DspFault::NoReply);
  DAPHostToDSPCtrl::SetReplyTimeout(200);
  LogCapture log;
  bool result = true;
  EXPECT_TRUE(runsToEnd([&] {
    DAPMsg* m = new DAPMsg(0x4001);
    result = link->RPCSendMessage(m, 0x8000);
  }));
  EXPECT_FALSE(result);
  EXPECT_NE(std::string::npos, log.text().find("ReceiveMessage(): msgQReceive() error."));
  EXPECT_TRUE(runsToEnd([&] {
    assembly->Lock();
    assembly->Unlock();
  }));
}

TEST_F(LinkTest, AReplyOfAnotherTypeFails) {
  fitDefault();
  dsp().setFault(sim::DspFault::WrongReply);
  LogCapture log;
  DAPMsg* m = new DAPMsg(0x4001);
  EXPECT_FALSE(link->RPCSendMessage(m, 0x8000));
  EXPECT_NE(std::string::npos, log.text().find("was 0x00008100, expected 0x00008000"));
}

// The same long DSP-to-host message by DMA (FPGA revision 0x8A) and by the processor (0x01).
class LongReplyTest : public LinkFixture, public ::testing::WithParamInterface<UINT8> {};

TEST_P(LongReplyTest, ReadsTheSameWords) {
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[0].revision = GetParam();
  fit(s);
  EXPECT_EQ(GetParam() == 0x8A, link->GetLinkFifo()->GetDMAFlag());
  constexpr UINT32 kWords = 3000;
  ASSERT_TRUE(link->SendMessage(message(0x4003, {0x100, kWords})));
  DAPMsg* w = new DAPMsg(0x4005, kWords);
  for (UINT32 i = 0; i < kWords; ++i) w->data[i] = 0xA5000000u + i * 7919u;
  ASSERT_TRUE(link->SendMessage(w));
  const unsigned long pieces = dmaController.pieces(2);
  DAPMsg* m = new DAPMsg(0x4004);
  ASSERT_TRUE(link->RPCSendMessage(m, 0x8002));
  ASSERT_EQ(kWords, m->size);
  for (UINT32 i = 0; i < kWords; ++i) ASSERT_EQ(0xA5000000u + i * 7919u, m->data[i]) << i;
  delete m;
  EXPECT_EQ(GetParam() == 0x8A ? pieces + 1 : pieces, dmaController.pieces(2));
}

INSTANTIATE_TEST_SUITE_P(Revisions, LongReplyTest, ::testing::Values(UINT8{0x8A}, UINT8{0x01}));

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The RAM test's capture: 0x100000 words by DMA, sixteen pieces of 0x10000, within the one
// second the receive task waits for the DMA. The simulated move must take a small part of that
// second in processor time, or a loaded machine (two cores, several meters) misses the wait.
TEST_F(LinkTest, AFourMegabyteReplyByDmaTakesLittleOfTheDmaWait) {
  if (kThreadSanitizer) GTEST_SKIP() << "the thread-sanitizer build moves memory too slowly for the bound";
  fitDefault();
  ASSERT_TRUE(link->GetLinkFifo()->GetDMAFlag());
  constexpr UINT32 kWords = 0x100000;
  std::vector<UINT32> words(kWords);
  for (UINT32 i = 0; i < kWords; ++i) words[i] = i * 2654435761u;
  const unsigned long pieces = dmaController.pieces(2);
  const double start = processCpuSeconds();
  dsp().postUnasked(0x8003, words);
  DAPMsg* m = nullptr;
  ASSERT_TRUE(link->ReceiveMessage(m));
  const double spent = processCpuSeconds() - start;
  ASSERT_EQ(0x8003u, m->type);
  ASSERT_EQ(kWords, m->size);
  for (UINT32 i = 0; i < kWords; ++i) ASSERT_EQ(words[i], m->data[i]) << i;
  delete m;
  EXPECT_EQ(pieces + 16, dmaController.pieces(2));
  EXPECT_EQ(0u, link->GetErrorCounters().receive);
  EXPECT_LT(spent, 0.2) << "processor seconds for the 4 MB reply";  // a fifth of the wait
}

}  // namespace
