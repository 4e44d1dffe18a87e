// The GPIB driver on the simulated chip, driven by the simulated controller: open and chip
// set-up, the data path, the output forms, device clear, trigger, control, status and serial poll.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/fpgaLib.h"
#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "platform/interrupts.h"
#include "platform/ticks.h"
#include "sim/host/hostBoard.h"
#include "sim/peers/gpibController.h"
#include "src/noxdrvr/gpib/qxib.h"

namespace {

// A memory manager that counts live blocks and fails the n-th allocation.
struct CountingMm {
  MemMgr mm{};
  std::atomic<int> live{0};
  int calls = 0;
  int failAt = 0;
  static CountingMm* of(MemMgr* m) { return reinterpret_cast<CountingMm*>(m); }
  CountingMm() {
    mm.allocate = [](MemMgr* m, size_t size) -> void* {
      CountingMm* c = of(m);
      if (++c->calls == c->failAt) return nullptr;
      c->live++;
      return std::malloc(size);
    };
    mm.release = [](MemMgr* m, void* block) {
      if (block) of(m)->live--;
      std::free(block);
    };
  }
};

struct Recorder {
  std::atomic<int> srqOn{0}, srqOff{0}, get{0}, dcas{0}, mac{0};
  static void srqc(int32_t on, void* r) { (on ? static_cast<Recorder*>(r)->srqOn : static_cast<Recorder*>(r)->srqOff)++; }
  static void getN(void* r) { static_cast<Recorder*>(r)->get++; }
  static void dcasN(void* r) { static_cast<Recorder*>(r)->dcas++; }
  static void macN(int32_t, void* r) { static_cast<Recorder*>(r)->mac++; }
};

class QxibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    ctl = std::make_unique<sim::GpibController>(board->gpib(), 10);
    ctl->setTimeoutMs(1000);
  }
  void TearDown() override {
    close();
    ctl.reset();
    board.reset();
  }
  void open(int outputSize = 512) {
    h = qxib_open(QXIB_CHIP_BASE, 10, 256, int16_t(outputSize), 0, &mm.mm, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    PPMC_gpib_config(h);
    ASSERT_EQ(PPMC_int_cfg(h), 0);
    Drvr_Handle* d = &h->head;
    d->registerFunction(d, DRVR_NAME_SRQC, reinterpret_cast<Drvr_Routine>(&Recorder::srqc), &rec);
    d->registerFunction(d, DRVR_NAME_GET, reinterpret_cast<Drvr_Routine>(&Recorder::getN), &rec);
    d->registerFunction(d, DRVR_NAME_DCAS, reinterpret_cast<Drvr_Routine>(&Recorder::dcasN), &rec);
    d->registerFunction(d, DRVR_NAME_MAC, reinterpret_cast<Drvr_Routine>(&Recorder::macN), &rec);
  }
  void close() {
    if (h) qxib_close(&h->head);
    h = nullptr;
    EXPECT_EQ(mm.live.load(), 0);
  }
  Drvr_Handle* d() { return &h->head; }
  int32_t control(int32_t code, Drvr_Word value = 0) {
    const Drvr_CtrlBlock b{code, value};
    return qxib_control(d(), &b);
  }
  Drvr_Word status(int32_t code) {
    const Drvr_CtrlBlock b{code, 0};
    return qxib_status(d(), &b);
  }
  // Reads elements up to and including the first pseudo-character.
  std::vector<int> readMessage() {
    std::vector<int> out;
    for (;;) {
      const int c = qxib_get_char(d());
      out.push_back(c);
      if (c > 255) return out;
    }
  }
  // The controller sends "Q?"; the parser reads it as a query and ends the message.
  void parseQuery() {
    std::thread query([&] { ctl->write("Q?"); });
    EXPECT_EQ(readMessage(), (std::vector<int>{'Q', '?', LEX_END}));
    query.join();
    control(ioc_valid_query);
    EXPECT_EQ(control(ioc_eom_parsed), hap_OK);
  }
  size_t count(const std::vector<UINT8>& aux, UINT8 command) {
    return size_t(std::count(aux.begin(), aux.end(), command));
  }

  CountingMm mm;
  Recorder rec;
  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::GpibController> ctl;
  Qxib_Handle* h = nullptr;
};

