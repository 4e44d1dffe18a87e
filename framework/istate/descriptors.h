// Instrument-state descriptors: the generated, read-only records that fix where every parameter
// of the state vector lives, and the standard typed accessors they point to.
//
// A parameter is named by its descriptor (IST_<name>). Element i of a parameter lies at
// block memory + offset + size * i. Array parameters carry a dimension record; scalars do not.
// Block memory holds values in the host's byte order; save/recall images are big-endian.
#pragma once
#include <cstdint>
#include "framework/module.h"
#include "framework/istate/valuetypes.h"

struct Is_Handle;
struct Is_IdStruct;

// Kind of a descriptor whose value goes through its getter and setter; any other kind is a plain
// byte copy of the element.
constexpr uint8_t IS_KIND_ACCESSOR = 4;

// Typed read of one element. mode: 1 current value, 0 default. cargo is the pointer the state's
// owner registered; the standard accessors ignore it and the mode.
using Is_Getter = HapCode (*)(Is_Handle* h, void* cargo, const Is_IdStruct* d, uint16_t id,
                              uint8_t type, uint32_t size, int32_t element, void* address,
                              void* out, int mode);
// Typed write of one element. *changed is 1 on entry; a setter clears it when the new value equals
// the stored one (and then stores nothing).
using Is_Setter = HapCode (*)(Is_Handle* h, void* cargo, const Is_IdStruct* d, uint16_t id,
                              uint8_t type, uint32_t size, int32_t element, void* address,
                              const void* value, uint8_t* changed);
// Copy between two accessor-kind elements. mode: 1 copy, 0 reset from the default.
using Is_CopyFunction = HapCode (*)(Is_Handle* h, void* cargo, void* argument, int mode,
                                    const Is_IdStruct* dst, uint16_t dstId, uint8_t dstType,
                                    uint32_t dstSize, int32_t dstIndex, void* dstAddress,
                                    const Is_IdStruct* src, uint16_t srcId, uint8_t srcType,
                                    uint32_t srcSize, int32_t srcIndex, const void* srcAddress,
                                    uint8_t* changed);
// A block's change signal: called after one of its parameters changed.
using Is_SignalFunction = void (*)(Is_Handle* h, const Is_IdStruct* d);

struct Is_Dim {
  uint32_t stride;  // in elements
  int32_t extent;   // number of indices
};
struct Is_DimStruct {
  uint16_t count;
  const Is_Dim* dim;  // count entries, first index first
};

// Block descriptor (GROUP_<name>).
struct Is_GroupStruct {
  uint16_t group;              // memory group the block's memory comes from
  uint16_t blockNumber;        // index in the information table's block list
  uint32_t size;               // bytes
  const void* defaults;        // size bytes: the block at its preset values
  Is_SignalFunction signal;    // null: none
};

// Region (REG_<name>): a chain of nodes, each a null-terminated array of blocks.
struct Is_RegionStruct {
  uint16_t count;
  const Is_GroupStruct* const* blocks;
  const Is_RegionStruct* next;
};

// Parameter descriptor (IST_<name>).
struct Is_IdStruct {
  uint8_t kind;
  uint8_t type;                // Nox_ValueType
  uint16_t id;                 // index in the information table's parameter table
  uint32_t offset;             // of element 0 within the block
  uint32_t size;               // bytes per element
  const Is_GroupStruct* block;
  const Is_DimStruct* dims;    // null for a scalar
  Is_Getter get;
  Is_Setter set;
};

// One node of the parameter tables: count descriptors indexed by identifier.
struct Is_ParmTable {
  uint16_t count;
  const Is_IdStruct* const* parms;
  const Is_ParmTable* next;
};

using Is_DebugPrint = void (*)(void* argument, const char* format, ...);

// Information table (inst_istate for the instrument).
struct Is_Info {
  Nox_InfoHead head;              // version the table was generated for; fail
  const void* spare[4];           // unused operation slots, null
  Is_DebugPrint debugPrint;       // optional
  void* debugArgument;
  const Is_ParmTable* parms;
  uint16_t groupCount;
  uint16_t blockCount;
  const char* const* groupNames;  // groupCount names, by group index
  Is_RegionStruct blockList;      // every block, in block-number order
  uint32_t version;
  uint32_t second;                // not read by the state vector
};

// Number of elements a descriptor covers: 1 for a scalar, else one past the highest element any
// valid index combination reaches.
int32_t is_elementCount(const Is_IdStruct* d);

// ---- standard accessors ----
HapCode isv_stdGvalueInt8(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                          int32_t, void*, void*, int);
HapCode isv_stdSvalueInt8(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                          int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueInt16(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, void*, int);
HapCode isv_stdSvalueInt16(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueInt32(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, void*, int);
HapCode isv_stdSvalueInt32(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueMemcpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                            int32_t, void*, void*, int);
HapCode isv_stdSvalueMemcpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                            int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueFloat32(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, void*, int);
HapCode isv_stdSvalueFloat32(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueFloat64(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, void*, int);
HapCode isv_stdSvalueFloat64(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueBoolean(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, void*, int);
HapCode isv_stdSvalueBoolean(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, const void*, uint8_t*);
HapCode isv_stdGvalueGEnum(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, void*, int);
HapCode isv_stdSvalueGEnum(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                           int32_t, void*, const void*, uint8_t*);
// The string getter copies at most size bytes and always leaves a terminated text in out (which
// must hold size bytes); the setter stores at most size - 1 characters and a NUL.
HapCode isv_stdGvalueStrncpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, void*, int);
HapCode isv_stdSvalueStrncpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                             int32_t, void*, const void*, uint8_t*);

// The standard copy function: the destination's setter with the source element as new value.
HapCode isv_stdCopy(Is_Handle* h, void* cargo, void* argument, int mode, const Is_IdStruct* dst,
                    uint16_t dstId, uint8_t dstType, uint32_t dstSize, int32_t dstIndex,
                    void* dstAddress, const Is_IdStruct* src, uint16_t srcId, uint8_t srcType,
                    uint32_t srcSize, int32_t srcIndex, const void* srcAddress, uint8_t* changed);
