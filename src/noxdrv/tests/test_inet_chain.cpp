// A real SCPI connection task of the instrument manager on the LAN instrument driver. The test
// stands in for the noxinet link: it queues program messages, signals the message exchange and
// collects the responses from the output ring.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "manager/tests/manager_env.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/host/hostBoardIic.h"
#include "src/noxdrv/inet.h"
#include "src/noxdrv/tests/lan_connection.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_assertLock;
std::vector<std::string> g_asserts;
void recordAssert(const char* expr, const char*, int32_t) {
  std::lock_guard<std::mutex> hold(g_assertLock);
  g_asserts.push_back(expr);
}

struct Collected {
  std::mutex lock;
  std::string bytes;
  std::vector<size_t> ends;
};
Collected g_read;

int32_t collectBytes(InetDriverEntry*, const uint8_t* source, uint32_t* count, uint8_t end) {
  std::lock_guard<std::mutex> hold(g_read.lock);
  g_read.bytes.append(reinterpret_cast<const char*>(source), *count);
  if (end && *count > 0) g_read.ends.push_back(g_read.bytes.size() - 1);
  return end ? 0 : 1;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class InetChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    g_asserts.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    inet_setReadBytesRoutine(collectBytes);
    {
      std::lock_guard<std::mutex> hold(g_read.lock);
      g_read.bytes.clear();
      g_read.ends.clear();
    }
    // The identity's serial number comes from the host board's NVRAM.
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_TRUE(NoxInit());
    mm = os_memMgrOpen();
  }
  void TearDown() override {
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    EXPECT_EQ(inetDriverShared_Data->first, nullptr);
    EXPECT_EQ(inet_liveMutexCount(), mutexes);
    EXPECT_EQ(inet_liveSemaphoreCount(), semaphores);
    EXPECT_EQ(inet_liveEventCount(), events);
    inet_setReadBytesRoutine(nullptr);
    mm->close(mm);
    board.reset();
    inet_setAssertHandler(previous_);
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }

  // Opens the driver as the VXI-11 remote class does and runs a connection task on it.
  void start(int16_t outputBytes = 2048) {
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, outputBytes, 4, mm, nullptr, nullptr, &error);
    ASSERT_NE(h, nullptr);
    e = h->entry;
    connection = new LanConnection(&h->head, noxManager, &ended);
    EXPECT_EQ(connection->GetConnType(), ConnVxi11);
    ASSERT_GT(connection->start(), 0);
  }
  // The link's write: the message with its end, and NEW_DATA.
  void write(const std::string& text) {
    inet_lockMutex(e->sharedMutex, 0);
    for (unsigned char c : text) {
      e->fill->nextFree->store(c);
      ++e->fill->nextFree;
      --e->fill->freeCells;
    }
    e->fill->nextFree->store(LEX_NL_END);
    ++e->fill->nextFree;
    --e->fill->freeCells;
    if (e->fill->readerWaiting) {
      e->fill->readerWaiting = 0;
      inet_signalDriver(e, 0);
    }
    inet_mepe(e, NEW_DATA, 0);
    inet_unlockMutex(e->sharedMutex);
  }
  bool parserWaitsForInput() {
    inet_lockMutex(e->sharedMutex, 0);
    const bool waiting = e->queueA.readerWaiting && e->queueB.readerWaiting;
    inet_unlockMutex(e->sharedMutex);
    return waiting;
  }
  void read() {
    inet_lockMutex(e->sharedMutex, 0);
    e->serverReading = 1;
    inet_process_output(e);
    inet_unlockMutex(e->sharedMutex);
  }
  void stopWithin() {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(connection->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(ended.load(), 1);  // the task closed its chain and the driver, then went
  }

  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> board;
  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  InetDriverEntry* e = nullptr;
  LanConnection* connection = nullptr;
  std::atomic<int> ended{0};
  int32_t mutexes = inet_liveMutexCount();
  int32_t semaphores = inet_liveSemaphoreCount();
  int32_t events = inet_liveEventCount();
  inet_AssertHandler previous_ = nullptr;
};

TEST_F(InetChainTest, IdnQueryIsAnsweredThroughTheRingAndStopEndsTheWaitingParser) {
  start();
  ASSERT_TRUE(waitUntil([&] { return parserWaitsForInput(); }));
  write("*IDN?");
  // The commit of the response sets MAV.
  ASSERT_TRUE(waitUntil([&] { return (inet_spoll_read(&h->head) & INET_STB_MAV) != 0; }));
  ASSERT_TRUE(waitUntil([&] {
    read();
    std::lock_guard<std::mutex> hold(g_read.lock);
    return !g_read.ends.empty();
  }));
  {
    std::lock_guard<std::mutex> hold(g_read.lock);
    EXPECT_TRUE(std::regex_match(g_read.bytes,
                                 std::regex("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n")))
        << g_read.bytes;
    EXPECT_EQ(g_read.ends, std::vector<size_t>{g_read.bytes.size() - 1});
  }
  EXPECT_EQ(inet_spoll_read(&h->head) & INET_STB_MAV, INET_STB_MAV);
  inet_lockMutex(e->sharedMutex, 0);
  EXPECT_EQ(e->pendingSignal, RMT_SENT);
  EXPECT_EQ(e->mepeState, RESPONSE_ST);
  // The link turns the pending signal into RMT_SENT and clears MAV with it.
  inet_mepe(e, e->pendingSignal, 0);
  inet_isr_spoll_bit_clear(e, INET_STB_MAV, 0);
  EXPECT_EQ(e->mepeState, DONE_ST);
  inet_unlockMutex(e->sharedMutex);
  EXPECT_EQ(inet_spoll_read(&h->head) & INET_STB_MAV, 0);

  ASSERT_TRUE(waitUntil([&] { return parserWaitsForInput(); }));
  stopWithin();
}

TEST_F(InetChainTest, StopEndsAParserThatWaitsForRingSpace) {
  start(32);  // the identity does not fit
  ASSERT_TRUE(waitUntil([&] { return parserWaitsForInput(); }));
  write("*IDN?");
  ASSERT_TRUE(waitUntil([&] {
    inet_lockMutex(e->sharedMutex, 0);
    const bool blocked = e->putBlocked != 0;
    inet_unlockMutex(e->sharedMutex);
    return blocked;
  }));
  stopWithin();
  std::lock_guard<std::mutex> hold(g_read.lock);
  EXPECT_EQ(g_read.bytes, "");
}

}  // namespace
