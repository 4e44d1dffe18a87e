// The socket and telnet services on the real driver core: a connection task reads program
// messages through getChar and answers through putBlock/putChar, as the parser does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "src/noxdrv/open.h"
#include "src/telsock/telsock.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int connectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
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

// Reads until `until` appears, the peer closes or the time is up.
std::string recvUntil(int s, const std::string& until, int ms = 3000) {
  std::string out;
  auto end = Clock::now() + milliseconds(ms);
  while (Clock::now() < end && (until.empty() || out.find(until) == std::string::npos)) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{0, 20000};
    if (::select(s + 1, &r, nullptr, nullptr, &tv) <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

void sendAll(int s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += n;
  }
}

int countEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// One client at a time, like the instrument manager with a maximum of 1. Each connection task
// answers every line with "<length>:<line>" and closes the driver at the end of its stream.
struct Echo {
  static int32_t notify(Drvr_Handle* handle, uint8_t connected, void* data) {
    auto* self = static_cast<Echo*>(data);
    if (!connected) {
      self->held = 0;  // the slot is free once the client has gone
      return 0;
    }
    int expected = 0;
    if (!self->held.compare_exchange_strong(expected, 1)) return DRVR_ERR_NO_RESOURCES;
    ++self->tasks;
    std::thread([self, handle] {
      self->run(handle);
      // As the manager's servers do: a connection that has ended frees its slot, whether or not
      // the transport's disconnect call came first.
      self->held = 0;
      --self->tasks;
    }).detach();
    return 0;
  }

  void run(Drvr_Handle* h) {
    std::string line;
    for (;;) {
      int16_t c = h->getChar(h);
      if (c == LEX_EOF || c == LEX_DCAS) break;
      if (c == '\n' || c == LEX_NL_END || c == LEX_END) {
        std::string answer = std::to_string(line.size()) + ":" + line.substr(0, 40);
        Drvr_CtrlBlock eom{ioc_eom_parsed, 0};
        h->vectors->control(h, &eom);
        h->vectors->putBlock(h, reinterpret_cast<const uint8_t*>(answer.data()),
                             static_cast<int32_t>(answer.size()));
        h->vectors->putChar(h, LEX_END);
        line.clear();
        continue;
      }
      if (c >= 0 && c < 256) line.push_back(static_cast<char>(c));
    }
    h->vectors->close(h);
  }

  std::atomic<int> held{0};
  std::atomic<int> tasks{0};
};

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    int32_t error = 0;
    raw = inet_open_sockets_server(0, -1, 0, mm, &Echo::notify, &rawEcho, &error);
    ASSERT_NE(nullptr, raw);
    telnet = inet_open_telnet_server(0, -1, 0, mm, &Echo::notify, &telnetEcho, &error);
    ASSERT_NE(nullptr, telnet);
  }
  void TearDown() override {
    inet_close_sockets_server(raw);
    inet_close_telnet_server(telnet);
    auto until = Clock::now() + std::chrono::seconds(5);
    while ((rawEcho.tasks || telnetEcho.tasks) && Clock::now() < until)
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(0, rawEcho.tasks + telnetEcho.tasks);
    mm->close(mm);
  }
  MemMgr* mm = nullptr;
  Echo rawEcho, telnetEcho;
  TelsockServer* raw = nullptr;
  TelsockServer* telnet = nullptr;
};

