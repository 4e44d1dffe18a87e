// The LAN engine against the simulated LAN: a DHCP server model and an ARP station on one segment
// with the meter's port, the EMAC's STA register answering from its PHY, and the host board's
// NVRAM for the stored LAN settings.
#pragma once
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/nvRam.h"
#include "boardFixture.h"
#include "platform/net/resolv.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/host/hostPeripherals.h"
#include "sim/lan/lanSegment.h"

namespace lanfix {

using namespace std::chrono_literals;
using sim::DhcpServerModel;
using sim::Frame;
using sim::Mac;

const Mac kOwnMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Mac kServerMac{0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const Mac kPeerMac{0x02, 0xBB, 0x00, 0x00, 0x00, 0x02};
constexpr UINT32 kStatic = 0xC0A80A32;  // 192.168.10.50
constexpr UINT32 kGateway = 0xC0A80A01;
constexpr UINT32 kLeased = 0xC0A80A64;  // the server's first pool address

// The listener may be called from the network start task while a test reads the list, so both
// sides take this lock and events() returns a copy.
std::mutex g_eventLock;
std::vector<int> g_events;
void recordEvent(int code) {
  std::lock_guard g(g_eventLock);
  g_events.push_back(code);
}
std::vector<int> events() {
  std::lock_guard g(g_eventLock);
  return g_events;
}

UINT32 get32(const UINT8* p) { return ipAddrCharsToInt(p); }
// The length test comes first because the other checks rely on it: 14 bytes of Ethernet header and
// 28 of ARP make 42, so offsets up to 41 can be read.
bool isArp(const Frame& f) { return f.size() >= 42 && f[12] == 0x08 && f[13] == 0x06; }
// Reads the source address at bytes 6 to 11 without checking the length, so it needs a frame of at
// least 12 bytes; isAnnouncement calls isArp first for that reason.
bool fromMeter(const Frame& f) { return std::memcmp(&f[6], kOwnMac.data(), 6) == 0; }
// A probe is a request (operation 1) with a sender address of zero: the sender asks about an
// address without claiming it yet.
bool isProbe(const Frame& f) { return isArp(f) && f[21] == 1 && get32(&f[28]) == 0; }
bool isAnnouncement(const Frame& f) { return isArp(f) && fromMeter(f) && f[21] == 2; }

class LanConfigTest : public BoardFixture {
 protected:
  // The base fixture comes first because the settings stored below need its NVRAM. The segment
  // must exist before the port, the server and the peer that are attached to it. Each test starts
  // with no stored automatic address and all three address methods enabled.
  void SetUp() override {
    BoardFixture::SetUp();
    netStackReset();
    segment = std::make_unique<sim::LanSegment>();
    port = std::make_unique<sim::MeterLanPort>(*segment);
    server = std::make_unique<DhcpServerModel>(*segment, kServerMac);
    peer = std::make_unique<sim::ArpStation>(*segment, kPeerMac);
    emac = std::make_unique<sim::HostEmac>();
    ASSERT_EQ(emac->map(), OK);
    emac->setStaHandler([](UINT32 command) { return sim::phyStaAccess(command, miiRegRead); });
    lanProbeTimingSet(LanProbeTiming{10, 25, 25});
    DhcpcSettings ds;
    // Short, but long enough for a loaded machine's exchange: the offer has half the wait.
    ds.offerWaitSeconds = 4;
    ds.ackWaitMs = 2000;
    dhcpcSettingsSet(ds);
    ticksBetweenLinkIntegrityChecks = 1;
    IPAddrToNotTry = 0;
    {
      // Emptied before the listener is registered, so events left by an earlier test cannot be
      // counted in this one.
      std::lock_guard g(g_eventLock);
      g_events.clear();
    }
    registerNetworkEventListener(recordEvent);
    ASSERT_EQ(sysLanIbmEmacEnetAddrSet(kOwnMac[0], kOwnMac[1], kOwnMac[2], kOwnMac[3], kOwnMac[4], kOwnMac[5]), 0);
    storeAutoIp(0);
    ASSERT_EQ(ppmcSetDNSServer(0), 0);
    ASSERT_EQ(ppmcSetDomainName(""), 0);
    setOptions(true, true, true);
    bp = BootParams{};
    std::strcpy(bp.bootDev, "emac");
    std::strcpy(bp.ead, "192.168.10.50:ffffff00");
    std::strcpy(bp.gad, "192.168.10.1");
    std::strcpy(bp.targetName, "meter1");
  }

  void TearDown() override {
    // The start task may still be using the simulated devices, so they must not be destroyed until
    // it has ended.
    EXPECT_TRUE(waitFor([] { return taskNameToId("tNetStart") == ERROR; }, 5s));
    unregisterNetworkEventListener();
    // The exchange takes the lease out of the shared variable in one step, so it is released once
    // and no stale handle remains for the next test.
    if (DHCPC_LEASE lease = pDhcpcBootCookie.exchange(nullptr)) dhcpcRelease(lease);
    ipConfigMethod = 0;
    etherInputHookDelete(addressConflictMonitoring);
    // Everything built on the segment is destroyed before the segment itself, since those objects
    // were given a reference to it.
    emac.reset();
    peer.reset();
    server.reset();
    port.reset();
    segment.reset();
    netStackReset();
    BoardFixture::TearDown();
  }

  void setOptions(bool dhcp, bool autoIp, bool manual, UINT8 extra = 0) {
    char b = char((dhcp ? NV_OPT_DHCP : 0) | (autoIp ? NV_OPT_AUTOIP : 0) | (manual ? NV_OPT_STATIC : 0) | extra);
    ASSERT_EQ(sysNvRamSet(&b, 1, NV_LAN_OPTIONS), 0);
  }
  void storeAutoIp(UINT32 a) {
    unsigned char b[4];
    ipAddrIntToChars(a, b);
    ASSERT_EQ(sysNvRamSet(reinterpret_cast<char*>(b), 4, NV_AUTOIP_ADDR), 0);
  }
  UINT32 storedAutoIp() {
    char b[5];
    EXPECT_EQ(sysNvRamGet(b, 4, NV_AUTOIP_ADDR), 0);
    return ipAddrCharsToInt(reinterpret_cast<unsigned char*>(b));
  }

  int run() {
    // The marker 99 shows when the start routine has not written a status. Draining the segment
    // afterwards lets pending frames arrive before a test looks at the capture.
    status = 99;
    EXPECT_EQ(deferredNetworkStart(&status, &bp, 1, 0, 0), 0);
    segment->drain();
    return status;
  }

  std::vector<UINT32> probedAddresses() {
    std::vector<UINT32> out;
    // Offset 38 is the ARP target address, the one being asked about. Addresses are returned in
    // capture order, and repeated probes stay in the list as duplicates.
    for (const Frame& f : segment->capture())
      if (isProbe(f)) out.push_back(get32(&f[38]));
    return out;
  }

  ifnet* ifp() { return ifunit("emac0"); }

  template <class Pred>
  bool waitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time limit, so it is evaluated at least once even with a
    // limit of zero.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::unique_ptr<sim::LanSegment> segment;
  std::unique_ptr<sim::MeterLanPort> port;
  std::unique_ptr<DhcpServerModel> server;
  std::unique_ptr<sim::ArpStation> peer;
  std::unique_ptr<sim::HostEmac> emac;
  BootParams bp{};
  int status = 0;
};

}  // namespace lanfix
