// vrim-LAN: the link list, the procedures (also the body of the VXI-11 ones), the callback
// channel and the dispatchers of the core and abort programs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "src/hollen/t488.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace {

constexpr const char* kSource = "./src/vrim/src/u_lan/vrim_lan/server/coresvr";
std::atomic<int32_t> g_nextId{1};

void lockChecked(inet_MutexHandle m) {
  if (inet_lockMutex(m, -1) != 0) inet_assertFailed("errn==0", kSource, __LINE__);
}
void unlockChecked(inet_MutexHandle m) {
  if (inet_unlockMutex(m) != 0) inet_assertFailed("errn==0", kSource, __LINE__);
}

int32_t newId() {
  for (;;) {
    const int32_t id = g_nextId.fetch_add(1);
    if (id > 0) return id;
    g_nextId.store(1);
  }
}

uint32_t capped(uint32_t ms) {
  const uint32_t most = static_cast<uint32_t>(lan_server_settings.max_timeout) * 1000u;
  return ms == 0 || ms > most ? most : ms;
}

void freeLink(lan_link* link) {
  link->id = 0;
  std::free(link->client_addr_text);
  std::free(link->device_name);
  std::free(link->srq_handle);
  std::free(link);
}

// ---- wire records ----

struct Lan_ConnectParms {
  int32_t clientId;
  char* device;
  u_int deviceLength;
};
struct Lan_WriteParms {
  Lan_Sess lid;
  uint32_t timeout;
  Lan_RwFlags flags;
  lan_bytes data;
};
struct Lan_ReadParms {
  Lan_Sess lid;
  uint32_t requestSize;
  uint32_t timeout;
  Lan_RwFlags flags;
  int32_t termChar;
};
struct Lan_GenericParms {
  Lan_Sess lid;
  Lan_RwFlags flags;
  uint32_t timeout;
};
struct Lan_RemoteFunction {
  uint32_t hostAddr;
  uint32_t hostPort;
  uint32_t prog;
  uint32_t vers;
  Lan_AddrFamily family;
  uint32_t proc;
};
struct Lan_CbParms {
  Lan_Sess lid;
  int32_t enable;
  Lan_RemoteFunction fn;
  lan_bytes handle;
};
struct Lan_LockParms {
  Lan_Sess lid;
  Lan_RwFlags flags;
  uint32_t timeout;
};
struct Lan_SetIntrParms {
  Lan_Sess lid;
  int32_t condition;
  int32_t value;
};
struct Lan_DocmdParms {
  Lan_Sess lid;
  Lan_RwFlags flags;
  uint32_t timeout;
  int32_t cmd;
  bool_t networkOrder;
  int32_t unitSize;
  lan_bytes data;
};
struct Lan_IntrParms {
  lan_bytes handle;
  int32_t reason;
  int32_t value;
};

uint32_t dataLimit() {
  thread_data* td = thread_data_ptr;
  return td != nullptr ? td->max_recv_size : static_cast<uint32_t>(lan_server_settings.max_recv_size);
}

