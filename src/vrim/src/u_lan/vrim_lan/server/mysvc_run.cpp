// Transports and service loop of one client thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <type_traits>

#include "src/noxdrv/open.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace {

void track(thread_data* td, int fd, SVCXPRT* x) {
  FD_SET(fd, &td->fds);
  td->xprts[fd] = x;
  if (fd > td->top_fd) td->top_fd = fd;
}

void forget(thread_data* td, int fd) {
  FD_CLR(fd, &td->fds);
  td->xprts[fd] = nullptr;
  while (td->top_fd >= 0 && !FD_ISSET(td->top_fd, &td->fds)) --td->top_fd;
}

void destroyTransport(thread_data* td, int fd) {
  if (SVCXPRT* x = td->xprts[fd]) svc_destroy(x);
  forget(td, fd);
}

// An abort listener on the services' address and an ephemeral port.
int abortSocket() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, inet_getServerBindAddress(), &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 5) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The run time destroys a connection's transport itself when it finds the stream ended. Its
// destroy operation is wrapped so that the client thread learns of it (it runs in that thread).
using TransportOps = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
thread_local int t_destroyedFd = -1;
const TransportOps* g_connectionOps = nullptr;
TransportOps g_watchedOps;
std::once_flag g_watchOnce;

void watchedDestroy(SVCXPRT* x) {
  t_destroyedFd = x->xp_fd;
  g_connectionOps->xp_destroy(x);
}

SVCXPRT* watched(SVCXPRT* x) {
  if (x == nullptr) return x;
  std::call_once(g_watchOnce, [x] {
    g_connectionOps = x->xp_ops;
    g_watchedOps = *x->xp_ops;
    g_watchedOps.xp_destroy = watchedDestroy;
  });
  if (x->xp_ops == g_connectionOps) x->xp_ops = &g_watchedOps;
  return x;
}

// One request of a ready connection, or the end of its stream.
void serveOne(thread_data* td, int fd) {
  t_destroyedFd = -1;
  svc_getreq_common(fd);
  if (t_destroyedFd == fd) forget(td, fd);
}

}  // namespace

bool lan_register_programs(SVCXPRT* transport) {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [transport] {
    const lan_programs p = lan_get_programs();
    ok = svc_register(transport, p.async, LAN_VERSION, lan_async_1, 0) &&
         svc_register(transport, DEVICE_ASYNC, LAN_VERSION, device_async_1, 0) &&
         svc_register(transport, p.core, LAN_VERSION, lan_core_1, 0) &&
         svc_register(transport, DEVICE_CORE, LAN_VERSION, device_core_1, 0);
  });
  return ok;
}

int32_t svc_core_init() {
  thread_data* td = lan_thread_data();
  const int as = abortSocket();
  SVCXPRT* abortX = as < 0 ? nullptr : svctcp_create(as, 0, 0);
  if (abortX == nullptr) {
    if (as >= 0) close(as);
    lan_log_error("unable to create async transport, svctcp_create() failed", 17);
    return 17;
  }
  td->abort_xprt = abortX;
  track(td, as, abortX);
  if (!lan_register_programs(abortX)) {
    lan_log_error("unable to register async service, svc_register() failed", 17);
    return 17;
  }
  SVCXPRT* core = watched(svcfd_create(td->sock, 0, 0));
  if (core == nullptr) {
    lan_log_error("unable to create sync transport, svcfd_create() failed", 17);
    return 17;
  }
  td->core_xprt = core;
  track(td, td->sock, core);
  return 0;
}

int32_t lan_core_create() {
  thread_data* td = lan_thread_data();
  const int32_t r = svc_core_init();
  if (r != 0) {
    lan_log_error("failure in svc_core_init", r);
    return r;
  }
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(td->abort_xprt->xp_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    td->abort_port = ntohs(a.sin_port);
  return 0;
}

// Destroys only this client's transports: the dispatch list and the port-mapper entries belong
// to the shared listening port and outlive every client thread.
int32_t lan_core_destroy() {
  thread_data* td = lan_thread_data();
  for (int fd = 0; fd < FD_SETSIZE; ++fd)
    if (FD_ISSET(fd, &td->fds)) {
      if (td->xprts[fd] == nullptr) close(fd);
      destroyTransport(td, fd);
    }
  td->core_xprt = nullptr;
  td->abort_xprt = nullptr;
  return 0;
}

void mysvc_run(timeval* timeout) {
  thread_data* td = lan_thread_data();
  for (;;) {
    if (shutDownAllServers.load()) return;
    fd_set ready = td->fds;
    timeval left{};
    if (timeout != nullptr) left = *timeout;
    const int top = td->top_fd;
    const int r = select(top + 1, &ready, nullptr, nullptr, timeout ? &left : nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) {
      if (timeout != nullptr && !FD_ISSET(td->sock, &td->fds)) return;
      continue;
    }
    if (shutDownAllServers.load()) return;
    for (int fd = 0; fd <= top; ++fd) {
      if (!FD_ISSET(fd, &ready) || !FD_ISSET(fd, &td->fds)) continue;
      if (td->abort_xprt != nullptr && fd == td->abort_xprt->xp_fd) {
        const int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        if (c >= FD_SETSIZE) {
          close(c);
          continue;
        }
        lan_tune_connection(c, td->keepalive);
        if (SVCXPRT* x = watched(svcfd_create(c, 0, 0))) track(td, c, x);
        else close(c);
        continue;
      }
      serveOne(td, fd);
    }
    // The core connection has gone: nothing more will come for this client.
    if (!FD_ISSET(td->sock, &td->fds)) return;
  }
}
