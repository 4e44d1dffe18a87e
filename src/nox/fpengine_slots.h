// Operation tables of the front-panel engine's active-function object and menu system, as the
// rest of the firmware calls them.
//
// Both objects follow the framework module convention (framework/module.h): the handle begins
// with its operation table and every operation takes the handle first. The engine fills the
// tables; callers reach an operation through fp2_afOps / fp2_menuOps. Slots this header leaves
// untyped hold the not-supported operation until the engine gives them their own types.
//
// A record argument of the active-function operations is the address of an AFUN_ pointer
// variable (or of a copy of one). Operations whose arguments end in sub-op arguments take the
// address of a sub-op mode byte followed by that mode's arguments:
//   FP2_USE_TABLES    (50) nothing follows: the record's own sub-operand list is used
//   FP2_USE_SOPC      (60) an int count, then that many int suffixes, each counted from 1
//   FP2_USE_ARRAY_PTR (70) a pointer to an int16_t sub-op array
#pragma once
#include <cstdint>

#include "framework/fpanel/fp2modes.h"
#include "framework/module.h"
#include "manager/NoxHandles.h"

// Format modes of fpa_formatAF.
constexpr int FP2_FORMAT_EXTERNAL = 1;  // the parameter's current value
constexpr int FP2_FORMAT_DISPLAY = 2;   // the text being edited, when the record is being edited

// Slot 6: makes the record the active function of the roles; a null record clears every role.
using Fp2_SelectAFOp = HapCode (*)(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles,
                                   const uint8_t* subopMode, ...);
// Slot 8: pops one level of the active-function stack and reopens the roles below.
using Fp2_PopLevelOp = HapCode (*)(Fp2_AFHandle* h);
// Slot 15: 1 when the record is that role's record on the top level, else 0.
using Fp2_IsAFOp = uint8_t (*)(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t role);
// Slot 23: writes the record's value as text into out (mode FP2_FORMAT_EXTERNAL or
// FP2_FORMAT_DISPLAY; any other mode hap_fail).
using Fp2_FormatAFOp = HapCode (*)(Fp2_AFHandle* h, const Fp2_AFPtr* record, char* out, int mode,
                                   const uint8_t* subopMode, ...);

struct Fp2_AFOps {
  Nox_Head head;                          // 0 version, 1 close, 2-5 not supported
  Fp2_SelectAFOp fpa_selectAF;            // 6
  Nox_NotSupportedOp fpa_pushLevel;       // 7
  Fp2_PopLevelOp fpa_popLevel;            // 8
  Nox_NotSupportedOp slots9to14[6];       // 9-14
  Fp2_IsAFOp fpa_isAF;                    // 15
  Nox_NotSupportedOp slots16to22[7];      // 16-22
  Fp2_FormatAFOp fpa_formatAF;            // 23
  Nox_NotSupportedOp slots24to63[40];     // 24-63
};

// Slot 6: makes the menu current unless it already is.
using Fp2_OpenMenuOp = HapCode (*)(Fp2_MenuHandle* h, const Fp2_MenuData* menu);
// Slot 7: the current menu (the top of the menu history).
using Fp2_CurrentMenuOp = const Fp2_MenuData* (*)(Fp2_MenuHandle* h);
// Slot 9: goes back one menu level; returns the menu that was current.
using Fp2_PreviousMenuOp = const Fp2_MenuData* (*)(Fp2_MenuHandle* h);

struct Fp2_MenuOps {
  Nox_Head head;                          // 0 version, 1 close, 2-5 not supported
  Fp2_OpenMenuOp openMenu;                // 6
  Fp2_CurrentMenuOp currentMenu;          // 7
  Nox_NotSupportedOp isCurrentMenu;       // 8
  Fp2_PreviousMenuOp previousMenu;        // 9
  Nox_NotSupportedOp slots10to47[38];     // 10-47
};

static_assert(sizeof(Fp2_AFOps) == 64 * sizeof(void*));
static_assert(sizeof(Fp2_MenuOps) == 48 * sizeof(void*));

// The operation table a handle begins with; null for a null handle.
inline Fp2_AFOps* fp2_afOps(Fp2_AFHandle* h) { return reinterpret_cast<Fp2_AFOps*>(h); }
inline Fp2_MenuOps* fp2_menuOps(Fp2_MenuHandle* h) { return reinterpret_cast<Fp2_MenuOps*>(h); }
