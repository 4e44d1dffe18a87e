// LAN address configuration against the simulated LAN: a DHCP server model and ARP stations on
// one segment with the meter's port, and the host board's NVRAM for the stored LAN settings.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "boardFixture.h"
#include "lanFixture.h"
#include "platform/net/resolv.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/host/hostPeripherals.h"
#include "sim/lan/lanSegment.h"

namespace {

using namespace lanfix;

enum class Conflict { None, FirstAutoIp, AllAutoIp, StaticInUse };
enum class Addr { None, Leased, AutoIp, Static };

struct MethodCase {
  const char* name;
  bool dhcp, autoIp, manual;
  DhcpServerModel::Mode server;
  Conflict conflict;
  int method, status;
  Addr addr;
};

class LanMethodTest : public LanConfigTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(LanMethodTest, MethodProgressAndInterface) {
  const MethodCase& c = GetParam();
  setOptions(c.dhcp, c.autoIp, c.manual);
  server->setMode(c.server);
  if (c.conflict == Conflict::FirstAutoIp) peer->claimNextProbed(1);
  if (c.conflict == Conflict::AllAutoIp) peer->holdRange(0xA9FE0000, 0xA9FEFFFF);
  if (c.conflict == Conflict::StaticInUse) peer->hold(kStatic);

