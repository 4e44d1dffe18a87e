// The LAN instrument driver: the driver handle that the VXI-11 side feeds and an SCPI connection
// task reads and writes like any stream.
//
// - inet_open makes one InetHandle (the parser's side, a Drvr_Handle with inet_vectors) and one
//   InetDriverEntry (the instrument's state, shared with the server side through the entry
//   table). Every mutex, semaphore and event of an entry is a named OS-layer object
//   ("%s_%08lx_%08lx" from a base name, the entry index and serial), so the server side reaches
//   the same objects by name. A failed open leaves no handle, entry or named object behind.
// - Input: two queues of 16-bit cells (bytes and pseudo-characters) that the server side fills
//   and the parser drains; the queues are swapped whole. Output: one ring of records (strings,
//   words, ends of message, calls, waits) that the server side reads with inet_process_output.
//   The per-character fast paths take no lock; everything else meets under the entry's counted
//   sharedMutex. drvWaitEvent wakes the parser side, srvWaitEvent the server side.
// - The IEEE 488.2 message exchange (inet_mepe), the status byte with its service request, and
//   the notifications, which run only in callback threads (one per entry, one per link), never in
//   the parser's or the server's task and never under the poster's sharedMutex.
//
// Results are driver error numbers (src/noxdrvr/drvrcore/src/drvr.h). Consistency failures go to
// the OS layer's assertion handler, which stops the calling task.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/memmgr.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/oslayer/oslayer.h"

struct HapReporter;
struct InetDriverEntry;
struct InetHandle;
struct InetLink;

constexpr int32_t INET_ERR_TABLE_LOCK = 1;
constexpr int32_t INET_ERR_INVALID_ADDRESS = 21;
constexpr int32_t INET_ERR_CHANNEL_EXISTS = 29;
constexpr int32_t INET_ERR_SYSTEM_ERROR = 30;
constexpr int32_t INET_ERR_NO_DRIVER = 31;
constexpr int32_t INET_ERR_PARAMETER = 5;

constexpr int32_t INET_MAX_ENTRIES = 16;
constexpr int32_t INET_NAME_SIZE = 64;
// Longest device or interface name: the instrument I/O library's registry keeps 32-byte fields.
constexpr int32_t INET_MAX_NAME_LENGTH = 31;
constexpr int32_t INET_MAX_LU = 10000;
constexpr int32_t INET_MAX_BUS_ADDRESS = 30;
constexpr int32_t INET_LOCK_TIMEOUT_MS = 3600000;
constexpr int32_t INET_CONNECTION_TYPE = 1;  // ios_connection_type of this driver

// Happening codes handed to the parser and the reporter.
constexpr int16_t INET_HAP_OK = 0;
constexpr int16_t INET_HAP_INTERRUPTED = -13;
constexpr int16_t INET_HAP_DEADLOCKED = -14;
constexpr int16_t INET_HAP_SYSTEM_ERROR = -56;

// Outcomes of inet_hapCode and inet_report_hap.
constexpr int32_t INET_OUTCOME_OK = 0;
constexpr int32_t INET_OUTCOME_INTERRUPTED = 1;
constexpr int32_t INET_OUTCOME_DEADLOCKED = 2;
constexpr int32_t INET_OUTCOME_SYSTEM_ERROR = 3;

// Message-exchange signals, states and outcomes of inet_mepe.
enum : int16_t {
  NEW_DATA = 0,
  GET_BLOCKED = 1,
  VALID_QUERY = 2,
  EOM_PARSED = 3,
  RF_BLOCKED = 4,
  BRQ = 5,
  RMT_SENT = 6,
  IB_OVERFLOW = 7,
};
enum : int16_t {
  IDLE_ST = 0,
  READ_ST = 1,
  READ_BRQ_ST = 2,
  QUERY_ST = 3,
  SEND_ST = 4,
  SEND_TERM_ST = 5,
  RESPONSE_ST = 6,
  DONE_ST = 7,
  DEADLOCK_ST = 8,
  OFF_ST = 9,
};
constexpr int32_t MEPE_NONE = 0;
constexpr int32_t MEPE_INTERRUPTED = 1;
constexpr int32_t MEPE_UNTERMINATED = 2;
constexpr int32_t MEPE_DEADLOCKED = 3;

