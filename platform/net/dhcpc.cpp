// DHCP client: one lease, its bind exchange and its renewal task.
#include "platform/net/dhcpc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "platform/net/inetWire.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {

using namespace inet;
using Clock = std::chrono::steady_clock;

using std::chrono::milliseconds;

// When a bound lease is renewed, rebound and ends.
struct LeaseTimes {
  bool infinite = false;
  Clock::time_point t1, t2, end;
};

struct Lease {
  ifnet* ifp = nullptr;
  std::vector<std::pair<UINT8, std::vector<UINT8>>> extra;
  std::vector<UINT8> request;
  std::atomic<UINT32> xid{0};   // of the exchange in progress; the receiver drops other replies
  std::mt19937 random;          // xids and back-off jitter; used by one exchange at a time
  bool bound = false;
  dhcp_param params{};
  Dhcp ack;
  LeaseTimes times;
  UINT8 serverMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // the ACK's sender, for unicasts
  DhcpcEventHook hook = nullptr;
  int receiver = 0;
  int renewTask = 0;
  bool stopping = false;
  bool selfDelete = false;  // released from its own renewal task, which frees it on return
  std::deque<Dhcp> replies;
  std::mutex lock;
  std::condition_variable arrived;
};

std::mutex g_lock;  // guards g_lease and the settings
Lease* g_lease = nullptr;
DhcpcSettings g_settings;
int (*g_rate)() = nullptr;

Lease* checked(DHCPC_LEASE handle) {
  std::lock_guard g(g_lock);
  return handle != nullptr && handle == g_lease ? g_lease : nullptr;
}

void ipText(UINT32 a, char* buf) { formatDotted(a, buf); }

STATUS send(Lease* l, int type, UINT32 ciaddr, UINT32 requested, UINT32 server, bool broadcast) {
  Dhcp d;
  d.xid = l->xid;
  d.ciaddr = ciaddr;
  d.flags = broadcast ? 0x8000 : 0;
  std::memcpy(d.chaddr, l->ifp->hwAddr, 6);
  d.add(53, {UINT8(type)});
  if (requested) d.add32(50, requested);
  if (server && (type == DHCPRELEASE || ciaddr == 0)) d.add32(54, server);
  if (type != DHCPRELEASE) {
    if (!l->request.empty()) d.add(55, l->request);
    for (const auto& o : l->extra) d.options.push_back(o);
  }
  Udp u{};
  std::memcpy(u.srcMac, l->ifp->hwAddr, 6);
  if (broadcast) {
    std::memset(u.dstMac, 0xFF, 6);
  } else {
    std::lock_guard g(l->lock);
    std::memcpy(u.dstMac, l->serverMac, 6);
  }
  u.srcIp = ciaddr;
  u.dstIp = broadcast ? 0xFFFFFFFF : server;
  u.srcPort = DHCP_CLIENT_PORT;
  u.dstPort = DHCP_SERVER_PORT;
  u.payload = encodeDhcp(d);
  const std::vector<UINT8> frame = buildUdp(u);
  return etherOutput(l->ifp, frame.data(), int(frame.size()));
}

// Waits until `deadline` for a reply of one of the wanted types; false on time-out or stop.
bool await(Lease* l, Clock::time_point deadline, std::initializer_list<int> types, Dhcp* out) {
  std::unique_lock g(l->lock);
  for (;;) {
    while (!l->replies.empty()) {
      Dhcp d = std::move(l->replies.front());
      l->replies.pop_front();
      for (int t : types) {
        if (d.type() == t) {
          *out = std::move(d);
          return true;
        }
      }
    }
    if (l->stopping) return false;
    if (l->arrived.wait_until(g, deadline) == std::cv_status::timeout && l->replies.empty()) return false;
  }
}

bool stopping(Lease* l) {
  std::lock_guard g(l->lock);
  return l->stopping;
}

