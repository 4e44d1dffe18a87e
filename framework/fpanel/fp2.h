// The front-panel engine ("fpanel", revision 3.20): the control object with its key loop and
// deferred redraws, the record interpreter, the active-function object, the menu systems, the
// utilities and scratch pools, the typed accessors and the number formatter.
//
// All three objects follow the module convention (framework/module.h): each begins with its
// operation table, every operation takes the object first, and every object is made from one
// read-only description (framework/fpanel/fp2records.h). fp2_open builds the whole engine.
//
// Locks: the control object's state lock guards its pending service bits and its busy and
// servicing flags; its service lock is held for a whole redraw pass (state lock first, then
// service lock; the redraw callbacks run with the service lock only). Other tasks hand the
// evaluations they would run beside a key in hand over with serviceCall. The active-function
// object's lock "ACTV" guards its level stack and roles; each menu system has its own lock. All
// three are nesting locks, so a holder may take its own lock again.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "framework/fpanel/fp2records.h"
#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "framework/semeval/semeval.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/nox/fpengine_slots.h"

constexpr int FP2_VERSION = 320;
constexpr uint32_t FP2_CONTROL_MAGIC = 0xfc1324fc;
constexpr uint32_t FP2_MENU_MAGIC = 0xafe23afe;
constexpr uint32_t FP2_AF_MAGIC = 0xaf1234af;

// The key code that ends the key loop like the end of its stream; remote keys (0 to 255) never
// reach it.
constexpr int16_t FP2_KEY_END = 262;
// Service bits of setServiceBits: 1 active function, 2 soft-key menus; 0x80 fetch and clear.
constexpr uint8_t FP2_SERVICE_AF = 1;
constexpr uint8_t FP2_SERVICE_MENUS = 2;
constexpr uint8_t FP2_SERVICE_ALL = 0x7f;
constexpr uint8_t FP2_SERVICE_FETCH = 0x80;
// The longest formatted value text (without its terminator), and the work-buffer limit.
constexpr int FP2_TEXT_MAX = 89;
constexpr int FP2_WORK_MAX = 179;

extern const char fp2_what_str[];
extern const char fp2_msystem_what_str[];
extern const char fp2_afunction_what_str[];

// ---- the key stream ----
// The key source is a driver handle (the keyboard device): its character reader, the handle's
// first field, blocks until the next code and returns it, or -1 at the end of the stream; slot 10
// of its operation table (control) takes the knob-setting request {24, setting}.
using Fp2_KeyStream = Drvr_Handle;
constexpr int32_t FP2_KNOB_SETTING_REQUEST = 24;

// ---- callbacks ----
using Fp2_KeyFilterFn = int (*)(int16_t code, void* argument);            // "keyPress"
using Fp2_HelpFn = void (*)(const char* text, void* argument);            // "help"
using Fp2_AFDisplayFn = void (*)(Fp2_AFHandle* af, void* argument);       // "AFDisplay"
using Fp2_MenuTitleFn = void (*)(const char* text, uint8_t changed, void* argument);
using Fp2_MenuTitleEnhancedFn = void (*)(uint8_t changed, uint32_t state, uint32_t attr2,
                                         uint32_t attr4, uint32_t attr1, const char* text,
                                         void* argument, void* entry);
using Fp2_MenuDoneFn = void (*)(void* argument);
using Fp2_KeyDisplayFn = void (*)(int16_t position, uint32_t state, uint32_t attr2,
                                  uint32_t attr4, uint32_t attr1, const char* text,
                                  void* argument, void* entry);
using Fp2_MenuEventFn = void (*)(Fp2_MenuHandle* menu, uint8_t incremental, void* argument);
using Fp2_MenuChangedFn = void (*)(Fp2_MenuHandle* menu, int event, void* argument);

// ---- the control object ----
// A call run inside the redraw discipline (serviceCall).
using Fp2_ServiceFn = void (*)(void* argument);
// Room for one call per parameter the front panel couples (a preset changes most of them).
constexpr int FP2_SERVICE_CALLS = 256;

