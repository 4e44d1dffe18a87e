// The LAN RPC server in process: start and shutdown, the port mapper, client threads, and a
// service request raised through the driver's enable reaching a client's interrupt channel.
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/netsock.h"
#include "src/noxdrv/inet.h"
#include "src/noxdrv/tests/lan_instrument.h"
#include "src/vrim/src/m_vrim/vrimint.h"
#include "src/vrim/src/u_lan/vrim_lan/server/tests/vxi11_client.h"

namespace {

using namespace vxi11_client;

using namespace std::chrono_literals;

uint16_t mappedPort(uint32_t program) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&a, program, 1, IPPROTO_TCP);
}

// A client's DEVICE_INTR server: takes one connection and collects the procedure and handle
// of every call on it.
class IntrServer {
 public:
  IntrServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { run(); });
  }
  ~IntrServer() {
    shutdown(listener_, SHUT_RDWR);
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    if (peer_ >= 0) close(peer_);
  }
  struct Call {
    uint32_t prog, proc;
    std::string handle;
  };
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  uint16_t port = 0;

 private:
  bool readAll(void* to, size_t n) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
      const ssize_t got = recv(peer_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void run() {
    peer_ = accept(listener_, nullptr, nullptr);
    if (peer_ < 0) return;
    for (;;) {
      uint32_t mark = 0;
      if (!readAll(&mark, 4)) return;
      std::vector<uint8_t> body(ntohl(mark) & 0x7FFFFFFF);
      if (!readAll(body.data(), body.size())) return;
      auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, body.data() + at, 4);
        return ntohl(v);
      };
      // xid, call, rpc version, program, version, procedure, credential, verifier, arguments.
      size_t at = 24;
      at += 8 + ((word(at + 4) + 3) & ~3u);
      at += 8 + ((word(at + 4) + 3) & ~3u);
      const uint32_t len = word(at);
      Call c{word(12), word(20), std::string(reinterpret_cast<char*>(body.data() + at + 4), len)};
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back(c);
    }
  }
  int listener_ = -1;
  std::atomic<int> peer_{-1};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Call> calls_;
};

class LanServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrimExplicitlyLoaded();
    ASSERT_TRUE(bench.up(4));
    h = bench.h;
    ASSERT_EQ(inet_start_VXI11_server(-1, 4, -1, -1, -1), 0);
    // A missing port mapper fails here.
    ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() != 0; }, 5s))
        << "no port mapper on 127.0.0.1:111 (tools/rpcbind.sh starts one)";
    port = static_cast<uint16_t>(inet_VXI11_server_port());
  }
  void TearDown() override {
    inet_shutdown_VXI11_server();
    // The server's end includes its port-mapper unregistration, slow when many meters share it.
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 0; }, 30s));
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }, 30s));
    bench.down();
  }
  int32_t link(CLIENT* c, const char* device) {
    LinkParms p{1, 0, 0, device};
    LinkResp r{};
    EXPECT_TRUE(call(c, 10, xLinkParms, &p, xLinkResp, &r));
    EXPECT_EQ(r.error, 0) << device;
    return r.lid;
  }

  LanInstrument bench;
  InetHandle* h = nullptr;
  uint16_t port = 0;
};

TEST_F(LanServerTest, StartAndShutdownAnswerOnceEach) {
  EXPECT_EQ(inet_start_VXI11_server(-1, -1, -1, -1, -1), 29);
  EXPECT_EQ(mappedPort(DEVICE_CORE), port);
  EXPECT_EQ(mappedPort(lan_get_programs().core), port);
  EXPECT_EQ(inet_shutdown_VXI11_server(), 0);
  EXPECT_EQ(inet_shutdown_VXI11_server(), 6);
  EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
  // The port mapper entries go as the server task ends, which may be just after the port.
  EXPECT_TRUE(waitUntil([] { return mappedPort(DEVICE_CORE) == 0 && mappedPort(lan_get_programs().core) == 0; }));
  EXPECT_EQ(mappedPort(DEVICE_CORE), 0);
  EXPECT_EQ(mappedPort(lan_get_programs().core), 0);
}

