// The internal-instrument driver over the LAN instrument driver: opens, commands, and the
// handler thread with the library's interrupt on/off.
#include "src/hollen/t488.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/memmgr.h"
#include "platform/tasks.h"
#include "src/hollen/d488.h"
#include "src/noxdrv/inet.h"

namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::mutex g_lock;
std::vector<std::string> g_log;
Vrim_IntrProc g_intrProc = nullptr;
int32_t g_libState = 1;

const Vrim_LibCallbacks kCallbacks{
    [](Vrim_IntrProc routine, int32_t on) {
      std::lock_guard<std::mutex> hold(g_lock);
      g_intrProc = on ? routine : nullptr;
    },
    [](int32_t* state) { *state = g_libState; },
    [](const char* text) {
      std::lock_guard<std::mutex> hold(g_lock);
      g_log.emplace_back(text);
    }};

class T488Test : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 8, mm, nullptr, nullptr, &error);
    ASSERT_NE(h, nullptr);
    Vrim_DriverEntries table{};
    qxinst_getentry(&table, nullptr);
    table.setcallbacks(&kCallbacks);
  }
  void TearDown() override {
    for (void* s : sessions) EXPECT_EQ(qxinst_close(s), 0);
    inet_close(&h->head);
    mm->close(mm);
  }
  int32_t open(const char* name, int32_t address, void** s, int32_t secondary = -1,
               lu_info* out = nullptr) {
    lu_info info{};
    info.logical_unit = std::string(name) == "inst0" ? 8 : 7;
    info.controller_busaddr = 21;
    info.text = "";
    const int32_t r = qxinst_open(name, address, secondary, 0, nullptr, nullptr, &info, s);
    if (r == 0) sessions.push_back(*s);
    if (out) *out = info;
    return r;
  }
  void* open(const char* name, int32_t address = -1) {
    void* s = nullptr;
    EXPECT_EQ(open(name, address, &s), 0);
    return s;
  }
  void close(void* s) {
    std::erase(sessions, s);
    EXPECT_EQ(qxinst_close(s), 0);
  }
  template <typename T>
  int32_t cmd(void* s, int32_t command, T* data) {
    return qxinst_cmd(s, 0, 1000, command, sizeof(T), sizeof(T), data);
  }

  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  std::vector<void*> sessions;
};

TEST_F(T488Test, TheEntryTableAndTheDriverDescription) {
  Vrim_DriverEntries table{};
  lu_info info{};
  info.text = "qxib7 text";
  qxinst_getentry(&table, &info);
  EXPECT_EQ(table.open, qxinst_open);
  EXPECT_EQ(table.map, nullptr);
  EXPECT_EQ(table.unmap, nullptr);
  EXPECT_EQ(table.abort, qxinst_abort);
  EXPECT_STREQ(info.driver_name, "Internal Instrument Driver");
  EXPECT_EQ(info.interface_type, 1);
  EXPECT_STREQ(info.trailing, "qxib7 text");
}

TEST_F(T488Test, OpenRefusesSecondariesSymbolicNamesAndTheCommander) {
  void* s = nullptr;
  EXPECT_EQ(open("qxib7", 13, &s, 3), 21);
  EXPECT_EQ(open("qxib7", -2, &s), 22);
  EXPECT_EQ(open("qxib7", -3, &s), 21);
  EXPECT_EQ(open("qxib9", -1, &s), VI_DEVICE_NOT_ACTIVE);
  lu_info info{};
  ASSERT_EQ(open("inst0", -1, &s, -1, &info), 0);
  EXPECT_EQ(info.interface_type, 6);
  ASSERT_EQ(open("qxib7", 13, &s, -1, &info), 0);
  EXPECT_EQ(info.interface_type, 1);
}

TEST_F(T488Test, SessionKindsAnswerTheQueries) {
  void* inst = open("inst0");
  void* intf = open("qxib7");
  void* dev = open("qxib7", 13);
  struct Case {
    void* s;
    int32_t sessType, intfType, devAddrResult, primary, secondary;
  };
  for (const Case& c : {Case{inst, 2, 6, 0, -1, -1}, Case{intf, 1, 1, 8, 0, 0},
                        Case{dev, 2, 1, 0, 13, -1}}) {
    int32_t v = 0;
    EXPECT_EQ(cmd(c.s, QXINST_SESSTYPE, &v), 0);
    EXPECT_EQ(v, c.sessType);
    EXPECT_EQ(cmd(c.s, QXINST_INTFTYPE, &v), 0);
    EXPECT_EQ(v, c.intfType);
    int32_t addr[2] = {0, 0};
    EXPECT_EQ(qxinst_cmd(c.s, 0, 1000, QXINST_DEVADDR, 8, 8, addr), c.devAddrResult);
    EXPECT_EQ(addr[0], c.primary);
    EXPECT_EQ(addr[1], c.secondary);
  }
  int32_t lu = 0;
  EXPECT_EQ(cmd(intf, QXINST_LU, &lu), 0);
  EXPECT_EQ(lu, 7);
  uint16_t version[2] = {};
  EXPECT_EQ(qxinst_cmd(dev, 0, 1000, QXINST_VERSION, 4, 4, version), 0);
  EXPECT_EQ(version[0], 13);
  EXPECT_EQ(version[1], 2);
  int32_t unused = 0;
  EXPECT_EQ(cmd(intf, QXINST_GPIB_PPOLL, &unused), 22);
  EXPECT_EQ(cmd(dev, QXINST_GPIB_PPOLL, &unused), 8);
  EXPECT_EQ(cmd(intf, QXINST_GPIB_PPOLLCONFIG, &unused), 8);
  EXPECT_EQ(cmd(dev, QXINST_GPIB_PPOLLCONFIG, &unused), 22);
  EXPECT_EQ(cmd(dev, QXINST_GPIB_LLO, &unused), 8);
  EXPECT_EQ(cmd(intf, QXINST_SETSTB, &unused), 8);
  int32_t lines = 2;
  EXPECT_EQ(cmd(intf, QXINST_XTRIG, &lines), 5);
  EXPECT_EQ(qxinst_setintr(dev, 1, 1), 8);
  EXPECT_EQ(qxinst_setintr(intf, 7, 1), 8);
}