struct Fp2_Handle {
  // slots 0-5
  Nox_Head head;
  HapCode (*run)(Fp2_Handle* h, Fp2_KeyStream* stream);                                 // 6
  HapCode (*reset)(Fp2_Handle* h);                                                      // 7
  HapCode (*registerHandle)(Fp2_Handle* h, const char* name, void* handle);             // 8
  HapCode (*registerFunction)(Fp2_Handle* h, const char* name, Nox_Function f, void* arg);  // 9
  void* (*getHandle)(Fp2_Handle* h, const char* name);                                  // 10
  Nox_Function (*getFunction)(Fp2_Handle* h, const char* name, void** arg);             // 11
  HapCode (*setKeyMode)(Fp2_Handle* h, int16_t mode);                                   // 12
  uint8_t (*requestRefresh)(Fp2_Handle* h, uint8_t all);                                // 13
  HapCode (*destroy)(Fp2_Handle* h);                                                    // 14
  HapCode (*stop)(Fp2_Handle* h);                                                       // 15
  HapCode (*service)(Fp2_Handle* h);                                                    // 16
  HapCode (*interpretList)(Fp2_Handle* h, const Fp2_OpNode* const* head, Fp2_MenuHandle* menu);  // 17
  HapCode (*enable)(Fp2_Handle* h, uint8_t flag);                                       // 18
  uint8_t (*setServiceBits)(Fp2_Handle* h, uint8_t bits);                               // 19
  HapCode (*interpret)(Fp2_Handle* h, const Fp2_OpNode** node, Fp2_MenuHandle* menu,
                       uint32_t* result);                                               // 20
  // Runs fn(argument) beside the key loop: at once in the task that has a key in hand or runs a
  // redraw pass, as a pass of its own when the engine is idle, and at once beside another task's
  // pass; while another task has a key in hand it is queued (a pair already queued is not queued
  // again) and run by the pass after the key. Never waits for the engine. hap_fail when the queue
  // is full (the call is dropped).
  HapCode (*serviceCall)(Fp2_Handle* h, Fp2_ServiceFn fn, void* argument);              // 21
  Nox_NotSupportedOp unused22to43[22];

  const char* const* names;
  int16_t nameCount;
  void** slots;                 // one per name from the seventh on
  const int16_t* menuSystems;
  int16_t menuSystemCount;
  Fp2_AFHandle* af;
  MemMgr* memMgr;
  HapReporter* reporter;
  Fp2_KeyStream* stream;
  Mcat_Handle* mcat;
  const Fp2_KeyBinding* bindings;
  uint16_t bindingCount;
  uint32_t magic;
  const Fp2_ControlInfo* info;
  uint8_t oneShot, shiftLock, stopRequest, enabled;  // read and written atomically
  Nox_Callback keyPress;
  Nox_Callback help;
  Fp2_ExecuteHook execute;
  Fp2_ExecRetHook execRet;
  Os_LockingSemaphore* stateLock;
  uint8_t pending, servicing, busy;
  Os_LockingSemaphore* serviceLock;
  int busyTask, serviceTask;  // the tasks holding the key and the pass (state lock)
  struct {
    Fp2_ServiceFn fn;
    void* argument;
  } calls[FP2_SERVICE_CALLS];  // queued service calls, oldest first (state lock)
  uint16_t callCount;
};

Fp2_Handle* fp2_open(MemMgr* memMgr, const Fp2_ControlInfo* info, uint8_t renew,
                     Fp2_Handle* previous);
Fp2_Handle* fp2_openControl(MemMgr* memMgr, const Fp2_ControlInfo* info, uint8_t renew,
                            Fp2_Handle* previous);
// The record interpreter (slot 20 of the control object).
HapCode fp2_interpret(Fp2_Handle* h, const Fp2_OpNode** node, Fp2_MenuHandle* menu,
                      uint32_t* result);
// The menu system of the addressed index (-1 the current one), or null.
Fp2_MenuHandle* fp2_menuSystem(Fp2_Handle* h, int16_t index, Fp2_MenuHandle* current);

// ---- scratch pools ----
struct Fp2_Pool {
  uint8_t free;
  Fp2_Pool* next;
  uint8_t* cursor;
  uint8_t* end;  // start of the data + size - 1
  // size + 1 bytes of data follow
};

// ---- the active-function object ----
// One level of the active-function stack. The roles' record arguments point at the level's own
// copies of the callers' pointer variables, so a caller may pass the address of a copy that does
// not outlive the call.
struct Fp2_Level {
  const Fp2_AFPtr* entry;
  const Fp2_AFPtr* step;
  const Fp2_AFPtr* knob;
  int16_t level;
  Fp2_AFPtr own[3];  // entry, step, knob
};

