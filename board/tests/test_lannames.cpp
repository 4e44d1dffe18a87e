// Host-name cache, current network values, media sense and the NetBIOS name service against the
// simulated LAN: a DNS server model and a NetBIOS station beside the DHCP server.
#include <algorithm>
#include <atomic>

#include "board/hostName.h"
#include "board/netbios.h"
#include "board/nvBootParams.h"
#include "lanFixture.h"
#include "platform/net/inetWire.h"
#include "platform/net/udp.h"
#include "sim/lan/nameServers.h"

namespace {

using namespace lanfix;
using sim::NetbiosStation;

const Mac kDnsMac{0x02, 0xDD, 0x00, 0x00, 0x00, 0x02};
const Mac kNbMac{0x02, 0xEE, 0x00, 0x00, 0x00, 0x09};
constexpr UINT32 kDnsIp = 0xC0A80A02;  // 192.168.10.2, the DHCP server's first name server
constexpr UINT32 kNbIp = 0xC0A80A09;

struct NbDatagram {
  UINT32 dstIp;
  UINT16 srcPort, dstPort;
  std::vector<UINT8> data;
};

class LanNamesTest : public LanConfigTest {
 protected:
  void SetUp() override {
    LanConfigTest::SetUp();
    dns = std::make_unique<sim::DnsServerModel>(*segment, kDnsMac, kDnsIp);
    station = std::make_unique<NetbiosStation>(*segment, kNbMac, kNbIp);
    ASSERT_EQ(ppmcSetHostname("meter1"), 0);
  }
  void TearDown() override {
    stop_netbios();
    stop_media_sense();
    // Late look-ups end within their bounded queries.
    EXPECT_TRUE(waitFor([] { return taskNameToId("tCacheHostname") == ERROR; }, 15s));
    station.reset();
    dns.reset();
    LanConfigTest::TearDown();
  }

  // A static run (192.168.10.50/24) with the stored name server `server` (0: none).
  void runStatic(UINT8 extraOptions, UINT32 server = kDnsIp) {
    setOptions(false, false, true, extraOptions);
    ASSERT_EQ(ppmcSetDNSServer(server), 0);
    ASSERT_EQ(run(), NET_STATUS_UP);
    ASSERT_EQ(ipConfigMethod.load(), 1);
  }

  // Datagrams the meter sent on port 137, in order.
  std::vector<NbDatagram> meterNetbios() {
    std::vector<NbDatagram> out;
    for (const Frame& f : segment->capture()) {
      inet::Udp u;
      if (!inet::parseUdp(f.data(), int(f.size()), &u) || std::memcmp(u.srcMac, kOwnMac.data(), 6) != 0 ||
          u.srcPort != 137)
        continue;
      out.push_back({u.dstIp, u.srcPort, u.dstPort, u.payload});
    }
    return out;
  }

  std::vector<NbDatagram> meterNetbiosWithFlags(UINT16 flags) {
    std::vector<NbDatagram> out;
    for (auto& d : meterNetbios())
      if (d.data.size() >= 4 && inet::get16(&d.data[2]) == flags) out.push_back(d);
    return out;
  }

  // What the station received from the meter, by flags.
  std::vector<sim::UdpPeer::Datagram> stationGot(UINT16 flags) {
    std::vector<sim::UdpPeer::Datagram> out;
    for (auto& d : station->seen())
      if (d.srcIp == kStatic && d.data.size() >= 4 && inet::get16(&d.data[2]) == flags) out.push_back(d);
    return out;
  }

  std::string hostname() {
    char buf[HOSTNAME_LEN];
    std::memset(buf, 'x', sizeof buf);
    ppmcGetCurHostname(buf);
    return buf;
  }

