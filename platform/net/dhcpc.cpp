// DHCP client: one lease, its bind exchange and its renewal task.
#include "platform/net/dhcpc.h"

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

struct Lease {
  ifnet* ifp = nullptr;
  std::vector<std::pair<UINT8, std::vector<UINT8>>> extra;
  std::vector<UINT8> request;
  UINT32 xid = 0;
  bool bound = false;
  dhcp_param params{};
  Dhcp ack;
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

// Waits for a reply of one of the wanted types; false on time-out or stop.
bool await(Lease* l, int ms, std::initializer_list<int> types, Dhcp* out) {
  std::unique_lock g(l->lock);
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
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

void renewLoop(Lease* l) {
  for (;;) {
    UINT32 leaseSeconds;
    {
      std::unique_lock g(l->lock);
      leaseSeconds = l->params.leaseSeconds ? l->params.leaseSeconds : 3600;
      const auto t1 = std::chrono::milliseconds(UINT64(leaseSeconds) * 500);
      if (l->arrived.wait_for(g, t1, [l] { return l->stopping; })) return;
      l->replies.clear();
    }
    // RENEWING: unicast to the server that gave the lease, ciaddr set, no server identifier.
    // (Broadcast when the lease named no server.)
    send(l, DHCPREQUEST, l->params.yiaddr, 0, l->params.server, l->params.server == 0);
    Dhcp reply;
    int event;
    DhcpcEventHook hook;
    bool got = await(l, dhcpcSettingsGet().renewWaitMs, {DHCPACK, DHCPNAK}, &reply);
    {
      std::lock_guard g(l->lock);
      if (l->stopping) return;
      hook = l->hook;
      if (got && reply.type() == DHCPACK) {
        const dhcp_param fresh = paramsOf(reply);
        if (sameParams(fresh, l->params)) continue;
        l->params = fresh;
        l->ack = reply;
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
  l->xid = std::random_device{}();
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
  if (send(l, DHCPDISCOVER, 0, 0, 0, true) != OK) return ERROR;
  // The offer wait in ticks at the rate the rate function gives, run on the real tick clock.
  const long offerTicks = long(s.offerWaitSeconds) * rateFn();
  const int offerMs = int(offerTicks * 1000 / sysClkRateGet());
  Dhcp offer, reply;
  if (!await(l, offerMs, {DHCPOFFER}, &offer)) return ERROR;
  if (send(l, DHCPREQUEST, 0, offer.yiaddr, offer.get32(54), true) != OK) return ERROR;
  if (!await(l, s.ackWaitMs, {DHCPACK, DHCPNAK}, &reply) || reply.type() != DHCPACK) return ERROR;
  {
    std::lock_guard g(l->lock);
    l->ack = reply;
    l->params = paramsOf(reply);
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
