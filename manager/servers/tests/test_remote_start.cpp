// The instrument manager's own servers: started at construction (raw sockets, telnet and GPIB
// here; USB absent, VXI-11 only where it fails), stopped and started again around a network
// restart, asked for the remote state, sent to local, and given a new GPIB address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "board/LanManager.h"
#include "board/LanSubject.h"
#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxGpibRemote.h"
#include "manager/servers/NoxLanServers.h"
#include "manager/servers/NoxVxi11Remote.h"
#include "manager/tests/manager_env.h"
#include "platform/netsock.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostBoardIic.h"
#include "sim/peers/gpibController.h"
#include "src/noxdrv/inet.h"
#include "src/utils/tests/log_capture.h"

// The USB server's instance (its header's driver names clash with the LAN driver's).
class NoxUsbRemote;
extern NoxUsbRemote* noxUsbRemote;

namespace {

// SetUp stores this address before the manager is built and addresses the simulated controller to
// it, so an answer there shows that the GPIB start read the stored value.
constexpr int kStoredAddress = 12;

// Returns a connected descriptor that the caller must close, or -1 with the socket already closed
// when nothing listens on the port.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // The limit applies to each recv, so a meter that stays silent for 5 seconds makes readLine
  // return "" instead of blocking the test.
  timeval t{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return fd;
}

// The line the meter answers, or "" when the connection ends or times out.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  // Reading one byte at a time leaves everything after the newline in the socket for the next
  // call. A partial line is discarded when the connection ends, and an empty line also gives "",
  // so callers can't tell the two apart.
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

int portOf(const sockaddr_in& a) { return ntohs(a.sin_port); }

// The inode of this machine's TCP socket from port `local` to port `remote` (0 when none).
unsigned long tcpInode(int local, int remote) {
  // Both ends of a loopback connection are in this table with their ports swapped, so the order of
  // the two arguments decides whose socket is found.
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  auto port = [](const std::string& address) {
    // The table writes addresses in hexadecimal as address:port. For "0100007F:1F90" the text
    // after the colon is 1F90, which gives 8080.
    return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // The ports are parsed only once all ten fields have been read, so a short line is skipped
    // before stoi could throw on an empty string.
    if (fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode &&
        port(from) == local && port(to) == remote)
      return inode;
  }
  return 0;
}

// The meter's end of a loopback client's connection: the descriptor of this process whose socket
// runs from the client's peer port to its local port; -1 when the meter has not accepted it. Only
// the descriptors' names are read: the meter's tasks open and close descriptors meanwhile.
int meterEndOf(int client) {
  sockaddr_in own{}, peer{};
  socklen_t length = sizeof own;
  if (::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length) != 0) return -1;
  length = sizeof peer;
  if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
  // The ports are passed from the meter's point of view: the client's peer port is the meter's
  // local one. With the client on 40000 and the server on 5000, this looks for 5000 to 40000.
  const unsigned long inode = tcpInode(portOf(peer), portOf(own));
  if (inode == 0) return -1;
  const std::string socketName = "socket:[" + std::to_string(inode) + "]";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // The name sought is at most 29 characters long (8, up to 20 digits, and the bracket), so 64
    // bytes hold it. A longer link target is cut off and can't compare equal.
    char target[64];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target);
    // readlink writes no terminating zero, so the string is built from the returned length.
    if (n > 0 && std::string(target, size_t(n)) == socketName) return std::atoi(entry.path().filename().c_str());
  }
  return -1;
}

// Both fields start at -1, which neither option reports, so a connection whose meter end was not
// found never equals an expected pair such as {1, 30}.
struct KeepAlive {
  int on = -1;
  int idleSeconds = -1;
  bool operator==(const KeepAlive&) const = default;
};
// Lets a failed EXPECT_EQ print the two values in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const KeepAlive& k) {
  return out << "{on " << k.on << ", idle " << k.idleSeconds << " s}";
}

// The keep-alive options of the meter's end of the client's connection.
KeepAlive meterKeepAlive(int client) {
  KeepAlive k;
  // The servers run as tasks of this same process, so the descriptor found for the meter's end can
  // be queried directly here.
  const int fd = meterEndOf(client);
  if (fd < 0) return k;
  socklen_t length = sizeof k.on;
  ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &length);
  length = sizeof k.idleSeconds;
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleSeconds, &length);
  return k;
}