// specialState.
constexpr uint8_t INET_SPECIAL_NONE = 0;
constexpr uint8_t INET_SPECIAL_CLEAR = 1;     // device clear or end-of-file terminate
constexpr uint8_t INET_SPECIAL_DEADLOCK = 2;
constexpr uint8_t INET_SPECIAL_UNTERM = 3;    // unterminated or interrupted

// serverBlocked bits.
constexpr uint8_t INET_SRV_WRITE_WAIT = 0x01;
constexpr uint8_t INET_SRV_READ_WAIT = 0x02;
constexpr uint8_t INET_SRV_DCAS_WAIT = 0x04;
constexpr uint8_t INET_SRV_COND_WAIT = 0x10;
constexpr uint8_t INET_SRV_TRANSACTION_WAIT = 0x20;

// Status-byte bits the driver keeps.
constexpr uint8_t INET_STB_MAV = 0x10;
constexpr uint8_t INET_STB_RQS = 0x40;

// Output reader states (outState) and record kinds (outRecordKind).
constexpr int16_t OUT_NEXT_RECORD = 11;
constexpr int16_t OUT_DISCARDING = 12;
constexpr int16_t OUT_KIND_NOTHING = 5;

// Callback codes.
constexpr int32_t CLBK_EMPTY = 10;
constexpr int32_t CLBK_SRQC = 11;
constexpr int32_t CLBK_MAC = 12;
constexpr int32_t CLBK_RLC = 13;
constexpr int32_t CLBK_DCAS = 14;
constexpr int32_t CLBK_GET = 15;
constexpr int32_t CLBK_UNTERM = 16;
constexpr int32_t CLBK_INTERR = 17;
constexpr int32_t CLBK_DEADLOCK = 18;
constexpr int32_t CLBK_CALL = 19;
constexpr int32_t CLBK_CONNECT = 20;
constexpr int32_t CLBK_SRQ_INTR = 21;
constexpr int32_t CLBK_INTF_INTR = 22;
constexpr int32_t CLBK_CLOSE_HANDLES = 23;
constexpr int32_t CLBK_RETURN_TO_LOCAL = 24;

constexpr int32_t CLBK_QUEUE_LIMIT = 32;
constexpr int32_t CLBK_ADD_WAIT_MS = 600000;
constexpr int32_t CLBK_PRIORITY_DELTA = -3;
constexpr int32_t CLBK_STACK_SIZE = 20000;

// Routines of the connect notify and of the callback items.
using Inet_ConnectNotify = Drvr_LinkConnectCallout;
using Inet_Routine = void (*)();
using Inet_CallRoutine = void (*)(void* argument);

// ---- callback threads ----

struct InetClbkItem {
  int32_t code;
  Inet_Routine routine;
  Drvr_Word first;
  Drvr_Word second;
  Drvr_Word third;
  MemMgr* memMgr;  // the manager it came from, which frees it
  InetClbkItem* next;
};

using Inet_DispatchRoutine = int32_t (*)(void* dispatchArg, int32_t code, Inet_Routine routine,
                                         Drvr_Word first, Drvr_Word second, Drvr_Word third);

struct InetCallbackThread {
  std::atomic<inet_ThreadHandle> thread{0};
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> stopping{0};
  inet_SemaphoreHandle semaphore = nullptr;
  uint32_t srvrBlockedCnt = 0;
  uint8_t drvBlocked = 0;
  inet_EventHandle waitEvent = nullptr;
  int32_t count = 0;
  InetClbkItem* clbkQueue = nullptr;
  void* dispatchArg = nullptr;
  Inet_DispatchRoutine dispatch = nullptr;
  InetDriverEntry* entry = nullptr;
  InetLink* link = nullptr;
  uint8_t isDriver = 0;
  inet_MutexHandle mutex = nullptr;  // the queue's mutex (drvClbkMutex or the link's srvClbkMutex)
  MemMgr* memMgr = nullptr;          // the record's and the items' manager
  int32_t result = 0;                // the thread's first error
};

