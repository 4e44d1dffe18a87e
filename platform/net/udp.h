// UDP sockets on the LAN interface (the name services' datagrams). Each socket is bound to one
// local port on the interface, may send to broadcast addresses and receives unicast datagrams for
// the interface's address and broadcasts. On the simulated link the stack carries them itself
// (ARP resolution for unicast, through the default route off the subnet); a backend on a real
// interface uses kernel sockets bound to that interface.
#pragma once
#include "platform/vxtypes.h"

class UdpService {
 public:
  virtual ~UdpService() = default;
  virtual int open(UINT16 port) = 0;
  virtual STATUS sendTo(int socket, UINT32 address, UINT16 port, const void* data, int length) = 0;
  virtual int recvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs) = 0;
  virtual STATUS close(int socket) = 0;
};

// A socket on `port` (0: a free port of its own); -1 when the port is taken or there is no
// attached interface.
int udpOpen(UINT16 port);
// Sends one datagram; ERROR when the interface is down or has no address, or a unicast
// destination does not answer ARP (within ARP_RESOLVE_MS).
STATUS udpSendTo(int socket, UINT32 address, UINT16 port, const void* data, int length);
// Waits up to timeoutMs for a datagram: its length (cut to `length`), 0 on time-out, -1 on error.
int udpRecvFrom(int socket, void* buffer, int length, UINT32* address, UINT16* port, int timeoutMs);
STATUS udpClose(int socket);
// The local port of a socket, or 0.
UINT16 udpLocalPort(int socket);

constexpr int ARP_RESOLVE_MS = 1000;
