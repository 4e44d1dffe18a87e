// The DHCP client against the simulated server on the segment.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/net/dhcpc.h"
#include "platform/net/inetWire.h"
#include "platform/net/netif.h"
#include "sim/lan/lanSegment.h"

namespace {

const sim::Mac kOwn{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const sim::Mac kServer{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

class DhcpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netStackReset();
    segment = std::make_unique<sim::LanSegment>();
    port = std::make_unique<sim::MeterLanPort>(*segment);
    server = std::make_unique<sim::DhcpServerModel>(*segment, kServer);
    netIfHwAddrSet(kOwn.data());
    ASSERT_EQ(ipAttach(0, "emac"), OK);
    DhcpcSettings s;
    s.offerWaitSeconds = 1;
    s.ackWaitMs = 300;
    dhcpcSettingsSet(s);
    ifp = ifunit("emac0");
  }
  void TearDown() override {
    if (lease) dhcpcRelease(lease);
    server.reset();
    port.reset();
    segment.reset();
    netStackReset();
  }
  std::unique_ptr<sim::LanSegment> segment;
  std::unique_ptr<sim::MeterLanPort> port;
  std::unique_ptr<sim::DhcpServerModel> server;
  ifnet* ifp = nullptr;
  DHCPC_LEASE lease = nullptr;
};

TEST_F(DhcpcTest, BindConfiguresTheInterfaceAndKeepsTheOptions) {
  lease = dhcpcInit(ifp, TRUE);
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(dhcpcInit(ifp, TRUE), nullptr);  // one lease at a time
  for (int tag : {3, 6, 28}) ASSERT_EQ(dhcpcOptionSet(lease, tag), OK);
  const UINT8 host[] = {'m', '1'};
  ASSERT_EQ(dhcpcOptionAdd(lease, 12, 2, host), OK);
  EXPECT_EQ(dhcpcOptionAdd(lease, 0, 2, host), ERROR);
  EXPECT_EQ(dhcpcOptionAdd(lease, 12, 256, host), ERROR);
  ASSERT_EQ(dhcpcBind(lease, TRUE), OK);
  EXPECT_EQ(ifp->addr, 0xC0A80A64u);
  EXPECT_EQ(ifp->mask, 0xFFFFFF00u);
  EXPECT_EQ(routeDefaultGateway(), 0xC0A80A01u);
  dhcp_param p{};
  ASSERT_EQ(dhcpcParamsGet(lease, &p), OK);
  EXPECT_EQ(p.dnsCount, 2);
  EXPECT_EQ(p.dns[1], 0xC0A80A03u);
  EXPECT_EQ(p.leaseSeconds, 3600u);
  UINT8 buf[16];
  int len = sizeof buf;
  ASSERT_EQ(dhcpcOptionGet(lease, 6, &len, buf), OK);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::vector<UINT8>(buf, buf + 4), (std::vector<UINT8>{192, 168, 10, 2}));
  len = 2;
  ASSERT_EQ(dhcpcOptionGet(lease, 6, &len, buf), OK);  // cut to the caller's length
  EXPECT_EQ(len, 2);
  len = sizeof buf;
  EXPECT_EQ(dhcpcOptionGet(lease, 47, &len, buf), ERROR);  // the server has no scope
  const inet::Dhcp req = server->lastRequest();
  ASSERT_NE(req.find(50), nullptr);
  EXPECT_EQ(req.get32(50), 0xC0A80A64u);
  EXPECT_EQ(req.get32(54), 0xC0A80A01u);
  ASSERT_NE(req.find(12), nullptr);
}

TEST_F(DhcpcTest, ReleaseSendsReleaseAndFreesTheLease) {
  lease = dhcpcInit(ifp, TRUE);
  ASSERT_EQ(dhcpcBind(lease, TRUE), OK);
  ASSERT_EQ(dhcpcRelease(lease), OK);
  segment->drain();
  EXPECT_EQ(server->releasesSeen(), 1);
  EXPECT_EQ(dhcpcParamsGet(lease, nullptr), ERROR);
  EXPECT_EQ(dhcpcRelease(lease), ERROR);  // a stale handle is refused
  lease = dhcpcInit(ifp, TRUE);
  EXPECT_NE(lease, nullptr);
}

// RENEWING (RFC 2131 4.3.2): unicast to the lease's server, ciaddr set, no requested address or
// server identifier; an ACK with other parameters raises DHCPC_LEASE_NEW.
TEST_F(DhcpcTest, RenewalIsUnicastToTheServer) {
  sim::DhcpServerModel::Params p;
  p.leaseSeconds = 1;  // T1 after half a second
  server->setParams(p);
  static std::atomic<int> newLeases;
  newLeases = 0;
  lease = dhcpcInit(ifp, TRUE);
  ASSERT_EQ(dhcpcOptionSet(lease, 3), OK);
  ASSERT_EQ(dhcpcBind(lease, TRUE), OK);
  ASSERT_EQ(dhcpcEventHookAdd(lease, [](int e) { if (e == DHCPC_LEASE_NEW) ++newLeases; }), OK);
  p.router = 0xC0A80AFE;
  server->setParams(p);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (newLeases.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(newLeases.load(), 1);
  EXPECT_EQ(routeDefaultGateway(), 0xC0A80AFEu);
  segment->drain();
  int renewals = 0;
  for (const sim::Frame& f : segment->capture()) {
    inet::Udp u;
    inet::Dhcp d;
    if (!inet::parseUdp(f.data(), int(f.size()), &u) || u.dstPort != inet::DHCP_SERVER_PORT ||
        !inet::decodeDhcp(u.payload, &d) || d.type() != inet::DHCPREQUEST || d.ciaddr == 0)
      continue;
    ++renewals;
    EXPECT_EQ(d.ciaddr, 0xC0A80A64u);
    EXPECT_EQ(u.srcIp, 0xC0A80A64u);
    EXPECT_EQ(u.dstIp, 0xC0A80A01u);
    EXPECT_EQ(std::vector<UINT8>(u.dstMac, u.dstMac + 6), std::vector<UINT8>(kServer.begin(), kServer.end()));
    EXPECT_EQ(d.find(50), nullptr);
    EXPECT_EQ(d.find(54), nullptr);
  }
  EXPECT_GE(renewals, 1);
}

struct BindFailCase {
  const char* name;
  sim::DhcpServerModel::Mode mode;
};

class DhcpcBindFailTest : public DhcpcTest, public ::testing::WithParamInterface<BindFailCase> {};

TEST_P(DhcpcBindFailTest, BindFailsAndLeavesNoAddress) {
  server->setMode(GetParam().mode);
  lease = dhcpcInit(ifp, TRUE);
  EXPECT_EQ(dhcpcBind(lease, TRUE), ERROR);
  EXPECT_EQ(ifp->addr, 0u);
  dhcp_param p{};
  EXPECT_EQ(dhcpcParamsGet(lease, &p), ERROR);
  segment->drain();
  ASSERT_EQ(dhcpcRelease(lease), OK);
  lease = nullptr;
  segment->drain();
  EXPECT_EQ(server->releasesSeen(), 0);  // nothing was bound
}

INSTANTIATE_TEST_SUITE_P(Server, DhcpcBindFailTest,
                         ::testing::Values(BindFailCase{"Silent", sim::DhcpServerModel::Mode::Silent},
                                           BindFailCase{"Nak", sim::DhcpServerModel::Mode::Nak}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
