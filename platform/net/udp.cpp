// UDP sockets: the stack's own over the link's frames, or the backend's.
#include "platform/net/udp.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <array>
#include <map>
#include <mutex>

#include "platform/net/inetWire.h"
#include "platform/net/net_private.h"

namespace {

using namespace inet;
using Clock = std::chrono::steady_clock;

struct Datagram {
  UINT32 address;
  UINT16 port;
  std::vector<UINT8> data;
};

constexpr size_t QUEUE_LIMIT = 64;  // datagrams kept per socket; later ones are dropped

class StackUdp : public UdpService {
 public:
  int open(UINT16 port) override {
    ifnet ifp;
    if (!netIfSnapshot(&ifp)) return -1;
    std::lock_guard g(lock_);
    if (port == 0) {
      for (UINT16 p = 49152; p != 0 && port == 0; ++p)
        if (!bound(p)) port = p;
      if (port == 0) return -1;
    } else if (bound(port)) {
      return -1;
    }
    const int s = next_++;
    sockets_[s].port = port;
    return s;
  }

  STATUS sendTo(int socket, UINT32 address, UINT16 port, const void* data, int length) override {
    ifnet ifp;
    if (!netIfSnapshot(&ifp) || !(ifp.flags & IFF_UP) || ifp.addr == 0 || length < 0 || length > 1472)
      return ERROR;
    UINT16 local;
    {
      std::lock_guard g(lock_);
      auto it = sockets_.find(socket);
      if (it == sockets_.end()) return ERROR;
      local = it->second.port;
    }
    Udp u{};
    std::memcpy(u.srcMac, ifp.hwAddr, 6);
    const bool broadcast = address == 0xFFFFFFFF || (ifp.mask && (address | ifp.mask) == 0xFFFFFFFF);
    if (broadcast) {
      std::memset(u.dstMac, 0xFF, 6);
    } else {
      UINT32 hop = address;
      if (ifp.mask && (address & ifp.mask) != (ifp.addr & ifp.mask)) hop = routeDefaultGateway();
      if (hop == 0 || !resolve(ifp, hop, u.dstMac)) return ERROR;
    }
    u.srcIp = ifp.addr;
    u.dstIp = address;
    u.srcPort = local;
    u.dstPort = port;
    u.payload.assign(static_cast<const UINT8*>(data), static_cast<const UINT8*>(data) + length);
    const std::vector<UINT8> frame = buildUdp(u);
    return etherOutput(ifunit(ifp.name), frame.data(), int(frame.size()));
  }

  int recvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs) override {
    std::unique_lock g(lock_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      auto it = sockets_.find(socket);
      if (it == sockets_.end() || buffer == nullptr || length < 0) return -1;
      if (!it->second.queue.empty()) {
        Datagram d = std::move(it->second.queue.front());
        it->second.queue.pop_front();
        const int n = std::min(length, int(d.data.size()));
        std::memcpy(buffer, d.data.data(), size_t(n));
        if (address) *address = d.address;
        if (port) *port = d.port;
        return n;
      }
      if (cv_.wait_until(g, deadline) == std::cv_status::timeout) {
        it = sockets_.find(socket);
        if (it == sockets_.end()) return -1;
        if (it->second.queue.empty()) return 0;
      }
    }
  }

  STATUS close(int socket) override {
    std::lock_guard g(lock_);
    const bool had = sockets_.erase(socket) == 1;
    cv_.notify_all();
    return had ? OK : ERROR;
  }

  UINT16 localPort(int socket) {
    std::lock_guard g(lock_);
    auto it = sockets_.find(socket);
    return it == sockets_.end() ? 0 : it->second.port;
  }