  EXPECT_EQ(run(), c.status);
  EXPECT_EQ(ipConfigMethod.load(), c.method);
  ifnet* i = ifp();
  ASSERT_NE(i, nullptr);
  const std::vector<int> ev = events();
  const bool event11 = std::find(ev.begin(), ev.end(), NET_EVENT_STATIC_IN_USE) != ev.end();
  EXPECT_EQ(event11, c.conflict == Conflict::StaticInUse);
  switch (c.addr) {
    case Addr::Leased:
      EXPECT_EQ(i->addr, kLeased);
      EXPECT_EQ(i->mask, 0xFFFFFF00u);
      EXPECT_EQ(routeDefaultGateway(), kGateway);
      EXPECT_EQ(std::string(bp.ead), "192.168.10.100");
      break;
    case Addr::AutoIp:
      EXPECT_EQ(i->addr >> 16, 0xA9FEu);
      EXPECT_EQ(i->mask, 0xFFFF0000u);
      EXPECT_EQ(routeDefaultGateway(), i->addr);  // the default route goes through the own address
      EXPECT_EQ(hostGetByName("meter1"), i->addr);
      EXPECT_EQ(storedAutoIp(), i->addr);
      EXPECT_EQ(autoIPDuplicateAddressMonitoringState.load(), 1);
      if (c.conflict == Conflict::FirstAutoIp) {
        ASSERT_GE(probedAddresses().size(), 2u);
        EXPECT_NE(i->addr, probedAddresses().front());
      }
      break;
    case Addr::Static:
      EXPECT_EQ(i->addr, kStatic);
      EXPECT_EQ(i->mask, 0xFFFFFF00u);
      EXPECT_EQ(routeDefaultGateway(), kGateway);
      EXPECT_EQ(hostGetByName("meter1"), kStatic);
      EXPECT_TRUE(i->flags & IFF_UP);
      break;
    case Addr::None:
      EXPECT_EQ(i->addr, 0u);
      // A detected conflict on the static address leaves the interface down.
      if (c.conflict == Conflict::StaticInUse) {
        EXPECT_FALSE(i->flags & IFF_UP);
      }
      break;
  }
}

using M = DhcpServerModel::Mode;
INSTANTIATE_TEST_SUITE_P(
    Methods, LanMethodTest,
    ::testing::Values(
        MethodCase{"DhcpOnly", true, false, false, M::Answer, Conflict::None, 4, 4, Addr::Leased},
        MethodCase{"DhcpFirstOfAll", true, true, true, M::Answer, Conflict::None, 4, 4, Addr::Leased},
        MethodCase{"SilentServerAutoIp", true, true, true, M::Silent, Conflict::None, 3, 4, Addr::AutoIp},
        MethodCase{"NakAutoIpSecondCandidate", true, true, false, M::Nak, Conflict::FirstAutoIp, 3, 4, Addr::AutoIp},
        MethodCase{"AutoIpExhaustedStatic", true, true, true, M::Silent, Conflict::AllAutoIp, 7, 4, Addr::Static},
        MethodCase{"NakStatic", true, false, true, M::Nak, Conflict::None, 2, 4, Addr::Static},
        MethodCase{"AutoIpOnly", false, true, false, M::Answer, Conflict::None, 5, 4, Addr::AutoIp},
        MethodCase{"AutoIpExhaustedNoStatic", false, true, false, M::Answer, Conflict::AllAutoIp, 0, -3, Addr::None},
        MethodCase{"AutoIpFailsStatic", false, true, true, M::Answer, Conflict::AllAutoIp, 6, 4, Addr::Static},
        MethodCase{"StaticOnly", false, false, true, M::Answer, Conflict::None, 1, 4, Addr::Static},
        MethodCase{"StaticInUse", false, false, true, M::Answer, Conflict::StaticInUse, 0, -3, Addr::None},
        MethodCase{"SilentDhcpOnly", true, false, false, M::Silent, Conflict::None, 0, -3, Addr::None},
        MethodCase{"EveryMethodOff", false, false, false, M::Answer, Conflict::None, 0, -3, Addr::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanConfigTest, MissingDeviceEndsWithMinusOne) {
  port->setDevicePresent(false);
  EXPECT_EQ(run(), NET_STATUS_NO_DEVICE);
}

TEST_F(LanConfigTest, LinkDownHoldsProgressOneUntilTheLinkComesUp) {
  setOptions(false, false, true);
  port->setLink(false);
  status = 99;
  ASSERT_EQ(deferredNetworkStart(&status, &bp, 0, 0, 0), 0);
  ASSERT_TRUE(waitFor([&] { return netStatusRead(&status) == NET_STATUS_WAIT_LINK; }, 2s));
  const int reads = port->phyReads();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(netStatusRead(&status), NET_STATUS_WAIT_LINK);
  EXPECT_GT(port->phyReads(), reads);  // still polling the PHY
  port->setLink(true);
  EXPECT_TRUE(waitFor([&] { return netStatusRead(&status) == NET_STATUS_UP; }, 5s));
  EXPECT_EQ(ipConfigMethod.load(), 1);
}

TEST_F(LanConfigTest, FailedPhyReadCountsAsLinkDown) {
  setOptions(false, false, true);
  port->setPhyReadFails(true);
  status = 99;
  ASSERT_EQ(deferredNetworkStart(&status, &bp, 0, 0, 0), 0);
  ASSERT_TRUE(waitFor([&] { return port->phyReads() >= 3; }, 2s));
  EXPECT_EQ(netStatusRead(&status), NET_STATUS_WAIT_LINK);
  port->setPhyReadFails(false);
  EXPECT_TRUE(waitFor([&] { return netStatusRead(&status) == NET_STATUS_UP; }, 5s));
}

TEST_F(LanConfigTest, StoredAutoIpAddressIsProbedAndReused) {
  setOptions(false, true, false);
  storeAutoIp(0xA9FE0709);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(ifp()->addr, 0xA9FE0709u);
  EXPECT_EQ(probedAddresses(), std::vector<UINT32>(4, 0xA9FE0709u));
}

TEST_F(LanConfigTest, RefusedStoredAddressIsNeverTriedAgain) {
  setOptions(false, true, false);
  storeAutoIp(0xA9FE0709);
  peer->hold(0xA9FE0709);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(IPAddrToNotTry.load(), 0xA9FE0709u);
  EXPECT_NE(ifp()->addr, 0xA9FE0709u);
  EXPECT_EQ(storedAutoIp(), ifp()->addr);
  // The next start with the refused address stored again skips it without a probe.
  storeAutoIp(0xA9FE0709);
  peer->release(0xA9FE0709);
  segment->clearCapture();
  EXPECT_EQ(run(), NET_STATUS_UP);
  const auto probed = probedAddresses();
  EXPECT_EQ(std::count(probed.begin(), probed.end(), 0xA9FE0709u), 0);
}

TEST_F(LanConfigTest, AddressToNotTryIsSkippedInTheDraw) {
  setOptions(false, true, false);
  EXPECT_EQ(run(), NET_STATUS_UP);
  const UINT32 first = ifp()->addr;
  storeAutoIp(0);
  IPAddrToNotTry = first;
  segment->clearCapture();
  EXPECT_EQ(run(), NET_STATUS_UP);
  const auto probed = probedAddresses();
  EXPECT_EQ(std::count(probed.begin(), probed.end(), first), 0);
  EXPECT_NE(ifp()->addr, first);
}

TEST_F(LanConfigTest, AutoIpGivesUpAfterTheEleventhConflictingCandidate) {
  setOptions(false, true, false);
  peer->holdRange(0xA9FE0000, 0xA9FEFFFF);
  EXPECT_EQ(run(), NET_STATUS_NO_ADDRESS);
  // Each candidate is refused at its first probe, or at a repeat of it when the machine is slow
  // to hand the peer's answer in; no candidate comes back after another.
  auto probed = probedAddresses();
  probed.erase(std::unique(probed.begin(), probed.end()), probed.end());
  EXPECT_EQ(probed.size(), 11u);
  EXPECT_EQ(std::set<UINT32>(probed.begin(), probed.end()).size(), probed.size());
}

// Candidates from several MAC-derived seeds all lie in the range of the draw.
TEST_F(LanConfigTest, DrawnCandidatesLieInTheDrawRange) {
  setOptions(false, true, false);
  peer->holdRange(0xA9FE0000, 0xA9FEFFFF);
  for (UINT8 last : {UINT8(0x01), UINT8(0x7F), UINT8(0xFE)}) {
    ASSERT_EQ(sysLanIbmEmacEnetAddrSet(0x02, last, 0x5A, 0x0F, last, UINT8(~last)), 0);
    run();
  }
  const auto probed = probedAddresses();
  ASSERT_EQ(probed.size(), 33u);
  for (UINT32 a : probed) {
    EXPECT_GE(a, 0xA9FE0100u);
    EXPECT_LE(a, 0xA9FEED6Bu);  // 169.254.237.107
  }
}

class LanMonitorTest : public LanConfigTest {
 protected:
  void SetUp() override {
    LanConfigTest::SetUp();
    setOptions(false, true, false);
    ASSERT_EQ(run(), NET_STATUS_UP);
    address = ifp()->addr;
    segment->clearCapture();
  }
  int announcements() {
    int n = 0;
    for (const Frame& f : segment->capture())
      if (isAnnouncement(f) && get32(&f[28]) == address) ++n;
    return n;
  }
  UINT32 address = 0;
};

TEST_F(LanMonitorTest, SecondClaimWithinTenSecondsGivesEventOneAndTakesTheInterfaceDown) {
  peer->claim(address);
  segment->drain();
  EXPECT_EQ(announcements(), 1);  // defended
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(ifp()->flags & IFF_UP);
  peer->claim(address);
  segment->drain();
  EXPECT_EQ(events(), std::vector<int>{NET_EVENT_AUTOIP_CONFLICT});
  EXPECT_FALSE(ifp()->flags & IFF_UP);
  EXPECT_EQ(IPAddrToNotTry.load(), address);
  EXPECT_EQ(announcements(), 1);
  // Monitoring is off afterwards.
  peer->claim(address);
  segment->drain();
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(LanMonitorTest, ClaimTenSecondsAfterThePreviousIsOnlyDefended) {
  peer->claim(address);
  segment->drain();
  std::this_thread::sleep_for(10500ms);
  peer->claim(address);
  segment->drain();
  EXPECT_EQ(announcements(), 2);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(ifp()->flags & IFF_UP);
}

TEST_F(LanMonitorTest, ClaimCarryingOurOwnMacIsIgnored) {
  peer->claim(address, &kOwnMac);
  peer->claim(address, &kOwnMac);
  segment->drain();
  EXPECT_EQ(segment->capture().size(), 2u);  // the two claims, no defence
  EXPECT_EQ(arpConflict.load(), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(LanMonitorTest, ClaimOnAnotherAddressPasses) {
  peer->claim(address + 1);
  segment->drain();
  EXPECT_EQ(arpConflict.load(), 0);
  EXPECT_EQ(announcements(), 0);
}

TEST_F(LanConfigTest, ProbeAndAnnouncementFramesMatchTheWireLayout) {
  setOptions(false, false, true);
  EXPECT_EQ(run(), NET_STATUS_UP);
  const std::vector<UINT8> head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55,
                                   0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04};
  std::vector<UINT8> probe = head, announce = head;
  const std::vector<UINT8> mac(kOwnMac.begin(), kOwnMac.end()), zeroMac(6, 0), zeroIp(4, 0);
  const std::vector<UINT8> ip = {192, 168, 10, 50};
  for (auto* v : {&probe, &announce}) v->push_back(0x00);
  probe.push_back(0x01);
  announce.push_back(0x02);
  for (auto part : {mac, zeroIp, zeroMac, ip}) probe.insert(probe.end(), part.begin(), part.end());
  for (auto part : {mac, ip, mac, ip}) announce.insert(announce.end(), part.begin(), part.end());
  std::vector<Frame> sent;
  for (const Frame& f : segment->capture())
    if (isArp(f) && fromMeter(f)) sent.push_back(f);
  ASSERT_EQ(sent.size(), 6u);  // four probes, two announcements
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[i], probe) << i;
  for (int i = 4; i < 6; ++i) EXPECT_EQ(sent[i], announce) << i;
}

struct DhcpOptionCase {
  const char* name;
  bool dynamicDns;
  const char* domain;
  bool hostOption, domainOption;
};

class LanDhcpOptionTest : public LanConfigTest, public ::testing::WithParamInterface<DhcpOptionCase> {};

TEST_P(LanDhcpOptionTest, RequestCarriesHostAndDomainOnlyWithDynamicDns) {
  const DhcpOptionCase& c = GetParam();
  setOptions(true, false, false, c.dynamicDns ? NV_OPT_DYNAMIC_DNS : 0);
  ASSERT_EQ(ppmcSetDomainName(c.domain), 0);
  EXPECT_EQ(run(), NET_STATUS_UP);
  for (const inet::Dhcp& d : {server->lastDiscover(), server->lastRequest()}) {
    const auto* host = d.find(12);
    const auto* domain = d.find(15);
    ASSERT_EQ(host != nullptr, c.hostOption);
    ASSERT_EQ(domain != nullptr, c.domainOption);
    if (host) {
      EXPECT_EQ(std::string(host->begin(), host->end()), "meter1");
    }
    if (domain) {
      EXPECT_EQ(std::string(domain->begin(), domain->end()), c.domain);
    }
    const auto* asked = d.find(55);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(*asked, (std::vector<UINT8>{3, 6, 28, 47}));
  }
}

INSTANTIATE_TEST_SUITE_P(Options, LanDhcpOptionTest,
                         ::testing::Values(DhcpOptionCase{"Off", false, "lab.example", false, false},
                                           DhcpOptionCase{"OnNoDomain", true, "", true, false},
                                           DhcpOptionCase{"OnWithDomain", true, "lab.example", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanConfigTest, LeaseParametersAndScopeAreTaken) {
  setOptions(true, false, false);
  DhcpServerModel::Params p;
  p.netbiosScope = "scope.one";
  p.bootFile = "/tffs/app";
  server->setParams(p);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_STREQ(nb_scope, "scope.one");
  EXPECT_EQ(brdcast_addr, 0xC0A80AFFu);
  EXPECT_STREQ(bp.bootFile, "/tffs/app");
}

TEST_F(LanConfigTest, LeaseEventsBecomeNetworkEvents) {
  setOptions(true, false, false);
  DhcpServerModel::Params p;
  p.leaseSeconds = 1;  // renewal after half a second
  server->setParams(p);
  EXPECT_EQ(run(), NET_STATUS_UP);
  p.dns = {0xC0A80A09};
  server->setParams(p);
  ASSERT_TRUE(waitFor([] { return !events().empty(); }, 3s));
  EXPECT_EQ(events().front(), NET_EVENT_LEASE_NEW);
  server->invalidateLeases(true);
  ASSERT_TRUE(waitFor([] { return events().back() == NET_EVENT_LEASE_FAILED; }, 3s));
  EXPECT_EQ(events(), (std::vector<int>{NET_EVENT_LEASE_NEW, NET_EVENT_LEASE_FAILED}));
}

TEST_F(LanConfigTest, RestartReleasesThePreviousLease) {
  setOptions(true, false, false);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(server->releasesSeen(), 1);
  EXPECT_EQ(ifp()->addr, kLeased);
}

RESOLV_PARAMS_S resolver() {
  RESOLV_PARAMS_S r{};
  resolvParamsGet(&r);
  return r;
}

TEST_F(LanConfigTest, StaticResolverTakesStoredServersInOrderSkippingEmpty) {
  setOptions(false, false, true);
  ASSERT_EQ(ppmcSetDNSServer(0x0A000001), 0);
  status = 99;
  ASSERT_EQ(deferredNetworkStart(&status, &bp, 1, 0, 0x0A000003), 0);
  EXPECT_EQ(status, NET_STATUS_UP);
  EXPECT_EQ(gotDNSResolver.load(), 0);
  const RESOLV_PARAMS_S r = resolver();
  EXPECT_STREQ(r.nameServersAddr[0], "10.0.0.1");
  EXPECT_STREQ(r.nameServersAddr[1], "10.0.0.3");
  EXPECT_STREQ(r.nameServersAddr[2], "");
  EXPECT_EQ(r.queryOrder, QUERY_DNS_ONLY);
  EXPECT_STREQ(r.domainName, "");
}

TEST_F(LanConfigTest, StaticWithoutStoredServersLeavesResolverUnconfigured) {
  setOptions(false, false, true);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(gotDNSResolver.load(), -1);
  EXPECT_STREQ(resolver().nameServersAddr[0], "");
}

TEST_F(LanConfigTest, DhcpResolverTakesLeaseServersAndDomain) {
  setOptions(true, false, false);
  ASSERT_EQ(ppmcSetDNSServer(0x0A000001), 0);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(gotDNSResolver.load(), 0);
  const RESOLV_PARAMS_S r = resolver();
  EXPECT_STREQ(r.nameServersAddr[0], "192.168.10.2");
  EXPECT_STREQ(r.nameServersAddr[1], "192.168.10.3");
  EXPECT_STREQ(r.domainName, "lab.example");
}

TEST_F(LanConfigTest, DhcpWithDnsOverrideTakesStoredServersAndLeaseDomain) {
  setOptions(true, false, false, NV_OPT_DNS_OVERRIDE);
  ASSERT_EQ(ppmcSetDNSServer(0x0A000001), 0);
  status = 99;
  ASSERT_EQ(deferredNetworkStart(&status, &bp, 1, 0x0A000002, 0), 0);
  EXPECT_EQ(status, NET_STATUS_UP);
  EXPECT_EQ(gotDNSResolver.load(), 0);
  const RESOLV_PARAMS_S r = resolver();
  EXPECT_STREQ(r.nameServersAddr[0], "10.0.0.1");
  EXPECT_STREQ(r.nameServersAddr[1], "10.0.0.2");
  EXPECT_STREQ(r.nameServersAddr[2], "");
  EXPECT_STREQ(r.domainName, "lab.example");
}

struct DhcpResolverFailCase {
  const char* name;
  bool override;
  bool leaseHasServers;
  UINT32 stored;  // DNS server 1 in NVRAM
};

class LanDhcpResolverFailTest : public LanConfigTest, public ::testing::WithParamInterface<DhcpResolverFailCase> {};

TEST_P(LanDhcpResolverFailTest, ResolverIsNotConfigured) {
  const DhcpResolverFailCase& c = GetParam();
  setOptions(true, false, false, c.override ? NV_OPT_DNS_OVERRIDE : 0);
  ASSERT_EQ(ppmcSetDNSServer(c.stored), 0);
  DhcpServerModel::Params p;
  if (!c.leaseHasServers) p.dns.clear();
  server->setParams(p);
  EXPECT_EQ(run(), NET_STATUS_UP);  // the address stands; only the resolver failed
  EXPECT_EQ(ipConfigMethod.load(), 4);
  EXPECT_EQ(gotDNSResolver.load(), -1);
  EXPECT_STREQ(resolver().nameServersAddr[0], "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanDhcpResolverFailTest,
    ::testing::Values(DhcpResolverFailCase{"LeaseWithoutServers", false, false, 0x0A000001},
                      DhcpResolverFailCase{"OverrideLeaseWithoutServers", true, false, 0x0A000001},
                      DhcpResolverFailCase{"OverrideWithoutStoredServers", true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanConfigTest, RandomSeedComesFromTheStoredMac) {
  struct Case {
    Mac mac;
    unsigned int seed;
  } cases[] = {
      {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x13114455u},  // (02^11, 22^33, 44) << 8 | 55
      {{0xFF, 0x00, 0x0F, 0xF0, 0x80, 0x01}, 0xFFFF8001u},
      {{0xAB, 0xAB, 0xCD, 0xCD, 0x00, 0x00}, 0x00000000u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sysLanIbmEmacEnetAddrSet(c.mac[0], c.mac[1], c.mac[2], c.mac[3], c.mac[4], c.mac[5]), 0);
    EXPECT_EQ(getRandomSeedValue(), c.seed) << std::hex << c.seed;
  }
}

TEST_F(LanConfigTest, AutoIpLeavesResolverEmpty) {
  setOptions(false, true, false);
  ASSERT_EQ(ppmcSetDNSServer(0x0A000001), 0);
  EXPECT_EQ(run(), NET_STATUS_UP);
  EXPECT_EQ(gotDNSResolver.load(), -1);
  EXPECT_STREQ(resolver().nameServersAddr[0], "");
}

TEST_F(LanConfigTest, SilentServerFailsTheBindAfterHalfTheOfferWait) {
  DhcpcSettings ds = dhcpcSettingsGet();
  ds.offerWaitSeconds = 4;
  dhcpcSettingsSet(ds);
  server->setMode(DhcpServerModel::Mode::Silent);
  setOptions(true, false, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(), NET_STATUS_NO_ADDRESS);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1950ms);
  EXPECT_LT(took, 3500ms);  // half the wait, not the whole
  EXPECT_EQ(pDhcpcBootCookie.load(), nullptr);
  EXPECT_EQ(bp.flags & BOOT_FLAG_DHCP, 0);
}

TEST_F(LanConfigTest, NullProgressPointerIsReported) {
  testing::internal::CaptureStdout();
  updateNetStatus(nullptr, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "updateNetStatus error: netStatus null\n");
}

}  // namespace

namespace {

TEST_F(LanConfigTest, RestartTakesTheStoredBootParametersInItsOwnTask) {
  setOptions(false, false, true);
  ASSERT_EQ(ppmcSetIPAddress(0xC0A80A33), 0);  // 192.168.10.51
  ASSERT_EQ(ppmcSetSubnetMask(0xFFFF0000), 0);
  ASSERT_EQ(ppmcSetDefaultGateway(kGateway), 0);
  ASSERT_EQ(ppmcSetHostname("bench7"), 0);  // the own host name field of the stored line
  status = 99;
  ASSERT_EQ(restartNetwork(&status, 0, 0), 0);
  ASSERT_TRUE(waitFor([&] { return netStatusRead(&status) == NET_STATUS_UP; }, 5s));
  EXPECT_EQ(ifp()->addr, 0xC0A80A33u);
  EXPECT_EQ(ifp()->mask, 0xFFFF0000u);
  EXPECT_EQ(routeDefaultGateway(), kGateway);
  EXPECT_EQ(hostGetByName("bench7"), 0xC0A80A33u);
  EXPECT_EQ(ipConfigMethod.load(), 1);
}

// A failed DHCP attempt clears the DHCP flag in the system's copy of the boot line (not in the
// stored line), while other tasks read the flags.
TEST_F(LanConfigTest, FailedDhcpClearsTheFlagOfTheSystemCopyOnly) {
  setOptions(true, false, true);
  server->setMode(DhcpServerModel::Mode::Nak);
  ASSERT_EQ(ppmcSetBootFlags(0x40), 0);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) (void)ppmcGetNvBootFlags();
  });
  EXPECT_EQ(run(), NET_STATUS_UP);
  stop = true;
  reader.join();
  EXPECT_EQ(ipConfigMethod.load(), 2);
  EXPECT_EQ(bp.flags & 0x40, 0);
  EXPECT_EQ(ppmcGetNvBootFlags() & 0x40, 0);
  nvBootParamsForget();
  EXPECT_EQ(ppmcGetNvBootFlags(), 0x40);  // the stored line keeps it
}

}  // namespace

namespace {

// The PHY is read through the EMAC's STA control register; a PHY error or an unmapped EMAC
// is a failed read.
TEST_F(LanConfigTest, PhyIsReadThroughTheStaControlRegister) {
  UINT16 v = 0;
  ASSERT_EQ(sysEmacMiiRead(0, 1, &v), 0);
  EXPECT_TRUE(v & sim::MeterLanPort::MII_STATUS_LINK);
  ASSERT_EQ(sysEmacMiiRead(0, 5, &v), 0);
  EXPECT_EQ(v, 0x01E1);
  port->setLink(false);
  ASSERT_EQ(sysEmacMiiRead(0, 1, &v), 0);
  EXPECT_FALSE(v & sim::MeterLanPort::MII_STATUS_LINK);
  EXPECT_EQ(sysEmacMiiRead(3, 1, &v), -1);  // no PHY at that address
  port->setPhyReadFails(true);
  EXPECT_EQ(sysEmacMiiRead(0, 1, &v), -1);
  emac.reset();
  EXPECT_EQ(sysEmacMiiRead(0, 1, &v), -1);
}

}  // namespace