// Sends with `transmit` (false: the send failed, the exchange ends) and sends again on the
// back-off schedule until a reply of a wanted type arrives (true), `limit` passes or the lease
// stops (false). `firstSent`: when the first message went out.
template <class Transmit>
bool exchange(Lease* l, const DhcpcSettings& s, Clock::time_point limit, Transmit transmit,
              std::initializer_list<int> types, Dhcp* out, Clock::time_point* firstSent = nullptr) {
  const int spread = std::max(0, s.retransmitJitterMs);
  std::uniform_int_distribution<int> jitter(-spread, spread);
  long interval = s.retransmitMs;
  for (bool first = true;; first = false) {
    const auto sent = Clock::now();
    if (first && firstSent) *firstSent = sent;
    if (!transmit()) return false;
    const auto next = sent + milliseconds(std::max(0L, interval + jitter(l->random)));
    interval = std::min(interval * 2, long(s.retransmitMaxMs));
    if (await(l, std::min(next, limit), types, out)) return true;
    if (Clock::now() >= limit || stopping(l)) return false;
  }
}

// T1 and T2: the server's (one it left out at its default) when T1 < T2 < the lease, else half
// and seven eighths of the lease. A lease without a time lasts an hour.
LeaseTimes timesOf(const Dhcp& ack, UINT32 leaseSeconds, Clock::time_point start) {
  LeaseTimes t;
  if (leaseSeconds == 0xFFFFFFFF) {
    t.infinite = true;
    return t;
  }
  const UINT64 lease = UINT64(leaseSeconds ? leaseSeconds : 3600) * 1000;
  UINT64 t1 = lease / 2, t2 = lease * 7 / 8;
  const UINT64 t1Given = ack.find(58) ? UINT64(ack.get32(58)) * 1000 : t1;
  const UINT64 t2Given = ack.find(59) ? UINT64(ack.get32(59)) * 1000 : t2;
  if (t1Given > 0 && t1Given < t2Given && t2Given < lease) t1 = t1Given, t2 = t2Given;
  t.t1 = start + milliseconds(t1);
  t.t2 = start + milliseconds(t2);
  t.end = start + milliseconds(lease);
  return t;
}

std::string optText(const Dhcp& d, UINT8 tag, size_t cap) {
  const auto* v = d.find(tag);
  if (!v) return {};
  std::string s(v->begin(), v->end());
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  if (s.size() >= cap) s.resize(cap - 1);
  return s;
}

dhcp_param paramsOf(const Dhcp& d) {
  dhcp_param p{};
  p.yiaddr = d.yiaddr;
  p.subnetMask = d.get32(1);
  p.router = d.get32(3);
  p.broadcast = d.get32(28);
  p.server = d.get32(54);
  p.leaseSeconds = d.get32(51);
  const size_t fileLength = strnlen(d.file, sizeof p.file - 1);
  std::memcpy(p.file, d.file, fileLength);
  p.file[fileLength] = 0;
  std::strcpy(p.domainName, optText(d, 15, sizeof p.domainName).c_str());
  std::strcpy(p.netbiosScope, optText(d, 47, sizeof p.netbiosScope).c_str());
  if (const auto* v = d.find(6)) {
    for (size_t i = 0; i + 4 <= v->size() && p.dnsCount < 3; i += 4) p.dns[p.dnsCount++] = get32(v->data() + i);
  }
  return p;
}

bool sameParams(const dhcp_param& a, const dhcp_param& b) {
  return a.yiaddr == b.yiaddr && a.subnetMask == b.subnetMask && a.router == b.router &&
         a.broadcast == b.broadcast && a.leaseSeconds == b.leaseSeconds && a.dnsCount == b.dnsCount &&
         std::memcmp(a.dns, b.dns, sizeof a.dns) == 0 && std::strcmp(a.domainName, b.domainName) == 0 &&
         std::strcmp(a.netbiosScope, b.netbiosScope) == 0 && std::strcmp(a.file, b.file) == 0;
}

void applyAddress(Lease* l) {
  char text[16];
  ipText(l->params.yiaddr, text);
  ifMaskSet(l->ifp->name, l->params.subnetMask);
  ifAddrSet(l->ifp->name, text);
  if (l->params.router) {
    char gw[16];
    ipText(l->params.router, gw);
    routeAdd("0.0.0.0", gw);
  }
}

