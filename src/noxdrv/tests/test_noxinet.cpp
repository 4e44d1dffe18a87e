// The noxinet link on a LAN instrument driver entry, with the test as the parser's side: it looks
// at the input cells the link stores and puts responses into the output ring.
#include "src/noxdrv/noxinet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/tests/kernel_fixture.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_asserts;
std::vector<std::tuple<int32_t, int32_t>> g_connects;  // (count, connected)

void recordAssert(const char* expr, const char*, int32_t) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_asserts.push_back(expr);
}

int32_t recordConnect(Drvr_Handle*, int32_t count, uint8_t connected, void*) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_connects.emplace_back(count, connected);
  return 0;
}

class NoxinetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    g_asserts.clear();
    g_connects.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    mm = os_memMgrOpen();
    mutexes = inet_liveMutexCount();
    events = inet_liveEventCount();
    semaphores = inet_liveSemaphoreCount();
  }
  void TearDown() override {
    while (!links.empty()) drop(links.back());
    if (h != nullptr) inet_close(&h->head);
    EXPECT_EQ(inetDriverShared_Data->first, nullptr);
    EXPECT_EQ(inet_liveMutexCount(), mutexes);
    EXPECT_EQ(inet_liveEventCount(), events);
    EXPECT_EQ(inet_liveSemaphoreCount(), semaphores);
    inet_setReadBytesRoutine(nullptr);
    inet_setBusSignalRoutine(nullptr);
    mm->close(mm);
    inet_setAssertHandler(previous_);
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }
  void open(int16_t inputCells = 64, Inet_ConnectNotify notify = nullptr) {
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, inputCells, 2048, 4, mm, notify, nullptr, &error);
    ASSERT_NE(h, nullptr);
    e = h->entry;
  }
  Noxinet_Link* link(const char* name = "inst0", int32_t address = -1) {
    // Links come from the driver's shared manager, as the controller layer makes them.
    int32_t index = -1, busAddress = -1, type = -1, error = -1;
    MemMgr* shared = inet_openMemMgr(&error);
    Noxinet_Link* l =
        noxinet_createLink(name, address, shared, &index, &busAddress, &type, &error);
    EXPECT_EQ(error, 0);
    if (l != nullptr) links.push_back(l);
    else inet_closeMemMgr(shared);
    return l;
  }
  void drop(Noxinet_Link* l) {
    std::erase(links, l);
    MemMgr* shared = l->base.memMgr;
    EXPECT_EQ(noxinet_destroyLink(l), 0);
    inet_closeMemMgr(shared);
  }
  std::vector<uint16_t> cells() {
    std::vector<uint16_t> out;
    for (auto* c = e->fill->first; c != e->fill->nextFree; ++c) out.push_back(c->load());
    return out;
  }

  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  InetDriverEntry* e = nullptr;
  std::vector<Noxinet_Link*> links;
  int32_t mutexes = 0, events = 0, semaphores = 0;
  inet_AssertHandler previous_ = nullptr;
};

TEST_F(NoxinetTest, WritesStoreBytesAndTheEndAsInputCells) {
  struct Case {
    std::string bytes;
    uint32_t flags;
    std::vector<uint16_t> cells;
  };
  const Case cases[] = {
      {"A", NOXINET_WRITE_END, {'A', LEX_END}},
      {"\n", NOXINET_WRITE_END, {LEX_NL_END}},
      {"AB", 0, {'A', 'B'}},
      {"A\nB\n", NOXINET_WRITE_END, {'A', '\n', 'B', LEX_NL_END}},
  };
  open();
  Noxinet_Link* l = link();
  for (const Case& c : cases) {
    inet_clear_input(e);
    uint32_t written = 99;
    EXPECT_EQ(noxinet_write(l, 1000, c.flags, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                            static_cast<uint32_t>(c.bytes.size()), &written),
              0);
    EXPECT_EQ(written, c.bytes.size());
    EXPECT_EQ(cells(), c.cells) << c.bytes;
    EXPECT_EQ(e->addressStatus & 0x26, QX_AS_LADS);
    EXPECT_EQ(e->currentLink, nullptr);
  }
}

TEST_F(NoxinetTest, AWriteIntoAFullQueueTimesOutWithTheBytesStored) {
  open(8);
  Noxinet_Link* l = link();
  const std::string text(12, 'x');
  uint32_t written = 0;
  EXPECT_EQ(noxinet_write(l, 50, NOXINET_WRITE_END, reinterpret_cast<const uint8_t*>(text.data()),
                          12, &written),
            INET_ERR_IO_TIMEOUT);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(e->serverBlocked, 0);
  EXPECT_EQ(e->currentLink, nullptr);
  // The mutex was given back: another operation gets it.
  uint8_t stb = 0;
  EXPECT_EQ(noxinet_readstb(l, 100, &stb), 0);
}

