// The interface, routes, host table, hooks and the stack's ARP responder.
#include "platform/net/netif.h"

#include "platform/net/inetWire.h"
#include "platform/net/net_private.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Route {
  UINT32 destination;
  UINT32 gateway;
};

struct Stack {
  std::mutex lock;
  NetLink* link = nullptr;
  ifnet ifp{};
  UINT8 mac[ETHER_ADDR_LEN] = {};
  std::vector<Route> routes;
  std::map<std::string, UINT32> hosts;
  std::vector<EtherInputHook> hooks;
  std::map<int, NetReceiver> receivers;
  int nextReceiver = 1;
};

Stack& stack() {
  static Stack s;
  return s;
}

using inet::parseDotted;

// Caller holds the lock.
ifnet* findLocked(const char* name) {
  Stack& s = stack();
  if (!s.ifp.attached || name == nullptr || std::strcmp(name, s.ifp.name) != 0) return nullptr;
  return &s.ifp;
}

UINT16 be16(const UINT8* p) { return UINT16(p[0] << 8 | p[1]); }
UINT32 be32(const UINT8* p) { return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3]; }

// Answers an ARP request for the own address while the interface is up.
void arpRespond(const UINT8* f, int length) {
  if (length < 42 || be16(f + 12) != ETHERTYPE_ARP || be16(f + 20) != 1) return;
  UINT8 reply[42];
  NetLink* link;
  {
    Stack& s = stack();
    std::lock_guard g(s.lock);
    if (!s.ifp.attached || !(s.ifp.flags & IFF_UP) || s.ifp.addr == 0 || be32(f + 38) != s.ifp.addr)
      return;
    std::memcpy(reply, f + 6, 6);
    std::memcpy(reply + 6, s.ifp.hwAddr, 6);
    reply[12] = 0x08, reply[13] = 0x06;
    std::memcpy(reply + 14, f + 14, 6);
    reply[20] = 0, reply[21] = 2;
    std::memcpy(reply + 22, s.ifp.hwAddr, 6);
    for (int i = 0; i < 4; ++i) reply[28 + i] = UINT8(s.ifp.addr >> (24 - 8 * i));
    std::memcpy(reply + 32, f + 22, 10);
    link = s.link;
  }
  if (link) link->transmit(reply, int(sizeof reply));
}

// Tells the backend about the interface after a change (outside the stack's lock).
void notifyInterface() {
  NetLink* link;
  ifnet copy;
  {
    std::lock_guard g(stack().lock);
    if (!stack().ifp.attached) return;
    link = stack().link;
    copy = stack().ifp;
  }
  if (link) link->interfaceChanged(copy);
}

void notifyRoute() {
  NetLink* link;
  ifnet copy;
  UINT32 gw = 0;
  {
    std::lock_guard g(stack().lock);
    if (!stack().ifp.attached) return;
    link = stack().link;
    copy = stack().ifp;
    for (const Route& r : stack().routes)
      if (r.destination == 0) gw = r.gateway;
  }
  if (link) link->defaultRouteChanged(copy, gw);
}

}  // namespace

void netLinkSet(NetLink* link) {
  std::lock_guard g(stack().lock);
  stack().link = link;
}

void netStackReset() {
  Stack& s = stack();
  std::lock_guard g(s.lock);
  s.ifp = ifnet{};
  s.routes.clear();
  s.hosts.clear();
  s.hooks.clear();
  s.receivers.clear();
  netUdpReset();
}

void netInput(const UINT8* frame, int length) {
  Stack& s = stack();
  std::vector<EtherInputHook> hooks;
  std::vector<NetReceiver> receivers;
  ifnet* ifp;
  {
    std::lock_guard g(s.lock);
    if (!s.ifp.attached) return;
    if (frame == nullptr || length < 14) {
      ++s.ifp.ierrors;
      return;
    }
    ++s.ifp.ipackets;
    if (frame[0] & 1) ++s.ifp.imcasts;
    hooks = s.hooks;
    for (auto& [id, r] : s.receivers) receivers.push_back(r);
    ifp = &s.ifp;
  }
  std::vector<char> copy(frame, frame + length);
  for (EtherInputHook h : hooks) {
    if (h(ifp, copy.data(), length) != 0) return;
  }
  arpRespond(frame, length);
  netUdpInput(frame, length);
  for (auto& r : receivers) r(frame, length);
}

