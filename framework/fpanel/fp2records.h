// Records of the front-panel engine: the read-only description of an instrument's front panel
// (control information, key bindings, op lists, menus, soft keys, active functions, units,
// suffixes, disciplines, number formats) and the function-operation record the engine hands to
// the semantic evaluator.
//
// The description is data: one generated table per instrument fills these records. Every word
// that names a record holds the address of the record's pointer variable (MENU_x, KEY_x,
// MESS_x, AFUN_x, SUFF_x, DISC_x), so the engine reads the variable to reach the record; words
// that hold a list hold a pointer to the list's first node. All records are plain aggregates so
// that the tables are constant-initialised.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "framework/fpanel/fp2modes.h"
#include "framework/mcat.h"
#include "framework/module.h"
#include "framework/numeric/decimal.h"
#include "framework/semeval/fcode.h"
#include "framework/units/scum.h"
#include "manager/NoxHandles.h"

struct Fp2_Handle;
struct Fp2_AFHandle;
struct Fp2_MenuHandle;
struct Fp2_OpNode;
struct Fp2_KeyData;
struct Fp2_Discipline;
struct Fp2_SuffixData;
struct Fp2_UnitData;

using Fp2_MessPtr = const Mcat_MessageNode*;
using Fp2_MenuPtr = const Fp2_MenuData*;
using Fp2_KeyPtr = const Fp2_KeyData*;
using Fp2_DiscPtr = const Fp2_Discipline*;
using Fp2_SuffPtr = const Fp2_SuffixData*;


// ---- generated routines (the menu actions) ----
// Action routine: (control, active function, menu system, slot handles 0 to 2).
using Fp2_ActionFn = void (*)(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0,
                              void* slot1, void* slot2);
// Value routine: stores its integer through result.
using Fp2_ExecRetFn = void (*)(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu,
                               uint32_t* result, void* slot0, void* slot1, void* slot2);
// The description's hooks that call them with the control object's handles.
using Fp2_ExecuteHook = void (*)(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ActionFn routine);
using Fp2_ExecRetHook = uint32_t (*)(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ExecRetFn routine);

// ---- op lists ----
// An attribute word of a label op: a value, or (when the op's mode byte has the word's mask bit)
// a value routine whose result is the attribute.
union Fp2_Attr {
  uint32_t value;
  Fp2_ExecRetFn routine;
};

// One entry of an enumeration table: the value's text and the value.
struct Fp2_EnumEntry {
  const Fp2_MessPtr* text;
  uint32_t value;
};
struct Fp2_EnumTable {
  int16_t count;
  const Fp2_EnumEntry* const* entries;
};

// Opcodes of an op node.
enum : uint32_t {
  fp2_opSelect = 0, fp2_opSetEnum = 1, fp2_opSetFloat = 2, fp2_opStepDown = 3, fp2_opStepUp = 4,
  fp2_opToggle = 5, fp2_opBranch = 6, fp2_opKey = 7, fp2_opKnob = 8, fp2_opStepKey = 9,
  fp2_opExecute = 10, fp2_opShiftLock = 11, fp2_opHelp = 12, fp2_opShift = 13,
  fp2_opEnumLabel = 14, fp2_opValueLabel = 15, fp2_opLabel = 16, fp2_opTitle = 17,
  fp2_opEnumListLabel = 18, fp2_opOpenMenu = 19, fp2_opPressKey = 20, fp2_opPressShifted = 21,
  fp2_opPopLevel = 22, fp2_opPreviousMenu = 23, fp2_opSpecial = 24, fp2_opEditStepSize = 25,
  fp2_opTermKey = 26, fp2_opResultRoutine = 27, fp2_opResultValue = 28,
};
constexpr uint32_t FP2_OP_LAST = 28;

struct Fp2_SpecialData;

