// Socket input, the watchdog, the control connection, device-clear and service-request
// messages, open and close of connections and the services, over real loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "src/noxdrv/open.h"
#include "src/telsock/tests/fake_core.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int listenOn(const char* address, int* port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &a.sin_addr);
  EXPECT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  ::listen(s, 4);
  return s;
}

// Connects to 127.0.0.1:port, from `source` when given.
int connectTo(int port, const char* source = nullptr) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (source) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &b.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b);
  }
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

std::string recvFor(int s, int ms, size_t want = 1u << 20) {
  std::string out;
  auto until = Clock::now() + milliseconds(ms);
  while (out.size() < want && Clock::now() < until) {
    timeval tv{0, 20000};
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    if (::select(s + 1, &r, nullptr, nullptr, &tv) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

void sendText(int s, const std::string& text) {
  ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(s, text.data(), text.size(), MSG_NOSIGNAL));
}

template <class F>
bool eventually(F f, int ms) {
  auto until = Clock::now() + milliseconds(ms);
  while (Clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return f();
}

struct Callout {
  static int32_t notify(Drvr_Handle* handle, uint8_t connected, void* data) {
    auto* self = static_cast<Callout*>(data);
    if (connected) {
      self->handle = handle;
      self->lineModeAtConnect = telsock_lineMode(telsock_handle(handle));
      ++self->connects;
      return self->result;
    }
    ++self->disconnects;
    return 0;
  }
  std::atomic<Drvr_Handle*> handle{nullptr};
  std::atomic<int> connects{0}, disconnects{0};
  std::atomic<bool> lineModeAtConnect{false};
  int32_t result = 0;
};

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeCore.reset();
    mm = os_memMgrOpen();
    mutexes = inet_liveMutexCount();
    handles = fakeCoreLiveHandles();
  }
  void TearDown() override {
    if (h) fakeCoreClose(h->drvr);
    if (client >= 0) ::close(client);
    EXPECT_EQ(handles, fakeCoreLiveHandles());
    EXPECT_EQ(mutexes, inet_liveMutexCount());
    mm->close(mm);
  }

  // Opens a connection on an accepted loopback socket; `client` is the peer.
  void open(bool telnet, int32_t size = 64) {
    int port = 0;
    int ls = listenOn("127.0.0.1", &port);
    client = connectTo(port);
    int accepted = ::accept(ls, nullptr, nullptr);
    ::close(ls);
    int32_t error = -1;
    h = telsock_open_connection(mm, &Callout::notify, &callout, telnet, accepted, "127.0.0.1",
                                "127.0.0.1", size, nullptr, &error);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(0, error);
  }

  // One get and release of everything lent; the bytes as text, or the error as "#n".
  std::string get() {
    uint8_t* piece = nullptr;
    int32_t count = 0;
    bool bytes = false, end = true;
    bool locked = false;
    int32_t e = telsock_inputGetBuffer(h, &piece, &count, &bytes, &end, &locked);
    if (e) return "#" + std::to_string(e);
    EXPECT_TRUE(bytes);
    EXPECT_FALSE(end);
    std::string s(reinterpret_cast<char*>(piece), count);
    telsock_inputReleaseBuffer(h, piece, count, true, &locked);
    return s;
  }

  // The server side of a query loop: a line ending in "?\n" is answered with "A\n", "slow\n"
  // takes 100 ms to parse, others get no answer; ends at "end\n" or an error.
  void answerLines() {
    for (;;) {
      const std::string line = get();
      if (line.empty() || line[0] == '#' || line == "end\n") return;
      if (line == "slow\n") std::this_thread::sleep_for(milliseconds(100));
      if (line.size() < 2 || line.compare(line.size() - 2, 2, "?\n") != 0) continue;
      bool locked = false;
      telsock_outputBuff(h, reinterpret_cast<const uint8_t*>("A\n"), 2, &locked);
      telsock_outputFlush(h, 0, &locked);
    }
  }

  MemMgr* mm = nullptr;
  int mutexes = 0;
  int handles = 0;
  Callout callout;
  TelsockHandle* h = nullptr;
  int client = -1;
};

TEST_F(Connection, MessageInOneSegmentIsOnePiece) {
  open(false);
  EXPECT_EQ(1, callout.connects);
  sendText(client, "*IDN?\n");
  EXPECT_EQ("*IDN?\n", get());
}

TEST_F(Connection, WrappedInputComesInTwoPiecesInOrder) {
  open(false, 16);
  sendText(client, "0123456789AB");
  uint8_t* piece;
  int32_t count;
  bool bytes, end, locked = false;
  ASSERT_EQ(0, telsock_inputGetBuffer(h, &piece, &count, &bytes, &end, &locked));
  ASSERT_EQ(12, count);
  telsock_inputReleaseBuffer(h, piece, 8, true, &locked);  // 4 bytes left at 8..11
  sendText(client, "cdefghijkl");
  std::this_thread::sleep_for(milliseconds(50));
  // Receive as the watchdog would while the parser is busy: the ring wraps.
  ASSERT_EQ(0, inet_lockMutex(h->bufferMutex, 0));
  EXPECT_EQ(0, telsockInputAddBlock(h, &locked));
  EXPECT_EQ(0, telsockInputAddBlock(h, &locked));
  inet_unlockMutex(h->bufferMutex);
  EXPECT_EQ(14, h->inputSize);
  EXPECT_EQ("89ABcdef", get());  // up to the ring's end
  EXPECT_EQ("ghijkl", get());
}

TEST_F(Connection, InputBeyondTheRingWhileBusyIsNotLost) {
  open(false, 64);
  std::string sent;
  for (int i = 0; i < 2000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  sendText(client, sent);
  std::this_thread::sleep_for(milliseconds(700));  // the watchdog fills the ring meanwhile
  ASSERT_EQ(0, inet_lockMutex(h->bufferMutex, 0));
  EXPECT_EQ(64, h->inputSize);
  inet_unlockMutex(h->bufferMutex);
  std::string got;
  while (got.size() < sent.size()) {
    std::string p = get();
    ASSERT_NE('#', p[0]) << p;
    got += p;
  }
  EXPECT_EQ(sent, got);
}

TEST_F(Connection, CommandBeforeCloseIsDeliveredThenDisconnect) {
  open(false);
  sendText(client, "*RST\n");
  ::close(client);
  client = -1;
  EXPECT_EQ("*RST\n", get());
  EXPECT_EQ("#2", get());
}

TEST_F(Connection, CountAfterGetIsTheAvailableAmount) {
  open(false);
  sendText(client, "ABCDEF");
  std::this_thread::sleep_for(milliseconds(50));
  uint8_t* piece;
  int32_t count;
  bool bytes, end, locked = false;
  ASSERT_EQ(0, telsock_inputGetBuffer(h, &piece, &count, &bytes, &end, &locked));
  int32_t n = 0;
  telsock_inputBufCout(h, &n, &locked);
  EXPECT_EQ(6, n);
  n = 2;
  telsock_inputBufCout(h, &n, &locked);
  EXPECT_EQ(4, n);
  telsock_inputReleaseBuffer(h, piece, count, true, &locked);
}

std::vector<std::string> assertTexts;
void recordAssert(const char* expression, const char*, int32_t) {
  assertTexts.emplace_back(expression);
}

// A release outside the lent piece and a ring count beyond the ring are each reported with the
// check's own text.
TEST_F(Connection, RingChecksReportTheirOwnTexts) {
  open(false, 16);
  assertTexts.clear();
  inet_AssertHandler before = inet_setAssertHandler(recordAssert);
  bool locked = false;
  telsock_inputReleaseBuffer(h, h->inputBuffer, 0, true, &locked);
  telsock_inputReleaseBuffer(h, h->inputBuffer, 17, true, &locked);
  ASSERT_EQ(0, inet_lockMutex(h->bufferMutex, 0));
  h->inputSize = 17;
  h->inputFillPosition = 16;
  inet_unlockMutex(h->bufferMutex);
  uint8_t* piece;
  int32_t count;
  bool bytes, end;
  telsock_inputAbort(h, DRVR_ERR_ABORT_RESET, nullptr);
  telsock_inputGetBuffer(h, &piece, &count, &bytes, &end, &locked);
  inet_setAssertHandler(before);
  ASSERT_EQ(0, inet_lockMutex(h->bufferMutex, 0));
  h->inputSize = h->inputFillPosition = 0;
  inet_unlockMutex(h->bufferMutex);
  const std::vector<std::string> expected = {
      "count>0",
      "count<=handle->maxBufSize",
      "handle->inputSize>=0 && handle->inputSize<=handle->maxBufSize",
      "handle->inputFillPosition>=0 && handle->inputFillPosition<handle->maxBufSize",
  };
  EXPECT_EQ(expected, assertTexts);
}

TEST_F(Connection, AbortEndsAWaitingRead) {
  open(false);
  std::thread aborter([&] {
    std::this_thread::sleep_for(milliseconds(100));
    telsock_inputAbort(h, DRVR_ERR_ABORT_RESET, nullptr);
  });
  auto t0 = Clock::now();
  EXPECT_EQ("#23", get());
  EXPECT_LT(Clock::now() - t0, milliseconds(1000));
  aborter.join();
}

// TCP_INFO as the kernel gives it, up to the segment counts the C library's struct leaves out.
struct TcpInfo {
  tcp_info base;
  uint64_t pacingRate, maxPacingRate, bytesAcked, bytesReceived;
  uint32_t segsOut, segsIn;
};

TcpInfo tcpInfo(int s) {
  TcpInfo info{};
  socklen_t length = sizeof info;
  EXPECT_EQ(0, ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length));
  EXPECT_EQ(sizeof info, length);
  return info;
}

// Query after query against a waiting reader: the answer carries the ACK of its query, no
// segment of its own.
TEST_F(Connection, AnsweredQueryIsAcknowledgedByItsAnswerAlone) {
  open(false);
  std::thread server([this] { answerLines(); });
  constexpr int kQueries = 60;
  auto query = [&] {
    std::this_thread::sleep_for(milliseconds(1));  // the reader is waiting again
    sendText(client, "Q?\n");
    EXPECT_EQ("A\n", recvFor(client, 2000, 2));
  };
  for (int i = 0; i < 10; ++i) query();  // past the connection's first quick ACKs
  // The fewest segments of up to three rounds: a reader a loaded host runs late lets a delayed
  // ACK go out now and then; an ACK sent for every query shows in every round.
  constexpr unsigned kBound = kQueries + kQueries / 4;  // an ACK each would make it twice
  unsigned fewest = ~0u;
  for (int round = 0; round < 3 && fewest >= kBound; ++round) {
    const unsigned before = tcpInfo(client).segsIn;
    for (int i = 0; i < kQueries; ++i) query();
    const unsigned segments = tcpInfo(client).segsIn - before;
    EXPECT_GE(segments, unsigned(kQueries));
    fewest = std::min(fewest, segments);
  }
  EXPECT_LT(fewest, kBound);
  sendText(client, "end\n");
  server.join();
}

// Input a delayed ACK would hold a Nagle client's next message behind is acknowledged at once:
// a command on receipt, before its parse; a query that got no answer before the reader waits.
TEST_F(Connection, UnansweredInputIsAcknowledgedWithoutDelay) {
  open(false);
  std::thread server([this] { answerLines(); });
  for (int i = 0; i < 20; ++i) {  // an interactive connection: its ACKs are delayed
    std::this_thread::sleep_for(milliseconds(1));
    sendText(client, "Q?\n");
    ASSERT_EQ("A\n", recvFor(client, 2000, 2));
  }
  for (const char* line : {"quiet\n", "slow\n", "ERR?junk\n", "quiet\n"}) {
    // A delayed ACK takes 40 ms at the least; the slow parse 100 ms. The quickest of up to three
    // sends is judged: a loaded host may run the reader late once, a delayed ACK is late each time.
    auto quickest = Clock::duration::max();
    for (int attempt = 0; attempt < 3 && quickest >= milliseconds(30); ++attempt) {
      std::this_thread::sleep_for(milliseconds(1));
      const auto t0 = Clock::now();
      sendText(client, line);
      EXPECT_TRUE(eventually([&] { return tcpInfo(client).base.tcpi_unacked == 0; }, 1000));
      quickest = std::min(quickest, Clock::now() - t0);
      std::this_thread::sleep_for(milliseconds(120));  // the slow parse has ended
    }
    EXPECT_LT(quickest, milliseconds(30)) << line;
  }
  sendText(client, "end\n");
  server.join();
}

TEST_F(Connection, DiscardOnQuietConnectionReturnsAfterSevenPolls) {
  open(false);
  sendText(client, "junk");
  std::this_thread::sleep_for(milliseconds(50));
  bool locked = false;
  auto t0 = Clock::now();
  EXPECT_EQ(0, telsock_inputDiscard(h, 0, &locked));
  auto took = Clock::now() - t0;
  EXPECT_GE(took, milliseconds(600));
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_EQ(0, h->inputSize);
  sendText(client, "next\n");
  EXPECT_EQ("next\n", get());
}

TEST_F(Connection, WatchdogNoticesDepartedClientWhileParserIsBusy) {
  open(false);
  ::close(client);
  client = -1;
  EXPECT_TRUE(eventually([&] { return fakeCore.disconnects.load() == 1; }, 1500));
  EXPECT_EQ(1, telsock_load(h->clientDisconnected));
}

// The client's last command still runs when it closes: the departure is reported at once (its
// server slot is free for the next client), not after the two busy polls of a parser stall.
TEST_F(Connection, ClientClosingWhileItsCommandRunsIsGoneAtOnce) {
  open(false);
  sendText(client, "DIAG:UPD2:DONE\n");
  EXPECT_EQ("DIAG:UPD2:DONE\n", get());  // taken; the parser is now busy with it
  std::this_thread::sleep_for(milliseconds(50));
  auto t0 = Clock::now();
  ::close(client);
  client = -1;
  EXPECT_TRUE(eventually([&] { return fakeCore.disconnects.load() == 1; }, 1500));
  EXPECT_LT(Clock::now() - t0, milliseconds(150));
  EXPECT_EQ("#2", get());
}

// A command that arrives with the close while the parser is busy: the departure is as prompt,
// and the command is still read before the end.
TEST_F(Connection, CommandSentWithTheCloseWhileBusyIsStillDelivered) {
  open(false);
  auto t0 = Clock::now();
  sendText(client, "*RST\n");
  ::close(client);
  client = -1;
  EXPECT_TRUE(eventually([&] { return fakeCore.disconnects.load() == 1; }, 1500));
  EXPECT_LT(Clock::now() - t0, milliseconds(150));
  EXPECT_EQ("*RST\n", get());
  EXPECT_EQ("#2", get());
}

TEST_F(Connection, TelnetInterruptWhileBusyIsADeviceClearWithinAPoll) {
  open(true);
  recvFor(client, 100);  // the option offers
  auto t0 = Clock::now();
  sendText(client, "\x03");
  EXPECT_TRUE(eventually([&] { return fakeCore.devclrReports.load() == 1; }, 1000));
  EXPECT_LT(Clock::now() - t0, milliseconds(400));
}

TEST_F(Connection, TelnetOffersEchoAndSuppressGoAheadAtOpen) {
  open(true);
  // Made before the connection task is started: its first line is already read in line mode.
  EXPECT_TRUE(callout.lineModeAtConnect);
  EXPECT_EQ(std::string("\xff\xfb\x01\xff\xfb\x03"), recvFor(client, 500, 6));
  // A client that agrees gets nothing more.
  sendText(client, "\xff\xfd\x01\xff\xfd\x03*IDN?\r\n");
  EXPECT_EQ("*IDN?\n", get());
  EXPECT_EQ("*IDN?\r\n", recvFor(client, 200));  // only the echo
}

TEST_F(Connection, TelnetManyLinesInOneSegmentComeOneByOne) {
  open(true);
  recvFor(client, 100);
  sendText(client, "*CLS\r\n*ESE 1\r\n*IDN?\r\n");
  EXPECT_EQ("*CLS\n", get());
  EXPECT_EQ("*ESE 1\n", get());
  EXPECT_EQ("*IDN?\n", get());
}

TEST_F(Connection, TelnetLineCutAtTheRingEndBringsNoEmptyLine) {
  open(true, 16);
  recvFor(client, 100);
  // 14 letters, CR and LF: the first receive takes 15 bytes (a telnet ring keeps one free), so
  // the CR ends the block while its LF still waits on the socket.
  sendText(client, "abcdefghijklmn\r\n");
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ("abcdefghijklmn\n", get());
  sendText(client, "*IDN?\r\n");
  EXPECT_EQ("*IDN?\n", get());  // not an empty line first
}

TEST_F(Connection, TelnetLineFarLongerThanTheRingIsTakenWholeAndEchoed) {
  // Once the ring is full the line goes to the reader a byte at a time; it all arrives, in order,
  // and so does its echo.
  open(true, 4096);
  recvFor(client, 100, 6);
  std::string line(200 * 1024, ' ');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  std::string echo;
  std::thread reader([&] { echo = recvFor(client, 30000, line.size() + 9); });
  std::thread sender([&] { sendText(client, line + "\r\n*IDN?\r\n"); });
  std::string taken;
  while (taken.empty() || taken.back() != '\n') {
    std::string piece = get();
    ASSERT_FALSE(piece.empty() || piece[0] == '#') << piece << " after " << taken.size();
    taken += piece;
  }
  EXPECT_EQ("*IDN?\n", get());
  sender.join();
  reader.join();
  EXPECT_EQ(line.size() + 1, taken.size());
  EXPECT_TRUE(taken == line + "\n");
  EXPECT_EQ(line.size() + 9, echo.size());
  EXPECT_TRUE(echo == line + "\r\n*IDN?\r\n");
}

TEST_F(Connection, TelnetCtrlDEndsTheConnection) {
  open(true);
  recvFor(client, 100);
  sendText(client, "\x04");
  EXPECT_EQ("#2", get());
}

TEST_F(Connection, DeviceClearReleaseOnTelnetShowsTextAndPrompt) {
  open(true);
  recvFor(client, 100);
  bool locked = false;
  EXPECT_EQ(0, telsock_deviceClearExt(h, 1, &locked));
  EXPECT_EQ(0, telsock_deviceClearExt(h, 0, &locked));
  EXPECT_EQ(" <Device Clear> \r\nSCPI> ", recvFor(client, 300));
  telsock_store(h->clientDisconnected, 1);
  EXPECT_EQ(DRVR_ERR_DISCONNECT, telsock_deviceClearExt(h, 0, &locked));
}

TEST_F(Connection, TelnetServiceRequestGoesIntoTheOutput) {
  open(true);
  recvFor(client, 100);
  bool locked = false;
  EXPECT_EQ(0, telsock_serviceRequest(h, 96, nullptr, &locked));
  EXPECT_EQ(" <Service Request +96> ", recvFor(client, 300));
  EXPECT_EQ(1, fakeCore.spollRequests);
}

class Control : public Connection {
 protected:
  int controlPort() {
    Drvr_Word port = 0;
    EXPECT_EQ(0, telsock_getSocketsPortno(h, &port));
    return static_cast<int>(port);
  }
};

TEST_F(Control, PortIsStableAndInRange) {
  open(false);
  int port = controlPort();
  EXPECT_GE(port, 5000);
  EXPECT_LE(port, 5100);
  EXPECT_EQ(port, controlPort());
}

TEST_F(Control, TelnetHasNoControlPort) {
  open(true);
  Drvr_Word port = 7;
  EXPECT_EQ(DRVR_ERR_NOT_SUPPORTED, telsock_getSocketsPortno(h, &port));
  EXPECT_EQ(0, port);
}

TEST_F(Control, LinesTable) {
  open(false);
  int c = connectTo(controlPort());
  ASSERT_GE(c, 0);
  const struct {
    const char* line;
    const char* back;
    int clears;
  } cases[] = {
      {"\n", "\n", 0},        {"hello\n", "\n", 0}, {"dcl\n", "", 1},
      {"XDCL\n", "", 1},      {"DcL\n", "", 1},     {"dclx\n", "\n", 0},
  };
  int clears = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    sendText(c, k.line);
    clears += k.clears;
    EXPECT_EQ(k.back, recvFor(c, 150));
    EXPECT_TRUE(eventually([&] { return fakeCore.devclrReports.load() == clears; }, 500));
  }
  ::close(c);
}