// The knob instance's value while a knob discipline is being opened.
inline Fp2_Instance* const FP2_INSTANCE_OPENING = reinterpret_cast<Fp2_Instance*>(1);

struct Fp2_AFHandle {
  Nox_Head head;                                                                       // 0-5
  Fp2_SelectAFOp fpa_selectAF;                                                         // 6
  HapCode (*fpa_pushLevel)(Fp2_AFHandle* h);                                           // 7
  Fp2_PopLevelOp fpa_popLevel;                                                         // 8
  HapCode (*fpa_clearAF)(Fp2_AFHandle* h);                                             // 9
  HapCode (*fpa_key)(Fp2_AFHandle* h, int16_t code, uint32_t source);                  // 10
  HapCode (*fpa_knob)(Fp2_AFHandle* h, int16_t count);                                 // 11
  HapCode (*fpa_stepKey)(Fp2_AFHandle* h, int16_t count);                              // 12
  HapCode (*fpa_termKey)(Fp2_AFHandle* h, uint8_t code, const Fp2_SuffixData* suffix); // 13
  const Fp2_AFPtr* (*fpa_getAF)(Fp2_AFHandle* h, uint8_t role);                        // 14
  Fp2_IsAFOp fpa_isAF;                                                                 // 15
  HapCode (*fpa_reset)(Fp2_AFHandle* h);                                               // 16
  HapCode (*fpa_setHandle)(Fp2_AFHandle* h, const char* name, void* handle);           // 17
  void* (*fpa_getHandle)(Fp2_AFHandle* h, const char* name);                           // 18
  HapCode (*fpa_registerFunction)(Fp2_AFHandle* h, const char* name, Nox_Function f,
                                  void* arg);                                          // 19
  Nox_Function (*fpa_getFunction)(Fp2_AFHandle* h, const char* name, void** arg);      // 20
  HapCode (*fpa_setRadixChar)(Fp2_AFHandle* h, char radix);                            // 21
  const char* (*fpa_getAFLabel)(Fp2_AFHandle* h, const Fp2_AFPtr* record);             // 22
  Fp2_FormatAFOp fpa_formatAF;                                                         // 23
  int8_t (*fpa_getDiscCursor)(Fp2_AFHandle* h, uint8_t roles);                         // 24
  HapCode (*fpa_getValue)(Fp2_AFHandle* h, const Fp2_AFPtr* r, Fp2_Value* v,
                          const uint8_t* mode, ...);                                   // 25
  double (*fpa_getFloat64)(Fp2_AFHandle* h, const Fp2_AFPtr* r, const uint8_t* mode, ...);  // 26
  HapCode (*fpa_getText)(Fp2_AFHandle* h, const Fp2_AFPtr* r, char* out,
                         const uint8_t* mode, ...);                                    // 27
  uint32_t (*fpa_getUInt32)(Fp2_AFHandle* h, const Fp2_AFPtr* r, const uint8_t* mode, ...);  // 28
  HapCode (*fpa_getText2)(Fp2_AFHandle* h, const Fp2_AFPtr* r, char* out,
                          const uint8_t* mode, ...);                                   // 29
  HapCode (*fpa_setValue)(Fp2_AFHandle* h, const Fp2_AFPtr* r, Fp2_Value* v,
                          const Fp2_SuffixData* suffix, const uint8_t* mode, ...);     // 30
  HapCode (*fpa_setFloat64)(Fp2_AFHandle* h, const Fp2_AFPtr* r, double v,
                            const Fp2_SuffixData* suffix, const uint8_t* mode, ...);   // 31
  HapCode (*fpa_setUInt32)(Fp2_AFHandle* h, const Fp2_AFPtr* r, uint32_t v,
                           const uint8_t* mode, ...);                                  // 32
  HapCode (*fpa_setText)(Fp2_AFHandle* h, const Fp2_AFPtr* r, const char* text,
                         const uint8_t* mode, ...);                                    // 33
  HapCode (*fpa_stepAF)(Fp2_AFHandle* h, const Fp2_AFPtr* r, int16_t steps,
                        const uint8_t* mode, ...);                                     // 34
  int8_t (*fpa_getCurrCursor)(Fp2_AFHandle* h, const Fp2_AFPtr* r);                    // 35
  HapCode (*fpa_setCurrCursor)(Fp2_AFHandle* h, const Fp2_AFPtr* r, int8_t digit);     // 36
  const Fp2_SuffixData* (*fpa_getAFDefaultSuff)(Fp2_AFHandle* h, const Fp2_AFPtr* r);  // 37
  uint8_t (*fpa_setAFDefaultSuff)(Fp2_AFHandle* h, const Fp2_AFPtr* r,
                                  const Fp2_SuffixData* suffix);                       // 38
  HapCode (*fpa_editStepSize)(Fp2_AFHandle* h, uint8_t roles, const uint8_t* mode, ...);  // 39
  HapCode (*fpa_reportHap)(Fp2_AFHandle* h, HapCode code);                             // 40
  int16_t* (*fpa_getSubOps)(Fp2_AFHandle* h, uint8_t role);                            // 41
  HapCode (*fpa_display)(Fp2_AFHandle* h);                                             // 42
  HapCode (*fpa_evaluate)(Fp2_AFHandle* h, const Fp2_FunctionOp* fop,
                          Scpi_ParmValue* result);                                     // 43
  HapCode (*fpa_clearEntry)(Fp2_AFHandle* h);                                          // 44
  HapCode (*fpa_setKnobAlgorithm)(Fp2_AFHandle* h, Fp2_Instance* d, int32_t value);    // 45
  HapCode (*fpa_setPrefixTable)(Fp2_AFHandle* h, const char* chars, int8_t low, int8_t high);  // 46
  uint32_t (*fpa_getAFUserWord)(Fp2_AFHandle* h, const Fp2_AFPtr* r);                  // 47
  HapCode (*fpa_setAFUserWord)(Fp2_AFHandle* h, const Fp2_AFPtr* r, uint32_t word);    // 48
  HapCode (*fpa_lock)(Fp2_AFHandle* h);                                                // 49
  HapCode (*fpa_unlock)(Fp2_AFHandle* h);                                              // 50
  HapCode (*fpa_setTermKeySetsSuffix)(Fp2_AFHandle* h, uint8_t flag);                  // 51
  const Fp2_AFPtr* (*fpa_getAFStepSizeAFPtr)(Fp2_AFHandle* h, const Fp2_AFPtr* r);     // 52
  HapCode (*fpa_execAF)(Fp2_AFHandle* h, const Fp2_SpecialData* const* r,
                        const uint8_t* mode, ...);                                     // 53
  uint32_t (*fpa_discControl)(Fp2_AFHandle* h, uint8_t roles, uint16_t code, uint32_t arg);  // 54
  uint32_t (*fpa_getAFKind)(Fp2_AFHandle* h, const Fp2_AFPtr* r);                      // 55
  // The cursor byte of the record's current default suffix, or null when it keeps none.
  int8_t* (*fpa_getAFCurrCursorPtr)(Fp2_AFHandle* h, const Fp2_AFPtr* r);              // 56
  Nox_NotSupportedOp unused57to63[7];