bool_t xdr_connect_parms(XDR* x, Lan_ConnectParms* p) {
  return xdr_int(x, &p->clientId) &&
         lan_xdr_string(x, &p->device, LAN_MAX_DEVICE_NAME, &p->deviceLength);
}
bool_t xdr_write_parms(XDR* x, Lan_WriteParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->timeout) && xdr_int(x, &p->flags) &&
         xdr_lan_bytes(x, &p->data, dataLimit());
}
bool_t xdr_read_parms(XDR* x, Lan_ReadParms* p) {
  return xdr_int(x, &p->lid) && xdr_u_int(x, &p->requestSize) && xdr_u_int(x, &p->timeout) &&
         xdr_int(x, &p->flags) && xdr_int(x, &p->termChar);
}
bool_t xdr_generic_parms(XDR* x, Lan_GenericParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->timeout);
}
bool_t xdr_remote_function(XDR* x, Lan_RemoteFunction* f) {
  return xdr_u_int(x, &f->hostAddr) && xdr_u_int(x, &f->hostPort) && xdr_u_int(x, &f->prog) &&
         xdr_u_int(x, &f->vers) && xdr_int(x, &f->family) && xdr_u_int(x, &f->proc);
}
bool_t xdr_cb_parms(XDR* x, Lan_CbParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->enable) && xdr_remote_function(x, &p->fn) &&
         xdr_lan_bytes(x, &p->handle, 40);
}
bool_t xdr_lock_parms(XDR* x, Lan_LockParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->timeout);
}
bool_t xdr_setintr_parms(XDR* x, Lan_SetIntrParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->condition) && xdr_int(x, &p->value);
}
bool_t xdr_docmd_parms(XDR* x, Lan_DocmdParms* p) {
  return xdr_int(x, &p->lid) && xdr_int(x, &p->flags) && xdr_u_int(x, &p->timeout) &&
         xdr_int(x, &p->cmd) && xdr_bool(x, &p->networkOrder) && xdr_int(x, &p->unitSize) &&
         xdr_lan_bytes(x, &p->data, dataLimit());
}
bool_t xdr_sess(XDR* x, Lan_Sess* lid) { return xdr_int(x, lid); }
bool_t xdr_error(XDR* x, Lan_Error* e) { return xdr_int(x, e); }
bool_t xdr_connect_resp(XDR* x, Lan_ConnectResp* r) {
  uint32_t port = r->abortPort;
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_int(x, &r->info.intfType) &&
         xdr_int(x, &r->info.sessType) && xdr_int(x, &r->info.primary) &&
         xdr_int(x, &r->info.secondary) && xdr_int(x, &r->info.lu) && xdr_u_int(x, &port) &&
         xdr_u_int(x, &r->maxRecvSize);
}
bool_t xdr_write_resp(XDR* x, Lan_WriteResp* r) {
  return xdr_int(x, &r->error) && xdr_u_int(x, &r->size);
}
bool_t xdr_read_resp(XDR* x, Lan_ReadResp* r) {
  return xdr_int(x, &r->error) && xdr_int(x, &r->reason) && xdr_lan_bytes(x, &r->data, ~0u);
}
bool_t xdr_readstb_resp(XDR* x, Lan_ReadStbResp* r) {
  uint32_t stb = r->stb;
  return xdr_int(x, &r->error) && xdr_u_int(x, &stb);
}
bool_t xdr_docmd_resp(XDR* x, Lan_DocmdResp* r) {
  return xdr_int(x, &r->error) && xdr_lan_bytes(x, &r->data, ~0u);
}
bool_t xdr_srq_parms(XDR* x, Lan_SrqParms* p) { return xdr_lan_bytes(x, &p->handle, ~0u); }
bool_t xdr_intr_parms(XDR* x, Lan_IntrParms* p) {
  return xdr_lan_bytes(x, &p->handle, ~0u) && xdr_int(x, &p->reason) && xdr_int(x, &p->value);
}

// ---- callbacks ----

// The stubs of the client's callback program: sent, no reply awaited.
bool lan_cb_srq_1(Lan_SrqParms* args, lan_channel* const* slot) {
  return lan_call_channel(slot, 30, reinterpret_cast<xdrproc_t>(xdr_srq_parms), args);
}

bool lan_cb_intr_1(Lan_IntrParms* args, lan_channel* const* slot) {
  return lan_call_channel(slot, 31, reinterpret_cast<xdrproc_t>(xdr_intr_parms), args);
}

bool lan_cb_srq(lan_channel* const* slot, char* handle, uint32_t length) {
  Lan_SrqParms p{{length, handle}};
  return lan_cb_srq_1(&p, slot);
}

bool lan_cb_intr(lan_channel* const* slot, char* handle, uint32_t length, int32_t reason,
                 int32_t value) {
  Lan_IntrParms p{{length, handle}, reason, value};
  return lan_cb_intr_1(&p, slot);
}

lan_link* linkOfSession(INST id, const char* badText, int32_t badError) {
  void* data = nullptr;
  if (const int32_t r = igetdata(id, &data); r != 0) {
    lan_log_error("when calling igetdata", r);
    return nullptr;
  }
  if (data == nullptr) lan_log_error(badText, badError);
  return static_cast<lan_link*>(data);
}

void srq_handler(INST id) {
  lan_link* link = linkOfSession(id, "bad ID from vrim on srq", 4);
  if (link != nullptr && !lan_cb_srq(&link->callback, link->srq_handle, link->srq_handle_len))
    lan_log_error("no handler for call", 18);
}

void intr_handler(INST id, int32_t reason, int32_t value) {
  lan_link* link = linkOfSession(id, "bad ID from vrim on intr", 4);
  if (link != nullptr &&
      !lan_cb_intr(&link->callback, link->srq_handle, link->srq_handle_len, reason, value))
    lan_log_error("no handler for intr call", 4);
}

// ---- procedures ----

lan_link* findOrFail(thread_data* td, int32_t lid, int32_t* error, const char* badText = "bad ID") {
  lan_link* link = lan_find_link(td, lid, badText);
  *error = link == nullptr ? I_ERR_BADID : 0;
  return link;
}

Lan_ConnectResp* lan_connect_1(Lan_ConnectParms* p, thread_data* td) {
  Lan_ConnectResp* r = &td->connect_resp;
  *r = {};
  if (!lan_device_name(p->device, p->deviceLength)) {
    r->abortPort = td->abort_port;
    r->error = I_ERR_BADADDR;
    return r;
  }
  r->error = lan_do_connect(td, p->clientId, p->device, r);
  return r;
}

