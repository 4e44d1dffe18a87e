// A device clear from the raw-socket control connection, end to end inside the process: the
// instrument manager's raw-socket server and connection task on the real driver core, TCP
// clients on loopback, and the real channel tasks whose waiters the device clear releases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/events.h"
#include "sim/host/hostBoardIic.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/window.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/channel_events.h"

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void sendAll(int s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads until `until` has arrived, the peer closes or the time is up.
std::string recvUntil(int s, const std::string& until, int ms = 5000) {
  std::string out;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end && out.find(until) == std::string::npos) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{0, 20000};
    if (::select(s + 1, &r, nullptr, nullptr, &tv) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A task waiting for channel A's next result; it is released at the latest when it ends.
struct DataWaiter {
  DataWaiter()
      : thread([this] {
          result = scpi_waitForDataAvailable(0, calc_instance()->windows[0]);
          done = true;
        }) {}
  ~DataWaiter() { end(); }
  void end() {
    while (!done.load()) {
      DCASNotify();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> done{false};
  HapCode result = hap_fail;
  std::thread thread;
};

const std::regex kIdentity("Quantrel Technologies,Q7732A,US12345678,A2\\.06\\.01\n");

class SocketDeviceClearTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_NE(channelA, nullptr);
    // The host board's EEPROM, which *IDN? reads the serial number from.
    static sim::HostBoardIic board{sim::HostBoardIic::Settings{}};
    ASSERT_EQ(board.map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    char serial[] = "US12345678";
    ASSERT_EQ(0, ppmcNvProductSerialNumberWrite(serial, 10));
  }
  void SetUp() override {
    NoxRemoteConnection::setStopTimeoutTicks(sysClkRateGet() * 2);
    server = std::make_unique<NoxSocketsRemote>(noxManager);
    ASSERT_EQ(0, server->Start(0, 0, 1, -1));
    data = connectTo(server->Port());
    ASSERT_GE(data, 0);
  }
  void TearDown() override {
    if (control >= 0) ::close(control);
    if (data >= 0) ::close(data);
    server.reset();
    NoxRemoteConnection::setStopTimeoutTicks(0);
    channelA->measInProgress = 0;
    channelA->abortRequested = 0;
    channelA->dataWaiterTask = 0;
    if (channelA->paused.load() == 1) semGive(channelA->pauseSem);
  }
  std::string query(const std::string& text) {
    sendAll(data, text);
    return recvUntil(data, "\n");
  }
  static void pause(Channel* c) {
    eventSend(c->taskId.load(), PAUSE_EVENT);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  }
  static void release(Channel* c) {
    semGive(c->pauseSem);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }));
  }
  // Channel A paused with an analog sensor and a measurement in progress that will not complete.
  static void stalledMeasurementOnA() {
    channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    pause(channelA);
    channelA->newResult = 0;
    channelA->dataValid = 0;
    channelA->measInProgress = 1;
    channelA->abortRequested = 0;
  }

  std::unique_ptr<NoxSocketsRemote> server;
  int data = -1;
  int control = -1;
};