// RENEWING until T2 (unicast to the lease's server, or broadcast when the lease named none), then
// REBINDING (broadcast) until the lease ends: a REQUEST again after half the time left, at least
// the minimum apart. True with the reply once an ACK or a NAK came; `firstSent`: when the first
// REQUEST went out.
bool renewOrRebind(Lease* l, const LeaseTimes& t, Dhcp* reply, Clock::time_point* firstSent) {
  const milliseconds minimum(std::max(1, dhcpcSettingsGet().renewRetryMinMs));
  UINT32 address, server;
  {
    std::lock_guard g(l->lock);
    address = l->params.yiaddr;
    server = l->params.server;
  }
  *firstSent = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now >= t.end) return false;
    const bool rebinding = now >= t.t2;
    const auto until = rebinding ? t.end : t.t2;
    // ciaddr set, no requested address or server identifier, in both states.
    send(l, DHCPREQUEST, address, 0, server, rebinding || server == 0);
    const auto next = now + std::max<Clock::duration>((until - now) / 2, minimum);
    if (await(l, std::min(next, until), {DHCPACK, DHCPNAK}, reply)) return true;
    if (stopping(l)) return false;
  }
}

void renewLoop(Lease* l) {
  for (;;) {
    LeaseTimes t;
    {
      std::unique_lock g(l->lock);
      t = l->times;
      const auto stop = [l] { return l->stopping; };
      if (t.infinite) {
        l->arrived.wait(g, stop);
        return;
      }
      if (l->arrived.wait_until(g, t.t1, stop)) return;
      l->replies.clear();
    }
    l->xid = UINT32(l->random());
    Dhcp reply;
    Clock::time_point sent;
    const bool got = renewOrRebind(l, t, &reply, &sent);
    int event;
    DhcpcEventHook hook;
    {
      std::lock_guard g(l->lock);
      if (l->stopping) return;
      hook = l->hook;
      if (got && reply.type() == DHCPACK) {
        const dhcp_param fresh = paramsOf(reply);
        const bool same = sameParams(fresh, l->params);
        l->params = fresh;  // a rebinding ACK may come from another server
        l->ack = reply;
        l->times = timesOf(reply, fresh.leaseSeconds, sent);
        if (same) continue;
        event = DHCPC_LEASE_NEW;
      } else {
        l->bound = false;
        event = DHCPC_LEASE_INVALID;
      }
    }
    if (event == DHCPC_LEASE_NEW) applyAddress(l);
    if (hook) hook(event);
    if (event == DHCPC_LEASE_INVALID) return;
  }
}

}  // namespace

void dhcpcSettingsSet(const DhcpcSettings& s) {
  std::lock_guard g(g_lock);
  g_settings = s;
}

DhcpcSettings dhcpcSettingsGet() {
  std::lock_guard g(g_lock);
  return g_settings;
}

void dhcpcOfferWaitRateSet(int (*rate)()) {
  std::lock_guard g(g_lock);
  g_rate = rate;
}

DHCPC_LEASE dhcpcInit(ifnet* ifp, BOOL) {
  if (ifp == nullptr || ifunit(ifp->name) != ifp) return nullptr;
  std::lock_guard g(g_lock);
  if (g_lease) return nullptr;
  auto* l = new Lease;
  l->ifp = ifp;
  l->random.seed(std::random_device{}());
  l->xid = UINT32(l->random());
  l->receiver = netReceiverAdd([l](const UINT8* frame, int length) {
    Udp u;
    Dhcp d;
    if (!parseUdp(frame, length, &u) || u.dstPort != DHCP_CLIENT_PORT || !decodeDhcp(u.payload, &d)) return;
    if (d.op != 2 || d.xid != l->xid || std::memcmp(d.chaddr, l->ifp->hwAddr, 6) != 0) return;
    std::lock_guard lg(l->lock);
    if (d.type() == DHCPACK) std::memcpy(l->serverMac, u.srcMac, 6);
    l->replies.push_back(std::move(d));
    l->arrived.notify_all();
  });
  g_lease = l;
  return l;
}

STATUS dhcpcOptionAdd(DHCPC_LEASE handle, int tag, int length, const UINT8* data) {
  Lease* l = checked(handle);
  if (!l || tag < 1 || tag > 254 || length < 0 || length > 255 || (length && !data)) return ERROR;
  std::lock_guard g(l->lock);
  l->extra.push_back({UINT8(tag), std::vector<UINT8>(data, data + length)});
  return OK;
}

STATUS dhcpcOptionSet(DHCPC_LEASE handle, int tag) {
  Lease* l = checked(handle);
  if (!l || tag < 1 || tag > 254) return ERROR;
  std::lock_guard g(l->lock);
  for (UINT8 t : l->request)
    if (t == tag) return OK;
  l->request.push_back(UINT8(tag));
  return OK;
}