Lan_WriteResp* lan_write_1(Lan_WriteParms* p, thread_data* td) {
  Lan_WriteResp* r = &td->write_resp;
  *r = {};
  if (lan_link* link = findOrFail(td, p->lid, &r->error))
    r->error = lan_do_write(link, p->timeout, p->flags, p->data.val, p->data.len, &r->size);
  return r;
}

Lan_ReadResp* lan_read_1(Lan_ReadParms* p, thread_data* td) {
  Lan_ReadResp* r = &td->read_resp;
  *r = {};
  if (lan_link* link = findOrFail(td, p->lid, &r->error))
    r->error = lan_do_read(td, link, p->requestSize, p->timeout, p->flags, p->termChar & 0xFF, r);
  return r;
}

Lan_Error* generic(Lan_GenericParms* p, thread_data* td, int32_t what) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, p->lid, r))
    *r = lan_do_generic(link, what, p->flags, p->timeout, nullptr);
  return r;
}

Lan_Error* lan_trigger_1(Lan_GenericParms* p, thread_data* td) { return generic(p, td, 1); }
Lan_Error* lan_clear_1(Lan_GenericParms* p, thread_data* td) { return generic(p, td, 2); }
Lan_Error* lan_remote_1(Lan_GenericParms* p, thread_data* td) { return generic(p, td, 3); }
Lan_Error* lan_local_1(Lan_GenericParms* p, thread_data* td) { return generic(p, td, 4); }

Lan_ReadStbResp* lan_readstb_1(Lan_GenericParms* p, thread_data* td) {
  Lan_ReadStbResp* r = &td->readstb_resp;
  *r = {};
  if (lan_link* link = findOrFail(td, p->lid, &r->error))
    r->error = lan_do_generic(link, 0, p->flags, p->timeout, &r->stb);
  return r;
}

Lan_Error* lan_lock_1(Lan_LockParms* p, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, p->lid, r)) *r = lan_do_lock(link, p->flags, p->timeout);
  return r;
}

Lan_Error* lan_unlock_1(Lan_Sess* lid, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, *lid, r)) *r = lan_do_unlock(link);
  return r;
}

Lan_Error* lan_set_callback_1(Lan_CbParms* p, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  lan_link* link = findOrFail(td, p->lid, r);
  if (link == nullptr) return r;
  const uint32_t proc = p->fn.proc;
  if (p->enable && link->callback == nullptr) {
    if (td->intr_channel == nullptr) {
      if (p->fn.prog != lan_get_programs().cb) {
        lan_log_error("bad callback Prog_Num", 8);
        return *r = I_ERR_NOTSUPP, r;
      }
      if (p->fn.vers != 1) {
        lan_log_error("bad callback Version", 5);
        return *r = I_ERR_PARAM, r;
      }
      if (p->fn.family != LAN_TCP || (proc != 30 && proc != 31)) {
        lan_log_error("bad callback Version", 8);
        return *r = I_ERR_NOTSUPP, r;
      }
      lan_channel* made = nullptr;
      const int32_t e = lan_make_channel(td, p->fn.hostAddr, p->fn.hostPort,
                                         p->fn.prog, p->fn.vers, p->fn.family, proc, "LAN_CB create",
                                         &made);
      if (e != 0) return *r = e, r;
      td->intr_channel = made;
    }
    lockChecked(cb_crit_sect);
    ++td->intr_channel->refCount;
    link->callback = td->intr_channel;
    unlockChecked(cb_crit_sect);
  }
  if (p->enable) {
    if (const int32_t e = lan_keep_handle(link, p->handle.val, p->handle.len); e != 0)
      return *r = e, r;
  } else if (link->callback != nullptr &&
             ((proc == 30 && !link->intr_wanted) || (proc == 31 && !link->srq_wanted))) {
    lan_release_callback(td, link);
  }
  if (proc == 30) {
    *r = ionsrq(link->session, p->enable ? srq_handler : nullptr);
    link->srq_wanted = p->enable != 0;
  } else if (proc == 31) {
    *r = ionintr(link->session, p->enable ? intr_handler : nullptr);
    link->intr_wanted = p->enable != 0;
  } else {
    lan_log_error("no support for specified procNum", 8);
    *r = I_ERR_NOTSUPP;
  }
  return r;
}

Lan_Error* lan_set_intr_cond_1(Lan_SetIntrParms* p, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, p->lid, r))
    *r = isetintr(link->session, p->condition, p->value);
  return r;
}

Lan_DocmdResp* lan_docmd_1(Lan_DocmdParms* p, thread_data* td) {
  Lan_DocmdResp* r = &td->docmd_resp;
  *r = {};
  if (lan_link* link = findOrFail(td, p->lid, &r->error))
    r->error = lan_do_docmd(td, link, p->flags, p->timeout, p->cmd, p->networkOrder != 0,
                            p->unitSize, p->data, &r->data);
  return r;
}

Lan_Error* lan_disconnect_1(Lan_Sess* lid, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, *lid, r, "bad ID\n")) *r = lan_do_disconnect(td, link);
  return r;
}

