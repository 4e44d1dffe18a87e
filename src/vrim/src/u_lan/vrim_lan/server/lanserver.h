// The LAN RPC server: one listening TCP port for the VXI-11 core program and the vrim-LAN core
// program, found through the port mapper; one client thread per accepted connection, each with
// its own transports (the core connection, an abort listener and the connections accepted on it)
// and its own state record, reached by the procedures through a thread-local pointer.
//
// - The run time's dispatch list is process-wide: the four served programs are registered once
//   (without the port mapper) and stay; each client thread selects only on its own descriptors,
//   accepts abort connections itself and hands ready ones to the run time one by one.
// - Inputs are bounded: device names at most 255 characters, write and command data at most
//   max_recv_size bytes (told to clients at connect); larger ones get the garbage-arguments
//   reply and the connection goes on. I/O and lock time-outs are capped at max_timeout.
// - Callback and interrupt channels connect only back to the address the connection came from,
//   and never to a privileged port (below 1024).
// - The core and abort connections carry TCP keep-alive: a client that vanished without closing
//   ends its thread and gives its slot back within about two minutes.
#pragma once
#include <sys/select.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/rpc.h"
#include "src/oslayer/oslayer.h"
#include "src/vrim/src/m_vrim/vrim.h"

constexpr uint32_t SENTINEL = 0x55AAFF11;
constexpr uint32_t DEVICE_CORE = 395183;
constexpr uint32_t DEVICE_ASYNC = 395184;
constexpr uint32_t DEVICE_INTR = 395185;
constexpr uint32_t LAN_VERSION = 1;
constexpr uint32_t LAN_MAX_DEVICE_NAME = 255;

// Default vrim-LAN program numbers (user range); settings, the same on server and clients.
constexpr uint32_t LAN_CORE_DEFAULT = 0x2000A510;
constexpr uint32_t LAN_ASYNC_DEFAULT = 0x2000A511;
constexpr uint32_t LAN_CB_DEFAULT = 0x2000A512;

struct lan_programs {
  uint32_t core, async, cb;
};
// 0, or 5 while the server runs or for a number outside 0x20000000..0x3FFFFFFF or repeated.
int32_t lan_set_programs(uint32_t core, uint32_t async, uint32_t cb);
lan_programs lan_get_programs();

// Server settings (seconds, count, bytes, bus address, keep-alive).
struct lan_settings {
  int32_t max_timeout = 120;
  int32_t max_recv_size = 0x20000;
  int32_t controllerBusAddress = 21;
  // Keep-alive on the core and abort connections: 0 off; else on, with this idle time in seconds
  // (negative: the socket layer's default), as the raw socket and telnet have it.
  int32_t keepalives_on = -1;
};
extern lan_settings lan_server_settings;
extern std::atomic<int32_t> free_client_slots;
extern std::atomic<uint8_t> shutDownAllServers;
extern inet_MutexHandle crit_sect;
extern inet_MutexHandle cb_crit_sect;
extern int32_t info_log_enabled;
extern uint32_t bufPerformBufSize, minPerformBufSize, maxPerformBufSize;

// The callback (vrim-LAN) or interrupt (VXI-11) channel of one client.
struct lan_channel {
  uint32_t hostAddr;  // network order
  uint16_t hostPort;
  uint32_t progNum;
  uint32_t progVers;
  int32_t progFamily;
  uint32_t procNum;
  CLIENT* client;
  int32_t refCount;
};

struct thread_data;

struct lan_link {
  int32_t id;
  INST session;
  uint32_t client_addr;
  char* client_addr_text;
  char* device_name;
  long client_id;
  char* srq_handle;
  uint32_t srq_handle_len;
  lan_channel* callback;
  uint8_t srq_wanted;
  uint8_t intr_wanted;
  thread_data* owner;
  int32_t sess_type;
  uint32_t cur_timeout;
  int32_t termchr;
  int32_t lockwait;
  uint8_t vxi_locked;
  lan_channel** intr_slot;
};

struct lan_node {
  void* key;
  int32_t keyLength;
  lan_node* prev;
  lan_node* next;
  lan_link* link;
};

lan_node* lan_insertItem(lan_link* contents, const void* key, int32_t length, lan_node* head);
lan_node* lan_deleteItem(lan_link* contents, lan_node* head);
lan_link* lan_findItem(const void* key, int32_t length, lan_node* head);
lan_node* lan_findNextItem(lan_node* node);
lan_link* lan_returnContents(lan_node* node);

