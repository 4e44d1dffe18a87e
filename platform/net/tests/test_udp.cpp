// UDP sockets of the stack on the simulated LAN, against a peer host on the segment.
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/net/netif.h"
#include "platform/net/udp.h"
#include "sim/lan/lanSegment.h"

namespace {

using namespace std::chrono_literals;
const sim::Mac kOwn{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const sim::Mac kPeer{0x02, 0xCC, 0x00, 0x00, 0x00, 0x03};
constexpr UINT32 kOwnIp = 0xC0A80A32, kPeerIp = 0xC0A80A07, kFarIp = 0x0A010203;

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netStackReset();
    segment = std::make_unique<sim::LanSegment>();
    port = std::make_unique<sim::MeterLanPort>(*segment);
    peer = std::make_unique<sim::UdpPeer>(*segment, kPeer, kPeerIp);
    netIfHwAddrSet(kOwn.data());
    ASSERT_EQ(ipAttach(0, "emac"), OK);
    ASSERT_EQ(ifMaskSet("emac0", 0xFFFFFF00), OK);
    ASSERT_EQ(ifAddrSet("emac0", "192.168.10.50"), OK);
  }
  void TearDown() override {
    peer.reset();
    port.reset();
    segment.reset();
    netStackReset();
  }
  std::unique_ptr<sim::LanSegment> segment;
  std::unique_ptr<sim::MeterLanPort> port;
  std::unique_ptr<sim::UdpPeer> peer;
};

TEST_F(UdpTest, ReceivesBroadcastAndUnicastWithTheirSource) {
  const int s = udpOpen(137);
  ASSERT_GT(s, 0);
  peer->send(0xFFFFFFFF, 1137, 137, {1, 2, 3});
  peer->send(kOwnIp, 1138, 137, {4}, &kOwn);
  peer->send(0xC0A80AFF, 1139, 137, {5, 6});  // subnet broadcast
  peer->send(kOwnIp, 1140, 138, {7}, &kOwn);   // another port: not for this socket
  UINT8 buf[16];
  UINT32 from = 0;
  UINT16 fromPort = 0;
  ASSERT_EQ(udpRecvFrom(s, buf, sizeof buf, &from, &fromPort, 1000), 3);
  EXPECT_EQ(from, kPeerIp);
  EXPECT_EQ(fromPort, 1137);
  EXPECT_EQ(std::vector<UINT8>(buf, buf + 3), (std::vector<UINT8>{1, 2, 3}));
  ASSERT_EQ(udpRecvFrom(s, buf, sizeof buf, &from, &fromPort, 1000), 1);
  EXPECT_EQ(fromPort, 1138);
  ASSERT_EQ(udpRecvFrom(s, buf, 1, &from, &fromPort, 1000), 1);  // cut to the buffer
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(udpRecvFrom(s, buf, sizeof buf, &from, &fromPort, 50), 0);
  EXPECT_EQ(udpClose(s), OK);
}

TEST_F(UdpTest, UnicastResolvesThePeerByArpOnce) {
  const int s = udpOpen(0);
  ASSERT_GT(s, 0);
  EXPECT_GE(udpLocalPort(s), 49152);
  const char msg[] = "hello";
  ASSERT_EQ(udpSendTo(s, kPeerIp, 137, msg, 5), OK);
  ASSERT_EQ(udpSendTo(s, kPeerIp, 137, msg, 3), OK);
  segment->drain();
  const auto got = peer->received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].srcIp, kOwnIp);
  EXPECT_EQ(got[0].srcPort, udpLocalPort(s));
  EXPECT_EQ(std::string(got[0].data.begin(), got[0].data.end()), "hello");
  EXPECT_EQ(got[1].data.size(), 3u);
  EXPECT_EQ(peer->arpRequestsAnswered(), 1);  // the second send took the cached address
  udpClose(s);
}

TEST_F(UdpTest, OffSubnetGoesThroughTheGatewayAndUnansweredArpFails) {
  const int s = udpOpen(0);
  ASSERT_EQ(routeAdd("0.0.0.0", "192.168.10.7"), OK);  // the peer is the gateway
  ASSERT_EQ(udpSendTo(s, kFarIp, 53, "q", 1), OK);
  segment->drain();
  ASSERT_EQ(peer->received().size(), 1u);
  EXPECT_EQ(peer->received()[0].dstIp, kFarIp);
  ASSERT_EQ(routeAdd("0.0.0.0", "192.168.10.1"), OK);  // nobody answers for this one
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(udpSendTo(s, kFarIp, 53, "q", 1), ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  udpClose(s);
}

TEST_F(UdpTest, PortsAreExclusiveAndSendNeedsAnUpInterfaceWithAddress) {
  const int s = udpOpen(137);
  ASSERT_GT(s, 0);
  EXPECT_EQ(udpOpen(137), -1);
  ASSERT_EQ(ifFlagChange("emac0", IFF_UP, FALSE), OK);
  EXPECT_EQ(udpSendTo(s, 0xFFFFFFFF, 137, "x", 1), ERROR);
  ASSERT_EQ(ifFlagChange("emac0", IFF_UP, TRUE), OK);
  ASSERT_EQ(ifRouteDelete("emac0"), OK);  // also drops the address
  EXPECT_EQ(udpSendTo(s, 0xFFFFFFFF, 137, "x", 1), ERROR);
  EXPECT_EQ(udpClose(s), OK);
  EXPECT_EQ(udpClose(s), ERROR);
  const int again = udpOpen(137);
  EXPECT_GT(again, 0);
  udpClose(again);
}

TEST_F(UdpTest, CloseWakesAWaitingReceiver) {
  const int s = udpOpen(137);
  std::thread closer([s] {
    std::this_thread::sleep_for(50ms);
    udpClose(s);
  });
  UINT8 buf[4];
  EXPECT_EQ(udpRecvFrom(s, buf, sizeof buf, nullptr, nullptr, 5000), -1);
  closer.join();
}

}  // namespace