// Binds to port 0 so that the system picks an unused port, reads the number back, and closes the
// socket so that a server can bind that port afterwards.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Builds the simulated board and bus around the manager but leaves boot() to each test, because
// some must prepare a LAN manager, a log capture or an occupied resource before construction.
class RemoteStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    sysClockConfigSet(SysClockConfig{});
    // The simulated IIC bus has to be mapped before the IIC and EEPROM libraries are initialised
    // on top of it, and both come before the stored address is written.
    iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(iic->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    hw = std::make_unique<TestHardware>();  // reads the board's revision 0: no USB
    storeAddress(kStoredAddress);
    // The overrides and the start functions are static settings of the manager, so they have to be
    // in place before NoxInit constructs it.
    NoxManager::RemoteOverrides overrides;
    // With port 0 no fixed port is needed, so tests ask each server's Port() for the one in use.
    overrides.socketPort = 0;
    overrides.telnetPort = 0;
    overrides.vxi11 = false;
    NoxManager::SetRemoteOverrides(overrides);
    NoxManager::SetRemoteStarts(noxRemoteStarts());
    // The clock rate is in ticks per second, so this is three seconds at any rate: at 60 ticks per
    // second it is 180.
    NoxRemoteConnection::setStopTimeoutTicks(sysClkRateGet() * 3);
    ctl = std::make_unique<sim::GpibController>(board->gpib(), kStoredAddress);
    ctl->setTimeoutMs(3000);
  }
  void TearDown() override {
    // The manager goes first, while the board, the bus and the controller its servers use still
    // exist.
    destroy();
    if (lanManager != nullptr) {
      // The LAN manager's start task must have ended before the object is deleted. taskNameToId
      // gives ERROR once no task has that name.
      EXPECT_TRUE(eventually([] { return taskNameToId("tLanMgrStart") == ERROR; }));
      delete lanManager;
      lanManager = nullptr;
    }
    // The idle time, the stop timeout, the overrides and the start functions are global, so they
    // are put back here to keep one test's values out of the next.
    tcp_keepidle = 0;
    NoxRemoteConnection::setStopTimeoutTicks(0);
    NoxManager::SetRemoteOverrides(NoxManager::RemoteOverrides{});
    NoxManager::SetRemoteStarts(nullptr);
    ctl.reset();
    hw.reset();
    board.reset();
    iic.reset();
  }
  void boot() { ASSERT_TRUE(NoxInit()); }
  // Clears the global handles along with the manager so that a test can boot() again. Calling it
  // twice is harmless, since deleting a null pointer does nothing, and TearDown relies on that.
  void destroy() {
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
  }
  static void storeAddress(int address) {
    char byte = static_cast<char>(address);
    ASSERT_EQ(ppmcNvGpibAdrWrite(&byte, 1), 0);
  }
  static int storedAddress() {
    char byte[2] = {};
    EXPECT_EQ(ppmcNvGpibAdrRead(byte, 1), 0);
    // The cast through unsigned char keeps a stored byte above 127 from reading as a negative
    // address.
    return static_cast<unsigned char>(byte[0]);
  }
  // Polls up to 1000 times with one tick between tries, so the limit is 1000 ticks plus the time
  // the predicate itself takes. The predicate may run many times and has to tolerate that.
  template <typename Pred>
  bool eventually(Pred p) {
    for (int i = 0; i < 1000; ++i) {
      if (p()) return true;
      taskDelay(1);
    }
    return false;
  }
  // The GPIB controller's query at `address`, "" when the meter does not answer there.
  std::string gpibQuery(int address, const std::string& text) {
    // The controller stays set to this address after the call, so a later direct ctl->write goes
    // to the address queried last.
    ctl->setDevice(address);
    // A short write means that no device took the whole message at this address, so there is no
    // answer to read.
    if (ctl->write(text) != text.size()) return "";
    const sim::GpibController::ReadResult r = ctl->read();
    ctl->unaddress();
    return r.complete ? r.data : "";
  }
  // Retries because the GPIB server may not be serving yet. The pattern includes the newline,
  // which the controller's read keeps, unlike readLine.
  bool gpibAnswers(int address) {
    return eventually([&] { return std::regex_match(gpibQuery(address, "*IDN?\n"), std::regex("Quantrel.*\n")); });
  }
  // Opens a connection for this one query and closes it again, so each call also shows that the
  // server still accepts new clients.
  std::string rawQuery(int port, const std::string& text) {
    const int fd = connectTo(port);
    if (fd < 0) return "";
    ::send(fd, text.data(), text.size(), 0);
    const std::string answer = readLine(fd);
    ::close(fd);
    return answer;
  }

  std::unique_ptr<sim::HostBoardIic> iic;
  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::GpibController> ctl;
  std::unique_ptr<TestHardware> hw;
};