TEST_F(SocketDeviceClearTest, DclOnTheControlConnectionReleasesTheChannelsAndTheConnectionGoesOn) {
  ASSERT_TRUE(std::regex_match(query("*IDN?\n"), kIdentity));

  // The control port, as the driver core's status call hands it out for this connection.
  NoxLanRemoteConnection* connection = server->Connection(0);
  ASSERT_NE(connection, nullptr);
  Drvr_Handle* driver = connection->DrvrHandle();
  const Drvr_CtrlBlock portRequest{ios_sockets_portno, 0};
  const int port = static_cast<int>(driver->vectors->status(driver, &portRequest));
  EXPECT_GE(port, 5000);
  EXPECT_LE(port, 5100);
  control = connectTo(port);
  ASSERT_GE(control, 0);

  // A data waiter on channel A with a measurement in progress that will not complete, and an
  // operation pending.
  stalledMeasurementOnA();
  scpi_operationPending(0, 1);
  ASSERT_EQ(noOperationsPending.load(), 0);
  DataWaiter waiter;
  ASSERT_TRUE(eventually([] { return channelA->dataWaiterTask.load() != 0; }));
  EXPECT_FALSE(eventually([&] { return waiter.done.load(); }, 100));
  dspInterface* dsp = channelA->measPath->dsp;
  ASSERT_NE(dsp, nullptr);
  dsp->traceTransferCancel = 0;

  sendAll(control, "DCL\n");
  EXPECT_TRUE(eventually([&] { return waiter.done.load(); }, 3000))
      << "the device clear did not reach the data waiter";
  EXPECT_EQ(dsp->traceTransferCancel.load(), 1) << "a trace block being sent goes on after the clear";
  EXPECT_EQ(channelA->dataWaiterTask.load(), 0);
  EXPECT_EQ(noOperationsPending.load(), 1);
  // Raised after the waiter is woken; the paused channel does not consume it.
  EXPECT_TRUE(eventually([] { return channelA->abortRequested.load() == 1; }));
  waiter.end();
  EXPECT_EQ(waiter.result, hap_OK);
  // The driver acknowledges the clear on the control connection once the parser released it.
  EXPECT_EQ(recvUntil(control, "DCL\n"), "DCL\n");
  channelA->measInProgress = 0;
  channelA->abortRequested = 0;
  release(channelA);

  // The data connection still parses and answers, with nothing queued by the clear.
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), kIdentity));
  EXPECT_EQ(query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// A client that leaves releases as a device clear does, but ends the waits of its connection's
// task only: another client's wait for channel A's result goes on (woken, it would serve the
// result from before), and so do the measurement in progress and a trace block being sent (both
// maybe another client's).
TEST_F(SocketDeviceClearTest, AClientLeavingEndsOnlyTheWaitsOfItsOwnConnection) {
  ASSERT_TRUE(std::regex_match(query("*IDN?\n"), kIdentity));
  stalledMeasurementOnA();
  dspInterface* dsp = channelA->measPath->dsp;
  ASSERT_NE(dsp, nullptr);
  dsp->traceTransferCancel = 0;
  channelA->autoLevelDone = 0;
  DataWaiter other;
  ASSERT_TRUE(eventually([] { return channelA->dataWaiterTask.load() != 0; }));
  const int otherTask = channelA->dataWaiterTask.load();
  // This client's own wait: window 1's reading of channel A, held back while the window measures.
  window* w = calc_instance()->windows[0];
  w->resultValid = 0;
  w->measInProgress = 1;
  sendAll(data, "FETC1?\n");
  ASSERT_TRUE(eventually([w] { return window_waiterCount(w) == 1; })) << "the connection's task waits";

  ::close(data);
  data = -1;
  EXPECT_TRUE(eventually([w] { return window_waiterCount(w) == 0; }, 3000))
      << "the departure did not end its connection's wait";
  EXPECT_FALSE(eventually([&] { return other.done.load(); }, 300)) << "another client's wait was ended";
  EXPECT_EQ(channelA->dataWaiterTask.load(), otherTask);
  EXPECT_EQ(channelA->abortRequested.load(), 0) << "the measurement in progress was aborted";
  EXPECT_EQ(dsp->traceTransferCancel.load(), 0) << "another client's trace block was cut short";
  EXPECT_EQ(channelA->autoLevelDone.load(), 1);
  other.end();
  w->measInProgress = 0;
  channelA->measInProgress = 0;
  channelA->abortRequested = 0;
  release(channelA);

  // The slot is free again: the next client is served.
  data = connectTo(server->Port());
  ASSERT_GE(data, 0);
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), kIdentity));
}

// A client that leaves just before its server goes: the connection task, still ending when the
// server is destroyed, never reaches it.
TEST_F(SocketDeviceClearTest, AServerGoneAsItsClientLeavesIsNotReachedByTheEndingConnection) {
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(std::regex_match(query("*IDN?\n"), kIdentity)) << "round " << round;
    ::close(data);
    data = -1;
    server = std::make_unique<NoxSocketsRemote>(noxManager);
    ASSERT_EQ(0, server->Start(0, 0, 1, -1));
    data = connectTo(server->Port());
    ASSERT_GE(data, 0);
  }
  ::close(data);
  data = -1;
  server.reset();
  EXPECT_TRUE(eventually([] { return taskNameToId("Sockets") == ERROR; }, 10000));
}

}  // namespace
