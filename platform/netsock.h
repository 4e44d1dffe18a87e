// TCP options of the platform's socket layer, shared by every TCP service (raw socket, telnet,
// VXI-11, HTTP, the log sink): one place that decides how a service's connected sockets behave.
//
// - No Nagle delay (TCP_NODELAY): a response leaves as soon as it is written.
// - Immediate acknowledgement (TCP_QUICKACK): no received segment waits for a delayed ACK, so a
//   client that writes a command and then a query with Nagle on is not held back. Linux leaves
//   quick-ack mode on its own, so receivers re-arm it: netRecv after every receive. A receiver
//   that answers at once lets the answer carry the ACK instead and sends the pending ACK itself
//   (netTcpAckNow) for input that no answer will follow, or did not follow before it waits for
//   more: one segment per query and answer rather than two.
// - Keep-alive: a peer that vanishes without closing (power loss, a pulled cable) is noticed and
//   its connection ends, while an idle live peer answers the probes and keeps it. With an idle
//   time of T seconds the first probe goes out after T idle seconds, then one every
//   NET_KEEPALIVE_INTERVAL seconds; after NET_KEEPALIVE_PROBES unanswered probes the connection
//   fails. Data left unacknowledged for as long fails it as well (TCP_USER_TIMEOUT), since
//   probes are not sent while data is in flight.
//
// Calls return OK or ERROR with errno set; none blocks.
#pragma once
#include <atomic>
#include <cstddef>
#include <sys/types.h>

#include "platform/vxtypes.h"

// The services' keep-alive idle time until the LAN settings provide one.
constexpr int NET_KEEPALIVE_DEFAULT_SECONDS = 60;
constexpr int NET_KEEPALIVE_INTERVAL = 10;
constexpr int NET_KEEPALIVE_PROBES = 5;

// The stack's idle time before keep-alive probes, in half-seconds, as the LAN settings set it.
// Once positive it is the idle time of every keep-alive socket; 0 (the start value) lets each
// socket keep its own.
extern std::atomic<int> tcp_keepidle;

STATUS netTcpNoDelay(int socket);
// Keep-alive on the socket. The idle time is the stack's (tcp_keepidle) when set, else
// idleSeconds; a negative one without the stack's takes NET_KEEPALIVE_DEFAULT_SECONDS. At least
// 1 second; larger values are capped by the host.
STATUS netTcpKeepAlive(int socket, int idleSeconds);
// Arms quick acknowledgement: a pending ACK leaves now, and the next segments are acknowledged
// at once. Failures are ignored (the option only shortens latency).
void netTcpQuickAck(int socket);
// Sends a pending ACK now and keeps delayed acknowledgement, so that the ACK of the next input
// can still ride on its answer. Call it only with an ACK owed: without one it leaves quick-ack
// mode armed. Failures are ignored.
void netTcpAckNow(int socket);
// recv, then netTcpQuickAck when bytes arrived.
ssize_t netRecv(int socket, void* buffer, size_t length, int flags);