  Se_Handle* se;
  MemMgr* memMgr;
  Scum_Handle* scum;
  void* scpi;
  Fp2_Handle* fp2;
  HapReporter* reporter;
  Mcat_Handle* mcat;
  uint32_t magic;
  const Fp2_AFInfo* info;
  Nox_Callback ibLog;
  Nox_Callback afDisplay;
  char radix;                  // read and written atomically
  Os_LockingSemaphore* lock;
  Fp2_Level* levels;
  int16_t depth;
  uint8_t subopsPerLevel;
  int16_t* subopBuffers;   // entry array, knob array, step array (one level more)
  Fp2_Instance* entry;
  Fp2_Instance* step;
  Fp2_Instance* knob;
  Fp2_Pool* pools;
  const Fp2_SuffixData** suffixTable;
  int8_t* cursorTable;
  const char* prefixes;
  int8_t prefixLow, prefixHigh;
  int32_t readoutDigit;        // read and written atomically
  uint8_t termKeySetsSuffix;
};

Fp2_AFHandle* fp2_openActive(MemMgr* memMgr, const Fp2_AFInfo* info, uint8_t renew,
                             Fp2_AFHandle* previous);

// ---- the menu system ----
struct Fp2_History {
  Fp2_MenuPtr menu;
  int16_t highlight;
  int16_t pageCount;
  int16_t first;
};
struct Fp2_Label {
  uint32_t attr1, attr2, attr4, state;
  char* text;
};
// Label state bits.
constexpr uint32_t FP2_LABEL_ACTIVE = 1;
constexpr uint32_t FP2_LABEL_SELECTED = 2;
constexpr uint32_t FP2_LABEL_HIGHLIGHT = 4;
constexpr uint32_t FP2_LABEL_PRESSED = 8;
constexpr uint32_t FP2_LABEL_LINKED = 16;

