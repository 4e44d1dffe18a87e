// VXI-11: the core and abort programs, carried out by the vrim-LAN procedures on the same links,
// the interrupt channel and the service-request callback.
#include <cstdlib>
#include <cstring>

#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace {

constexpr const char* kSource = "./src/vrim/src/u_lan/vrim_lan/server/std_coresvr";

// Procedure numbers of the core and abort programs.
enum : uint32_t {
  create_link = 10,
  device_write = 11,
  device_read = 12,
  device_readstb = 13,
  device_trigger = 14,
  device_clear = 15,
  device_remote = 16,
  device_local = 17,
  device_lock = 18,
  device_unlock = 19,
  device_enable_srq = 20,
  device_docmd = 22,
  destroy_link = 23,
  create_intr_chan = 25,
  destroy_intr_chan = 26,
  device_abort = 1,
};

// The argument records are filled by the decoders below. Pointers in them are allocated while
// decoding and freed by lan_serve after the reply, so a procedure must copy what it wants to keep.
struct Create_LinkParms {
  int32_t clientId;
  bool_t lockDevice;
  uint32_t lock_timeout;
  char* device;
  // Not a separate wire field: the decoder stores the string's length here, so that create_link_1
  // can detect a NUL inside the name.
  u_int deviceLength;
};
struct Device_WriteParms {
  Device_Link lid;
  uint32_t io_timeout, lock_timeout;
  Device_Flags flags;
  lan_bytes data;
};
struct Device_ReadParms {
  Device_Link lid;
  uint32_t requestSize, io_timeout, lock_timeout;
  Device_Flags flags;
  int32_t termChar;
};
struct Device_GenericParms {
  Device_Link lid;
  Device_Flags flags;
  // The lock time-out comes first here, the reverse of the read, write and command records. The
  // decoder follows the same order.
  uint32_t lock_timeout, io_timeout;
};
struct Device_RemoteFunc {
  uint32_t hostAddr, hostPort, progNum, progVers;
  int32_t progFamily;
};
struct Device_EnableSrqParms {
  Device_Link lid;
  bool_t enable;
  lan_bytes handle;
};
struct Device_LockParms {
  Device_Link lid;
  Device_Flags flags;
  uint32_t lock_timeout;
};
struct Device_DocmdParms {
  Device_Link lid;
  Device_Flags flags;
  uint32_t io_timeout, lock_timeout;
  int32_t cmd;
  bool_t network_order;
  int32_t datasize;
  lan_bytes data_in;
};
// Gives lan_serve an argument type for the procedure without arguments; its decoder reads nothing.
struct Empty {
  int32_t unused;
};

// The decoders receive no client record, so the limit comes through the thread-local pointer. A
// thread without a client record uses the server setting.
uint32_t dataLimit() {
  thread_data* td = thread_data_ptr;
  return td != nullptr ? td->max_recv_size : static_cast<uint32_t>(lan_server_settings.max_recv_size);
}