TEST_F(Services, RawMessagesSplitAndJoined) {
  int c = connectTo(raw->port);
  ASSERT_GE(c, 0);
  const std::string message = "*IDN?\n";
  for (char ch : message) {  // one TCP segment per byte
    sendAll(c, std::string(1, ch));
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_EQ("5:*IDN?\n", recvUntil(c, "\n"));
  sendAll(c, "*CLS\n*ESE 1\n*ESE?\n");  // many messages in one segment
  EXPECT_EQ("4:*CLS\n6:*ESE 1\n5:*ESE?\n", recvUntil(c, "5:*ESE?\n"));
  ::close(c);
}

TEST_F(Services, LongMessageAcrossManyRingFillsArrivesWhole) {
  int c = connectTo(raw->port);
  std::string big(1 << 20, 'x');
  std::thread sender([&] { sendAll(c, big + "\n*IDN?\n"); });
  // Generous: a sanitizer build on a loaded machine takes tens of seconds over a megabyte.
  std::string got = recvUntil(c, "5:*IDN?\n", 90000);
  sender.join();
  EXPECT_EQ(std::to_string(big.size()) + ":" + big.substr(0, 40) + "\n5:*IDN?\n", got);
  ::close(c);
}

TEST_F(Services, SecondRawClientIsRefusedAndTheFirstKeepsWorking) {
  int first = connectTo(raw->port);
  sendAll(first, "a\n");
  ASSERT_EQ("1:a\n", recvUntil(first, "\n"));
  int second = connectTo(raw->port);
  ASSERT_GE(second, 0);
  EXPECT_EQ("", recvUntil(second, "", 1000));  // accepted, then closed
  sendAll(first, "bb\n");
  EXPECT_EQ("2:bb\n", recvUntil(first, "\n"));
  ::close(second);
  ::close(first);
  // The slot is free again once the first client has left.
  auto until = Clock::now() + std::chrono::seconds(3);
  std::string answer;
  while (answer.empty() && Clock::now() < until) {
    int next = connectTo(raw->port);
    sendAll(next, "ccc\n");
    answer = recvUntil(next, "\n", 500);
    ::close(next);
  }
  EXPECT_EQ("3:ccc\n", answer);
}

TEST_F(Services, TelnetNegotiatesEchoesAndPrompts) {
  int c = connectTo(telnet->port);
  EXPECT_EQ(std::string("\xff\xfb\x01\xff\xfb\x03"), recvUntil(c, "\xff\xfb\x03"));
  sendAll(c, "\xff\xfd\x01\xff\xfd\x03");
  sendAll(c, "*IDN?\r\n");
  EXPECT_EQ("*IDN?\r\n5:*IDN?\r\nSCPI> ", recvUntil(c, "SCPI> "));
  // A subnegotiation is dropped whole; the command around it arrives intact.
  sendAll(c, std::string("*C\xff\xfa\x18\x00VT100\xff\xf0LS\r\n", 17));
  EXPECT_EQ("*CLS\r\n4:*CLS\r\nSCPI> ", recvUntil(c, "SCPI> "));
  ::close(c);
}

TEST_F(Services, ClientsLeavingAtAnyMomentFreeTheirSlots) {
  int threadsBefore = countEntries("/proc/self/task");
  int fdsBefore = countEntries("/proc/self/fd");
  int mutexesBefore = inet_liveMutexCount();
  int semsBefore = inet_liveSemaphoreCount();
  for (int i = 0; i < 200; ++i) {
    int c = connectTo(i % 2 ? raw->port : telnet->port);
    ASSERT_GE(c, 0) << "cycle " << i;
    switch (i % 4) {
      case 0: break;                                   // before anything is read
      case 1: sendAll(c, "*IDN"); break;                // mid-message
      case 2: sendAll(c, std::string(100000, 'y') + "\n"); break;  // mid-response / busy
      case 3: sendAll(c, "q\n"); recvUntil(c, "\n", 500); break;
    }
    ::close(c);
    // The server may take the slot for this client only after the close (a late accept), so
    // the slot is judged by the wait's own last look, not by a second read after it.
    auto until = Clock::now() + std::chrono::seconds(5);
    int held = 0;
    while ((held = rawEcho.held + telnetEcho.held) != 0 && Clock::now() < until)
      std::this_thread::sleep_for(milliseconds(2));
    ASSERT_EQ(0, held) << "slot held after cycle " << i;
  }
  auto until = Clock::now() + std::chrono::seconds(5);
  // A closed handle's lock is deleted a little after its task has ended, so the lock counts are
  // waited for too; a real leak still shows after the deadline.
  while ((rawEcho.tasks || telnetEcho.tasks || countEntries("/proc/self/task") > threadsBefore ||
          inet_liveMutexCount() != mutexesBefore || inet_liveSemaphoreCount() != semsBefore) &&
         Clock::now() < until)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(0, rawEcho.tasks + telnetEcho.tasks);
  EXPECT_LE(countEntries("/proc/self/task"), threadsBefore);
  EXPECT_LE(countEntries("/proc/self/fd"), fdsBefore);
  EXPECT_EQ(mutexesBefore, inet_liveMutexCount());
  EXPECT_EQ(semsBefore, inet_liveSemaphoreCount());
}

}  // namespace