TEST_F(QxibTest, OpenWithTheConnectionsArgumentsSetsUpHandleChipAndGlue) {
  open();
  EXPECT_EQ(h->mask0, 0x32);
  EXPECT_EQ(h->mask1, 0xC8);
  EXPECT_EQ(board->gpib().mask0(), 0x32);
  EXPECT_EQ(board->gpib().mask1(), 0xC8);
  EXPECT_EQ(board->gpib().address(), 10);
  EXPECT_EQ(board->gpib().serialPollRegister(), 0);
  EXPECT_FALSE(board->gpib().interruptsDisabled());
  EXPECT_EQ(status(ios_get_input_dwell), 200);
  EXPECT_EQ(status(ios_get_output_dwell), 200);
  EXPECT_EQ(h->pendingSignal, BRQ);
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  EXPECT_EQ(h->outFreeRun, 511);
  EXPECT_EQ(h->bufferA.free, 256);
  EXPECT_EQ(h->bufferB.free, 256);
  EXPECT_EQ(qxib_stream.load(), h);
  const std::vector<UINT8> init = {0x80, 0x13, 0x97, 0x03, 0x04, 0x00};
  const std::vector<UINT8> aux = board->gpib().auxCommands();
  ASSERT_GE(aux.size(), init.size());
  EXPECT_EQ(std::vector<UINT8>(aux.begin(), aux.begin() + 6), init);
  const sim::HostGpib::Glue glue = board->gpib().glue();
  EXPECT_EQ(glue.board1, 0x20);
  EXPECT_EQ(glue.chip8, 0x00);
  EXPECT_EQ(glue.chip9, 0x20);
  EXPECT_EQ(glue.board3, 0x01);
  close();
  EXPECT_EQ(qxib_stream.load(), nullptr);
}

TEST_F(QxibTest, OpenWithEachAllocationFailingInTurnLeaksNothing) {
  int allocations = 0;
  for (int failAt = 1;; ++failAt) {
    mm.calls = 0;
    mm.failAt = failAt;
    Qxib_Handle* x = qxib_open(QXIB_CHIP_BASE, 10, 256, 512, 0, &mm.mm, 0, 0, 1, 1);
    if (x != nullptr) {
      allocations = failAt - 1;
      qxib_close(&x->head);
      break;
    }
    EXPECT_EQ(mm.live.load(), 0) << "allocation " << failAt << " failing";
    ASSERT_LT(failAt, 50);
  }
  // Two input buffers, the ring, the handle, the signal array, five signals and the mutex.
  EXPECT_EQ(allocations, 11);
  EXPECT_EQ(mm.live.load(), 0);
  mm.failAt = 0;
}

TEST_F(QxibTest, RegistryKnowsItsNamesOnly) {
  open();
  void* arg = nullptr;
  EXPECT_EQ(d()->getFunction(d(), DRVR_NAME_RLC, &arg), nullptr);
  int marker = 0;
  EXPECT_EQ(d()->registerFunction(d(), DRVR_NAME_UNTERM, nullptr, &marker), hap_OK);
  EXPECT_EQ(d()->getFunction(d(), DRVR_NAME_UNTERM, &arg), nullptr);
  EXPECT_EQ(arg, &marker);
  arg = nullptr;
  EXPECT_EQ(d()->getFunction(d(), "ErrorNotify", &arg), nullptr);
  EXPECT_EQ(arg, nullptr);
  EXPECT_EQ(d()->registerFunction(d(), "ErrorNotify", nullptr, nullptr), hap_systemError);
  EXPECT_EQ(d()->registerHandle(d(), "stream", &marker), hap_systemError);
  EXPECT_EQ(d()->registerHandle(d(), DRVR_NAME_HAPREPORTER, &marker), hap_OK);
  EXPECT_EQ(d()->getHandle(d(), DRVR_NAME_HAPREPORTER), &marker);
  EXPECT_EQ(d()->getHandle(d(), "other"), nullptr);
}