TEST_F(Control, OverlongLineWithoutLfIsShiftedNotOverrun) {
  open(false);
  int c = connectTo(controlPort());
  sendText(c, std::string(60, 'z') + "DCL\n");
  EXPECT_TRUE(eventually([&] { return fakeCore.devclrReports.load() == 1; }, 1000));
  ::close(c);
}

TEST_F(Control, SecondControlConnectionIsClosedFirstKeepsWorking) {
  open(false);
  int port = controlPort();
  int first = connectTo(port);
  sendText(first, "\n");
  ASSERT_EQ("\n", recvFor(first, 300));
  int second = connectTo(port);
  ASSERT_GE(second, 0);
  EXPECT_EQ("", recvFor(second, 300));  // closed at once: end of stream
  sendText(first, "\n");
  EXPECT_EQ("\n", recvFor(first, 300));
  ::close(first);
  ::close(second);
}

TEST_F(Control, PeerFromAnotherAddressIsRefused) {
  open(false);
  int port = controlPort();
  int other = connectTo(port, "127.0.0.2");
  ASSERT_GE(other, 0);
  sendText(other, "DCL\n");
  EXPECT_EQ("", recvFor(other, 300));
  EXPECT_EQ(0, fakeCore.devclrReports.load());
  // The data client's own address is still served.
  int own = connectTo(port);
  sendText(own, "DCL\n");
  EXPECT_TRUE(eventually([&] { return fakeCore.devclrReports.load() == 1; }, 1000));
  ::close(other);
  ::close(own);
}

