// The noxinet link: the controller-side attachment of one L488 session to a LAN instrument
// driver entry. It fills the entry's input queue, collects the parser's output into the caller's
// buffer, drives the message exchange and sleeps (without holding the sharedMutex) until the
// instrument side has made room, produced output or acknowledged a device clear.
//
// - The link shares the entry's sharedMutex, wait events, list mutex and driver callback objects
//   by name; its server callback objects are its own (named after the link's address).
// - Every operation runs under the sharedMutex with the entry's currentLink set to the link and
//   waits at most the caller's time-out. Lock order: sharedMutex, then srvListMutex.
// - Session callbacks (SRQ, interface interrupts, connect notifications) run only on callback
//   threads, never on the caller's.
// Results are driver error numbers; consistency failures go to the OS layer's assertion handler.
#pragma once
#include <cstdint>

#include "src/noxdrv/inet.h"
#include "src/noxdrv/qxibemul.h"

// Read reasons.
constexpr uint32_t NOXINET_REQCNT = 1;
constexpr uint32_t NOXINET_CHR = 2;
constexpr uint32_t NOXINET_END = 4;

constexpr uint32_t NOXINET_WRITE_END = 0x08;  // write flag: END with the last byte
constexpr uint32_t NOXINET_READ_TERM = 0x80;  // read flag: termination character active

// Session types of the driver-entry look-up.
constexpr int32_t LAN_INST = 1;
constexpr int32_t LAN_DEVICE = 2;
constexpr int32_t LAN_INTERFACE = 3;

// Commands of noxinet_docmd.
constexpr int32_t NOXINET_CMD_ADD_INTR = 1;
constexpr int32_t NOXINET_CMD_REMOVE_INTR = 2;
constexpr int32_t NOXINET_CMD_SET_INTR = 3;
constexpr int32_t NOXINET_CMD_RAISE_INTR = 4;
constexpr int32_t NOXINET_CMD_TRANSACTION = 5;

// Operation codes kept in the entry's currentOperation.
enum : uint32_t {
  NOXOP_NONE = 0, NOXOP_ABORT, NOXOP_CREATE, NOXOP_DESTROY, NOXOP_WRITE, NOXOP_READ,
  NOXOP_READSTB, NOXOP_TRIGGER, NOXOP_CLEAR, NOXOP_REMOTE, NOXOP_LOCAL, NOXOP_CREATE_INTR,
  NOXOP_DESTROY_INTR, NOXOP_ENABLE_SRQ, NOXOP_COMMAND, NOXOP_TRANSACTION,
};

using Noxinet_SrqRoutine = void (*)(Drvr_Word argument, Drvr_Word srqArgument);
using Noxinet_IntrRoutine = void (*)(Drvr_Word argument, Drvr_Word intrArgument, Drvr_Word reason);

// The instrument transaction (command 5).
struct Noxinet_Transaction {
  const uint8_t* writeBuffer;
  uint32_t writeCount;
  uint32_t written;
  uint32_t writeEnd;
  uint8_t* readBuffer;
  int32_t readSize;
  uint32_t readCount;
  int32_t termChar;  // -1 none
  uint32_t reason;
  uint32_t flags;    // bit 0: collect the response as it comes
  uint32_t status;   // bit 0 parser waits for input, 1 bytes read, 2 more may follow, 3 exchange off
};

// Arguments of command 1 (routine, argument) and 3 (third and fourth words: argument 2, mask).
struct Noxinet_IntrArgs {
  Drvr_Word routine;
  Drvr_Word argument;
  Drvr_Word argument2;
  Drvr_Word mask;
};

struct Noxinet_Link {
  InetLink base;  // what the driver side uses: list, objects, callback thread, channels
  inet_MutexHandle srvListMutex = nullptr;
  InetLink* savedLink = nullptr;
  uint32_t savedOp = 0;
  QxibEmulBus* busRecord = nullptr;
  uint8_t linked = 0;
  uint8_t hasIntfHandler = 0;
  uint8_t hasSrqChannel = 0;
  // The read in progress.
  uint32_t readFlags = 0;
  int32_t readRemaining = 0;
  uint8_t termChar = 0;
  uint8_t* readBuffer = nullptr;
  uint32_t* readReason = nullptr;
  uint32_t* readCount = nullptr;
};

// Installs noxinet_readBytes as the driver's output seam (also done by the first createLink).
void noxinet_install();

Noxinet_Link* noxinet_createLink(const char* name, int32_t deviceAddress, MemMgr* memMgr,
                                 int32_t* entryIndex, int32_t* instrumentAddress,
                                 int32_t* sessionType, int32_t* error);
int32_t noxinet_destroyLink(Noxinet_Link* link);
int32_t noxinet_write(Noxinet_Link* link, int32_t timeout, uint32_t flags, const uint8_t* buffer,
                      uint32_t count, uint32_t* written);
int32_t noxinet_read(Noxinet_Link* link, int32_t timeout, uint32_t flags, int32_t size,
                     uint8_t termChar, uint8_t* buffer, uint32_t* reason, uint32_t* count);
int32_t noxinet_readBytes(InetDriverEntry* entry, const uint8_t* source, uint32_t* count,
                          uint8_t endFlag);
int32_t noxinet_readstb(Noxinet_Link* link, int32_t timeout, uint8_t* statusByte);
int32_t noxinet_trigger(Noxinet_Link* link, int32_t timeout);
int32_t noxinet_clear(Noxinet_Link* link, int32_t timeout);
int32_t noxinet_remote(Noxinet_Link* link, int32_t timeout, int32_t lockout);
int32_t noxinet_local(Noxinet_Link* link, int32_t timeout, int32_t lockout);
int32_t noxinet_createIntrChan(Noxinet_Link* link, Noxinet_SrqRoutine routine, Drvr_Word arg);
int32_t noxinet_destroyIntrChan(Noxinet_Link* link);
int32_t noxinet_enableSrq(Noxinet_Link* link, int32_t enable, Drvr_Word arg);
int32_t noxinet_docmd(Noxinet_Link* link, int32_t timeout, int32_t command, int32_t argLength,
                      void* args, Drvr_Word* word);
int32_t noxinet_instrTransaction(Noxinet_Link* link, int32_t timeout, Noxinet_Transaction* t);
int32_t noxinet_abortOperation(Noxinet_Link* link, int32_t flag);
int32_t noxinet_abort(Noxinet_Link* link);

int32_t check_driverStatus(Noxinet_Link* link);
// Called with the sharedMutex held; returns 0 with it held, any error with it released.
int32_t server_WaitEvent(Noxinet_Link* link, int32_t timeout, uint8_t condition);
int32_t special_driverState(Noxinet_Link* link, int32_t timeout);
void set_addressStatus(InetDriverEntry* entry, uint8_t value, int32_t setRemote,
                       int32_t setAddress);