Lan_Error* lan_abort_1(Lan_Sess* lid, thread_data* td) {
  Lan_Error* r = &td->error_resp;
  if (lan_link* link = findOrFail(td, *lid, r)) *r = iabort(link->session);
  return r;
}

}  // namespace

namespace {

// n bytes at p and their padding to the 4-byte unit.
bool_t opaqueBody(XDR* x, char* p, u_int n) {
  char pad[BYTES_PER_XDR_UNIT] = {};
  const u_int padLen = (BYTES_PER_XDR_UNIT - n % BYTES_PER_XDR_UNIT) % BYTES_PER_XDR_UNIT;
  switch (x->x_op) {
    case XDR_DECODE:
      return (n == 0 || XDR_GETBYTES(x, p, n)) && (padLen == 0 || XDR_GETBYTES(x, pad, padLen));
    case XDR_ENCODE:
      return (n == 0 || XDR_PUTBYTES(x, p, n)) && (padLen == 0 || XDR_PUTBYTES(x, pad, padLen));
    case XDR_FREE: return TRUE;
  }
  return FALSE;
}

}  // namespace

bool_t lan_xdr_bytes(XDR* x, char** val, u_int* len, u_int max) {
  if (x->x_op == XDR_FREE) {
    std::free(*val);
    *val = nullptr;
    return TRUE;
  }
  u_int n = x->x_op == XDR_ENCODE ? *len : 0;
  if (!xdr_u_int(x, &n) || n > max) return FALSE;
  if (x->x_op == XDR_ENCODE) return n == 0 || (*val != nullptr && opaqueBody(x, *val, n));
  *len = n;
  if (n == 0) return TRUE;
  const bool made = *val == nullptr;
  if (made && (*val = static_cast<char*>(std::calloc(1, n))) == nullptr) return FALSE;
  if (opaqueBody(x, *val, n)) return TRUE;
  if (made) {
    std::free(*val);
    *val = nullptr;
  }
  return FALSE;
}

bool_t lan_xdr_string(XDR* x, char** s, u_int max, u_int* length) {
  if (x->x_op == XDR_FREE) {
    std::free(*s);
    *s = nullptr;
    return TRUE;
  }
  if (x->x_op == XDR_ENCODE) {
    if (*s == nullptr) return FALSE;
    const size_t length = std::strlen(*s);
    if (length > max) return FALSE;
    u_int n = static_cast<u_int>(length);
    return xdr_u_int(x, &n) && opaqueBody(x, *s, n);
  }
  u_int n = 0;
  if (!xdr_u_int(x, &n) || n > max) return FALSE;
  const bool made = *s == nullptr;
  if (made && (*s = static_cast<char*>(std::calloc(1, static_cast<size_t>(n) + 1))) == nullptr)
    return FALSE;
  (*s)[n] = '\0';
  if (length != nullptr) *length = n;
  if (opaqueBody(x, *s, n)) return TRUE;
  if (made) {
    std::free(*s);
    *s = nullptr;
  }
  return FALSE;
}

bool_t xdr_lan_bytes(XDR* x, lan_bytes* b, uint32_t max) {
  return lan_xdr_bytes(x, &b->val, &b->len, max);
}

// ---- list ----

lan_node* lan_insertItem(lan_link* contents, const void* key, int32_t length, lan_node* head) {
  auto* node = static_cast<lan_node*>(std::calloc(1, sizeof(lan_node)));
  if (node == nullptr) return head;
  node->key = std::malloc(static_cast<size_t>(length));
  if (node->key == nullptr) {
    std::free(node);
    return head;
  }
  std::memcpy(node->key, key, static_cast<size_t>(length));
  node->keyLength = length;
  node->link = contents;
  node->next = head;
  if (head != nullptr) head->prev = node;
  return node;
}

lan_node* lan_deleteItem(lan_link* contents, lan_node* head) {
  for (lan_node* n = head; n != nullptr; n = n->next) {
    if (n->link != contents) continue;
    if (n->prev != nullptr) n->prev->next = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    lan_node* newHead = n == head ? n->next : head;
    std::free(n->key);
    std::free(n);
    return newHead;
  }
  return head;
}

lan_link* lan_findItem(const void* key, int32_t length, lan_node* head) {
  for (lan_node* n = head; n != nullptr; n = n->next)
    if (n->keyLength >= length && std::memcmp(n->key, key, static_cast<size_t>(length)) == 0)
      return n->link;
  return nullptr;
}

lan_node* lan_findNextItem(lan_node* node) { return node ? node->next : nullptr; }
lan_link* lan_returnContents(lan_node* node) { return node ? node->link : nullptr; }

// ---- common steps ----

bool lan_device_name(const char* device, u_int length) {
  if (device != nullptr && std::strlen(device) == length) return true;
  lan_log_error("device name holds a NUL character", I_ERR_BADADDR);
  return false;
}

