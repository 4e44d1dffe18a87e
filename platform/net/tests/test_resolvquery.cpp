// The resolver's PTR and A queries on the simulated LAN, against DNS server models.
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/net/netif.h"
#include "platform/net/resolv.h"
#include "platform/net/resolvQuery.h"
#include "sim/lan/nameServers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const sim::Mac kOwn{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const sim::Mac kFirstMac{0x02, 0xD0, 0x00, 0x00, 0x00, 0x02}, kSecondMac{0x02, 0xD0, 0x00, 0x00, 0x00, 0x03};
constexpr UINT32 kOwnIp = 0xC0A80A32, kFirstIp = 0xC0A80A02, kSecondIp = 0xC0A80A03;

class ResolvQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    netStackReset();
    segment = std::make_unique<sim::LanSegment>();
    port = std::make_unique<sim::MeterLanPort>(*segment);
    first = std::make_unique<sim::DnsServerModel>(*segment, kFirstMac, kFirstIp);
    second = std::make_unique<sim::DnsServerModel>(*segment, kSecondMac, kSecondIp);
    netIfHwAddrSet(kOwn.data());
    ASSERT_EQ(ipAttach(0, "emac"), OK);
    ASSERT_EQ(ifMaskSet("emac0", 0xFFFFFF00), OK);
    ASSERT_EQ(ifAddrSet("emac0", "192.168.10.50"), OK);
    servers({"192.168.10.2", "192.168.10.3", ""});
  }
  void TearDown() override {
    second.reset();
    first.reset();
    port.reset();
    segment.reset();
    netStackReset();
    RESOLV_PARAMS_S empty{};
    resolvParamsSet(&empty);
  }
  void servers(std::initializer_list<const char*> list) {
    RESOLV_PARAMS_S p{};
    p.queryOrder = QUERY_DNS_ONLY;
    int i = 0;
    for (const char* s : list) std::strcpy(p.nameServersAddr[i++], s);
    ASSERT_EQ(resolvParamsSet(&p), OK);
  }
  std::unique_ptr<sim::LanSegment> segment;
  std::unique_ptr<sim::MeterLanPort> port;
  std::unique_ptr<sim::DnsServerModel> first, second;
};

TEST_F(ResolvQueryTest, NameOfAnAddressAndAddressesOfAName) {
  first->addPtr(kOwnIp, "Meter1.Example.Test");
  first->addA("meter1.example.test", kOwnIp);
  first->addA("meter1.example.test", 0x0A000001);
  char name[64];
  ASSERT_EQ(resolvGetHostByAddr(kOwnIp, name, int(sizeof name)), OK);
  EXPECT_STREQ(name, "Meter1.Example.Test");
  ASSERT_EQ(resolvGetHostByAddr(kOwnIp, name, 7), OK);  // cut to the buffer
  EXPECT_STREQ(name, "Meter1");
  UINT32 addrs[4] = {};
  ASSERT_EQ(resolvGetHostByName("METER1.example.test.", addrs, 4), 2);
  EXPECT_EQ(addrs[0], kOwnIp);
  EXPECT_EQ(addrs[1], 0x0A000001u);
  EXPECT_EQ(resolvGetHostByName("meter1.example.test", addrs, 1), 1);
  EXPECT_EQ(second->questionsSeen(), 0);
}

TEST_F(ResolvQueryTest, NoSuchNameEndsTheSearch) {
  second->addA("meter1", kOwnIp);
  UINT32 a;
  EXPECT_EQ(resolvGetHostByName("meter1", &a, 1), ERROR);
  EXPECT_EQ(first->questionsSeen(), 1);
  EXPECT_EQ(second->questionsSeen(), 0);
}

struct SlowCase {
  const char* name;
  bool silent;
  int delayMs;
};

class NextServerTest : public ResolvQueryTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(NextServerTest, ServerThatMissesItsTwoSecondsGivesWayToTheNext) {
  first->setSilent(GetParam().silent);
  first->setDelay(std::chrono::milliseconds(GetParam().delayMs));
  first->addPtr(kOwnIp, "wrong.example.test");
  second->addPtr(kOwnIp, "meter1.example.test");
  char name[64];
  const auto start = Clock::now();
  ASSERT_EQ(resolvGetHostByAddr(kOwnIp, name, int(sizeof name)), OK);
  const auto took = Clock::now() - start;
  EXPECT_STREQ(name, "meter1.example.test");
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2600ms);
  EXPECT_EQ(first->questionsSeen(), 1);
  EXPECT_EQ(second->questionsSeen(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NextServerTest,
                         ::testing::Values(SlowCase{"Silent", true, 0}, SlowCase{"Late", false, 2300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResolvQueryTest, WithoutServersOrForAMalformedNameNothingIsAsked) {
  UINT32 a;
  EXPECT_EQ(resolvGetHostByName("bad..name", &a, 1), ERROR);
  EXPECT_EQ(resolvGetHostByName(std::string(64, 'x').c_str(), &a, 1), ERROR);
  EXPECT_EQ(first->questionsSeen(), 0);
  servers({"", "", ""});
  char name[16];
  const auto start = Clock::now();
  EXPECT_EQ(resolvGetHostByAddr(kOwnIp, name, int(sizeof name)), ERROR);
  EXPECT_STREQ(name, "");
  EXPECT_LT(Clock::now() - start, 100ms);
}

TEST(DnsWire, QueryLayoutAndReverseName) {
  char rev[32];
  dnswire::reverseName(0xC0A80A32, rev);
  EXPECT_STREQ(rev, "50.10.168.192.in-addr.arpa");
  const std::vector<UINT8> q = dnswire::buildQuery(0xBEEF, "ab.c", dnswire::TYPE_A);
  const std::vector<UINT8> want = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
                                   2, 'a', 'b', 1, 'c', 0, 0, 1, 0, 1};
  EXPECT_EQ(q, want);
}

TEST(DnsWire, MalformedNamesAreRefused) {
  struct Case {
    const char* name;
    std::vector<UINT8> msg;
    int pos;
  } cases[] = {
      {"PointerLoop", {0xC0, 0x00}, 0},
      {"PointerPastEnd", {0xC0, 0x40}, 0},
      {"LabelPastEnd", {5, 'a', 'b'}, 0},
      {"NoTerminator", {1, 'a'}, 0},
      {"ReservedLabelType", {0x40, 'a', 0}, 0},
      {"HalfPointer", {0xC0}, 0},
  };
  for (const Case& c : cases) {
    int pos = c.pos;
    char out[RESOLV_NAME_MAX + 1];
    EXPECT_FALSE(dnswire::decodeName(c.msg.data(), int(c.msg.size()), pos, out)) << c.name;
  }
  // A name longer than 255 characters through pointers.
  std::vector<UINT8> longName;
  for (int i = 0; i < 5; ++i) {
    longName.push_back(63);
    longName.insert(longName.end(), 63, 'x');
  }
  longName.push_back(0);
  int pos = 0;
  char out[RESOLV_NAME_MAX + 1];
  EXPECT_FALSE(dnswire::decodeName(longName.data(), int(longName.size()), pos, out));
  // A compressed name is read across its pointer and `pos` ends after the pointer.
  const std::vector<UINT8> msg = {1, 'b', 0, 1, 'a', 0xC0, 0x00};
  pos = 3;
  ASSERT_TRUE(dnswire::decodeName(msg.data(), int(msg.size()), pos, out));
  EXPECT_STREQ(out, "a.b");
  EXPECT_EQ(pos, 7);
}

}  // namespace