// "MenuChanged" events.
enum { fp2_menuOpened = 0, fp2_menuBack = 1, fp2_menuReset = 2, fp2_menuOpenedReturn = 3,
       fp2_menuReturned = 4 };

struct Fp2_MenuHandle {
  Nox_Head head;                                                                       // 0-5
  Fp2_OpenMenuOp openMenu;                                                             // 6
  Fp2_CurrentMenuOp currentMenu;                                                       // 7
  uint8_t (*isCurrentMenu)(Fp2_MenuHandle* h, Fp2_MenuPtr menu);                       // 8
  Fp2_PreviousMenuOp previousMenu;                                                     // 9
  HapCode (*goToMenu)(Fp2_MenuHandle* h, Fp2_MenuPtr menu);                            // 10
  HapCode (*returnIfPending)(Fp2_MenuHandle* h);                                       // 11
  HapCode (*goToMenuAndReturn)(Fp2_MenuHandle* h, Fp2_MenuPtr menu);                   // 12
  uint32_t (*getRecordWord)(Fp2_MenuHandle* h, Fp2_MenuPtr menu);                      // 13
  HapCode (*setRecordWord)(Fp2_MenuHandle* h, Fp2_MenuPtr menu, uint32_t value);       // 14
  HapCode (*setLabel)(Fp2_MenuHandle* h, const char* text, uint32_t state, uint32_t attr2,
                      uint32_t attr4, uint32_t attr1);                                 // 15
  HapCode (*setValueLabel)(Fp2_MenuHandle* h, const char* text, uint32_t attr2,
                           uint32_t attr4, uint32_t attr8, uint32_t attr1,
                           const Fp2_AFPtr* record, const uint8_t* mode);              // 16
  HapCode (*setEnumValueLabel)(Fp2_MenuHandle* h, const char* text, uint32_t value,
                               uint32_t attr2, uint32_t attr4, uint32_t attr8,
                               uint32_t attr1, const Fp2_AFPtr* record,
                               const uint8_t* mode);                                   // 17
  HapCode (*setEnumLabel)(Fp2_MenuHandle* h, const char* text, const Fp2_EnumEntry* entry,
                          uint32_t attr2, uint32_t attr4, uint32_t attr8, uint32_t attr1,
                          const Fp2_AFPtr* record, const uint8_t* mode);               // 18
  HapCode (*setEnumListLabel)(Fp2_MenuHandle* h, const char* text, const char* separator,
                              uint32_t attr2, uint32_t attr4, uint32_t attr1,
                              const Fp2_AFPtr* record, const uint8_t* mode);           // 19
  HapCode (*setPageLabel)(Fp2_MenuHandle* h, const char* format, uint32_t attr2,
                          uint32_t attr4, uint32_t attr1);                             // 20
  uint32_t (*getLabelState)(Fp2_MenuHandle* h);                                        // 21
  HapCode (*setLabelState)(Fp2_MenuHandle* h, uint32_t bits);                          // 22
  HapCode (*display)(Fp2_MenuHandle* h, uint8_t incremental);                          // 23
  HapCode (*builtinDisplay)(Fp2_MenuHandle* h, uint8_t incremental);                   // 24
  HapCode (*setKeyPressed)(Fp2_MenuHandle* h, int16_t position, uint8_t on);           // 25
  HapCode (*runKeyAction)(Fp2_MenuHandle* h, int16_t position, Fp2_MenuPtr menu);      // 26
  HapCode (*moveHighlight)(Fp2_MenuHandle* h, uint8_t relative, int16_t position);     // 27
  HapCode (*pressHighlighted)(Fp2_MenuHandle* h, int16_t mode);                        // 28
  int16_t (*highlightPosition)(Fp2_MenuHandle* h);                                     // 29
  HapCode (*setHighlightMode)(Fp2_MenuHandle* h, uint32_t mode);                       // 30
  HapCode (*pressKey)(Fp2_MenuHandle* h, int16_t position, int16_t mode);              // 31
  HapCode (*reset)(Fp2_MenuHandle* h);                                                 // 32
  Nox_Function (*getFunction)(Fp2_MenuHandle* h, const char* name, void** arg);        // 33
  void* (*getHandle)(Fp2_MenuHandle* h, const char* name);                             // 34
  HapCode (*registerFunction)(Fp2_MenuHandle* h, const char* name, Nox_Function f,
                              void* arg);                                              // 35
  HapCode (*registerHandle)(Fp2_MenuHandle* h, const char* name, void* handle);        // 36
  HapCode (*reset2)(Fp2_MenuHandle* h);                                                // 37
  HapCode (*lock)(Fp2_MenuHandle* h);                                                  // 38
  HapCode (*unlock)(Fp2_MenuHandle* h);                                                // 39
  Nox_NotSupportedOp unused40to47[8];