// A task reads a notification while another registers it (a connection task starting up):
// it sees one whole registration, never a routine with another's argument.
TEST_F(QxibTest, ANotificationIsReadWholeWhileAnotherTaskRegistersIt) {
  open();
  Recorder other;
  const auto first = reinterpret_cast<Drvr_Routine>(&Recorder::getN);
  const auto second = reinterpret_cast<Drvr_Routine>(&Recorder::dcasN);
  std::atomic<int> registered{0};
  std::thread registrar([&] {
    for (int i = 0; i < 2000; ++i) {
      if (i % 2) d()->registerFunction(d(), DRVR_NAME_UNTERM, first, &rec);
      else d()->registerFunction(d(), DRVR_NAME_UNTERM, second, &other);
      ++registered;
    }
  });
  // The reads overlap the registrations: from the first one on, at least 2000 and until the last.
  while (registered.load() == 0) std::this_thread::yield();
  int torn = 0;
  for (int i = 0; i < 2000 || registered.load() < 2000; ++i) {
    void* arg = nullptr;
    const Drvr_Routine r = d()->getFunction(d(), DRVR_NAME_UNTERM, &arg);
    if (!(r == nullptr || (r == first && arg == &rec) || (r == second && arg == &other))) ++torn;
  }
  registrar.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(QxibTest, ProgramMessagesReachTheParserWithTheirEnd) {
  open();
  struct Case {
    std::string bytes;
    std::vector<int> elements;
  } cases[] = {
      {"*IDN?\n", {'*', 'I', 'D', 'N', '?', LEX_NL_END}},
      {"A", {65, LEX_END}},
      {"1;2", {'1', ';', '2', LEX_END}},
  };
  for (const Case& c : cases) {
    std::thread controller([&] { EXPECT_EQ(ctl->write(c.bytes), c.bytes.size()); });
    EXPECT_EQ(readMessage(), c.elements) << c.bytes;
    controller.join();
  }
}

TEST_F(QxibTest, GetBlockStopsBeforeTheEndAndOneUngetOnly) {
  open();
  std::thread controller([&] { ctl->write("12"); });
  uint8_t buffer[8] = {};
  EXPECT_EQ(qxib_get_block(d(), buffer, 8), 2);
  controller.join();
  EXPECT_EQ(buffer[0], '1');
  EXPECT_EQ(buffer[1], '2');
  qxib_unget_char(d());  // a second unget after the block's own changes nothing
  EXPECT_EQ(qxib_get_char(d()), LEX_END);
  EXPECT_EQ(status(ios_inbuff_count), 0);
}

TEST_F(QxibTest, AByteWithEoiIntoTheLastFreeElementUsesTheSpare) {
  open();
  h->fillBuffer->free = 1;
  h->fillBuffer->ptr = h->fillBuffer->base + 255;
  std::thread controller([&] { ctl->write("Z"); });
  controller.join();
  intDrain();
  EXPECT_EQ(h->fillBuffer->free, 0);
  EXPECT_EQ(h->fillBuffer->base[255], 'Z');
  EXPECT_EQ(h->fillBuffer->base[256], LEX_END);
}

TEST_F(QxibTest, BlockLengthFormsInTheRing) {
  open();
  const std::vector<uint8_t> data(256, 0x41);
  qxib_put_block(d(), data.data(), 255);  // nobody is addressed to talk: it stays in the ring
  EXPECT_EQ(h->outStart[0], 1);
  EXPECT_EQ(h->outStart[1], 255);
  EXPECT_EQ(h->outStart[2], 0x41);
  control(ioc_clear_output);
  uint8_t* at = h->outFill;
  qxib_put_block(d(), data.data(), 256);
  const std::vector<uint8_t> head(at, at + 6);
  EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(board->gpib().serialPollRegister() & DRVR_STB_MAV, DRVR_STB_MAV);
}

TEST_F(QxibTest, LongAnswerGoesThroughTheRingInOrderEndedWithEoi) {
  open();
  control(ioc_mepe_off);  // the data path alone: no message-exchange conditions
  std::string answer;
  for (int i = 0; i < 1000; ++i) answer.push_back(char('a' + i % 26));
  std::thread writer([&] {
    qxib_put_block(d(), reinterpret_cast<const uint8_t*>(answer.data()), 1000);
    qxib_put_char(d(), LEX_END);
  });
  const sim::GpibController::ReadResult r = ctl->read();
  writer.join();
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.eoiSeen);
  EXPECT_EQ(r.data, answer + "\n");
}

