// The client's side of the VXI-11 core records that in-process tests send, over the platform's
// RPC run time.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/rpc.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace vxi11_client {

// The member order here is not the wire order, which the encoder below sets. The device text is
// only borrowed, so it must outlive the call.
struct LinkParms {
  int32_t clientId;
  bool_t lock;
  uint32_t lockTimeout;
  const char* device;
};
// For encoding only: xdr_string wants a char**, so the const is cast away, but encoding just reads
// the text. A decode would leave its result in the local d.
inline bool_t xLinkParms(XDR* x, LinkParms* p) {
  char* d = const_cast<char*>(p->device);
  return xdr_int(x, &p->clientId) && xdr_bool(x, &p->lock) && xdr_u_int(x, &p->lockTimeout) &&
         xdr_string(x, &d, ~0u);
}
struct LinkResp {
  int32_t error, lid;
  uint32_t abortPort, maxRecv;
};
inline bool_t xLinkResp(XDR* x, LinkResp* r) {
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_u_int(x, &r->abortPort) &&
         xdr_u_int(x, &r->maxRecv);
}
struct WriteParms {
  int32_t lid;
  uint32_t io, lock;
  int32_t flags;
  const std::string* data;
};
// The bytes go out with their count, so the data may hold NULs. XDR pads to four bytes: 6 bytes of
// data take 4 for the count and 8 for the content.
inline bool_t xWriteParms(XDR* x, WriteParms* p) {
  char* d = const_cast<char*>(p->data->data());
  u_int n = static_cast<u_int>(p->data->size());
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->io) && xdr_u_int(x, &p->lock) &&
         xdr_int(x, &p->flags) && xdr_bytes(x, &d, &n, ~0u);
}
struct WriteResp {
  int32_t error;
  uint32_t size;
};
inline bool_t xWriteResp(XDR* x, WriteResp* r) { return xdr_int(x, &r->error) && xdr_u_int(x, &r->size); }
struct ReadParms {
  int32_t lid;
  uint32_t size, io, lock;
  int32_t flags, term;
};
inline bool_t xReadParms(XDR* x, ReadParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->size) && xdr_u_int(x, &p->io) &&
         xdr_u_int(x, &p->lock) && xdr_int(x, &p->flags) && xdr_int(x, &p->term);
}
struct ReadResp {
  int32_t error, reason;
  char* data;
  u_int len;
};
inline bool_t xReadResp(XDR* x, ReadResp* r) {
  // Decoded beside the server's threads: not through the run time's shared padding buffer.
  return xdr_int(x, &r->error) && xdr_int(x, &r->reason) && lan_xdr_bytes(x, &r->data, &r->len, ~0u);
}
struct RemoteFunc {
  uint32_t addr, port, prog, vers;
  int32_t family;
};
inline bool_t xRemoteFunc(XDR* x, RemoteFunc* f) {
  return xdr_u_int(x, &f->addr) && xdr_u_int(x, &f->port) && xdr_u_int(x, &f->prog) &&
         xdr_u_int(x, &f->vers) && xdr_int(x, &f->family);
}
struct SrqParms {
  int32_t lid;
  bool_t enable;
  std::string handle;
};
// Encodes only, as the handle's pointer and length are passed through locals that a decode would
// not store back.
inline bool_t xSrqParms(XDR* x, SrqParms* p) {
  char* d = p->handle.data();
  u_int n = static_cast<u_int>(p->handle.size());
  return xdr_int(x, &p->lid) && xdr_bool(x, &p->enable) && xdr_bytes(x, &d, &n, ~0u);
}
inline bool_t xError(XDR* x, int32_t* e) { return xdr_int(x, e); }

// The typed function pointers make the compiler check each record against its encoder before the
// casts drop the types. True means only that the RPC went through; the device's own error is still
// in the reply.
template <typename A, typename R>
bool call(CLIENT* c, uint32_t proc, bool_t (*ax)(XDR*, A*), A* a, bool_t (*rx)(XDR*, R*), R* r) {
  timeval wait{10, 0};
  return clnt_call(c, proc, reinterpret_cast<xdrproc_t>(ax), reinterpret_cast<char*>(a),
                   reinterpret_cast<xdrproc_t>(rx), reinterpret_cast<char*>(r), wait) == RPC_SUCCESS;
}

// A nonzero port keeps the run time from asking the port mapper. RPC_ANYSOCK makes it open its own
// socket, and the zero sizes select default buffers. The result is null on failure, and the caller
// destroys the client.
inline CLIENT* coreClient(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int sock = RPC_ANYSOCK;
  return clnttcp_create(&a, DEVICE_CORE, 1, &sock, 0, 0);
}


// A link on the device, 0 when refused.
inline int32_t link(CLIENT* c, const char* device) {
  LinkParms p{1, 0, 0, device};
  LinkResp r{};
  // Procedure 10 is create_link. A failed call and a device error both give 0.
  return call(c, 10, xLinkParms, &p, xLinkResp, &r) && r.error == 0 ? r.lid : 0;
}

// device_write with END: the error, or -1 when the call failed.
inline int32_t write(CLIENT* c, int32_t lid, const std::string& data) {
  WriteParms w{lid, 5000, 0, 8, &data};
  WriteResp r{};
  // Procedure 11 is device_write. The accepted size is decoded but not returned.
  return call(c, 11, xWriteParms, &w, xWriteResp, &r) ? r.error : -1;
}

}  // namespace vxi11_client
