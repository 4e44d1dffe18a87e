// The instrument-state vector ("Isvector", revision 3.10): the only code that reads or writes the
// state blocks described by the descriptors of framework/istate/descriptors.h.
//
// Lifecycle: is_open (blocks not allocated) -> start (blocks allocated from the group managers,
// contents undefined) -> init (blocks at their defaults) -> in use -> close. Until start every
// element access fails with hap_fail.
//
// Locking: one nesting lock "isLk". The plain operations assume the caller holds it when other
// tasks may use the state; the locked variants hold it for one operation; lock/unlock bracket a
// group of plain operations. Change signals and the change callback run on the caller's task,
// inside the lock when the caller holds it. start, init, readBlock and the region operations take
// no lock.
//
// Element indices: get, set, copy and reset refuse (hap_fail, nothing read or written) an element
// outside the parameter, so the -1 of a bad suffix can be passed on safely.
//
// Region images (regionSave/regionRecall and their delta forms), written through a save/recall
// handle whose writing or reading has begun:
//   u16 310, u16 0, then per block one item (u32 length = block size, the block's bytes).
// The region carries no checksum of its own: the image's closing check covers it, so a caller
// that must not load a damaged image checks the whole image first (the state file does).
// Block bytes are written in big-endian order, element by element, whatever the host; the delta
// form stores each block exclusive-ored with its defaults as a packed item, so parameters at
// their defaults become short zero runs. A recall reads the whole region (version, every item's
// length, every read and zero run) before it changes any block; a refused region leaves the
// state exactly as it was. Neither recall nor init calls change signals.
#pragma once
#include <cstdint>
#include "framework/istate/descriptors.h"
#include "framework/module.h"

struct MemMgr;
struct Os_LockingSemaphore;
struct SavRcl_Handle;

// Called after a parameter changed, with the argument registered beside it.
using Is_ChangeCallback = void (*)(Is_Handle* h, const Is_IdStruct* d, void* argument);

struct Is_Handle {
  Nox_Head head;                                                                    // 0 version 310, 1 close
  HapCode (*set)(Is_Handle* h, const Is_IdStruct* d, const void* value, int32_t element,
                 uint8_t type);                                                     // 6
  HapCode (*lockedSet)(Is_Handle* h, const Is_IdStruct* d, const void* value, int32_t element,
                       uint8_t type);                                               // 7
  HapCode (*get)(Is_Handle* h, const Is_IdStruct* d, void* out, int32_t element,
                 uint8_t type);                                                     // 8
  HapCode (*lockedGet)(Is_Handle* h, const Is_IdStruct* d, void* out, int32_t element,
                       uint8_t type);                                               // 9
  HapCode (*copy)(Is_Handle* h, const Is_IdStruct* dst, int32_t dstElement,
                  const Is_IdStruct* src, int32_t srcElement);                      // 10
  HapCode (*lockedCopy)(Is_Handle* h, const Is_IdStruct* dst, int32_t dstElement,
                        const Is_IdStruct* src, int32_t srcElement);                // 11
  // 1-based header suffixes, one per dimension (null: none); the element or -1.
  int32_t (*indexFromSuffixes)(Is_Handle* h, const Is_IdStruct* d,
                               const uint16_t* suffixes);                           // 12
  // Runs the change notification of d as a change would.
  void (*signal)(Is_Handle* h, const Is_IdStruct* d);                               // 13
  HapCode (*lock)(Is_Handle* h);                                                    // 14
  HapCode (*unlock)(Is_Handle* h);                                                  // 15
  uint32_t (*size)(Is_Handle* h, const Is_IdStruct* d);                             // 16: 0 for null
  Os_LockingSemaphore* (*getLock)(Is_Handle* h);                                    // 17
  HapCode (*readBlock)(Is_Handle* h, const Is_GroupStruct* block, void* destination); // 18
  // count 0-based indices (int) as variable arguments; the element or -1.
  int32_t (*indexFromIndices)(Is_Handle* h, const Is_IdStruct* d, int count, ...);  // 19
  int (*isKnown)(Is_Handle* h, const Is_IdStruct* d);                               // 20
  HapCode (*start)(Is_Handle* h);                                                   // 21
  // region null: every block. reserved must be 0.
  HapCode (*init)(Is_Handle* h, const Is_RegionStruct* region, int reserved);       // 22
  HapCode (*regionSave)(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                        int reserved);                                              // 23
  HapCode (*regionRecall)(Is_Handle* h, const Is_RegionStruct* region,
                          SavRcl_Handle* r);                                        // 24
  // "istateSignal" (Is_ChangeCallback) or "istateCopy" (Is_CopyFunction).
  HapCode (*registerFunction)(Is_Handle* h, const char* name, Nox_Function function,
                              void* argument);                                      // 25
  Nox_Function (*getFunction)(Is_Handle* h, const char* name, void** argumentOut);  // 26
  uint8_t (*dataType)(Is_Handle* h, const Is_IdStruct* d);                          // 27: 255 for null
  // "cargo", or a group name (the handle is that group's MemMgr).
  HapCode (*registerHandle)(Is_Handle* h, const char* name, void* handle);          // 28
  void* (*getHandle)(Is_Handle* h, const char* name);                               // 29
  HapCode (*regionSaveDelta)(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                             int reserved);                                         // 30
  HapCode (*regionRecallDelta)(Is_Handle* h, const Is_RegionStruct* region,
                               SavRcl_Handle* r);                                   // 31
  // Copies the element's default over it.
  HapCode (*reset)(Is_Handle* h, const Is_IdStruct* d, int32_t element);            // 32
  HapCode (*lockedReset)(Is_Handle* h, const Is_IdStruct* d, int32_t element);      // 33
  Nox_NotSupportedOp unused34to41[8];                                               // 34-41

  const Is_Info* info;
  void** blocks;                   // blockCount entries; null until start
  MemMgr* memMgr;
  MemMgr** groupMgrs;              // groupCount entries; null until registered
  Os_LockingSemaphore* lockSem;    // "isLk"
  Is_ChangeCallback changeCallback;
  void* changeArgument;
  Is_CopyFunction copyFunction;
  void* copyArgument;
  void* cargo;
};

constexpr int IS_VERSION = 310;

// Null when the manager or table is null, the table's major version is not 3, or memory or the
// lock cannot be had.
Is_Handle* is_open(MemMgr* memMgr, const Is_Info* info);

// The instrument's state vector, set by the instrument manager at start-up.
extern Is_Handle* istateHandle;

// The identification text, "@(#)NOX Rev: 4.05.02; Isvector Rev 3.10".
extern const char isv_ident[];
