#include "platform/tty.h"

#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/tests/kernel_fixture.h"

namespace {

// The channel side: records what the line transmits and the baud rates asked for.
struct Wire {
  std::mutex m;
  std::string sent;
  int baud = 0;
  static void tx(void* arg, char c) {
    auto* w = static_cast<Wire*>(arg);
    std::lock_guard g(w->m);
    w->sent.push_back(c);
  }
  static STATUS setBaud(void* arg, int baud) {
    auto* w = static_cast<Wire*>(arg);
    if (baud > 115200) return ERROR;
    std::lock_guard g(w->m);
    w->baud = baud;
    return OK;
  }
  std::string taken() {
    std::lock_guard g(m);
    return sent;
  }
};

class Tty : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    dev = ttyDevCreate("/tyCo/9", TtyChannel{&wire, Wire::tx, Wire::setBaud}, 16);
    ASSERT_NE(dev, nullptr);
    fd = ioOpen("/tyCo/9", O_RDWR);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { ioClose(fd); }
  void feed(const std::string& s) {
    for (char c : s) tyRxChar(dev, c);
  }
  Wire wire;
  TtyDev* dev = nullptr;
  int fd = -1;
};

TEST_F(Tty, LineModeReadsOneLineAtATimeAndKeepsTheRestOfACutLine) {
  ASSERT_EQ(0, ioIoctl(fd, FIOSETOPTIONS, OPT_LINE));
  feed("ab\ncdefg\n");
  char buf[8] = {};
  EXPECT_EQ(3, ioRead(fd, buf, sizeof buf));
  EXPECT_EQ(std::string("ab\n"), std::string(buf, 3));
  EXPECT_EQ(4, ioRead(fd, buf, 4));
  EXPECT_EQ(std::string("cdef"), std::string(buf, 4));
  EXPECT_EQ(2, ioRead(fd, buf, sizeof buf));
  EXPECT_EQ(std::string("g\n"), std::string(buf, 2));
}

TEST_F(Tty, LineModeReadWaitsForTheLineFeedAndCancelEndsAPendingRead) {
  ASSERT_EQ(0, ioIoctl(fd, FIOSETOPTIONS, OPT_LINE));
  std::atomic<int> got{-2};
  std::string line;
  std::thread reader([&] {
    char buf[16];
    int n = ioRead(fd, buf, sizeof buf);
    if (n > 0) line.assign(buf, size_t(n));
    got = n;
  });
  feed("xy");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(-2, got.load());  // no line feed yet
  feed("\n");
  reader.join();
  EXPECT_EQ(3, got.load());
  EXPECT_EQ("xy\n", line);

  std::thread waiting([&] {
    char buf[16];
    got = ioRead(fd, buf, sizeof buf);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, ioIoctl(fd, FIOCANCEL, 0));
  waiting.join();
  EXPECT_EQ(-1, got.load());
}

TEST_F(Tty, FlushDiscardsInputAndBaudRateReachesTheChannel) {
  ASSERT_EQ(0, ioIoctl(fd, FIOSETOPTIONS, OPT_LINE));
  feed("stale\n");
  EXPECT_EQ(0, ioIoctl(fd, FIOFLUSH, 0));
  int n = -1;
  EXPECT_EQ(0, ioIoctl(fd, FIONREAD, reinterpret_cast<long>(&n)));
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, ioIoctl(fd, FIOBAUDRATE, 57600));
  EXPECT_EQ(57600, wire.baud);
  EXPECT_EQ(-1, ioIoctl(fd, FIOBAUDRATE, 1000000));
  EXPECT_EQ(-1, ioIoctl(fd, FIOBAUDRATE, 0));
}

TEST_F(Tty, XoffHoldsTransmissionUntilXonAndAFullBufferSendsXoff) {
  ASSERT_EQ(0, ioIoctl(fd, FIOSETOPTIONS, OPT_LINE | OPT_TANDEM));
  feed("\x13");
  std::thread writer([&] { ioWrite(fd, "go", 2); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ("", wire.taken());
  feed("\x11");
  writer.join();
  EXPECT_EQ("go", wire.taken());

  // 12 of 16 bytes: the peer is held; reading below a quarter releases it.
  feed("0123456789\n");
  EXPECT_EQ("go", wire.taken());
  feed("b");
  EXPECT_EQ("go\x13", wire.taken());
  char buf[32];
  EXPECT_EQ(11, ioRead(fd, buf, sizeof buf));
  EXPECT_EQ("go\x13\x11", wire.taken());
  // Flow-control bytes are never stored.
  int n = -1;
  ioIoctl(fd, FIONREAD, reinterpret_cast<long>(&n));
  EXPECT_EQ(1, n);
}

TEST_F(Tty, WithoutTandemFlowControlBytesAreData) {
  ASSERT_EQ(0, ioIoctl(fd, FIOSETOPTIONS, OPT_RAW));
  feed("\x13z");
  char buf[4];
  ASSERT_EQ(2, ioRead(fd, buf, sizeof buf));
  EXPECT_EQ('\x13', buf[0]);
  EXPECT_EQ(1, ioWrite(fd, "q", 1));
  EXPECT_EQ("q", wire.taken());
}

}  // namespace