TEST_F(RemoteStartTest, ConstructionStartsTheLanServersAndGpibAtTheStoredAddressButNoUsb) {
  // The capture begins before boot() because the missing USB hardware is reported during
  // construction.
  TestLogCapture capture;
  boot();
  ASSERT_NE(noxSocketsRemote, nullptr);
  ASSERT_NE(noxTelnetRemote, nullptr);
  EXPECT_GT(noxSocketsRemote->Port(), 0);
  EXPECT_GT(noxTelnetRemote->Port(), 0);
  EXPECT_NE(noxSocketsRemote->Port(), noxTelnetRemote->Port());
  EXPECT_TRUE(std::regex_match(rawQuery(noxSocketsRemote->Port(), "*IDN?\n"), std::regex("Quantrel.*")));
  EXPECT_TRUE(gpibAnswers(kStoredAddress));
  EXPECT_EQ(noxUsbRemote, nullptr);
  EXPECT_EQ(noxVxi11Remote, nullptr);  // turned off for this test
  EXPECT_TRUE(capture.has("NoxManager::UsbRemoteStart(): Missing USB hardware !!!."));
  EXPECT_FALSE(noxManager->UsbRemoteStart());
  noxManager->UsbRemoteStop();
  EXPECT_TRUE(capture.has("NoxManager::UsbRemoteStop(): Missing USB hardware !!!."));
  // Without USB the questions still go to every other server.
  EXPECT_FALSE(noxManager->isRemote());
  noxManager->returnToLocal();
  EXPECT_FALSE(noxManager->isRemote());
}

TEST_F(RemoteStartTest, RemoteUntilReturnToLocalOnEachInterface) {
  boot();
  // A raw-socket program message holds the instrument in remote.
  const int fd = connectTo(noxSocketsRemote->Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "*CLS\n", 5, 0), 5);
  // *CLS sends no reply that the test could wait for, so the remote state is polled.
  EXPECT_TRUE(eventually([] { return noxManager->isRemote(); }));
  noxManager->returnToLocal();
  EXPECT_FALSE(noxManager->isRemote());
  // The connection stays open across the return to local, and the next message on it must set
  // remote again.
  ASSERT_EQ(::send(fd, "*CLS\n", 5, 0), 5);
  EXPECT_TRUE(eventually([] { return noxManager->isRemote(); }));
  noxManager->returnToLocal();
  ::close(fd);

  // GPIB: REN and the listen address.
  EXPECT_FALSE(noxManager->isRemote());
  // REN has to be asserted before the meter is addressed to listen, since that combination puts a
  // GPIB device in remote.
  ctl->ren(true);
  ctl->write("*CLS\n");
  // Unaddressing ends the transfer but not the remote state, as the check after it shows.
  ctl->unaddress();
  EXPECT_TRUE(eventually([] { return noxManager->isRemote(); }));
  EXPECT_TRUE(noxGpibRemote->IsRemote());
  noxManager->returnToLocal();
  EXPECT_FALSE(noxManager->isRemote());
  ctl->ren(false);
}