TEST_F(NoxinetTest, AReadOfNothingReturnsAtOnceWithTheCountReached) {
  open();
  Noxinet_Link* l = link();
  uint8_t buffer[4];
  uint32_t reason = 0, count = 7;
  EXPECT_EQ(noxinet_read(l, 1000, 0, 0, 0, buffer, &reason, &count), 0);
  EXPECT_EQ(reason, NOXINET_REQCNT);
  EXPECT_EQ(count, 0u);
}

TEST_F(NoxinetTest, AReadWithATerminationCharacterStopsAtTheFirstLineFeed) {
  open();
  Noxinet_Link* l = link();
  // The parser has taken a query and answers it.
  uint32_t written = 0;
  ASSERT_EQ(noxinet_write(l, 1000, NOXINET_WRITE_END, reinterpret_cast<const uint8_t*>("Q?\n"), 3,
                          &written),
            0);
  const Drvr_CtrlBlock validQuery{ioc_valid_query, 0};
  inet_control(&h->head, &validQuery);
  const std::string text = "AB\nCD";
  inet_put_block(&h->head, reinterpret_cast<const uint8_t*>(text.data()), 5);
  inet_put_char(&h->head, LEX_END);
  char buffer[16] = {};
  uint32_t reason = 0, count = 0;
  EXPECT_EQ(noxinet_read(l, 1000, NOXINET_READ_TERM, 16, '\n',
                         reinterpret_cast<uint8_t*>(buffer), &reason, &count),
            0);
  EXPECT_EQ(std::string(buffer, count), "AB\n");
  EXPECT_EQ(reason, NOXINET_CHR);
  EXPECT_NE(test_output_available(e), 0);  // "CD" waits for the next read
  EXPECT_EQ(noxinet_read(l, 1000, 0, 16, 0, reinterpret_cast<uint8_t*>(buffer), &reason, &count),
            0);
  EXPECT_EQ(std::string(buffer, count), "CD\n");
  EXPECT_EQ(reason, NOXINET_END);
}

TEST_F(NoxinetTest, AReadWithoutOutputWaitsTheTimeOut) {
  open();
  Noxinet_Link* l = link();
  uint8_t buffer[4];
  uint32_t reason = 0, count = 0;
  EXPECT_EQ(noxinet_read(l, 50, 0, 4, 0, buffer, &reason, &count), INET_ERR_IO_TIMEOUT);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(e->serverBlocked, 0);
}

TEST_F(NoxinetTest, TriggerClearRemoteAndLocalSetTheAddressStatusAndTheInput) {
  open();
  Noxinet_Link* l = link();
  EXPECT_EQ(noxinet_trigger(l, 1000), 0);
  EXPECT_EQ(cells(), std::vector<uint16_t>{LEX_GET});
  EXPECT_EQ(e->addressStatus, 0x24);
  EXPECT_EQ(noxinet_remote(l, 1000, 1), 0);
  EXPECT_EQ(e->addressStatus, 0xE4);
  EXPECT_EQ(noxinet_local(l, 1000, 0), 0);
  EXPECT_EQ(e->addressStatus, 0x24);
  EXPECT_EQ(noxinet_clear(l, 1000), 0);
  EXPECT_EQ(e->read->first[0].load(), LEX_DCAS);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_CLEAR);
  // Until the parser releases the clear the next operation waits (here: its whole time-out).
  uint8_t stb = 0;
  EXPECT_EQ(noxinet_readstb(l, 100, &stb), 0);  // a poll does not wait
  EXPECT_EQ(noxinet_trigger(l, 50), INET_ERR_IO_TIMEOUT);
  inet_releaseError(h);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_NONE);
  EXPECT_EQ(noxinet_trigger(l, 1000), 0);
}

TEST_F(NoxinetTest, SerialPollClearsTheServiceRequestForTheNextPoll) {
  open();
  Noxinet_Link* l = link();
  inet_sen_set(&h->head, INET_STB_MAV);
  inet_spoll_set(&h->head, INET_STB_MAV);
  uint8_t stb = 0;
  EXPECT_EQ(noxinet_readstb(l, 1000, &stb), 0);
  EXPECT_EQ(stb, INET_STB_MAV | INET_STB_RQS);
  EXPECT_EQ(noxinet_readstb(l, 1000, &stb), 0);
  EXPECT_EQ(stb, INET_STB_MAV);
  EXPECT_EQ(e->addressStatus & 0x26, 0x22);
}