// Like the other argument functions, this one serves both decoding and freeing, depending on the
// XDR operation. The order of the calls is the wire order, and the first failure stops the chain;
// lan_serve then frees whatever was already allocated.
bool_t xdr_create_link_parms(XDR* x, Create_LinkParms* p) {
  return xdr_int(x, &p->clientId) && xdr_bool(x, &p->lockDevice) && xdr_u_int(x, &p->lock_timeout) &&
         lan_xdr_string(x, &p->device, LAN_MAX_DEVICE_NAME, &p->deviceLength);
}
bool_t xdr_create_link_resp(XDR* x, Create_LinkResp* r) {
  // The record holds 16 bits but XDR sends a 32-bit unsigned integer, so the value goes through a
  // local. This works for encoding; a decoded port would not reach the record.
  uint32_t port = r->abortPort;
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_u_int(x, &port) &&
         xdr_u_int(x, &r->maxRecvSize);
}
bool_t xdr_device_write_parms(XDR* x, Device_WriteParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->io_timeout) && xdr_u_int(x, &p->lock_timeout) &&
         xdr_int(x, &p->flags) && xdr_lan_bytes(x, &p->data, dataLimit());
}
bool_t xdr_device_write_resp(XDR* x, Device_WriteResp* r) {
  return xdr_int(x, &r->error) && xdr_u_int(x, &r->size);
}
bool_t xdr_device_read_parms(XDR* x, Device_ReadParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->requestSize) && xdr_u_int(x, &p->io_timeout) &&
         xdr_u_int(x, &p->lock_timeout) && xdr_int(x, &p->flags) && xdr_int(x, &p->termChar);
}
bool_t xdr_device_read_resp(XDR* x, Device_ReadResp* r) {
  // No limit is needed on data the server itself puts in a reply; dataLimit applies to what
  // clients send.
  return xdr_int(x, &r->error) && xdr_int(x, &r->reason) && xdr_lan_bytes(x, &r->data, ~0u);
}
bool_t xdr_device_generic_parms(XDR* x, Device_GenericParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->lock_timeout) &&
         xdr_u_int(x, &p->io_timeout);
}
bool_t xdr_device_readstb_resp(XDR* x, Device_ReadStbResp* r) {
  uint32_t stb = r->stb;
  return xdr_int(x, &r->error) && xdr_u_int(x, &stb);
}
bool_t xdr_device_error(XDR* x, Device_Error* e) { return xdr_int(x, e); }
bool_t xdr_device_link(XDR* x, Device_Link* lid) { return xdr_int(x, lid); }
bool_t xdr_device_remote_func(XDR* x, Device_RemoteFunc* f) {
  return xdr_u_int(x, &f->hostAddr) && xdr_u_int(x, &f->hostPort) && xdr_u_int(x, &f->progNum) &&
         xdr_u_int(x, &f->progVers) && xdr_int(x, &f->progFamily);
}
bool_t xdr_device_enable_srq_parms(XDR* x, Device_EnableSrqParms* p) {
  // A handle longer than 40 bytes fails to decode, and the client gets the garbage-arguments
  // reply.
  return xdr_int(x, &p->lid) && xdr_bool(x, &p->enable) && xdr_lan_bytes(x, &p->handle, 40);
}
bool_t xdr_device_lock_parms(XDR* x, Device_LockParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->lock_timeout);
}
bool_t xdr_device_docmd_parms(XDR* x, Device_DocmdParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->io_timeout) &&
         xdr_u_int(x, &p->lock_timeout) && xdr_int(x, &p->cmd) && xdr_bool(x, &p->network_order) &&
         xdr_int(x, &p->datasize) && xdr_lan_bytes(x, &p->data_in, dataLimit());
}
bool_t xdr_device_docmd_resp(XDR* x, Device_DocmdResp* r) {
  return xdr_int(x, &r->error) && xdr_lan_bytes(x, &r->data_out, ~0u);
}
bool_t xdr_empty(XDR*, Empty*) { return TRUE; }
bool_t xdr_device_srq_parms(XDR* x, Device_SrqParms* p) { return xdr_lan_bytes(x, &p->handle, ~0u); }

// One time-out for the link: the larger of the two, 1 when both are 0.
uint32_t merged(uint32_t io, uint32_t lock) {
  // The vrim-LAN procedures take a single time-out. With io 2000 and lock 5000 they get 5000, so
  // the I/O may be given more time than the client asked for it alone.
  const uint32_t t = io > lock ? io : lock;
  return t == 0 ? 1 : t;
}

// Writes *error on success too, which clears what an earlier call left in the shared error_resp
// slot. Callers go on only with a non-null link.
lan_link* find(thread_data* td, int32_t lid, int32_t* error) {
  lan_link* link = lan_find_link(td, lid, "bad ID");
  *error = link == nullptr ? I_ERR_BADID : 0;
  return link;
}

// Locks do not nest: a second request on a link that already holds one is refused at once, without
// waiting. A lock time-out of 0 is passed on as 1.
int32_t lockLink(lan_link* link, int32_t flags, uint32_t lockTimeout) {
  if (link->vxi_locked) return I_ERR_LOCKED;
  const int32_t r = lan_do_lock(link, flags, lockTimeout == 0 ? 1 : lockTimeout);
  // Set only after the lock was obtained, because device_unlock_1 relies on it to tell whether
  // there is something to release.
  if (r == 0) link->vxi_locked = 1;
  return r;
}