TEST_F(T488Test, TheT1DelayIsRoundedToTheThreeSettings) {
  void* intf = open("qxib7");
  struct Case {
    uint16_t requested, stored;
  };
  for (const Case& c : {Case{700, 1200}, Case{600, 600}, Case{5000, 2200}, Case{100, 600},
                        Case{1200, 1200}}) {
    uint16_t v = c.requested;
    EXPECT_EQ(cmd(intf, QXINST_GPIB_SETT1, &v), 0) << c.requested;
    EXPECT_EQ(cmd(intf, QXINST_GPIB_GETT1, &v), 0);
    EXPECT_EQ(v, c.stored) << c.requested;
  }
}

// The T1 delay is the driver's own setting, read back on any session; the bus controls are
// checked for their data before the device level refuses a non-interface session.
TEST_F(T488Test, T1DelayAndBusControlsOnADeviceSession) {
  void* intf = open("qxib7");
  void* dev = open("qxib7", 13);
  uint16_t v = 700;
  ASSERT_EQ(cmd(intf, QXINST_GPIB_SETT1, &v), 0);
  v = 0;
  EXPECT_EQ(cmd(dev, QXINST_GPIB_GETT1, &v), 0);
  EXPECT_EQ(v, 1200);
  struct Case {
    int32_t command, data, result;
  };
  for (const Case& c : {Case{QXINST_GPIB_PASSCTL, 31, 5}, Case{QXINST_GPIB_PASSCTL, 13, 8},
                        Case{QXINST_GPIB_ATN, 1, 8}, Case{QXINST_GPIB_BUSADDR, 5, 8}}) {
    int32_t data = c.data;
    EXPECT_EQ(cmd(dev, c.command, &data), c.result) << c.command;
  }
}

TEST_F(T488Test, WritesAndReadsCheckTheirBuffers) {
  void* inst = open("inst0");
  int32_t n = -1, reason = -1;
  EXPECT_EQ(qxinst_write(inst, 0x08, 1000, nullptr, 0, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(qxinst_write(inst, 0x08, 1000, nullptr, 1, &n), 5);
  uint8_t b[4];
  EXPECT_EQ(qxinst_write(inst, 0x08, 1000, b, -1, &n), 5);
  EXPECT_EQ(qxinst_read(inst, 0, 1000, '\n', nullptr, 4, &n, &reason), 5);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(reason, 0);
}

std::atomic<int> g_srqCalls{0};
std::atomic<int> g_srqThread{0};
void onSrq(void*) {
  g_srqThread = taskIdSelf();
  ++g_srqCalls;
}

TEST_F(T488Test, AnSrqHandlerRunsOnItsThreadAndWaitsWhileInterruptsAreOff) {
  g_srqCalls = 0;
  void* dev = open("qxib7", 13);
  ASSERT_EQ(qxinst_onsrq(dev, onSrq, nullptr), 0);
  auto* s = static_cast<Qxinst_Session*>(dev);
  const inet_ThreadHandle first = s->handlerThread.load();
  EXPECT_NE(first, 0);
  ASSERT_NE(g_intrProc, nullptr);  // the driver told the library of its on/off routine
  inet_sen_set(&h->head, INET_STB_MAV);
  inet_spoll_set(&h->head, INET_STB_MAV);
  ASSERT_TRUE(waitUntil([] { return g_srqCalls.load() == 1; }));
  EXPECT_EQ(g_srqThread.load(), first);
  inet_spoll_clear(&h->head, INET_STB_MAV);

  g_intrProc(0);  // the library switches interrupts off: events are taken, calls held
  inet_spoll_set(&h->head, INET_STB_MAV);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_srqCalls.load(), 1);
  g_intrProc(1);
  ASSERT_TRUE(waitUntil([] { return g_srqCalls.load() == 2; }));
  inet_spoll_clear(&h->head, INET_STB_MAV);

  // Removing the last handler stops the thread; a new one starts a new thread.
  ASSERT_EQ(qxinst_onsrq(dev, nullptr, nullptr), 0);
  EXPECT_EQ(s->handlerThread.load(), 0);
  EXPECT_EQ(g_intrProc, nullptr);
  ASSERT_EQ(qxinst_onsrq(dev, onSrq, nullptr), 0);
  EXPECT_NE(s->handlerThread.load(), 0);
  EXPECT_NE(s->handlerThread.load(), first);
}

TEST_F(T488Test, PutlogFormatsThroughTheLibraryLog) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log.clear();
  }
  putlog("Open failed", 20);
  putlog("blocked", 0);
  std::lock_guard<std::mutex> hold(g_lock);
  EXPECT_EQ(g_log, (std::vector<std::string>{"QX Internal Instrument driver - Error 20, Open failed",
                                             "QX Internal Instrument driver - Error, blocked"}));
}

}  // namespace
