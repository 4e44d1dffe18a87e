// NetBIOS name service on UDP port 137.
#include "board/netbios.h"

#include <cstring>
#include <mutex>
#include <new>

#include "board/hostName.h"
#include "board/lanConfig.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "platform/logger.h"
#include "platform/net/inetWire.h"
#include "platform/net/netif.h"
#include "platform/net/udp.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

static_assert(sizeof(WinsContext) == 56);

WinsContext* winsCookie = nullptr;
std::atomic<int> netBIOSState{0};
std::atomic<int> netBIOStid{0};
std::atomic<int> nameConflict{0};
std::atomic<int> doneWithConfiltResolution{0};
std::atomic<int> startupError{0};
int NetbiosNameServerPriority = 100;
int NetbiosNameServerStackSize = 10000;

namespace {

using inet::get16;
using inet::get32;
using inet::put16;
using inet::put32;

// Serialises start and stop; the responder never takes it.
std::recursive_mutex g_lock;

constexpr UINT16 FLAGS_REGISTRATION = 0x2910, FLAGS_OVERWRITE = 0x2810, FLAGS_RELEASE = 0x3010;
constexpr UINT16 FLAGS_NEGATIVE_REGISTRATION = 0xAD86, FLAGS_POSITIVE_QUERY = 0x8500;
constexpr int OWN_REQUESTS = 4;  // registration requests carry transaction ids 0 to 3
constexpr int RECEIVE_POLL_MS = 100;

void waitQuarterSecond() { taskDelay((sysClkRateGet() + 3) / 4); }

UINT32 currentAddress() { return ppmcGetCurIPAddress(); }

void buildRequest(WinsContext* ctx, UINT16 flags, UINT8* p) {
  std::memset(p, 0, NB_REQUEST_LEN);
  put16(p, UINT16(ctx->transactionId.fetch_add(1)));
  put16(p + 2, flags);
  put16(p + 4, 1);
  put16(p + 10, 1);
  std::memcpy(p + 12, ctx->encodedName, NB_ENCODED_NAME_LEN);
  put16(p + 46, 0x0020);
  put16(p + 48, 0x0001);
  put16(p + 50, 0xC00C);
  put16(p + 52, 0x0020);
  put16(p + 54, 0x0001);
  put32(p + 56, 0);
  put16(p + 60, 6);
  put16(p + 62, 0);
  put32(p + 64, currentAddress());
}

void buildResponse(WinsContext* ctx, UINT16 trnId, UINT16 flags, UINT32 ttl, UINT8* p) {
  std::memset(p, 0, NB_RESPONSE_LEN);
  put16(p, trnId);
  put16(p + 2, flags);
  put16(p + 6, 1);
  std::memcpy(p + 12, ctx->encodedName, NB_ENCODED_NAME_LEN);
  put16(p + 46, 0x0020);
  put16(p + 48, 0x0001);
  put32(p + 50, ttl);
  put16(p + 54, 6);
  put16(p + 56, 0);
  put32(p + 58, currentAddress());
}

bool nameIsOurs(const WinsContext* ctx, const UINT8* packet, int length) {
  return length >= 12 + NB_ENCODED_NAME_LEN && std::memcmp(packet + 12, ctx->encodedName, NB_ENCODED_NAME_LEN) == 0;
}

// Stops the service; the caller holds g_lock.
int stopLocked() {
  WinsContext* ctx = winsCookie;
  if (ctx == nullptr) return -4;
  hostnameExistsClear();
  if (ctx->registered.load()) delete_name();
  ctx->stop = 1;
  // The responder sees `stop` within one receive poll; the sockets close after it has ended, so
  // it never reads from a descriptor that was closed and given to someone else.
  if (const int tid = netBIOStid.exchange(0); tid != 0) taskWaitEnd(tid, WAIT_FOREVER);
  udpClose(ctx->sock);
  udpClose(ctx->sock2);
  netBIOSState = 0;
  winsCookie = nullptr;
  delete ctx;
  return 0;
}

}  // namespace