lan_link* lan_find_link(thread_data* td, int32_t id, const char* badText) {
  lan_link* link = id == 0 ? nullptr : lan_findItem(&id, 4, td->link_list);
  if (link == nullptr) lan_log_error(badText, 4);
  return link;
}

int32_t set_timeout(lan_link* link, uint32_t ms) {
  ms = capped(ms);
  if (ms == link->cur_timeout) return 0;
  const int32_t r = itimeout(link->session, static_cast<int32_t>(ms));
  if (r != 0) {
    lan_log_error("when calling set_timeout()", r);
    return r;
  }
  link->cur_timeout = ms;
  return 0;
}

int32_t set_hint(lan_link* link, int32_t flags) {
  int32_t hint = -1;
  switch (flags & 0x730) {
    case 0: hint = 0; break;
    case 0x10: hint = 1; break;
    case 0x20: hint = 2; break;
    case 0x30: hint = 3; break;
    case 0x110: hint = 4; break;
    case 0x100: hint = 5; break;
    default: break;
  }
  if (hint < 0) {
    lan_log_error("when calling ihint()", I_ERR_PARAM);
    return I_ERR_PARAM;
  }
  const int32_t r = ihint(link->session, hint);
  if (r != 0) lan_log_error("when calling ihint()", r);
  return r;
}

int32_t set_lockwait(lan_link* link, int32_t flags) {
  const int32_t wait = (flags & 1) ? 1 : 0;
  if (wait == link->lockwait) return 0;
  const int32_t r = isetlockwait(link->session, wait);
  if (r != 0) {
    lan_log_error("when calling isetlockwait()", r);
    return r;
  }
  link->lockwait = wait;
  return 0;
}

uint32_t lan_peer_address(thread_data* td) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getpeername(td->sock, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    lan_log_error("unable to getpeername", errno);
    return 0;
  }
  return a.sin_addr.s_addr;
}

int32_t lan_do_connect(thread_data* td, long clientId, const char* device, Lan_ConnectResp* r) {
  r->abortPort = td->abort_port;
  r->lid = 0;
  auto* link = static_cast<lan_link*>(std::calloc(1, sizeof(lan_link)));
  if (link == nullptr) return I_ERR_NORSRC;
  link->client_addr = lan_peer_address(td);
  link->id = newId();
  link->client_id = clientId;
  link->owner = td;
  link->device_name = strdup(device != nullptr ? device : "");
  link->client_addr_text = static_cast<char*>(std::calloc(1, 18));
  if (link->client_addr_text == nullptr || link->device_name == nullptr) {
    lan_log_error("error allocating memory for inet_ntoa_b()", -1);
    freeLink(link);
    return -1;
  }
  in_addr a{link->client_addr};
  inet_ntop(AF_INET, &a, link->client_addr_text, 18);
  if (td->first_connect == 1) {
    td->first_connect = 0;
    if (info_log_enabled) {
      char text[128];
      std::snprintf(text, sizeof text, "client %s - process %ld connected to server process %d",
                    link->client_addr_text, clientId, static_cast<int>(vrim_thread_num()));
      lan_log_info(text);
    }
  }
  r->lid = link->id;
  r->maxRecvSize = td->max_recv_size;
  lockChecked(crit_sect);
  td->link_list = lan_insertItem(link, &link->id, 4, td->link_list);
  unlockChecked(crit_sect);

  auto fail = [&](int32_t error) {
    if (link->session != 0) iclose(link->session);
    lockChecked(crit_sect);
    td->link_list = lan_deleteItem(link, td->link_list);
    unlockChecked(crit_sect);
    freeLink(link);
    r->lid = 0;
    return error;
  };
  link->session = iopen(link->device_name);
  if (link->session == 0) {
    const int32_t e = igeterrno();
    lan_log_error("when calling iopen()", e);
    return fail(e != 0 ? e : I_ERR_BADADDR);
  }
  if (const int32_t e = igetsesstype(link->session, &r->info.sessType); e != 0) {
    lan_log_error("when calling igetsesstype()", e);
    return fail(e);
  }
  if (const int32_t e = igetintftype(link->session, &r->info.intfType); e != 0) {
    lan_log_error("when calling igetintftype()", e);
    return fail(e);
  }
  link->sess_type = r->info.sessType;
  isetdata(link->session, link);
  link->termchr = -1;
  link->lockwait = 1;
  link->cur_timeout = 0;
  if (const int32_t e = set_timeout(link, 0); e != 0) return fail(e);
  r->info.primary = r->info.secondary = -1;
  if (r->info.sessType == 2) {
    if (const int32_t e = igetdevaddr(link->session, &r->info.primary, &r->info.secondary); e != 0) {
      lan_log_error("when calling igetdevaddr()", e);
      return fail(e);
    }
  }
  if (const int32_t e = igetlu(link->session, &r->info.lu); e != 0) {
    lan_log_error("when calling igetlu()", e);
    return fail(e);
  }
  return 0;
}