TEST_F(LanServerTest, AServiceRequestReachesTheInterruptChannelWithTheLatestHandle) {
  CLIENT* c = coreClient(port);
  ASSERT_NE(c, nullptr);
  const int32_t lid = link(c, "inst0");
  IntrServer intr;
  RemoteFunc f{INADDR_LOOPBACK, intr.port, DEVICE_INTR, 1, 0};
  int32_t e = -1;
  ASSERT_TRUE(call(c, 25, xRemoteFunc, &f, xError, &e));
  EXPECT_EQ(e, 0);
  SrqParms first{lid, 1, std::string(40, 'x')};
  ASSERT_TRUE(call(c, 20, xSrqParms, &first, xError, &e));
  EXPECT_EQ(e, 0);
  SrqParms second{lid, 1, "abc"};
  ASSERT_TRUE(call(c, 20, xSrqParms, &second, xError, &e));
  EXPECT_EQ(e, 0);
  // The driver's service-request enable: an answered query (MAV) requests service.
  inet_sen_set(&h->head, INET_STB_MAV);
  const std::string query = "*IDN?\n";
  WriteParms w{lid, 5000, 0, 8, &query};
  WriteResp wr{};
  ASSERT_TRUE(call(c, 11, xWriteParms, &w, xWriteResp, &wr));
  EXPECT_EQ(wr.error, 0);
  ASSERT_TRUE(waitUntil([&] { return !intr.calls().empty(); }));
  const auto calls = intr.calls();
  EXPECT_EQ(calls[0].prog, DEVICE_INTR);
  EXPECT_EQ(calls[0].proc, 30u);
  EXPECT_EQ(calls[0].handle, "abc");
  clnt_destroy(c);
}

TEST_F(LanServerTest, AReadCutToTheReceiveSizeDoesNotClaimTheRequestedCount) {
  ASSERT_EQ(inet_shutdown_VXI11_server(), 0);
  ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
  ASSERT_EQ(inet_start_VXI11_server(-1, 4, 1024, -1, -1), 0);
  ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() != 0; }));
  CLIENT* c = coreClient(static_cast<uint16_t>(inet_VXI11_server_port()));
  ASSERT_NE(c, nullptr);
  LinkParms lp{1, 0, 0, "inst0"};
  LinkResp lr{};
  ASSERT_TRUE(call(c, 10, xLinkParms, &lp, xLinkResp, &lr));
  ASSERT_EQ(lr.error, 0);
  EXPECT_EQ(lr.maxRecv, 1024u);
  std::string query;
  // 81 answers of "+0,\"No error\"" joined: 1134 bytes from a message within the receive size.
  for (int i = 0; i < 80; ++i) query += ":SYST:ERR?;";
  query += ":SYST:ERR?\n";
  WriteParms w{lr.lid, 5000, 0, 8, &query};
  WriteResp wr{};
  ASSERT_TRUE(call(c, 11, xWriteParms, &w, xWriteResp, &wr));
  ASSERT_EQ(wr.error, 0);
  struct Case {
    uint32_t size;
    u_int length;
    int32_t reason;
  };
  // Cut to the receive size: not the client's count; asked exactly: the count; the rest: END.
  const Case reads[] = {{200000, 1024, 0}, {100, 100, 1}, {200000, 10, 4}};
  for (const Case& k : reads) {
    ReadParms rp{lr.lid, k.size, 5000, 0, 0, 0};
    ReadResp rr{};
    ASSERT_TRUE(call(c, 12, xReadParms, &rp, xReadResp, &rr));
    EXPECT_EQ(rr.error, 0) << k.size;
    EXPECT_EQ(rr.len, k.length) << k.size;
    EXPECT_EQ(rr.reason, k.reason) << k.size;
    xdr_free(reinterpret_cast<xdrproc_t>(xReadResp), reinterpret_cast<char*>(&rr));
  }
  clnt_destroy(c);
}