// ---- the link record, as far as the driver side uses it (the noxinet link owns the rest) ----

struct InetLink {
  InetLink* next = nullptr;
  InetDriverEntry* entry = nullptr;
  MemMgr* memMgr = nullptr;
  // The link's own handles of the entry's objects (same names, so the same objects).
  inet_MutexHandle sharedMutex = nullptr;
  inet_EventHandle drvWaitEvent = nullptr;
  inet_EventHandle srvWaitEvent = nullptr;
  inet_SemaphoreHandle drvClbkSem = nullptr;
  inet_MutexHandle drvClbkMutex = nullptr;
  inet_EventHandle drvClbkWaitEvent = nullptr;
  // The link's server callback objects, and the driver side's handles of the same objects.
  inet_SemaphoreHandle srvClbkSem = nullptr;
  inet_MutexHandle srvClbkMutex = nullptr;
  inet_EventHandle srvClbkWaitEvent = nullptr;
  inet_SemaphoreHandle drvSrvClbkSem = nullptr;
  inet_MutexHandle drvSrvClbkMutex = nullptr;
  inet_EventHandle drvSrvClbkWaitEvent = nullptr;
  InetCallbackThread* srvCallbackThread = nullptr;
  uint8_t waitsOnDrvQueue = 0;  // a server-side adder of this link waits on the driver queue
  uint8_t waitsOnSrvQueue = 0;  // ... on the link's own queue
  // Interrupt channel: routine(argument, srqArgument) for a service request,
  // intfRoutine(argument, intfArgument, reason) for an interface interrupt.
  uint8_t srqEnabled = 0;
  void (*intrRoutine)(Drvr_Word argument, Drvr_Word srqArgument) = nullptr;
  Drvr_Word intrArgument = 0;
  Drvr_Word srqArgument = 0;
  uint32_t intrMask = 0;
  void (*intfRoutine)(Drvr_Word argument, Drvr_Word intfArgument, Drvr_Word reason) = nullptr;
  Drvr_Word intfArgument = 0;
};

// ---- the entry and the handle ----

struct InetInputQueue {
  std::atomic<uint16_t>* nextFree;
  std::atomic<uint16_t>* first;
  uint16_t freeCells;
  uint8_t readerWaiting;
};

struct InetNotify {
  Inet_Routine routine;
  void* userData;
};

enum InetNotifyRow : int32_t {
  NOTIFY_MAC = 0,
  NOTIFY_RLC,
  NOTIFY_DCAS,
  NOTIFY_GET,
  NOTIFY_SRQC,
  NOTIFY_UNTERM,
  NOTIFY_INTERR,
  NOTIFY_DEADLOCK,
  NOTIFY_ROWS,
};

