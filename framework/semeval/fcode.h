// Function-code records, requests and parsed parameter values.
//
// A function code is a read-only record naming the state parameters a command touches, the typed
// actions that set, default, step, limit and query them, and the wrapper that finally calls the
// instrument's handler. A caller describes one evaluation by a request (Se_Fop) that names the
// function code and carries the parsed parameter values; the semantic evaluator (semeval.h) walks
// the records and, for every parameter, fills a set-parameter data block (Se_SetPdb) and calls the
// action the parameter's kind selects.
//
// All records are plain aggregates so that generated tables are constant-initialised.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/istate/descriptors.h"
#include "framework/module.h"
#include "framework/rlock.h"

struct Se_Handle;
struct Se_SetPdb;
struct Se_FcodeBodyS;

// Kind of a parsed parameter (the first word of a Scpi_ParmValue).
enum Se_DataType : uint32_t {
  se_dtBlock = 0,
  se_dtString = 1,
  se_dtExpression = 2,
  se_dtKnob = 3,
  se_dtCharData = 5,
  se_dtMin = 6,
  se_dtMax = 7,
  se_dtStep = 8,
  se_dtDef = 9,  // also: parameter omitted; a query without parameters asks for the current value
  se_dtNumber = 11,
  se_dtEnum = 12,
  se_dtBoolean = 13,
};

// Number payload behind the value type: 8- and 16-bit values directly behind the unit index,
// 32-bit integers and singles in the next 32-bit word, 64-bit values in the next 64-bit slot.
struct Scpi_NumberValue {
  uint16_t unit;  // 0: no unit applied, else the 1-based index in the parameter's unit table
  union {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
  } narrow;
  union {
    int32_t i32;
    uint32_t u32;
    float f32;
  } word;
  union {
    double f64;
    int64_t i64;
    uint64_t u64;
  } wide;
};

// One parsed parameter. lead holds the first payload word of every kind, data what follows it.
// Query results use the same record: a numeric query stores its value where the number,
// enumeration or boolean payload of its type lies; a text query stores the data-type code in
// kind, the capacity in lead.length and the text pointer in data.text.
struct Scpi_ParmValue {
  uint32_t kind;  // Se_DataType
  union {
    uint32_t valueType;   // number: Nox_ValueType
    uint32_t blockLength; // block
    int16_t length;       // string, expression, character data
    int16_t count;        // knob clicks; step count (+1 UP, -1 DOWN)
    int32_t enumValue;    // enumeration
    uint8_t boolValue;    // boolean, 0 or 1
  } lead;
  union {
    Scpi_NumberValue number;
    const char* text;      // string, expression, character data: NUL-terminated
    const uint8_t* bytes;  // block
    uint32_t stepZero;     // step: always 0
  } data;
};

// The command header's numeric suffixes, 1-based: channel or window first, then line or gate.
// The list ends at the first 0 or after the last dimension of the parameter it indexes.
struct Nox_IntAlignStruct {
  uint16_t suffix[4];
};

// A request: one evaluation of a function code.
struct Se_Fop {
  const Se_FcodeBodyS* fcode;        // null: only the end-of-message step
  uint32_t query;                    // 0 command, otherwise query
  const Nox_IntAlignStruct* suffixes;  // null: no suffixes
  uint16_t count;                    // parsed parameters
  Scpi_ParmValue* const* parms;      // count pointers
  // Result slots the caller gives with the request: the evaluator refuses a query that would
  // need more than this (a query always needs one at least) instead of reading past them.
  uint16_t resultCount = 0;
};

// Generated wrapper (and the end-of-message and coupling functions): called as
// (state handle, group array, request, results) and returns the handler's happening code.
using Se_WrapperFn = HapCode (*)(Is_Handle* is, void** group, const Se_Fop* request,
                                 Scpi_ParmValue** results);
// A plain function of a form-4 record: the request's suffixes, the first result slot or null,
// and the request's last parsed parameter (or null).
using Se_PlainFn = HapCode (*)(const Nox_IntAlignStruct* suffixes, Scpi_ParmValue* result,
                               const Scpi_ParmValue* parm);
using Se_CouplingFn = Se_WrapperFn;

// ---- value specs ----
// Kind 2: (value buffer, current-value buffer of the data block, state handle, element).
using Se_SdValueFn = HapCode (*)(void* value, void* current, Is_Handle* is, int16_t element);
// Kind 3: (data block, pointer to the value buffer).
using Se_SdBlockFn = HapCode (*)(Se_SetPdb* pdb, void** value);

enum : uint32_t { se_sdConst = 0, se_sdState = 1, se_sdValueFn = 2, se_sdBlockFn = 3 };

// The source of a MIN, MAX or DEF value, a step size, a limit, a resolution or a validity answer.
// A constant valueSpec points at a table of values of the parameter's type (entry per element, or
// entry 0); text defaults point at a table of text pointers.
struct Se_SdVal {
  uint32_t kind;
  union {
    const void* table;         // se_sdConst
    const Is_IdStruct* parm;   // se_sdState
    Se_SdValueFn valueFn;      // se_sdValueFn
    Se_SdBlockFn blockFn;      // se_sdBlockFn
  } src;
};

