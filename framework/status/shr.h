// The SCPI happening reporter ("shr"): IEEE 488.2 / SCPI status registers and the error/event
// queue, one instance shared by every SCPI connection and by code outside a connection.
//
// Happenings arrive through the five report operations and are dispatched by a generated table:
// a code latches an event bit, sets or clears a condition bit, or queues an SCPI error. Every
// register is 16 bits: condition, positive/negative transition filters, event, enable; an enabled
// event sets the register's summary bit in its parent, up to the status byte. The status byte and
// the service-request enable live in the driver registered as "stream"; without one every
// status-byte write is skipped and every status-byte read gives 0.
//
// All state is guarded by one nesting lock ("shrLk"); functions registered with the reporter and
// driver calls run with it held, so they must not wait for a task that reports here.
#pragma once
#include <cstdint>
#include "framework/happenings.h"
#include "framework/module.h"
#include "framework/oswrap.h"

struct Drvr_Handle;
struct Mcat_Handle;
struct MemMgr;
struct SavRcl_Handle;

// ---- generated, read-only records ----

struct HrScpi_RegElement {
  uint16_t ptr;                       // default positive-transition filter
  uint16_t ntr;                       // default negative-transition filter
  const HrScpi_RegElement* parent;    // null for the status byte
  int16_t summaryBit;                 // bit in the parent; -1 for the status byte
  int16_t index;                      // position in the register table and the state array
  uint16_t enable;                    // default enable mask
  uint16_t zero;
};

struct HrScpi_BitRef {
  int16_t bit;                        // 0 to 15
  uint16_t zero;
  const HrScpi_RegElement* element;
};

// Action kinds.
enum : uint16_t {
  HRSCPI_LATCH_EVENT = 0,        // ref: HrScpi_BitRef
  HRSCPI_SET_CONDITION = 1,      // ref: HrScpi_BitRef
  HRSCPI_CLEAR_CONDITION = 2,    // ref: HrScpi_BitRef
  HRSCPI_QUEUE_ERROR = 3,        // ref: fixed text; with the explanation
  HRSCPI_NOTHING = 4,
  HRSCPI_QUEUE_ERROR_BARE = 5,   // ref: fixed text; explanation ignored
  HRSCPI_QUEUE_MESSAGE = 6,      // ref: address of a MESS_ pointer; with the explanation
  HRSCPI_QUEUE_MESSAGE_BARE = 7, // ref: address of a MESS_ pointer; explanation ignored
};

struct HrScpi_Action {
  const HrScpi_Action* next;     // null ends the chain
  uint16_t kind;
  int16_t number;                // SCPI error number; 0 for status actions
  const void* ref;               // meaning depends on the kind (above)
};

struct HrScpi_HapEntry {
  int16_t code;
  uint16_t zero;
  const HrScpi_Action* first;
};

struct HrScpi_InfoData {
  Nox_InfoHead head;                           // version (312), fail
  uint16_t happeningCount;
  const HrScpi_HapEntry* const* happenings;    // ascending code, no code twice
  uint32_t maxTextLength;                      // longest explanation kept
  uint32_t textStoreSize;                      // ring size + 1
  uint16_t maxErrors;                          // queue capacity
  uint16_t registerCount;
  const HrScpi_RegElement* const* registers;   // position = element index
  const HrScpi_RegElement* statusByte;
  const HrScpi_RegElement* stdEvent;
  uint8_t errorQueueBit;                       // 1: keep status-byte bit 2 set while not empty
};

// ---- run-time records ----

struct HrScpi_RegState {
  uint16_t condition;
  uint16_t ptr;
  uint16_t ntr;
  uint16_t enable;
  uint16_t event;
  uint16_t spare;
  const HrScpi_RegElement* element;
};

struct HrScpi_QueueEntry {
  const HrScpi_Action* action;   // the error action stored, or the overflow action
  int16_t code;                  // the happening that caused it
  int16_t textStatus;            // HRSCPI_TEXT_*
};

enum : int16_t {
  HRSCPI_TEXT_NONE = 0,
  HRSCPI_TEXT_WHOLE = 1,
  HRSCPI_TEXT_WRAPPED = 2,
  HRSCPI_TEXT_NO_ROOM = 3,
};

struct HrScpiHandle;

// "errorNotify": called after every queued error with its number, and with 0 when the queue
// becomes empty. Runs with the reporter's lock held.
using HrScpi_ErrorNotify = void (*)(HrScpiHandle* handle, int16_t number, void* argument);

using HrScpi_CodeTextOp = const char* (*)(HrScpiHandle* h, HapCode code);
using HrScpi_CodeNumberOp = int16_t (*)(HrScpiHandle* h, HapCode code);
using HrScpi_CodePredicateOp = int (*)(HrScpiHandle* h, HapCode code);
using HrScpi_ReadErrorHapOp = HapCode (*)(HrScpiHandle* h, int maxLength, int16_t* number,
                                          char* text, int16_t* code);