// The servers' console commands: each IsRemote logs its server's state, each GoToLocal clears it
// on its own interface only; the USB ones do nothing without a USB server.
TEST_F(RemoteStartTest, ConsoleCommandsAskAndReleaseEachInterface) {
  boot();
  noxRemoteShellCommandsAdd();
  // The commands get the pipe's write end as their output, but the checks look only at the log.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Each command gets its own capture, so the text returned holds no lines from earlier commands.
  auto run = [&](const std::string& line) {
    TestLogCapture capture;
    EXPECT_EQ(shellExecute(line, out[1]), 0) << line;
    return capture.text();
  };
  const int fd = connectTo(noxSocketsRemote->Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "*CLS\n", 5, 0), 5);
  ASSERT_TRUE(eventually([] { return noxSocketsRemote->IsRemote(); }));
  ctl->ren(true);
  ctl->write("*CLS\n");
  ctl->unaddress();
  ASSERT_TRUE(eventually([] { return noxGpibRemote->IsRemote(); }));

  // An empty `logged` means that the command must log nothing containing "Remote".
  struct Row {
    const char* line;
    const char* logged;
  };
  // The order matters: sockets and GPIB both start in remote, SocketsRemoteGoToLocal clears the
  // first, and the two rows after it show sockets at 0 with GPIB still at 1.
  const Row rows[] = {
      {"SocketsRemoteIsRemote", "SocketsRemoteIsRemote(): remote=1"},
      {"TelnetRemoteIsRemote", "TelnetRemoteIsRemote(): remote=0"},
      {"GpibRemoteIsRemote", "GpibRemoteIsRemote(): remote=1"},
      {"Vxi11RemoteIsRemote", "Vxi11RemoteIsRemote(): remote=0"},
      {"SocketsRemoteGoToLocal", ""},
      {"SocketsRemoteIsRemote", "SocketsRemoteIsRemote(): remote=0"},
      {"GpibRemoteIsRemote", "GpibRemoteIsRemote(): remote=1"},
      {"UsbRemoteIsRemote", ""},
      {"UsbRemoteShowInfo", ""},
      {"UsbRemoteShowStats", ""},
      {"UsbRemoteGoToLocal", ""},
  };
  for (const Row& r : rows) {
    const std::string logged = run(r.line);
    if (r.logged[0] != '\0')
      EXPECT_NE(logged.find(r.logged), std::string::npos) << r.line << ": " << logged;
    else
      EXPECT_EQ(logged.find("Remote"), std::string::npos) << r.line << ": " << logged;
  }
  EXPECT_FALSE(noxSocketsRemote->IsRemote());
  run("GpibRemoteGoToLocal");
  EXPECT_FALSE(noxGpibRemote->IsRemote());
  EXPECT_NE(run("GpibRemoteIsRemote").find("GpibRemoteIsRemote(): remote=0"), std::string::npos);
  ctl->ren(false);
  ::close(fd);
  ::close(out[0]);
  ::close(out[1]);
}

TEST_F(RemoteStartTest, GpibAddressMovesTheBusAtOnceAndIsKeptAcrossARestart) {
  boot();
  // Waits until GPIB is serving, because SetGpibAddress fails without the connection's stream.
  ASSERT_TRUE(gpibAnswers(kStoredAddress));
  ASSERT_TRUE(noxManager->SetGpibAddress(7));
  EXPECT_TRUE(gpibAnswers(7));
  EXPECT_EQ(gpibQuery(kStoredAddress, "*IDN?\n"), "");
  EXPECT_EQ(storedAddress(), 7);
  int32_t address = -1;
  ASSERT_TRUE(noxManager->GetGpibAddress(&address));
  EXPECT_EQ(address, 7);

  // Outside the bus's 0 to 30: refused, nothing changes.
  for (int32_t bad : {31, -1, 256 + 5}) {
    EXPECT_FALSE(noxManager->SetGpibAddress(bad)) << bad;
    ASSERT_TRUE(noxManager->GetGpibAddress(&address));
    EXPECT_EQ(address, 7) << bad;
    EXPECT_EQ(storedAddress(), 7) << bad;
  }

  // The address is not stored again before this second boot, so an answer at 7 can only come from
  // the value SetGpibAddress saved.
  destroy();
  boot();
  EXPECT_TRUE(gpibAnswers(7));
  ASSERT_TRUE(eventually([&] { return noxManager->GetGpibAddress(&address); }));
  EXPECT_EQ(address, 7);

  // Without the GPIB connection's stream both operations fail and change nothing.
  noxManager->GpibRemoteStop();
  // Set to -1 so that the check below can tell that a failed call left the output untouched.
  address = -1;
  EXPECT_FALSE(noxManager->GetGpibAddress(&address));
  EXPECT_EQ(address, -1);
  EXPECT_FALSE(noxManager->SetGpibAddress(3));
  EXPECT_EQ(storedAddress(), 7);
}

