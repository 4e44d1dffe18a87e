// L488 controller operations on the LAN instrument's sessions, with the test as the parser's
// side where one is needed.
#include "src/noxdrv/l488.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::vector<std::string> g_asserts;
std::vector<int32_t> g_rlc;

void recordAssert(const char* expr, const char*, int32_t) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_asserts.push_back(expr);
}
void recordRlc(int32_t status, void*) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_rlc.push_back(status);
}

class L488Test : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    g_asserts.clear();
    g_rlc.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    mm = os_memMgrOpen();
    mutexes = inet_liveMutexCount();
    events = inet_liveEventCount();
  }
  void TearDown() override {
    for (auto it = records.rbegin(); it != records.rend(); ++it) EXPECT_EQ(L488_close(*it), 0);
    if (h != nullptr) inet_close(&h->head);
    EXPECT_EQ(inetDriverShared_Data->first, nullptr);
    EXPECT_EQ(inetGlobalMemMgr, nullptr);
    EXPECT_EQ(inet_liveMutexCount(), mutexes);
    EXPECT_EQ(inet_liveEventCount(), events);
    inet_setReadBytesRoutine(nullptr);
    inet_setBusSignalRoutine(nullptr);
    mm->close(mm);
    inet_setAssertHandler(previous_);
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }
  void open(int16_t busAddress = 13) {
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, busAddress, 64, 2048, 4, mm, nullptr, nullptr, &error);
    ASSERT_NE(h, nullptr);
    e = h->entry;
    ASSERT_EQ(inet_registerFunction(&h->head, "RLCNotify", reinterpret_cast<Drvr_Routine>(recordRlc),
                                    nullptr),
              0);
  }
  L488Record* session(const char* name, int32_t myAddress, int32_t address, int32_t* error) {
    MemMgr* m = nullptr;
    int32_t index = -1, busAddress = -1, type = -1;
    L488Record* r = L488_open(name, myAddress, address, &m, nullptr, &index, &busAddress, &type,
                              error);
    if (r != nullptr) records.push_back(r);
    return r;
  }
  L488Record* session(const char* name, int32_t address = -1) {
    int32_t error = -1;
    L488Record* r = session(name, 21, address, &error);
    EXPECT_EQ(error, 0);
    return r;
  }
  std::vector<int32_t> rlc(size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_rlc.size() >= n) return g_rlc;
      }
      std::this_thread::sleep_for(2ms);
    }
    std::lock_guard<std::mutex> hold(g_lock);
    return g_rlc;
  }

  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  InetDriverEntry* e = nullptr;
  std::vector<L488Record*> records;
  int32_t mutexes = 0, events = 0;
  inet_AssertHandler previous_ = nullptr;
};

TEST_F(L488Test, OpenRefusesControllerAddressesNoBusCanTake) {
  struct Case {
    int16_t busAddress;
    int32_t myAddress;
    int32_t deviceAddress;
  };
  for (const Case& c : {Case{21, 21, -1}, Case{13, 31, -1}, Case{13, 13, -1}, Case{13, 5, 5},
                        Case{13, 21, 31}}) {
    open(c.busAddress);
    int32_t error = -1;
    EXPECT_EQ(session("qxib7", c.myAddress, c.deviceAddress, &error), nullptr);
    EXPECT_EQ(error, INET_ERR_PARAMETER) << c.busAddress << " " << c.myAddress;
    EXPECT_EQ(e->linkCount, 0u);
    EXPECT_EQ(e->busRecord, nullptr);
    inet_close(&h->head);
    h = nullptr;
  }
}

TEST_F(L488Test, InstrumentAndInterfaceSessionsReportTheirKind) {
  open();
  MemMgr* m = nullptr;
  int32_t index = -1, busAddress = -1, type = -1, error = -1;
  L488Record* inst = L488_open("inst0", 21, -1, &m, nullptr, &index, &busAddress, &type, &error);
  ASSERT_NE(inst, nullptr);
  records.push_back(inst);
  EXPECT_EQ(type, LAN_INST);
  EXPECT_EQ(busAddress, 13);
  EXPECT_EQ(m, inetGlobalMemMgr);
  EXPECT_EQ(e->busRecord, nullptr);  // the instrument session needs no bus
  L488Record* device = L488_open("qxib7", 21, 13, &m, nullptr, &index, &busAddress, &type, &error);
  ASSERT_NE(device, nullptr);
  records.push_back(device);
  EXPECT_EQ(type, LAN_DEVICE);
  EXPECT_NE(e->busRecord, nullptr);
  EXPECT_EQ(L488_myAddressQuery(device), 21u);
  EXPECT_EQ(L488_activeControllerQuery(device), 1u);
  EXPECT_EQ(L488_systemControllerQuery(device), 1u);
}