// Operands of each opcode, in the order of the op table.
struct Fp2_OpAF { const Fp2_AFPtr* af; };                                        // 0, 3, 4, 5
struct Fp2_OpSetEnum { const Fp2_AFPtr* af; const Fp2_EnumEntry* entry; };      // 1
struct Fp2_OpSetFloat { const Fp2_AFPtr* af; double value; };                   // 2
struct Fp2_OpBranch { Fp2_ExecRetFn routine; const Fp2_OpNode* a; const Fp2_OpNode* b; };  // 6
struct Fp2_OpKey { uint32_t source; int16_t code; };                            // 7
struct Fp2_OpCount { int16_t value; };                                          // 9
struct Fp2_OpAction { Fp2_ActionFn routine; };                                  // 10
struct Fp2_OpMessage { const Fp2_MessPtr* message; };                           // 12, 17
// 14: a null text operand is the "no text" operand.
struct Fp2_OpEnumLabel {
  const Fp2_MessPtr* text; uint8_t mode; Fp2_Attr attr[4];  // masks 1, 2, 8, 4
  const Fp2_AFPtr* af; const Fp2_EnumEntry* entry;
};
struct Fp2_OpValueLabel {                                                       // 15
  const Fp2_MessPtr* text; uint8_t mode; Fp2_Attr attr[4];  // masks 1, 2, 4, 8
  const Fp2_AFPtr* af;
};
struct Fp2_OpLabel { const Fp2_MessPtr* text; uint8_t mode; Fp2_Attr attr[3]; };  // 16: 1, 2, 4
struct Fp2_OpEnumListLabel {                                                    // 18
  const Fp2_MessPtr* text; uint8_t mode; Fp2_Attr attr[3];  // masks 1, 2, 4
  const Fp2_AFPtr* af; const char* separator;
};
struct Fp2_OpOpenMenu { const Fp2_MenuPtr* menu; int16_t system; };            // 19
struct Fp2_OpPress { int16_t position; int16_t system; };                       // 20, 21
struct Fp2_OpSystem { int16_t system; };                                        // 23
struct Fp2_OpSpecial { const Fp2_SpecialData* const* record; };                // 24
struct Fp2_OpTermKey { int8_t code; const Fp2_SuffPtr* suffix; };              // 26
struct Fp2_OpRoutine { Fp2_ExecRetFn routine; };                                // 27
struct Fp2_OpValue { uint32_t value; };                                         // 28

struct Fp2_OpNode {
  const Fp2_OpNode* next;  // null ends the list
  uint32_t op;
  union {
    Fp2_OpAF af;
    Fp2_OpSetEnum setEnum;
    Fp2_OpSetFloat setFloat;
    Fp2_OpBranch branch;
    Fp2_OpKey key;
    Fp2_OpCount count;
    Fp2_OpAction action;
    Fp2_OpMessage message;
    Fp2_OpEnumLabel enumLabel;
    Fp2_OpValueLabel valueLabel;
    Fp2_OpLabel label;
    Fp2_OpEnumListLabel enumList;
    Fp2_OpOpenMenu openMenu;
    Fp2_OpPress press;
    Fp2_OpSystem system;
    Fp2_OpSpecial special;
    Fp2_OpTermKey term;
    Fp2_OpRoutine routine;
    Fp2_OpValue value;
  } u;
};

// ---- menus and soft keys ----
struct Fp2_MenuData {
  const Fp2_OpNode* title;
  int16_t keyCount;
  const Fp2_KeyPtr* const* keys;  // keyCount entries, each naming a key record
  uint32_t word4;                 // the record word of getRecordWord / setRecordWord
  const Fp2_OpNode* entry;        // run when opened from another menu
  const Fp2_OpNode* exit;         // run when another menu replaces it
  const Fp2_KeyPtr* more;         // paging key, or null
  uint32_t word8;
};

// Soft-key kinds: 1 blank, 2 label and action, 3 also a shifted action, 4 also a focus list.
struct Fp2_KeyData {
  uint32_t kind;
  const Fp2_OpNode* label;
  const Fp2_OpNode* action;
  const Fp2_OpNode* shifted;
  const Fp2_OpNode* focus;
};

// ---- key bindings ----
struct Fp2_KeyBinding {
  int16_t code;
  const Fp2_OpNode* shifted;  // may be null
  const Fp2_OpNode* normal;   // may be null
};

// ---- units, suffixes and number formats ----
struct Fp2_NumberFormat {
  const Fp2_MessPtr* format;  // the format string's message
  int8_t digits;              // significant digits; 127 no limit
  int8_t high;                // highest digit power of the field; -127 no field
  int8_t low;                 // lowest digit power; -127 no limit
  int8_t exponent;            // 0 plain, -127 engineering, else a fixed power of ten
  uint8_t fill;               // fill character of the field, 0 none
  uint8_t trailing;           // replaces trailing zeros; '0' keeps them
};