// Wire records that replies are built in.
struct lan_bytes {
  uint32_t len;
  char* val;
};
// The scalar records of the vrim-LAN protocol.
using Lan_Sess = int32_t;        // link id
using Lan_ErrorCode = int32_t;   // library error number
using Lan_Error = Lan_ErrorCode;
using Lan_RwFlags = int32_t;
using Lan_AddrFamily = int32_t;  // LAN_TCP only
constexpr Lan_AddrFamily LAN_TCP = 0;
struct Lan_IntfInfo {
  int32_t intfType, sessType, primary, secondary, lu;
};
struct Lan_ConnectResp {
  Lan_ErrorCode error;
  Lan_Sess lid;
  Lan_IntfInfo info;
  uint16_t abortPort;
  uint32_t maxRecvSize;
};
struct Lan_WriteResp {
  Lan_ErrorCode error;
  uint32_t size;
};
struct Lan_ReadResp {
  Lan_ErrorCode error;
  int32_t reason;
  lan_bytes data;
};
struct Lan_ReadStbResp {
  Lan_ErrorCode error;
  uint8_t stb;
};
struct Lan_DocmdResp {
  Lan_ErrorCode error;
  lan_bytes data;
};
struct Lan_SrqParms {
  lan_bytes handle;
};
// The VXI-11 records; those of the same form as the vrim-LAN ones are the same records, since the
// vrim-LAN procedures carry out the VXI-11 ones.
using Device_Link = int32_t;
using Device_Flags = int32_t;
using Device_ErrorCode = int32_t;
using Device_Error = Device_ErrorCode;
using Device_WriteResp = Lan_WriteResp;
using Device_ReadResp = Lan_ReadResp;
using Device_ReadStbResp = Lan_ReadStbResp;
struct Device_DocmdResp {
  Device_ErrorCode error;
  lan_bytes data_out;
};
struct Device_SrqParms {
  lan_bytes handle;
};
struct Create_LinkResp {
  Device_ErrorCode error;
  Device_Link lid;
  uint16_t abortPort;
  uint32_t maxRecvSize;
};

struct thread_data {
  int32_t sock;
  uint16_t abort_port;
  SVCXPRT* core_xprt;
  SVCXPRT* abort_xprt;
  lan_node* link_list;
  lan_channel* intr_channel;
  int32_t first_connect;
  char* read_buf;
  uint32_t read_buf_size;
  char* cmd_buf;
  uint32_t cmd_buf_size;
  // Reply slots, valid until the next call of the same procedure by this client.
  Lan_ConnectResp connect_resp;
  Lan_WriteResp write_resp;
  Lan_ReadResp read_resp;
  Lan_ReadStbResp readstb_resp;
  Lan_DocmdResp docmd_resp;
  int32_t error_resp;  // Lan_Error and Device_Error
  Create_LinkResp create_link_resp;
  Device_DocmdResp device_docmd_resp;
  uint32_t max_recv_size;
  int32_t keepalive;  // copy of the setting, for the abort connections accepted later
  // This client's descriptors and the transports on them (core, abort listener, abort links).
  fd_set fds;
  int top_fd;  // highest descriptor in fds, -1 when none
  SVCXPRT* xprts[FD_SETSIZE];
  uint32_t sentinel;
};

extern thread_local thread_data* thread_data_ptr;
// The current client's record; a missing or damaged one goes to the assertion handler.
thread_data* lan_thread_data();

void lan_log_error(const char* text, int32_t error);
void lan_log_info(const char* text);

// Server life cycle.
int32_t inet_start_VXI11_server(int32_t maxTimeout, int32_t maxClients, int32_t maxReceive,
                                int32_t controllerAddress, int32_t keepAlive);
int32_t inet_shutdown_VXI11_server();
// Removes the port-mapper entries of a running listener at once (a process about to end).
void inet_VXI11_server_unmap();
// The listening port while the listener runs, else 0 (diagnostics and tests).
int32_t inet_VXI11_server_port();
// Number of client threads running (tests).
int32_t inet_VXI11_client_threads();

// No Nagle delay and keep-alive (0 off, negative the default idle time, else seconds) on a
// client's connection (core or abort).
void lan_tune_connection(int sock, int32_t keepAlive);

// Transports and service loop of one client.
int32_t lan_core_create();
int32_t svc_core_init();
int32_t lan_core_destroy();
void mysvc_run(timeval* timeout);
// Registers the served programs once (process-wide dispatch list); false on failure.
bool lan_register_programs(SVCXPRT* transport);

// Dispatchers.
void lan_core_1(svc_req* request, SVCXPRT* transport);
void lan_async_1(svc_req* request, SVCXPRT* transport);
void device_core_1(svc_req* request, SVCXPRT* transport);
void device_async_1(svc_req* request, SVCXPRT* transport);

// The vrim-LAN procedures that the VXI-11 ones are made of.
lan_link* lan_find_link(thread_data* td, int32_t id, const char* badText);
int32_t set_timeout(lan_link* link, uint32_t ms);
int32_t set_hint(lan_link* link, int32_t flags);
int32_t set_lockwait(lan_link* link, int32_t flags);
// Whether the device name a client sent (decoded with its length) is one text: false, logged,
// when a NUL inside it would cut it to another name.
bool lan_device_name(const char* device, u_int length);
int32_t lan_do_connect(thread_data* td, long clientId, const char* device, Lan_ConnectResp* r);
int32_t lan_do_write(lan_link* link, uint32_t timeout, int32_t flags, const char* data,
                     uint32_t length, uint32_t* written);
