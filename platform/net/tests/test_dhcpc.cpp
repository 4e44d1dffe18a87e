// The DHCP client against the simulated server on the segment.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/dhcpc.h"
#include "platform/net/inetWire.h"
#include "platform/net/netif.h"
#include "sim/lan/lanSegment.h"

namespace {

const sim::Mac kOwn{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const sim::Mac kServer{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A DHCP message of the meter's as the link saw it.
struct Seen {
  Clock::time_point at;
  int type;
  bool broadcast;
  int index;  // among the messages of its type so far
};

// The link between the meter's segment and the server's: carries every frame both ways unless
// the drop rule refuses one of the meter's DHCP messages, and records when each of those came.
class LossyLink {
 public:
  using Rule = std::function<bool(const Seen&)>;
  LossyLink(sim::LanSegment& meterSide, sim::LanSegment& serverSide)
      : meterSide_(meterSide), serverSide_(serverSide) {
    fromMeter_.onFrame = [this](const sim::Frame& f) { fromMeter(f); };
    fromServer_.onFrame = [this](const sim::Frame& f) { meterSide_.send(&fromMeter_, f); };
    meterSide_.attach(&fromMeter_);
    serverSide_.attach(&fromServer_);
  }
  ~LossyLink() {
    meterSide_.detach(&fromMeter_);
    serverSide_.detach(&fromServer_);
  }
  void setRule(Rule rule) {
    std::lock_guard g(lock_);
    rule_ = std::move(rule);
  }
  std::vector<Seen> seen(int type) const {
    std::lock_guard g(lock_);
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.type == type) out.push_back(s);
    return out;
  }

 private:
  struct Side : sim::LanStation {
    std::function<void(const sim::Frame&)> onFrame;
    void receive(const sim::Frame& f) override { onFrame(f); }
  };
  void fromMeter(const sim::Frame& f) {
    inet::Udp u;
    inet::Dhcp d;
    if (inet::parseUdp(f.data(), int(f.size()), &u) && u.dstPort == inet::DHCP_SERVER_PORT &&
        inet::decodeDhcp(u.payload, &d)) {
      std::lock_guard g(lock_);
      const int index = int(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.type == d.type(); }));
      seen_.push_back({Clock::now(), d.type(), u.dstIp == 0xFFFFFFFF, index});
      if (rule_ && rule_(seen_.back())) return;
    }
    serverSide_.send(&fromServer_, f);
  }
  sim::LanSegment& meterSide_;
  sim::LanSegment& serverSide_;
  Side fromMeter_, fromServer_;
  mutable std::mutex lock_;
  Rule rule_;
  std::vector<Seen> seen_;
};

// The meter's port and the server on one segment, or (lossy) on two joined by a LossyLink.
class DhcpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netStackReset();
    segment = std::make_unique<sim::LanSegment>();
    port = std::make_unique<sim::MeterLanPort>(*segment);
    if (lossy) {
      serverSide = std::make_unique<sim::LanSegment>();
      link = std::make_unique<LossyLink>(*segment, *serverSide);
    }
    server = std::make_unique<sim::DhcpServerModel>(lossy ? *serverSide : *segment, kServer);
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
    link.reset();
    serverSide.reset();
    port.reset();
    segment.reset();
    netStackReset();
    dhcpcSettingsSet(DhcpcSettings{});
  }
  bool lossy = false;
  std::unique_ptr<sim::LanSegment> segment, serverSide;
  std::unique_ptr<sim::MeterLanPort> port;
  std::unique_ptr<LossyLink> link;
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

// Back-off of the test: 200 ms doubling to at most 400 ms, 50 ms either way.
constexpr int kFirst = 200, kMax = 400, kJitter = 50;
// What a loaded machine may add to a wait, and the most by which the link's record of a message
// may lag (so two records may come closer than the messages were).
constexpr auto kLate = 300ms;
constexpr auto kLag = 50ms;