// One entry of a suffix's coupling list: a default-suffix group and the suffixes it may hold.
struct Fp2_SuffixCoupling {
  const int16_t* group;             // null ends the list
  const Fp2_SuffPtr* const* list;   // null-terminated
};

// A unit suffix: the converter's descriptor, the terminator menu shown while a number in it is
// typed (null: the unit's), the readout and external formats, the digit-cursor range (-128: no
// digit cursor; initial -127: start on the whole value) and radix, and the coupling list.
struct Fp2_SuffixData {
  const Scum_Sud* const* unit;                // the suffix's unit descriptor, or null
  const Fp2_MenuPtr* termMenu;                // null: the unit record's menu
  const Fp2_NumberFormat* readoutFormat;      // the active function's readout and digit field
  const Fp2_NumberFormat* externalFormat;     // the value shown in labels and forms
  int8_t lowDigit;
  int8_t highDigit;
  int8_t initialDigit;
  uint8_t radix;
  const Fp2_SuffixCoupling* coupling;         // null, or ended by a null group
};

struct Fp2_TermKey {
  int16_t code;
  int8_t terminator;
  const Fp2_SuffPtr* suffix;
};

struct Fp2_UnitData {
  const Scum_Sud* const* unit;        // the parameter's unit descriptor, or null
  const Fp2_SuffPtr* const* suffixes; // the first is the base suffix
  int16_t suffixCount;
  const Fp2_TermKey* termKeys;
  int16_t termKeyCount;
  const Fp2_MenuPtr* termMenu;        // shown while a number of this unit is typed, or null
};

struct Fp2_AFUnits {
  const Fp2_UnitData* unit;
  const int16_t* const* cursors;    // null, or one entry per suffix of the unit (null: none)
  const int16_t* suffixGroup;       // null, or the default-suffix group
};

// ---- sub-operands and active functions ----
enum : uint32_t { fp2_subConst = 0, fp2_subAF = 1, fp2_subRoutine = 2 };
struct Fp2_SubOpNode {
  const Fp2_SubOpNode* next;
  uint32_t kind;
  union {
    int16_t constant;
    const Fp2_AFPtr* af;
    Fp2_ExecRetFn routine;
  } value;
};

// Kinds of an active-function record.
enum : uint32_t { fp2_afText = 0, fp2_afNumber = 1, fp2_afEnum = 2, fp2_afNumberEnum = 3 };

struct Fp2_AFData {
  const Se_FcodeBodyS* const* fcode;
  const Fp2_DiscPtr* discipline;
  const Fp2_MessPtr* label;
  const Fp2_SubOpNode* subops;
  uint32_t zero;
  int16_t level;
  int16_t subopCount;          // sub-ops the function code needs
  int32_t knobSetting;         // -987654321: leave the knob as it is
  mutable uint32_t userWord;   // written at run time
  uint32_t kind;
  const Fp2_OpNode* open;      // run after the discipline opens in a role
  const Fp2_OpNode* close;     // run before it closes
  // kind 1 (number)
  const Fp2_AFPtr* stepSize;
  const Fp2_AFUnits* units;
  // kind 2 (enumeration or boolean)
  const Fp2_EnumTable* enumeration;
};

// A function code run without making it active.
struct Fp2_SpecialData {
  const Se_FcodeBodyS* const* fcode;
  uint32_t unused;
  const Fp2_SubOpNode* subops;
  int16_t subopCount;
};

// ---- values ----
// The engine's typed value: the evaluator's value record, with room for a BCD number.
struct Fp2_Value {
  Scpi_ParmValue v;
  Nox_Bcd bcd;  // the value of a number of type nox_BCD
};

// ---- disciplines ----
// A discipline instance begins with its operation table; the engine calls close, key, knob,
// step, terminator, readout, cursor and control on it (the disciplines themselves fill them).
struct Fp2_Instance;
struct Fp2_InstanceOps {
  void (*close)(Fp2_Instance* d);
  HapCode (*key)(Fp2_Instance* d, int16_t code, uint32_t source);
  HapCode (*knob)(Fp2_Instance* d, int16_t count);
  HapCode (*step)(Fp2_Instance* d, int16_t count);
  HapCode (*terminator)(Fp2_Instance* d, uint8_t code, const Fp2_SuffixData* suffix);
  HapCode (*readout)(Fp2_Instance* d, char* out);
  int8_t (*cursor)(Fp2_Instance* d);
  uint32_t (*control)(Fp2_Instance* d, uint16_t code, uint32_t argument);
};
struct Fp2_Instance {
  const Fp2_InstanceOps* ops;
  Fp2_AFHandle* af;      // the active-function object that opened it
  const Fp2_AFPtr* record;
  int16_t* subops;       // the role's sub-op buffer
  int8_t cursorDigit;    // power of ten of the digit being edited
  uint8_t displayCursor; // its position in the edit line
};

