// The GPIB remote interface end to end inside the process: the simulated controller on the
// simulated chip, the GPIB driver, and the real connection task and parser of NoxGpibRemote.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxGpibRemote.h"
#include "manager/servers/NoxLanServers.h"
#include "src/noxdrv/open.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "platform/interrupts.h"
#include "platform/ticks.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostBoardIic.h"
#include "sim/peers/gpibController.h"
#include "src/noxdrvr/gpib/qxib.h"

namespace {

constexpr int kAddress = 10;

// A message whose answer (91 empty error-queue reads, over 1200 bytes) is longer than the ring;
// the message itself (1000 bytes) fits the input buffers of kLongInput elements.
constexpr short kLongInput = 2048;
std::string longQuery(bool terminated = true) {
  std::string q;
  for (int i = 0; i < 90; ++i) q += ":SYST:ERR?;";
  return q + ":SYST:ERR?" + (terminated ? "\n" : "");
}

class GpibRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    sysClockConfigSet(SysClockConfig{});
    iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(iic->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_TRUE(NoxInit());
    NoxRemoteConnection::setStopTimeoutTicks(sysClkRateGet() * 2);
    ctl = std::make_unique<sim::GpibController>(board->gpib(), kAddress);
    ctl->setTimeoutMs(3000);
  }
  void TearDown() override {
    gpib.reset();
    NoxRemoteConnection::setStopTimeoutTicks(0);
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    ctl.reset();
    board.reset();
    iic.reset();
  }
  void start(short inputSize = 256) {
    gpib = std::make_unique<NoxGpibRemote>(noxManager, QXIB_CHIP_BASE);
    ASSERT_EQ(gpib->Start(kAddress, inputSize, 512), 0);
    ASSERT_TRUE(streamRegistered());
  }
  Qxib_Handle* stream() { return qxib_stream.load(); }
  // Ready once the parser's status reporter has the stream and the connection task has put its
  // notifications in place (a remote/local change before that would not reach it).
  bool streamRegistered() {
    for (int i = 0; i < 500; ++i) {
      void* argument = nullptr;
      if (stream() && hrScpiHandle->getHandle(hrScpiHandle, "stream") == &stream()->head &&
          stream()->head.getFunction(&stream()->head, DRVR_NAME_GET, &argument) != nullptr)
        return true;
      taskDelay(1);
    }
    return false;
  }
  template <typename Pred>
  bool eventually(Pred p) {
    for (int i = 0; i < 1000; ++i) {
      if (p()) return true;
      taskDelay(1);
    }
    return false;
  }
  std::string query(const std::string& text) {
    EXPECT_EQ(ctl->write(text), text.size()) << text;
    const sim::GpibController::ReadResult r = ctl->read();
    EXPECT_TRUE(r.complete) << text;
    EXPECT_TRUE(r.eoiSeen) << text;
    return r.data;
  }
  // Read in the chip section, where the driver's writer sets it.
  bool writerWaits() {
    qxib_enter(stream());
    const bool waits = stream()->outputWaiting != 0;
    qxib_leave(stream());
    return waits;
  }
  bool answerWaits() {
    qxib_enter(stream());
    const bool waits = qxib_state(stream()) == RESPONSE_ST;
    qxib_leave(stream());
    return waits;
  }
  bool mav() { return (board->gpib().serialPollRegister() & DRVR_STB_MAV) != 0; }

  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> iic;
  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::GpibController> ctl;
  std::unique_ptr<NoxGpibRemote> gpib;
};

TEST_F(GpibRemoteTest, QueriesAreAnsweredWithEoiOnTheNewline) {
  start();
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"),
                               std::regex("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n")));
  struct Case {
    const char* message;
    const char* answer;
  } cases[] = {{"*ESE 32;*ESE?\n", "+32\n"}, {"*SRE 48;*SRE?\n", "+48\n"}, {"*ESE?;*SRE?\n", "+32;+48\n"}};
  for (const Case& c : cases) EXPECT_EQ(query(c.message), c.answer) << c.message;
  EXPECT_EQ(qxib_sen_read(&stream()->head), 48) << "the enable lives in the driver";
}

