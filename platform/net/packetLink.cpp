#include "platform/net/packetLink.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
sockaddr inAddr(UINT32 a) {
  sockaddr sa{};
  auto* in = reinterpret_cast<sockaddr_in*>(&sa);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(a);
  return sa;
}
}  // namespace

PacketLink::PacketLink(std::string name) : name_(std::move(name)) {}

PacketLink::~PacketLink() {
  if (receiver_.joinable()) {
    const char b = 0;
    (void)!write(stopPipe_[1], &b, 1);
    receiver_.join();
  }
  for (int fd : {packet_, control_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) close(fd);
}

bool PacketLink::open(std::string& error) {
  index_ = int(if_nametoindex(name_.c_str()));
  if (index_ == 0 || name_.size() >= IFNAMSIZ) {
    error = "no interface " + name_;
    return false;
  }
  control_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  packet_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (control_ < 0 || packet_ < 0 || pipe(stopPipe_) != 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_ll ll{};
  ll.sll_family = AF_PACKET;
  ll.sll_protocol = htons(ETH_P_ALL);
  ll.sll_ifindex = index_;
  if (bind(packet_, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
    error = std::string("bind: ") + std::strerror(errno);
    return false;
  }
  packet_mreq mr{};
  mr.mr_ifindex = index_;
  mr.mr_type = PACKET_MR_PROMISC;
  setsockopt(packet_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr);
  // The interface starts up, so that its carrier shows.
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name_.c_str(), IFNAMSIZ - 1);
  if (ioctl(control_, SIOCGIFFLAGS, &ifr) == 0) {
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    ioctl(control_, SIOCSIFFLAGS, &ifr);
  }
  receiver_ = std::thread([this] { receiveLoop(); });
  return true;
}

void PacketLink::receiveLoop() {
  std::vector<UINT8> buf(2048);
  for (;;) {
    pollfd fds[2] = {{packet_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    sockaddr_ll from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(packet_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
    netInput(buf.data(), int(n));
  }
}

bool PacketLink::deviceExists(const char* device, int unit) {
  return std::strcmp(device, "emac") == 0 && unit == 0 && if_nametoindex(name_.c_str()) != 0;
}

STATUS PacketLink::phyRead(int reg, UINT16* value) {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name_.c_str(), IFNAMSIZ - 1);
  if (ioctl(control_, SIOCGIFFLAGS, &ifr) != 0) return ERROR;
  const bool running = ifr.ifr_flags & IFF_RUNNING;
  *value = reg == 1 ? UINT16(0x7809 | (running ? 0x0024 : 0)) : reg == 5 ? UINT16(running ? 0x01E1 : 0) : 0;
  return OK;
}

STATUS PacketLink::transmit(const UINT8* frame, int length) {
  return send(packet_, frame, size_t(length), 0) == length ? OK : ERROR;
}

void PacketLink::interfaceChanged(const ifnet& ifp) {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name_.c_str(), IFNAMSIZ - 1);
  if (ioctl(control_, SIOCGIFFLAGS, &ifr) == 0) {
    const short want = short((ifp.flags & IFF_UP) ? (ifr.ifr_flags | IFF_UP) : (ifr.ifr_flags & ~IFF_UP));
    if (want != ifr.ifr_flags) {
      ifr.ifr_flags = want;
      ioctl(control_, SIOCSIFFLAGS, &ifr);
    }
  }
  // Address 0 removes the kernel interface's address.
  std::memset(&ifr.ifr_ifru, 0, sizeof ifr.ifr_ifru);
  ifr.ifr_addr = inAddr(ifp.addr);
  ioctl(control_, SIOCSIFADDR, &ifr);
  if (ifp.addr != 0 && ifp.mask != 0) {
    ifr.ifr_netmask = inAddr(ifp.mask);
    ioctl(control_, SIOCSIFNETMASK, &ifr);
  }
  if (ifp.addr != 0 && routeGateway_.load() != 0) defaultRouteChanged(ifp, routeGateway_.load());
}

void PacketLink::defaultRouteChanged(const ifnet& ifp, UINT32 gateway) {
  routeGateway_ = gateway;
  rtentry rt{};
  rt.rt_dst = inAddr(0);
  rt.rt_genmask = inAddr(0);
  char dev[IFNAMSIZ];
  std::strncpy(dev, name_.c_str(), IFNAMSIZ - 1);
  dev[IFNAMSIZ - 1] = '\0';
  rt.rt_dev = dev;
  ioctl(control_, SIOCDELRT, &rt);
  if (gateway == 0 || ifp.addr == 0) return;
  rt.rt_flags = RTF_UP;
  if (gateway != ifp.addr) {  // through the own address: a route on the link
    rt.rt_gateway = inAddr(gateway);
    rt.rt_flags |= RTF_GATEWAY;
  }
  ioctl(control_, SIOCADDRT, &rt);
}

int KernelUdp::open(UINT16 port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, name_.c_str(), socklen_t(name_.size())) != 0) {
    ::close(s);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

STATUS KernelUdp::sendTo(int socket, UINT32 address, UINT16 port, const void* data, int length) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return sendto(socket, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == length ? OK : ERROR;
}

int KernelUdp::recvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs) {
  pollfd p{socket, POLLIN, 0};
  const int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (r <= 0) return r == 0 ? 0 : -1;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const ssize_t n = recvfrom(socket, buffer, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return -1;
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return int(n);
}

STATUS KernelUdp::close(int socket) { return ::close(socket) == 0 ? OK : ERROR; }