// Two connections, one instrument: a query's answer goes to the link that asked, the other
// link's message waiting until it has been read.
TEST_F(LanServerTest, AQueryHoldsOtherConnectionsMessagesUntilItsAnswerIsRead) {
  CLIENT* a = coreClient(port);
  CLIENT* b = coreClient(port);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t la = link(a, "inst0");
  const int32_t lb = link(b, "qxib7,13");
  auto read = [](CLIENT* c, int32_t lid) {
    ReadParms rp{lid, 1024, 5000, 0, 0, 0};
    ReadResp rr{};
    std::string text = "(failed)";
    if (call(c, 12, xReadParms, &rp, xReadResp, &rr) && rr.error == 0 && (rr.reason & 4) != 0)
      text.assign(rr.data, rr.len);
    xdr_free(reinterpret_cast<xdrproc_t>(xReadResp), reinterpret_cast<char*>(&rr));
    return text;
  };
  // A message without a query holds nothing.
  ASSERT_EQ(write(a, la, "*CLS\n"), 0);
  ASSERT_EQ(write(b, lb, "*CLS\n"), 0);
  ASSERT_EQ(write(a, la, "*IDN?\n"), 0);
  std::atomic<bool> written{false};
  std::string second;
  std::thread other([&] {
    EXPECT_EQ(write(b, lb, "SYST:ERR?\n"), 0);
    written = true;
    second = read(b, lb);
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(written.load());
  const std::string first = read(a, la);
  other.join();
  EXPECT_EQ(first.rfind("Quantrel Technologies,", 0), 0u) << first;
  EXPECT_EQ(second, "+0,\"No error\"\n");
  clnt_destroy(a);
  clnt_destroy(b);
}

// Which messages keep the exchange for their link after the write: a query does until its
// answer is read; a '?' inside a string or a block is not a query.
TEST(LanExchangeTest, AQueryKeepsTheExchangeUntilItsAnswerEnds) {
  shutDownAllServers = 0;  // no server runs here: an earlier test's shutdown left the flag set
  lan_link mine{}, theirs{};
  struct Write {
    std::string data;
    bool end;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    bool held;
  };
  const Case cases[] = {
      {"query", {{"*IDN?\n", true}}, true},
      {"command", {{"*CLS\n", true}}, false},
      {"query in two pieces", {{"*ID", false}, {"N?\n", true}}, true},
      {"message without END", {{"*CLS", false}}, true},
      {"'?' in a string", {{"DISP:TEXT 'why?';\"a?\"\n", true}}, false},
      {"'?' in a block", {{"TRAC #15ab?de\n", true}}, false},
      {"query after a block", {{"TRAC #13?\?\?;TRAC?\n", true}}, true},
      {"'?' in a block cut in two", {{"TRAC #210abc", false}, {"??????e\n", true}}, false},
      {"'?' in an indefinite block", {{"TRAC #0a?b\n", true}}, false},
      {"a hexadecimal number", {{"*SRE #H1F;*SRE?\n", true}}, true},
      {"an open string ends with its message", {{"DISP 'a\n", true}, {"*CLS\n", true}}, false},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(lan_exchange_take(&mine, 0)) << k.what;
    for (const Write& w : k.writes) {
      lan_exchange_wrote(&mine, w.data.data(), static_cast<uint32_t>(w.data.size()), w.end, false);
      if (&w != &k.writes.back()) {
        ASSERT_TRUE(lan_exchange_take(&mine, 0)) << k.what;
      }
    }
    EXPECT_EQ(!lan_exchange_take(&theirs, 0), k.held) << k.what;
    lan_exchange_leave(&mine);
    lan_exchange_leave(&theirs);
  }

  // The answer: a piece without END keeps it, the END frees it; a failed read frees it as well,
  // and a failed write leaves nothing due.
  const std::string query = "*IDN?\n";
  auto ask = [&] {
    ASSERT_TRUE(lan_exchange_take(&mine, 0));
    lan_exchange_wrote(&mine, query.data(), 6, true, false);
  };
  ask();
  lan_exchange_read(&mine, 0, 1);
  EXPECT_FALSE(lan_exchange_take(&theirs, 0));
  lan_exchange_read(&theirs, 0, 4);  // not the owner's: changes nothing
  EXPECT_FALSE(lan_exchange_take(&theirs, 0));
  lan_exchange_read(&mine, 0, 4);
  EXPECT_TRUE(lan_exchange_take(&theirs, 0));
  lan_exchange_leave(&theirs);
  ask();
  lan_exchange_read(&mine, I_ERR_TIMEOUT, 0);
  EXPECT_TRUE(lan_exchange_take(&theirs, 0));
  lan_exchange_leave(&theirs);
  ASSERT_TRUE(lan_exchange_take(&mine, 0));
  lan_exchange_wrote(&mine, query.data(), 3, true, true);
  EXPECT_TRUE(lan_exchange_take(&theirs, 0));
  lan_exchange_leave(&theirs);

  // A clear frees it at once; a link that leaves with its answer unread says so.
  ask();
  lan_exchange_cleared();
  EXPECT_TRUE(lan_exchange_take(&theirs, 0));
  EXPECT_FALSE(lan_exchange_leave(&theirs));
  ask();
  EXPECT_FALSE(lan_exchange_leave(&theirs));
  EXPECT_TRUE(lan_exchange_leave(&mine));
  EXPECT_TRUE(lan_exchange_take(&theirs, 0));
  lan_exchange_leave(&theirs);

  // A waiting link takes it as soon as it is freed.
  ask();
  std::thread waiter([&] { EXPECT_TRUE(lan_exchange_take(&theirs, 5000)); });
  std::this_thread::sleep_for(50ms);
  lan_exchange_read(&mine, 0, 4);
  waiter.join();
  EXPECT_FALSE(lan_exchange_take(&mine, 10));
  // A shutdown ends a wait at once.
  const auto begun = std::chrono::steady_clock::now();
  std::thread shutdown([] {
    std::this_thread::sleep_for(50ms);
    shutDownAllServers = 1;
  });
  EXPECT_FALSE(lan_exchange_take(&mine, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  shutdown.join();
  lan_exchange_leave(&theirs);
}

// A connected socket's end in this process (the server's), -1 when none is found.
int serverEndOf(int client) {
  sockaddr_in own{}, peer{};
  socklen_t n = sizeof own;
  if (getsockname(client, reinterpret_cast<sockaddr*>(&own), &n) != 0) return -1;
  n = sizeof peer;
  if (getpeername(client, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return -1;
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in mine{}, theirs{};
    socklen_t m = sizeof mine, t = sizeof theirs;
    if (fd == client || getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &m) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &t) != 0)
      continue;
    if (mine.sin_port == peer.sin_port && theirs.sin_port == own.sin_port) return fd;
  }
  return -1;
}

struct KeepAlive {
  int on = -1, idle = -1, interval = -1, probes = -1;
  bool operator==(const KeepAlive&) const = default;
};
std::ostream& operator<<(std::ostream& out, const KeepAlive& k) {
  return out << "{on " << k.on << ", idle " << k.idle << ", interval " << k.interval << ", probes "
             << k.probes << "}";
}
KeepAlive keepAliveOf(int fd) {
  KeepAlive k;
  socklen_t n = sizeof(int);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &n);
  if (k.on == 0) return k;
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idle, &n);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.interval, &n);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.probes, &n);
  return k;
}