class DhcpcLossTest : public DhcpcTest {
 protected:
  void SetUp() override {
    lossy = true;
    DhcpcTest::SetUp();
    DhcpcSettings s;
    s.offerWaitSeconds = 2;
    s.ackWaitMs = 2000;
    s.retransmitMs = kFirst;
    s.retransmitMaxMs = kMax;
    s.retransmitJitterMs = kJitter;
    s.renewRetryMinMs = 100;
    dhcpcSettingsSet(s);
    std::lock_guard g(eventLock);
    events.clear();
  }
  static void recordEvent(int e) {
    std::lock_guard g(eventLock);
    events.push_back({Clock::now(), e});
  }
  static std::vector<std::pair<Clock::time_point, int>> eventsSoFar() {
    std::lock_guard g(eventLock);
    return events;
  }
  // Each interval between sends of one type is the back-off's, randomised, never early.
  static void expectBackoff(const std::vector<Seen>& sends) {
    long nominal = kFirst;
    for (size_t i = 1; i < sends.size(); ++i) {
      const auto gap = sends[i].at - sends[i - 1].at;
      EXPECT_GE(gap, std::chrono::milliseconds(nominal - kJitter) - kLag) << "send " << i;
      EXPECT_LE(gap, std::chrono::milliseconds(nominal + kJitter) + kLate) << "send " << i;
      nominal = std::min(nominal * 2, long(kMax));
    }
  }
  static inline std::mutex eventLock;
  static inline std::vector<std::pair<Clock::time_point, int>> events;
};

