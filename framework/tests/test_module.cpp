// The module convention: version numbers, the major-version check at open, the not-supported
// slots of every framework handle, lookup by name, the memory manager and the text check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/happenings.h"
#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/module.h"
#include "framework/rlock.h"
#include "framework/savrcl.h"

namespace {

// The example module of module.h, built the way every module is.
struct Tally_Info {
  Nox_InfoHead head;
  int32_t start;
};
struct Tally_Handle;
using Tally_AddOp = HapCode (*)(Tally_Handle* h, int32_t n);
struct Tally_Handle {
  Nox_Head head;
  Tally_AddOp add;
  Nox_NotSupportedOp unused;
  const Tally_Info* info;
  MemMgr* memMgr;
  int32_t total;
};
const char tallyRevision[] = "3.20";
int tally_version(void*) { return nox_versionNumber(tallyRevision); }
HapCode tally_close(void* h) {
  auto* t = static_cast<Tally_Handle*>(h);
  t->memMgr->release(t->memMgr, t);
  return hap_OK;
}
HapCode tally_add(Tally_Handle* h, int32_t n) {
  h->total += n;
  return hap_OK;
}
const Tally_Handle tallyTemplate = {NOX_HEAD(tally_version, tally_close), tally_add,
                                    nox_notSupported, nullptr, nullptr, 0};
Tally_Handle* tally_open(MemMgr* mm, const Tally_Info* info) {
  Tally_Handle* h = nox_openModule(mm, info, tally_version(nullptr), tallyTemplate);
  if (h) {
    h->info = info;
    h->memMgr = mm;
    h->total = info->start;
  }
  return h;
}

template <int V>
int infoVersion(const void*) { return V; }

// The version number that an identification text "@(#)NOX Rev: 4.05.02; <name> Rev <revision>"
// names; -1 when the text is not of that form for that module.
int identVersion(const char* ident, const std::string& name) {
  const std::string prefix = "@(#)NOX Rev: 4.05.02; " + name + " Rev ";
  const std::string text = ident;
  if (text.compare(0, prefix.size(), prefix) != 0) return -1;
  return nox_versionNumber(text.c_str() + prefix.size());
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { mm = os_memMgrOpen(); ASSERT_NE(mm, nullptr); }
  void TearDown() override { mm->close(mm); }
  MemMgr* mm = nullptr;
};

TEST(VersionNumber, RevisionTextTimesHundredRounded) {
  struct Case { const char* text; int number; } cases[] = {
      {"3.10", 310}, {"4.05", 405}, {"3.20", 320}, {"4.00", 400}, {"3.11", 311},
      {"3.12", 312}, {"0.995", 100}, {"2.994", 299}, {nullptr, 0}, {"abc", 0}};
  for (const Case& c : cases) EXPECT_EQ(nox_versionNumber(c.text), c.number) << (c.text ? c.text : "null");
}

TEST(VersionNumber, OnlyMajorVersionsAreCompared) {
  struct Case { int a, b; bool same; } cases[] = {
      {310, 320, true}, {310, 399, true}, {310, 400, false}, {399, 400, false},
      {400, 405, true}, {320, 310, true}, {0, 99, true}, {100, 99, false}};
  for (const Case& c : cases) EXPECT_EQ(nox_sameMajorVersion(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(ModuleTest, OpenAcceptsSameMajorAndRefusesOtherMajor) {
  struct Case { Nox_InfoVersionOp version; bool opens; } cases[] = {
      {infoVersion<310>, true}, {infoVersion<320>, true}, {infoVersion<399>, true},
      {infoVersion<400>, false}, {infoVersion<299>, false}, {infoVersion<0>, false}};
  for (const Case& c : cases) {
    Tally_Info info{{c.version, nox_infoFail}, 7};
    Tally_Handle* h = tally_open(mm, &info);
    EXPECT_EQ(h != nullptr, c.opens) << c.version(&info);
    if (h) {
      EXPECT_EQ(h->head.version(h), 320);
      EXPECT_EQ(h->add(h, 5), hap_OK);
      EXPECT_EQ(h->total, 12);
      EXPECT_EQ(h->head.close(h), hap_OK);
    }
  }
}

TEST_F(ModuleTest, OpenRefusesNullArgumentsAndExhaustedMemory) {
  Tally_Info info{{infoVersion<320>, nox_infoFail}, 0};
  EXPECT_EQ(tally_open(nullptr, &info), nullptr);
  EXPECT_EQ(tally_open(mm, nullptr), nullptr);
  MemMgr empty = *mm;
  empty.allocate = [](MemMgr*, size_t) -> void* { return nullptr; };
  EXPECT_EQ(tally_open(&empty, &info), nullptr);
  EXPECT_EQ(info.head.fail(&info), hap_fail);
}

// Slots 2 to 5 and every unused slot of every framework handle answer hap_systemError.
TEST_F(ModuleTest, ReservedAndUnusedSlotsReturnSystemErrorInEveryModule) {
  static const Rlock_Resource res0{0, 0};
  static const Rlock_Resource* const resources[] = {&res0};
  Rlock_InfoData rlInfo{{infoVersion<310>, nox_infoFail}, {}, nullptr, 1, resources};
  static const uint8_t map[52] = {9, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  static const char* const texts[] = {"x"};
  static const Mcat_MessageNode msg{map, 0, texts};
  static const Mcat_MessageNode* const msgs[] = {&msg};
  static const Mcat_TableNode node{1, msgs, nullptr};
  Mcat_Info mcInfo{{infoVersion<400>, nox_infoFail}, {}, 52, 0, 1, &node};
  Tally_Info tInfo{{infoVersion<320>, nox_infoFail}, 0};

  Rlock_Handle* rl = rl_open(mm, &rlInfo);
  Mcat_Handle* mc = mcat_open(mm, &mcInfo);
  SavRcl_Handle* sr = savRcl_open(mm);
  Tally_Handle* t = tally_open(mm, &tInfo);
  ASSERT_TRUE(rl && mc && sr && t);

  struct Module { const char* name; void* handle; Nox_Head* head; int version; const char* ident; } modules[] = {
      {"rlock", rl, &rl->head, 310, rl_ident}, {"mcat", mc, &mc->head, 400, mcat_ident},
      {"Save-Recall", sr, &sr->head, 320, savRcl_ident}, {"tally", t, &t->head, 320, nullptr}};
  for (const Module& m : modules) {
    EXPECT_EQ(m.head->version(m.handle), m.version) << m.name;
    if (m.ident) {
      EXPECT_EQ(identVersion(m.ident, m.name), m.version) << m.ident;
    }
    for (auto* slot : m.head->reserved) EXPECT_EQ(slot(m.handle, 1, "x", 2.5), hap_systemError) << m.name;
  }
  for (auto* slot : rl->unused15to22) EXPECT_EQ(slot(rl), hap_systemError);
  for (auto* slot : mc->unused9to16) EXPECT_EQ(slot(mc, 3), hap_systemError);
  for (auto* slot : sr->unused40to56) EXPECT_EQ(slot(sr), hap_systemError);
  EXPECT_EQ(t->unused(t), hap_systemError);
  // Nothing changed: the modules still work as before.
  EXPECT_EQ(mc->getLanguage(mc), 9);
  EXPECT_EQ(sr->packingMode(sr), 1);
  EXPECT_EQ(rl->lockResource(rl, &res0), hap_OK);
  EXPECT_EQ(rl->unlockResource(rl, &res0), hap_OK);

  for (const Module& m : modules) EXPECT_EQ(m.head->close(m.handle), hap_OK) << m.name;
}

TEST(LookupName, FindsKnownNamesOnly) {
  const char* const names[] = {"memmgr", "istate", "savRcl"};
  struct Case { const char* name; int index; } cases[] = {
      {"memmgr", 0}, {"savRcl", 2}, {"savrcl", -1}, {"", -1}, {nullptr, -1}, {"istateX", -1}};
  for (const Case& c : cases) EXPECT_EQ(nox_lookupName(names, 3, c.name), c.index);
  EXPECT_EQ(nox_lookupName(nullptr, 3, "memmgr"), -1);
}

TEST(MemMgr, OperationsOverTheCHeap) {
  MemMgr* mm = os_memMgrOpen();
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->version(mm), 0);
  void* zero = mm->allocate(mm, 0);   // as malloc(0): null or a block that may be freed
  mm->release(mm, zero);
  auto* z = static_cast<unsigned char*>(mm->allocateZeroed(mm, 16, 4));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  z[63] = 0x5A;
  z = static_cast<unsigned char*>(mm->reallocate(mm, z, 1024));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[63], 0x5A);
  mm->release(mm, z);
  mm->idle(mm);
  EXPECT_EQ(mm->statA(mm), 0);
  EXPECT_EQ(mm->statB(mm), 0);
  EXPECT_EQ(mm->unset, nullptr);
  mm->close(mm);
}

TEST(IllegalCharacters, OnlyTheSixCharactersCount) {
  struct Case { const char* text; int result; } cases[] = {
      {"a/b", 1}, {"letters", 0}, {nullptr, 0}, {"", 0}, {"say \"hi\"", 1}, {"*", 1},
      {"a:b", 1}, {"why?", 1}, {"<tag", 1}, {"back\\slash", 0}, {"more>", 0}, {"pipe|", 0}};
  for (const Case& c : cases) EXPECT_EQ(checkForIllegalCharacters(c.text), c.result) << (c.text ? c.text : "null");
}

TEST(HappeningCodes, ValuesAreTheFixedOnes) {
  struct Case { int code; int value; } cases[] = {
      {hap_OK, 0}, {hap_outOfMemory, -5}, {hap_syntax, -6}, {hap_formatterError, -40},
      {hap_systemError, -56}, {hap_illegalParmValue, -57}, {hap_fail, -78},
      {hap_MCATBadLanguage, -84}, {hap_languageSwitch, -96}, {hap_hapReported, -104},
      {hap_resourceNotLocked, -105}, {HAP_OPERATION_COMPLETE, 1},
      {HAP_STAT_DEV_ONE_COND_SET, 2}, {HAP_STAT_DEV_ONE_COND_CLR, 3}, {HAP_STAT_DEV_ONE_EVENT, 4},
      {HAP_STAT_DEV_FOURTEEN_EVENT, 22}, {HAP_STAT_QUES_POW_SUMM_ONE_COND_SET, 23},
      {HAP_STAT_QUES_POW_SUMM_EIGHT_EVENT, 46}, {HAP_STAT_QUES_NINE_COND_SET, 77},
      {HAP_STAT_QUES_POW_LOWER_BOTTOM_ONE_EVENT, 109}, {HAP_TRIG_IGNORED, 110},
      {HAP_HEADER_SUFFIX_OUT_OF_RANGE, 113}, {HAP_SETTINGS_CONFLICT, 114},
      {HAP_settingsConflict, 115}, {HAP_HARDWARE_MISSING, 117}, {errLoggingOpFailed, 127},
      {errLoggingBadFd, 128}, {hap_calMemoryLost, 129}, {hap_storageFault, 132},
      {HAP_STAT_OPER_LLF_SUMM_THREE_COND_SET, 133}, {HAP_STAT_OPER_ULF_SUMM_SIX_EVENT, 156},
      {HAP_POWER_ON, 157}, {HAP_DUMMY_HAPPENING, 158}};
  for (const Case& c : cases) EXPECT_EQ(c.code, c.value);
  static_assert(sizeof(HapCode) == 2 && static_cast<HapCode>(-1) < 0);
}

// A reporter that records what reached slots 8 and 10, to check the shared slot-7/9 bodies.
struct RecordingReporter {
  HapReporter ops;
  HapCode code;
  char text[64];
};
uint8_t rec_textList(HapReporter* r, HapCode code, const char* format, va_list args) {
  auto* rec = reinterpret_cast<RecordingReporter*>(r);
  rec->code = code;
  vsnprintf(rec->text, sizeof rec->text, format, args);
  return 1;
}
uint8_t rec_messageList(HapReporter* r, HapCode code, const Mcat_MessageNode*, va_list args) {
  auto* rec = reinterpret_cast<RecordingReporter*>(r);
  rec->code = code;
  snprintf(rec->text, sizeof rec->text, "%d", va_arg(args, int));
  return 0;
}

TEST(HappeningReporter, GatheringSlotsPassArgumentsToTheListSlots) {
  RecordingReporter rec{};
  rec.ops.reportText = hr_reportTextGather;
  rec.ops.reportTextList = rec_textList;
  rec.ops.reportMessage = hr_reportMessageGather;
  rec.ops.reportMessageList = rec_messageList;
  HapReporter* r = &rec.ops;
  EXPECT_EQ(r->reportText(r, HAP_SETTINGS_CONFLICT, "%d-%s", 5, "x"), 1);
  EXPECT_EQ(rec.code, HAP_SETTINGS_CONFLICT);
  EXPECT_STREQ(rec.text, "5-x");
  EXPECT_EQ(r->reportMessage(r, HAP_POWER_ON, nullptr, 42), 0);
  EXPECT_EQ(rec.code, HAP_POWER_ON);
  EXPECT_STREQ(rec.text, "42");
  EXPECT_EQ(hr_reportTextGather(nullptr, hap_OK, "x"), 1);
}

}  // namespace