int32_t lan_do_read(thread_data* td, lan_link* link, uint32_t requestSize, uint32_t timeout,
                    int32_t flags, int32_t termChar, Lan_ReadResp* r);
// Generic operations: 0 read status byte, 1 trigger, 2 clear, 3 remote, 4 local.
int32_t lan_do_generic(lan_link* link, int32_t what, int32_t flags, uint32_t timeout, uint8_t* stb);
int32_t lan_do_lock(lan_link* link, int32_t flags, uint32_t timeout);
int32_t lan_do_unlock(lan_link* link);
int32_t lan_do_docmd(thread_data* td, lan_link* link, int32_t flags, uint32_t timeout, int32_t cmd,
                     bool networkOrder, int32_t unitSize, const lan_bytes& in, lan_bytes* out);
int32_t lan_do_disconnect(thread_data* td, lan_link* link);
void lan_release_callback(thread_data* td, lan_link* link);

// The instrument's message exchange: one parser and one output for the links of every
// connection. A link takes it for a data write or read and keeps it while its message lacks END
// or while the answer to a query in it is unread (a '?' outside strings and blocks); the others
// wait for it. A clear frees it.
// Takes the exchange for the link, waiting at most ms; false when the wait ran out.
bool lan_exchange_take(lan_link* link, uint32_t ms);
// After a write of the link's: the bytes written, whether they ended the message, and whether
// the write failed.
void lan_exchange_wrote(lan_link* link, const char* data, uint32_t written, bool end, bool failed);
// After a read of the link's: an answer read to its END, or a failed read, is done with.
void lan_exchange_read(lan_link* link, int32_t error, int32_t reason);
// A clear dropped the instrument's input and output: the exchange is free.
void lan_exchange_cleared();
// The link goes: frees the exchange it holds; true when a message or an answer of it was left.
bool lan_exchange_leave(lan_link* link);
int32_t lan_keep_handle(lan_link* link, const char* handle, uint32_t length);
// Makes a channel to the asking connection's peer: 0, 8 (another host, or a port below 1024 or
// above 65535), 9 or 18.
int32_t lan_make_channel(thread_data* td, uint32_t hostAddr, uint32_t hostPort, uint32_t prog,
                         uint32_t vers, int32_t family, uint32_t proc, const char* what,
                         lan_channel** made);
void lan_destroy_channel(lan_channel* channel);
// Calls a procedure of the channel in *slot (a link's callback or a client's interrupt slot)
// with the encoded arguments, without waiting; false when there is no channel or client.
bool lan_call_channel(lan_channel* const* slot, uint32_t proc, xdrproc_t encode, void* args);
// Peer address of the client's connection, network order (0 when unknown).
uint32_t lan_peer_address(thread_data* td);
// The command data size a driver command needs, -1 for commands that are refused.
int32_t lan_docmd_size(int32_t cmd);

// The common dispatch step: decode (garbage-arguments reply on failure), run, reply, free; a
// failed free ends the client thread.
template <typename Args, typename Reply>
void lan_serve(SVCXPRT* transport, bool_t (*decode)(XDR*, Args*), bool_t (*encode)(XDR*, Reply*),
               Reply* (*proc)(Args*, thread_data*)) {
  Args args{};
  char* a = reinterpret_cast<char*>(&args);
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(decode), a)) {
    svcerr_decode(transport);
    svc_freeargs(transport, reinterpret_cast<xdrproc_t>(decode), a);
    return;
  }
  Reply* reply = proc(&args, lan_thread_data());
  if (!svc_sendreply(transport, reinterpret_cast<xdrproc_t>(encode), reinterpret_cast<char*>(reply)))
    svcerr_systemerr(transport);
  if (!svc_freeargs(transport, reinterpret_cast<xdrproc_t>(decode), a)) {
    std::fputs("unable to free arguments\n", stderr);
    shutDownAllServers = 1;
  }
}

// XDR of the wire records.
inline bool_t lan_xdr_void(XDR*, void*) { return TRUE; }
// Counted bytes and strings as the run time's xdr_bytes and xdr_string (allocated with calloc,
// freed by XDR_FREE), but the padding of a decoded item is read into the caller's stack: the
// run time reads it into one process-wide scratch buffer, which client threads share.
bool_t lan_xdr_bytes(XDR* x, char** val, u_int* len, u_int max);
// length, when given, receives a decoded string's length (a NUL inside makes strlen shorter).
bool_t lan_xdr_string(XDR* x, char** s, u_int max, u_int* length = nullptr);
bool_t xdr_lan_bytes(XDR* x, lan_bytes* b, uint32_t max);