// Connects first, then takes the lock if asked, and fills in the link data last. The reply is
// built in the client's record, so it remains valid while lan_serve encodes it.
Create_LinkResp* create_link_1(Create_LinkParms* p, thread_data* td) {
  Create_LinkResp* r = &td->create_link_resp;
  *r = {};
  // Must come first, because everything below treats the name as text ending at its first NUL.
  if (!lan_device_name(p->device, p->deviceLength)) {
    r->error = I_ERR_BADADDR;  // no device has such a name
    return r;
  }
  const char* name = p->device;
  // A name beginning with "vxi" needs a comma somewhere after it: "vxi0" is refused here, while
  // "vxi0,24" goes on to lan_do_connect.
  if (std::strncmp(name, "vxi", 3) == 0 && std::strchr(name + 3, ',') == nullptr) {
    r->error = I_ERR_NOTSUPP;
    return r;
  }
  Lan_ConnectResp c{};
  r->error = lan_do_connect(td, p->clientId, name, &c);
  if (r->error == 0 && p->lockDevice) {
    lan_link* link = lan_find_link(td, c.lid, "bad ID");
    if (link != nullptr && lockLink(link, 1, p->lock_timeout) != 0) {
      // Undoes the connect; otherwise the client would see an error while a link whose id it never
      // learned stayed open. Whatever made the lock fail, the client is told I_ERR_LOCKED.
      lan_do_disconnect(td, link);
      r->error = I_ERR_LOCKED;
      return r;
    }
  }
  // On an error these fields stay 0 from the clearing above. The port is that of this client's own
  // abort listener, found by lan_core_create.
  if (r->error == 0) {
    r->lid = c.lid;
    r->abortPort = td->abort_port;
    r->maxRecvSize = td->max_recv_size;
  }
  return r;
}

Device_WriteResp* device_write_1(Device_WriteParms* p, thread_data* td) {
  Device_WriteResp* r = &td->write_resp;
  *r = {};
  if (lan_link* link = find(td, p->lid, &r->error))
    r->error = lan_do_write(link, merged(p->io_timeout, p->lock_timeout), p->flags, p->data.val,
                            p->data.len, &r->size);
  return r;
}

Device_ReadResp* device_read_1(Device_ReadParms* p, thread_data* td) {
  Device_ReadResp* r = &td->read_resp;
  *r = {};
  // The reply slot itself is handed down, so the read can fill in reason and data. The termination
  // character is reduced to one byte: 0x10A becomes 0x0A.
  if (lan_link* link = find(td, p->lid, &r->error))
    r->error = lan_do_read(td, link, p->requestSize, merged(p->io_timeout, p->lock_timeout), p->flags,
                           p->termChar & 0xFF, r);
  return r;
}

Device_ReadStbResp* device_readstb_1(Device_GenericParms* p, thread_data* td) {
  Device_ReadStbResp* r = &td->readstb_resp;
  *r = {};
  if (lan_link* link = find(td, p->lid, &r->error))
    r->error = lan_do_generic(link, 0, p->flags, merged(p->io_timeout, p->lock_timeout), &r->stb);
  return r;
}

// Common body for operations that return nothing but an error; what is the operation number of
// lan_do_generic, 1 from trigger and 4 from local.
Device_Error* generic(Device_GenericParms* p, thread_data* td, int32_t what) {
  Device_Error* r = &td->error_resp;
  if (lan_link* link = find(td, p->lid, r))
    *r = lan_do_generic(link, what, p->flags, merged(p->io_timeout, p->lock_timeout), nullptr);
  return r;
}

Device_Error* device_trigger_1(Device_GenericParms* p, thread_data* td) {
  return generic(p, td, 1);
}

Device_Error* device_local_1(Device_GenericParms* p, thread_data* td) { return generic(p, td, 4); }