int connectTo(uint16_t to) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(to);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A client that vanishes without closing is noticed by the probes, as on the raw socket and
// telnet: the core connection and the abort connection both carry them.
TEST_F(LanServerTest, CoreAndAbortConnectionsCarryTheKeepAliveOfTheSettings) {
  struct Case {
    int32_t setting;
    KeepAlive expected;
  };
  const Case cases[] = {{-1, {1, NET_KEEPALIVE_DEFAULT_SECONDS, NET_KEEPALIVE_INTERVAL,
                              NET_KEEPALIVE_PROBES}},
                        {30, {1, 30, NET_KEEPALIVE_INTERVAL, NET_KEEPALIVE_PROBES}},
                        {0, {0, -1, -1, -1}}};
  for (const Case& k : cases) {
    if (k.setting != -1) {
      ASSERT_EQ(inet_shutdown_VXI11_server(), 0);
      ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }, 30s));
      ASSERT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 0; }, 5s));
      ASSERT_EQ(inet_start_VXI11_server(-1, 4, -1, -1, k.setting), 0);
      ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() != 0; }, 5s));
    }
    CLIENT* c = coreClient(static_cast<uint16_t>(inet_VXI11_server_port()));
    ASSERT_NE(c, nullptr);
    LinkParms lp{1, 0, 0, "inst0"};
    LinkResp lr{};
    ASSERT_TRUE(call(c, 10, xLinkParms, &lp, xLinkResp, &lr));
    ASSERT_EQ(lr.error, 0);
    int core = -1;
    ASSERT_TRUE(clnt_control(c, CLGET_FD, reinterpret_cast<char*>(&core)));
    const int abort = connectTo(static_cast<uint16_t>(lr.abortPort));
    ASSERT_GE(abort, 0);
    int served = -1;
    // The abort connection is accepted by the client's thread within its 2-second pass.
    ASSERT_TRUE(waitUntil([&] { return (served = serverEndOf(abort)) >= 0; }, 5s));
    EXPECT_EQ(keepAliveOf(serverEndOf(core)), k.expected) << k.setting;
    EXPECT_TRUE(waitUntil([&] { return keepAliveOf(served) == k.expected; }, 2s))
        << k.setting << " " << keepAliveOf(served);
    close(abort);
    clnt_destroy(c);
  }
}

