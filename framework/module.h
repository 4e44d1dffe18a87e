// The framework module convention.
//
// A module is a plain record whose leading part is a table of operation pointers, created by an
// open function and driven only through those operations; every operation takes the handle
// first. The first six slots mean the same in every module:
//   slot 0  version: the module's version number (revision text "3.10" -> 310)
//   slot 1  close:   releases everything the module owns, the handle last, through its MemMgr
//   2..5    reserved: the not-supported operation (returns hap_systemError, does nothing)
// Slots 6 and up are the module's own. Every slot a module does not use also holds the
// not-supported operation, so calling any slot is safe.
//
// A module generated for the instrument is opened with a read-only information table that begins
// like a handle: slot 0 returns the version the table was generated for, slot 1 returns hap_fail.
// Open refuses (null) a table of another major version; minor versions may differ.
//
// Modules exchange handles and callbacks by text name (registerHandle/getHandle,
// registerFunction/getFunction, at slots each module lists); nox_lookupName below does the
// name-to-index step, and an unknown name gives hap_fail (register) or null (get).
//
// Example: a module "tally" with one operation in slot 6 and an information table.
//
//   struct Tally_Info { Nox_InfoHead head; int32_t start; };
//   struct Tally_Handle;
//   using Tally_AddOp = HapCode (*)(Tally_Handle* h, int32_t n);
//   struct Tally_Handle {
//     Nox_Head head;             // slots 0-5
//     Tally_AddOp add;           // slot 6
//     Nox_NotSupportedOp unused; // slot 7
//     const Tally_Info* info;    // private fields follow the table
//     MemMgr* memMgr;
//     int32_t total;
//   };
//   static const char tallyRevision[] = "1.20";
//   static int tally_version(void*) { return nox_versionNumber(tallyRevision); }
//   static HapCode tally_close(void* h) {
//     auto* t = static_cast<Tally_Handle*>(h);
//     t->memMgr->release(t->memMgr, t);
//     return hap_OK;
//   }
//   static HapCode tally_add(Tally_Handle* h, int32_t n) { h->total += n; return hap_OK; }
//   static const Tally_Handle tallyTemplate = {
//       NOX_HEAD(tally_version, tally_close), tally_add, nox_notSupported, nullptr, nullptr, 0};
//   Tally_Handle* tally_open(MemMgr* mm, const Tally_Info* info) {
//     Tally_Handle* h = nox_openModule(mm, info, tally_version(nullptr), tallyTemplate);
//     if (h) { h->info = info; h->memMgr = mm; h->total = info->start; }
//     return h;
//   }
//   // a caller: h->add(h, 5); h->head.version(h); h->head.close(h);
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A happening code (framework/happenings.h holds the values).
using HapCode = int16_t;

struct MemMgr;

// Slot 0: the version number. Slot 1: close. Handles are passed untyped to the fixed slots so one
// head serves every module; a module casts back to its own record.
using Nox_VersionOp = int (*)(void* handle);
using Nox_CloseOp = HapCode (*)(void* handle);
// Any unused slot: takes any arguments, does nothing, returns hap_systemError.
using Nox_NotSupportedOp = HapCode (*)(void* handle, ...);

HapCode nox_notSupported(void* handle, ...);

// Slots 0 to 5 of every module handle.
struct Nox_Head {
  Nox_VersionOp version;
  Nox_CloseOp close;
  Nox_NotSupportedOp reserved[4];
};
#define NOX_HEAD(versionFn, closeFn) \
  Nox_Head { (versionFn), (closeFn), { nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported } }

// Slots 0 and 1 of every information table.
using Nox_InfoVersionOp = int (*)(const void* info);
using Nox_InfoFailOp = HapCode (*)(const void* info);
struct Nox_InfoHead {
  Nox_InfoVersionOp version;   // the version the table was generated for
  Nox_InfoFailOp fail;         // nox_infoFail
};
HapCode nox_infoFail(const void* info);

// Version number of a revision text: the text as a double, times 100, plus 0.5, truncated
// ("3.10" -> 310, "4.05" -> 405). A null or non-numeric text gives 0.
int nox_versionNumber(const char* revision);
// True when both version numbers have the same major version (310 and 320, not 310 and 400).
bool nox_sameMajorVersion(int a, int b);

// The common part of opening a module with an information table: null when the manager or the
// table is null, when the table's major version differs from moduleVersion, or when the manager
// has no memory; otherwise a handle of `size` bytes from the manager holding a copy of `templ`.
// The caller then fills the fields that depend on its arguments.
void* nox_openHandle(MemMgr* memMgr, const void* info, int moduleVersion, const void* templ,
                     size_t size);
// A block of `size` bytes from the manager holding a copy of `templ`, or null.
void* nox_allocCopy(MemMgr* memMgr, const void* templ, size_t size);
template <class Handle, class Info>
Handle* nox_openModule(MemMgr* memMgr, const Info* info, int moduleVersion, const Handle& templ) {
  static_assert(std::is_trivially_copyable_v<Handle> && std::is_standard_layout_v<Handle>,
                "a module handle is a plain record");
  static_assert(std::is_standard_layout_v<Info>, "an information table is a plain record");
  return static_cast<Handle*>(nox_openHandle(memMgr, info, moduleVersion, &templ, sizeof(Handle)));
}
// A module without an information table: a copy of `templ` from the manager, or null.
template <class Handle>
Handle* nox_allocHandle(MemMgr* memMgr, const Handle& templ) {
  static_assert(std::is_trivially_copyable_v<Handle> && std::is_standard_layout_v<Handle>,
                "a module handle is a plain record");
  return static_cast<Handle*>(nox_allocCopy(memMgr, &templ, sizeof(Handle)));
}

// ---- registration by name ----
// A callback as the modules store it: cast to the real type by whoever reads it back by name.
using Nox_Function = void (*)();
struct Nox_Callback {
  Nox_Function function;
  void* argument;   // passed back on every call
};

// Index of `name` in the `count` names, or -1 (also for a null name).
int nox_lookupName(const char* const* names, int count, const char* name);