int nbEncodeName(const char* name, UINT8 out[NB_ENCODED_NAME_LEN]) {
  if (name == nullptr || name[0] == '\0') return -6;
  const size_t n = std::strlen(name);
  if (n >= 16) return -7;
  if (name[0] == '*') return -8;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return -9;
  }
  out[0] = 0x20;
  for (size_t i = 0; i < 16; ++i) {
    UINT8 c = i < n ? UINT8(name[i]) : UINT8(' ');
    if (c >= 'a' && c <= 'z') c = UINT8(c - 'a' + 'A');
    out[1 + 2 * i] = UINT8('A' + (c >> 4));
    out[2 + 2 * i] = UINT8('A' + (c & 0x0F));
  }
  out[33] = 0;
  return 0;
}

NbKind nbClassify(UINT16 flags) {
  const bool response = flags & 0x8000;
  const int opcode = (flags >> 11) & 0x0F;
  const bool aa = flags & 0x0400, rd = flags & 0x0100, ra = flags & 0x0080;
  const int rcode = flags & 0x000F;
  if (!response) {
    switch (opcode) {
      case 5: return rd ? NbKind::RegistrationRequest : NbKind::OverwriteDemand;
      case 9: return NbKind::RefreshRequest;
      case 6: return NbKind::ReleaseRequest;
      case 0: return NbKind::QueryRequest;
      default: return NbKind::Other;
    }
  }
  switch (opcode) {
    case 5:
      if (rcode == 0) return ra ? NbKind::PositiveRegistrationResponse : NbKind::OtherRegistrationResponse;
      return rcode == 7 ? NbKind::ConflictDemand : NbKind::NegativeRegistrationResponse;
    case 6: return rcode == 0 ? NbKind::PositiveReleaseResponse : NbKind::NegativeReleaseResponse;
    case 0:
      if (rcode != 0) return NbKind::NegativeQueryResponse;
      return aa ? NbKind::PositiveQueryResponse : NbKind::RedirectQueryResponse;
    default: return NbKind::Other;
  }
}

void buildNameRegistrationPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]) {
  buildRequest(ctx, FLAGS_REGISTRATION, out);
}
void buildNameOverwriteDemandPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]) {
  buildRequest(ctx, FLAGS_OVERWRITE, out);
}
void buildNameReleaseRequestPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]) {
  buildRequest(ctx, FLAGS_RELEASE, out);
}
void buildNegativeNameRegistrationResponsePacket(WinsContext* ctx, UINT16 trnId, UINT8 out[NB_RESPONSE_LEN]) {
  buildResponse(ctx, trnId, FLAGS_NEGATIVE_REGISTRATION, 0, out);
}
void buildPositiveNameQueryResponsePacket(WinsContext* ctx, UINT16 trnId, UINT8 out[NB_RESPONSE_LEN]) {
  buildResponse(ctx, trnId, FLAGS_POSITIVE_QUERY, 300000, out);
}

int broadcast(const UINT8* packet) {
  WinsContext* ctx = winsCookie;
  if (ctx == nullptr) return -1;
  UINT32 to = 0xFFFFFFFF;
  ifnet i;
  if (brdcast_addr != 0) to = brdcast_addr;
  else if (netIfSnapshot(&i) && i.addr != 0 && i.mask != 0) to = i.addr | ~i.mask;
  return udpSendTo(ctx->sock, to, NETBIOS_NS_PORT, packet, NB_REQUEST_LEN) == OK ? 0 : -1;
}

int sendUnicastResponse(const UINT8* packet, UINT32 address, UINT16 port) {
  WinsContext* ctx = winsCookie;
  if (ctx == nullptr) return -1;
  return udpSendTo(ctx->sock, address, port, packet, NB_RESPONSE_LEN) == OK ? 0 : -1;
}

int add_name() {
  WinsContext* ctx = winsCookie;
  if (ctx == nullptr) return -1;
  doneWithConfiltResolution = 0;
  nameConflict = 0;
  ctx->registered = 0;
  UINT8 p[NB_REQUEST_LEN];
  for (int i = 0; i < OWN_REQUESTS && !doneWithConfiltResolution.load(); ++i) {
    buildNameRegistrationPacket(ctx, p);
    broadcast(p);
    waitQuarterSecond();
  }
  if (!nameConflict.load()) waitQuarterSecond();
  doneWithConfiltResolution = 1;
  if (nameConflict.load()) {
    sendNetworkEvent(NET_EVENT_NETBIOS_REFUSED);
    stop_wins_server();
    return -1;
  }
  buildNameOverwriteDemandPacket(ctx, p);
  broadcast(p);
  ctx->registered = 1;
  return 0;
}