struct InetDriverEntry {
  char deviceName[INET_NAME_SIZE];
  int32_t deviceLu;
  char interfaceName[INET_NAME_SIZE];
  int32_t interfaceLu;
  uint8_t hasBusAddress;
  uint32_t serial;
  int16_t maxLinks;
  uint32_t index;
  uint32_t currentOperation;
  int16_t closeState;
  uint32_t linkCount;
  InetLink* linkList;
  void* busRecord;
  uint32_t intrLinkCount;
  InetHandle* handle;
  InetLink* currentLink;
  inet_MutexHandle tableMutex;
  inet_SemaphoreHandle drvClbkSem;
  inet_MutexHandle drvClbkMutex;
  inet_EventHandle drvClbkWaitEvent;
  inet_MutexHandle srvListMutex;
  inet_MutexHandle sharedMutex;
  inet_EventHandle drvWaitEvent;
  inet_EventHandle srvWaitEvent;
  MemMgr* memMgr;
  InetDriverEntry* next;
  InetCallbackThread* drvCallbackThread;
  InetNotify notify[NOTIFY_ROWS];
  struct {
    Inet_ConnectNotify routine;
    void* userData;
  } connectNotify;
  uint8_t serverBlocked;
  uint8_t serverReading;
  uint8_t addressStatus;
  int16_t mepeState;
  std::atomic<uint8_t> specialState;
  int16_t pendingSignal;
  std::atomic<uint8_t> serviceEnable;
  std::atomic<uint8_t> statusByte;
  uint8_t putBlocked;
  uint8_t busAddress;
  // Output ring.
  uint8_t* outEnd;
  uint8_t* outBase;
  uint8_t* outWrite;
  uint8_t* outCommitted;
  int16_t outState;
  const uint8_t* outUnbuffAddr;
  std::atomic<uint8_t*> outRead;  // moved by the reader, looked at by the writer without a lock
  uint32_t outRemaining;
  uint32_t outReadable;
  int16_t outFree;
  int16_t outRecordKind;
  int32_t outputBytes;
  // Input queues.
  InetInputQueue* fill;
  uint16_t inCapacity;
  int16_t inLeft;
  InetInputQueue* read;
  std::atomic<uint16_t>* inReadPtr;
  InetInputQueue queueA;
  InetInputQueue queueB;
};

struct InetHandle {
  Drvr_Handle head;  // its third word (layerContext) is left unset
  uint32_t connectionType;
  Drvr_Word userPtr;
  HapReporter* hapReporter;
  MemMgr* memMgr;
  uint16_t inputDwell;
  uint16_t outputDwell;
  int16_t (*hapCode)(InetHandle* handle, int32_t outcome);
  void (*closeRoutine)(Drvr_Handle* handle);
  inet_MutexHandle tableMutex;
  InetDriverEntry* entry;
  inet_MutexHandle sharedMutex;
  int32_t index;
};

// ---- the global table ----

struct InetDriverGlobal {
  InetDriverEntry* first;
  uint32_t mask;
};
extern InetDriverGlobal inetDriverGlobal_Data;
extern InetDriverGlobal* inetDriverShared_Data;
extern MemMgr* inetGlobalMemMgr;
extern int32_t inetGlobalMemMgrCnt;
extern uint32_t inetDriverSerial;
extern const char inetTableMutexName[];  // "inet_DrvTblMutex_for_NOX_Network_Driver_1997"

// ---- open, close, registration ----

// Opens the driver (the VXI-11 remote class passes "inst0", 8, "qxib7", 7, 13, 1024, 2048, 4).
// *error is 0 with a handle, else the error of the failing step (31 when none was given).
InetHandle* inet_open(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                      int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                      int16_t outputBytes, int16_t maxLinks, MemMgr* memMgr,
                      Inet_ConnectNotify connectNotify, void* connectUserData, int32_t* error);
InetHandle* qxinetdr_openMSWin(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                               int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                               int16_t outputBytes, int16_t maxLinks, MemMgr* memMgr,
                               Inet_ConnectNotify connectNotify, void* connectUserData,
                               int32_t* error);
void inet_close(Drvr_Handle* handle);
// mode 1 ordinary, 2 clean-up of a failed open (table mutex held), 3 leaves the callback objects.
void inet_closeDriver(InetHandle* handle, int32_t mode);
int16_t inet_hapCode(InetHandle* handle, int32_t outcome);

int16_t inet_registerHandle(Drvr_Handle* handle, const char* name, void* value);
void* inet_getHandle(Drvr_Handle* handle, const char* name);
int16_t inet_registerFunction(Drvr_Handle* handle, const char* name, Drvr_Routine routine,
                              void* userData);
Drvr_Routine inet_getFunction(Drvr_Handle* handle, const char* name, void** userData);

// Entry creation and look-up run with the table mutex held (the open and the link take it).
int32_t inet_createDriverEntry(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                               int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                               int16_t outputBytes, int16_t maxLinks, int32_t* index,
                               uint32_t* serial, InetDriverEntry** entry);