TEST_F(NoxinetTest, ChannelsAndCommandsKeepTheirBookkeeping) {
  open();
  Noxinet_Link* l = link("qxib7");
  auto srq = +[](Drvr_Word, Drvr_Word) {};
  EXPECT_EQ(noxinet_enableSrq(l, 1, 5), 6);
  EXPECT_EQ(noxinet_destroyIntrChan(l), 6);
  EXPECT_EQ(noxinet_createIntrChan(l, srq, 1), 0);
  EXPECT_EQ(noxinet_createIntrChan(l, srq, 1), INET_ERR_CHANNEL_EXISTS);
  EXPECT_EQ(noxinet_enableSrq(l, 1, 5), 0);
  EXPECT_EQ(noxinet_destroyIntrChan(l), 0);
  auto intr = +[](Drvr_Word, Drvr_Word, Drvr_Word) {};
  Noxinet_IntrArgs args{reinterpret_cast<Drvr_Word>(intr), 1, 2, 15};
  Drvr_Word out = 9;
  EXPECT_EQ(noxinet_docmd(l, 1000, NOXINET_CMD_REMOVE_INTR, 16, &args, &out), 6);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(noxinet_docmd(l, 1000, NOXINET_CMD_ADD_INTR, 16, &args, &out), 0);
  EXPECT_EQ(e->intrLinkCount, 1u);
  EXPECT_EQ(noxinet_docmd(l, 1000, NOXINET_CMD_ADD_INTR, 16, &args, &out), 29);
  EXPECT_EQ(noxinet_docmd(l, 1000, NOXINET_CMD_SET_INTR, 16, &args, &out), 0);
  EXPECT_EQ(l->base.intrMask, 15u);
  EXPECT_EQ(noxinet_docmd(l, 1000, 9, 0, nullptr, &out), INET_ERR_PARAMETER);
  EXPECT_EQ(noxinet_docmd(l, 1000, NOXINET_CMD_REMOVE_INTR, 16, &args, &out), 0);
  EXPECT_EQ(e->intrLinkCount, 0u);
}

TEST_F(NoxinetTest, DestroyingTheLastLinkOfAClosingEntryCompletesTheClose) {
  open();
  Noxinet_Link* a = link();
  Noxinet_Link* b = link("qxib7");
  inet_close(&h->head);
  h = nullptr;
  EXPECT_EQ(inetDriverShared_Data->first, nullptr);  // out of the table at once
  uint32_t written = 0;
  EXPECT_EQ(noxinet_write(a, 100, 0, reinterpret_cast<const uint8_t*>("A"), 1, &written), 3);
  drop(a);
  EXPECT_EQ(inetGlobalMemMgrCnt, 2);  // the entry's and b's
  drop(b);  // frees the entry; TearDown finds every object given back
}

TEST_F(NoxinetTest, ALinkWhoseThreadWaitsToCarryAReturnToLocalIsDestroyed) {
  open();
  noxinet_install();  // return to local reaches the emulated bus
  Noxinet_Link* a = link("qxib7", 13);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(qxibEmul_open(a, 21, static_cast<uint32_t>(e->busAddress)), 0);
  // The entry's mutex is held, as the destroy holds it; the link's thread waits for it.
  ASSERT_EQ(inet_lockMutex(e->sharedMutex, 0), 0);
  ASSERT_EQ(inet_srvReturnToLocal(e), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A destroy that waited for that thread for ever would never return: the process ends.
  std::mutex m;
  std::condition_variable cv;
  bool destroyed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(m);
    if (!cv.wait_for(hold, std::chrono::seconds(10), [&] { return destroyed; })) {
      std::fputs("the destroy waits for the link's thread for ever\n", stderr);
      std::_Exit(1);
    }
  });
  drop(a);  // takes the entry's mutex again on this task
  {
    std::lock_guard<std::mutex> hold(m);
    destroyed = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_EQ(inet_unlockMutex(e->sharedMutex), 0);
  EXPECT_EQ(e->linkCount, 0u);
}

TEST_F(NoxinetTest, ConnectNotificationsCarryTheNewCountAndOneMinusTheOld) {
  open(64, recordConnect);
  Noxinet_Link* a = link();
  Noxinet_Link* b = link("qxib7", 13);
  drop(b);
  drop(a);
  inet_close(&h->head);  // stops the driver callback thread after it has run the queue
  h = nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  const std::vector<std::tuple<int32_t, int32_t>> expected{{1, 1}, {2, 1}, {1, 0}, {0, 0}};
  EXPECT_EQ(g_connects, expected);
}

TEST_F(NoxinetTest, CreateRefusesUnknownNamesAndAddressedInstrumentNames) {
  open();
  int32_t index = 0, busAddress = 0, type = 0, error = 0;
  EXPECT_EQ(noxinet_createLink("qxib9", -1, mm, &index, &busAddress, &type, &error), nullptr);
  EXPECT_EQ(error, INET_ERR_INVALID_ADDRESS);
  EXPECT_EQ(noxinet_createLink("inst0", 13, mm, &index, &busAddress, &type, &error), nullptr);
  EXPECT_EQ(error, INET_ERR_INVALID_ADDRESS);
  ASSERT_NE(link("qxib7", 13), nullptr);
  EXPECT_EQ(type, 0);  // untouched by the refusals
  EXPECT_EQ(noxinet_destroyLink(nullptr), 4);
}

}  // namespace