TEST_F(GpibRemoteTest, ALongAnswerStreamsThroughTheRing) {
  start(kLongInput);
  const std::string first = query(longQuery());
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(std::regex_match(first, std::regex("(\\+0,\"No error\";){90}\\+0,\"No error\"\n")));
  EXPECT_EQ(query(longQuery()), first);
  EXPECT_TRUE(eventually([&] { return !mav(); }));
}

TEST_F(GpibRemoteTest, ConditionsAreReportedAndReleased) {
  start(kLongInput);
  // A read with no query: unterminated, the read is not answered.
  ctl->setTimeoutMs(200);
  const sim::GpibController::ReadResult unanswered = ctl->read();
  EXPECT_FALSE(unanswered.complete);
  EXPECT_TRUE(unanswered.data.empty());
  ctl->setTimeoutMs(10000);   // a loaded machine may take seconds for the long answer
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 5), "-420,");

  // A new message before the answer is read: interrupted. MAV comes with the answer, before the
  // parser has ended its message; the new message is sent once the answer waits whole.
  ASSERT_EQ(ctl->write("*IDN?\n"), 6u);
  ASSERT_TRUE(eventually([&] { return mav() && answerWaits(); }));
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 5), "-410,");

  // The controller stops reading mid-answer and sends a new query: interrupted, then answered.
  ASSERT_EQ(ctl->write(longQuery()), longQuery().size());
  EXPECT_EQ(ctl->read(100).data.size(), 100u);
  const std::string identity = query("*IDN?\n");
  EXPECT_TRUE(std::regex_match(identity, std::regex("Quantrel.*\n"))) << identity;
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 5), "-410,");
  const std::string last = query("SYST:ERR?\n");
  EXPECT_EQ(last.substr(0, 2), "+0") << last;
}

TEST_F(GpibRemoteTest, AnAnswerFillingTheRingWhileTheInputOverflowsIsADeadlock) {
  start();  // 256 input elements: the rest of the message cannot wait while the answer fills 512
  // Queries that leave the error queue alone, so that the deadlock's own error is kept.
  std::string flood;
  for (int i = 0; i < 600; ++i) flood += "*ESE?;";
  flood.back() = '\n';
  ASSERT_EQ(ctl->write(flood), flood.size()) << "input flows again once deadlocked";
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 5), "-430,");
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 2), "+0");
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), std::regex("Quantrel.*\n")));
}

TEST_F(GpibRemoteTest, GroupExecuteTriggerReachesTheParser) {
  start();
  // After the white space that opens a message unit, a trigger is refused by the parser.
  ASSERT_EQ(ctl->write(" ", false), 1u);
  ASSERT_TRUE(ctl->get()) << "the bus is released";
  ASSERT_EQ(ctl->write("\n"), 1u);
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 5), "-105,");
  // Between messages it is a trigger, and the next message is parsed as usual.
  ASSERT_TRUE(ctl->get());
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), std::regex("Quantrel.*\n")));
}

TEST_F(GpibRemoteTest, DeviceClearMidAnswerAndWhileTheWriterIsBlocked) {
  start(kLongInput);
  ASSERT_EQ(ctl->write(longQuery()), longQuery().size());
  EXPECT_EQ(ctl->read(100).data.size(), 100u);
  EXPECT_TRUE(ctl->dcl());
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), std::regex("Quantrel.*\n")));
  // Nobody reads: the writer blocks on the full ring until a selected device clear.
  ASSERT_EQ(ctl->write(longQuery()), longQuery().size());
  ASSERT_TRUE(eventually([&] { return writerWaits(); }));
  EXPECT_TRUE(ctl->sdc());
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"), std::regex("Quantrel.*\n")));
  EXPECT_EQ(query("SYST:ERR?\n").substr(0, 2), "+0");
}