  void input(const UINT8* f, int length) {
    if (length >= 42 && get16(f + 12) == 0x0806) {
      std::lock_guard g(lock_);
      const UINT32 spa = get32(f + 28);
      if (spa != 0) {
        std::array<UINT8, 6> mac;
        std::memcpy(mac.data(), f + 22, 6);
        arp_[spa] = mac;
        cv_.notify_all();
      }
      return;
    }
    Udp u;
    ifnet ifp;
    if (!parseUdp(f, length, &u) || !netIfSnapshot(&ifp) || ifp.addr == 0 || !(ifp.flags & IFF_UP)) return;
    const bool forUs = u.dstIp == ifp.addr || u.dstIp == 0xFFFFFFFF ||
                       (ifp.mask && (u.dstIp | ifp.mask) == 0xFFFFFFFF && (u.dstIp & ifp.mask) == (ifp.addr & ifp.mask));
    if (!forUs) return;
    std::lock_guard g(lock_);
    for (auto& [id, s] : sockets_) {
      if (s.port != u.dstPort) continue;
      if (s.queue.size() < QUEUE_LIMIT) s.queue.push_back({u.srcIp, u.srcPort, std::move(u.payload)});
      cv_.notify_all();
      return;
    }
  }

  void reset() {
    std::lock_guard g(lock_);
    sockets_.clear();
    arp_.clear();
    cv_.notify_all();
  }

 private:
  struct Socket {
    UINT16 port = 0;
    std::deque<Datagram> queue;
  };

  bool bound(UINT16 port) const {
    for (const auto& [id, s] : sockets_)
      if (s.port == port) return true;
    return false;
  }

  // ARP resolution: a request, then waits for the reply (two more requests within the limit).
  bool resolve(const ifnet& ifp, UINT32 address, UINT8 mac[6]) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ARP_RESOLVE_MS);
    std::unique_lock g(lock_);
    for (int attempt = 0;; ++attempt) {
      if (auto it = arp_.find(address); it != arp_.end()) {
        std::memcpy(mac, it->second.data(), 6);
        return true;
      }
      if (Clock::now() >= deadline) return false;
      if (attempt < 3) {
        g.unlock();
        UINT8 f[42];
        std::memset(f, 0xFF, 6);
        std::memcpy(f + 6, ifp.hwAddr, 6);
        put16(f + 12, 0x0806);
        put16(f + 14, 1);
        put16(f + 16, 0x0800);
        f[18] = 6, f[19] = 4;
        put16(f + 20, 1);
        std::memcpy(f + 22, ifp.hwAddr, 6);
        put32(f + 28, ifp.addr);
        std::memset(f + 32, 0, 6);
        put32(f + 38, address);
        etherOutput(ifunit(ifp.name), f, int(sizeof f));
        g.lock();
      }
      cv_.wait_for(g, std::chrono::milliseconds(ARP_RESOLVE_MS / 3));
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::map<int, Socket> sockets_;
  std::map<UINT32, std::array<UINT8, 6>> arp_;
  int next_ = 1;
};

StackUdp& stackUdp() {
  static StackUdp s;
  return s;
}

}  // namespace

void netUdpInput(const UINT8* frame, int length) { stackUdp().input(frame, length); }
void netUdpReset() { stackUdp().reset(); }

int udpOpen(UINT16 port) {
  if (UdpService* s = netLinkUdpService()) return s->open(port);
  return stackUdp().open(port);
}
STATUS udpSendTo(int socket, UINT32 address, UINT16 port, const void* data, int length) {
  if (UdpService* s = netLinkUdpService()) return s->sendTo(socket, address, port, data, length);
  return stackUdp().sendTo(socket, address, port, data, length);
}
int udpRecvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs) {
  if (UdpService* s = netLinkUdpService()) return s->recvFrom(socket, buffer, length, address, port, timeoutMs);
  return stackUdp().recvFrom(socket, buffer, length, address, port, timeoutMs);
}
STATUS udpClose(int socket) {
  if (UdpService* s = netLinkUdpService()) return s->close(socket);
  return stackUdp().close(socket);
}
UINT16 udpLocalPort(int socket) {
  if (netLinkUdpService()) return 0;
  return stackUdp().localPort(socket);
}