// Puts the device in remote state and, on GPIB, also sends local lockout so that the front panel
// cannot take it back to local.
Device_Error* device_remote_1(Device_GenericParms* p, thread_data* td) {
  Device_Error* r = &td->error_resp;
  lan_link* link = find(td, p->lid, r);
  if (link == nullptr) return r;
  // Kept aside, since a failing interface query is reported in its place and the lockout is sent
  // only if this step succeeded.
  const int32_t remote = lan_do_generic(link, 3, p->flags, merged(p->io_timeout, p->lock_timeout),
                                        nullptr);
  int32_t type = 0;
  if (const int32_t e = igetintftype(link->session, &type); e != 0) {
    lan_log_error("igetintftype failed", e);
    return *r = e, r;
  }
  if (type == 1 && remote == 0) {
    // LLO (0x11) is a GPIB command for the whole bus, not for one address, so it is sent through
    // the interface session instead of the link's own.
    const INST intf = igetintfsess(link->session);
    const char llo = 0x11;
    *r = intf == 0 ? igeterrno() : igpibsendcmd(intf, &llo, 1);
    return r;
  }
  return *r = remote, r;
}

// Clears in one of two ways: when both types are 1, the GPIB bus command DCL is sent on the
// session; in the other cases the generic clear does the work.
Device_Error* device_clear_1(Device_GenericParms* p, thread_data* td) {
  Device_Error* r = &td->error_resp;
  lan_link* link = find(td, p->lid, r);
  if (link == nullptr) return r;
  int32_t intfType = 0, sessType = 0;
  if ((*r = igetintftype(link->session, &intfType)) != 0) return r;
  if ((*r = igetsesstype(link->session, &sessType)) != 0) return r;
  const uint32_t t = merged(p->io_timeout, p->lock_timeout);
  if (sessType == 1 && intfType == 1) {
    // igpibsendcmd takes neither a time-out nor flags, so both are set on the link beforehand; the
    // generic path receives them as arguments.
    if ((*r = set_timeout(link, t)) != 0) return r;
    if ((*r = set_lockwait(link, p->flags)) != 0) return r;
    const char dcl = 0x14;
    *r = igpibsendcmd(link->session, &dcl, 1);
    // Done here because this path bypasses lan_do_generic. After a failed command the instrument
    // may still hold a message, so the exchange is left as it is.
    if (*r == 0) lan_exchange_cleared();
    return r;
  }
  *r = lan_do_generic(link, 2, p->flags, t, nullptr);
  return r;
}

Device_Error* device_lock_1(Device_LockParms* p, thread_data* td) {
  Device_Error* r = &td->error_resp;
  if (lan_link* link = find(td, p->lid, r)) *r = lockLink(link, p->flags, p->lock_timeout);
  return r;
}

Device_Error* device_unlock_1(Device_Link* lid, thread_data* td) {
  Device_Error* r = &td->error_resp;
  lan_link* link = find(td, *lid, r);
  if (link == nullptr) return r;
  // Without a lock taken through lockLink, the request ends here and lan_do_unlock is not called.
  if (!link->vxi_locked) return *r = I_ERR_NOLOCK, r;
  // Dropped before the unlock, so the link can ask for a lock again even when the unlock reports
  // an error.
  link->vxi_locked = 0;
  *r = lan_do_unlock(link);
  return r;
}

// Procedure 30 of the client's DEVICE_INTR program, not waiting for a reply.
void device_intr_srq_1(Device_SrqParms* args, lan_channel* const* slot) {
  lan_call_channel(slot, 30, reinterpret_cast<xdrproc_t>(xdr_device_srq_parms), args);
}

void device_intr_srq(lan_channel* const* slot, char* handle, uint32_t length) {
  // Refers to the handle the link keeps, without copying it; the length comes first in lan_bytes.
  Device_SrqParms p{{length, handle}};
  device_intr_srq_1(&p, slot);
}

// Installed by device_enable_srq_1 and called with just the session. It takes the link from the
// session's data and the channel from the link, so it does not need the thread-local client
// record.
void std_srq_handler(INST id) {
  void* data = nullptr;
  if (const int32_t e = igetdata(id, &data); e != 0) {
    lan_log_error("when calling igetdata", e);
    return;
  }
  auto* link = static_cast<lan_link*>(data);
  if (link == nullptr) {
    lan_log_error("bad ID from vrim on srq", 4);
    return;
  }
  // No channel, or one without a client, sends nothing.
  device_intr_srq(link->intr_slot, link->srq_handle, link->srq_handle_len);
}