TEST_F(RemoteStartTest, ANetworkRestartDropsTheLanClientsAndServesAgainOnTheSameObjects) {
  boot();
  // The pointers are kept so that the globals can be compared after the restart: the servers must
  // be stopped and started, not replaced.
  NoxSocketsRemote* sockets = noxSocketsRemote;
  NoxTelnetRemote* telnet = noxTelnetRemote;
  ASSERT_TRUE(gpibAnswers(kStoredAddress));
  const int client = connectTo(sockets->Port());
  ASSERT_GE(client, 0);
  ::send(client, "*IDN?\n", 6, 0);
  // The answer proves that the server had taken this client, so the later empty read concerns a
  // connection that was being served.
  ASSERT_FALSE(readLine(client).empty());
  const int telnetPort = freePort();
  const uint16_t statePort = static_cast<uint16_t>(telnetPort);
  // Storing the port does not move the running telnet server; the new number is picked up when the
  // restart starts it again.
  ASSERT_EQ(istateHandle->lockedSet(istateHandle, IST_syst_comm_telnet_portNo, &statePort, 0, nox_U16),
            hap_OK);

  LanSubject subject;
  ASSERT_TRUE(subject.Attach(LanSubject::EVENT_NETWORK_RESTARTING | LanSubject::EVENT_NETWORK_RESTARTED,
                             noxManager));
  // The raised threshold lets the manager's progress messages into the capture, and it is set back
  // to 1 once the log has been taken.
  SetC1PrintfLogThresholdLevel(3);
  TestLogCapture capture;
  subject.Notify(LanSubject::EVENT_NETWORK_RESTARTING);
  std::string log = capture.text();
  EXPECT_EQ(readLine(client), "");  // dropped
  ::close(client);
  EXPECT_FALSE(sockets->Running());
  EXPECT_FALSE(telnet->Running());
  EXPECT_TRUE(gpibAnswers(kStoredAddress));  // GPIB is not the LAN's

  subject.Notify(LanSubject::EVENT_NETWORK_RESTARTED);
  log = capture.text();
  EXPECT_EQ(noxSocketsRemote, sockets);
  EXPECT_EQ(noxTelnetRemote, telnet);
  EXPECT_TRUE(sockets->Running());
  EXPECT_EQ(telnet->Port(), telnetPort);  // the instrument state's port after a restart
  EXPECT_TRUE(std::regex_match(rawQuery(sockets->Port(), "*IDN?\n"), std::regex("Quantrel.*")));
  SetC1PrintfLogThresholdLevel(1);
  EXPECT_NE(log.find("NoxManager::Update() called,  event=2"), std::string::npos) << log;
  EXPECT_NE(log.find("NoxManager::Update() called,  event=4"), std::string::npos) << log;
  EXPECT_NE(log.find("NoxManager::LanRemoteStop(): Sockets remote interface stopped."), std::string::npos);
  EXPECT_NE(log.find("NoxManager::LanRemoteStart(): Telnet remote interface running on port " +
                     std::to_string(telnetPort) + "."),
            std::string::npos)
      << log;

  // Any other event is not the manager's.
  subject.SetEvent(LanSubject::EVENT_LAN_FAULT);
  noxManager->Update(&subject);
  EXPECT_TRUE(capture.has("ERROR: NoxManager::Update() for event=1024 not handled"));
}

// A connection the meter has taken: the client's query answered (the meter's end has its socket
// options by then). -1 when it does not answer.
int answeredClient(int port) {
  // On success the connection stays open for its socket options to be inspected, and the caller
  // closes it.
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  ::send(fd, "*IDN?\n", 6, 0);
  for (std::string line = readLine(fd); !line.empty(); line = readLine(fd))
    if (line.find("Quantrel") != std::string::npos) return fd;  // past telnet's negotiation
  ::close(fd);
  return -1;
}