int32_t lan_do_write(lan_link* link, uint32_t timeout, int32_t flags, const char* data,
                     uint32_t length, uint32_t* written) {
  *written = 0;
  if (int32_t e = set_timeout(link, timeout); e != 0) return e;
  if (int32_t e = set_hint(link, flags); e != 0) return e;
  if (int32_t e = set_lockwait(link, flags); e != 0) return e;
  if (!lan_exchange_take(link, link->cur_timeout)) return I_ERR_TIMEOUT;
  int32_t n = 0;
  const int32_t r = iwrite(link->session, data, static_cast<int32_t>(length), (flags & 8) ? 1 : 0, &n);
  *written = static_cast<uint32_t>(n);
  lan_exchange_wrote(link, data, *written, (flags & 8) != 0, r != 0);
  return r;
}

int32_t lan_do_read(thread_data* td, lan_link* link, uint32_t requestSize, uint32_t timeout,
                    int32_t flags, int32_t termChar, Lan_ReadResp* r) {
  r->data.len = 0;
  if (int32_t e = set_timeout(link, timeout); e != 0) return e;
  if (int32_t e = set_hint(link, flags); e != 0) return e;
  if (int32_t e = set_lockwait(link, flags); e != 0) return e;
  if (flags & 0x80) {
    if (termChar != link->termchr) {
      if (const int32_t e = itermchr(link->session, termChar); e != 0) {
        lan_log_error("when calling itermchr()", e);
        return e;
      }
      link->termchr = termChar;
    }
  } else if (link->termchr != -1) {
    if (const int32_t e = itermchr(link->session, -1); e != 0) {
      lan_log_error("when calling itermchr()", e);
      return e;
    }
    link->termchr = -1;
  }
  uint64_t size = (static_cast<uint64_t>(requestSize) + 1023) / 1024 * 1024;
  if (size == 0) size = 1024;
  size = std::min<uint64_t>(size, td->max_recv_size);
  if (bufPerformBufSize != 0 && size > minPerformBufSize && size < maxPerformBufSize)
    size = bufPerformBufSize;
  if (size != td->read_buf_size || td->read_buf == nullptr) {
    std::free(td->read_buf);
    td->read_buf = nullptr;
    td->read_buf_size = 0;
    for (uint64_t s = size; s >= 1024 && td->read_buf == nullptr; s -= 1024) {
      td->read_buf = static_cast<char*>(std::malloc(s));
      if (td->read_buf != nullptr) td->read_buf_size = static_cast<uint32_t>(s);
    }
    if (td->read_buf == nullptr) {
      lan_log_error("read malloc failed", 9);
      return I_ERR_NORSRC;
    }
  }
  const uint32_t ask = std::min(requestSize, td->read_buf_size);
  if (!lan_exchange_take(link, link->cur_timeout)) return I_ERR_TIMEOUT;
  int32_t reason = 0, count = 0;
  const int32_t e = iread(link->session, td->read_buf, static_cast<int32_t>(ask), &reason, &count);
  lan_exchange_read(link, e, reason);
  r->data.val = td->read_buf;
  r->data.len = static_cast<uint32_t>(count);
  if (e == 0 && ask < requestSize) reason &= ~1;
  r->reason = reason & 0xFF;
  return e;
}

int32_t lan_do_generic(lan_link* link, int32_t what, int32_t flags, uint32_t timeout, uint8_t* stb) {
  if (int32_t e = set_timeout(link, timeout); e != 0) return e;
  if (int32_t e = set_lockwait(link, flags); e != 0) return e;
  switch (what) {
    case 0: return ireadstb(link->session, stb);
    case 1: return itrigger(link->session);
    case 2: {
      const int32_t r = iclear(link->session);
      if (r == 0) lan_exchange_cleared();
      return r;
    }
    case 3: return iremote(link->session);
    default: return ilocal(link->session);
  }
}

int32_t lan_do_lock(lan_link* link, int32_t flags, uint32_t timeout) {
  if (int32_t e = set_timeout(link, timeout); e != 0) return e;
  if (int32_t e = set_lockwait(link, flags); e != 0) return e;
  const int32_t r = ilock(link->session);
  if (r == 0 && info_log_enabled) {
    char text[160];
    std::snprintf(text, sizeof text, "locked '%s' for client %s - process %ld", link->device_name,
                  link->client_addr_text, link->client_id);
    lan_log_info(text);
  }
  return r;
}

int32_t lan_do_unlock(lan_link* link) {
  const int32_t r = iunlock(link->session);
  if (r == 0 && info_log_enabled) {
    char text[160];
    std::snprintf(text, sizeof text, "unlocked '%s' for client %s - process %ld", link->device_name,
                  link->client_addr_text, link->client_id);
    lan_log_info(text);
  }
  return r;
}

