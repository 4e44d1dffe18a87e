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

class ScumFixture : public ::testing::Test {
 protected:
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
  void TearDown() override {
    if (h) h->head.close(h);
    if (is) is->head.close(is);
    if (mm) mm->close(mm);
  }

  template <class T>
  void set(const Is_IdStruct* d, T value, int32_t element = 0) {
    ASSERT_EQ(is->set(is, d, &value, element, d->type), hap_OK);
  }
  void setI64(const Is_IdStruct* d, int64_t v) { set(d, nox_int64FromS64(v)); }
  void setEnum(const Is_IdStruct* d, uint32_t v, int32_t element = 0) { set(d, v, element); }

  // F64 to F64 through two units.
  HapCode f64(double in, const Scum_Sud* inSud, const Scum_Sud* outSud, double* out) {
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