TEST_F(GpibRemoteTest, RemoteAndLocalFollowTheBus) {
  start();
  EXPECT_FALSE(gpib->IsRemote());
  ctl->ren(true);
  ASSERT_EQ(ctl->write("*CLS\n"), 5u);
  EXPECT_TRUE(eventually([&] { return gpib->IsRemote(); }));
  EXPECT_TRUE(ctl->gtl());
  EXPECT_TRUE(eventually([&] { return !gpib->IsRemote(); }));
  ASSERT_EQ(ctl->write("*CLS\n"), 5u);
  EXPECT_TRUE(eventually([&] { return gpib->IsRemote(); }));
  gpib->GoToLocal();
  EXPECT_FALSE(gpib->IsRemote());
  EXPECT_FALSE(board->gpib().remote()) << "return to local";
  ctl->llo();
  ASSERT_EQ(ctl->write("*CLS\n"), 5u);
  EXPECT_TRUE(eventually([&] { return gpib->IsRemote(); }));
  gpib->GoToLocal();
  EXPECT_TRUE(board->gpib().remote()) << "refused under local lockout";
  ctl->ren(false);
  EXPECT_FALSE(board->gpib().remote());
}

TEST_F(GpibRemoteTest, ServiceRequestForAnAnswerAndItsSerialPoll) {
  start();
  ASSERT_EQ(ctl->write("*SRE 16\n"), 8u);
  ASSERT_EQ(ctl->write("*IDN?\n"), 6u);
  ASSERT_TRUE(ctl->waitSrq(true));
  EXPECT_EQ(ctl->serialPoll(), 0x50);
  EXPECT_FALSE(ctl->srq());
  EXPECT_TRUE(std::regex_match(ctl->read().data, std::regex("Quantrel.*\n")));
  EXPECT_TRUE(eventually([&] { return !mav(); }));
  EXPECT_EQ(ctl->serialPoll(), 0x00);
}

TEST_F(GpibRemoteTest, ABadHeaderOverTheRawSocketRequestsServiceOnTheBus) {
  start();
  NoxSocketsRemote sockets(noxManager);
  ASSERT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(sockets.Port()));
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string enable = "*ESE 32;*SRE 32\n";
  ASSERT_EQ(send(s, enable.data(), enable.size(), 0), ssize_t(enable.size()));
  ASSERT_TRUE(eventually([&] { return qxib_sen_read(&stream()->head) == 32; }));
  EXPECT_FALSE(ctl->srq());
  const std::string bad = "NOSUCH:HEADER\n";
  ASSERT_EQ(send(s, bad.data(), bad.size(), 0), ssize_t(bad.size()));
  ASSERT_TRUE(ctl->waitSrq(true));
  // The error's queue entry may land just after the event summary that raised the request.
  ASSERT_TRUE(eventually([&] { return (board->gpib().serialPollRegister() & 0x24) == 0x24; }));
  EXPECT_EQ(ctl->serialPoll(), 0x64) << "RQS, the event summary and the error queue";
  EXPECT_FALSE(ctl->srq()) << "one status byte per request";
  EXPECT_TRUE(std::regex_match(query("SYST:ERR?\n"), std::regex("-113,.*NOSUCH.*\n")))
      << "the error queue is shared as well";
  close(s);
  EXPECT_EQ(sockets.Stop(), 0);
}

TEST_F(GpibRemoteTest, StopReturnsWithTheReaderOrTheWriterBlocked) {
  start();
  EXPECT_EQ(gpib->Stop(), 0);
  EXPECT_EQ(gpib->GetGpibRemoteConnection(), nullptr);
  EXPECT_EQ(hrScpiHandle->getHandle(hrScpiHandle, "stream"), nullptr) << "unregistered at close";
  EXPECT_EQ(qxib_stream.load(), nullptr);
  gpib.reset();
  start(kLongInput);
  ASSERT_EQ(ctl->write(longQuery()), longQuery().size());
  ASSERT_TRUE(eventually([&] { return writerWaits(); }));
  EXPECT_EQ(gpib->Stop(), 0);
  EXPECT_EQ(gpib->GetGpibRemoteConnection(), nullptr);
  intPulse(31);  // the shared line reaches no closed handle
  intDrain();
}

TEST_F(GpibRemoteTest, StartTwiceMakesOneConnection) {
  start();
  NoxRemoteConnection* first = gpib->GetGpibRemoteConnection();
  EXPECT_EQ(gpib->Start(kAddress, 256, 512), 0);
  EXPECT_EQ(gpib->GetGpibRemoteConnection(), first);
  EXPECT_EQ(noxManager->isRemote(), false);
}