bool netIfSnapshot(ifnet* out) {
  std::lock_guard g(stack().lock);
  if (!stack().ifp.attached) return false;
  *out = stack().ifp;
  return true;
}

UdpService* netLinkUdpService() {
  std::lock_guard g(stack().lock);
  return stack().link ? stack().link->udpService() : nullptr;
}

bool muxDevExists(const char* device, int unit) {
  std::lock_guard g(stack().lock);
  return stack().link != nullptr && device != nullptr && stack().link->deviceExists(device, unit);
}

void netIfHwAddrSet(const UINT8 mac[ETHER_ADDR_LEN]) {
  std::lock_guard g(stack().lock);
  std::memcpy(stack().mac, mac, ETHER_ADDR_LEN);
}

static STATUS ipAttachImpl(int unit, const char* device) {
  Stack& s = stack();
  std::lock_guard g(s.lock);
  if (s.link == nullptr || device == nullptr || !s.link->deviceExists(device, unit)) return ERROR;
  char name[sizeof s.ifp.name];
  if (std::snprintf(name, sizeof name, "%s%d", device, unit) >= int(sizeof name)) return ERROR;
  if (s.ifp.attached && std::strcmp(s.ifp.name, name) == 0) return OK;  // attached already
  s.ifp = ifnet{};
  std::memcpy(s.ifp.name, name, sizeof name);
  std::memcpy(s.ifp.hwAddr, s.mac, ETHER_ADDR_LEN);
  s.ifp.flags = IFF_UP;
  s.ifp.attached = true;
  return OK;
}

STATUS ipAttach(int unit, const char* device) {
  const STATUS st = ipAttachImpl(unit, device);
  if (st == OK) notifyInterface();
  return st;
}

ifnet* ifunit(const char* name) {
  std::lock_guard g(stack().lock);
  return findLocked(name);
}

static STATUS ifFlagChangeImpl(const char* name, int flags, BOOL on) {
  std::lock_guard g(stack().lock);
  ifnet* ifp = findLocked(name);
  if (!ifp) return ERROR;
  ifp->flags = on ? (ifp->flags | flags) : (ifp->flags & ~flags);
  return OK;
}

STATUS ifFlagChange(const char* name, int flags, BOOL on) {
  const STATUS st = ifFlagChangeImpl(name, flags, on);
  if (st == OK) notifyInterface();
  return st;
}

static STATUS ifMaskSetImpl(const char* name, UINT32 mask) {
  std::lock_guard g(stack().lock);
  ifnet* ifp = findLocked(name);
  if (!ifp) return ERROR;
  ifp->mask = mask;
  return OK;
}

STATUS ifMaskSet(const char* name, UINT32 mask) {
  const STATUS st = ifMaskSetImpl(name, mask);
  if (st == OK) notifyInterface();
  return st;
}

static STATUS ifAddrSetImpl(const char* name, const char* address) {
  UINT32 a;
  if (!parseDotted(address, &a)) return ERROR;
  std::lock_guard g(stack().lock);
  ifnet* ifp = findLocked(name);
  if (!ifp) return ERROR;
  ifp->addr = a;
  return OK;
}

STATUS ifAddrSet(const char* name, const char* address) {
  const STATUS st = ifAddrSetImpl(name, address);
  if (st == OK) notifyInterface();
  return st;
}

STATUS ifAddrGet(const char* name, char* buf) {
  std::lock_guard g(stack().lock);
  ifnet* ifp = findLocked(name);
  if (!ifp || ifp->addr == 0 || buf == nullptr) return ERROR;
  inet::formatDotted(ifp->addr, buf);
  return OK;
}

