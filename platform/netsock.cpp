#include "platform/netsock.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool set(int socket, int level, int option, int value) {
  return ::setsockopt(socket, level, option, &value, sizeof value) == 0;
}

}  // namespace

STATUS netTcpNoDelay(int socket) {
  return set(socket, IPPROTO_TCP, TCP_NODELAY, 1) ? OK : ERROR;
}

std::atomic<int> tcp_keepidle{0};

STATUS netTcpKeepAlive(int socket, int idleSeconds) {
  const int stack = tcp_keepidle.load();
  const int seconds = stack > 0 ? (stack + 1) / 2
                      : idleSeconds < 0 ? NET_KEEPALIVE_DEFAULT_SECONDS
                                        : idleSeconds;
  const int idle = std::clamp(seconds, 1, 32767);
  if (!set(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) return ERROR;
  if (!set(socket, IPPROTO_TCP, TCP_KEEPIDLE, idle) ||
      !set(socket, IPPROTO_TCP, TCP_KEEPINTVL, NET_KEEPALIVE_INTERVAL) ||
      !set(socket, IPPROTO_TCP, TCP_KEEPCNT, NET_KEEPALIVE_PROBES))
    return ERROR;
  const int userTimeoutMs = (idle + NET_KEEPALIVE_INTERVAL * NET_KEEPALIVE_PROBES) * 1000;
  return set(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs) ? OK : ERROR;
}

void netTcpQuickAck(int socket) { set(socket, IPPROTO_TCP, TCP_QUICKACK, 1); }

// An even nonzero value: the pending ACK is pushed out and the socket goes back to delayed
// (interactive) acknowledgement in the same call.
void netTcpAckNow(int socket) { set(socket, IPPROTO_TCP, TCP_QUICKACK, 2); }

ssize_t netRecv(int socket, void* buffer, size_t length, int flags) {
  const ssize_t n = ::recv(socket, buffer, length, flags);
  if (n > 0) netTcpQuickAck(socket);
  return n;
}