TEST_F(GpibRemoteTest, ADriverThatCannotOpenLeavesAnInertConnection) {
  gpib = std::make_unique<NoxGpibRemote>(noxManager, QXIB_CHIP_BASE);
  EXPECT_EQ(gpib->Start(kAddress, 0, 512), 0);  // no input buffer: the open fails
  EXPECT_NE(gpib->GetGpibRemoteConnection(), nullptr);
  EXPECT_EQ(gpib->GetGpibRemoteConnection()->DrvrHandle(), nullptr);
  EXPECT_FALSE(gpib->IsRemote());
  EXPECT_EQ(gpib->Stop(), 0);
  EXPECT_EQ(gpib->GetGpibRemoteConnection(), nullptr);
}

// Stopping an inert connection lets its task go, and the task ends and deletes the connection
// at once, while the server is still stopping it: nothing of the deleted object may be reached.
TEST_F(GpibRemoteTest, AnInertConnectionThatEndsAsItIsStoppedIsNotReachedAfterItsEnd) {
  for (int i = 0; i < 40; ++i) {
    gpib = std::make_unique<NoxGpibRemote>(noxManager, QXIB_CHIP_BASE);
    ASSERT_EQ(gpib->Start(kAddress, 0, 512), 0);
    ASSERT_NE(gpib->GetGpibRemoteConnection(), nullptr);
    EXPECT_FALSE(gpib->IsRemote());
    EXPECT_EQ(gpib->Stop(), 0) << "round " << i;
    EXPECT_EQ(gpib->GetGpibRemoteConnection(), nullptr);
    EXPECT_EQ(gpib->Stop(), 0) << "a second stop finds nothing";
  }
}

// Without an evaluator table no chain opens: each task ends by itself as soon as its driver is
// ready, while Start() returns and, in even rounds, while the server stops it. The server
// reaches neither the deleted connection nor its closed driver, and forgets it.
TEST_F(GpibRemoteTest, AConnectionThatEndsByItselfIsForgottenAndNotReachedAfterItsEnd) {
  auto manager = std::make_unique<NoxManager>(&inst_shr, &inst_hihr, &inst_istate, nullptr,
                                              &testtables::rl, nullptr, &testtables::mcat,
                                              nullptr, nullptr, nullptr);
  struct ServerFirst {  // a server left by a failed round goes before its manager
    std::unique_ptr<NoxGpibRemote>& server;
    ~ServerFirst() { server.reset(); }
  } serverFirst{gpib};
  for (int i = 0; i < 10; ++i) {
    gpib = std::make_unique<NoxGpibRemote>(manager.get(), QXIB_CHIP_BASE);
    ASSERT_EQ(gpib->Start(kAddress, 256, 512), 0);
    if (i % 2 != 0) {
      ASSERT_TRUE(eventually([&] { return gpib->GetGpibRemoteConnection() == nullptr; }))
          << "round " << i;
      EXPECT_FALSE(gpib->IsRemote());
      gpib->GoToLocal();
    }
    EXPECT_EQ(gpib->Stop(), 0) << "round " << i;
    EXPECT_EQ(gpib->GetGpibRemoteConnection(), nullptr);
    EXPECT_EQ(stream(), nullptr) << "round " << i << ": the task closed its driver";
    gpib.reset();
  }
}

TEST_F(GpibRemoteTest, WithoutItsInterruptTheChipIsNotServicedAndNothingHangs) {
  board->gpib().setNoInterrupt(true);
  start();
  ctl->setTimeoutMs(100);
  EXPECT_EQ(ctl->write("*IDN?\n"), 0u);
  EXPECT_EQ(gpib->Stop(), 0);
}

// The controller re-addresses the chip to talk while the driver serves the BO read before the IFC:
// the byte it writes must clear the BO the re-addressing raised, or a second byte overwrites it.
TEST_F(GpibRemoteTest, InterfaceClearMidTransferThenTheRestOfTheAnswer) {
  start(kLongInput);
  const std::string whole = query(longQuery());
  ASSERT_EQ(ctl->write(longQuery()), longQuery().size());
  const std::string head = ctl->read(50).data;
  ctl->ifc();
  const sim::GpibController::ReadResult rest = ctl->read();
  EXPECT_TRUE(rest.eoiSeen);
  EXPECT_EQ(head + rest.data, whole);
}

}  // namespace
