// Reading frames and DHCP messages from the wire: what arrives from the LAN is checked before
// any field is used.
#include "platform/net/inetWire.h"

namespace {

using namespace inet;

Udp sample() {
  Udp u{};
  for (int i = 0; i < 6; ++i) u.srcMac[i] = UINT8(i + 1), u.dstMac[i] = 0xFF;
  u.srcIp = 0xC0A80A01;
  u.dstIp = 0xFFFFFFFF;
  u.srcPort = 67;
  u.dstPort = 68;
  u.payload = {1, 2, 3, 4, 5};
  return u;
}

TEST(InetWire, UdpFrameReadsBack) {
  const std::vector<UINT8> f = buildUdp(sample());
  ASSERT_EQ(f.size(), size_t(14 + 20 + 8 + 5));
  Udp back;
  ASSERT_TRUE(parseUdp(f.data(), int(f.size()), &back));
  EXPECT_EQ(back.srcIp, 0xC0A80A01u);
  EXPECT_EQ(back.dstPort, 68);
  EXPECT_EQ(back.payload, sample().payload);
}

struct BadFrame {
  const char* name;
  void (*spoil)(std::vector<UINT8>& f);
};

class InetWireBadFrame : public ::testing::TestWithParam<BadFrame> {};

TEST_P(InetWireBadFrame, IsRefused) {
  std::vector<UINT8> f = buildUdp(sample());
  GetParam().spoil(f);
  Udp out;
  EXPECT_FALSE(parseUdp(f.data(), int(f.size()), &out));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, InetWireBadFrame,
    ::testing::Values(BadFrame{"Truncated", [](std::vector<UINT8>& f) { f.resize(40); }},
                      BadFrame{"NotIpv4", [](std::vector<UINT8>& f) { f[12] = 0x86, f[13] = 0xDD; }},
                      BadFrame{"HeaderChecksum", [](std::vector<UINT8>& f) { f[14 + 8] ^= 1; }},
                      BadFrame{"TotalLengthBeyondFrame", [](std::vector<UINT8>& f) { f.pop_back(); }},
                      BadFrame{"UdpLengthBeyondIp", [](std::vector<UINT8>& f) { f[14 + 20 + 5] += 4; }},
                      BadFrame{"NotUdp", [](std::vector<UINT8>& f) {
                        f[14 + 9] = 6;
                        f[14 + 10] = f[14 + 11] = 0;
                        // a valid checksum for the changed header
                        UINT32 sum = 0;
                        for (int i = 0; i < 20; i += 2) sum += get16(&f[14 + i]);
                        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
                        put16(&f[14 + 10], UINT16(~sum));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InetWire, DhcpOptionsReadBackAndOverrunsAreRefused) {
  Dhcp d;
  d.op = 2;
  d.xid = 0x12345678;
  d.yiaddr = 0xC0A80A64;
  d.add(53, {2});
  d.add32(54, 0xC0A80A01);
  d.add(15, {'l', 'a', 'b'});
  std::vector<UINT8> p = encodeDhcp(d);
  Dhcp back;
  ASSERT_TRUE(decodeDhcp(p, &back));
  EXPECT_EQ(back.type(), 2);
  EXPECT_EQ(back.xid, 0x12345678u);
  EXPECT_EQ(back.get32(54), 0xC0A80A01u);
  EXPECT_EQ(back.get32(15), 0u);  // too short for an address
  ASSERT_NE(back.find(15), nullptr);
  EXPECT_EQ(back.find(15)->size(), 3u);

  // An option whose length runs past the message, and a message without an end option.
  std::vector<UINT8> overrun(p.begin(), p.begin() + DHCP_FIXED + 4);
  overrun.insert(overrun.end(), {53, 1, 2, 15, 200, 'x'});
  EXPECT_FALSE(decodeDhcp(overrun, &back));
  std::vector<UINT8> noEnd(p.begin(), p.begin() + DHCP_FIXED + 4);
  noEnd.insert(noEnd.end(), {53, 1, 2});
  EXPECT_FALSE(decodeDhcp(noEnd, &back));
  std::vector<UINT8> badCookie = p;
  badCookie[DHCP_FIXED] = 0;
  EXPECT_FALSE(decodeDhcp(badCookie, &back));
  EXPECT_FALSE(decodeDhcp(std::vector<UINT8>(100, 0), &back));
}

}  // namespace
