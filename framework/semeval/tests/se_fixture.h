// A small state vector, a recording happening reporter and an evaluator over hand-made
// function-code records, shared by the evaluator's tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/semeval/actions.h"
#include "framework/semeval/semeval.h"

namespace sefix {

// ---- one block of 96 bytes ----
struct Layout {
  uint16_t count;      // 0
  int32_t level;       // 4
  double power[2];     // 8
  double powerMin;     // 24
  double powerMax;     // 32
  double powerDef;     // 40
  uint8_t state;       // 48
  int32_t mode;        // 52
  char name[15];       // 56
  uint8_t small;       // 71
  int8_t tiny;         // 72
  float gain;          // 76
  double scale;        // 80
  uint32_t big;        // 88
};
static_assert(sizeof(Layout) == 96);

inline int version310(const void*) { return 310; }
inline unsigned char defaults[sizeof(Layout)];

inline const Is_GroupStruct block = {0, 0, sizeof(Layout), defaults, nullptr};
inline const Is_Dim chanDim[] = {{1, 2}};
inline const Is_DimStruct chanDims = {1, chanDim};

#define SEFIX_PARM(var, id, type, field, get, set, dims)                                    \
  inline const Is_IdStruct var = {IS_KIND_ACCESSOR, type, id, offsetof(Layout, field),     \
                                  uint32_t(sizeof(Layout::field) / ((dims) ? 2 : 1)), &block, (dims), \
                                  get, set}
SEFIX_PARM(IST_count, 0, nox_U16, count, isv_stdGvalueInt16, isv_stdSvalueInt16, nullptr);
SEFIX_PARM(IST_level, 1, nox_I32, level, isv_stdGvalueInt32, isv_stdSvalueInt32, nullptr);
SEFIX_PARM(IST_power, 2, nox_F64, power, isv_stdGvalueFloat64, isv_stdSvalueFloat64, &chanDims);
SEFIX_PARM(IST_power_min, 3, nox_F64, powerMin, isv_stdGvalueFloat64, isv_stdSvalueFloat64, nullptr);
SEFIX_PARM(IST_power_max, 4, nox_F64, powerMax, isv_stdGvalueFloat64, isv_stdSvalueFloat64, nullptr);
SEFIX_PARM(IST_power_def, 5, nox_F64, powerDef, isv_stdGvalueFloat64, isv_stdSvalueFloat64, nullptr);
SEFIX_PARM(IST_state, 6, nox_BOOLEAN, state, isv_stdGvalueBoolean, isv_stdSvalueBoolean, nullptr);
SEFIX_PARM(IST_mode, 7, nox_ENUM, mode, isv_stdGvalueGEnum, isv_stdSvalueGEnum, nullptr);
SEFIX_PARM(IST_name, 8, nox_STRING, name, isv_stdGvalueStrncpy, isv_stdSvalueStrncpy, nullptr);
SEFIX_PARM(IST_small, 9, nox_U8, small, isv_stdGvalueInt8, isv_stdSvalueInt8, nullptr);
SEFIX_PARM(IST_tiny, 10, nox_I8, tiny, isv_stdGvalueInt8, isv_stdSvalueInt8, nullptr);
SEFIX_PARM(IST_gain, 11, nox_F32, gain, isv_stdGvalueFloat32, isv_stdSvalueFloat32, nullptr);
SEFIX_PARM(IST_scale, 12, nox_F64, scale, isv_stdGvalueFloat64, isv_stdSvalueFloat64, nullptr);
SEFIX_PARM(IST_big, 13, nox_U32, big, isv_stdGvalueInt32, isv_stdSvalueInt32, nullptr);
#undef SEFIX_PARM

inline const Is_IdStruct* const parms[] = {&IST_count, &IST_level, &IST_power, &IST_power_min,
                                           &IST_power_max, &IST_power_def, &IST_state, &IST_mode,
                                           &IST_name, &IST_small, &IST_tiny, &IST_gain,
                                           &IST_scale, &IST_big};
inline const Is_ParmTable parmTable = {14, parms, nullptr};
inline const Is_GroupStruct* const blocks[] = {&block, nullptr};
inline const char* const isGroups[] = {"g"};
inline const Is_Info isInfo = {{version310, nox_infoFail}, {nullptr, nullptr, nullptr, nullptr},
                               nullptr, nullptr, &parmTable, 1, 1, isGroups,
                               {1, blocks, nullptr}, 310, 0};

inline void fillDefaults() {
  Layout l{};
  l.count = 1;
  l.level = 0;
  l.power[0] = 1e-3;
  l.power[1] = 2e-3;
  l.powerMin = 1e-9;
  l.powerMax = 1.0;
  l.powerDef = 1e-3;
  l.state = 1;
  l.mode = 2;
  std::strcpy(l.name, "abc");
  l.small = 10;
  l.tiny = 0;
  l.gain = 1.0f;
  l.scale = 2.0;
  l.big = 7;
  std::memcpy(defaults, &l, sizeof l);
}

// ---- a reporter that records every happening with its text ----
struct Report {
  HapCode code;
  std::string text;
};
struct Recorder {
  HapReporter ops;
  std::mutex lock;
  std::vector<Report> reports;
};
inline uint8_t recReport(HapReporter* r, HapCode code) {
  auto* rec = reinterpret_cast<Recorder*>(r);
  std::lock_guard<std::mutex> g(rec->lock);
  rec->reports.push_back({code, ""});
  return 0;
}
inline uint8_t recReportTextList(HapReporter* r, HapCode code, const char* format, va_list args) {
  auto* rec = reinterpret_cast<Recorder*>(r);
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> g(rec->lock);
  rec->reports.push_back({code, text});
  return 0;
}
inline HapCode closeNothing(void*) { return hap_OK; }
inline int versionZero(void*) { return 0; }
inline Recorder* makeRecorder() {
  auto* r = new Recorder;
  r->ops.head = NOX_HEAD(versionZero, closeNothing);
  r->ops.report = recReport;
  r->ops.reportText = hr_reportTextGather;
  r->ops.reportTextList = recReportTextList;
  r->ops.reportMessage = nullptr;
  r->ops.reportMessageList = nullptr;
  return r;
}

// ---- evaluator information ----
inline const char* const groupNames[] = {"",      "istate",  "rlock",        "memmgr",
                                         "hapreporter", "scpiDebug", "scpiHr", "scpi",
                                         "mcat",  "se",      "fp2Handle",    "latchManager",
                                         "resultsCoord", "hwManager", "lanManager", "istate",
                                         "rlock", nullptr};
inline int version320(const void*) { return 320; }

inline Se_Info makeInfo(const Se_FcodeTable* table, Se_WrapperFn eom = nullptr) {
  return Se_Info{{version320, nox_infoFail}, {nullptr, nullptr, nullptr, nullptr}, nullptr, table,
                 0, 1, 2, 3, 4, 5, eom, groupNames, 17, 320, 404};
}

// Parsed values.
inline Scpi_ParmValue number(double v) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.lead.valueType = nox_F64;
  p.data.number.wide.f64 = v;
  return p;
}
inline Scpi_ParmValue numberI32(int32_t v, uint32_t type = nox_I32) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.lead.valueType = type;
  p.data.number.word.i32 = v;
  return p;
}
inline Scpi_ParmValue numberNarrow(int v, uint32_t type) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.lead.valueType = type;
  if (type == nox_U16 || type == nox_I16)
    p.data.number.narrow.u16 = static_cast<uint16_t>(v);
  else
    p.data.number.narrow.u8 = static_cast<uint8_t>(v);
  return p;
}
inline Scpi_ParmValue kindOnly(uint32_t kind) {
  Scpi_ParmValue p{};
  p.kind = kind;
  return p;
}
inline Scpi_ParmValue step(int16_t count, uint32_t kind = se_dtStep) {
  Scpi_ParmValue p{};
  p.kind = kind;
  p.lead.count = count;
  return p;
}
inline Scpi_ParmValue text(const char* t, uint32_t kind = se_dtString) {
  Scpi_ParmValue p{};
  p.kind = kind;
  p.lead.length = static_cast<int16_t>(std::strlen(t));
  p.data.text = t;
  return p;
}

