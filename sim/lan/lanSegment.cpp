/*
 * Simulates an Ethernet segment on which one worker thread takes frames from a queue and hands
 * each to every attached station except its sender. The stations are the firmware's network port,
 * a DHCP server, an ARP responder and a UDP peer; they attach when constructed and detach when
 * destroyed, so the segment must outlive them. They answer from receive() on the worker thread by
 * calling send(), which only records and queues the frame. The segment's lock guards the queue,
 * the station list and the capture. Each station has a lock of its own and lets go of it before
 * sending.
 */
#include "sim/lan/lanSegment.h"

#include <algorithm>
#include <cstring>

namespace sim {

using namespace inet;

// Builds a bare ARP frame of 42 bytes, 14 of Ethernet header and 28 of ARP, without padding to the
// Ethernet minimum. op is 1 for a request and 2 for a reply; addresses are plain integers that
// put32 stores.
Frame arpFrame(const Mac& ethSrc, const Mac& ethDst, int op, const Mac& sha, UINT32 spa, const Mac& tha,
               UINT32 tpa) {
  Frame f(42, 0);
  std::memcpy(&f[0], ethDst.data(), 6);
  std::memcpy(&f[6], ethSrc.data(), 6);
  put16(&f[12], 0x0806);
  put16(&f[14], 1);
  put16(&f[16], 0x0800);
  f[18] = 6;
  f[19] = 4;
  put16(&f[20], UINT16(op));
  std::memcpy(&f[22], sha.data(), 6);
  put32(&f[28], spa);
  std::memcpy(&f[32], tha.data(), 6);
  put32(&f[38], tpa);
  return f;
}

// Answers a PHY management command as a completed register value: OC set, data in the upper half,
// register and PHY number kept in the low bits. Reading register 1 of PHY 0 is command 0x1001;
// with the value 0x7809 it returns 0x78099001, and a failed read returns 0xD001.
UINT32 phyStaAccess(UINT32 command, STATUS (*read)(int, UINT16*)) {
  constexpr UINT32 OC = 0x8000, PHYE = 0x4000, OPC_READ = 0x1000, OPC_WRITE = 0x2000;
  const int reg = int(command & 0x1F);
  const int phy = int((command >> 5) & 0x1F);
  const UINT32 low = command & 0x0FFF;
  if ((command & 0x3000) == OPC_READ) {
    UINT16 v = 0;
    // Only PHY 0 exists. Any other number, a missing read function or a failed read sets the error
    // bit and leaves the data at 0.
    if (phy != 0 || read == nullptr || read(reg, &v) != OK) return OC | PHYE | OPC_READ | low;
    return UINT32(v) << 16 | OC | OPC_READ | low;
  }
  // A write is reported as done with its data echoed back, but it reaches no PHY state.
  if ((command & 0x3000) == OPC_WRITE) return (command & 0xFFFF0000) | OC | OPC_WRITE | low;
  return command;
}

// ---- segment ----

LanSegment::LanSegment() : thread_([this] { run(); }) {}

LanSegment::~LanSegment() {
  {
    std::lock_guard g(lock_);
    // Set under the lock so that the worker cannot miss it between testing its condition and going
    // to sleep. Frames still queued are dropped.
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void LanSegment::attach(LanStation* s) {
  std::lock_guard g(lock_);
  stations_.push_back(s);
}

// Waits for the delivery in progress, so it must not be called from a station's receive(): the
// worker would wait for itself. The caller must not hold a lock that receive() needs either.
void LanSegment::detach(LanStation* s) {
  std::unique_lock g(lock_);
  stations_.erase(std::remove(stations_.begin(), stations_.end(), s), stations_.end());
  // A station is never called after detach returns.
  cv_.wait(g, [this] { return !delivering_; });
}

void LanSegment::send(LanStation* from, Frame frame) {
  {
    std::lock_guard g(lock_);
    // Copied before the move below empties the frame. Both lists are filled under one lock, so the
    // capture has the order of delivery, and it also holds frames that no station takes.
    capture_.push_back(frame);
    queue_.push_back({from, std::move(frame)});
  }
  cv_.notify_all();
}

void LanSegment::drain() {
  std::unique_lock g(lock_);
  // An empty queue is not enough, because the last frame may still be with a station. Replies sent
  // from receive() are queued before delivering_ clears, so the wait covers them too.
  cv_.wait(g, [this] { return queue_.empty() && !delivering_; });
}

std::vector<Frame> LanSegment::capture() const {
  std::lock_guard g(lock_);
  return capture_;
}

void LanSegment::clearCapture() {
  std::lock_guard g(lock_);
  capture_.clear();
}

void LanSegment::run() {
  std::unique_lock g(lock_);
  for (;;) {
    cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    auto [from, frame] = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so drain() never sees an empty queue while a frame is
    // still on its way.
    delivering_ = true;
    // A copy, because attach() and detach() may change the list while the lock is released.
    std::vector<LanStation*> targets = stations_;
    // Stations are called without the lock, since their receive() may call send(), which takes it.
    g.unlock();
    for (LanStation* s : targets) {
      if (s == from) continue;
      {
        // Skip a station detached meanwhile.
        std::lock_guard lg(lock_);
        if (std::find(stations_.begin(), stations_.end(), s) == stations_.end()) continue;
      }
      // A station detached just after the check is still alive here, because its detach() waits
      // until delivering_ is false.
      s->receive(frame);
    }
    g.lock();
    delivering_ = false;
    cv_.notify_all();
  }
}

// ---- meter port ----

MeterLanPort::MeterLanPort(LanSegment& segment) : segment_(segment) {
  segment_.attach(this);
  netLinkSet(this);
}

MeterLanPort::~MeterLanPort() {
  // The firmware loses its link before the port leaves the segment, so it no longer has a pointer
  // to a port being destroyed.
  netLinkSet(nullptr);
  segment_.detach(this);
}

void MeterLanPort::setLink(bool up) {
  std::lock_guard g(lock_);
  link_ = up;
}
void MeterLanPort::setPartnerAbilities(UINT16 v) {
  std::lock_guard g(lock_);
  partner_ = v;
}
void MeterLanPort::setPhyReadFails(bool fail) {
  std::lock_guard g(lock_);
  readFails_ = fail;
}
void MeterLanPort::setDevicePresent(bool present) {
  std::lock_guard g(lock_);
  present_ = present;
}
int MeterLanPort::phyReads() const {
  std::lock_guard g(lock_);
  return phyReads_;
}

bool MeterLanPort::deviceExists(const char* device, int unit) {
  std::lock_guard g(lock_);
  return present_ && std::strcmp(device, "emac") == 0 && unit == 0;
}

STATUS MeterLanPort::phyRead(int reg, UINT16* value) {
  std::lock_guard g(lock_);
  // Counts failed reads as well, so a test can see that the PHY was polled.
  ++phyReads_;
  if (readFails_ || !present_) return ERROR;
  switch (reg) {
    case 0: *value = 0x1000; return OK;                                   // auto-negotiation on
    // The link adds two bits to 0x7809: link up, and 0x0020 for negotiation complete.
    case 1: *value = UINT16(0x7809 | (link_ ? MII_STATUS_LINK : 0) | (link_ ? 0x0020 : 0)); return OK;
    case 5: *value = link_ ? partner_ : 0; return OK;
    default: *value = 0; return OK;
  }
}

// Reports OK even when the frame is lost, as a driver cannot tell that nobody is listening. The
// lock is released before the frame goes to the segment.
STATUS MeterLanPort::transmit(const UINT8* frame, int length) {
  {
    std::lock_guard g(lock_);
    if (!present_ || !link_) return OK;  // sent into an unplugged cable
  }
  segment_.send(this, Frame(frame, frame + length));
  return OK;
}

void MeterLanPort::receive(const Frame& frame) {
  {
    std::lock_guard g(lock_);
    if (!link_) return;
  }
  // Called with lock_ released, so that an answer sent through transmit() on this thread can take
  // it.
  netInput(frame.data(), int(frame.size()));
}

// ---- DHCP server ----

DhcpServerModel::DhcpServerModel(LanSegment& segment, Mac mac) : segment_(segment), mac_(mac) {
  segment_.attach(this);
}
DhcpServerModel::~DhcpServerModel() { segment_.detach(this); }

void DhcpServerModel::setMode(Mode m) {
  std::lock_guard g(lock_);
  mode_ = m;
}
void DhcpServerModel::setParams(const Params& p) {
  std::lock_guard g(lock_);
  params_ = p;
}
void DhcpServerModel::invalidateLeases(bool on) {
  std::lock_guard g(lock_);
  invalid_ = on;
}
int DhcpServerModel::requestsSeen() const {
  std::lock_guard g(lock_);
  return requests_;
}
int DhcpServerModel::releasesSeen() const {
  std::lock_guard g(lock_);
  return releases_;
}
Dhcp DhcpServerModel::lastDiscover() const {
  std::lock_guard g(lock_);
  return lastDiscover_;
}
Dhcp DhcpServerModel::lastRequest() const {
  std::lock_guard g(lock_);
  return lastRequest_;
}

void DhcpServerModel::receive(const Frame& frame) {
  Udp u;
  Dhcp d;
  // Only client messages (op 1) to the server port go on, so replies of another server are
  // ignored.
  if (!parseUdp(frame.data(), int(frame.size()), &u) || u.dstPort != DHCP_SERVER_PORT || !decodeDhcp(u.payload, &d) ||
      d.op != 1)
    return;
  {
    // As a server's own stack: broadcasts, or unicasts to its address and hardware address.
    std::lock_guard g(lock_);
    const bool macOk = std::all_of(u.dstMac, u.dstMac + 6, [](UINT8 b) { return b == 0xFF; }) ||
                       std::memcmp(u.dstMac, mac_.data(), 6) == 0;
    if (!macOk || (u.dstIp != 0xFFFFFFFF && u.dstIp != params_.serverIp)) return;
  }
  Mode mode;
  UINT32 first;
  bool invalid;
  {
    // Copies the settings so that the reply is sent without the lock. The counters come before the
    // Silent check, so a silent server still records what it was sent.
    std::lock_guard g(lock_);
    mode = mode_;
    first = params_.first;
    invalid = invalid_;
    if (d.type() == DHCPDISCOVER) lastDiscover_ = d;
    if (d.type() == DHCPREQUEST) lastRequest_ = d, ++requests_;
    if (d.type() == DHCPRELEASE) ++releases_;
  }
  if (mode == Mode::Silent) return;
  switch (d.type()) {
    case DHCPDISCOVER: reply(d, DHCPOFFER, first); break;
    case DHCPREQUEST: {
      // A client that fills in ciaddr already uses that address. It gets the same one back, or a
      // NAK once leases are invalid; any other request gets params_.first.
      const bool renewal = d.ciaddr != 0;
      if (mode == Mode::Nak || (renewal && invalid)) reply(d, DHCPNAK, 0);
      else reply(d, DHCPACK, renewal ? d.ciaddr : first);
      break;
    }
    default: break;
  }
}

void DhcpServerModel::reply(const Dhcp& req, int type, UINT32 yiaddr) {
  Params p;
  {
    std::lock_guard g(lock_);
    p = params_;
  }
  Dhcp d;
  d.op = 2;
  // The transaction id and hardware address are echoed so that the client can match the reply to
  // its request.
  d.xid = req.xid;
  d.flags = req.flags;
  d.yiaddr = yiaddr;
  d.siaddr = p.serverIp;
  std::memcpy(d.chaddr, req.chaddr, 6);
  std::strncpy(d.file, p.bootFile.c_str(), sizeof d.file - 1);
  d.add(53, {UINT8(type)});
  d.add32(54, p.serverIp);
  // A NAK carries only the message type and the server identifier, no lease or network settings.
  if (type != DHCPNAK) {
    d.add32(51, p.leaseSeconds);
    // Zero means the option is left out, and the client has to work out its own time.
    if (p.renewalSeconds) d.add32(58, p.renewalSeconds);
    if (p.rebindingSeconds) d.add32(59, p.rebindingSeconds);
    d.add32(1, p.mask);
    // Parameters only as asked for in the request list, as servers do.
    const std::vector<UINT8>* asked = req.find(55);
    auto wants = [asked](UINT8 tag) { return asked && std::find(asked->begin(), asked->end(), tag) != asked->end(); };
    if (wants(3) && p.router) d.add32(3, p.router);
    if (wants(6) && !p.dns.empty()) {
      std::vector<UINT8> v;
      // Each address adds four bytes, high byte first, so two servers give an option of 8 bytes.
      for (UINT32 a : p.dns) v.insert(v.end(), {UINT8(a >> 24), UINT8(a >> 16), UINT8(a >> 8), UINT8(a)});
      d.add(6, v);
    }
    // The domain name goes out whether asked for or not, as common servers do.
    if (!p.domain.empty()) d.add(15, std::vector<UINT8>(p.domain.begin(), p.domain.end()));
    if (wants(28) && p.broadcast) d.add32(28, p.broadcast);
    if (wants(47) && !p.netbiosScope.empty())
      d.add(47, std::vector<UINT8>(p.netbiosScope.begin(), p.netbiosScope.end()));
  }
  Udp u{};
  std::memcpy(u.srcMac, mac_.data(), 6);
  // Every reply is broadcast, renewals included, whatever the client's flags say.
  std::memset(u.dstMac, 0xFF, 6);
  u.srcIp = p.serverIp;
  u.dstIp = 0xFFFFFFFF;
  u.srcPort = DHCP_SERVER_PORT;
  u.dstPort = DHCP_CLIENT_PORT;
  u.payload = encodeDhcp(d);
  segment_.send(this, buildUdp(u));
}

// ---- ARP station ----

ArpStation::ArpStation(LanSegment& segment, Mac mac) : segment_(segment), mac_(mac) { segment_.attach(this); }
ArpStation::~ArpStation() { segment_.detach(this); }

void ArpStation::hold(UINT32 a) {
  std::lock_guard g(lock_);
  held_.insert(a);
}
void ArpStation::release(UINT32 a) {
  std::lock_guard g(lock_);
  held_.erase(a);
}
void ArpStation::holdRange(UINT32 first, UINT32 last) {
  std::lock_guard g(lock_);
  ranges_.push_back({first, last});
}
void ArpStation::claimNextProbed(int n) {
  std::lock_guard g(lock_);
  claimNext_ = n;
}
int ArpStation::probesAnswered() const {
  std::lock_guard g(lock_);
  return answered_;
}
// Reads held_ and ranges_ without locking, so the caller must hold lock_. Ranges include both
// ends.
bool ArpStation::holds(UINT32 a) const {
  if (held_.count(a)) return true;
  for (auto [lo, hi] : ranges_)
    if (a >= lo && a <= hi) return true;
  return false;
}

// Announces an address without being asked: a broadcast reply whose sender and target addresses
// are the same. asMac lets the claim come from another hardware address; null uses the station's
// own.
void ArpStation::claim(UINT32 address, const Mac* asMac) {
  const Mac sha = asMac ? *asMac : mac_;
  const Mac bcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  segment_.send(this, arpFrame(sha, bcast, 2, sha, address, bcast, address));
}

void ArpStation::receive(const Frame& f) {
  // The length is tested first because the fixed offsets below reach up to byte 41.
  if (f.size() < 42 || get16(&f[12]) != 0x0806 || get16(&f[20]) != 1) return;
  const UINT32 tpa = get32(&f[38]);
  Mac requester;
  std::memcpy(requester.data(), &f[22], 6);
  {
    std::lock_guard g(lock_);
    // A sender address of 0 marks a probe. Only an address not yet held uses up a claim, so
    // repeated probes for one address count once: with claimNext_ at 2, two different addresses
    // are taken.
    if (!holds(tpa) && claimNext_ > 0 && get32(&f[28]) == 0) {
      --claimNext_;
      held_.insert(tpa);
    }
    if (!holds(tpa)) return;
    ++answered_;
  }
  segment_.send(this, arpFrame(mac_, requester, 2, mac_, tpa, requester, get32(&f[28])));
}

// ---- UDP peer ----

UdpPeer::UdpPeer(LanSegment& segment, Mac mac, UINT32 address) : segment_(segment), mac_(mac), address_(address) {
  segment_.attach(this);
}
UdpPeer::~UdpPeer() { segment_.detach(this); }

void UdpPeer::send(UINT32 dstIp, UINT16 srcPort, UINT16 dstPort, const std::vector<UINT8>& data, const Mac* dstMac) {
  Udp u{};
  std::memcpy(u.srcMac, mac_.data(), 6);
  // Without a hardware address the frame is broadcast, even if dstIp names a single host.
  if (dstMac) std::memcpy(u.dstMac, dstMac->data(), 6);
  else std::memset(u.dstMac, 0xFF, 6);
  u.srcIp = address_;
  u.dstIp = dstIp;
  u.srcPort = srcPort;
  u.dstPort = dstPort;
  u.payload = data;
  segment_.send(this, buildUdp(u));
}

// Returns a copy, so the caller can go through it while the worker thread adds more.
std::vector<UdpPeer::Datagram> UdpPeer::received() const {
  std::lock_guard g(lock_);
  return received_;
}

int UdpPeer::arpRequestsAnswered() const {
  std::lock_guard g(lock_);
  return answered_;
}

void UdpPeer::receive(const Frame& f) {
  if (f.size() >= 42 && get16(&f[12]) == 0x0806) {
    // Answers only requests for its own address; other ARP frames end here and are not tried as
    // UDP.
    if (get16(&f[20]) != 1 || get32(&f[38]) != address_) return;
    Mac requester;
    std::memcpy(requester.data(), &f[22], 6);
    {
      std::lock_guard g(lock_);
      ++answered_;
    }
    segment_.send(this, arpFrame(mac_, requester, 2, mac_, address_, requester, get32(&f[28])));
    return;
  }
  Udp u;
  if (!parseUdp(f.data(), int(f.size()), &u)) return;
  const bool toMe = std::memcmp(u.dstMac, mac_.data(), 6) == 0;  // as a router would, whatever the address
  const bool bcast = std::all_of(u.dstMac, u.dstMac + 6, [](UINT8 b) { return b == 0xFF; });
  if (!toMe && !bcast) return;
  Datagram d{u.srcIp, u.dstIp, u.srcPort, u.dstPort, u.payload, {}};
  std::memcpy(d.srcMac.data(), u.srcMac, 6);
  onDatagram(d);
}

void UdpPeer::onDatagram(const Datagram& d) {
  // receive() calls this without holding lock_, so it can be taken here.
  std::lock_guard g(lock_);
  received_.push_back(d);
}

}  // namespace sim
