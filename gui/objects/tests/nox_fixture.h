// Shared by the bound-object tests: the instrument's real state vector, an evaluator over a small
// table of test function codes whose wrappers only count (the set actions store the value), a
// stand-in front-panel engine with the active-function and menu slots that records its calls,
// and a handle bundle over them.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxbase.h"
#include "src/fpanel/fpgroup.h"
#include "src/nox/fpengine_slots.h"

// Records of the stand-in engine: a name is all it needs to tell them apart.
struct Fp2_AFData {
  const char* name;
};
struct Fp2_MenuData {
  const char* name;
};

namespace noxtest {

// ---- the stand-in engine ----
struct AFCall {
  std::string op;      // "select", "pop", "isAF", "format"
  std::string record;  // the record's name ("" for none)
  int roles = 0;       // select: the role mask; isAF: the role; format: the format mode
  int subopMode = 0;
  std::vector<int> suffixes;
};

struct StandInAF {
  Fp2_AFOps ops;
  std::vector<AFCall> calls;
  std::vector<Fp2_AFPtr> levels;  // the selected records, newest last
  bool emptyFormat = false;       // format an empty text
  StandInAF();
  int count(const std::string& op) const {
    int n = 0;
    for (const AFCall& c : calls) n += c.op == op;
    return n;
  }
};

struct StandInMenu {
  Fp2_MenuOps ops;
  std::vector<std::string> calls;
  std::vector<const Fp2_MenuData*> stack;
  StandInMenu();
};

// The front-panel engine's control object as the group signals reach it: the service bits they
// set are its update flags, and with no service call the coupling runs in the caller's task.
Fp2_Handle* standInEngine();
extern int engineUpdateFlags;

inline std::vector<int> readSuffixes(uint8_t mode, va_list args) {
  std::vector<int> out;
  if (mode == FP2_USE_SOPC) {
    const int n = va_arg(args, int);
    for (int i = 0; i < n; ++i) out.push_back(va_arg(args, int));
  }
  return out;
}

inline HapCode afSelect(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles,
                        const uint8_t* mode, ...) {
  auto* s = reinterpret_cast<StandInAF*>(h);
  va_list args;
  va_start(args, mode);
  AFCall c{"select", *record ? (*record)->name : "", roles, *mode, readSuffixes(*mode, args)};
  va_end(args);
  s->calls.push_back(c);
  s->levels.push_back(*record);
  return hap_OK;
}
inline HapCode afPop(Fp2_AFHandle* h) {
  auto* s = reinterpret_cast<StandInAF*>(h);
  s->calls.push_back({"pop", "", 0, 0, {}});
  if (!s->levels.empty()) s->levels.pop_back();
  return hap_OK;
}
inline uint8_t afIs(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t role) {
  auto* s = reinterpret_cast<StandInAF*>(h);
  s->calls.push_back({"isAF", (*record)->name, role, 0, {}});
  return !s->levels.empty() && s->levels.back() == *record ? 1 : 0;
}
inline HapCode afFormat(Fp2_AFHandle* h, const Fp2_AFPtr* record, char* out, int mode,
                        const uint8_t* subopMode, ...) {
  auto* s = reinterpret_cast<StandInAF*>(h);
  va_list args;
  va_start(args, subopMode);
  AFCall c{"format", (*record)->name, mode, *subopMode, readSuffixes(*subopMode, args)};
  va_end(args);
  s->calls.push_back(c);
  std::string text = c.record;
  for (int x : c.suffixes) text += ":" + std::to_string(x);
  std::strcpy(out, s->emptyFormat ? "" : text.c_str());
  return hap_OK;
}

inline StandInAF::StandInAF() {
  ops.head = NOX_HEAD(nullptr, nullptr);
  ops.fpa_selectAF = afSelect;
  ops.fpa_pushLevel = nox_notSupported;
  ops.fpa_popLevel = afPop;
  for (auto& slot : ops.slots9to14) slot = nox_notSupported;
  ops.fpa_isAF = afIs;
  for (auto& slot : ops.slots16to22) slot = nox_notSupported;
  ops.fpa_formatAF = afFormat;
  for (auto& slot : ops.slots24to63) slot = nox_notSupported;
}

inline HapCode menuOpen(Fp2_MenuHandle* h, const Fp2_MenuData* menu) {
  auto* s = reinterpret_cast<StandInMenu*>(h);
  s->calls.push_back(std::string("open ") + menu->name);
  if (s->stack.empty() || s->stack.back() != menu) s->stack.push_back(menu);
  return hap_OK;
}
inline const Fp2_MenuData* menuCurrent(Fp2_MenuHandle* h) {
  auto* s = reinterpret_cast<StandInMenu*>(h);
  return s->stack.empty() ? nullptr : s->stack.back();
}
inline const Fp2_MenuData* menuPrevious(Fp2_MenuHandle* h) {
  auto* s = reinterpret_cast<StandInMenu*>(h);
  s->calls.push_back("previous");
  const Fp2_MenuData* left = s->stack.empty() ? nullptr : s->stack.back();
  if (!s->stack.empty()) s->stack.pop_back();
  return left;
}

inline StandInMenu::StandInMenu() {
  ops.head = NOX_HEAD(nullptr, nullptr);
  ops.openMenu = menuOpen;
  ops.currentMenu = menuCurrent;
  ops.isCurrentMenu = nox_notSupported;
  ops.previousMenu = menuPrevious;
  for (auto& slot : ops.slots10to47) slot = nox_notSupported;
}

// ---- the handle bundle ----
struct TestHandles : INoxHandles {
  Is_Handle* is = nullptr;
  Se_Handle* se = nullptr;
  StandInAF* af = nullptr;
  StandInMenu* menu = nullptr;

