// The human-interface happening reporter ("HIHR"): turns happenings into short texts for the
// front panel. A generated table maps a happening to actions that post, withdraw or clear a
// report; a report names a catalogue message, its queue, and rules for merging repeats, removal
// on reading and priority. Queues are bounded lists in fixed storage; the registered "update"
// function is told after every change of a queue.
//
// Normal mode keeps every queue of the table; history mode keeps one longer list of every report
// posted to the error queue, never removed by reading.
//
// One nesting lock ("hihrLk") guards the instance; update and time-stamp functions run with it
// held, so an update function may read the queues again from the same task.
#pragma once
#include <cstdint>
#include "framework/happenings.h"
#include "framework/oswrap.h"

struct MemMgr;
struct Mcat_Handle;
struct Mcat_MessageNode;

// ---- generated, read-only records ----

enum : uint32_t { HIHR_APPEND = 0, HIHR_BY_PRIORITY = 1 };                       // ordering
enum : uint32_t { HIHR_DROP_NEWEST = 0, HIHR_DROP_OLDEST = 1, HIHR_REFUSE = 2 };  // full policy
enum : uint32_t { HIHR_MERGE_NEVER = 0, HIHR_MERGE_NEWEST = 1, HIHR_MERGE_ANY = 2,
                  HIHR_MERGE_QUEUE_DEFAULT = 3 };
enum : uint32_t { HIHR_CLEAR_QUEUE = 0, HIHR_CLEAR_HISTORY = 1, HIHR_WITHDRAW = 2,
                  HIHR_POST = 3 };                                                 // action kinds
enum : uint32_t { HIHR_REMOVE_ON_READ = 1, HIHR_REMOVE_IF_QUEUE_SAYS = 2 };       // removal mode

struct Hihr_QueueDesc {
  uint8_t errorQueue;          // 1: the queue the history records
  uint16_t capacity;           // entries
  uint32_t maxText;            // longest text kept
  uint32_t readerAttribute;    // handed unchanged to readers
  uint32_t ordering;
  uint32_t fullPolicy;
  uint32_t removeOnRead;
  uint32_t defaultMerge;
  int16_t index;               // -1 for the history queue
  uint32_t separatorLength;
  const char* separator;
};

struct Hihr_Removal {
  uint32_t unused[3];
  uint32_t mode;
};

struct Hihr_Priority {
  uint32_t attribute;          // handed to readers
  uint32_t unused1;
  uint16_t unused2;
  int16_t priority;
};

struct Hihr_Report {
  const Mcat_MessageNode* const* message;   // address of the MESS_ pointer variable
  const Hihr_QueueDesc* queue;
  uint32_t mergeMode;
  uint8_t noExplanation;                    // 1: explanations are not appended
  const Hihr_Removal* removal;
  const Hihr_Priority* priority;
};

struct Hihr_Action {
  const Hihr_Action* next;
  uint32_t kind;
  const Hihr_Report* report;
};

struct Hihr_HapEntry {
  int16_t code;
  uint16_t zero;
  const Hihr_Action* first;
};

struct Hihr_Info {
  Nox_InfoHead head;                        // version (311), fail
  uint32_t timeStampLength;                 // 0: no time stamps
  uint16_t queueCount;
  const Hihr_QueueDesc* history;
  const Hihr_QueueDesc* const* queues;      // queueCount descriptors
  uint32_t happeningCount;
  const Hihr_HapEntry* const* happenings;   // ascending code
};

// ---- run-time records ----

struct Hihr_Entry {
  int32_t prev;
  int32_t next;
  const Hihr_Report* report;
  uint16_t code;
  uint32_t repeat;
  char* text;          // maxText + 1 bytes
  uint8_t* stamps;     // first and last occurrence, time-stamp length each; null without stamps
};

struct Hihr_Queue {
  Hihr_Entry* entries;
  char* textArea;
  uint8_t* stampArea;
  uint32_t stampLength;
  int32_t first;       // oldest used entry, -1 none
  int32_t last;        // newest used entry, -1 none
  int32_t freeHead;    // first free entry, -1 none
  const Hihr_QueueDesc* desc;
};