// Common-value modes of the get/set common value operations.
enum : int32_t { fp2_commonDouble = 1, fp2_commonText = 2, fp2_commonU32 = 3 };

using Fp2_DiscOpenFn = Fp2_Instance* (*)(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                         const Fp2_AFPtr* record, int16_t* subops);
using Fp2_ExtFormatFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, char* out,
                                    int mode, const uint8_t* subopMode, va_list* args);
using Fp2_GetCommonFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, void* out,
                                    int32_t common, const uint8_t* subopMode, va_list* args);
using Fp2_SetCommonFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, const void* value,
                                    int32_t common, const Fp2_SuffixData* suffix,
                                    const uint8_t* subopMode, va_list* args);
using Fp2_GetFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value,
                              const uint8_t* subopMode, va_list* args);
using Fp2_SetFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value,
                              const Fp2_SuffixData* suffix, const uint8_t* subopMode,
                              va_list* args);
using Fp2_FormatFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record,
                                 const Fp2_NumberFormat* format, char* out,
                                 const uint8_t* subopMode, va_list* args);
using Fp2_IncrFn = HapCode (*)(Fp2_AFHandle* af, const Fp2_AFPtr* record, double delta,
                               const uint8_t* subopMode, va_list* args);

struct Fp2_Discipline {
  Fp2_DiscOpenFn open;
  Fp2_ExtFormatFn externalFormat;
  Fp2_GetCommonFn getCommon;
  Fp2_SetCommonFn setCommon;
  Fp2_GetFn get;
  Fp2_SetFn set;
  Fp2_FormatFn format;
  Fp2_IncrFn incr;
};

// ---- the function-operation record ----
struct Fp2_FunctionOp {
  const Se_FcodeBodyS* fcode;
  uint32_t query;
  const int16_t* subops;   // null when the record has no sub-op list
  uint16_t valuePresent;
  Fp2_Value* value;        // set operations only
  uint16_t subopCount;     // sub-ops in subops (the evaluator takes them as header suffixes)
};

// ---- descriptions ----
struct Fp2_Resolver;
using Fp2_ResolveOp = HapCode (*)(Fp2_Resolver* r, const void* record, uint32_t key,
                                  const void** out);
struct Fp2_Resolver {
  Nox_Head head;
  Nox_NotSupportedOp unused6to8[3];
  Fp2_ResolveOp resolve;  // slot 9
};

struct Fp2_AFInfo {
  Nox_InfoHead head;            // version 320, fail
  Fp2_Resolver* resolver;       // null: no instances
  int8_t poolCount;
  int16_t poolSize;
  uint8_t subopsPerLevel;       // m
  int16_t depth;                // n
  uint16_t cursorGroups;
  uint16_t cursorSize;
  const uint8_t* cursorInit;    // 0x82 ends it
  uint16_t suffixGroups;
  uint16_t suffixSize;
  const Fp2_SuffPtr* const* suffixInit;  // null ends it
  int16_t termMenuSystem;
  uint8_t source3ToEntry;
  int32_t knobDefault;
  uint32_t version;
};

struct Fp2_MenuInfo {
  Nox_InfoHead head;            // version 320, fail
  Fp2_Resolver* resolver;       // null here
  const Fp2_MenuPtr* root;
  uint16_t keysPerPage;
  int16_t labelLength;
  int16_t depth;
  const char* markers[4];       // on, off of the current value in lists; on, off of a chosen entry
  const Fp2_KeyPtr* more;       // default paging key, or null
};

struct Fp2_ControlInfo {
  Nox_InfoHead head;                 // version 320, fail
  const char* const* names;
  int16_t nameCount;
  Fp2_ExecuteHook execute;
  Fp2_ExecRetHook execRet;
  const Fp2_KeyBinding* bindings;    // ascending key codes
  uint16_t bindingCount;
  const int16_t* menuSystems;        // positions from the seventh name
  int16_t menuSystemCount;
  const Fp2_AFInfo* active;          // null: no active-function object
  const Fp2_MenuInfo* const* menus;  // one per menu system
};