// The library protocol's records this test sends.
struct LanConnect {
  int32_t clientId;
  const char* device;
};
bool_t xLanConnect(XDR* x, LanConnect* p) {
  char* d = const_cast<char*>(p->device);
  return xdr_int(x, &p->clientId) && xdr_string(x, &d, ~0u);
}
struct LanConnectResp {
  int32_t error, lid, intfType, sessType, primary, secondary, lu;
  uint32_t abortPort, maxRecv;
};
bool_t xLanConnectResp(XDR* x, LanConnectResp* r) {
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_int(x, &r->intfType) &&
         xdr_int(x, &r->sessType) && xdr_int(x, &r->primary) && xdr_int(x, &r->secondary) &&
         xdr_int(x, &r->lu) && xdr_u_int(x, &r->abortPort) && xdr_u_int(x, &r->maxRecv);
}
struct LanCallback {
  int32_t lid, enable;
  uint32_t host, port, prog, vers;
  int32_t family;
  uint32_t proc;
  std::string handle;
};
bool_t xLanCallback(XDR* x, LanCallback* p) {
  char* d = p->handle.data();
  u_int n = static_cast<u_int>(p->handle.size());
  return xdr_int(x, &p->lid) && xdr_int(x, &p->enable) && xdr_u_int(x, &p->host) &&
         xdr_u_int(x, &p->port) && xdr_u_int(x, &p->prog) && xdr_u_int(x, &p->vers) &&
         xdr_int(x, &p->family) && xdr_u_int(x, &p->proc) && xdr_bytes(x, &d, &n, ~0u);
}
struct LanWrite {
  int32_t lid;
  uint32_t timeout;
  int32_t flags;
  const std::string* data;
};
bool_t xLanWrite(XDR* x, LanWrite* p) {
  char* d = const_cast<char*>(p->data->data());
  u_int n = static_cast<u_int>(p->data->size());
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->timeout) && xdr_int(x, &p->flags) &&
         xdr_bytes(x, &d, &n, ~0u);
}

TEST_F(LanServerTest, ALibraryClientsServiceRequestReachesItsCallbackProgram) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int sock = RPC_ANYSOCK;
  const lan_programs programs = lan_get_programs();
  CLIENT* c = clnttcp_create(&a, programs.core, 1, &sock, 0, 0);
  ASSERT_NE(c, nullptr);
  LanConnect cp{1, "inst0"};
  LanConnectResp cr{};
  ASSERT_TRUE(call(c, 10, xLanConnect, &cp, xLanConnectResp, &cr));
  ASSERT_EQ(cr.error, 0);
  EXPECT_EQ(cr.lu, 8);
  IntrServer callback;
  int32_t e = -1;
  LanCallback cb{cr.lid, 1, INADDR_LOOPBACK, callback.port, programs.cb, 1, 0, 30, "lan"};
  ASSERT_TRUE(call(c, 20, xLanCallback, &cb, xError, &e));
  EXPECT_EQ(e, 0);
  inet_sen_set(&h->head, INET_STB_MAV);
  const std::string query = "*IDN?\n";
  LanWrite w{cr.lid, 5000, 8, &query};
  WriteResp wr{};
  ASSERT_TRUE(call(c, 11, xLanWrite, &w, xWriteResp, &wr));
  EXPECT_EQ(wr.error, 0);
  ASSERT_TRUE(waitUntil([&] { return !callback.calls().empty(); }));
  const auto calls = callback.calls();
  EXPECT_EQ(calls[0].prog, programs.cb);
  EXPECT_EQ(calls[0].proc, 30u);
  EXPECT_EQ(calls[0].handle, "lan");
  clnt_destroy(c);
}