TEST_F(Control, ServiceRequestAndDeviceClearGoToTheControlConnection) {
  open(false);
  bool locked = false;
  // Without a control connection nothing is sent, but the bit is still cleared.
  EXPECT_EQ(0, telsock_serviceRequest(h, 64, nullptr, &locked));
  EXPECT_EQ(1, fakeCore.spollRequests);
  EXPECT_EQ(0, telsock_deviceClearExt(h, 0, &locked));
  int c = connectTo(controlPort());
  sendText(c, "\n");
  ASSERT_EQ("\n", recvFor(c, 300));
  EXPECT_EQ(0, telsock_serviceRequest(h, 96, nullptr, &locked));
  EXPECT_EQ("SRQ +96\n", recvFor(c, 300));
  EXPECT_EQ(0, telsock_deviceClearExt(h, 0, &locked));
  EXPECT_EQ("DCL\n", recvFor(c, 300));
  EXPECT_EQ("", recvFor(client, 100));  // nothing on the data connection
  ::close(c);
}

TEST_F(Control, ControlPeerThatStopsReadingDoesNotStallTheWriter) {
  open(false);
  int c = connectTo(controlPort());
  int small = 1024;
  ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sendText(c, "\n");
  ASSERT_EQ("\n", recvFor(c, 300));
  int control = telsock_loadSocket(h->controlSocket);
  ASSERT_NE(-1, control);
  ::setsockopt(control, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  bool locked = false;
  auto t0 = Clock::now();
  int32_t e = 0;
  while (e == 0 && Clock::now() - t0 < std::chrono::seconds(8))
    e = telsock_serviceRequest(h, 64, nullptr, &locked);
  EXPECT_EQ(DRVR_ERR_DISCONNECT, e);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  ::close(c);
}

TEST_F(Connection, RefusedByTheCalloutIsClosedAtOnce) {
  callout.result = DRVR_ERR_NO_RESOURCES;
  int port = 0;
  int ls = listenOn("127.0.0.1", &port);
  client = connectTo(port);
  int accepted = ::accept(ls, nullptr, nullptr);
  ::close(ls);
  int32_t error = 0;
  EXPECT_EQ(nullptr, telsock_open_connection(mm, &Callout::notify, &callout, 0, accepted,
                                             "127.0.0.1", "127.0.0.1", 64, nullptr, &error));
  EXPECT_EQ(DRVR_ERR_NO_RESOURCES, error);
  EXPECT_EQ("", recvFor(client, 300));  // end of stream
  EXPECT_EQ(handles, fakeCoreLiveHandles());
}

TEST_F(Connection, CloseWhileThreadsRunFreesEverything) {
  open(false);
  Drvr_Word port = 0;
  telsock_getSocketsPortno(h, &port);  // starts the control thread too
  int c = connectTo(static_cast<int>(port));
  auto t0 = Clock::now();
  fakeCoreClose(h->drvr);
  h = nullptr;
  EXPECT_LT(Clock::now() - t0, milliseconds(1500));
  EXPECT_EQ("", recvFor(client, 200));
  EXPECT_EQ("", recvFor(c, 200));
  ::close(c);
}

TEST_F(Connection, ResetClearsAbortsAndFlags) {
  open(false);
  telsock_inputAbort(h, DRVR_ERR_DCAS, nullptr);
  telsock_outputAbort(h, DRVR_ERR_DCAS, nullptr);
  EXPECT_EQ(0, telsock_resetDriverExt(h, 1, nullptr));
  EXPECT_EQ(DRVR_ERR_DCAS, telsock_load(h->abortInput));
  EXPECT_EQ(0, telsock_resetDriverExt(h, 0, nullptr));
  EXPECT_EQ(0, telsock_load(h->abortInput));
  EXPECT_EQ(0, telsock_load(h->abortOutput));
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeCore.reset();
    mm = os_memMgrOpen();
  }
  void TearDown() override {
    for (Drvr_Handle* d : opened) fakeCoreClose(d);
    mm->close(mm);
  }
  static int32_t keep(Drvr_Handle* handle, uint8_t connected, void* data) {
    auto* self = static_cast<Service*>(data);
    if (connected) {
      std::lock_guard<std::mutex> g(self->lock);
      self->opened.push_back(handle);
    }
    return 0;
  }
  MemMgr* mm = nullptr;
  std::mutex lock;
  std::vector<Drvr_Handle*> opened;
};

