#include "sim/lan/nameServers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/net/resolvQuery.h"

namespace sim {

using namespace inet;
using Clock = std::chrono::steady_clock;

namespace {
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// ---- DNS server ----

DnsServerModel::DnsServerModel(LanSegment& segment, Mac mac, UINT32 address)
    : UdpPeer(segment, mac, address), thread_([this] { run(); }) {}

DnsServerModel::~DnsServerModel() {
  leave();
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void DnsServerModel::addA(const std::string& name, UINT32 a) {
  std::lock_guard g(lock_);
  a_.insert({lower(name), a});
}
void DnsServerModel::addPtr(UINT32 a, const std::string& name) {
  std::lock_guard g(lock_);
  ptr_[a] = name;
}
void DnsServerModel::setSilent(bool s) {
  std::lock_guard g(lock_);
  silent_ = s;
}
void DnsServerModel::setDelay(std::chrono::milliseconds d) {
  std::lock_guard g(lock_);
  delay_ = d;
}
int DnsServerModel::questionsSeen() const {
  std::lock_guard g(lock_);
  return questions_;
}

// Caller holds the lock.
std::vector<UINT8> DnsServerModel::answer(const std::vector<UINT8>& q) const {
  if (q.size() < 12 || (get16(&q[2]) & 0x8000) || get16(&q[4]) != 1) return {};
  int pos = 12;
  char name[RESOLV_NAME_MAX + 1];
  if (!dnswire::decodeName(q.data(), int(q.size()), pos, name) || pos + 4 > int(q.size())) return {};
  const UINT16 type = get16(&q[pos]);
  std::vector<UINT8> r(q.begin(), q.begin() + pos + 4);  // header and question
  std::vector<std::vector<UINT8>> rdata;
  if (type == dnswire::TYPE_A) {
    auto [lo, hi] = a_.equal_range(lower(name));
    for (auto it = lo; it != hi; ++it) {
      std::vector<UINT8> v(4);
      put32(v.data(), it->second);
      rdata.push_back(v);
    }
  } else if (type == dnswire::TYPE_PTR) {
    unsigned a, b, c, d;
    char tail[32] = {};
    if (std::sscanf(name, "%u.%u.%u.%u.%31s", &d, &c, &b, &a, tail) == 5 && lower(tail) == "in-addr.arpa") {
      if (auto it = ptr_.find(a << 24 | b << 16 | c << 8 | d); it != ptr_.end()) {
        std::vector<UINT8> v;
        dnswire::encodeName(it->second.c_str(), v);
        rdata.push_back(v);
      }
    }
  }
  put16(&r[2], UINT16(0x8180 | (rdata.empty() ? dnswire::RCODE_NAME_ERROR : 0)));
  put16(&r[6], UINT16(rdata.size()));
  put16(&r[8], 0);
  put16(&r[10], 0);
  for (const auto& v : rdata) {
    const size_t at = r.size();
    r.resize(at + 12);
    put16(&r[at], 0xC00C);  // the question's name
    put16(&r[at + 2], type);
    put16(&r[at + 4], dnswire::CLASS_IN);
    put32(&r[at + 6], 300);
    put16(&r[at + 10], UINT16(v.size()));
    r.insert(r.end(), v.begin(), v.end());
  }
  return r;
}

void DnsServerModel::onDatagram(const Datagram& d) {
  if (d.dstPort != 53 || d.dstIp != address()) return;
  std::lock_guard g(lock_);
  ++questions_;
  if (silent_) return;
  std::vector<UINT8> r = answer(d.data);
  if (r.empty()) return;
  pending_.push_back({Clock::now() + delay_, d, std::move(r)});
  cv_.notify_all();
}

void DnsServerModel::run() {
  std::unique_lock g(lock_);
  for (;;) {
    if (stop_) return;
    if (pending_.empty()) {
      cv_.wait(g);
      continue;
    }
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const Pending& x, const Pending& y) { return x.due < y.due; });
    if (const auto due = next->due; Clock::now() < due) {
      cv_.wait_until(g, due);  // the queue may grow (and move) meanwhile
      continue;
    }
    Pending p = std::move(*next);
    pending_.erase(next);
    g.unlock();
    send(p.to.srcIp, 53, p.to.srcPort, p.reply, &p.to.srcMac);
    g.lock();
  }
}

// ---- NetBIOS station ----

NetbiosStation::NetbiosStation(LanSegment& segment, Mac mac, UINT32 address) : UdpPeer(segment, mac, address) {}
NetbiosStation::~NetbiosStation() { leave(); }

std::vector<UINT8> NetbiosStation::encodeName(const std::string& name) {
  std::vector<UINT8> out{0x20};
  for (size_t i = 0; i < 16; ++i) {
    const UINT8 c = i < name.size() ? UINT8(std::toupper(static_cast<unsigned char>(name[i]))) : UINT8(' ');
    out.push_back(UINT8('A' + (c >> 4)));
    out.push_back(UINT8('A' + (c & 0x0F)));
  }
  out.push_back(0);
  return out;
}

std::vector<UINT8> NetbiosStation::request(UINT16 trnId, UINT16 flags, const std::string& name) const {
  std::vector<UINT8> p(12, 0);
  put16(&p[0], trnId);
  put16(&p[2], flags);
  put16(&p[4], 1);
  const std::vector<UINT8> n = encodeName(name);
  p.insert(p.end(), n.begin(), n.end());
  p.resize(p.size() + 4);
  put16(&p[46], 0x0020);
  put16(&p[48], 0x0001);
  return p;
}

void NetbiosStation::refuseRegistrations(bool on, int onlyTrnId) {
  std::lock_guard g(lock_);
  refuse_ = on;
  refuseId_ = onlyTrnId;
}

void NetbiosStation::sendQuery(const std::string& name, UINT16 trnId) {
  send(0xFFFFFFFF, PORT, PORT, request(trnId, 0x0110, name));
}

void NetbiosStation::sendRegistration(const std::string& name, UINT16 trnId) {
  std::vector<UINT8> p = request(trnId, 0x2910, name);
  put16(&p[10], 1);  // ARCOUNT
  p.resize(68);
  put16(&p[50], 0xC00C);
  put16(&p[52], 0x0020);
  put16(&p[54], 0x0001);
  put16(&p[60], 6);
  put32(&p[64], address());
  send(0xFFFFFFFF, PORT, PORT, p);
}

void NetbiosStation::sendConflictDemand(const std::string& name, UINT32 meterIp, const Mac& meterMac, UINT16 trnId) {
  // A response record: no question, one answer.
  std::vector<UINT8> p(12, 0);
  put16(&p[0], trnId);
  put16(&p[2], 0xAC07);
  put16(&p[6], 1);
  const std::vector<UINT8> n = encodeName(name);
  p.insert(p.end(), n.begin(), n.end());
  p.resize(62);
  put16(&p[46], 0x0020);
  put16(&p[48], 0x0001);
  put16(&p[54], 6);
  put32(&p[58], address());
  send(meterIp, PORT, PORT, p, &meterMac);
}

void NetbiosStation::onDatagram(const Datagram& d) {
  UdpPeer::onDatagram(d);
  if (d.dstPort != PORT || d.data.size() < 46) return;
  const UINT16 flags = get16(&d.data[2]);
  const bool registration = (flags & 0xF900) == 0x2900;  // request, opcode 5, RD
  const int id = get16(&d.data[0]);
  {
    std::lock_guard g(lock_);
    if (!registration || !refuse_ || (refuseId_ >= 0 && id != refuseId_)) return;
  }
  std::vector<UINT8> r(12, 0);
  put16(&r[0], UINT16(id));
  put16(&r[2], 0xAD86);
  put16(&r[6], 1);
  r.insert(r.end(), d.data.begin() + 12, d.data.begin() + 46);
  r.resize(62);
  put16(&r[46], 0x0020);
  put16(&r[48], 0x0001);
  put16(&r[54], 6);
  put32(&r[58], address());
  send(d.srcIp, PORT, d.srcPort, r, &d.srcMac);
}

}  // namespace sim