// kind 1 the device, 2 a device on the interface (an address given), 3 the interface itself.
int32_t inet_findDriverEntry(const char* name, int32_t address, int32_t* index,
                             int32_t* busAddress, int32_t* kind, InetDriverEntry** entry);
int32_t inet_closeDriverEntry(InetDriverEntry* entry, int32_t mode);
int32_t inet_closeDriverHandle(InetDriverEntry* entry, MemMgr* memMgr);
MemMgr* inet_openMemMgr(int32_t* error);
void inet_closeMemMgr(MemMgr* memMgr);
int32_t inet_abortOperation();
// The per-entry object name; buffer holds INET_NAME_SIZE bytes.
void inet_createName(char* buffer, const char* base, uint32_t index, Drvr_Word serial);

// The instrument I/O library's registry of logical units, reached through hooks that the library
// installs; until then both accept (0).
using Inet_DriverConfigRoutine = int32_t (*)(const char* deviceName, int32_t deviceLu,
                                             const char* interfaceName, int32_t interfaceLu);
void inet_setDriverConfigHooks(Inet_DriverConfigRoutine registerRoutine,
                               Inet_DriverConfigRoutine unregisterRoutine);

// ---- input, output, control, status (slots of inet_vectors) ----

extern const Drvr_Vectors inet_vectors;

int16_t inet_get_char(Drvr_Handle* handle);
void inet_unget_char(Drvr_Handle* handle);
int32_t inet_get_block(Drvr_Handle* handle, uint8_t* buffer, int32_t count);
void inet_put_char(Drvr_Handle* handle, int16_t character);
void inet_put_block(Drvr_Handle* handle, const uint8_t* bytes, int32_t count);
void inet_put_unbuff_block(Drvr_Handle* handle, const uint8_t* bytes, int32_t count);
void inet_put_call(Drvr_Handle* handle, void (*routine)(void*), void* argument);
void inet_put_wait(Drvr_Handle* handle);
int32_t inet_control(Drvr_Handle* handle, const Drvr_CtrlBlock* request);
Drvr_Word inet_status(Drvr_Handle* handle, const Drvr_CtrlBlock* request);
void inet_spoll_set(Drvr_Handle* handle, uint8_t bits);
void inet_spoll_clear(Drvr_Handle* handle, uint8_t bits);
uint8_t inet_spoll_read(Drvr_Handle* handle);
void inet_sen_set(Drvr_Handle* handle, uint8_t value);
uint8_t inet_sen_read(Drvr_Handle* handle);

// Output writing (the put operations build their records from these) and the commit.
void inet_put_output_byte(InetHandle* handle, uint8_t byte);
void inet_put_output_long(InetHandle* handle, uint32_t value);
void inet_put_output_string(InetHandle* handle, const uint8_t* bytes, uint32_t count);
void inet_release_buffer(InetHandle* handle);

// Server side; called with the entry's sharedMutex held. fromDriver says which task calls: 1 the
// parser's, 0 the server's.
void inet_process_output(InetDriverEntry* entry);
void inet_discard_output(InetDriverEntry* entry, uint8_t fromDriver);
uint8_t inet_get_output_byte(InetDriverEntry* entry);
uint32_t inet_get_output_long(InetDriverEntry* entry);
void update_empty_output_pointers(InetDriverEntry* entry);
int32_t test_output_available(InetDriverEntry* entry);
void inet_put_and_clear_input(InetDriverEntry* entry, uint16_t cell, uint8_t fromDriver);
void restart_server(InetHandle* handle);
// ioc_clear_input's work, for callers that hold the sharedMutex.
void inet_clear_input(InetDriverEntry* entry);

// Where the output reader hands bytes to the read in progress: routine(entry, source, count
// in/out, end) copies what the read accepts, stores that count and returns 1 while the read wants
// more, 0 once it is satisfied. The noxinet link installs its noxinet_readBytes; without one
// nothing is taken.
using Inet_ReadBytesRoutine = int32_t (*)(InetDriverEntry* entry, const uint8_t* source,
                                          uint32_t* count, uint8_t end);
void inet_setReadBytesRoutine(Inet_ReadBytesRoutine routine);

