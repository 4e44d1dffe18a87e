// The units and cast manager ("scum", revision 4.00): converts a value held as one (value type,
// unit) pair into another with one call of `convert`.
//
// A unit is a read-only descriptor (Scum_Sud). A conversion runs, in order: the in unit's cast
// into its working type, the in unit's modifier (toward the canonical form), the in unit's
// canonical *to* routine, the out unit's canonical *from* routine, the out unit's modifier (from
// the canonical form), and the out unit's cast out of its working type. A failing step ends the
// modifier and canonical steps, but the cast out always runs on the value reached, so the output
// holds the saturated or partial result and the first failing code is returned. Nothing wraps or
// traps (see framework/numeric/safemath.h and casts.h).
//
// `convert` does not check that the two units belong to the same family (the out unit's *from*
// routine must accept what the in unit's *to* routine produces).
//
// Concurrency: a handle belongs to one task; `convert` allocates nothing, takes no lock and
// changes nothing in the handle, so different handles may convert in different tasks at once.
// The handle's fields change only through scum_open and registerHandle, before use.
#pragma once
#include <cstdint>

#include "framework/istate/descriptors.h"
#include "framework/module.h"
#include "framework/numeric/casts.h"

struct MemMgr;
struct Is_Handle;
struct Scum_Handle;

// ---- unit descriptors ----

// Slot of the cast table for each value type code; 255 means no cast.
constexpr uint8_t SCUM_NO_CAST = 255;
struct Scum_TypeMap {
  uint8_t count;
  const uint8_t* slots;  // count entries, indexed by Nox_ValueType
};

// One slot of a cast table: into the unit's working type and back out of it (null: none).
struct Scum_CastPair {
  Scum_CastFn toWork;
  Scum_CastFn fromWork;
};
constexpr int SCUM_CAST_SLOTS = 14;
struct Scum_CastTable {
  Scum_CastPair slot[SCUM_CAST_SLOTS];
};

// A state parameter as a canonical or modifier record names it: the address of its IST_ pointer.
using Scum_ParmRef = const Is_IdStruct* const*;

struct Scum_CanonicalPair;
struct Scum_Modifier;

// Canonical routine: *in (working type) to *out; exponent is the unit's working exponent.
using Scum_CanonicalFn = HapCode (*)(Scum_Handle* h, void* out, const void* in,
                                     const Scum_CanonicalPair* pair, int16_t exponent);
// Modifier routine: direction 0 toward the canonical form, any other value from it.
using Scum_ModifierFn = HapCode (*)(Scum_Handle* h, void* out, const void* in, int direction,
                                    const Scum_Modifier* modifier, int16_t exponent);

struct Scum_CanonicalPair {
  Scum_CanonicalFn to;          // into the family's canonical form
  Scum_CanonicalFn from;        // out of it
  const Scum_ParmRef* parms;    // state parameters the routines read (null: none)
  int16_t parmCount;
};

struct Scum_Modifier {
  Scum_ModifierFn modify;
  const Scum_ParmRef* parms;    // first the multiplier, then the offset
  int16_t parmCount;
};

struct Scum_Sud {
  const Scum_TypeMap* typeMap;
  const Scum_CastTable* casts;
  const Scum_Modifier* modifier;        // null: none
  const Scum_CanonicalPair* canonical;  // null: the casts alone
  int16_t workExponent;                 // decimal exponent of the working value
  int16_t valueExponent;                // decimal exponent of the caller's integer values
};

// ---- the module ----

struct Scum_InfoData {
  Nox_InfoHead head;        // version the table was generated for; nox_infoFail
  const void* spare[4];     // null
  uint32_t version;         // 400
  uint32_t second;          // 404, not read
};
// The instrument's information table for the units manager.
extern const Scum_InfoData inst_scum;

using Scum_ConvertOp = HapCode (*)(Scum_Handle* h, void* out, const void* in, uint8_t outType,
                                   const Scum_Sud* outSud, uint8_t inType, const Scum_Sud* inSud);
using Scum_GetHandleOp = void* (*)(Scum_Handle* h, const char* name);
using Scum_RegisterHandleOp = HapCode (*)(Scum_Handle* h, const char* name, void* other);

struct Scum_Handle {
  Nox_Head head;                          // 0 version (400), 1 close
  // 6: *in (inType, inSud) into *out (outType, outSud). A BCD value is a Nox_Bcd, an I64 a
  // Nox_Int64. hap_SCUMSystemError, output untouched, for a missing descriptor or a type
  // either unit cannot cast; otherwise the first failing step's code or hap_OK.
  Scum_ConvertOp convert;
  // 7: the state handle for "istate", the memory manager for "memmgr", else null.
  Scum_GetHandleOp getHandle;
  // 8: stores "istate" or "memmgr" (hap_OK); no name: hap_SCUMInvalidHandle; any other name:
  // hap_systemError and nothing changes.
  Scum_RegisterHandleOp registerHandle;
  Nox_NotSupportedOp unused9to16[8];      // 9-16

  Is_Handle* istate;                      // null until registered
  MemMgr* memMgr;
  const Scum_InfoData* info;
};

constexpr int SCUM_VERSION = 400;
extern const char scum_revision[];        // "4.00"
extern const char scum_ident[];           // "@(#)NOX Rev: 4.05.02; scum Rev 4.00"

// A new handle taken from memMgr, or null when the manager or table is missing, the table's
// major version is not 4, or memory is exhausted.
Scum_Handle* scum_open(MemMgr* memMgr, const Scum_InfoData* info);

// Reads element 0 of the parameter `ref` as `type` into out through the registered state
// handle's unlocked get: hap_OK, or hap_SCUMISReadFail when there is no handle, no parameter or
// the read fails.
HapCode scum_readParm(Scum_Handle* h, Scum_ParmRef ref, void* out, uint8_t type);
