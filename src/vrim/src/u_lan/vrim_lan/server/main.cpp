// The LAN RPC server: start and shutdown, the listener thread, one thread per client, logging.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/netsock.h"
#include "src/noxdrv/open.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

lan_settings lan_server_settings;
// Client threads test and change this under crit_sect, so two of them cannot both take the last
// slot.
std::atomic<int32_t> free_client_slots{20};
// Polled by the service loop of each client, which returns once it is set. An idle loop notices
// within about two seconds, the select limit that vrim_lan_svc passes.
std::atomic<uint8_t> shutDownAllServers{0};
inet_MutexHandle crit_sect = nullptr;
inet_MutexHandle cb_crit_sect = nullptr;
int32_t info_log_enabled = 0;
uint32_t bufPerformBufSize = 0, minPerformBufSize = 0, maxPerformBufSize = 0;
thread_local thread_data* thread_data_ptr = nullptr;

namespace {

constexpr const char* kSource = "./src/vrim/src/u_lan/vrim_lan/server/main";

// Set by a successful start and cleared by shutdown. A listener that gave up by itself leaves it
// at 1, so a shutdown call is needed before the next start; server_port tells whether the listener
// is really up.
std::atomic<int32_t> server_running{0};
std::atomic<uint8_t> server_terminate{0};
// Published once both port-mapper entries are in place, -1 otherwise. Shutdown merely calls
// shutdown() on it; closing is left to the listener thread.
std::atomic<int> server_socket{-1};
std::atomic<int32_t> server_port{0};
std::atomic<int32_t> client_threads{0};
// Null until the first client thread points it at stderr; lines logged before that are dropped by
// writeLine.
std::atomic<FILE*> lan_logFile{nullptr};
lan_programs g_programs{LAN_CORE_DEFAULT, LAN_ASYNC_DEFAULT, LAN_CB_DEFAULT};
std::mutex g_logLock;

void lockChecked(inet_MutexHandle m) {
  const int32_t errn = inet_lockMutex(m, -1);
  if (errn != 0) inet_assertFailed("errn==0", kSource, __LINE__);
}
void unlockChecked(inet_MutexHandle m) {
  const int32_t errn = inet_unlockMutex(m);
  if (errn != 0) inet_assertFailed("errn==0", kSource, __LINE__);
}

// The format must take its values in the order time, error, text, or time, text when withError is
// false. Lines are cut to 511 characters, and a cut line also loses its newline.
void writeLine(const char* format, const char* text, int32_t error, bool withError) {
  char when[30];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(when, sizeof when, "%X %b %d %Y", &local);
  char line[512];
  if (withError)
    std::snprintf(line, sizeof line, format, when, static_cast<int>(error), text);
  else
    std::snprintf(line, sizeof line, format, when, text);
  FILE* f = lan_logFile.load();
  if (f == nullptr) return;
  std::lock_guard<std::mutex> hold(g_logLock);
  std::fputs(line, f);
  std::fflush(f);
}

void inet_VXI11_server(_Vx_usr_arg_t);
void vrim_lan_svc(_Vx_usr_arg_t word);

// Made once: client threads of an earlier run may still use them. The listeners of two runs
// can be here at the same time (one ending, one starting), so the test and the making are
// under one lock; a failed make is tried again by the next start.
bool makeLocks() {
  static std::mutex making;
  std::lock_guard<std::mutex> hold(making);
  int32_t error = 0;
  if (crit_sect == nullptr) crit_sect = inet_createMutex(nullptr, &error);
  if (crit_sect == nullptr) {
    lan_log_error("crit_sect inet_createMutex failed", 18);
    return false;
  }
  if (cb_crit_sect == nullptr) cb_crit_sect = inet_createMutex(nullptr, &error);
  if (cb_crit_sect == nullptr) {
    lan_log_error("cb_crit_sect inet_createMutes failed", 18);
    return false;
  }
  return true;
}

// Runs the listener's whole life: locks, RPC set-up, binding, port-mapper entries, accept loop,
// removal of the entries. Until server_socket is set, each failure closes the socket here;
// afterwards the caller closes it.
void setUpAndServe() {
  if (!makeLocks()) return;
  if (rpcTaskInit() != 0) {
    lan_log_error("Can't initialize server tasks access to RPC package", 18);
    inet_assertFailed("error==OK", kSource, __LINE__);
    return;
  }
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    lan_log_error("socket failed", 18);
    return;
  }
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, inet_getServerBindAddress(), &a.sin_addr);
  // Port 0 lets the system choose a free port; getsockname reads the choice back for the port
  // mapper.
  a.sin_port = 0;
  socklen_t n = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    lan_log_error("bind failed", errno);
    close(s);
    return;
  }
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    lan_log_error("getsockname failed", errno);
    close(s);
    return;
  }
  if (listen(s, 5) != 0) {
    lan_log_error("listen failed", errno);
    close(s);
    return;
  }
  const uint16_t port = ntohs(a.sin_port);
  // Copied once, because lan_set_programs may change the numbers as soon as shutdown has cleared
  // server_running, while this listener must still remove the entries it made itself.
  const lan_programs p = lan_get_programs();
  // The port mapper refuses a new port for a program and version already mapped, so entries left
  // by a server that ended without removing them go first.
  pmap_unset(DEVICE_CORE, LAN_VERSION);
  pmap_unset(p.core, LAN_VERSION);
  if (!pmap_set(p.core, LAN_VERSION, IPPROTO_TCP, port)) {
    lan_log_error("pmap_set failed, VRIM/LAN protocol", 0);
    close(s);
    return;
  }
  if (!pmap_set(DEVICE_CORE, LAN_VERSION, IPPROTO_TCP, port)) {
    lan_log_error("pmap_set failed, TCP/IP Instrument protocol", 0);
    // Takes back the first registration, or clients would be directed to a port where nobody
    // listens.
    pmap_unset(p.core, LAN_VERSION);
    close(s);
    return;
  }
  // The socket is published before server_terminate is tested, while shutdown sets that flag
  // before it reads the socket. Whichever side comes second sees the other's store, so the accept
  // below cannot stay blocked after a shutdown.
  server_socket = s;
  server_port = port;
  // A shutdown that came while the listener was being set up.
  if (server_terminate.load()) shutdown(s, SHUT_RDWR);
  // Counts accept failures over the listener's whole life; a success does not reset it, and the
  // tenth failure ends the loop.
  int countdown = 10;
  while (!server_terminate.load()) {
    const int client = accept(s, nullptr, nullptr);
    if (client >= 0) {
      // Counted before the thread is made, since the thread may finish and count itself down
      // before inet_createThread returns.
      ++client_threads;
      if (inet_createThread(vrim_lan_svc, static_cast<_Vx_usr_arg_t>(client), 0, 90000) == 0) {
        --client_threads;
        lan_log_error("inet_createThread failed, unable to service the client", 18);
        close(client);
      }
      continue;
    }
    // Saved at once, as logging may change errno. After a shutdown the three codes tested below
    // are the expected result of the interrupted accept and are not logged.
    const int why = errno;
    if (!server_terminate.load()) {
      lan_log_error("inet_VXI11_server: unexpected accept failure", why);
      if (--countdown == 0) {
        lan_log_error("inet_VXI11_server:accept error, terminating!", 0);
        server_terminate = 1;
      }
    } else if (why != ECONNABORTED && why != EINVAL && why != EBADF) {
      lan_log_error("inet_VXI11_server: accept failed", why);
    }
  }
  server_port = 0;
  if (!pmap_unset(DEVICE_CORE, LAN_VERSION)) lan_log_error("pmap_unset failed", 0);
  if (!pmap_unset(p.core, LAN_VERSION)) lan_log_error("pmap_unset failed", 0);
}

