// The instrument I/O library: resource names, and raw-socket sessions against a loopback peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/visa/visa.h"

namespace {

TEST(VisaResource, NamesAndTheirParts) {
  struct Case {
    const char* name;
    bool ok;
    VisaResource::Kind kind;
    const char* host;
    const char* device;
    unsigned port;
  };
  const Case cases[] = {
      {"TCPIP0::10.1.2.3::INSTR", true, VisaResource::Instr, "10.1.2.3", "inst0", 0},
      {"TCPIP::meter::inst0::INSTR", true, VisaResource::Instr, "meter", "inst0", 0},
      {"tcpip1::127.0.0.1::qxib7,13::instr", true, VisaResource::Instr, "127.0.0.1", "qxib7,13", 0},
      {"TCPIP0::127.0.0.1::5025::SOCKET", true, VisaResource::Socket, "127.0.0.1", "", 5025},
      {"GPIB0::13::INSTR", true, VisaResource::Unreachable, "", "", 0},
      {"USB0::0xF055::0x7732::SN1::INSTR", true, VisaResource::Unreachable, "", "", 0},
      {"ASRL1::INSTR", true, VisaResource::Unreachable, "", "", 0},
      {"TCPIP0::127.0.0.1::70000::SOCKET", false, VisaResource::Instr, "", "", 0},
      {"TCPIP0::127.0.0.1::SOCKET", false, VisaResource::Instr, "", "", 0},
      {"TCPIPX::127.0.0.1::INSTR", false, VisaResource::Instr, "", "", 0},
      {"10.1.2.3", false, VisaResource::Instr, "", "", 0},
      {"TCPIP0::::INSTR", false, VisaResource::Instr, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisaResource r;
    ASSERT_EQ(visaParseResource(c.name, r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.device, c.device);
    EXPECT_EQ(r.port, c.port);
  }
}

TEST(VisaResource, UnreachableAndMalformedResourcesDoNotOpen) {
  ViSession rm = 0, vi = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  EXPECT_EQ(viOpen(rm, "GPIB0::13::INSTR", VI_NULL, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(viOpen(rm, "nonsense", VI_NULL, 0, &vi), VI_ERROR_INV_RSRC_NAME);
  ViFindList list;
  ViUInt32 count = 0;
  char desc[VI_FIND_BUFLEN];
  EXPECT_EQ(viFindRsrc(rm, "GPIB?*", &list, &count, desc), VI_ERROR_INV_EXPR);
  EXPECT_EQ(viClose(rm), VI_SUCCESS);
  EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
}

// A loopback listener that keeps what it receives and answers each line from a function.
struct Peer {
  int listener = -1;
  unsigned port = 0;
  std::thread thread;
  std::string received;
  std::atomic<bool> done{false};

  explicit Peer(std::string (*answer)(const std::string&)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(listener, 4);
    thread = std::thread([this, answer] {
      int c = accept(listener, nullptr, nullptr);
      std::string line;
      char ch;
      while (recv(c, &ch, 1, 0) == 1) {
        received += ch;
        line += ch;
        if (ch == '\n') {
          std::string a = answer(line);
          if (!a.empty()) send(c, a.data(), a.size(), MSG_NOSIGNAL);
          line.clear();
        }
      }
      close(c);
      done = true;
    });
  }
  ~Peer() {
    close(listener);
    if (thread.joinable()) thread.join();
  }
  std::string resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }
};

std::string idn(const std::string& line) {
  if (line == "*IDN?\n") return "Quantrel Technologies,Q7732A,1,A2\nextra\n";
  return "";
}

TEST(VisaSocket, ReadEndsAtTheTerminationCharacterAndKeepsTheRest) {
  Peer peer(idn);
  ViSession rm, vi;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &vi), VI_SUCCESS);
  uint16_t intf = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
  EXPECT_EQ(intf, VI_INTF_TCPIP);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 1), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 500), VI_SUCCESS);
  ViUInt32 n = 0;
  ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &n), VI_SUCCESS);
  EXPECT_EQ(n, 6u);
  unsigned char buf[256];
  ASSERT_EQ(viRead(vi, buf, sizeof buf, &n), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "Quantrel Technologies,Q7732A,1,A2\n");
  ASSERT_EQ(viRead(vi, buf, 3, &n), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "ext");
  ASSERT_EQ(viRead(vi, buf, sizeof buf, &n), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "ra\n");
  // Nothing more comes: the read ends with the session's time-out.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(viRead(vi, buf, sizeof buf, &n), VI_ERROR_TMO);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 450);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(viClose(rm), VI_SUCCESS);  // closes vi too
  EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
}

TEST(VisaSocket, ExclusiveLockIsHeldAgainstAnotherSessionUntilUnlocked) {
  Peer peer(idn);
  ViSession rm, a, b = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(viOpen(rm, peer.resource().c_str(), VI_NULL, 0, &a), VI_SUCCESS);
  ASSERT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
  // A second session to the same port: the listener has one accept, so connect only.
  Peer other(idn);
  std::string same = peer.resource();
  ASSERT_EQ(viOpen(rm, other.resource().c_str(), VI_NULL, 0, &b), VI_SUCCESS);
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);  // another resource
  EXPECT_EQ(viUnlock(b), VI_SUCCESS);
  EXPECT_EQ(viUnlock(b), VI_ERROR_SESN_NLOCKED);
  ViSession c = 0;
  ASSERT_EQ(viOpen(rm, same.c_str(), VI_NULL, 0, &c), VI_SUCCESS);  // kernel backlog takes it
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(viLock(c, VI_EXCLUSIVE_LOCK, 200, nullptr, nullptr), VI_ERROR_TMO);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
  EXPECT_EQ(viUnlock(a), VI_SUCCESS);
  EXPECT_EQ(viLock(c, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
  EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

}  // namespace
