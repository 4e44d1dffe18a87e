// The simulated LAN: one Ethernet segment with stations on it, the meter's port (the network
// stack's link backend, with the EMAC's PHY), a DHCP server model and ARP stations.
//
// The segment delivers every frame to every other station on its own thread, in the order the
// frames were sent, so a station may answer from inside its receive call without recursion.
// Each station filters by destination address itself. Every frame sent is kept in a capture for
// tests.
#pragma once
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/inetWire.h"
#include "platform/net/netif.h"

namespace sim {

using Mac = std::array<UINT8, 6>;
using Frame = std::vector<UINT8>;

class LanSegment;

class LanStation {
 public:
  virtual ~LanStation() = default;
  virtual void receive(const Frame& frame) = 0;
};

class LanSegment {
 public:
  LanSegment();
  ~LanSegment();
  void attach(LanStation* station);
  void detach(LanStation* station);
  void send(LanStation* from, Frame frame);
  // Waits until every frame sent so far has been delivered.
  void drain();
  std::vector<Frame> capture() const;
  void clearCapture();

 private:
  void run();
  mutable std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::pair<LanStation*, Frame>> queue_;
  std::vector<LanStation*> stations_;
  std::vector<Frame> capture_;
  bool delivering_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The meter's EMAC port and its PHY: MII register 1 (status; link bit 0x0004) and register 5
// (link partner abilities). Installs itself as the network stack's link while it lives.
class MeterLanPort : public LanStation, public NetLink {
 public:
  static constexpr UINT16 MII_STATUS_LINK = 0x0004;
  explicit MeterLanPort(LanSegment& segment);
  ~MeterLanPort() override;

  // Backend face.
  void setLink(bool up);
  void setPartnerAbilities(UINT16 value);
  void setPhyReadFails(bool fail);
  void setDevicePresent(bool present);
  int phyReads() const;

  // Bus face (the stack).
  bool deviceExists(const char* device, int unit) override;
  STATUS phyRead(int reg, UINT16* value) override;
  STATUS transmit(const UINT8* frame, int length) override;
  void receive(const Frame& frame) override;

 private:
  LanSegment& segment_;
  mutable std::mutex lock_;
  bool link_ = true;
  UINT16 partner_ = 0x01E1;  // 100BASE-TX full and half, 10BASE-T full and half, IEEE 802.3
  bool readFails_ = false;
  bool present_ = true;
  int phyReads_ = 0;
};

// A DHCP server: a pool from `first`, answering, silent or refusing requests with a NAK.
class DhcpServerModel : public LanStation {
 public:
  enum class Mode { Answer, Silent, Nak };
  struct Params {
    UINT32 serverIp = 0xC0A80A01;   // 192.168.10.1
    UINT32 first = 0xC0A80A64;      // 192.168.10.100
    UINT32 mask = 0xFFFFFF00;
    UINT32 router = 0xC0A80A01;
    UINT32 broadcast = 0xC0A80AFF;
    std::vector<UINT32> dns = {0xC0A80A02, 0xC0A80A03};
    std::string domain = "lab.example";
    std::string netbiosScope = "";
    UINT32 leaseSeconds = 3600;
    UINT32 renewalSeconds = 0;    // T1 and T2 (options 58 and 59); 0: not sent
    UINT32 rebindingSeconds = 0;
    std::string bootFile = "";
  };
  DhcpServerModel(LanSegment& segment, Mac mac);
  ~DhcpServerModel() override;

  void setMode(Mode mode);
  // Parameters of later offers and renewals (a renewal with changed ones gives new parameters).
  void setParams(const Params& params);
  // Renewals are refused with a NAK (the lease becomes invalid).
  void invalidateLeases(bool on);
  int requestsSeen() const;
  int releasesSeen() const;
  // Options of the last DISCOVER and REQUEST received.
  inet::Dhcp lastDiscover() const;
  inet::Dhcp lastRequest() const;

  void receive(const Frame& frame) override;

 private:
  void reply(const inet::Dhcp& request, int type, UINT32 yiaddr);
  LanSegment& segment_;
  Mac mac_;
  mutable std::mutex lock_;
  Mode mode_ = Mode::Answer;
  Params params_;
  bool invalid_ = false;
  int requests_ = 0, releases_ = 0;
  inet::Dhcp lastDiscover_, lastRequest_;
};

// A station with its own MAC that holds some addresses: it answers ARP probes and requests for
// them, and can claim any address with a gratuitous ARP reply.
class ArpStation : public LanStation {
 public:
  ArpStation(LanSegment& segment, Mac mac);
  ~ArpStation() override;
  void hold(UINT32 address);
  void release(UINT32 address);
  // Holds every address in [first, last].
  void holdRange(UINT32 first, UINT32 last);
  // Sends an ARP reply with sender = (mac, address) to the broadcast address.
  void claim(UINT32 address, const Mac* asMac = nullptr);
  // Also takes on the next `n` addresses that anyone probes for (and answers those probes).
  void claimNextProbed(int n);
  int probesAnswered() const;

  void receive(const Frame& frame) override;

 private:
  bool holds(UINT32 address) const;
  LanSegment& segment_;
  Mac mac_;
  mutable std::mutex lock_;
  std::set<UINT32> held_;
  std::vector<std::pair<UINT32, UINT32>> ranges_;
  int answered_ = 0;
  int claimNext_ = 0;
};

// A host with one address: answers ARP requests for it, keeps the UDP datagrams it receives
// (sent to its MAC, whatever the address, as a router takes them, or broadcast) and sends
// datagrams of its own.
class UdpPeer : public LanStation {
 public:
  struct Datagram {
    UINT32 srcIp, dstIp;
    UINT16 srcPort, dstPort;
    std::vector<UINT8> data;
    Mac srcMac;
  };
  UdpPeer(LanSegment& segment, Mac mac, UINT32 address);
  ~UdpPeer() override;
  // To a broadcast address, or to `dstMac` when given.
  void send(UINT32 dstIp, UINT16 srcPort, UINT16 dstPort, const std::vector<UINT8>& data, const Mac* dstMac = nullptr);
  std::vector<Datagram> received() const;
  int arpRequestsAnswered() const;

  void receive(const Frame& frame) override;

 protected:
  // A datagram for this host (delivery thread; must not block). The default keeps it.
  virtual void onDatagram(const Datagram& d);
  UINT32 address() const { return address_; }
  // Leaves the segment; a subclass with its own state calls it first in its destructor.
  void leave() { segment_.detach(this); }

 private:
  LanSegment& segment_;
  Mac mac_;
  UINT32 address_;
  mutable std::mutex lock_;
  std::vector<Datagram> received_;
  int answered_ = 0;
};

// One access of the EMAC's STA control register to the PHY at address 0: a read (opcode 0x1000)
// returns the register's data in the upper half with operation complete (0x8000), or also the PHY
// error bit (0x4000) when `read` fails or another PHY address is named; a write (0x2000) is taken
// and completes. `read` is the PHY's register read.
UINT32 phyStaAccess(UINT32 command, STATUS (*read)(int reg, UINT16* value));

// An ARP frame (Ethernet header and 28-byte body).
Frame arpFrame(const Mac& ethSrc, const Mac& ethDst, int op, const Mac& sha, UINT32 spa, const Mac& tha, UINT32 tpa);

}  // namespace sim