void inet_VXI11_server(_Vx_usr_arg_t) {
  // daemon_start: nothing to do on this platform.
  setUpAndServe();
  // The listening socket is closed here, after the last accept, so its number is not reused
  // under a pending accept.
  const int s = server_socket.exchange(-1);
  if (s >= 0) closeSocket(s);
}

// Early end of a client thread: nothing was served.
void endEarly(int sock) {
  vrim_thread_exit();
  // No transport owns the socket yet, so it is closed directly.
  close(sock);
  --client_threads;
}

void vrim_lan_svc(_Vx_usr_arg_t word) {
  const int sock = static_cast<int>(word);
  lan_logFile = stderr;
  if (rpcTaskInit() != 0) {
    lan_log_error("Can't initialize tasks access to RPC package", 18);
    inet_assertFailed("rc==OK", kSource, __LINE__);
  }
  if (vrim_thread_start() != 0) return endEarly(sock);
  // Zeroed memory makes the buffers, channel and link list null, so the clean-up at the end also
  // works for a client that never used them.
  auto* td = static_cast<thread_data*>(std::calloc(1, sizeof(thread_data)));
  if (td == nullptr) {
    lan_log_error("server malloc failed", 9);
    return endEarly(sock);
  }
  td->sock = -1;
  td->first_connect = 1;
  td->sentinel = SENTINEL;
  FD_ZERO(&td->fds);
  td->top_fd = -1;
  thread_data_ptr = td;
  td->sock = sock;
  // Copied per client, so a restart with another limit does not change the size this client was
  // told when it connected.
  td->max_recv_size = static_cast<uint32_t>(lan_server_settings.max_recv_size);
  td->keepalive = lan_server_settings.keepalives_on;

  lockChecked(crit_sect);
  if (free_client_slots.load() == 0) {
    unlockChecked(crit_sect);
    lan_log_info("Max connections exceeded, client refused");
    // A refused client has taken no slot, so none is given back; its connection closes without an
    // RPC reply.
    thread_data_ptr = nullptr;
    std::free(td);
    return endEarly(sock);
  }
  const int32_t left = --free_client_slots;
  unlockChecked(crit_sect);
  char text[64];
  std::snprintf(text, sizeof text, "client connected, %d client slots left", static_cast<int>(left));
  if (info_log_enabled) lan_log_info(text);

  lan_tune_connection(sock, td->keepalive);

  if (lan_core_create() != 0) {
    lan_log_error("server initialization failed", 0);
  } else {
    timeval limit{2, 0};
    mysvc_run(&limit);
  }
  while (td->link_list != nullptr) lan_do_disconnect(td, td->link_list->link);
  if (lan_core_destroy() != 0) lan_log_error("server shutdown failed", 0);
  lockChecked(crit_sect);
  ++free_client_slots;
  unlockChecked(crit_sect);
  // Links hold a pointer to this field in intr_slot, so they are disconnected above before the
  // channel and the record go.
  if (td->intr_channel != nullptr) {
    lan_destroy_channel(td->intr_channel);
    td->intr_channel = nullptr;
  }
  std::free(td->read_buf);
  std::free(td->cmd_buf);
  thread_data_ptr = nullptr;
  std::free(td);
  vrim_thread_exit();
  // Counted down last, so that a count of zero means the client threads have released their
  // records and slots.
  --client_threads;
}

}  // namespace