TEST_F(QxibTest, PutCharSendsDataWithoutEoiAndTheTerminatorWithEoi) {
  open();
  control(ioc_mepe_off);
  qxib_put_char(d(), 65);
  sim::GpibController::ReadResult r = ctl->read(1);
  EXPECT_EQ(r.data, "A");
  EXPECT_FALSE(r.eoiSeen);
  qxib_put_char(d(), LEX_END);
  r = ctl->read();
  EXPECT_EQ(r.data, "\n");
  EXPECT_TRUE(r.eoiSeen);
  intDrain();
  EXPECT_EQ(h->stb.load() & DRVR_STB_MAV, 0) << "MAV clears once the terminator is taken";
}

TEST_F(QxibTest, GroupExecuteTriggerReachesTheParserAndReleasesTheBus) {
  open();
  std::thread controller([&] { EXPECT_TRUE(ctl->get()); });
  EXPECT_EQ(qxib_get_char(d()), LEX_GET);
  controller.join();
  EXPECT_EQ(rec.get.load(), 1);
}

TEST_F(QxibTest, DeviceClearReleasesABlockedPutWaitAndIsReleasedByTheParser) {
  open();
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    const uint8_t data[] = {'x', 'y'};
    qxib_put_block(d(), data, 2);
    qxib_put_wait(d());
    returned = true;
  });
  taskDelay(5);
  EXPECT_FALSE(returned.load()) << "nothing went out yet";
  EXPECT_TRUE(ctl->dcl());
  writer.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(rec.dcas.load(), 1);
  EXPECT_EQ(qxib_get_char(d()), LEX_DCAS);
  control(ioc_release_error);
  EXPECT_EQ(h->errorState.load(), 0);
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  std::thread controller([&] { ctl->write("B"); });
  EXPECT_EQ(readMessage(), (std::vector<int>{'B', LEX_END}));
  controller.join();
  EXPECT_TRUE(os_getSignalNoWait(h->signals[4])) << "no signal is left over for a later wait";
}