int delete_name() {
  WinsContext* ctx = winsCookie;
  if (ctx == nullptr) return -1;
  UINT8 p[NB_REQUEST_LEN];
  for (int i = 0; i < 4; ++i) {
    if (i) waitQuarterSecond();
    buildNameReleaseRequestPacket(ctx, p);
    broadcast(p);
  }
  return 0;
}

int wins_server(WinsContext* ctx) {
  UINT8 p[NB_RECEIVE_MAX];
  while (!ctx->stop.load()) {
    UINT32 from = 0;
    UINT16 port = 0;
    const int n = udpRecvFrom(ctx->sock, p, NB_RECEIVE_MAX, &from, &port, RECEIVE_POLL_MS);
    if (n < 0) break;  // the socket was closed
    if (n < 12 + NB_ENCODED_NAME_LEN || from == currentAddress()) continue;
    const NbKind kind = nbClassify(get16(p + 2));
    const UINT16 trnId = get16(p);
    if (!nameIsOurs(ctx, p, n)) continue;
    UINT8 r[NB_RESPONSE_LEN];
    if (!doneWithConfiltResolution.load()) {
      if (kind == NbKind::NegativeRegistrationResponse && trnId < OWN_REQUESTS) {
        nameConflict = 1;
        doneWithConfiltResolution = 1;
        ctx->stop = 1;
      }
      continue;
    }
    switch (kind) {
      case NbKind::ConflictDemand:
        sendNetworkEvent(NET_EVENT_NETBIOS_CONFLICT);
        ctx->stop = 1;
        break;
      case NbKind::QueryRequest:
        buildPositiveNameQueryResponsePacket(ctx, trnId, r);
        sendUnicastResponse(r, from, port);
        break;
      case NbKind::RegistrationRequest:
        buildNegativeNameRegistrationResponsePacket(ctx, trnId, r);
        sendUnicastResponse(r, from, port);
        break;
      default: break;
    }
  }
  return 0;
}

int start_wins_server(const char* name) {
  std::lock_guard g(g_lock);
  if (winsCookie != nullptr) return -10;
  if (nb_scope[0] != '\0') sendNetworkEvent(NET_EVENT_NETBIOS_SCOPE);
  auto* ctx = new (std::nothrow) WinsContext{};
  if (ctx == nullptr) return -1;
  if (const int e = nbEncodeName(name, ctx->encodedName); e != 0) {
    delete ctx;
    return e;
  }
  ctx->sock = udpOpen(NETBIOS_NS_PORT);
  if (ctx->sock < 0) {
    delete ctx;
    return -3;
  }
  ctx->sock2 = udpOpen(0);
  if (ctx->sock2 < 0) {
    udpClose(ctx->sock);
    delete ctx;
    return -2;
  }
  ctx->stop = 0;
  ctx->registered = 0;
  ctx->transactionId = 0;
  doneWithConfiltResolution = 0;  // the responder starts in the registration phase
  winsCookie = ctx;
  const int tid = taskSpawnFn("tNbNameSrv", NetbiosNameServerPriority, 0, NetbiosNameServerStackSize,
                              [ctx] { wins_server(ctx); });
  if (tid == ERROR) {
    udpClose(ctx->sock);
    udpClose(ctx->sock2);
    winsCookie = nullptr;
    delete ctx;
    return -5;
  }
  netBIOStid = tid;
  if (add_name() != 0) return -11;
  netBIOSState = 1;
  return 0;
}

int stop_wins_server() {
  std::lock_guard g(g_lock);
  return stopLocked();
}

int start_netbios() {
  if (ppmcGetNvNetBIOSState() != 1) return 0;
  hostnameExistsClear();
  const int r = start_wins_server(ppmcGetNvHostname());
  startupError = r;
  if (r != 0) logMsg("NetBIOS name service not started (%d)\n", r);
  return r;
}

int stop_netbios() { return stop_wins_server(); }

int ppmcGetCurNetBIOSState() { return netBIOSState.load(); }
