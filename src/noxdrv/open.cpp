// The raw-socket and telnet services: listening socket, listener thread, accepted clients handed
// to the socket/telnet connection driver.
#include "src/noxdrv/open.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/logging.h"
#include "platform/netsock.h"
#include "src/telsock/telsock.h"

namespace {

std::mutex bindAddressLock;
std::string bindAddress = "127.0.0.1";

void listenerBody(_Vx_usr_arg_t word) {
  inet_telnet_sockets_server(reinterpret_cast<TelsockServer*>(word));
}

void dropClient(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

int tryBind(int socket, const in_addr& address, int32_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  local.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
}

}  // namespace

int32_t inet_setServerBindAddress(const char* dotted) {
  in_addr address{};
  if (!dotted || ::inet_pton(AF_INET, dotted, &address) != 1) return DRVR_ERR_PARAMETER;
  std::lock_guard<std::mutex> guard(bindAddressLock);
  bindAddress = dotted;
  return 0;
}

const char* inet_getServerBindAddress() {
  std::lock_guard<std::mutex> guard(bindAddressLock);
  static thread_local std::string copy;
  copy = bindAddress;
  return copy.c_str();
}

int closeSocket(int socket) { return ::close(socket); }

int ioctlSocket(int socket, unsigned long request, int* argument) {
  return ::ioctl(socket, request, argument);
}

TelsockServer* inet_open_sockets_server(int32_t port, int32_t bufferSize, int32_t keepAlive,
                                        MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                        void* connectNotifyArg, int32_t* error) {
  return inet_open_telent_sockets_server(0, port, bufferSize, keepAlive, memMgr, connectNotify,
                                         connectNotifyArg, error);
}

TelsockServer* inet_open_telnet_server(int32_t port, int32_t bufferSize, int32_t keepAlive,
                                       MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                       void* connectNotifyArg, int32_t* error) {
  return inet_open_telent_sockets_server(1, port, bufferSize, keepAlive, memMgr, connectNotify,
                                         connectNotifyArg, error);
}

TelsockServer* inet_open_telent_sockets_server(int32_t isTelnet, int32_t port,
                                               int32_t bufferSize, int32_t keepAlive,
                                               MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                               void* connectNotifyArg, int32_t* error) {
  int32_t localError = 0;
  if (!error) error = &localError;
  const int32_t defaultPort = isTelnet ? INET_TELNET_DEFAULT_PORT : INET_SOCKETS_DEFAULT_PORT;
  if (port == -1) port = defaultPort;
  if (bufferSize == -1) bufferSize = INET_DEFAULT_BUFFER_SIZE;
  if (!memMgr || bufferSize <= 0 || port < 0 || port > 65535) {
    *error = DRVR_ERR_PARAMETER;
    return nullptr;
  }
  auto* server = static_cast<TelsockServer*>(memMgr->allocate(memMgr, sizeof(TelsockServer)));
  if (!server) {
    *error = DRVR_ERR_NO_RESOURCES;
    return nullptr;
  }
  *server = TelsockServer{};
  server->isTelnet = isTelnet ? 1 : 0;
  server->port = port;
  server->bufferSize = bufferSize;
  server->keepAlive = keepAlive;
  server->memMgr = memMgr;
  server->connectNotify = connectNotify;
  server->connectNotifyArg = connectNotifyArg;
  server->listenSocket = -1;

  auto fail = [&](int32_t e) -> TelsockServer* {
    if (server->listenSocket >= 0) ::close(server->listenSocket);
    if (server->listenerEnded) inet_closeSemaphore(server->listenerEnded);
    memMgr->release(memMgr, server);
    *error = e;
    return nullptr;
  };

  server->listenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (server->listenSocket < 0) {
    server->listenSocket = -1;
    return fail(DRVR_ERR_NO_RESOURCES);
  }
  int on = 1;
  if (::setsockopt(server->listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return fail(DRVR_ERR_SYSTEM);
  netTcpNoDelay(server->listenSocket);
  ::setsockopt(server->listenSocket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(server->listenSocket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

  in_addr address{};
  ::inet_pton(AF_INET, inet_getServerBindAddress(), &address);
  int err = tryBind(server->listenSocket, address, port);
  if (err == EACCES && port < 1024 && port != defaultPort) {
    // Without the privilege for a low port the service takes its default port instead.
    corvid1_printf(1, "%s: port %d may not be bound by this process; listening on port %d.\n",
                   isTelnet ? "Telnet" : "Sockets", port, defaultPort);
    port = defaultPort;
    server->port = port;
    err = tryBind(server->listenSocket, address, port);
  }
  if (err != 0) return fail(DRVR_ERR_CHANNEL_EXISTS);
  if (port == 0) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(server->listenSocket, reinterpret_cast<sockaddr*>(&bound), &length);
    server->port = ntohs(bound.sin_port);
  }
  if (::listen(server->listenSocket, 5) != 0) return fail(DRVR_ERR_SYSTEM);

  int32_t e = 0;
  server->listenerEnded = inet_createSemaphore(0, 1, nullptr, &e);
  if (!server->listenerEnded) return fail(DRVR_ERR_NO_RESOURCES);
  if (inet_createThread(listenerBody, reinterpret_cast<_Vx_usr_arg_t>(server), 0, 20000) == 0)
    return fail(DRVR_ERR_NO_RESOURCES);
  *error = 0;
  return server;
}

int32_t inet_telnet_sockets_server(TelsockServer* server) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client = ::accept(server->listenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (client < 0) {
      if (std::atomic_ref<int32_t>(server->stopping).load()) break;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors for a moment: the service waits rather than stopping for good.
        inet_sleep(100);
        continue;
      }
      break;  // the service takes no more clients until it is opened again
    }
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    if (netTcpNoDelay(client) != OK) {
      dropClient(client);
      continue;
    }
    if (server->keepAlive && netTcpKeepAlive(client, server->keepAlive) != OK) {
      dropClient(client);
      continue;
    }
    netTcpQuickAck(client);
    int32_t error = 0;
    telsock_open_connection(server->memMgr, server->connectNotify, server->connectNotifyArg,
                            server->isTelnet, client, address, address, server->bufferSize,
                            server, &error);
  }
  inet_releaseSemaphore(server->listenerEnded, 1);
  return 0;
}

namespace {

int32_t closeServer(TelsockServer* server) {
  if (!server) return DRVR_ERR_NO_CHANNEL;
  std::atomic_ref<int32_t>(server->stopping).store(1);
  ::shutdown(server->listenSocket, SHUT_RDWR);
  // The listener must not read the record after it is released: wait for its end first.
  inet_waitSemaphore(server->listenerEnded, 0);
  ::close(server->listenSocket);
  inet_closeSemaphore(server->listenerEnded);
  server->memMgr->release(server->memMgr, server);
  return 0;
}

}  // namespace

int32_t inet_close_sockets_server(TelsockServer* server) { return closeServer(server); }
int32_t inet_close_telnet_server(TelsockServer* server) { return closeServer(server); }