// A routine the driver notifies may take a lock whose holder is waiting for the chip section (the
// status reporter clearing a serial-poll bit): it runs outside the section of the task that
// serviced the chip, so another task reaches the driver from it.
struct SectionProbe {
  Qxib_Handle* h = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> done{false}, otherTaskGotIn{false};
  std::thread other;  // joined by the test once the release has returned
  static void onGet(void* p) {
    auto* self = static_cast<SectionProbe*>(p);
    if (self->calls++ > 0) return;
    self->other = std::thread([self] {
      qxib_spoll_clear(&self->h->head, DRVR_STB_MAV);
      self->done = true;
    });
    for (int i = 0; i < 3000 && !self->done.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    self->otherTaskGotIn = self->done.load();
  }
};

TEST_F(QxibTest, ATriggerReleasedWithADeviceClearIsNotifiedOutsideTheChipSection) {
  open();
  SectionProbe probe;
  probe.h = h;
  d()->registerFunction(d(), DRVR_NAME_GET, reinterpret_cast<Drvr_Routine>(&SectionProbe::onGet), &probe);
  ASSERT_TRUE(ctl->dcl());
  ASSERT_EQ(h->errorState.load(), 1);
  // The trigger waits behind the clear until the parser releases it.
  std::thread controller([&] { EXPECT_TRUE(ctl->get()); });
  for (int i = 0; i < 500 && !board->gpib().held(); ++i) taskDelay(1);
  ASSERT_TRUE(board->gpib().held());
  control(ioc_release_error);
  controller.join();
  if (probe.other.joinable()) probe.other.join();
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_TRUE(probe.otherTaskGotIn.load()) << "the notification ran inside the releasing task's section";
  EXPECT_EQ(h->errorState.load(), 0);
}

std::atomic<int> reportedCode{0};
uint8_t recordReport(HapReporter*, HapCode code) {
  reportedCode = code;
  return 0;
}

TEST_F(QxibTest, FullOutputWhileInputOverflowsIsADeadlockEndedByTheMessage) {
  open();
  HapReporter reporter{};
  reporter.report = recordReport;
  reportedCode = 0;
  d()->registerHandle(d(), DRVR_NAME_HAPREPORTER, &reporter);
  // The parser has read a query and formats an answer longer than the ring while the
  // controller, instead of reading, goes on sending more than the input buffers hold.
  std::thread first([&] { ctl->write("Q", false); });
  EXPECT_EQ(qxib_get_char(d()), 'Q');
  first.join();
  control(ioc_valid_query);
  EXPECT_EQ(qxib_state(h), QUERY_ST);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const std::vector<uint8_t> answer(600, 'a');
    qxib_put_block(d(), answer.data(), 600);
    written = true;
  });
  ASSERT_TRUE([&] {
    for (int i = 0; i < 500; ++i) {
      qxib_enter(h);  // where the writer sets it
      const bool waits = h->outputWaiting != 0;
      qxib_leave(h);
      if (waits) return true;
      taskDelay(1);
    }
    return false;
  }());
  std::thread flood([&] { ctl->write(std::string(300, ' ') + "\n"); });
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(reportedCode.load(), hap_deadlocked);
  EXPECT_EQ(qxib_state(h), DEADLOCK_ST);
  // Input flows again while the deadlock lasts; the end of the message ends it.
  int c;
  while ((c = qxib_get_char(d())) < 256) {
  }
  flood.join();
  EXPECT_EQ(c, LEX_NL_END);
  EXPECT_EQ(control(ioc_eom_parsed), hap_deadlocked);
  EXPECT_EQ(h->errorState.load(), 0);
  EXPECT_NE(qxib_state(h), DEADLOCK_ST);
  control(ioc_release_error);
  std::thread next([&] { ctl->write("R"); });
  EXPECT_EQ(readMessage(), (std::vector<int>{'R', LEX_END}));
  next.join();
}

// The controller takes the terminator and sends the next message before the service routine has
// seen the byte-out: the new data completes the answer and the next byte request is reported.
TEST_F(QxibTest, NewDataJustAfterTheTerminatorStartsTheNextMessage) {
  open();
  std::thread query([&] { ctl->write("Q"); });
  EXPECT_EQ(readMessage(), (std::vector<int>{'Q', LEX_END}));
  query.join();
  control(ioc_valid_query);
  EXPECT_EQ(control(ioc_eom_parsed), hap_OK);
  EXPECT_EQ(qxib_state(h), RESPONSE_ST);
  qxib_put_char(d(), LEX_END);
  board->gpib().talkAddress(10);  // the byte request starts the answer
  intDrain();
  qxib_enter(h);  // hold the service routine off while both events arrive
  UINT8 byte = 0;
  bool eoi = false;
  EXPECT_TRUE(board->gpib().takeByte(byte, eoi));
  EXPECT_EQ(byte, '\n');
  EXPECT_TRUE(eoi);
  board->gpib().listenAddress(10);
  EXPECT_TRUE(board->gpib().offerByte('R', true));
  qxib_leave(h);
  EXPECT_EQ(readMessage(), (std::vector<int>{'R', LEX_END}));
  qxib_enter(h);
  EXPECT_EQ(qxib_state(h), READ_ST);
  EXPECT_EQ(h->pendingSignal, BRQ) << "the next byte request is reported";
  EXPECT_EQ(h->errorState.load(), 0);
  EXPECT_EQ(h->stb.load() & DRVR_STB_MAV, 0);
  qxib_leave(h);
}