STATUS dhcpcBind(DHCPC_LEASE handle, BOOL) {
  Lease* l = checked(handle);
  if (!l || l->bound) return ERROR;
  int (*rateFn)();
  DhcpcSettings s;
  {
    std::lock_guard g(g_lock);
    rateFn = g_rate ? g_rate : sysClkRateGet;
    s = g_settings;
  }
  {
    std::lock_guard g(l->lock);
    l->replies.clear();
  }
  // The offer wait in ticks at the rate the rate function gives, run on the real tick clock.
  const long offerTicks = long(s.offerWaitSeconds) * rateFn();
  const auto offerLimit = Clock::now() + milliseconds(offerTicks * 1000 / sysClkRateGet());
  Dhcp offer, reply;
  if (!exchange(l, s, offerLimit, [l] { return send(l, DHCPDISCOVER, 0, 0, 0, true) == OK; }, {DHCPOFFER}, &offer))
    return ERROR;
  // The REQUEST keeps the offer's xid, which is the DISCOVER's.
  const auto request = [l, &offer] { return send(l, DHCPREQUEST, 0, offer.yiaddr, offer.get32(54), true) == OK; };
  Clock::time_point requested;
  if (!exchange(l, s, Clock::now() + milliseconds(s.ackWaitMs), request, {DHCPACK, DHCPNAK}, &reply, &requested) ||
      reply.type() != DHCPACK)
    return ERROR;
  {
    std::lock_guard g(l->lock);
    l->ack = reply;
    l->params = paramsOf(reply);
    l->times = timesOf(reply, l->params.leaseSeconds, requested);
    l->bound = true;
  }
  applyAddress(l);
  l->renewTask = taskSpawnFn("tDhcpcStateTask", 56, 0, 10000, [l] {
    renewLoop(l);
    bool free;
    {
      std::lock_guard g(l->lock);
      free = l->selfDelete;
    }
    if (free) delete l;
  });
  return OK;
}

// Other tasks read a lease while its owner may release it: they hold g_lock throughout, so the
// release (which takes g_lock before it frees the lease) waits for them.
STATUS dhcpcParamsGet(DHCPC_LEASE handle, dhcp_param* params) {
  std::lock_guard held(g_lock);
  Lease* l = handle != nullptr && handle == g_lease ? g_lease : nullptr;
  if (!l || !params) return ERROR;
  std::lock_guard g(l->lock);
  if (!l->bound) return ERROR;
  *params = l->params;
  return OK;
}

STATUS dhcpcOptionGet(DHCPC_LEASE handle, int tag, int* length, UINT8* buffer) {
  std::lock_guard held(g_lock);
  Lease* l = handle != nullptr && handle == g_lease ? g_lease : nullptr;
  if (!l || !length || !buffer) return ERROR;
  std::lock_guard g(l->lock);
  const auto* v = l->bound ? l->ack.find(UINT8(tag)) : nullptr;
  if (!v) return ERROR;
  const int n = std::min(*length, int(v->size()));
  std::memcpy(buffer, v->data(), size_t(n));
  *length = n;
  return OK;
}

STATUS dhcpcEventHookAdd(DHCPC_LEASE handle, DhcpcEventHook hook) {
  Lease* l = checked(handle);
  if (!l) return ERROR;
  std::lock_guard g(l->lock);
  l->hook = hook;
  return OK;
}

STATUS dhcpcRelease(DHCPC_LEASE handle) {
  Lease* l;
  {
    std::lock_guard g(g_lock);
    if (handle == nullptr || handle != g_lease) return ERROR;
    l = g_lease;
    g_lease = nullptr;
  }
  netReceiverDelete(l->receiver);
  bool bound;
  {
    std::lock_guard g(l->lock);
    l->stopping = true;
    bound = l->bound;
    l->arrived.notify_all();
  }
  const bool fromRenewal = l->renewTask != 0 && l->renewTask == taskIdSelf();
  if (l->renewTask != 0 && l->renewTask != ERROR && !fromRenewal) taskWaitEnd(l->renewTask, WAIT_FOREVER);
  if (bound) send(l, DHCPRELEASE, l->params.yiaddr, 0, l->params.server, false);
  if (fromRenewal) {
    std::lock_guard g(l->lock);
    l->selfDelete = true;
    return OK;
  }
  delete l;
  return OK;
}
