// The socket and telnet connection driver: one driver handle per accepted TCP client of the
// raw-socket or telnet service, built on the driver core's `telsock_` instance. The core calls
// the extension routines declared here for everything that touches the socket.
//
// - Every routine takes the handle; `locked` points at the caller's handle-locked flag (null
//   where the caller holds no core operation). A routine that waits for the socket or the client
//   first gives the handle lock up through the core when *locked is true.
// - Results are driver error numbers: 0, 2 the client is gone, 5 parameter, 8 not supported,
//   9 out of resources, 15 time-out, 30 system error, -30 a system error already reported, or the
//   stored abort error.
// - Fields read by the connection's threads without a lock (the flags, abort words, activity
//   counter, thread words, control socket) are accessed atomically.
#pragma once
#include "src/oslayer/oslayer.h"
#include "framework/memmgr.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include <atomic>
#include <cstdint>

struct TelsockServer;

constexpr int32_t SOCKETS_CONTROL_BUFFER_SIZE = 25;
constexpr int32_t TELSOCK_PROMPT_MAX = 25;
constexpr int32_t TELSOCK_OPTIONS = 8;

// Telnet command bytes and options.
constexpr uint8_t TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252,
                  TELNET_WILL = 251, TELNET_SB = 250, TELNET_GA = 249, TELNET_EL = 248,
                  TELNET_EC = 247, TELNET_AYT = 246, TELNET_AO = 245, TELNET_IP = 244,
                  TELNET_BRK = 243, TELNET_DM = 242, TELNET_NOP = 241, TELNET_SE = 240;
constexpr uint8_t TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3;

// Telnet input states.
enum : int32_t {
  TELNET_ST_DATA = 0,
  TELNET_ST_CR = 1,
  TELNET_ST_IAC = 2,
  TELNET_ST_VERB = 3,
  TELNET_ST_SB = 4,      // inside a subnegotiation: bytes are dropped up to IAC SE
  TELNET_ST_SB_IAC = 5,  // IAC seen inside a subnegotiation
};

// The transport's part of a socket/telnet driver handle; the core allocates it zeroed with the
// core's handle and frees it with that handle.
struct TelsockHandle {
  Drvr_Handle* drvr;  // the core's handle this part belongs to
  int32_t abortInput;
  int32_t abortOutput;
  int32_t isTelnet;
  int clientSocket;
  char* clientHostname;
  char* clientIpAddress;
  int32_t clientDisconnected;
  int32_t maxBufSize;
  uint8_t* outputBuffer;
  int32_t outputLength;
  inet_MutexHandle bufferMutex;
  int32_t readerActivity;
  uint8_t* inputBuffer;
  int32_t inputGetPosition;
  int32_t inputFillPosition;
  int32_t inputSize;
  int32_t inputGetBufferReleaseBufferCount;
  int32_t stopDriverThreads;
  int32_t watchdogThread;
  int32_t controlThread;
  TelsockServer* server;
  int32_t controlPort;
  int controlListenSocket;
  int controlSocket;
  uint8_t controlBuffer[SOCKETS_CONTROL_BUFFER_SIZE];
  int32_t controlLength;
  int32_t pendingDeviceClears;
  uint8_t localOptions[TELSOCK_OPTIONS];
  uint8_t remoteOptions[TELSOCK_OPTIONS];
  int32_t telnetState;
  uint8_t telnetVerb;
  int32_t crState;
  int32_t overrideLocalEcho;
  int32_t lineInputSize;
  // The line step's progress through a line still without its end: the first lineScanned ring
  // bytes from inputGetPosition are already edited, and lineAfterCr is set when the last byte
  // taken was a dropped CR. Each byte is so edited once, however many blocks the line takes.
  int32_t lineScanned;
  int32_t lineAfterCr;
  char prompt[TELSOCK_PROMPT_MAX + 1];
  int32_t promptLength;
  // Set while a send runs with bufferMutex held outside a core operation (the watchdog's
  // receive, the open's option offers): a send that finds the client gone then only marks it;
  // the watchdog disconnects after releasing the mutex, the connection task's first read
  // returns the disconnect after an open.
  int32_t watchdogReceiving;
  // Set when the reader takes in a query, cleared by every send to the client (its segment
  // carries the ACK): input that no answer acknowledged, whose ACK the reader sends before it
  // waits.
  int32_t ackOwed;
  // Wake-ups of the connection's threads, so that a close never waits on a sleeping poll:
  // stopSignal is given by the close (once per thread) and ends their pauses; threadEnded is
  // given by each thread just before it clears its task field. Null where a handle has none.
  inet_SemaphoreHandle stopSignal;
  inet_SemaphoreHandle threadEnded;
  // A control connection that ended is shut down at once but its descriptor is closed only when
  // the next one ends or the connection closes, so a writer that picked it up just before
  // (a service request) meets a shut-down socket, never a reused descriptor.
  int32_t hasRetiredControl;
  int retiredControlSocket;
};