// The controller turns to reading while the service routine is still taking the message's last
// byte: the byte request it reads at the end of that pass is served, although the chip will not
// report it again.
TEST_F(QxibTest, AByteRequestSeenAsTheLastInputIsTakenStartsTheAnswer) {
  open();
  ASSERT_EQ(ctl->write("Q", false), 1u);
  EXPECT_EQ(qxib_get_char(d()), 'Q');
  control(ioc_valid_query);
  const uint8_t answer[] = {'A', 'B'};
  qxib_put_block(d(), answer, 2);
  qxib_put_char(d(), LEX_END);
  // The remote/local change is notified inside the pass that takes the last byte, after its
  // output step; the controller addresses the device to talk right then.
  struct Talk {
    sim::HostGpib* chip;
    std::atomic<int> calls{0};
    static void rlc(int32_t, void* p) {
      auto* t = static_cast<Talk*>(p);
      if (t->calls++ == 0) t->chip->talkAddress(10);
    }
  } talk{&board->gpib()};
  d()->registerFunction(d(), DRVR_NAME_RLC, reinterpret_cast<Drvr_Routine>(&Talk::rlc), &talk);
  qxib_enter(h);  // both events arrive before the service routine runs
  board->gpib().setRen(true);
  ASSERT_TRUE(board->gpib().offerByte('\n', true));
  qxib_leave(h);
  intDrain();
  ASSERT_EQ(talk.calls.load(), 1);
  qxib_enter(h);
  EXPECT_EQ(qxib_state(h), SEND_ST) << "the byte request is reported";
  qxib_leave(h);
  EXPECT_EQ(qxib_get_char(d()), LEX_NL_END);
  EXPECT_EQ(control(ioc_eom_parsed), hap_OK);
  const sim::GpibController::ReadResult r = ctl->read();
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.eoiSeen);
  EXPECT_EQ(r.data, "AB\n");
}

