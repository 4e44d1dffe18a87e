// The GPIB driver ("qxib"): the remote driver interface on the host board's TMS9914A-type GPIB
// talker/listener, with IEEE 488.2 message exchange, device clear, trigger, remote/local and
// serial poll. It has no task: its operations run in the GPIB connection task, its bus service
// routine at interrupt level (vector 31, shared through the FPGA interrupt demultiplexer) or, with
// the chip's interrupts disabled, inside a task-level chip section.
//
// Chip section: the handle's mutex taken, the chip's "disable all interrupts" written under the
// interrupt lock (which waits out a running service routine) and `inService` set; undone in
// reverse order. Sections nest; only the outermost touches the chip. No wait on a signal is made
// inside one.
//
// Host forms: `chip` is the chip's 32-bit bus address, used through the bus accessors; ring
// operands that carry a routine or an address are pointer-sized; the interrupt routine finds its
// handle through a small table, so it never reaches a closed one.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/noxdrvr/drvrcore/src/drvr.h"

struct MemMgr;
struct HapReporter;
struct Os_Signal;
struct Os_LockingSemaphore;

// Chip registers (offsets from the chip base) and bits.
constexpr UINT32 QXIB_ISR0 = 0, QXIB_ISR1 = 1, QXIB_ADSR = 2, QXIB_AUX = 3, QXIB_ADDR = 4,
                 QXIB_SPOLL = 5, QXIB_DATA = 7;
constexpr uint8_t QXIB_INT1 = 0x40, QXIB_BI = 0x20, QXIB_BO = 0x10, QXIB_END = 0x08,
                  QXIB_SPAS = 0x04, QXIB_RLC = 0x02, QXIB_MAC = 0x01;
constexpr uint8_t QXIB_GET = 0x80, QXIB_ERR = 0x40, QXIB_DCAS = 0x08, QXIB_IFC = 0x01;
constexpr uint8_t QXIB_REM = 0x80, QXIB_TADS = 0x02;
constexpr UINT32 QXIB_CHIP_BASE = 0x60000010;

// Message-exchange signals.
enum Qxib_Signal : int16_t {
  NEW_DATA = 0,
  GET_BLOCKED = 1,
  VALID_QUERY = 2,
  EOM_PARSED = 3,
  RF_BLOCKED = 4,
  BRQ = 5,
  RMT_SENT = 6,
  IB_OVERFLOW = 7,
};

// Message-exchange states, in table order.
enum Qxib_State : uint8_t {
  IDLE_ST, READ_ST, READ_brq_ST, QUERY_ST, SEND_ST, SEND_rmt_ST, RESPONSE_ST, DONE_ST,
  DEADLOCK_ST, OFF_ST,
};

struct Qxib_Handle;
using Qxib_Action = int16_t (*)(Qxib_Handle* h);
using Qxib_OutRoutine = int (*)(Qxib_Handle* h);

struct Qxib_InBuffer {
  uint16_t* ptr;   // next free element
  uint16_t* base;
  int16_t free;    // elements that may still be stored
  uint8_t waiting; // a reader waits for data in this buffer
};

// Notification slots, in registry order.
enum Qxib_Notify {
  QXIB_N_MAC, QXIB_N_RLC, QXIB_N_DCAS, QXIB_N_GET, QXIB_N_SRQC, QXIB_N_UNTERM, QXIB_N_INTERR,
  QXIB_N_DEADLOCK, QXIB_N_SLOTS = 10,
};

// A notification raised inside a task's chip section, run when the task leaves it.
struct Qxib_Deferred {
  Qxib_Notify slot;
  bool withValue;
  int32_t value;
};
inline constexpr int QXIB_DEFERRED = 32;

struct Qxib_Handle {
  Drvr_Handle head;
  uint8_t isr0, isr1;
  uint8_t mask0, mask1;
  const Qxib_Action* mepeState;  // a row of the state table
  UINT32 chip;
  std::atomic<uint8_t> errorState;
  int16_t pendingSignal;
  std::atomic<uint8_t> sre;
  std::atomic<uint8_t> stb;
  uint8_t outputWaiting;
  uint8_t address;
  uint8_t* outEnd;
  uint8_t* outStart;
  uint8_t* outFill;
  uint8_t* outRelease;
  Qxib_OutRoutine outRoutine;
  const uint8_t* usendPtr;
  std::atomic<uint8_t*> outEmpty;
  int32_t outRemaining;
  uint16_t outReadRun, outFreeRun;
  Qxib_OutRoutine discardRoutine;
  int (*inputRoutine)(Qxib_Handle* h);
  Qxib_InBuffer* fillBuffer;
  uint16_t inputSize;
  std::atomic<int16_t> readCount;
  Qxib_InBuffer* consumeBuffer;
  uint16_t* readPtr;
  Qxib_InBuffer bufferA, bufferB;
  HapReporter* hapReporter;
  MemMgr* memMgr;
  std::atomic<uint16_t> inputDwell, outputDwell;
  Os_Signal** signals;
  std::atomic<uint8_t> inService;
  struct {
    Drvr_Routine routine;
    void* argument;
  } notify[QXIB_N_SLOTS];
  Os_LockingSemaphore* mutex;
  // Host additions: chip-section nesting (task side, under the mutex), the one-step look-ahead
  // of unget, the end of service after ioc_eof_terminate, and the interrupt routine's slot.
  int sectionDepth;
  bool canUnget;
  std::atomic<bool> terminated;
  int irqSlot;
  // Notifications raised while a task holds the section (under the mutex).
  Qxib_Deferred deferred[QXIB_DEFERRED];
  int deferredCount;
};