// ---- actions ----
// A set, MIN, MAX, DEF, step or knob action.
using Se_ActionFn = HapCode (*)(Se_SetPdb* pdb);
// A query: (data block, kind, result slot).
using Se_QueryFn = HapCode (*)(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result);
// A limit action: (data block, step direction 0 down, 1 plain set, 2 up).
using Se_LimitFn = HapCode (*)(Se_SetPdb* pdb, uint8_t direction);

// Bits of a flags byte.
constexpr uint8_t SE_FLAG_CLIP = 0x80;
constexpr uint8_t SE_FLAG_REPORT = 0x40;
constexpr uint8_t SE_FLAG_WRAP = 0x20;

struct Se_Resolution {
  const Se_SdVal* valueSpec;
  uint8_t perElement;
};
struct Se_LimitRec {
  Se_LimitFn action;
  const Se_SdVal* upper;
  const Se_SdVal* lower;
  uint8_t perElement;
};
struct Se_SetAction {
  Se_ActionFn action;
  const uint8_t* flags;  // null: clip and report
};
struct Se_ValueAction {  // MIN, MAX, DEF
  Se_ActionFn action;
  const Se_SdVal* valueSpec;
  uint8_t perElement;
};
struct Se_StepAction {  // step keys and knob
  Se_ActionFn action;
  const Se_SdVal* valueSpec;  // step size
  const uint8_t* flags;
  uint8_t perElement;
};
struct Se_Validity {
  const Se_SdVal* valueSpec;
  uint8_t perElement;
};

// Operation record of a parameter binding; every field may be null.
struct Se_ParmOps {
  const Se_Resolution* resolution;
  const Se_LimitRec* limit;
  const Se_SetAction* set;
  Se_QueryFn query;
  const Se_ValueAction* min;
  const Se_ValueAction* max;
  const Se_ValueAction* def;
  const Se_StepAction* step;
  const Se_StepAction* knob;
  const Se_Validity* validity;
};

struct Se_Parm {
  const Is_IdStruct* parm;
  const Se_ParmOps* ops;
};

// Parameter side of a node-form command.
struct Se_Node {
  const Se_CouplingFn* coupling;  // null-terminated, or null
  Se_WrapperFn wrapper;           // null: not bound yet
  uint16_t count;
  uint16_t reserved;
  const Se_Parm* const* bindings;
};

// Forms in bits 0-3 of a kind word.
enum : uint32_t {
  se_formNode = 0,      // commands only
  se_formWrapper = 1,
  se_formGeneric = 3,   // queries only: answered from the command's node
  se_formPlain = 4,
};
constexpr uint32_t SE_FORM_MASK = 0x0F;
constexpr uint32_t SE_KIND_VALIDATE = 0x10;

struct Se_Command {
  uint32_t kind;
  union {
    const Se_Node* node;    // se_formNode
    Se_WrapperFn wrapper;   // se_formWrapper; null: not bound yet
    Se_PlainFn plain;       // se_formPlain
  } callee;
  const Rlock_ResourceList* locks;  // null: none
};
using Se_Query = Se_Command;  // the same three fields; callee null for the generic form

struct Se_FcodeBodyS {
  const Se_Command* command;  // null: cannot be set
  const Se_Query* query;      // null: cannot be queried
  uint32_t number;            // index in the function-code table
};

// A segment of the function-code table.
struct Se_FcodeTable {
  uint32_t first;
  uint32_t count;
  const char* const* names;                  // count names, or null
  const Se_FcodeBodyS* const* records;       // count records in code order
  const Se_FcodeTable* next;
};

// ---- the set-parameter data block ----
struct Se_TypeOps;
struct Se_NEnumCalc;

// Value hook installed by se_enumNum: (data block, direction pointer, hook argument).
using Se_ValueHookFn = HapCode (*)(Se_SetPdb* pdb, uint8_t* direction, const void* argument);

// Value areas of a data block.
enum { se_bufCurrent = 0, se_bufNew = 1, se_bufScratch = 2, se_bufUpper = 3, se_bufLower = 4 };
constexpr int SE_VALUE_AREA = 16;

struct Se_SetPdb {
  Se_Handle* se;
  Is_Handle* is;
  HapReporter* reporter;
  const Se_Fop* request;
  const Scpi_ParmValue* value;  // the parsed parameter of this binding; null in a bare query
  const Se_Parm* binding;
  const Nox_IntAlignStruct* suffixes;
  const Se_SdVal* valueSpec;         // of the chosen MIN, MAX, DEF, step or knob action
  uint8_t perElement;
  uint8_t wrap, report, clip;
  int16_t stepCount;
  void* buf[5];                 // current, new, scratch, upper limit, lower limit
  int16_t upperHap;
  int16_t lowerHap;
  int16_t element;
  uint8_t validate;
  const void* enumTable;
  const Se_TypeOps* ops;
  Se_ValueHookFn hook;
  const void* hookArgument;
};

// The kind of a parsed parameter, 9 for a missing one.
inline uint32_t se_kindOf(const Scpi_ParmValue* v) { return v ? v->kind : se_dtDef; }