// The parser reads the pseudo-character of a condition while the service routine that put it
// there is still at work (here: discarding output, which runs a queued routine) and has not yet
// recorded the condition. Its release must still end that condition, so that the pseudo-character
// is read once and the byte held in the chip comes next.
TEST_F(QxibTest, AReleaseRightAfterThePseudoCharacterEndsTheCondition) {
  open();
  ASSERT_EQ(ctl->write("AB", false), 2u);
  EXPECT_EQ(qxib_get_char(d()), 'A');  // 'B' is still to be read from the same buffer
  board->gpib().talkAddress(10);        // a byte request while the message is being read
  intDrain();
  ASSERT_EQ(qxib_state(h), READ_brq_ST);
  board->gpib().listenAddress(10);
  struct Hold {
    std::atomic<bool> inDiscard{false}, pseudoRead{false};
    static void run(void* p) {
      auto* hold = static_cast<Hold*>(p);
      hold->inDiscard = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!hold->pseudoRead && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Room for the parser's release to act before the routine returns.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } hold;
  qxib_put_call(d(), &Hold::run, &hold);  // queued; the device is not a talker now
  // New data after the byte request: unterminated, and the queued routine runs in the discard.
  ASSERT_TRUE(board->gpib().offerByte('C', false));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!hold.inDiscard && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(hold.inDiscard.load());
  EXPECT_EQ(qxib_get_char(d()), LEX_UNTERM);
  hold.pseudoRead = true;
  control(ioc_release_error);
  EXPECT_EQ(h->errorState.load(), 0);
  EXPECT_EQ(qxib_get_char(d()), 'C') << "the condition is read once";
}

// Counts the condition notifications of the message exchange.
struct Conditions {
  std::atomic<int> unterm{0}, interr{0};
  static void untermN(void* c) { static_cast<Conditions*>(c)->unterm++; }
  static void interrN(void* c) { static_cast<Conditions*>(c)->interr++; }
  void registerOn(Drvr_Handle* d) {
    d->registerFunction(d, DRVR_NAME_UNTERM, reinterpret_cast<Drvr_Routine>(&untermN), this);
    d->registerFunction(d, DRVR_NAME_INTERR, reinterpret_cast<Drvr_Routine>(&interrN), this);
  }
};

TEST_F(QxibTest, AReadWithoutAQueryIsUnterminatedAndUnanswered) {
  open();
  Conditions cond;
  cond.registerOn(d());
  qxib_put_char(d(), 'X');  // output queued without a query is not sent
  board->gpib().talkAddress(10);
  intDrain();
  EXPECT_EQ(qxib_get_char(d()), LEX_UNTERM);
  qxib_enter(h);
  EXPECT_EQ(qxib_state(h), DONE_ST);
  EXPECT_EQ(h->errorState.load(), 3);
  qxib_leave(h);
  EXPECT_EQ(cond.unterm.load(), 1);
  UINT8 byte = 0;
  bool eoi = false;
  EXPECT_FALSE(board->gpib().takeByte(byte, eoi));
  control(ioc_release_error);
  EXPECT_EQ(h->errorState.load(), 0);
}

TEST_F(QxibTest, ANewMessageBeforeTheResponseIsReadIsInterrupted) {
  open();
  Conditions cond;
  cond.registerOn(d());
  parseQuery();
  const uint8_t answer[] = {'4', '2'};
  qxib_put_block(d(), answer, 2);
  qxib_put_char(d(), LEX_END);
  ASSERT_EQ(qxib_state(h), RESPONSE_ST);
  ASSERT_TRUE(board->gpib().offerByte('R', true));  // the controller sends instead of reading
  intDrain();
  EXPECT_EQ(qxib_get_char(d()), LEX_INTERRUPT);
  EXPECT_EQ(cond.interr.load(), 1);
  EXPECT_EQ(h->fillBuffer->ptr, h->fillBuffer->base) << "the new byte stays in the chip";
  control(ioc_release_error);
  EXPECT_EQ(readMessage(), (std::vector<int>{'R', LEX_END}));
  board->gpib().talkAddress(10);
  intDrain();
  UINT8 byte = 0;
  bool eoi = false;
  EXPECT_FALSE(board->gpib().takeByte(byte, eoi)) << "the pending response was discarded";
}

TEST_F(QxibTest, WithMessageExchangeOffNoConditionArises) {
  open();
  Conditions cond;
  cond.registerOn(d());
  control(ioc_mepe_off);
  board->gpib().talkAddress(10);  // a read in idle would be unterminated
  intDrain();
  board->gpib().listenAddress(10);
  parseQuery();
  const uint8_t answer[] = {'O', 'K'};
  qxib_put_block(d(), answer, 2);
  qxib_put_char(d(), LEX_END);
  const sim::GpibController::ReadResult r = ctl->read();
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.data, "OK\n");
  EXPECT_EQ(qxib_state(h), OFF_ST);
  EXPECT_EQ(h->errorState.load(), 0);
  EXPECT_EQ(cond.unterm.load() + cond.interr.load(), 0);
}

TEST_F(QxibTest, ControlAndStatusCodes) {
  open();
  struct Dwell {
    Drvr_Word value;
    uint16_t count;
    Drvr_Word readBack;
  } dwells[] = {{200, 41, 200}, {7, 2, 5}, {0, 1, 0}};
  for (const Dwell& w : dwells) {
    control(ioc_set_input_dwell, w.value);
    control(ioc_set_output_dwell, w.value);
    EXPECT_EQ(h->inputDwell.load(), w.count);
    EXPECT_EQ(status(ios_get_input_dwell), w.readBack);
    EXPECT_EQ(status(ios_get_output_dwell), w.readBack);
  }
  control(ioc_set_address, 5);
  EXPECT_EQ(status(ios_get_address), 5);
  EXPECT_EQ(board->gpib().address(), 5);
  control(ioc_set_address, 31);  // bus addresses are 0 to 30
  EXPECT_EQ(status(ios_get_address), 5);
  EXPECT_EQ(board->gpib().address(), 5);
  board->gpib().clearAuxRecord();
  EXPECT_EQ(control(ioc_release_error), 0);  // nothing pending: nothing happens
  EXPECT_EQ(control(ioc_eom_parsed), hap_OK);
  EXPECT_EQ(control(11), 0);
  EXPECT_EQ(control(99), 0);
  EXPECT_EQ(status(5), 0);
  EXPECT_EQ(status(-1), 0);
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  EXPECT_EQ(mepe(h, 8), 0);
  EXPECT_EQ(mepe(h, -1), 0);
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  EXPECT_EQ(status(ios_address_status), board->gpib().addressStatus());
}

TEST_F(QxibTest, ServiceRequestOnlyForANewReason) {
  open();
  board->gpib().clearAuxRecord();
  qxib_sen_set(d(), 0x10);
  qxib_spoll_set(d(), 0x10);
  EXPECT_TRUE(ctl->srq());
  EXPECT_EQ(rec.srqOn.load(), 1);
  qxib_spoll_set(d(), 0x10);  // already set: no new request
  EXPECT_EQ(count(board->gpib().auxCommands(), 0x98), 1u);
  qxib_spoll_clear(d(), 0x10);
  EXPECT_FALSE(ctl->srq());
  qxib_spoll_set(d(), 0x10);
  EXPECT_EQ(count(board->gpib().auxCommands(), 0x98), 2u);
  const int offBefore = rec.srqOff.load();
  qxib_sen_set(d(), 0);
  EXPECT_EQ(rec.srqOff.load(), offBefore + 1);
  EXPECT_FALSE(ctl->srq());
  EXPECT_EQ(qxib_spoll_read(d()), 0x10);
  qxib_sen_set(d(), 0x10);
  EXPECT_EQ(qxib_spoll_read(d()), 0x50);
  EXPECT_EQ(ctl->serialPoll(), 0x50);
  EXPECT_FALSE(ctl->srq()) << "the poll withdraws the request";
  EXPECT_EQ(ctl->serialPoll(), 0x10) << "once: RQS only while requesting";
}

TEST_F(QxibTest, WhileInServiceAnInterruptChangesNothing) {
  open();
  h->inService.store(1);
  std::thread controller([&] { ctl->setTimeoutMs(50); EXPECT_EQ(ctl->write("Q"), 0u); });
  controller.join();
  EXPECT_EQ(h->fillBuffer->ptr, h->fillBuffer->base);
  EXPECT_EQ(h->isr0, 0);
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  h->inService.store(0);
  EXPECT_EQ(readMessage(), (std::vector<int>{'Q', LEX_END}));
}

TEST_F(QxibTest, AfterCloseVector31ReachesNothing) {
  open();
  close();
  intPulse(FPGA_INT_VEC);  // the shared line fires for another source
  intDrain();
  board->gpib().raiseError();
  intDrain();
}

TEST_F(QxibTest, AForeignOrUnhandledEventChangesNothing) {
  open();
  intPulse(FPGA_INT_VEC);
  board->gpib().raiseError();  // ERR is enabled but never acted on
  intDrain();
  EXPECT_EQ(qxib_state(h), IDLE_ST);
  EXPECT_EQ(h->errorState.load(), 0);
  std::thread controller([&] { ctl->write("C"); });
  EXPECT_EQ(readMessage(), (std::vector<int>{'C', LEX_END}));
  controller.join();
}

TEST_F(QxibTest, FailedInterruptSetUpPrintsEachStepAndCarriesOn) {
  const Qxib_IntSetup real = qxib_intSetup;
  qxib_intSetup = {[] { return -1; }, [](void (*)(int), int) { return -1; },
                   [](int) -> STATUS { return ERROR; }};
  h = qxib_open(QXIB_CHIP_BASE, 10, 256, 512, 0, &mm.mm, 0, 0, 1, 1);
  ASSERT_NE(h, nullptr);
  testing::internal::CaptureStdout();
  const int result = PPMC_int_cfg(h);
  const std::string out = testing::internal::GetCapturedStdout();
  qxib_intSetup = real;
  EXPECT_NE(result, 0);
  EXPECT_EQ(out,
            "PPMC_int_cfg fpgaIntLibInit failed!\n"
            "PPMC_int_cfg fpgaIntConnect failed!\n"
            "PPMC_int_cfg intEnable failed!\n");
  EXPECT_EQ(h->irqSlot, -1);
}

}  // namespace
