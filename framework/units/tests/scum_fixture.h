// A units manager over the instrument's state vector, at its preset values.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/numeric/decimal.h"
#include "framework/units/scum.h"
#include "generated/params/istate_params.h"

// A value of any scalar type, compared as the type it is.
struct Value {
  // Selects which of the two fields below is meaningful. The helpers leave the other at 0, so a
  // test can compare both fields without looking at the type.
  uint8_t type;
  double f;     // F32, F64
  int64_t i;    // integer types
};

inline Value i(uint8_t type, int64_t v) { return {type, 0, v}; }
inline Value f(uint8_t type, double v) { return {type, v, 0}; }

// The caller's buffer must be large enough and aligned for the type. I64 goes through
// nox_int64FromS64 because the framework keeps it in its own Nox_Int64.
inline void put(const Value& v, void* p) {
  switch (v.type) {
    case nox_I8: *static_cast<int8_t*>(p) = int8_t(v.i); break;
    case nox_I16: *static_cast<int16_t*>(p) = int16_t(v.i); break;
    case nox_I32: *static_cast<int32_t*>(p) = int32_t(v.i); break;
    case nox_I64: *static_cast<Nox_Int64*>(p) = nox_int64FromS64(v.i); break;
    case nox_U8: *static_cast<uint8_t*>(p) = uint8_t(v.i); break;
    case nox_U16: *static_cast<uint16_t*>(p) = uint16_t(v.i); break;
    case nox_U32: *static_cast<uint32_t*>(p) = uint32_t(v.i); break;
    case nox_F32: *static_cast<float*>(p) = float(v.f); break;
    case nox_F64: *static_cast<double*>(p) = v.f; break;
    default: ADD_FAILURE() << "type " << int(v.type);
  }
}

// The reverse of put. Every integer type handled here, U32 included, fits the int64_t field
// without loss.
inline Value get(uint8_t type, const void* p) {
  switch (type) {
    case nox_I8: return i(type, *static_cast<const int8_t*>(p));
    case nox_I16: return i(type, *static_cast<const int16_t*>(p));
    case nox_I32: return i(type, *static_cast<const int32_t*>(p));
    case nox_I64: return i(type, nox_int64ToS64(*static_cast<const Nox_Int64*>(p)));
    case nox_U8: return i(type, *static_cast<const uint8_t*>(p));
    case nox_U16: return i(type, *static_cast<const uint16_t*>(p));
    case nox_U32: return i(type, *static_cast<const uint32_t*>(p));
    case nox_F32: return f(type, *static_cast<const float*>(p));
    case nox_F64: return f(type, *static_cast<const double*>(p));
    default: ADD_FAILURE() << "type " << int(type); return {};
  }
}

class ScumFixture : public ::testing::Test {
 protected:
  // The order matters: the state handle gets its memory names before start and init, and the units
  // manager gets the state handle last, so that its routines can read parameters. A failed ASSERT
  // leaves this method early, with the later handles still null.
  void SetUp() override {
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    is = is_open(mm, &inst_istate);
    ASSERT_NE(is, nullptr);
    for (const char* g : {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle",
                          "ramNonFPHandle"})
      ASSERT_EQ(is->registerHandle(is, g, mm), hap_OK);
    ASSERT_EQ(is->start(is), hap_OK);
    ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
    h = scum_open(mm, &inst_scum);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->registerHandle(h, "istate", is), hap_OK);
  }
  // Runs even when SetUp failed, hence the null checks. The memory manager goes last because the
  // handles were opened from it.
  void TearDown() override {
    if (h) h->head.close(h);
    if (is) is->head.close(is);
    if (mm) mm->close(mm);
  }

  // T must match the parameter's type exactly, since the value is passed by address and read as
  // d->type. A failed ASSERT ends only this helper, not the calling test.
  template <class T>
  void set(const Is_IdStruct* d, T value, int32_t element = 0) {
    ASSERT_EQ(is->set(is, d, &value, element, d->type), hap_OK);
  }
  void setI64(const Is_IdStruct* d, int64_t v) { set(d, nox_int64FromS64(v)); }
  void setEnum(const Is_IdStruct* d, uint32_t v, int32_t element = 0) { set(d, v, element); }

  // F64 to F64 through two units.
  HapCode f64(double in, const Scum_Sud* inSud, const Scum_Sud* outSud, double* out) {
    // The units are named in then out in this helper, but convert takes the output side first.
    return h->convert(h, out, &in, nox_F64, outSud, nox_F64, inSud);
  }

  static Nox_Bcd bcd(const char* text) {
    Nox_Bcd b;
    atobcd(text, &b);
    return b;
  }

  MemMgr* mm = nullptr;
  Is_Handle* is = nullptr;
  Scum_Handle* h = nullptr;
};