Device_Error* device_enable_srq_1(Device_EnableSrqParms* p, thread_data* td) {
  Device_Error* r = &td->error_resp;
  lan_link* link = find(td, p->lid, r);
  if (link == nullptr) return r;
  // The handle and the slot are stored before the handler is installed, because a service request
  // may arrive immediately and the handler reads both.
  if ((*r = lan_keep_handle(link, p->handle.val, p->handle.len)) != 0) return r;
  // Points to the client's slot, not to the channel in it, so a channel created or destroyed later
  // takes effect without touching the links. Requests may thus be enabled before create_intr_chan;
  // nothing is sent until a channel exists.
  link->intr_slot = &td->intr_channel;
  *r = ionsrq(link->session, p->enable ? std_srq_handler : nullptr);
  return r;
}

Device_DocmdResp* device_docmd_1(Device_DocmdParms* p, thread_data* td) {
  Device_DocmdResp* r = &td->device_docmd_resp;
  *r = {};
  lan_link* link = find(td, p->lid, &r->error);
  if (link == nullptr) return r;
  const uint32_t t = merged(p->io_timeout, p->lock_timeout);
  const int32_t cmd = p->cmd;
  // This command is carried out as a clear: the input data is ignored and the reply carries none.
  if (cmd == 0x020010) {
    r->error = lan_do_generic(link, 2, p->flags, t, nullptr);
    return r;
  }
  // Refused before reaching lan_do_docmd: six single commands and two whole ranges. For example,
  // 0x01A000 lies in the first range and is refused, while 0x02000A matches nothing here and is
  // passed on.
  if (cmd == 0x020005 || cmd == 0x020006 || cmd == 0x020008 || cmd == 0x02000B ||
      cmd == 0x02000C || cmd == 0x02000D || (cmd >= 0x010000 && cmd <= 0x01FFFF) ||
      (cmd >= 0x030000 && cmd <= 0x05FFFF)) {
    r->error = I_ERR_NOTSUPP;
    return r;
  }
  r->error = lan_do_docmd(td, link, p->flags, t, cmd, p->network_order != 0, p->datasize,
                          p->data_in, &r->data_out);
  return r;
}

Device_Error* destroy_link_1(Device_Link* lid, thread_data* td) {
  Device_Error* r = &td->error_resp;
  if (lan_link* link = find(td, *lid, r)) *r = lan_do_disconnect(td, link);
  return r;
}

Device_Error* create_intr_chan_1(Device_RemoteFunc* p, thread_data* td) {
  Device_Error* r = &td->error_resp;
  // A client has at most one interrupt channel; another request gets 29 until destroy_intr_chan
  // has removed the first.
  if (td->intr_channel != nullptr) return *r = 29, r;
  if (p->progNum != DEVICE_INTR) {
    lan_log_error("bad callback Prog_Num", 8);
    return *r = I_ERR_NOTSUPP, r;
  }
  if (p->progVers != 1 || p->progFamily != 0) {
    lan_log_error("bad callback Version", 8);
    return *r = I_ERR_NOTSUPP, r;
  }
  // Built in a local, so that this procedure does not hold cb_crit_sect while the channel is being
  // made; the lock covers just the store that makes it visible. On failure the slot stays null and
  // the client may try again.
  lan_channel* made = nullptr;
  *r = lan_make_channel(td, p->hostAddr, p->hostPort, DEVICE_INTR, 1, 0, 30,
                        "DEVICE_INTR create", &made);
  if (*r == 0) {
    if (inet_lockMutex(cb_crit_sect, -1) != 0) inet_assertFailed("errn == 0", kSource, __LINE__);
    td->intr_channel = made;
    inet_unlockMutex(cb_crit_sect);
  }
  return r;
}

