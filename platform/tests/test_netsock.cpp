// The services' TCP options on a real loopback connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/netsock.h"

namespace {

int option(int socket, int level, int name) {
  // Starts at -1, so that a failed query does not look like an option that is switched off.
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(0, ::getsockopt(socket, level, name, &value, &length));
  return value;
}

// Each test gets a new connection, so options set by one test do not carry over to the next.
class LoopbackPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(listener, 1));
    socklen_t length = sizeof a;
    // The bind used port 0, which lets the system choose a free port; this reads the choice back
    // into the address that connect() uses.
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length));
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen backlog, so a single thread can connect
    // first and accept afterwards.
    ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a));
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(server, 0);
  }
  void TearDown() override {
    ::close(client);
    ::close(server);
  }
  int client = -1, server = -1;
};

TEST_F(LoopbackPair, KeepAliveSetsIdleIntervalProbesAndUserTimeout) {
  EXPECT_EQ(0, option(server, SOL_SOCKET, SO_KEEPALIVE));
  ASSERT_EQ(OK, netTcpKeepAlive(server, 7));
  EXPECT_EQ(1, option(server, SOL_SOCKET, SO_KEEPALIVE));
  EXPECT_EQ(7, option(server, IPPROTO_TCP, TCP_KEEPIDLE));
  EXPECT_EQ(NET_KEEPALIVE_INTERVAL, option(server, IPPROTO_TCP, TCP_KEEPINTVL));
  EXPECT_EQ(NET_KEEPALIVE_PROBES, option(server, IPPROTO_TCP, TCP_KEEPCNT));
  // The user timeout is in milliseconds and spans the idle time plus the full run of probes, here
  // 7 seconds plus interval times count.
  EXPECT_EQ((7 + NET_KEEPALIVE_INTERVAL * NET_KEEPALIVE_PROBES) * 1000,
            option(server, IPPROTO_TCP, TCP_USER_TIMEOUT));
}

TEST_F(LoopbackPair, IdleTimeBelowOneIsOneSecond) {
  ASSERT_EQ(OK, netTcpKeepAlive(server, 0));
  EXPECT_EQ(1, option(server, IPPROTO_TCP, TCP_KEEPIDLE));
}

TEST_F(LoopbackPair, StackIdleTimeInHalfSecondsOverridesEverySocketsOwn) {
  // A stack value of 600 half-seconds gives 300 seconds whatever the socket asks for, and 3 is
  // rounded up to 2 seconds. With the stack value at 0 the socket's own time counts, and -1 there
  // selects the default.
  struct Case {
    int keepidle;  // half-seconds; 0: not set
    int socketSeconds;
    int idle;
  } cases[] = {
      {0, 7, 7}, {0, -1, NET_KEEPALIVE_DEFAULT_SECONDS}, {600, 7, 300}, {600, -1, 300}, {3, 60, 2},
  };
  for (const Case& c : cases) {
    tcp_keepidle = c.keepidle;
    ASSERT_EQ(OK, netTcpKeepAlive(server, c.socketSeconds));
    EXPECT_EQ(c.idle, option(server, IPPROTO_TCP, TCP_KEEPIDLE)) << c.keepidle << " " << c.socketSeconds;
    EXPECT_EQ((c.idle + NET_KEEPALIVE_INTERVAL * NET_KEEPALIVE_PROBES) * 1000,
              option(server, IPPROTO_TCP, TCP_USER_TIMEOUT));
  }
  // This is a global, so it goes back to 0, "not set", for the tests that follow.
  tcp_keepidle = 0;
}

TEST_F(LoopbackPair, NoDelayAndReceiveRearmsQuickAck) {
  ASSERT_EQ(OK, netTcpNoDelay(server));
  EXPECT_EQ(1, option(server, IPPROTO_TCP, TCP_NODELAY));
  ASSERT_EQ(3, ::send(client, "abc", 3, 0));
  char buf[8];
  EXPECT_EQ(3, netRecv(server, buf, sizeof buf, 0));
  // Linux can leave quick-ack mode by itself, so the option is checked after a receive, when it
  // should have been set again.
  EXPECT_EQ(1, option(server, IPPROTO_TCP, TCP_QUICKACK));
}

// TCP_INFO counts segments, not bytes: the three bytes of "abc", sent at once, count as 1 until
// the peer acknowledges them.
unsigned unacked(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  EXPECT_EQ(0, ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length));
  return info.tcpi_unacked;
}

TEST_F(LoopbackPair, AckNowSendsThePendingAckAndKeepsDelayedAcknowledgement) {
  // Turning quick-ack off makes the server hold its acknowledgement back, which gives
  // netTcpAckNow() something to send.
  const int delayed = 0;
  ::setsockopt(server, IPPROTO_TCP, TCP_QUICKACK, &delayed, sizeof delayed);
  ASSERT_EQ(3, ::send(client, "abc", 3, 0));
  char buf[8];
  ASSERT_EQ(3, ::recv(server, buf, sizeof buf, 0));
  ASSERT_EQ(1u, unacked(client));  // the server's ACK is delayed
  netTcpAckNow(server);
  EXPECT_EQ(0u, unacked(client));  // loopback: acknowledged within the call
  EXPECT_EQ(0, option(server, IPPROTO_TCP, TCP_QUICKACK));
  // The next input is not acknowledged on its own either: its answer may carry the ACK.
  ASSERT_EQ(3, ::send(client, "def", 3, 0));
  ASSERT_EQ(3, ::recv(server, buf, sizeof buf, 0));
  EXPECT_EQ(1u, unacked(client));
  // Data sent back carries the pending acknowledgement with it, so the client's count falls to 0
  // without another netTcpAckNow().
  ASSERT_EQ(2, ::send(server, "ok", 2, 0));
  EXPECT_EQ(0u, unacked(client));
}

TEST(NetSock, OptionsOnANonSocketFail) {
  // Descriptor -1 makes the underlying socket calls fail, and each helper has to pass that failure
  // on.
  EXPECT_EQ(ERROR, netTcpNoDelay(-1));
  EXPECT_EQ(ERROR, netTcpKeepAlive(-1, 5));
  char buf[1];
  EXPECT_LT(netRecv(-1, buf, 1, 0), 0);
}

}  // namespace