using HrScpi_ReadErrorOp = HapCode (*)(HrScpiHandle* h, int maxLength, int16_t* number,
                                       char* text);
using HrScpi_HapStateOp = HapCode (*)(HrScpiHandle* h, HapCode code, int16_t* out);
using HrScpi_SetRegOp = HapCode (*)(HrScpiHandle* h, const HrScpi_RegElement* element,
                                    uint16_t value);
using HrScpi_GetRegOp = HapCode (*)(HrScpiHandle* h, const HrScpi_RegElement* element,
                                    int16_t* out);
using HrScpi_ClearStatusOp = HapCode (*)(HrScpiHandle* h);
using HrScpi_RegisterHandleOp = HapCode (*)(HrScpiHandle* h, const char* name, void* other);
using HrScpi_GetHandleOp = void* (*)(HrScpiHandle* h, const char* name);
using HrScpi_RegisterFunctionOp = HapCode (*)(HrScpiHandle* h, const char* name,
                                              Nox_Function function, void* argument);
using HrScpi_GetFunctionOp = Nox_Function (*)(HrScpiHandle* h, const char* name,
                                              void** argumentOut);
using HrScpi_CountOp = HapCode (*)(HrScpiHandle* h, int16_t* out);
// Status save and recall. Flags: 1 registers, 2 error queue, 4 status byte and enable (saved
// only). The scratch image only measures payloads. A recall that fails leaves the reporter reset.
enum : uint32_t { HRSCPI_SAVE_REGISTERS = 1, HRSCPI_SAVE_QUEUE = 2, HRSCPI_SAVE_STATUS_BYTE = 4 };
using HrScpi_SaveStatusOp = HapCode (*)(HrScpiHandle* h, SavRcl_Handle* image,
                                        SavRcl_Handle* scratch, uint32_t flags);
using HrScpi_RecallStatusOp = HapCode (*)(HrScpiHandle* h, SavRcl_Handle* image, uint32_t flags);

struct HrScpiHandle {
  HapReporter reporter;                        // 0-10
  HrScpi_CodeTextOp errorText;                 // 11: SCPI text of a code, or null
  HrScpi_CodeNumberOp errorNumber;             // 12: SCPI number of a code, 0 when none
  HrScpi_CodePredicateOp isCommandError;       // 13
  HrScpi_CodePredicateOp isControlHappening;   // 14
  HrScpi_ReadErrorHapOp readErrorWithHappening;  // 15: removes the oldest error
  HrScpi_ReadErrorOp readError;                // 16: removes the oldest error
  HrScpi_HapStateOp happeningState;            // 17
  HrScpi_SetRegOp setEnable;                   // 18
  HrScpi_GetRegOp getEnable;                   // 19
  HrScpi_ClearStatusOp clearStatus;            // 20: *CLS
  HrScpi_GetRegOp getCondition;                // 21
  HrScpi_GetRegOp readEvent;                   // 22: reads and clears the event register
  HrScpi_SetRegOp setPositiveTransition;       // 23
  HrScpi_GetRegOp getPositiveTransition;       // 24
  HrScpi_SetRegOp setNegativeTransition;       // 25
  HrScpi_GetRegOp getNegativeTransition;       // 26
  HrScpi_RegisterHandleOp registerHandle;      // 27: "stream", "mcat"
  HrScpi_GetHandleOp getHandle;                // 28
  HrScpi_RegisterFunctionOp registerFunction;  // 29: "errorNotify"
  HrScpi_GetFunctionOp getFunction;            // 30
  HrScpi_CountOp errorCount;                   // 31
  HrScpi_SaveStatusOp saveStatus;              // 32
  HrScpi_RecallStatusOp recallStatus;          // 33
  Nox_NotSupportedOp unused34to39[6];

  MemMgr* memMgr;
  Mcat_Handle* mcat;
  Drvr_Handle* stream;
  void* errorNotifyArg;
  HrScpi_ErrorNotify errorNotify;
  int16_t queueWrite;
  int16_t queueRead;
  int16_t queueSize;
  char* textStore;          // scratch, then the ring [ringStart, ringEnd], then a zero guard
  char* ringStart;
  char* ringEnd;
  char* ringRead;
  char* ringWrite;
  bool ringEmpty;
  HrScpi_QueueEntry* queue;
  const HrScpi_InfoData* info;
  HrScpi_RegState* states;
  Os_LockingSemaphore* lock;
};

// Null for a null argument, a table of another major version, or no memory (nothing kept).
// All registers start reset from their defaults and the queue empty.
HrScpiHandle* shr_open(MemMgr* memMgr, const HrScpi_InfoData* info);

// The identification text, "@(#)NOX Rev: 4.05.02; shr Rev 3.12".
extern const char shr_ident[];
