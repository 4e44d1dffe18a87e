// The program's own dispatcher is called with a transport whose operation table decodes the
// arguments from the input with the decoder the dispatcher hands it. A decoded record is encoded
// again, decoded from that and encoded once more: both encodings must match byte for byte, and
// the first must fit in the bytes it was decoded from. The transport then reports the arguments
// as undecodable, so the dispatcher answers with its garbage-arguments reply and frees them
// through the same decoder; the procedures themselves (which need an instrument) never run.
#include "src/vrim/src/u_lan/vrim_lan/server/fuzz/fuzz_rpc_args.h"

#include <cstdlib>
#include <type_traits>
#include <vector>

#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  int replies;
};

// The decoders are called through the run time, as the server's own calls are (xdrproc_t is the
// run time's catch-all type, not the decoders' own).
bool_t run(XDR* x, xdrproc_t proc, void* args) {
  caddr_t at = static_cast<caddr_t>(args);
  return xdr_reference(x, &at, 0, proc);
}

bool_t encode(xdrproc_t proc, void* args, std::vector<char>& out) {
  XDR x;
  xdrmem_create(&x, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
  const bool_t ok = run(&x, proc, args);
  out.resize(ok ? xdr_getpos(&x) : 0);
  xdr_destroy(&x);
  return ok;
}

void release(xdrproc_t proc, void* args) { xdr_free(proc, static_cast<char*>(args)); }

bool_t getargs(SVCXPRT* transport, xdrproc_t proc, void* args) {
  auto* in = static_cast<Input*>(transport->xp_p1);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(in->data)),
                static_cast<u_int>(in->size), XDR_DECODE);
  const bool_t decoded = run(&x, proc, args);
  xdr_destroy(&x);
  if (!decoded) return FALSE;
  // Every argument record is a few words and a pointer or two.
  alignas(std::max_align_t) char again[256] = {};
  std::vector<char> first(in->size + 8), second(in->size + 8);
  if (!encode(proc, args, first) || first.size() > in->size) std::abort();
  XDR y;
  xdrmem_create(&y, first.data(), static_cast<u_int>(first.size()), XDR_DECODE);
  const bool_t redecoded = run(&y, proc, again);
  xdr_destroy(&y);
  if (!redecoded || !encode(proc, again, second) || second != first) std::abort();
  release(proc, again);
  return FALSE;
}

bool_t reply(SVCXPRT* transport, rpc_msg*) {
  ++static_cast<Input*>(transport->xp_p1)->replies;
  return TRUE;
}

bool_t freeargs(SVCXPRT*, xdrproc_t proc, void* args) {
  release(proc, args);
  return TRUE;
}

enum xprt_stat stat(SVCXPRT*) { return XPRT_IDLE; }

using Ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
const Ops kOps = {
    .xp_recv = nullptr,
    .xp_stat = stat,
    .xp_getargs = getargs,
    .xp_reply = reply,
    .xp_freeargs = freeargs,
    .xp_destroy = nullptr,
};

}  // namespace

int fuzzRpcArgs(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Input in{data + 2, size - 2, 0};
  SVCXPRT transport{};
  transport.xp_ops = &kOps;
  transport.xp_p1 = &in;
  svc_req request{};
  request.rq_proc = data[1];
  request.rq_xprt = &transport;
  thread_data_ptr = nullptr;
  switch (data[0] & 3) {
    case 0: request.rq_prog = DEVICE_CORE; device_core_1(&request, &transport); break;
    case 1: request.rq_prog = DEVICE_ASYNC; device_async_1(&request, &transport); break;
    case 2: request.rq_prog = LAN_CORE_DEFAULT; lan_core_1(&request, &transport); break;
    default: request.rq_prog = LAN_ASYNC_DEFAULT; lan_async_1(&request, &transport); break;
  }
  // Every call is answered once: a reply, an error reply or the garbage-arguments reply.
  if (in.replies != 1) std::abort();
  return 0;
}
