// The raw-socket and telnet services of the LAN side: one listening socket and one listener
// thread per service; every accepted client becomes a socket/telnet driver connection. The
// service does not limit its clients: the connection callback decides whether to keep each one.
//
// Results are driver error numbers: 0, 6 no such server, 9 out of resources (no memory, socket
// or thread), 29 the port cannot be bound, 30 the listening socket's options or listen failed.
#pragma once
#include "framework/memmgr.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/oslayer/oslayer.h"
#include <cstdint>

struct TelsockServer {
  int32_t isTelnet;
  int32_t port;        // the port listened on
  int32_t bufferSize;  // socket buffers and each connection's input and output buffer
  int32_t keepAlive;   // 0 off; else the keep-alive idle time in seconds (platform/netsock.h)
  MemMgr* memMgr;
  Drvr_ConnectCallout connectNotify;
  void* connectNotifyArg;
  int listenSocket;
  int32_t stopping;
  inet_SemaphoreHandle listenerEnded;  // given once by the listener as it ends
};

constexpr int32_t INET_TELNET_DEFAULT_PORT = 5024;
constexpr int32_t INET_SOCKETS_DEFAULT_PORT = 5025;
constexpr int32_t INET_DEFAULT_BUFFER_SIZE = 32768;
constexpr int32_t INET_KEEPALIVE_DEFAULT = 60;  // seconds

// Port and bufferSize -1 take the defaults. *error is set on every path. A port below 1024 that
// the process may not bind is replaced by the service's default port (logged). Accepted sockets
// get the services' TCP options of platform/netsock.h: no Nagle delay, immediate ACKs and, with a
// nonzero keepAlive, keep-alive probes after keepAlive idle seconds, so a peer that vanished
// without closing gives its slot back. INET_KEEPALIVE_DEFAULT is the value the services run with
// until the LAN settings provide one.
TelsockServer* inet_open_sockets_server(int32_t port, int32_t bufferSize, int32_t keepAlive,
                                        MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                        void* connectNotifyArg, int32_t* error);
TelsockServer* inet_open_telnet_server(int32_t port, int32_t bufferSize, int32_t keepAlive,
                                       MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                       void* connectNotifyArg, int32_t* error);
TelsockServer* inet_open_telent_sockets_server(int32_t isTelnet, int32_t port,
                                               int32_t bufferSize, int32_t keepAlive,
                                               MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                               void* connectNotifyArg, int32_t* error);
// Stops taking clients, waits for the listener to end and frees the record; connections already
// accepted are left as they are. 6 for a null server.
int32_t inet_close_sockets_server(TelsockServer* server);
int32_t inet_close_telnet_server(TelsockServer* server);
// Listener thread body.
int32_t inet_telnet_sockets_server(TelsockServer* server);

// The local address every service (and each raw-socket control port) listens on: dotted IPv4
// text, "127.0.0.1" unless set. Returns 0, or 5 for text that is no IPv4 address.
int32_t inet_setServerBindAddress(const char* dotted);
const char* inet_getServerBindAddress();

int closeSocket(int socket);
int ioctlSocket(int socket, unsigned long request, int* argument);