void lan_tune_connection(int sock, int32_t keepAlive) {
  if (netTcpNoDelay(sock) != OK) lan_log_error("unable to turn on keepalives", errno);
  if (keepAlive != 0 && netTcpKeepAlive(sock, keepAlive) != OK)
    lan_log_error("unable to turn on keepalives", errno);
}

thread_data* lan_thread_data() {
  thread_data* td = thread_data_ptr;
  if (td == nullptr) inet_assertFailed("thread_data!=0", kSource, __LINE__);
  else if (td->sentinel != SENTINEL)
    inet_assertFailed("thread_data->sentinel==SENTINEL", kSource, __LINE__);
  return td;
}

// Error 0 means there is no number to report, and the line is written without one.
void lan_log_error(const char* text, int32_t error) {
  if (error != 0) writeLine("vrimland(%s): Error %d, %s\n", text, error, true);
  else writeLine("vrimland(%s): Error, %s\n", text, 0, false);
}

void lan_log_info(const char* text) { writeLine("vrimland(%s): %s\n", text, 0, false); }

int32_t lan_set_programs(uint32_t core, uint32_t async, uint32_t cb) {
  auto user = [](uint32_t n) { return n >= 0x20000000u && n <= 0x3FFFFFFFu; };
  if (server_running.load() || !user(core) || !user(async) || !user(cb) || core == async ||
      core == cb || async == cb)
    return I_ERR_PARAM;
  g_programs = {core, async, cb};
  return 0;
}