struct Hihr_ReadRecord {
  uint16_t code;
  uint16_t zero;
  uint32_t attribute;  // from the report's priority record
  const char* text;    // inside the reader's text buffer
  uint32_t repeat;
};

// readQueue results.
enum : int {
  HIHR_READ_OK = 0,
  HIHR_READ_NO_TABLE = 1,
  HIHR_READ_NOT_MINE = 2,       // the descriptor is not one of this reporter's queues
  HIHR_READ_BAD_ARGUMENT = 3,
  HIHR_READ_TEXT_FULL = 4,      // the text buffer ran out
};

enum : uint8_t { HIHR_NORMAL = 0, HIHR_HISTBUFF = 1 };

struct Hihr_Handle;

// "update": after every change of a queue (and once per queue at registration).
using Hihr_UpdateFn = HapCode (*)(Hihr_Handle* h, const Hihr_QueueDesc* queue, void* argument);
// "timeStamp": fills in the current time at a stamp slot.
using Hihr_TimeStampFn = void (*)(uint8_t* stamp, void* argument);

using Hihr_RegisterHandleOp = HapCode (*)(Hihr_Handle* h, const char* name, void* other);
using Hihr_RegisterFunctionOp = HapCode (*)(Hihr_Handle* h, const char* name,
                                            Nox_Function function, void* argument);
using Hihr_SetThresholdOp = HapCode (*)(Hihr_Handle* h, int16_t level);
using Hihr_GetThresholdOp = HapCode (*)(Hihr_Handle* h, int16_t* level);
using Hihr_GetHandleOp = void* (*)(Hihr_Handle* h, const char* name);
using Hihr_GetFunctionOp = Nox_Function (*)(Hihr_Handle* h, const char* name, void** argument);
using Hihr_ReadQueueOp = int (*)(Hihr_Handle* h, Hihr_ReadRecord* records, char* textBuffer,
                                 uint32_t textBufferSize, uint16_t firstPosition, uint16_t count,
                                 const Hihr_QueueDesc* queue, uint16_t* countOut,
                                 uint8_t* stampBuffer, uint32_t* attributeOut);
using Hihr_QueueIndexOp = int16_t (*)(Hihr_Handle* h, const Hihr_QueueDesc* queue);

struct Hihr_Handle {
  HapReporter reporter;                       // 0-10
  Hihr_RegisterHandleOp registerHandle;       // 11: "mcatHandle"
  Hihr_RegisterFunctionOp registerFunction;   // 12: "update", "timeStamp"
  Hihr_SetThresholdOp setPriorityThreshold;   // 13
  Hihr_GetThresholdOp getPriorityThreshold;   // 14
  Hihr_GetHandleOp getHandle;                 // 15
  Hihr_GetFunctionOp getFunction;             // 16
  Hihr_ReadQueueOp readQueue;                 // 17
  Nox_NotSupportedOp unused18to25[8];
  Hihr_QueueIndexOp queueIndex;               // 26: -2 for a null handle or descriptor

  Hihr_UpdateFn update;
  void* updateArg;
  Hihr_TimeStampFn timeStamp;
  void* timeStampArg;
  MemMgr* memMgr;
  const Hihr_Info* info;
  int16_t threshold;
  Mcat_Handle* mcat;
  Os_LockingSemaphore* lock;
  uint8_t mode;
  char* textBuffer;      // scratch, then every queue's text slots
  uint32_t scratchSize;
  uint16_t queueCount;
  Hihr_Queue** queues;   // by descriptor index (the history queue at 0 in history mode)
};

// Null for a null argument, an unknown mode, history mode without a history queue, a table of
// another major version, or no memory.
Hihr_Handle* hihr_open(MemMgr* memMgr, const Hihr_Info* info, uint8_t mode);

// As readQueue, but removes nothing.
int hihr_debug_read(Hihr_Handle* h, Hihr_ReadRecord* records, char* textBuffer,
                    uint32_t textBufferSize, uint16_t firstPosition, uint16_t count,
                    const Hihr_QueueDesc* queue, uint16_t* countOut, uint8_t* stampBuffer,
                    uint32_t* attributeOut);

// The identification text, "@(#)NOX Rev: 4.05.02; HIHR Rev 3.11".
extern const char hihr_ident[];