TEST_F(Service, AcceptsClientsAndRefusesATakenPort) {
  int32_t error = -1;
  TelsockServer* s = inet_open_sockets_server(0, 128, 1, mm, &Service::keep, this, &error);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, error);
  EXPECT_GT(s->port, 0);
  EXPECT_EQ(128, s->bufferSize);
  int32_t error2 = -1;
  EXPECT_EQ(nullptr, inet_open_telnet_server(s->port, -1, 0, mm, &Service::keep, this, &error2));
  EXPECT_EQ(DRVR_ERR_CHANNEL_EXISTS, error2);

  int c = connectTo(s->port);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(lock); return opened.size() == 1; }, 1000));
  const int port = s->port;
  EXPECT_EQ(0, inet_close_sockets_server(s));
  EXPECT_LT(connectTo(port), 0);  // not listening any more...
  sendText(c, "x");                   // ...but the accepted client stays connected
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(0, telsock_load(telsock_handle(opened[0])->clientDisconnected));
  ::close(c);
}

int socketOption(int socket, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(0, ::getsockopt(socket, level, name, &value, &length));
  return value;
}

TEST_F(Service, AcceptedSocketsGetTheServiceOptions) {
  // keepAlive is the idle time in seconds; 0 leaves keep-alive off.
  for (int32_t keepAlive : {0, 7}) {
    SCOPED_TRACE(keepAlive);
    int32_t error = -1;
    TelsockServer* s = inet_open_sockets_server(0, 128, keepAlive, mm, &Service::keep, this, &error);
    ASSERT_NE(nullptr, s);
    int c = connectTo(s->port);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(lock); return opened.size() == 1; }, 1000));
    const int accepted = telsock_handle(opened[0])->clientSocket;
    EXPECT_EQ(1, socketOption(accepted, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_EQ(keepAlive ? 1 : 0, socketOption(accepted, SOL_SOCKET, SO_KEEPALIVE));
    if (keepAlive) {
      EXPECT_EQ(keepAlive, socketOption(accepted, IPPROTO_TCP, TCP_KEEPIDLE));
    }
    EXPECT_EQ(0, inet_close_sockets_server(s));
    ::close(c);
    for (Drvr_Handle* d : opened) fakeCoreClose(d);
    opened.clear();
  }
}