// The published GPIB stream (open with publish = 1).
extern std::atomic<Qxib_Handle*> qxib_stream;
extern const Drvr_Vectors qxib_vectors;

// Open and close.
Qxib_Handle* qxib_open(UINT32 chip, int16_t address, int16_t inputSize, int16_t outputSize,
                       int owner, MemMgr* memMgr, int extraMask, int enableSpas, int enableRlc,
                       int publish);
// Masks the chip, detaches the interrupt routine and frees the handle.
void qxib_close(Drvr_Handle* handle);
void ChipInit(Qxib_Handle* h);
void PPMC_gpib_config(Qxib_Handle* h);
// 0 when interrupt level 31 could be enabled; each failing step is printed and skipped.
int PPMC_int_cfg(Qxib_Handle* h);
void PPMC_srvc(int slot);
// The board calls PPMC_int_cfg makes; tests replace them to see each failure reported.
struct Qxib_IntSetup {
  int (*libInit)();
  int (*connect)(void (*routine)(int), int argument);
  STATUS (*enable)(int vector);
};
extern Qxib_IntSetup qxib_intSetup;
void ppmc_local_delay(UINT32 ticks);

// Signals: count + 1 binary semaphores, created empty.
Os_Signal** os_obtainSignals(MemMgr* memMgr, int owner, int count);
void os_releaseSignals(MemMgr* memMgr, Os_Signal** signals, int count);
void os_signal(Os_Signal** signals, int n);
void os_wait(Os_Signal** signals, int n);

// Registry.
int16_t qxib_registerHandle(Drvr_Handle* handle, const char* name, void* value);
void* qxib_getHandle(Drvr_Handle* handle, const char* name);
int16_t qxib_registerFunction(Drvr_Handle* handle, const char* name, Drvr_Routine routine,
                              void* argument);
Drvr_Routine qxib_getFunction(Drvr_Handle* handle, const char* name, void** argument);

// Chip access and the chip section.
uint8_t qxib_read(Qxib_Handle* h, UINT32 reg);
void qxib_write(Qxib_Handle* h, UINT32 reg, uint8_t value);
void qxib_aux(Qxib_Handle* h, uint8_t command);  // with the busy wait after it
void qxib_enter(Qxib_Handle* h);
void qxib_leave(Qxib_Handle* h);
Drvr_Routine qxib_notifier(Qxib_Handle* h, Qxib_Notify slot, void** argument);
// Calls the routine registered for `slot` (with `value` when `withValue`). Inside a task's chip
// section the call waits until the task leaves the section: a routine may take locks whose
// holders wait for the section.
void qxib_notify(Qxib_Handle* h, Qxib_Notify slot, bool withValue, int32_t value);

// Bus service and message exchange.
int bus_srvc(Qxib_Handle* h);
int SPECIAL_STATE(Qxib_Handle* h);
int bus_poll(Qxib_Handle* h);
int16_t mepe(Qxib_Handle* h, int16_t signal);
int16_t user_mepe(Qxib_Handle* h, int16_t signal);
Qxib_State qxib_state(const Qxib_Handle* h);
void qxib_setState(Qxib_Handle* h, Qxib_State state);

// Input and output.
int16_t qxib_get_char(Drvr_Handle* handle);
void qxib_unget_char(Drvr_Handle* handle);
int32_t qxib_get_block(Drvr_Handle* handle, uint8_t* buffer, int32_t length);
void qxib_put_char(Drvr_Handle* handle, int16_t c);
void qxib_put_block(Drvr_Handle* handle, const uint8_t* buffer, int32_t length);
void qxib_put_unbuff_block(Drvr_Handle* handle, const uint8_t* buffer, int32_t length);
void qxib_put_call(Drvr_Handle* handle, void (*routine)(void*), void* argument);
void qxib_put_wait(Drvr_Handle* handle);
int qxbi_buff(Qxib_Handle* h);
void put_and_clear_input(Qxib_Handle* h, int16_t pseudo);
int qxbo_handle(Qxib_Handle* h);
int discard_output(Qxib_Handle* h);
int NEXT_COMMAND(Qxib_Handle* h);
int DISCARD_LOOP(Qxib_Handle* h);
void qxib_idleOutput(Qxib_Handle* h);

// Control, status and serial poll.
int32_t qxib_control(Drvr_Handle* handle, const Drvr_CtrlBlock* block);
Drvr_Word qxib_status(Drvr_Handle* handle, const Drvr_CtrlBlock* block);
void qxib_spoll_set(Drvr_Handle* handle, uint8_t bits);
void qxib_spoll_clear(Drvr_Handle* handle, uint8_t bits);
uint8_t qxib_spoll_read(Drvr_Handle* handle);
void qxib_sen_set(Drvr_Handle* handle, uint8_t mask);
uint8_t qxib_sen_read(Drvr_Handle* handle);
void qxib_spoll_set_noints(Qxib_Handle* h, uint8_t bits);
void isr_spoll_bit_clear(Qxib_Handle* h, uint8_t bits);
int16_t qxib_report_hap(HapReporter* reporter, int16_t code);