struct LossCase {
  const char* name;
  int lostDiscovers;  // the first ones; -1 all
  int lostRequests;
  bool binds;
  int discovers;      // sent at least
  int requests;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class DhcpcBindLossTest : public DhcpcLossTest, public ::testing::WithParamInterface<LossCase> {};

// The bind resends on the back-off schedule and is bound by the first answer; without one it
// fails at the end of its time limit (2 s for each phase here).
TEST_P(DhcpcBindLossTest, BindResendsOnTheBackoffSchedule) {
  const LossCase& c = GetParam();
  link->setRule([c](const Seen& s) {
    const int lost = s.type == inet::DHCPDISCOVER ? c.lostDiscovers : s.type == inet::DHCPREQUEST ? c.lostRequests : 0;
    return lost < 0 || s.index < lost;
  });
  lease = dhcpcInit(ifp, TRUE);
  ASSERT_NE(lease, nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(dhcpcBind(lease, TRUE), c.binds ? OK : ERROR);
  const auto took = Clock::now() - start;
  const std::vector<Seen> discovers = link->seen(inet::DHCPDISCOVER), requests = link->seen(inet::DHCPREQUEST);
  EXPECT_GE(int(discovers.size()), c.discovers);
  EXPECT_GE(int(requests.size()), c.requests);
  if (c.binds) {
    EXPECT_EQ(int(discovers.size()), c.discovers);  // no resend after the answer
    EXPECT_EQ(int(requests.size()), c.requests);
    EXPECT_EQ(ifp->addr, 0xC0A80A64u);
  } else {
    EXPECT_EQ(ifp->addr, 0u);
    EXPECT_GE(took, 1950ms);
    EXPECT_LE(took, 2000ms + kLate);
  }
  expectBackoff(discovers);
  expectBackoff(requests);
}

INSTANTIATE_TEST_SUITE_P(
    Link, DhcpcBindLossTest,
    ::testing::Values(LossCase{"FirstDiscoverLost", 1, 0, true, 2, 1},
                      LossCase{"ThreeDiscoversLost", 3, 0, true, 4, 1},  // the third interval is the maximum
                      LossCase{"TwoRequestsLost", 0, 2, true, 1, 3},
                      LossCase{"NoOffer", -1, 0, false, 5, 0},
                      LossCase{"NoAck", 0, -1, false, 1, 5}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Loss { UnicastRenewals, AllRenewals, Nak };

struct RenewCase {
  const char* name;
  Loss loss;
  bool keepsLease;
  UINT32 leaseSeconds, t1Option, t2Option;  // the server's
  int t1Ms, t2Ms;                           // the client's
};

void PrintTo(const RenewCase& c, std::ostream* os) { *os << c.name; }

class DhcpcRenewLossTest : public DhcpcLossTest, public ::testing::WithParamInterface<RenewCase> {};

// Unanswered renewals are unicast from T1 until T2, then broadcast until the lease ends; only a
// NAK or the lease's end makes it invalid.
TEST_P(DhcpcRenewLossTest, RenewalRetriesUntilT2ThenRebindsUntilTheLeaseEnds) {
  const RenewCase& c = GetParam();
  sim::DhcpServerModel::Params p;
  p.leaseSeconds = c.leaseSeconds;
  p.renewalSeconds = c.t1Option;
  p.rebindingSeconds = c.t2Option;
  server->setParams(p);
  lease = dhcpcInit(ifp, TRUE);
  // The lease starts when the bind's REQUEST went out: after `early`, before the link recorded it.
  const Clock::time_point early = Clock::now();
  ASSERT_EQ(dhcpcBind(lease, TRUE), OK);
  ASSERT_EQ(dhcpcEventHookAdd(lease, recordEvent), OK);
  const Clock::time_point late = link->seen(inet::DHCPREQUEST).at(0).at;
  if (c.loss == Loss::Nak) server->invalidateLeases(true);
  else link->setRule([c](const Seen& s) { return s.type == inet::DHCPREQUEST && s.index > 0 && (!s.broadcast || c.loss == Loss::AllRenewals); });
  const std::chrono::milliseconds t1(c.t1Ms), t2(c.t2Ms), end(c.leaseSeconds * 1000);
  const auto until = late + end + (c.keepsLease ? 500ms : kLate);
  while (eventsSoFar().empty() && Clock::now() < until) std::this_thread::sleep_for(10ms);
  const auto events = eventsSoFar();
  std::vector<Seen> renewals = link->seen(inet::DHCPREQUEST);
  renewals.erase(renewals.begin());
  ASSERT_FALSE(renewals.empty());
  EXPECT_GE(renewals.front().at, early + t1);
  EXPECT_LE(renewals.front().at, late + t1 + kLate);
  if (c.keepsLease) {
    EXPECT_TRUE(events.empty()) << "the lease ended";
    EXPECT_EQ(ifp->addr, 0xC0A80A64u);
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, DHCPC_LEASE_INVALID);
    if (c.loss == Loss::Nak) EXPECT_LT(events[0].first, late + t2);
    else EXPECT_GE(events[0].first, early + end);  // not before the lease ends
  }
  if (c.loss == Loss::Nak) return;
  // Unicast while renewing, broadcast from T2 on, each after half the time left to T2 (to the
  // end) but not sooner than 100 ms: three to five of each here, not a flood.
  int unicast = 0, broadcast = 0;
  for (size_t i = 0; i < renewals.size() && renewals[i].at < early + end; ++i) {
    if (renewals[i].broadcast) {
      ++broadcast;
      EXPECT_GE(renewals[i].at, early + t2) << "renewal " << i;
    } else {
      ++unicast;
      EXPECT_LT(renewals[i].at, late + t2 + kLate) << "renewal " << i;
    }
  }
  EXPECT_GE(unicast, 3);
  EXPECT_LE(unicast, 8);
  EXPECT_GE(broadcast, c.keepsLease ? 1 : 2);
  EXPECT_LE(broadcast, 8);
}

INSTANTIATE_TEST_SUITE_P(Link, DhcpcRenewLossTest,
                         // Without the server's T1 and T2: half and seven eighths of the lease.
                         ::testing::Values(RenewCase{"UnicastLostRebindAnswered", Loss::UnicastRenewals, true, 2, 0, 0, 1000, 1750},
                                           RenewCase{"ServerGone", Loss::AllRenewals, false, 2, 0, 0, 1000, 1750},
                                           RenewCase{"ServerGoneServerTimes", Loss::AllRenewals, false, 3, 1, 2, 1000, 2000},
                                           RenewCase{"ServerTimesOutOfOrder", Loss::AllRenewals, false, 2, 2, 1, 1000, 1750},
                                           RenewCase{"Nak", Loss::Nak, false, 2, 0, 0, 1000, 1750}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