// State vector and evaluator, opened over the small block.
class SeFixture : public ::testing::Test {
 protected:
  void openState() {
    fillDefaults();
    mm = os_memMgrOpen();
    is = is_open(mm, &isInfo);
    ASSERT_NE(is, nullptr);
    ASSERT_EQ(is->registerHandle(is, "g", mm), hap_OK);
    ASSERT_EQ(is->start(is), hap_OK);
    ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
    rec = makeRecorder();
  }
  void openEvaluator(const Se_FcodeTable* table, Se_WrapperFn eom = nullptr) {
    info = makeInfo(table, eom);
    se = se_open(mm, &info);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", rec), hap_OK);
  }
  void SetUp() override { openState(); }
  void TearDown() override {
    if (se) se->head.close(se);
    if (is) is->head.close(is);
    delete rec;
    if (mm) mm->close(mm);
  }
  template <class T>
  T get(const Is_IdStruct& d, int32_t element = 0) {
    T v{};
    EXPECT_EQ(is->get(is, &d, &v, element, d.type), hap_OK);
    return v;
  }
  template <class T>
  void put(const Is_IdStruct& d, T v, int32_t element = 0) {
    ASSERT_EQ(is->set(is, &d, &v, element, d.type), hap_OK);
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> g(rec->lock);
    return rec->reports;
  }
  void clearReports() {
    std::lock_guard<std::mutex> g(rec->lock);
    rec->reports.clear();
  }

  MemMgr* mm = nullptr;
  Is_Handle* is = nullptr;
  Recorder* rec = nullptr;
  Se_Info info{};
  Se_Handle* se = nullptr;
};

}  // namespace sefix