int32_t lan_docmd_size(int32_t cmd) {
  switch (cmd) {
    case QXINST_CLEAR: case QXINST_TRIGGER: case QXINST_LOCAL: case QXINST_REMOTE:
    case QXINST_NOP: case QXINST_GPIB_SENDCMD: case QXINST_GPIB_LLO: case QXINST_GPIB_PULSEIFC:
      return 0;
    case QXINST_READSTB: case QXINST_SETSTB: return 1;
    case QXINST_GPIB_BUSSTATUS: case QXINST_GPIB_ATN: case QXINST_GPIB_REN:
    case QXINST_GPIB_GETT1: case QXINST_GPIB_SETT1: case QXINST_BLOCKMODE: return 2;
    case QXINST_XTRIG: case QXINST_INTFTYPE: case QXINST_SESSTYPE: case QXINST_LU:
    case QXINST_GATEWAYTYPE: case QXINST_VERSION: case QXINST_GPIB_PASSCTL: case QXINST_GPIB_PPOLL:
    case QXINST_GPIB_PPOLLCONFIG: case QXINST_GPIB_BUSADDR: case QXINST_GPIB_PPOLLRESP:
      return 4;
    case QXINST_DEVADDR: return 8;
    default: return -1;  // the transaction record (buffer pointers) and unknown codes
  }
}

int32_t lan_do_docmd(thread_data* td, lan_link* link, int32_t flags, uint32_t timeout, int32_t cmd,
                     bool networkOrder, int32_t unitSize, const lan_bytes& in, lan_bytes* out) {
  out->len = 0;
  out->val = nullptr;
  const int32_t need = lan_docmd_size(cmd);
  if (need < 0) return I_ERR_NOTSUPP;
  if (in.len < static_cast<uint32_t>(need)) return I_ERR_PARAM;
  if (int32_t e = set_timeout(link, timeout); e != 0) return e;
  if (int32_t e = set_lockwait(link, flags); e != 0) return e;
  if (td->cmd_buf_size < in.len || td->cmd_buf == nullptr) {
    std::free(td->cmd_buf);
    td->cmd_buf_size = 0;
    td->cmd_buf = static_cast<char*>(std::malloc(in.len + 50));
    if (td->cmd_buf == nullptr) {
      lan_log_error("malloc failed", 9);
      return I_ERR_NORSRC;
    }
    td->cmd_buf_size = in.len + 50;
  }
  if (in.len > 0) std::memcpy(td->cmd_buf, in.val, in.len);
  const int32_t len = static_cast<int32_t>(in.len);
  auto toHost = [&] {
    // This host's order is little-endian: network-order data is swapped, little-endian is not.
    if (networkOrder && len > 0) iswap(td->cmd_buf, len, unitSize);
  };
  toHost();
  const int32_t r = icmd(link->session, cmd, len, unitSize, td->cmd_buf);
  if (r == 0 && cmd == QXINST_CLEAR) lan_exchange_cleared();
  toHost();
  out->len = in.len;
  out->val = td->cmd_buf;
  return r;
}

void lan_release_callback(thread_data* td, lan_link* link) {
  lan_channel* doomed = nullptr;
  lockChecked(cb_crit_sect);
  if (lan_channel* c = link->callback) {
    link->callback = nullptr;
    if (--c->refCount <= 0) {
      if (td->intr_channel == c) td->intr_channel = nullptr;
      doomed = c;
    }
  }
  unlockChecked(cb_crit_sect);
  lan_destroy_channel(doomed);
}

bool lan_call_channel(lan_channel* const* slot, uint32_t proc, xdrproc_t encode, void* args) {
  // Under cb_crit_sect, which also covers the making and destroying of channels; the client
  // never waits for a reply (its call time-out is 0).
  if (rpcTaskInit() != 0) inet_assertFailed("errn==OK", kSource, __LINE__);
  timeval wait{25, 0};
  lockChecked(cb_crit_sect);
  lan_channel* c = slot != nullptr ? *slot : nullptr;
  CLIENT* client = c != nullptr ? c->client : nullptr;
  if (client != nullptr) {
    if (client->cl_auth != nullptr) auth_destroy(client->cl_auth);
    client->cl_auth = authnone_create();
    clnt_call(client, proc, encode, static_cast<char*>(args),
              reinterpret_cast<xdrproc_t>(lan_xdr_void), nullptr, wait);
  }
  unlockChecked(cb_crit_sect);
  return client != nullptr;
}

int32_t lan_do_disconnect(thread_data* td, lan_link* link) {
  // A message or an answer left half done would meet the next link's: the instrument drops it.
  if (lan_exchange_leave(link)) iclear(link->session);
  const int32_t r = iclose(link->session);
  lockChecked(crit_sect);
  td->link_list = lan_deleteItem(link, td->link_list);
  unlockChecked(crit_sect);
  lan_release_callback(td, link);
  freeLink(link);
  return r;
}