static STATUS ifRouteDeleteImpl(const char* name) {
  std::lock_guard g(stack().lock);
  ifnet* ifp = findLocked(name);
  if (!ifp) return ERROR;
  stack().routes.clear();
  ifp->addr = 0;
  ifp->mask = 0;
  return OK;
}

static STATUS routeAddImpl(const char* destination, const char* gateway) {
  UINT32 d, gw;
  if (!parseDotted(destination, &d) || !parseDotted(gateway, &gw)) return ERROR;
  std::lock_guard g(stack().lock);
  if (!stack().ifp.attached) return ERROR;
  for (Route& r : stack().routes) {
    if (r.destination == d) {
      r.gateway = gw;
      return OK;
    }
  }
  stack().routes.push_back({d, gw});
  return OK;
}

STATUS ifRouteDelete(const char* name) {
  const STATUS st = ifRouteDeleteImpl(name);
  if (st == OK) {
    notifyRoute();
    notifyInterface();
  }
  return st;
}

STATUS routeAdd(const char* destination, const char* gateway) {
  const STATUS st = routeAddImpl(destination, gateway);
  if (st == OK) notifyRoute();
  return st;
}

UINT32 routeDefaultGateway() {
  std::lock_guard g(stack().lock);
  for (const Route& r : stack().routes)
    if (r.destination == 0) return r.gateway;
  return 0;
}

int routeCount() {
  std::lock_guard g(stack().lock);
  return int(stack().routes.size());
}

STATUS hostAdd(const char* name, const char* address) {
  UINT32 a;
  if (name == nullptr || name[0] == '\0' || std::strlen(name) >= MAX_HOST_NAME || !parseDotted(address, &a))
    return ERROR;
  std::lock_guard g(stack().lock);
  stack().hosts[name] = a;
  return OK;
}

UINT32 hostGetByName(const char* name) {
  std::lock_guard g(stack().lock);
  auto it = stack().hosts.find(name ? name : "");
  return it == stack().hosts.end() ? 0 : it->second;
}

void hostTblClear() {
  std::lock_guard g(stack().lock);
  stack().hosts.clear();
}

STATUS etherInputHookAdd(EtherInputHook hook) {
  if (hook == nullptr) return ERROR;
  std::lock_guard g(stack().lock);
  for (EtherInputHook h : stack().hooks)
    if (h == hook) return OK;
  stack().hooks.push_back(hook);
  return OK;
}

STATUS etherInputHookDelete(EtherInputHook hook) {
  std::lock_guard g(stack().lock);
  auto& hooks = stack().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (*it == hook) {
      hooks.erase(it);
      return OK;
    }
  }
  return ERROR;
}

STATUS etherOutput(ifnet* ifp, const UINT8* frame, int length) {
  NetLink* link;
  {
    std::lock_guard g(stack().lock);
    if (ifp != &stack().ifp || !ifp->attached || !(ifp->flags & IFF_UP) || frame == nullptr || length < 14)
      return ERROR;
    link = stack().link;
  }
  const STATUS sent = link ? link->transmit(frame, length) : ERROR;
  std::lock_guard g(stack().lock);
  if (sent == OK) {
    ++ifp->opackets;
    if (frame[0] & 1) ++ifp->omcasts;
  } else {
    ++ifp->oerrors;
  }
  return sent;
}

STATUS miiRegRead(int reg, UINT16* value) {
  NetLink* link;
  {
    std::lock_guard g(stack().lock);
    link = stack().link;
  }
  return link && value ? link->phyRead(reg, value) : ERROR;
}

int netReceiverAdd(NetReceiver receiver) {
  std::lock_guard g(stack().lock);
  const int id = stack().nextReceiver++;
  stack().receivers[id] = std::move(receiver);
  return id;
}

void netReceiverDelete(int id) {
  std::lock_guard g(stack().lock);
  stack().receivers.erase(id);
}
