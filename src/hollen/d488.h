// d488: the device-level 488 layer between the internal-instrument driver and the L488
// controller operations. One interface record per LAN driver entry, one per-open record per
// session; I/O and explicit locks of all sessions of an interface are serialised by its own lock
// and waiter-queue objects; the emulated bus is addressed before a device read or write; L488
// results become vrim codes; SRQ and interface-interrupt events are queued for the driver's
// handler threads. The whole control surface is d488_ioctl with the codes 100 to 119.
//
// Lock order: per_open_lock (open and close only), session_lock, then the lock objects, whose
// lists and the event queues are guarded by g_DisableRestoreMutex for short sections only.
// Results are vrim codes; consistency failures go to the OS layer's assertion handler.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/oswrap.h"
#include "src/noxdrv/l488.h"

constexpr int32_t D488_MAX_INTERFACES = 16;
constexpr int32_t D488_MAX_SESSIONS = 32;
constexpr int32_t D488_ADDRESS_INSTRUMENT = 32;
constexpr int32_t D488_EVENT_QUEUE = 8;
constexpr uint8_t D488_EVENTS_STOPPED = 0x80;

// The fixed OS-layer name of g_DisableRestoreMutex, shared with the internal-instrument driver.
extern const char d488DisableRestoreMutexName[];
extern std::atomic<inet_MutexHandle> g_DisableRestoreMutex;

// vrim codes.
constexpr int32_t VI_OK = 0;
constexpr int32_t VI_PARAMETER = 5;
constexpr int32_t VI_OUT_OF_RESOURCES = 9;
constexpr int32_t VI_INTERFACE_NOT_ACTIVE = 10;
constexpr int32_t VI_LOCKED = 11;
constexpr int32_t VI_NOT_LOCKED = 12;
constexpr int32_t VI_TIMEOUT = 15;
constexpr int32_t VI_IO_ERROR = 17;
constexpr int32_t VI_BAD_SESSION = 18;
constexpr int32_t VI_DEVICE_NOT_ACTIVE = 20;
constexpr int32_t VI_BAD_ADDRESS = 21;

// Control codes.
enum : int32_t {
  D488_BEGIN_IO = 100, D488_END_IO, D488_LOCK, D488_UNLOCK, D488_SERIAL_POLL, D488_CLEAR,
  D488_TRIGGER, D488_LOCAL, D488_REMOTE, D488_LOCKOUT, D488_ATN, D488_REN, D488_BUS_STATUS,
  D488_T1_DELAY, D488_MY_ADDRESS, D488_PASS_CONTROL, D488_CALLBACKS, D488_EVENT_MASK,
  D488_WAIT_EVENT, D488_TRANSACTION,
};

// Block flags.
constexpr uint32_t D488_FLAG_WAIT_LOCK = 0x01;
constexpr uint32_t D488_FLAG_END = 0x08;
constexpr uint32_t D488_FLAG_TERM = 0x80;

struct D488_Queue {
  D488_Queue* next;
  int32_t priority;
  inet_SemaphoreHandle wakeSem;
  uint8_t kind;
};

struct D488_Lock {
  int32_t holdCount;
  D488_Queue* owner;
  D488_Queue* waiters;
  uint8_t kind;
};

struct D488_IoBlock {
  int32_t timeoutOrResult;
  uint32_t flagsOrReason;
  uint8_t dataByte;
  void* transactionRecord;
  int32_t transactionLength;
};

struct D488_PerOpen {
  int8_t address;
  uint8_t secondary;
  int32_t instrumentAddress;
  L488Record* l488;
  MemMgr* memMgr;
  D488_Queue* queue;
  D488_Lock* deviceLock;
  Os_LockingSemaphore* session_lock;
  inet_SemaphoreHandle eventSem;
  int32_t eventCount;
  uint8_t eventQueue[D488_EVENT_QUEUE];
  uint8_t eventMask;
  uint8_t eventsStopped;
  inet_MutexHandle per_open_lock;
  inet_MutexHandle disableRestore;  // this session's reference of g_DisableRestoreMutex
  int32_t interfaceIndex;
};

struct D488_Server {
  int32_t sessionCount;
  uint8_t myAddress;
  D488_PerOpen* sessions[D488_MAX_SESSIONS];
  D488_Lock* interfaceLock;
  D488_IoBlock ioBlock;
  uint32_t bufferSize;
  uint8_t* buffer;
};

struct D488_Global {
  D488_Server* slots[D488_MAX_INTERFACES];
  int32_t maxSessions;
};
extern D488_Global* d488_globals;

// Where open failures are logged: routine(vrim code, text). Until one is set they go to inetlog.
using D488_PutlogRoutine = void (*)(int32_t code, const char* text);
void d488_setPutlog(D488_PutlogRoutine routine);

int32_t d488_open(int32_t* interfaceIndex, int32_t* sessionIndex, const char* name,
                  int32_t controllerAddress, int32_t* address);
int32_t d488_close(int32_t interfaceIndex, int32_t sessionIndex);
int32_t d488_read(int32_t interfaceIndex, int32_t sessionIndex, uint8_t* buffer, uint32_t size);
int32_t d488_write(int32_t interfaceIndex, int32_t sessionIndex, const uint8_t* buffer,
                   uint32_t count);
int32_t d488_ioctl(int32_t interfaceIndex, int32_t sessionIndex, int32_t code,
                   D488_IoBlock* block);

// Lock objects.
int32_t d488_lock(D488_Lock* lock, D488_Queue* waiter, int32_t timeout, int32_t* conflictMask,
                  uint8_t kind);
int32_t d488_unlock(D488_Lock* lock, D488_Queue* waiter);
int32_t d488_check_lock(D488_Lock* lock, D488_Queue* waiter, uint8_t* kind);
D488_Lock* d488_create_lock(MemMgr* memMgr);
void d488_destroy_lock(D488_Lock* lock, MemMgr* memMgr);
D488_Queue* d488_create_queue(MemMgr* memMgr);
void d488_clean_queue(D488_Lock* lock, D488_Queue* waiter);
void d488_destroy_queue(D488_Queue* waiter, MemMgr* memMgr);

D488_Server* server_install(MemMgr* memMgr, uint32_t bufferSize, uint8_t myAddress);
void server_uninstall(MemMgr* memMgr, int32_t interfaceIndex);