TEST_F(RemoteStartTest, ANetworkRestartTakesTheLanKeepAliveTimeToTheServersAndTheStack) {
  // The LAN manager over the board's NVRAM; with every address method off its start ends at once.
  nvBootParamsForget();
  // The options byte is cleared before the LAN manager is constructed, so that its start task
  // finds every address method off.
  char options = 0;
  ASSERT_EQ(sysNvRamSet(&options, 1, NV_LAN_OPTIONS), 0);
  lanManager = new LanManager;
  ASSERT_TRUE(eventually([] { return taskNameToId("tLanMgrStart") == ERROR; }));
  lanManager->ProcessStoredEvents();
  // Both settings are made before boot() because the servers take the keep-alive time when they
  // start.
  lanManager->SetKeepAliveState(1);
  lanManager->SetKeepAliveValue(30);
  ASSERT_EQ(lanManager->GetCurKeepAliveValue(), 30);

  boot();
  const uint16_t telnetPort = static_cast<uint16_t>(freePort());
  ASSERT_EQ(istateHandle->lockedSet(istateHandle, IST_syst_comm_telnet_portNo, &telnetPort, 0, nox_U16),
            hap_OK);
  // The stack counts in half-seconds and the socket option in seconds, so 30 seconds appear as 60
  // here and as 30 in the client check below.
  EXPECT_EQ(tcp_keepidle.load(), 60);  // half-seconds
  int client = answeredClient(noxSocketsRemote->Port());
  ASSERT_GE(client, 0);
  EXPECT_EQ(meterKeepAlive(client), (KeepAlive{1, 30}));

  // A new time takes effect with the next restart, announced by the LAN manager itself.
  lanManager->SetKeepAliveValue(45);
  // The test attaches nothing here: the dropped client shows that the manager already listens to
  // the LAN manager's events.
  lanManager->Notify(LanSubject::EVENT_NETWORK_RESTARTING);
  EXPECT_EQ(readLine(client), "");  // dropped
  ::close(client);
  lanManager->Notify(LanSubject::EVENT_NETWORK_RESTARTED);
  EXPECT_EQ(tcp_keepidle.load(), 90);
  NoxLanRemote* const lanServers[] = {noxSocketsRemote, noxTelnetRemote};
  // Telnet and sockets are each checked through a fresh connection, since the earlier client was
  // dropped with the restart.
  for (NoxLanRemote* server : lanServers) {
    ASSERT_TRUE(server->Running());
    client = answeredClient(server->Port());
    ASSERT_GE(client, 0) << server->Port();
    EXPECT_EQ(meterKeepAlive(client), (KeepAlive{1, 45})) << server->Port();
    ::close(client);
  }

  // Turned off, the next restart leaves the stack's idle time as it was.
  lanManager->SetKeepAliveState(0);
  lanManager->Notify(LanSubject::EVENT_NETWORK_RESTARTING);
  lanManager->Notify(LanSubject::EVENT_NETWORK_RESTARTED);
  // It stays at the 90 set for 45 seconds; turning keep-alive off does not reset it to 0.
  EXPECT_EQ(tcp_keepidle.load(), 90);
  EXPECT_TRUE(std::regex_match(rawQuery(noxSocketsRemote->Port(), "*IDN?\n"), std::regex("Quantrel.*")));
}

TEST_F(RemoteStartTest, KeepAliveOffLeavesTheStacksIdleTimeAlone) {
  // A non-zero value makes any write by the starting servers visible, which a 0 left at 0 would
  // hide.
  tcp_keepidle = 240;
  boot();  // no LAN manager: keep-alive off
  EXPECT_EQ(tcp_keepidle.load(), 240);
  tcp_keepidle = 0;
}

TEST_F(RemoteStartTest, AVxi11StartFailureLeavesTelnetAndSocketsRunning) {
  int32_t error = 0;
  MemMgr* mm = os_memMgrOpen();
  ASSERT_NE(mm, nullptr);
  // Holding "inst0" open before boot() is what makes the manager's own VXI-11 start fail.
  InetHandle* taken = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4, mm, nullptr, nullptr, &error);
  ASSERT_NE(taken, nullptr) << error;
  // These replace SetUp's overrides and leave `vxi11` at its default, so that the start is
  // attempted this time.
  NoxManager::RemoteOverrides overrides;
  overrides.socketPort = 0;
  overrides.telnetPort = 0;
  NoxManager::SetRemoteOverrides(overrides);
  TestLogCapture capture;
  boot();
  EXPECT_TRUE(capture.has("NoxManager::LanRemoteStart(): Failed to start VXI-11 remote interface."));
  EXPECT_TRUE(noxSocketsRemote->Running());
  EXPECT_TRUE(noxTelnetRemote->Running());
  // Asking again while "inst0" is still held fails too, and the query after it shows that sockets
  // kept serving.
  EXPECT_FALSE(noxManager->LanRemoteStart());
  EXPECT_TRUE(std::regex_match(rawQuery(noxSocketsRemote->Port(), "*IDN?\n"), std::regex("Quantrel.*")));
  // The manager is destroyed first, then the handle is closed, and last the memory manager the
  // handle was opened with.
  destroy();
  inet_close(&taken->head);
  mm->close(mm);
}

}  // namespace