// Entries the port mapper lost (another program removed them, or it restarted) are noticed and
// made again; after the shutdown they stay gone.
TEST_F(LanServerTest, EntriesThePortMapperLostAreMadeAgainUntilTheShutdown) {
  const uint32_t core = lan_get_programs().core;
  for (const uint32_t program : {uint32_t{DEVICE_CORE}, core}) {
    const std::string drop = "rpcinfo -d " + std::to_string(program) + " 1";
    ASSERT_EQ(std::system(drop.c_str()), 0) << drop;
  }
  EXPECT_EQ(mappedPort(DEVICE_CORE), 0);
  EXPECT_EQ(mappedPort(core), 0);
  EXPECT_TRUE(waitUntil([&] { return mappedPort(DEVICE_CORE) == port && mappedPort(core) == port; },
                        15s));
  ASSERT_EQ(inet_shutdown_VXI11_server(), 0);
  EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
  std::this_thread::sleep_for(6s);  // more than two looks
  EXPECT_EQ(mappedPort(DEVICE_CORE), 0);
  EXPECT_EQ(mappedPort(core), 0);
}

TEST_F(LanServerTest, ShutdownEndsConnectedClientsAndOneLeavingKeepsTheEntries) {
  std::vector<CLIENT*> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(coreClient(port));
    ASSERT_NE(clients.back(), nullptr);
    link(clients.back(), i == 0 ? "inst0" : "qxib7,13");
  }
  ASSERT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 3; }));
  clnt_destroy(clients[0]);
  ASSERT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 2; }));
  EXPECT_EQ(mappedPort(DEVICE_CORE), port);
  EXPECT_EQ(mappedPort(lan_get_programs().core), port);
  // The sessions of the client that left are gone with it.
  int32_t sessions = 0;
  for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id) sessions += vrim_session(id) != nullptr;
  EXPECT_EQ(sessions, 2);

  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(inet_shutdown_VXI11_server(), 0);
  EXPECT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 0; }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
  EXPECT_EQ(mappedPort(DEVICE_CORE), 0);
  EXPECT_EQ(mappedPort(lan_get_programs().core), 0);
  sessions = 0;
  for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id) sessions += vrim_session(id) != nullptr;
  EXPECT_EQ(sessions, 0);
  for (size_t i = 1; i < clients.size(); ++i) clnt_destroy(clients[i]);
}