// ---- message exchange and serial poll ----

// Caller holds the sharedMutex. Signals above 7 give 0 and change nothing.
int32_t inet_mepe(InetDriverEntry* entry, int16_t signal, uint8_t fromDriver);
int16_t inet_user_mepe(InetHandle* handle, int16_t signal, uint8_t fromDriver);
void inet_isr_spoll_bit_clear(InetDriverEntry* entry, uint8_t bits, uint8_t fromDriver);
void inet_requestService(InetHandle* handle);
int32_t inet_report_hap(InetHandle* handle, int32_t outcome);
// ioc_eom_parsed (returns the happening code) and ioc_release_error.
int32_t inet_eomParsed(InetHandle* handle);
void inet_releaseError(InetHandle* handle);

// ---- notifications and callback threads ----

void inet_SRQCNotify(InetDriverEntry* entry, int32_t state, uint8_t fromDriver);
void inet_MACNotify(InetDriverEntry* entry, int32_t addressStatus);
void inet_RLCNotify(InetDriverEntry* entry, int32_t addressStatus, uint8_t fromDriver);
void inet_DCASNotify(InetDriverEntry* entry);
void inet_GETNotify(InetDriverEntry* entry);
void inet_UntermNotify(InetDriverEntry* entry, uint8_t fromDriver);
void inet_InterrNotify(InetDriverEntry* entry, uint8_t fromDriver);
void inet_DeadlockNotify(InetDriverEntry* entry, uint8_t fromDriver);
void inet_ConnectNotify(InetDriverEntry* entry, int32_t n);
void inet_putCallRoutine(InetDriverEntry* entry, Inet_CallRoutine routine, void* argument,
                         uint8_t fromDriver);
int32_t inet_closeDrvHandles(InetDriverEntry* entry, InetLink* link, inet_MutexHandle mutex,
                             inet_SemaphoreHandle semaphore, inet_EventHandle event);
void inet_signalDriver(InetDriverEntry* entry, uint8_t fromDriver);
int32_t inet_srvSRQintr(InetDriverEntry* entry, uint8_t fromDriver);
int32_t inet_srvINTFintr(InetDriverEntry* entry, uint32_t reason, uint8_t fromDriver);
// Queues return to local (code 24) to every link's server callback thread.
int32_t inet_srvReturnToLocal(InetDriverEntry* entry);

// The driver side's handles of a link's server callback objects, made on first use.
int32_t clbk_initDriverHandles(InetLink* link);
int32_t inet_createDrvClbkThread(InetDriverEntry* entry);
int32_t inet_closeDrvClbkThread(InetDriverEntry* entry);
int32_t inet_createSrvClbkThread(InetLink* link);
int32_t inet_closeSrvClbkThread(InetLink* link);
// third carries the event of code 23 (the item's other values are the mutex and semaphore).
int32_t clbk_addQueueItem(InetCallbackThread* record, int32_t code, Inet_Routine routine,
                          Drvr_Word first, Drvr_Word second, InetLink* link, uint8_t fromDriver,
                          Drvr_Word third = 0);
int32_t clbk_getQueueItem(InetCallbackThread* record, int32_t* code, Inet_Routine* routine,
                          Drvr_Word* first, Drvr_Word* second, Drvr_Word* third, InetLink* link);
void inet_clbkFreeQueueItems(InetCallbackThread* record, MemMgr* memMgr);
int32_t inet_dispatchCallback(void* entry, int32_t code, Inet_Routine routine, Drvr_Word first,
                              Drvr_Word second, Drvr_Word third);
int32_t inet_srvDispatchCallback(void* link, int32_t code, Inet_Routine routine, Drvr_Word first,
                                 Drvr_Word second, Drvr_Word third);

// The emulated bus's handling of return to local, run by a link's server callback thread. Until
// the emulated bus exists nothing is done (the outcome is not acted on).
using Inet_BusSignalRoutine = int32_t (*)(InetLink* link, int32_t signal);
void inet_setBusSignalRoutine(Inet_BusSignalRoutine routine);