TEST_F(L488Test, AWriteToNoListenerWaitsTheTimeOut) {
  open();
  L488Record* intf = session("qxib7");
  ASSERT_NE(intf, nullptr);
  uint32_t count = 3, reason = 9;
  // Not addressed to talk: refused.
  EXPECT_EQ(L488_writeBytes(intf, 50, reinterpret_cast<const uint8_t*>("A\n"), &count, &reason,
                            L488_WRITE_END),
            DRVR_ERR_NOT_SUPPORTED);
  EXPECT_EQ(count, 0u);
  // Talking to address 5, where nobody listens.
  ASSERT_EQ(L488_addressBus(intf, 100, 21, -1, 5, -1), 0);
  count = 2;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(L488_writeBytes(intf, 60, reinterpret_cast<const uint8_t*>("A\n"), &count, &reason,
                            L488_WRITE_END),
            INET_ERR_IO_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(e->fill->freeCells, e->inCapacity);  // nothing reached the instrument
  // Addressed properly the bytes go in.
  ASSERT_EQ(L488_addressBus(intf, 100, 21, -1, 13, -1), 0);
  count = 2;
  EXPECT_EQ(L488_writeBytes(intf, 100, reinterpret_cast<const uint8_t*>("A\n"), &count, &reason,
                            L488_WRITE_END),
            0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(reason, 2u);
  EXPECT_EQ(e->fill->first[1].load(), LEX_NL_END);
}

TEST_F(L488Test, SerialPollOfAnAbsentDeviceTimesOut) {
  open();
  L488Record* intf = session("qxib7");
  uint8_t stb = 0;
  EXPECT_EQ(L488_getStatusByte(intf, 50, 5, -1, &stb), INET_ERR_IO_TIMEOUT);
  EXPECT_EQ(L488_getStatusByte(intf, 50, 31, -1, &stb), INET_ERR_PARAMETER);
  EXPECT_EQ(L488_getStatusByte(intf, 50, 13, 31, &stb), INET_ERR_PARAMETER);
}

TEST_F(L488Test, ReadingAfterSerialPollEnableGivesTheStatusByte) {
  open();
  L488Record* intf = session("qxib7");
  inet_spoll_set(&h->head, INET_STB_MAV);
  uint32_t sent = 0;
  const uint8_t poll[] = {0x3F, 0x20 + 21, 0x18, 0x40 + 13};
  ASSERT_EQ(L488_sendCmd(intf, 100, poll, 4, &sent, 0, L488_ACT_ALL), 0);
  uint8_t buffer[2] = {};
  uint32_t count = 1, reason = 0;
  EXPECT_EQ(L488_readBytes(intf, 100, buffer, &count, &reason, -1), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], INET_STB_MAV);
  EXPECT_EQ(reason, L488_REASON_COUNT);
  count = 2;
  EXPECT_EQ(L488_readBytes(intf, 50, buffer, &count, &reason, -1), INET_ERR_IO_TIMEOUT);
  EXPECT_EQ(count, 1u);
}

TEST_F(L488Test, RemoteOnTheInstrumentSessionIsRemoteWithLockout) {
  open();
  L488Record* inst = session("inst0");
  EXPECT_EQ(L488_remote(inst, 100, 0, -1), 0);
  EXPECT_EQ(rlc(1), std::vector<int32_t>{0xE4});
  EXPECT_EQ(L488_goToLocal(inst, 100, 0, -1), 0);
  EXPECT_EQ(rlc(2), (std::vector<int32_t>{0xE4, 0x24}));
}

TEST_F(L488Test, GoToLocalUnderLockoutTogglesRenFirst) {
  open();
  L488Record* intf = session("qxib7");
  L488Record* inst = session("inst0");
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(L488_remote(inst, 100, 0, -1), 0);
  QxibEmulBus* bus = static_cast<QxibEmulBus*>(e->busRecord);
  EXPECT_EQ(bus->deviceSide.remoteLocal, QX_RWLS);
  EXPECT_EQ(e->addressStatus & 0xC0, 0xC0);
  EXPECT_EQ(L488_goToLocal(inst, 100, 0, -1), 0);
  // Without the REN pulse GTL would only have reached local with lockout.
  EXPECT_EQ(bus->deviceSide.remoteLocal, QX_LOCS);
  EXPECT_EQ(bus->deviceSide.addressStatus & QX_AS_LLO, 0);
  EXPECT_EQ(bus->deviceSide.busLines & QX_LINE_REN, QX_LINE_REN);
  EXPECT_EQ(e->addressStatus & 0xC0, 0);
  EXPECT_EQ(L488_gotoStandby(intf), 0);
}

TEST_F(L488Test, PassingControlToTheInstrumentComesStraightBack) {
  open();
  L488Record* intf = session("qxib7");
  EXPECT_EQ(L488_passControl(intf, 100, 13), 0);
  EXPECT_EQ(L488_activeControllerQuery(intf), 1u);
  QxibEmulBus* bus = static_cast<QxibEmulBus*>(e->busRecord);
  EXPECT_EQ(bus->controllerSide.controller, QX_CACS);
  EXPECT_EQ(bus->deviceSide.controller, QX_CIDS);
  EXPECT_EQ(L488_passControl(intf, 100, 31), INET_ERR_PARAMETER);
}

TEST_F(L488Test, LineOperationsNeedTheirControllerRole) {
  open();
  L488Record* intf = session("qxib7");
  L488Record* inst = session("inst0");
  QxibEmulBus* bus = static_cast<QxibEmulBus*>(e->busRecord);
  bus->controllerSide.systemController = QX_NOT_SYSCTRL;
  EXPECT_EQ(L488_lineREN(intf, 1), DRVR_ERR_NOT_SUPPORTED);
  EXPECT_EQ(L488_lineIFC(intf), DRVR_ERR_NOT_SUPPORTED);
  bus->controllerSide.systemController = QX_SYSCTRL;
  EXPECT_EQ(L488_lineREN(intf, 0), 0);
  EXPECT_EQ(bus->deviceSide.busLines & QX_LINE_REN, 0);
  bus->controllerSide.controller = QX_CIDS;
  EXPECT_EQ(L488_lineATN(intf, 1), DRVR_ERR_NOT_SUPPORTED);
  EXPECT_EQ(L488_passControl(intf, 100, 13), DRVR_ERR_NOT_SUPPORTED);
  EXPECT_EQ(L488_lineIFC(intf), 0);  // the system controller takes charge again
  EXPECT_EQ(L488_activeControllerQuery(intf), 1u);
  EXPECT_EQ(L488_setMyAddress(intf, 13), INET_ERR_PARAMETER);
  EXPECT_EQ(L488_setMyAddress(intf, 20), 0);
  EXPECT_EQ(L488_myAddressQuery(intf), 20u);
  EXPECT_EQ(L488_9914_T1Delay(intf, 6), 0);
  EXPECT_EQ(L488_9914_T1Delay(intf, 5), INET_ERR_PARAMETER);
  EXPECT_EQ(L488_localLockout(inst, 100), 0);  // the instrument session has the bus too now
}

TEST_F(L488Test, ClearAndTriggerReachTheInstrumentOnlyWhenAddressed) {
  open();
  L488Record* intf = session("qxib7");
  EXPECT_EQ(L488_groupExecuteTrigger(intf, 100, 5, -1), 0);
  EXPECT_EQ(e->fill->freeCells, e->inCapacity);
  EXPECT_EQ(L488_groupExecuteTrigger(intf, 100, 13, -1), 0);
  EXPECT_EQ(e->fill->first[0].load(), LEX_GET);
  EXPECT_EQ(L488_deviceClear(intf, 100), 0);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_CLEAR);
  EXPECT_EQ(e->read->first[0].load(), LEX_DCAS);
}

}  // namespace
