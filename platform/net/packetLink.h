// The link backend on a real interface of the current network namespace: frames through an
// AF_PACKET socket bound to the interface (promiscuous, so frames for the meter's own hardware
// address arrive whatever the kernel interface's is), the PHY's link bit from the interface's
// running flag, and the stack's flags, address, mask and default route applied to the kernel
// interface with ioctl. Only for use inside a network namespace made for the purpose.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/netif.h"
#include "platform/net/udp.h"

// Kernel UDP sockets bound to the interface (broadcast allowed).
class KernelUdp : public UdpService {
 public:
  explicit KernelUdp(std::string interfaceName) : name_(std::move(interfaceName)) {}
  int open(UINT16 port) override;
  STATUS sendTo(int socket, UINT32 address, UINT16 port, const void* data, int length) override;
  int recvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs) override;
  STATUS close(int socket) override;

 private:
  std::string name_;
};

class PacketLink : public NetLink {
 public:
  explicit PacketLink(std::string interfaceName);
  ~PacketLink() override;
  // Opens the socket and starts the receiver; false with `error` set on failure.
  bool open(std::string& error);

  bool deviceExists(const char* device, int unit) override;
  STATUS phyRead(int reg, UINT16* value) override;
  STATUS transmit(const UINT8* frame, int length) override;
  void interfaceChanged(const ifnet& ifp) override;
  void defaultRouteChanged(const ifnet& ifp, UINT32 gateway) override;
  UdpService* udpService() override { return &udp_; }

 private:
  void receiveLoop();
  std::string name_;
  int index_ = 0;
  int packet_ = -1;
  int control_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread receiver_;
  std::atomic<UINT32> routeGateway_{0};
  KernelUdp udp_{name_};
};