// The server's counted bytes and strings against the run time's own, padding included: an
// item of every remainder is followed by a word that must still decode in place.
TEST(LanXdrTest, BytesAndStringsMatchTheRunTimesOwnEncoding) {
  for (const std::string text : {"", "a", "ab", "abc", "abcd", "inst0", "abcdefgh"}) {
    const u_int used = 4 + static_cast<u_int>((text.size() + 3) / 4 * 4) + 4;
    char theirs[64] = {}, ours[64] = {};
    XDR x;
    xdrmem_create(&x, theirs, sizeof theirs, XDR_ENCODE);
    char* d = const_cast<char*>(text.data());
    u_int n = static_cast<u_int>(text.size());
    int32_t after = 0x5A5A1234;
    ASSERT_TRUE(xdr_bytes(&x, &d, &n, 64) && xdr_int(&x, &after)) << text;
    xdr_destroy(&x);
    xdrmem_create(&x, ours, sizeof ours, XDR_ENCODE);
    ASSERT_TRUE(lan_xdr_bytes(&x, &d, &n, 64) && xdr_int(&x, &after)) << text;
    EXPECT_EQ(xdr_getpos(&x), used) << text;
    xdr_destroy(&x);
    EXPECT_EQ(std::memcmp(theirs, ours, sizeof ours), 0) << text;
    // Strings have the same form on the wire.
    std::memset(ours, 0, sizeof ours);
    xdrmem_create(&x, ours, sizeof ours, XDR_ENCODE);
    ASSERT_TRUE(lan_xdr_string(&x, &d, 64) && xdr_int(&x, &after)) << text;
    xdr_destroy(&x);
    EXPECT_EQ(std::memcmp(theirs, ours, sizeof ours), 0) << text;

    lan_bytes b{};
    char* str = nullptr;
    int32_t word = 0;
    xdrmem_create(&x, theirs, sizeof theirs, XDR_DECODE);
    ASSERT_TRUE(xdr_lan_bytes(&x, &b, 64) && xdr_int(&x, &word)) << text;
    xdr_destroy(&x);
    EXPECT_EQ(std::string(b.val == nullptr ? "" : b.val, b.len), text);
    EXPECT_EQ(word, after) << text;
    word = 0;
    xdrmem_create(&x, theirs, sizeof theirs, XDR_DECODE);
    ASSERT_TRUE(lan_xdr_string(&x, &str, 64) && xdr_int(&x, &word)) << text;
    xdr_destroy(&x);
    ASSERT_NE(str, nullptr) << text;
    EXPECT_STREQ(str, text.c_str());
    EXPECT_EQ(word, after) << text;

    xdrmem_create(&x, theirs, sizeof theirs, XDR_FREE);
    EXPECT_TRUE(xdr_lan_bytes(&x, &b, 64) && lan_xdr_string(&x, &str, 64));
    xdr_destroy(&x);
    EXPECT_EQ(b.val, nullptr);
    EXPECT_EQ(str, nullptr);
  }
}

// Over the maximum or cut short: refused, and nothing is left allocated (the leak check sees it).
TEST(LanXdrTest, AnItemOverTheMaximumOrCutShortIsRefusedAndLeavesNothing) {
  char wire[16] = {};
  XDR x;
  xdrmem_create(&x, wire, sizeof wire, XDR_ENCODE);
  char* d = const_cast<char*>("inst0");
  ASSERT_TRUE(xdr_string(&x, &d, 64));
  xdr_destroy(&x);
  struct Case {
    u_int max, size;
  };
  // Too long for the maximum; a stream that ends inside the text; one that ends in its padding.
  for (const Case k : {Case{4, 12}, Case{64, 7}, Case{64, 10}}) {
    char* str = nullptr;
    lan_bytes b{};
    xdrmem_create(&x, wire, k.size, XDR_DECODE);
    EXPECT_FALSE(lan_xdr_string(&x, &str, k.max)) << k.max << " " << k.size;
    xdr_destroy(&x);
    EXPECT_EQ(str, nullptr);
    xdrmem_create(&x, wire, k.size, XDR_DECODE);
    EXPECT_FALSE(xdr_lan_bytes(&x, &b, k.max)) << k.max << " " << k.size;
    xdr_destroy(&x);
    EXPECT_EQ(b.val, nullptr);
  }
}

// Client threads decode at the same time: the thread sanitizer reports any memory they share.
TEST(LanXdrTest, ThreadsDecodingPaddedItemsAtOnceShareNoMemory) {
  char wire[32] = {};
  XDR x;
  xdrmem_create(&x, wire, sizeof wire, XDR_ENCODE);
  char* d = const_cast<char*>("inst0");
  ASSERT_TRUE(xdr_string(&x, &d, 64) && xdr_string(&x, &d, 64));
  xdr_destroy(&x);
  std::atomic<int> wrong{0};
  auto decode = [&] {
    for (int i = 0; i < 200; ++i) {
      char* a = nullptr;
      lan_bytes b{};
      XDR in;
      xdrmem_create(&in, wire, sizeof wire, XDR_DECODE);
      if (!lan_xdr_string(&in, &a, 64) || !xdr_lan_bytes(&in, &b, 64) ||
          std::strcmp(a, "inst0") != 0 || b.len != 5)
        ++wrong;
      xdr_destroy(&in);
      std::free(a);
      std::free(b.val);
    }
  };
  std::thread one(decode), two(decode);
  one.join();
  two.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