TEST_F(Service, IdleLiveClientKeepsItsConnectionThroughKeepAliveProbes) {
  int32_t error = -1;
  TelsockServer* s = inet_open_sockets_server(0, 128, 1, mm, &Service::keep, this, &error);
  ASSERT_NE(nullptr, s);
  int c = connectTo(s->port);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(lock); return opened.size() == 1; }, 1000));
  std::this_thread::sleep_for(milliseconds(2500));  // probes after 1 s idle, answered
  EXPECT_EQ(0, telsock_load(telsock_handle(opened[0])->clientDisconnected));
  sendText(c, "x");
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(0, telsock_load(telsock_handle(opened[0])->clientDisconnected));
  EXPECT_EQ(0, inet_close_sockets_server(s));
  ::close(c);
}

TEST_F(Service, DefaultsAndNullClose) {
  EXPECT_EQ(DRVR_ERR_NO_CHANNEL, inet_close_sockets_server(nullptr));
  EXPECT_EQ(DRVR_ERR_NO_CHANNEL, inet_close_telnet_server(nullptr));
  EXPECT_EQ(DRVR_ERR_PARAMETER, inet_setServerBindAddress("not an address"));
  EXPECT_EQ(0, inet_setServerBindAddress("127.0.0.1"));
}

}  // namespace