  Fp2_Handle* fp2;
  MemMgr* memMgr;
  Os_LockingSemaphore* lockSem;
  uint32_t magic;
  const Fp2_MenuInfo* info;
  Fp2_MenuPtr root;
  Fp2_History* history;
  int16_t historyCount;
  int16_t current;          // the current label position
  uint16_t keysPerPage;
  int16_t labelSize;
  Fp2_Label scratch;
  Fp2_Label* labels;        // keysPerPage + 1 (the title last)
  Nox_Callback menuTitle, keyDisplay, menuDone, menuEvent, menuChanged, menuTitleEnhanced;
  uint8_t changed;
  uint32_t highlightMode;
  uint8_t returnPending;
  Fp2_KeyPtr more;
  Fp2_MenuData page;        // the visible page
  const Fp2_KeyPtr** pageKeys;
  Fp2_MenuPtr shown;        // history[0].menu as other tasks read it (atomically)
};

Fp2_MenuHandle* fp2_openMenu(MemMgr* memMgr, const Fp2_MenuInfo* info, uint8_t renew,
                             Fp2_MenuHandle* previous);

// ---- utilities ----
HapCode fp2u_genericGetSubops(const int16_t** array, int16_t* count, const Fp2_SubOpNode* list,
                              uint16_t required, Fp2_AFHandle* af, int16_t* buffer,
                              const uint8_t* mode, va_list* args);
HapCode fp2u_buildAFFOP(Fp2_FunctionOp* fop, const Fp2_AFPtr* record, Fp2_AFHandle* af,
                        uint32_t query, Fp2_Value* value, int16_t* buffer, const uint8_t* mode,
                        va_list* args);
HapCode fp2u_vBuildSfunFOP(Fp2_FunctionOp* fop, const Fp2_SpecialData* record,
                           Fp2_AFHandle* af, int16_t* buffer, const uint8_t* mode,
                           va_list* args);
HapCode fp2u_buildSfunFOP(Fp2_FunctionOp* fop, const Fp2_SpecialData* record, Fp2_AFHandle* af,
                          int16_t* buffer, const uint8_t* mode, ...);
// Set (query 0): *value is the value; query: *value is the result location.
HapCode fp2u_semEvaluate(Fp2_AFHandle* af, const Fp2_AFPtr* record, uint32_t query,
                         Fp2_Value** value, const uint8_t* mode, va_list* args);
uint8_t fp2u_isEnumAF(Fp2_AFHandle* af, const Fp2_AFPtr* record);
// out holds at least FP2_TEXT_MAX + 1 bytes.
HapCode fp2u_enumValToStr(Mcat_Handle* mcat, uint32_t value, const Fp2_AFPtr* record, char* out);
void* fp2u_getValuePtr(Fp2_Value* value);
HapCode fp2u_iFormat(Fp2_AFHandle* af, const Fp2_AFPtr* record, char* out, int length,
                     const uint8_t* mode, ...);
// The text of a message pointer variable in the catalogue's language ("" when none).
const char* fp2u_text(Mcat_Handle* mcat, const Fp2_MessPtr* message);

HapCode fpa_memInitPools(Fp2_AFHandle* af, int8_t count, int16_t size);
Fp2_Pool* fpa_memGetPool(Fp2_AFHandle* af);
void fpa_memReturnPool(Fp2_AFHandle* af, Fp2_Pool* pool);
void* fpa_memAlloc(Fp2_Pool* pool, int32_t size);
uint8_t* fpa_memMark(Fp2_Pool* pool);
void fpa_memRelease(uint8_t* mark, Fp2_Pool* pool);
void fpa_memClosePools(Fp2_AFHandle* af);