int32_t lan_keep_handle(lan_link* link, const char* handle, uint32_t length) {
  if (length > link->srq_handle_len || link->srq_handle == nullptr) {
    char* grown = static_cast<char*>(std::realloc(link->srq_handle, length == 0 ? 1 : length));
    if (grown == nullptr) {
      lan_log_error("malloc failed", 9);
      return I_ERR_NORSRC;
    }
    link->srq_handle = grown;
  }
  if (length > 0) std::memcpy(link->srq_handle, handle, length);
  link->srq_handle_len = length;
  return 0;
}

int32_t lan_make_channel(thread_data* td, uint32_t hostAddr, uint32_t hostPort, uint32_t prog,
                         uint32_t vers, int32_t family, uint32_t proc, const char* what,
                         lan_channel** made) {
  *made = nullptr;
  // Only back to the address this connection came from, and never to a system service there.
  const uint32_t peer = lan_peer_address(td);
  if (peer == 0 || htonl(hostAddr) != peer) {
    lan_log_error("callback host is not the client's address", 8);
    return I_ERR_NOTSUPP;
  }
  if (hostPort < 1024 || hostPort > 0xFFFF) {
    lan_log_error("callback port is privileged or out of range", 8);
    return I_ERR_NOTSUPP;
  }
  auto* c = static_cast<lan_channel*>(std::calloc(1, sizeof(lan_channel)));
  if (c == nullptr) {
    lan_log_error("malloc failed", 9);
    return I_ERR_NORSRC;
  }
  *c = {peer, static_cast<uint16_t>(hostPort), prog, vers, family, proc, nullptr, 0};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = peer;
  a.sin_port = htons(c->hostPort);
  int sock = RPC_ANYSOCK;
  lockChecked(cb_crit_sect);
  c->client = clnttcp_create(&a, prog, vers, &sock, 0, 0);
  unlockChecked(cb_crit_sect);
  if (c->client == nullptr) {
    lan_log_error(clnt_spcreateerror(what), 18);
    std::free(c);
    return I_ERR_OS;
  }
  timeval none{0, 0};
  if (!clnt_control(c->client, CLSET_TIMEOUT, reinterpret_cast<char*>(&none))) {
    lan_log_error("unable to set timeout on callback channel", 18);
    lan_destroy_channel(c);
    return I_ERR_OS;
  }
  *made = c;
  return 0;
}

void lan_destroy_channel(lan_channel* channel) {
  if (channel == nullptr) return;
  if (channel->client != nullptr) {
    lockChecked(cb_crit_sect);
    if (channel->client->cl_auth != nullptr) auth_destroy(channel->client->cl_auth);
    channel->client->cl_auth = nullptr;
    clnt_destroy(channel->client);
    unlockChecked(cb_crit_sect);
  }
  std::free(channel);
}

void lan_core_1(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case 0: svc_sendreply(transport, reinterpret_cast<xdrproc_t>(lan_xdr_void), nullptr); return;
    case 10: return lan_serve(transport, xdr_connect_parms, xdr_connect_resp, lan_connect_1);
    case 11: return lan_serve(transport, xdr_write_parms, xdr_write_resp, lan_write_1);
    case 12: return lan_serve(transport, xdr_read_parms, xdr_read_resp, lan_read_1);
    case 13: return lan_serve(transport, xdr_generic_parms, xdr_readstb_resp, lan_readstb_1);
    case 14: return lan_serve(transport, xdr_generic_parms, xdr_error, lan_trigger_1);
    case 15: return lan_serve(transport, xdr_generic_parms, xdr_error, lan_clear_1);
    case 16: return lan_serve(transport, xdr_generic_parms, xdr_error, lan_remote_1);
    case 17: return lan_serve(transport, xdr_generic_parms, xdr_error, lan_local_1);
    case 18: return lan_serve(transport, xdr_lock_parms, xdr_error, lan_lock_1);
    case 19: return lan_serve(transport, xdr_sess, xdr_error, lan_unlock_1);
    case 20: return lan_serve(transport, xdr_cb_parms, xdr_error, lan_set_callback_1);
    case 21: return lan_serve(transport, xdr_setintr_parms, xdr_error, lan_set_intr_cond_1);
    case 22: return lan_serve(transport, xdr_docmd_parms, xdr_docmd_resp, lan_docmd_1);
    case 23: return lan_serve(transport, xdr_sess, xdr_error, lan_disconnect_1);
    default: svcerr_noproc(transport); return;
  }
}

void lan_async_1(svc_req* request, SVCXPRT* transport) {
  switch (request->rq_proc) {
    case 0: svc_sendreply(transport, reinterpret_cast<xdrproc_t>(lan_xdr_void), nullptr); return;
    case 1: return lan_serve(transport, xdr_sess, xdr_error, lan_abort_1);
    default: svcerr_noproc(transport); return;
  }
}