Device_Error* destroy_intr_chan_1(Empty*, thread_data* td) {
  Device_Error* r = &td->error_resp;
  if (td->intr_channel == nullptr) return *r = I_ERR_NOCONN, r;
  // Remembered before the slot is cleared, both to find the links that share the channel and to
  // destroy it afterwards.
  lan_channel* c = td->intr_channel;
  if (inet_lockMutex(cb_crit_sect, -1) != 0) inet_assertFailed("errn == 0", kSource, __LINE__);
  td->intr_channel = nullptr;
  // vrim-LAN links that shared it see no channel from now on.
  for (lan_node* n = td->link_list; n != nullptr; n = lan_findNextItem(n))
    if (n->link->callback == c) n->link->callback = nullptr;
  inet_unlockMutex(cb_crit_sect);
  // Comes after the slot and the shared callback pointers were cleared under the lock, so a later
  // service request finds no channel instead of a destroyed one.
  lan_destroy_channel(c);
  return *r = 0, r;
}

// Abort connections are served by the client's own thread, so td is the record that create_link_1
// used and the same link id is valid here.
Device_Error* device_abort_1(Device_Link* lid, thread_data* td) {
  Device_Error* r = &td->error_resp;
  if (lan_link* link = find(td, *lid, r)) *r = iabort(link->session);
  return r;
}

}  // namespace

// Procedure 0 is the customary RPC null call, answered without decoding anything. The other cases
// pair a decoder, an encoder and a procedure; lan_serve deduces its types from all three, so
// mismatched records do not compile. Device_Link and Device_Error are both int32_t, however, and a
// mix-up of those two would go unnoticed.
void device_core_1(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case 0: svc_sendreply(transport, reinterpret_cast<xdrproc_t>(lan_xdr_void), nullptr); return;
    case create_link:
      return lan_serve(transport, xdr_create_link_parms, xdr_create_link_resp, create_link_1);
    case device_write:
      return lan_serve(transport, xdr_device_write_parms, xdr_device_write_resp, device_write_1);
    case device_read:
      return lan_serve(transport, xdr_device_read_parms, xdr_device_read_resp, device_read_1);
    case device_readstb:
      return lan_serve(transport, xdr_device_generic_parms, xdr_device_readstb_resp,
                       device_readstb_1);
    case device_trigger:
      return lan_serve(transport, xdr_device_generic_parms, xdr_device_error, device_trigger_1);
    case device_clear:
      return lan_serve(transport, xdr_device_generic_parms, xdr_device_error, device_clear_1);
    case device_remote:
      return lan_serve(transport, xdr_device_generic_parms, xdr_device_error, device_remote_1);
    case device_local:
      return lan_serve(transport, xdr_device_generic_parms, xdr_device_error, device_local_1);
    case device_lock:
      return lan_serve(transport, xdr_device_lock_parms, xdr_device_error, device_lock_1);
    case device_unlock:
      return lan_serve(transport, xdr_device_link, xdr_device_error, device_unlock_1);
    case device_enable_srq:
      return lan_serve(transport, xdr_device_enable_srq_parms, xdr_device_error,
                       device_enable_srq_1);
    case device_docmd:
      return lan_serve(transport, xdr_device_docmd_parms, xdr_device_docmd_resp, device_docmd_1);
    case destroy_link:
      return lan_serve(transport, xdr_device_link, xdr_device_error, destroy_link_1);
    case create_intr_chan:
      return lan_serve(transport, xdr_device_remote_func, xdr_device_error, create_intr_chan_1);
    case destroy_intr_chan:
      return lan_serve(transport, xdr_empty, xdr_device_error, destroy_intr_chan_1);
    default: svcerr_noproc(transport); return;
  }
}

// The run time chooses the dispatcher by the program number in the request, not by the connection
// it arrived on. An unknown procedure number gets the procedure-unavailable reply.
void device_async_1(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case 0: svc_sendreply(transport, reinterpret_cast<xdrproc_t>(lan_xdr_void), nullptr); return;
    case device_abort:
      return lan_serve(transport, xdr_device_link, xdr_device_error, device_abort_1);
    default: svcerr_noproc(transport); return;
  }
}