// A connection thread's pause of `ms`: ends early when the close begins.
void telsock_threadPause(TelsockHandle* handle, int32_t ms);
// A connection thread's last step: tells the close, then clears its task field.
void telsock_threadEnd(TelsockHandle* handle, int32_t& taskField);

// Atomic access to the fields that several tasks touch without a lock.
inline int32_t telsock_load(const int32_t& field) {
  return std::atomic_ref<const int32_t>(field).load();
}
inline void telsock_store(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value);
}
inline int32_t telsock_add(int32_t& field, int32_t delta) {
  return std::atomic_ref<int32_t>(field).fetch_add(delta) + delta;
}
inline int telsock_loadSocket(const int& field) { return std::atomic_ref<const int>(field).load(); }
inline void telsock_storeSocket(int& field, int value) { std::atomic_ref<int>(field).store(value); }

inline Drvr_Handle* telsock_drvr(TelsockHandle* handle) { return handle->drvr; }
inline TelsockHandle* telsock_handle(Drvr_Handle* drvr) {
  return static_cast<TelsockHandle*>(drvrcore_transport(drvr));
}
inline MemMgr* telsock_memMgr(TelsockHandle* handle) {
  return drvrcore_cast(handle->drvr)->memMgr;
}

// Connection types of the two services.
constexpr int32_t TELSOCK_CONN_RAW = 2;
constexpr int32_t TELSOCK_CONN_TELNET = 3;

// Installs the transport's routines in the core's telsock_ instance (once, before the first open).
void telsock_installTransport();

// Line mode: telnet with the instrument holding the echo option.
inline bool telsock_lineMode(const TelsockHandle* handle) {
  return handle->isTelnet && handle->localOptions[TELOPT_ECHO];
}
// Input available to the core: the first complete line in line mode, else the whole ring.
inline int32_t telsock_available(const TelsockHandle* handle) {
  return telsock_lineMode(handle) ? handle->lineInputSize : handle->inputSize;
}
// The ring can take no more bytes (telnet keeps one byte free for the LF it adds after a CR).
inline bool telsock_ringFull(const TelsockHandle* handle) {
  return handle->inputSize >= handle->maxBufSize - (handle->isTelnet ? 1 : 0);
}

// Reports a failing step through the core (operation 1 open, 2 close, 100 driver routine, ...);
// a system call's failure is reported as 1000000 plus errno. Returns the negated error.
int32_t telsock_report(TelsockHandle* handle, int32_t error, int32_t operation,
                       const char* routine, const char* file, int32_t line, bool* locked);
#define TELSOCK_REPORT(h, err, op, routine, locked) \
  telsock_report((h), (err), (op), (routine), __FILE__, __LINE__, (locked))
constexpr int32_t TELSOCK_SYSERR_BASE = 1000000;
constexpr int32_t TELSOCK_OP_OPEN = 1;
constexpr int32_t TELSOCK_OP_CLOSE = 2;
constexpr int32_t TELSOCK_OP_ROUTINE = 100;