  std::unique_ptr<sim::DnsServerModel> dns;
  std::unique_ptr<NetbiosStation> station;
};

// ---- host name ----

TEST_F(LanNamesTest, WithoutDnsAndNetbiosTheNameIsTheAddressText) {
  runStatic(0, 0);
  EXPECT_EQ(gotDNSResolver.load(), -1);
  EXPECT_EQ(hostname(), "192.168.10.50");
  EXPECT_EQ(ppmcHostnameExists(), 0);
}

struct DnsNameCase {
  const char* name;
  const char* stored;    // own host name
  const char* ptr;       // the server's name for our address ("" none)
  UINT32 forward;        // the server's address for that name
  const char* expected;  // current host name
  int exists;
};

class DnsNameTest : public LanNamesTest, public ::testing::WithParamInterface<DnsNameCase> {};

TEST_P(DnsNameTest, DnsNameTakenOnlyForTheOwnHostPart) {
  const DnsNameCase& c = GetParam();
  ASSERT_EQ(ppmcSetHostname(c.stored), 0);
  if (c.ptr[0]) {
    dns->addPtr(kStatic, c.ptr);
    dns->addA(c.ptr, c.forward);
  }
  runStatic(0);
  EXPECT_EQ(gotDNSResolver.load(), 0);
  EXPECT_EQ(hostname(), c.expected);
  EXPECT_EQ(ppmcHostnameExists(), c.exists);
  EXPECT_EQ(nameFromNetBIOS.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DnsNameTest,
    ::testing::Values(
        DnsNameCase{"SameHostPartOtherCase", "METER1", "Meter1.example.test", kStatic, "Meter1", 1},
        DnsNameCase{"NoDomain", "meter1", "meter1", kStatic, "meter1", 1},
        DnsNameCase{"OtherHostPart", "meter1", "bench-7.example.test", kStatic, "192.168.10.50", 0},
        DnsNameCase{"HostPartOnlyPrefix", "meter1", "meter10.example.test", kStatic, "192.168.10.50", 0},
        DnsNameCase{"NoOwnNameStored", "", "bench-7.example.test", kStatic, "bench-7", 1},
        DnsNameCase{"ForwardGivesOtherAddress", "", "bench-7.example.test", 0xC0A80A33, "192.168.10.50", 0},
        DnsNameCase{"NoRecord", "", "", 0, "192.168.10.50", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanNamesTest, DnsNameIsCutToTheCallersLength) {
  dns->addPtr(kStatic, "meter1.example.test");
  dns->addA("meter1.example.test", kStatic);
  runStatic(0);
  char out[8];
  getDnsHostname(out, 4);
  EXPECT_STREQ(out, "met");
  getDnsHostname(out, int(sizeof out));
  EXPECT_STREQ(out, "meter1");
}

struct ForwardCase {
  const char* name;
  bool netbios;
  bool record;       // an A record for the own name
  UINT32 address;
  const char* expected;
  int fromNetbios;
};

class ForwardLookupTest : public LanNamesTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardLookupTest, OwnNameBecomesTheNetbiosNameOnlyWhileNetbiosRuns) {
  const ForwardCase& c = GetParam();
  if (c.record) dns->addA("meter1", c.address);
  runStatic(c.netbios ? NV_OPT_NETBIOS : 0);
  ASSERT_EQ(ppmcGetCurNetBIOSState(), c.netbios ? 1 : 0);
  EXPECT_EQ(hostname(), c.expected);
  EXPECT_EQ(nameFromNetBIOS.load(), c.fromNetbios);
  if (c.fromNetbios) {
    EXPECT_STREQ(ppmcGetCurDomainName(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardLookupTest,
    ::testing::Values(ForwardCase{"OurAddressNetbiosOn", true, true, kStatic, "meter1", 1},
                      ForwardCase{"OurAddressNetbiosOff", false, true, kStatic, "192.168.10.50", 0},
                      ForwardCase{"NoRecordNetbiosOn", true, false, 0, "meter1", 1},
                      ForwardCase{"OtherAddressNetbiosOn", true, true, 0xC0A80A33, "192.168.10.50", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanNamesTest, SlowAnswerLeavesTheCallerEmptyAndTheNextRequestGetsTheName) {
  dns->addPtr(kStatic, "meter1.example.test");
  dns->addA("meter1.example.test", kStatic);
  runStatic(0);
  dns->setDelay(1200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hostname(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // The late task fills only its own slot and the cache.
  ASSERT_TRUE(waitFor([] { return taskNameToId("tCacheHostname") == ERROR; }, 10s));
  dns->setDelay(0ms);
  EXPECT_EQ(hostname(), "meter1");
  EXPECT_EQ(ppmcHostnameExists(), 1);
}

TEST_F(LanNamesTest, ManyCallersThatGiveUpLeaveNoTaskWritingIntoThem) {
  dns->addPtr(kStatic, "meter1.example.test");
  dns->addA("meter1.example.test", kStatic);
  runStatic(0);
  dns->setDelay(900ms);
  std::vector<std::thread> callers;
  std::atomic<int> empty{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      char buf[HOSTNAME_LEN];
      ppmcGetCurHostname(buf);
      if (buf[0] == '\0') ++empty;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(empty.load(), 4);
  ASSERT_TRUE(waitFor([] { return taskNameToId("tCacheHostname") == ERROR; }, 10s));
}

// ---- current values ----

struct GatewayCase {
  const char* name;
  bool dhcp, autoIp, manual;
  UINT32 router;  // the DHCP server's
  int method;
  UINT32 expected;
};

class GatewayTest : public LanNamesTest, public ::testing::WithParamInterface<GatewayCase> {};

TEST_P(GatewayTest, GatewayByMethod) {
  const GatewayCase& c = GetParam();
  setOptions(c.dhcp, c.autoIp, c.manual);
  DhcpServerModel::Params p;
  p.router = c.router;
  server->setParams(p);
  ASSERT_EQ(ppmcSetDefaultGateway(0xC0A80AFE), 0);  // stored; the boot parameters' g= is the route
  ASSERT_EQ(run(), NET_STATUS_UP);
  ASSERT_EQ(ipConfigMethod.load(), c.method);
  EXPECT_EQ(ppmcGetCurDefaultGateway(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayTest,
    ::testing::Values(GatewayCase{"Static", false, false, true, 0, 1, 0xC0A80AFE},
                      GatewayCase{"AutoIp", false, true, false, 0, 5, 0},
                      GatewayCase{"DhcpRouter", true, false, false, 0xC0A80A01, 4, 0xC0A80A01},
                      GatewayCase{"DhcpWithoutRouter", true, false, false, 0, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The web pages and the LAN commands ask for the gateway while a new run gives up the lease and
// takes another.
TEST_F(LanNamesTest, GatewayAskedDuringARestartIsTheNewLeasesRouter) {
  setOptions(true, false, false);
  DhcpServerModel::Params p;
  p.router = 0xC0A80A01;
  server->setParams(p);
  ASSERT_EQ(run(), NET_STATUS_UP);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      const unsigned int g = ppmcGetCurDefaultGateway();
      EXPECT_TRUE(g == 0 || g == 0xC0A80A01u) << g;
    }
  });
  EXPECT_EQ(run(), NET_STATUS_UP);
  stop = true;
  reader.join();
  ASSERT_EQ(ipConfigMethod.load(), 4);
  EXPECT_EQ(ppmcGetCurDefaultGateway(), 0xC0A80A01u);
}

TEST_F(LanNamesTest, GatewayBeforeAnyRunIsZero) {
  ipConfigMethod = 0;
  EXPECT_EQ(ppmcGetCurDefaultGateway(), 0u);
}

TEST_F(LanNamesTest, DomainAndNameServersFromTheLease) {
  setOptions(true, false, false);
  DhcpServerModel::Params p;
  p.domain = "example.test.";
  p.dns = {kDnsIp, 0xC0A80A03, 0xC0A80A04};
  server->setParams(p);
  ASSERT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(ppmcGetCurIPAddress(), kLeased);
  EXPECT_EQ(ppmcGetCurSubnetMask(), 0xFFFFFF00u);
  EXPECT_STREQ(ppmcGetCurDomainName(), ".example.test");
  EXPECT_STREQ(ppmcGetCurDNSServers(), "192.168.10.2, 192.168.10.3, 192.168.10.4");
  EXPECT_STREQ(ppmcGetCurDNSServer(), "192.168.10.2");
  EXPECT_STREQ(ppmcGetCurDNSServer2(), "192.168.10.3");
  EXPECT_STREQ(ppmcGetCurDNSServer3(), "192.168.10.4");
}

TEST_F(LanNamesTest, DomainIsEmptyForANetbiosName) {
  setOptions(true, false, false, NV_OPT_NETBIOS);
  DhcpServerModel::Params p;
  p.domain = "example.test";
  server->setParams(p);
  dns->addA("meter1", kLeased);  // no name for the address: the own name by NetBIOS
  ASSERT_EQ(run(), NET_STATUS_UP);
  EXPECT_STREQ(ppmcGetCurDomainName(), ".example.test");  // before any look-up
  EXPECT_EQ(hostname(), "meter1");
  EXPECT_EQ(nameFromNetBIOS.load(), 1);
  EXPECT_STREQ(ppmcGetCurDomainName(), "");
}

TEST_F(LanNamesTest, NameServersSkipAnEmptyEntryAndNoDomainGivesEmpty) {
  setOptions(false, false, true);
  ASSERT_EQ(ppmcSetDNSServer(kDnsIp), 0);
  status = 99;  // stored servers 1 and 3, 2 empty
  ASSERT_EQ(deferredNetworkStart(&status, &bp, 1, 0, 0xC0A80A04), 0);
  ASSERT_EQ(status, NET_STATUS_UP);
  EXPECT_STREQ(ppmcGetCurDNSServers(), "192.168.10.2, 192.168.10.4");
  EXPECT_STREQ(ppmcGetCurDomainName(), "");
}

// ---- media sense ----

std::vector<int> linkEvents() {
  std::vector<int> out;
  for (int e : events())
    if (e == NET_EVENT_LINK_LOST || e == NET_EVENT_LINK_BACK) out.push_back(e);
  return out;
}

TEST_F(LanNamesTest, MediaSenseStartsOnlyWithTheOptionAndStopWaitsForTheTask) {
  runStatic(0, 0);
  EXPECT_EQ(ppmcGetCurMediaSenseState(), 0);
  EXPECT_EQ(taskNameToId("tMediaSense"), ERROR);
  runStatic(NV_OPT_MEDIA_SENSE, 0);
  EXPECT_EQ(ppmcGetCurMediaSenseState(), 1);
  EXPECT_NE(taskNameToId("tMediaSense"), ERROR);
  start_media_sense();  // running already: no second task
  const auto start = std::chrono::steady_clock::now();
  stop_media_sense();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // not a whole poll period
  EXPECT_EQ(taskNameToId("tMediaSense"), ERROR);
  EXPECT_EQ(ppmcGetCurMediaSenseState(), 0);
  stop_media_sense();  // not running: returns at once
}

// Slow: real 5 s polls.
TEST_F(LanNamesTest, LinkLossOfTwentySecondsOrLessGivesNoEvent) {
  runStatic(NV_OPT_MEDIA_SENSE, 0);
  port->setLink(false);
  std::this_thread::sleep_for(16s);  // three down readings, at most 20 s after the last up
  port->setLink(true);
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(linkEvents(), std::vector<int>{});
}

TEST_F(LanNamesTest, LongerLinkLossGivesFiveAndItsReturnSix) {
  const auto started = std::chrono::steady_clock::now();
  runStatic(NV_OPT_MEDIA_SENSE, 0);
  port->setPhyReadFails(true);  // failed reads change nothing
  std::this_thread::sleep_for(6s);
  port->setPhyReadFails(false);
  port->setLink(false);
  ASSERT_TRUE(waitFor([] { return !linkEvents().empty(); }, 35s));
  // The last up reading is the start's: the failed reads did not renew it.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(linkEvents(), std::vector<int>{NET_EVENT_LINK_LOST});
  port->setLink(true);
  ASSERT_TRUE(waitFor([] { return linkEvents().size() == 2; }, 7s));
  EXPECT_EQ(linkEvents(), (std::vector<int>{NET_EVENT_LINK_LOST, NET_EVENT_LINK_BACK}));
}

// ---- NetBIOS ----

struct RefusedName {
  const char* name;
  const char* stored;
  int code;
};

class RefusedNameTest : public LanNamesTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNameTest, NameIsRefusedAndNetbiosStaysOff) {
  const RefusedName& c = GetParam();
  runStatic(0, 0);
  ASSERT_EQ(ppmcSetHostname(c.stored), 0);
  ASSERT_EQ(ppmcSetNetBIOSState(1), 0);
  EXPECT_EQ(start_netbios(), c.code);
  EXPECT_EQ(startupError.load(), c.code);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 0);
  EXPECT_EQ(winsCookie, nullptr);
  segment->drain();
  EXPECT_TRUE(meterNetbios().empty());
  EXPECT_EQ(stop_netbios(), -4);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedNameTest,
                         ::testing::Values(RefusedName{"Sixteen", "ABCDEFGHIJKLMNOP", -7},
                                           RefusedName{"Underscore", "my_meter", -9},
                                           RefusedName{"Star", "*meter", -8},
                                           RefusedName{"Empty", "", -6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanNamesTest, NetbiosOptionOffStartsNothing) {
  runStatic(0, 0);
  startupError = 99;
  EXPECT_EQ(start_netbios(), 0);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 0);
  EXPECT_EQ(startupError.load(), 99);
}

// The request layout, byte for byte, as a station on the segment sees it.
std::vector<UINT8> expectedRequest(UINT16 trnId, UINT16 flags) {
  std::vector<UINT8> p = {UINT8(trnId >> 8), UINT8(trnId), UINT8(flags >> 8), UINT8(flags), 0, 1, 0, 0, 0, 0, 0, 1};
  // "METER1" and ten spaces: M=0x4D -> "EN", E=0x45 -> "EF", T=0x54 -> "FE", R=0x52 -> "FC",
  // 1=0x31 -> "DB", space=0x20 -> "CA".
  p.push_back(0x20);
  for (const char* pair : {"EN", "EF", "FE", "EF", "FC", "DB"}) p.insert(p.end(), pair, pair + 2);
  for (int i = 0; i < 10; ++i) p.insert(p.end(), {'C', 'A'});
  p.push_back(0);
  p.insert(p.end(), {0x00, 0x20, 0x00, 0x01, 0xC0, 0x0C, 0x00, 0x20, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00,
                     0xC0, 0xA8, 0x0A, 0x32});
  return p;
}

TEST_F(LanNamesTest, LowerCaseNameIsRegisteredUpperCaseWithFourRequestsAndAnOverwriteDemand) {
  ASSERT_EQ(ppmcSetHostname("meter1"), 0);
  const auto start = std::chrono::steady_clock::now();
  runStatic(NV_OPT_NETBIOS, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);  // 4 + 1 waits of 0.25 s
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
  EXPECT_EQ(startupError.load(), 0);
  const std::vector<UINT8> layout = expectedRequest(0, 0);
  EXPECT_EQ(NetbiosStation::encodeName("meter1"), std::vector<UINT8>(layout.begin() + 12, layout.begin() + 46));
  segment->drain();
  const auto sent = meterNetbios();
  ASSERT_EQ(sent.size(), 5u);
  for (UINT16 i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].data, expectedRequest(i, 0x2910)) << i;
    EXPECT_EQ(sent[i].dstIp, 0xC0A80AFFu);  // the interface's broadcast address
    EXPECT_EQ(sent[i].dstPort, 137);
  }
  EXPECT_EQ(sent[4].data, expectedRequest(4, 0x2810));
  EXPECT_EQ(stationGot(0x2910).size(), 4u);
}

class NegativeResponseTest : public LanNamesTest, public ::testing::WithParamInterface<int> {};

TEST_P(NegativeResponseTest, NegativeResponseToAnEarlyRequestStopsTheServiceWithEventThree) {
  station->refuseRegistrations(true, GetParam());
  runStatic(NV_OPT_NETBIOS, 0);
  EXPECT_EQ(startupError.load(), -11);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 0);
  EXPECT_EQ(winsCookie, nullptr);
  EXPECT_EQ(taskNameToId("tNbNameSrv"), ERROR);
  const std::vector<int> ev = events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), NET_EVENT_NETBIOS_REFUSED), 1);
  segment->drain();
  EXPECT_EQ(meterNetbiosWithFlags(0x2910).size(), size_t(GetParam() + 1));  // no request after the refusal
  EXPECT_TRUE(meterNetbiosWithFlags(0x2810).empty());
  EXPECT_TRUE(meterNetbiosWithFlags(0x3010).empty());  // never registered: nothing to release
}

INSTANTIATE_TEST_SUITE_P(FirstThree, NegativeResponseTest, ::testing::Values(0, 1, 2));

TEST_F(LanNamesTest, NegativeResponseWithAnotherTransactionIdOrNameIsNotAnAnswer) {
  station->refuseRegistrations(true, 7);
  runStatic(NV_OPT_NETBIOS, 0);
  EXPECT_EQ(startupError.load(), 0);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
}

// Answers every registration request with a negative response that carries the request's
// transaction id but another name.
class OtherNameRefuser : public sim::UdpPeer {
 public:
  using UdpPeer::UdpPeer;
  ~OtherNameRefuser() override { leave(); }

 protected:
  void onDatagram(const Datagram& d) override {
    UdpPeer::onDatagram(d);
    if (d.dstPort != 137 || d.data.size() < 46 || inet::get16(&d.data[2]) != 0x2910) return;
    std::vector<UINT8> r(12, 0);
    inet::put16(&r[0], inet::get16(&d.data[0]));
    inet::put16(&r[2], 0xAD86);
    inet::put16(&r[6], 1);
    const std::vector<UINT8> other = NetbiosStation::encodeName("OTHER");
    r.insert(r.end(), other.begin(), other.end());
    r.resize(62);
    send(d.srcIp, 137, d.srcPort, r, &d.srcMac);
  }
};

TEST_F(LanNamesTest, NegativeResponseForAnotherNameIsNotAnAnswer) {
  OtherNameRefuser refuser(*segment, Mac{0x02, 0xEE, 0x00, 0x00, 0x00, 0x0A}, 0xC0A80A0A);
  runStatic(NV_OPT_NETBIOS, 0);
  EXPECT_EQ(startupError.load(), 0);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
  int refusals = 0;  // the refuser did answer the meter's requests
  for (const Frame& f : segment->capture()) {
    inet::Udp u;
    if (inet::parseUdp(f.data(), int(f.size()), &u) && u.srcIp == 0xC0A80A0A && u.payload.size() >= 4 &&
        inet::get16(&u.payload[2]) == 0xAD86)
      ++refusals;
  }
  EXPECT_EQ(refusals, 4);
  EXPECT_TRUE(events().empty());
}

TEST_F(LanNamesTest, NegativeResponseFromTheOwnAddressIsNotAnAnswer) {
  runStatic(0, 0);
  // A station that sends from the meter's own address (as a looped-back datagram would).
  const Mac other{0x02, 0xEE, 0x00, 0x00, 0x00, 0x32};
  NetbiosStation echo(*segment, other, kStatic);
  echo.refuseRegistrations(true);
  ASSERT_EQ(ppmcSetNetBIOSState(1), 0);
  EXPECT_EQ(start_netbios(), 0);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
  EXPECT_FALSE(echo.seen().empty());
  EXPECT_EQ(stop_netbios(), 0);
}

class RegisteredTest : public LanNamesTest {
 protected:
  void SetUp() override {
    LanNamesTest::SetUp();
    runStatic(NV_OPT_NETBIOS, 0);
    ASSERT_EQ(ppmcGetCurNetBIOSState(), 1);
  }
  template <class Pred>
  void eventually(Pred pred) {
    EXPECT_TRUE(waitFor(pred, 2s));
  }
};

TEST_F(RegisteredTest, QueryForTheOwnNameIsAnsweredWithTtlAndAddress) {
  station->sendQuery("METER1", 0x1234);
  station->sendQuery("OTHER", 0x1235);
  eventually([&] { return stationGot(0x8500).size() == 1; });
  std::this_thread::sleep_for(100ms);
  const auto answers = stationGot(0x8500);
  ASSERT_EQ(answers.size(), 1u);
  const std::vector<UINT8>& r = answers[0].data;
  ASSERT_EQ(r.size(), 62u);
  EXPECT_EQ(answers[0].dstIp, kNbIp);
  EXPECT_EQ(answers[0].dstPort, 137);
  EXPECT_EQ(inet::get16(&r[0]), 0x1234);
  EXPECT_EQ(std::vector<UINT8>(r.begin() + 4, r.begin() + 12), (std::vector<UINT8>{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<UINT8>(r.begin() + 12, r.begin() + 46), NetbiosStation::encodeName("METER1"));
  EXPECT_EQ(inet::get16(&r[46]), 0x0020);
  EXPECT_EQ(inet::get16(&r[48]), 0x0001);
  EXPECT_EQ(inet::get32(&r[50]), 300000u);
  EXPECT_EQ(inet::get16(&r[54]), 6);
  EXPECT_EQ(inet::get16(&r[56]), 0);
  EXPECT_EQ(inet::get32(&r[58]), kStatic);
}

TEST_F(RegisteredTest, AnotherStationRegisteringOurNameGetsTheNegativeResponse) {
  station->sendRegistration("meter1", 0x0055);
  eventually([&] { return stationGot(0xAD86).size() == 1; });
  const auto r = stationGot(0xAD86);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].data.size(), 62u);
  EXPECT_EQ(inet::get16(&r[0].data[0]), 0x0055);
  EXPECT_EQ(inet::get32(&r[0].data[50]), 0u);
  EXPECT_EQ(inet::get32(&r[0].data[58]), kStatic);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
}

TEST_F(RegisteredTest, ConflictDemandGivesEventTwoAndEndsTheResponder) {
  station->sendConflictDemand("OTHER", kStatic, kOwnMac);  // another name: ignored
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(taskNameToId("tNbNameSrv"), ERROR);
  station->sendConflictDemand("METER1", kStatic, kOwnMac);
  ASSERT_TRUE(waitFor([] { return taskNameToId("tNbNameSrv") == ERROR; }, 2s));
  const std::vector<int> ev = events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), NET_EVENT_NETBIOS_CONFLICT), 1);
  // The context stays until the stop; queries are no longer answered.
  EXPECT_NE(winsCookie, nullptr);
  station->sendQuery("METER1", 0x77);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(stationGot(0x8500).empty());
  EXPECT_EQ(stop_netbios(), 0);
  EXPECT_EQ(winsCookie, nullptr);
}

TEST_F(RegisteredTest, StopBroadcastsFourReleaseRequestsAQuarterSecondApart) {
  segment->clearCapture();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_netbios(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 0);
  EXPECT_EQ(taskNameToId("tNbNameSrv"), ERROR);
  segment->drain();
  const auto sent = meterNetbios();
  ASSERT_EQ(sent.size(), 4u);
  for (UINT16 i = 0; i < 4; ++i) EXPECT_EQ(sent[i].data, expectedRequest(UINT16(5 + i), 0x3010)) << i;
  EXPECT_EQ(stop_netbios(), -4);
}

TEST_F(RegisteredTest, ResponderEndsWhenItsSocketFails) {
  udpClose(winsCookie->sock);
  ASSERT_TRUE(waitFor([] { return taskNameToId("tNbNameSrv") == ERROR; }, 2s));
  EXPECT_EQ(stop_netbios(), 0);
  EXPECT_EQ(winsCookie, nullptr);
}

TEST_F(RegisteredTest, StartWhileRunningGivesMinusTen) {
  EXPECT_EQ(start_wins_server("meter1"), -10);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
}

TEST_F(RegisteredTest, ANewConfigurationRunStopsAndRestartsTheService) {
  segment->clearCapture();
  ASSERT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(ppmcGetCurNetBIOSState(), 1);
  segment->drain();
  EXPECT_EQ(meterNetbiosWithFlags(0x3010).size(), 4u);
  EXPECT_EQ(meterNetbiosWithFlags(0x2910).size(), 4u);
}

TEST(NetbiosClassify, FlagsWordKinds) {
  struct Case {
    UINT16 flags;
    NbKind kind;
  } cases[] = {
      {0x2910, NbKind::RegistrationRequest},       {0x2810, NbKind::OverwriteDemand},
      {0x4810, NbKind::RefreshRequest},            {0x3010, NbKind::ReleaseRequest},
      {0x0110, NbKind::QueryRequest},              {0xAD80, NbKind::PositiveRegistrationResponse},
      {0xAD00, NbKind::OtherRegistrationResponse}, {0xAC07, NbKind::ConflictDemand},
      {0xAD86, NbKind::NegativeRegistrationResponse}, {0xB400, NbKind::PositiveReleaseResponse},
      {0xB401, NbKind::NegativeReleaseResponse},   {0x8500, NbKind::PositiveQueryResponse},
      {0x8100, NbKind::RedirectQueryResponse},     {0x8503, NbKind::NegativeQueryResponse},
  };
  for (const Case& c : cases) EXPECT_EQ(nbClassify(c.flags), c.kind) << std::hex << c.flags;
}

}  // namespace