  Is_Handle* Istate() override { return is; }
  Mcat_Handle* Mcat() override { return nullptr; }
  Se_Handle* Se() override { return se; }
  Scpi_Handle* Scpi() override { return nullptr; }
  Fp2_Handle* Fp2() override { return nullptr; }
  Fp2_MenuHandle* Fp2Menu() override { return reinterpret_cast<Fp2_MenuHandle*>(menu); }
  Fp2_AFHandle* Fp2AF() override { return reinterpret_cast<Fp2_AFHandle*>(af); }
  Hihr_Handle* Hihr() override { return nullptr; }
  HrScpiHandle* Shr() override { return nullptr; }
  Hr_TeeHandle* Thr() override { return nullptr; }
  Scum_Handle* Scum() override { return nullptr; }
  void activateMenu(const Fp2_MenuData* const*, const Fp2_AFPtr*) override {}
  // The node's text in language 0, "" for a node without one.
  const char* getMessage(const Mcat_MessageNode* node) override {
    if (node == nullptr) return "?";
    return node->texts != nullptr ? node->texts[0] : "";
  }
};

// ---- test function codes: wrappers that count, set actions that store ----
struct WrapperLog {
  int calls = 0;
  std::vector<std::vector<int>> suffixes;  // of each call
};
extern WrapperLog wrapperLog;

inline HapCode countingWrapper(Is_Handle*, void**, const Se_Fop* request, Scpi_ParmValue**) {
  ++wrapperLog.calls;
  std::vector<int> s;
  if (request->suffixes != nullptr)
    for (uint16_t x : request->suffixes->suffix)
      if (x != 0) s.push_back(x);
  wrapperLog.suffixes.push_back(s);
  return hap_OK;
}

// Counts the notifications an observer receives.
struct Counter : CSimpleObserver {
  std::vector<ISubject*> seen;
  void update(ISubject* s) override { seen.push_back(s); }
};

// The instrument's state vector and an evaluator over the given function codes.
class NoxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    is = is_open(mm, &inst_istate);
    ASSERT_NE(is, nullptr);
    for (const char* g : {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle",
                          "ramNonFPHandle"})
      ASSERT_EQ(is->registerHandle(is, g, mm), hap_OK);
    ASSERT_EQ(is->start(is), hap_OK);
    ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
    rec = sefix::makeRecorder();
    handles.is = is;
    handles.af = &af;
    handles.menu = &menu;
    engineUpdateFlags = 0;
    savedEngine = fp2Handle;
    fp2Handle = standInEngine();
    wrapperLog = WrapperLog{};
  }
  // Opens the evaluator over the table (call once per test, before handles.se is used).
  void openEvaluator(const Se_FcodeTable* table) {
    info = sefix::makeInfo(table);
    se = se_open(mm, &info);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", rec), hap_OK);
    handles.se = se;
  }
  void TearDown() override {
    fp2Handle = savedEngine;
    if (se) se->head.close(se);
    if (is) is->head.close(is);
    delete rec;
    if (mm) mm->close(mm);
  }
  template <class T>
  T read(const Is_IdStruct* d, int32_t element = 0) {
    T v{};
    EXPECT_EQ(is->get(is, d, &v, element, d->type), hap_OK);
    return v;
  }
  template <class T>
  void put(const Is_IdStruct* d, T v, int32_t element = 0) {
    ASSERT_EQ(is->set(is, d, &v, element, d->type), hap_OK);
  }
  std::vector<sefix::Report> reports() { return rec->reports; }

  MemMgr* mm = nullptr;
  Is_Handle* is = nullptr;
  sefix::Recorder* rec = nullptr;
  Fp2_Handle* savedEngine = nullptr;
  Se_Info info{};
  Se_Handle* se = nullptr;
  StandInAF af;
  StandInMenu menu;
  TestHandles handles;
};

}  // namespace noxtest