lan_programs lan_get_programs() { return g_programs; }

// For the first four arguments -1 selects the default; keepAlive is stored as given. Out-of-range
// values are corrected, not refused: a maxTimeout of 0 or 300 becomes 120, and a maxReceive of 100
// becomes 1024.
int32_t inet_start_VXI11_server(int32_t maxTimeout, int32_t maxClients, int32_t maxReceive,
                                int32_t controllerAddress, int32_t keepAlive) {
  int32_t expected = 0;
  // The exchange lets one of several simultaneous starts through; the others get 29 and leave the
  // settings alone.
  if (!server_running.compare_exchange_strong(expected, 1)) return 29;
  server_terminate = 0;
  shutDownAllServers = 0;
  // Client waits are capped at max_timeout, so it stays positive and bounded.
  lan_server_settings.max_timeout = maxTimeout == -1 ? 120 : maxTimeout;
  if (lan_server_settings.max_timeout <= 0 || lan_server_settings.max_timeout > 120)
    lan_server_settings.max_timeout = 120;
  free_client_slots = maxClients == -1 ? 20 : maxClients;
  lan_server_settings.max_recv_size = maxReceive == -1 ? 0x20000 : maxReceive;
  if (lan_server_settings.max_recv_size < 1024) lan_server_settings.max_recv_size = 1024;
  lan_server_settings.controllerBusAddress = controllerAddress == -1 ? 21 : controllerAddress;
  // Keep-alive is on unless asked off (0), so that a client that vanished gives its slot back.
  lan_server_settings.keepalives_on = keepAlive;
  vrim_setControllerBusAddress(lan_server_settings.controllerBusAddress);
  // The listener may end before this returns (a refused registration), so its handle is not kept.
  if (inet_createThread(inet_VXI11_server, 0, 0, 20000) == 0) {
    server_running = 0;
    return 9;
  }
  // Success means that the thread was created, not that it is listening yet;
  // inet_VXI11_server_port turns nonzero when it is.
  return 0;
}

// Returns without waiting for the listener or the client threads, which end on their own after
// seeing the flags. Returns 6 when no server was started.
int32_t inet_shutdown_VXI11_server() {
  int32_t expected = 1;
  if (!server_running.compare_exchange_strong(expected, 0)) return 6;
  server_terminate = 1;
  shutDownAllServers = 1;
  // The pending accept fails; the listener closes the socket after it.
  const int s = server_socket.load();
  if (s >= 0 && shutdown(s, SHUT_RDWR) != 0)
    lan_log_error("inet_shutdown_VXII_server: shutdown() failed", errno);
  return 0;
}

int32_t inet_VXI11_server_port() { return server_port.load(); }
int32_t inet_VXI11_client_threads() { return client_threads.load(); }

void inet_VXI11_server_unmap() {
  // Port 0 means the listener has not registered yet or is already removing its entries itself.
  if (server_port.load() == 0) return;
  pmap_unset(DEVICE_CORE, LAN_VERSION);
  pmap_unset(lan_get_programs().core, LAN_VERSION);
}