// Consistency checks on entry to and exit from the driver's routines.
void telsock_checkInvariants(const TelsockHandle* handle, const char* file, int32_t line);
#define TELSOCK_CHECK(h) telsock_checkInvariants((h), __FILE__, __LINE__)
#define TELSOCK_ASSERT(expr) \
  ((expr) ? (void)0 : inet_assertFailed(#expr, __FILE__, __LINE__))

// --- open, close, device clear, disconnect, reset (sockopen) ---
TelsockHandle* telsock_open_connection(MemMgr* memMgr, Drvr_ConnectCallout connectNotify,
                                       void* connectNotifyArg, int32_t isTelnet, int socket,
                                       const char* clientHostname, const char* clientIpAddress,
                                       int32_t bufferSize, TelsockServer* server, int32_t* error);
int32_t telsock_closeDriver(TelsockHandle* handle, int32_t phase, bool* locked);
int32_t telsock_deviceClear(TelsockHandle* handle);
int32_t telsock_deviceClearExt(TelsockHandle* handle, int32_t phase, bool* locked);
int32_t telsock_disconnect(TelsockHandle* handle, bool deferred, bool* locked);
int32_t telsock_resetDriverExt(TelsockHandle* handle, int32_t phase, bool* locked);

// --- output (sockputs) ---
int32_t telsock_outputWord(TelsockHandle* handle, int16_t word, bool* locked);
int32_t telsock_outputBuff(TelsockHandle* handle, const uint8_t* bytes, int32_t count,
                           bool* locked);
int32_t telsock_outputFlush(TelsockHandle* handle, uint8_t promptFlag, bool* locked);
int32_t telsock_outputDiscard(TelsockHandle* handle, int32_t operation, bool* locked);
int32_t telsock_outputAbort(TelsockHandle* handle, int32_t error, bool* locked);
int32_t telsock_outputAbortClear(TelsockHandle* handle, bool* locked);
// Sends every byte on a non-blocking socket, waiting while it is full (handle lock given up).
int32_t socket_write(TelsockHandle* handle, int socket, const uint8_t* bytes, int32_t count,
                     bool* locked);

// --- input (sockgets) ---
int32_t telsock_inputGetBuffer(TelsockHandle* handle, uint8_t** piece, int32_t* count,
                               bool* byteSize, bool* end, bool* locked);
int32_t telsock_inputReleaseBuffer(TelsockHandle* handle, uint8_t* piece, int32_t count,
                                   bool byteSize, bool* locked);
int32_t telsock_inputDiscard(TelsockHandle* handle, int32_t operation, bool* locked);
int32_t telsock_inputBufCout(TelsockHandle* handle, int32_t* count, bool* locked);
int32_t telsock_inputAbort(TelsockHandle* handle, int32_t error, bool* locked);
int32_t telsock_inputAbortClear(TelsockHandle* handle, bool* locked);
// Receives one block into the ring (bufferMutex held): 0 taken in or nothing to do, 1 nothing to
// read now, 2 the client is gone. `locked` null means the caller is the watchdog.
int32_t telsockInputAddBlock(TelsockHandle* handle, bool* locked);

// --- control connection, watchdog (sockgets), control (sockctrl), status (sockstat),
//     service request (sockspol) ---
int32_t socketsGetControlPortNumber(TelsockHandle* handle);
void socketsControlThreadProcedure(_Vx_usr_arg_t handle);
void telsockWatchdogThreadProcedure(_Vx_usr_arg_t handle);
int32_t telsock_telnetPrompt(TelsockHandle* handle, const Drvr_CtrlBlock* block);
int32_t telsock_telnetEchoMode(TelsockHandle* handle, const Drvr_CtrlBlock* block, bool* locked);
int32_t telsock_getHostname(TelsockHandle* handle, Drvr_Word* value);
int32_t telsock_getIPaddr(TelsockHandle* handle, Drvr_Word* value);
int32_t telsock_getSocketsPortno(TelsockHandle* handle, Drvr_Word* value);
int32_t telsock_getTelnetPrompt(TelsockHandle* handle, Drvr_Word* value);
int32_t telsock_getTelnetEchoMode(TelsockHandle* handle, Drvr_Word* value);
int32_t telsock_serviceRequest(TelsockHandle* handle, uint8_t statusByte, int32_t* cookie,
                               bool* locked);
int32_t telsock_requestSpoll(TelsockHandle* handle, uint8_t* statusByte, bool fromInterrupt,
                             bool* locked);
// The next port a control listening socket tries (5000..5100, shared by all connections).
extern std::atomic<int32_t> nextControlPort;

// --- telnet protocol (telserv) ---
// `locked` is the receiving caller's handle-locked flag (null from the watchdog); answers and
// echo are sent under it, so a client found gone is a deferred disconnect inside a core operation.
int32_t telnetInputPart1Process(TelsockHandle* handle, uint8_t* bytes, int32_t count,
                                int32_t* deviceClears, int32_t* closeRequests, bool* locked);
void telnetInputPart2Process(TelsockHandle* handle);
int32_t willopt(TelsockHandle* handle, uint8_t option, bool* locked);
int32_t wontopt(TelsockHandle* handle, uint8_t option, bool* locked);
int32_t doopt(TelsockHandle* handle, uint8_t option, bool* locked);
int32_t dontopt(TelsockHandle* handle, uint8_t option, bool* locked);
int32_t answer(TelsockHandle* handle, uint8_t command, uint8_t option, bool* locked);
int32_t telnetSetEchoMode(TelsockHandle* handle, int32_t on, bool* locked);
