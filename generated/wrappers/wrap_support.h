// What the generated function-code wrappers are built from.
//
// A wrapper has one signature (Se_WrapperFn): (state handle, handle group, request, result
// area). It fetches exactly the arguments its handler declares, calls the handler once outside
// the state lock and returns the handler's happening code (hap_OK for a handler without result).
// The helpers below carry the rules every argument follows, so the generated bodies stay
// straight-line:
// - parameter N is read only when at least N were given; otherwise its value is zero (null for a
//   pointer) and its kind 9 (DEFault, as for an omitted parameter);
// - a result record, the request, its suffixes and the handle group may all be null (the
//   end-of-message call passes no request and no result area): the argument is then null;
// - blocks are handed to handlers as Nox_Block copies; a result block is copied back into its
//   result record after the call.
// A step operation (the step and knob action of a parameter node) takes the evaluator's set
// request alone: it reads through the request's state handle at the element of the request's
// suffixes and hands its function the request's evaluation's state handle.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/semeval/fcode.h"
#include "framework/semeval/semeval.h"

// A block: its length and the address of its bytes (a text answer: its characters).
struct Nox_Block {
  uint32_t length;
  const uint8_t* data;
};

// Entries of the evaluator's handle group that wrappers read.
constexpr int WRAP_GROUP_ISTATE = 1;
constexpr int WRAP_GROUP_HR = 6;
constexpr int WRAP_GROUP_SCPI = 7;
constexpr int WRAP_GROUP_LATCH = 11;
constexpr int WRAP_GROUP_HW = 13;
constexpr int WRAP_GROUP_LAN = 14;

// The shared wrapper of parameter nodes whose whole effect is the evaluator's store.
HapCode W_noAction(Is_Handle* is, void** group, const Se_Fop* request, Scpi_ParmValue** results);

inline const Nox_IntAlignStruct* wrap_sfx(const Se_Fop* f) { return f ? f->suffixes : nullptr; }
// The suffixes as the state's index operation takes them.
inline const uint16_t* wrap_suffixes(const Se_Fop* f) {
  return f && f->suffixes ? f->suffixes->suffix : nullptr;
}

// Parsed parameter n (1-based), or null when fewer were given.
inline Scpi_ParmValue* wrap_parm(const Se_Fop* f, unsigned n) {
  return f && f->parms && n >= 1 && n <= f->count ? f->parms[n - 1] : nullptr;
}
inline Se_DataType wrap_kind(const Se_Fop* f, unsigned n) {
  const Scpi_ParmValue* v = wrap_parm(f, n);
  return v ? static_cast<Se_DataType>(v->kind) : se_dtDef;
}

// Result record n (1-based), or null without a result area.
inline Scpi_ParmValue* wrap_result(Scpi_ParmValue** results, unsigned n) {
  return results && n >= 1 ? results[n - 1] : nullptr;
}

// The suffixes of a set request, as the state's index operation takes them.
inline const uint16_t* wrap_stepSuffixes(const Se_SetPdb* pdb) {
  return pdb->suffixes ? pdb->suffixes->suffix : nullptr;
}
// The state handle of the evaluation that made a set request: the one registered with its
// evaluator, else the request's own.
inline Is_Handle* wrap_contextState(const Se_SetPdb* pdb) {
  if (pdb->se && pdb->se->istateSlot && *pdb->se->istateSlot)
    return static_cast<Is_Handle*>(*pdb->se->istateSlot);
  return pdb->is;
}

template <class T>
T* wrap_group(void** group, int index) {
  return group ? static_cast<T*>(group[index]) : nullptr;
}

// Value members of a record, by value (zero for a missing record) and by address.
#define WRAP_MEMBER(tag, type, member)                                                         \
  inline type wrap_##tag(const Scpi_ParmValue* v) {                                           \
    using T = type;                                                                            \
    return v ? v->member : T{};                                                                \
  }                                                                                            \
  inline type* wrap_##tag##Ptr(Scpi_ParmValue* v) { return v ? &v->member : nullptr; }
WRAP_MEMBER(bool, uint8_t, lead.boolValue)
WRAP_MEMBER(enum, int32_t, lead.enumValue)
WRAP_MEMBER(step, int16_t, lead.count)
WRAP_MEMBER(i8, int8_t, data.number.narrow.i8)
WRAP_MEMBER(u8, uint8_t, data.number.narrow.u8)
WRAP_MEMBER(i16, int16_t, data.number.narrow.i16)
WRAP_MEMBER(u16, uint16_t, data.number.narrow.u16)
WRAP_MEMBER(i32, int32_t, data.number.word.i32)
WRAP_MEMBER(u32, uint32_t, data.number.word.u32)
WRAP_MEMBER(f32, float, data.number.word.f32)
WRAP_MEMBER(i64, int64_t, data.number.wide.i64)
WRAP_MEMBER(u64, uint64_t, data.number.wide.u64)
WRAP_MEMBER(f64, double, data.number.wide.f64)
WRAP_MEMBER(text, const char*, data.text)
#undef WRAP_MEMBER

// The block of a record (length 0 and no data for a missing record).
inline Nox_Block wrap_block(const Scpi_ParmValue* v) {
  return v ? Nox_Block{v->lead.blockLength, v->data.bytes} : Nox_Block{0, nullptr};
}
// Stores a block answered by a handler into its result record (nothing without one).
inline void wrap_storeBlock(Scpi_ParmValue* r, const Nox_Block& b) {
  if (!r) return;
  r->lead.blockLength = b.length;
  r->data.bytes = b.data;
}
