// Wrappers generated from sample.tbl call their handlers with exactly the arguments the rows
// name, read state values under the state lock and never hold it past the read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/tests/sample.h"
#include "generated/wrappers/tests/sample_handlers.h"

namespace {

// ---- the state lock, watched ----
// The state handle's lock, unlock, get and lockedGet forward to the real ones and count; a read
// outside the lock, a locked read inside it, or a handler called with the lock held is a fault.
struct LockWatch {
  // A copy of the whole handle, taken before its operations are replaced. The spies forward
  // through it; calling through the handle itself would lead back into them.
  Is_Handle real;     // the operations of the opened state
  int depth = 0;      // lock minus unlock
  int locks = 0;
  int plainReads = 0;
  int lockedReads = 0;
  int readsOutsideLock = 0;
  int lockedReadsInsideLock = 0;
} watch;

// Counts the attempt before forwarding, whatever the real lock answers, and passes that answer on.
HapCode spyLock(Is_Handle* h) {
  ++watch.depth;
  ++watch.locks;
  return watch.real.lock(h);
}
HapCode spyUnlock(Is_Handle* h) {
  --watch.depth;
  return watch.real.unlock(h);
}
HapCode spyGet(Is_Handle* h, const Is_IdStruct* d, void* out, int32_t e, uint8_t t) {
  ++watch.plainReads;
  // Zero or less means no hold is open at this moment, even if one was taken and given back
  // earlier.
  if (watch.depth <= 0) ++watch.readsOutsideLock;
  return watch.real.get(h, d, out, e, t);
}
// A locked read is counted here and not in locks, so a test can tell a single self-locking read
// from an explicit hold around several plain reads.
HapCode spyLockedGet(Is_Handle* h, const Is_IdStruct* d, void* out, int32_t e, uint8_t t) {
  ++watch.lockedReads;
  if (watch.depth != 0) ++watch.lockedReadsInsideLock;
  return watch.real.lockedGet(h, d, out, e, t);
}

// ---- what the handlers saw ----
struct Seen {
  int calls = 0;
  std::string handler;
  // Starts at -1 so that "no handler called" differs from a call made with the lock free, which
  // records 0.
  int depthAtCall = -1;
  const Nox_IntAlignStruct* sfx = nullptr;
  const Se_Fop* fop = nullptr;
  double f64[3] = {};
  uint8_t u8[3] = {};
  int32_t i32[3] = {};
  const char* text = nullptr;
  int16_t i16 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  float f32 = 0;
  int8_t i8 = 0;
  double* f64Ptr = nullptr;
  int32_t* i32Ptr = nullptr;
  const char** textPtr = nullptr;
  uint16_t* u16Ptr = nullptr;
  Nox_Block block{};
  Scpi_ParmValue* rec[2] = {};
  Se_DataType kind[3] = {};
  void* handles[7] = {};
} seen;
// Returned by the handlers that have a result, so a test can set a failure code and check that the
// wrapper passes it back. SetUp restores hap_OK.
HapCode handlerResult = hap_OK;

// Every handler calls this first; it notes the lock depth at the moment of the call.
void called(const char* name) {
  ++seen.calls;
  seen.handler = name;
  seen.depthAtCall = watch.depth;
}

}  // namespace

// ---- the sample rows' handlers ----
void tw_noArgs() { called("tw_noArgs"); }

// Defined outside the unnamed namespace because the handlers need external linkage to match their
// declarations. Each argument goes to a slot of its own, so two swapped arguments would show.
HapCode tw_parms(const Nox_IntAlignStruct* sfx, double f, uint8_t b, int32_t e, const char* t,
                 int32_t i, uint16_t u16, float f32, int8_t i8, uint32_t u32, int64_t i64,
                 uint8_t u8, int16_t i16, uint64_t u64, int16_t step) {
  called("tw_parms");
  seen.sfx = sfx;
  seen.f64[0] = f;
  seen.u8[0] = b;
  seen.i32[0] = e;
  seen.text = t;
  seen.i32[1] = i;
  seen.u16 = u16;
  seen.f32 = f32;
  seen.i8 = i8;
  seen.u32 = u32;
  seen.i64 = i64;
  seen.u8[1] = u8;
  seen.i16 = i16;
  seen.u64 = u64;
  seen.i32[2] = step;
  return handlerResult;
}

HapCode tw_addrs(double* f, Nox_Block* block, int32_t* e, Scpi_ParmValue* rec1,
                 Scpi_ParmValue* rec2, Se_DataType k1, Se_DataType k2, Se_DataType k3) {
  called("tw_addrs");
  seen.f64Ptr = f;
  // The impossible length marks a null block pointer and keeps it apart from an empty block, whose
  // length is 0; the test without parameters expects the latter.
  seen.block = block ? *block : Nox_Block{0xFFFFFFFFu, nullptr};
  seen.i32Ptr = e;
  seen.rec[0] = rec1;
  seen.rec[1] = rec2;
  seen.kind[0] = k1;
  seen.kind[1] = k2;
  seen.kind[2] = k3;
  return handlerResult;
}

HapCode tw_handles(Is_Handle* is, HrScpiHandle* hr, Scpi_Handle* scpi, LatchManager* latch,
                   HardwareManager* hw, LanManager* lan, const Se_Fop* fop) {
  called("tw_handles");
  // Collected in parameter order into seven entries, the same number as seen.handles, which the
  // memcpy relies on.
  void* h[] = {is, hr, scpi, latch, hw, lan, const_cast<Se_Fop*>(fop)};
  std::memcpy(seen.handles, h, sizeof h);
  return handlerResult;
}

// Stores all three state values as well as answering, so a test can check the reads apart from the
// choice among them. A missing parameter counts as the default form and answers the current value.
HapCode tw_meterLow_q(double* out, const Se_Fop* fop, double current, double max, double min) {
  called("tw_meterLow_q");
  seen.f64Ptr = out;
  seen.fop = fop;
  seen.f64[0] = current;
  seen.f64[1] = max;
  seen.f64[2] = min;
  // The handler's own rule: the form of the query picks the value.
  const Se_DataType form = fop && fop->count ? Se_DataType(fop->parms[0]->kind) : se_dtDef;
  if (out) *out = form == se_dtMin ? min : form == se_dtMax ? max : current;
  return handlerResult;
}

HapCode tw_enable(uint8_t enabled) {
  called("tw_enable");
  seen.u8[0] = enabled;
  return handlerResult;
}

HapCode tw_units(const Nox_IntAlignStruct* sfx, int32_t units) {
  called("tw_units");
  seen.sfx = sfx;
  seen.i32[0] = units;
  return handlerResult;
}

HapCode tw_gate(uint8_t gate, int32_t mode, uint8_t channels) {
  called("tw_gate");
  seen.u8[0] = gate;
  seen.i32[0] = mode;
  seen.u8[1] = channels;
  return handlerResult;
}

HapCode tw_results_q(double* f, int32_t* e, const char** t, Nox_Block* b4, Nox_Block* b5) {
  called("tw_results_q");
  seen.f64Ptr = f;
  seen.i32Ptr = e;
  seen.textPtr = t;
  // Must be read before the assignments below overwrite it: this is what the block held when the
  // wrapper made the call. Both block pointers are used without a null check, so the wrapper has
  // to supply blocks even when there is no result area.
  seen.block = *b4;
  // Static, because the blocks carry these pointers out of the handler. The lengths 4 and 5 leave
  // out the terminating zero.
  static const uint8_t four[] = "four";
  static const uint8_t five[] = "five!";
  *b4 = {4, four};
  *b5 = {5, five};
  return handlerResult;
}

// Only p1 comes from the request; the other five arguments are constants named in the row.
HapCode tw_consts(int32_t a, int8_t b, uint16_t c, double d, float e, double p1) {
  called("tw_consts");
  seen.i32[0] = a;
  seen.i8 = b;
  seen.u16 = c;
  seen.f64[0] = d;
  seen.f32 = e;
  seen.f64[1] = p1;
  return handlerResult;
}

void tw_feed_q(Nox_Block* b, const Nox_IntAlignStruct* sfx) {
  called("tw_feed_q");
  seen.sfx = sfx;
  // Seven bytes: five characters and the two quotation marks, without the terminating zero.
  static const uint8_t feed[] = "\"SENS1\"";
  *b = {7, feed};
}

// This and the next handler differ only in the name they record, which is how the pattern test
// tells which one a wrapper reached.
HapCode tw_fam_oper_c(HrScpiHandle* hr, uint16_t* out) {
  called("tw_fam_oper_c");
  seen.handles[0] = hr;
  seen.u16Ptr = out;
  return handlerResult;
}
HapCode tw_fam_ques_c(HrScpiHandle* hr, uint16_t* out) {
  called("tw_fam_ques_c");
  seen.handles[0] = hr;
  seen.u16Ptr = out;
  return handlerResult;
}

namespace {

// The names under which the state expects its memory handles; SetUp registers the same memory
// manager for each.
const char* const kGroups[] = {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle",
                               "ramFPHandle", "ramNonFPHandle"};

// Sets kind and value type but leaves the value zero; the caller then fills the union member that
// matches the type.
Scpi_ParmValue number(Nox_ValueType type) {
  Scpi_ParmValue v{};
  v.kind = se_dtNumber;
  v.lead.valueType = type;
  return v;
}
Scpi_ParmValue f64Value(double x) {
  Scpi_ParmValue v = number(nox_F64);
  v.data.number.wide.f64 = x;
  return v;
}
Scpi_ParmValue ofKind(Se_DataType kind) {
  Scpi_ParmValue v{};
  v.kind = kind;
  return v;
}

class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records are globals and outlive a test, so each test has to start by clearing them.
    seen = Seen{};
    handlerResult = hap_OK;
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    is = is_open(mm, &inst_istate);
    ASSERT_NE(is, nullptr);
    // The handles are registered before start and init, and the spies go in only afterwards, so
    // reads and locks made while the state comes up are not counted.
    for (const char* g : kGroups) ASSERT_EQ(is->registerHandle(is, g, mm), hap_OK);
    ASSERT_EQ(is->start(is), hap_OK);
    ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
    watch = LockWatch{};
    // Has to precede the four replacements below; taken later, the copy would hold the spies and
    // they would call themselves without end.
    watch.real = *is;
    is->lock = spyLock;
    is->unlock = spyUnlock;
    is->get = spyGet;
    is->lockedGet = spyLockedGet;
    // Each entry gets the address of a different byte. The handlers only record these pointers and
    // do not use them as handles, so comparing addresses is enough to show which entry was passed.
    for (int i = 0; i < 17; ++i) group[i] = &groupObjects[i];
    group[WRAP_GROUP_ISTATE] = is;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, so either pointer may still be null. The state is
    // closed before the memory manager it was opened on.
    if (is) is->head.close(is);
    if (mm) mm->close(mm);
  }

  template <class T>
  void put(const Is_IdStruct* d, int32_t element, T value) {
    // Writes through the real operations, so preparing a value does not count. The bytes are read
    // as d->type, so T must be exactly that type, which is why callers write uint8_t(4) or
    // int32_t(3). Elements count from 0.
    ASSERT_EQ(watch.real.set(is, d, &value, element, d->type), hap_OK);
  }

  // A request with the given suffixes and parameters.
  Se_Fop request(std::initializer_list<uint16_t> suffixes,
                 std::initializer_list<Scpi_ParmValue*> given = {}) {
    // The request points at the fixture's sfx and parms, so the next call to request overwrites an
    // earlier one; use one at a time. Clearing sfx leaves the suffixes not given at 0.
    std::memset(&sfx, 0, sizeof sfx);
    int i = 0;
    for (uint16_t s : suffixes) sfx.suffix[i++] = s;
    i = 0;
    // Stores the callers' pointers, not copies, so the values must outlive the request. Entries
    // beyond the given count are not cleared; the count in the request is what bounds them.
    for (Scpi_ParmValue* p : given) parms[i++] = p;
    return Se_Fop{nullptr, 0, &sfx, uint16_t(given.size()), parms};
  }

  // Combines the counters with a try of the real lock, made through watch.real so that it does not
  // alter the counts.
  void expectLockReleased() {
    EXPECT_EQ(watch.depth, 0);
    EXPECT_EQ(watch.readsOutsideLock, 0);
    EXPECT_EQ(watch.lockedReadsInsideLock, 0);
    // The real lock is free too: taking and giving it back must succeed at once.
    EXPECT_EQ(watch.real.lock(is), hap_OK);
    EXPECT_EQ(watch.real.unlock(is), hap_OK);
  }

  MemMgr* mm = nullptr;
  Is_Handle* is = nullptr;
  void* group[17] = {};
  char groupObjects[17] = {};
  Nox_IntAlignStruct sfx{};
  Scpi_ParmValue* parms[16] = {};
};

TEST_F(WrapperTest, HandlerWithoutResultAnswersOkAndIsCalledOnce) {
  Se_Fop f = request({1});
  EXPECT_EQ(W_tw_noArgs(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.handler, "tw_noArgs");
  // No count can be negative, so a sum of 0 means that a row without state values touches neither
  // the lock nor the state.
  EXPECT_EQ(watch.locks + watch.plainReads + watch.lockedReads, 0);
}

TEST_F(WrapperTest, ParsedValuesComeFromTheMemberOfTheirType) {
  Scpi_ParmValue p[14];
  // The numbers share a union, and most are chosen so that reading the wrong member shows: -30000
  // read as unsigned would be 35536, -128 would be 128, and the low 32 bits of -(2^40) are all
  // zero.
  p[0] = f64Value(-3.75);
  p[1] = ofKind(se_dtBoolean);
  p[1].lead.boolValue = 1;
  p[2] = ofKind(se_dtEnum);
  p[2].lead.enumValue = -123456;
  p[3] = ofKind(se_dtString);
  p[3].data.text = "a text";
  p[4] = number(nox_I32);
  p[4].data.number.word.i32 = -70000;
  p[5] = number(nox_U16);
  p[5].data.number.narrow.u16 = 65535;
  p[6] = number(nox_F32);
  p[6].data.number.word.f32 = 0.5f;
  p[7] = number(nox_I8);
  p[7].data.number.narrow.i8 = -128;
  p[8] = number(nox_U32);
  p[8].data.number.word.u32 = 0xFFFFFFFEu;
  p[9] = number(nox_I64);
  p[9].data.number.wide.i64 = -(int64_t(1) << 40);
  p[10] = number(nox_U8);
  p[10].data.number.narrow.u8 = 200;
  p[11] = number(nox_I16);
  p[11].data.number.narrow.i16 = -30000;
  p[12] = number(nox_U64);
  // This value, 2^64 - 2, has no exact double, so a detour through floating point would change it.
  p[12].data.number.wide.u64 = ~uint64_t(0) - 1;
  p[13] = ofKind(se_dtStep);
  p[13].lead.count = -1;
  Se_FcodeBodyS record{};
  Se_Fop f = request({2, 1}, {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8],
                              &p[9], &p[10], &p[11], &p[12], &p[13]});
  f.fcode = &record;
  handlerResult = hap_fail;  // passed back unchanged
  EXPECT_EQ(W_tw_parms(is, group, &f, nullptr), hap_fail);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.sfx, &sfx);
  EXPECT_EQ(seen.f64[0], -3.75);
  EXPECT_EQ(seen.u8[0], 1);
  EXPECT_EQ(seen.i32[0], -123456);
  EXPECT_STREQ(seen.text, "a text");
  EXPECT_EQ(seen.i32[1], -70000);
  EXPECT_EQ(seen.u16, 65535);
  EXPECT_EQ(seen.f32, 0.5f);
  EXPECT_EQ(seen.i8, -128);
  EXPECT_EQ(seen.u32, 0xFFFFFFFEu);
  EXPECT_EQ(seen.i64, -(int64_t(1) << 40));
  EXPECT_EQ(seen.u8[1], 200);
  EXPECT_EQ(seen.i16, -30000);
  EXPECT_EQ(seen.u64, ~uint64_t(0) - 1);
  // The step count is an int16_t; it is kept in a wider slot, where -1 must still be -1.
  EXPECT_EQ(seen.i32[2], -1);
}

TEST_F(WrapperTest, ParametersNotGivenPassZeroNullAndKindDefault) {
  // Only the first of fourteen parameters is given; the rest read as zero or null.
  Scpi_ParmValue p1 = f64Value(8.0);
  Se_Fop f = request({1}, {&p1});
  EXPECT_EQ(W_tw_parms(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.f64[0], 8.0);
  EXPECT_EQ(seen.text, nullptr);
  EXPECT_EQ(seen.i32[0], 0);
  EXPECT_EQ(seen.u64, 0u);

  // No parameter at all: pointers null, kinds 9, the block empty.
  Se_Fop none = request({1});
  EXPECT_EQ(W_tw_addrs(is, group, &none, nullptr), hap_OK);
  EXPECT_EQ(seen.f64Ptr, nullptr);
  EXPECT_EQ(seen.i32Ptr, nullptr);
  EXPECT_EQ(seen.rec[0], nullptr);
  // Length 0 and not 0xFFFFFFFF shows that the handler got a pointer to an empty block rather than
  // a null pointer.
  EXPECT_EQ(seen.block.length, 0u);
  EXPECT_EQ(seen.block.data, nullptr);
  for (Se_DataType k : seen.kind) EXPECT_EQ(k, se_dtDef);
}

TEST_F(WrapperTest, AddressesRecordsAndKindsOfGivenParameters) {
  Scpi_ParmValue p1 = f64Value(1.5);
  Scpi_ParmValue p2 = ofKind(se_dtBlock);
  static const uint8_t bytes[] = {1, 2, 3};
  p2.lead.blockLength = 3;
  p2.data.bytes = bytes;
  Scpi_ParmValue p3 = ofKind(se_dtMax);
  Se_Fop f = request({1}, {&p1, &p2, &p3});
  EXPECT_EQ(W_tw_addrs(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.f64Ptr, &p1.data.number.wide.f64);
  EXPECT_EQ(seen.block.length, 3u);
  EXPECT_EQ(seen.block.data, bytes);
  // The third parameter is MAX and carries no enum value, yet its address is passed: the row's
  // type decides the member, and the kind goes to the handler separately.
  EXPECT_EQ(seen.i32Ptr, &p3.lead.enumValue);
  EXPECT_EQ(seen.rec[0], &p1);
  EXPECT_EQ(seen.rec[1], &p2);
  EXPECT_EQ(seen.kind[0], se_dtNumber);
  EXPECT_EQ(seen.kind[1], se_dtBlock);
  EXPECT_EQ(seen.kind[2], se_dtMax);
}

TEST_F(WrapperTest, HandlesComeFromTheirGroupEntries) {
  Se_Fop f = request({1});
  EXPECT_EQ(W_tw_handles(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.handles[0], is);
  // Each expected index is the entry the row's handle must come from; a shifted group layout would
  // deliver a neighbour's address.
  EXPECT_EQ(seen.handles[1], &groupObjects[6]);
  EXPECT_EQ(seen.handles[2], &groupObjects[7]);
  EXPECT_EQ(seen.handles[3], &groupObjects[11]);
  EXPECT_EQ(seen.handles[4], &groupObjects[13]);
  EXPECT_EQ(seen.handles[5], &groupObjects[14]);
  EXPECT_EQ(seen.handles[6], &f);
}

// The query of a windowed parameter with its limits: one hold of the lock around three reads.
TEST_F(WrapperTest, LimitQueryReadsCurrentMaxAndMinUnderOneLockHold) {
  put(IST_disp_wind_met_low, 0, 1e-3);
  // The two windows hold different values, so a read that ignored the suffix would return 1e-3
  // instead of 2.5e-3. The limits are stored in element 0 only, shared by both windows.
  put(IST_disp_wind_met_low, 1, 2.5e-3);
  put(IST_disp_wind_met_low_max, 0, 7.0);
  put(IST_disp_wind_met_low_min, 0, 1e-12);
  struct Row {
    Se_DataType form;  // se_dtDef also stands for "no parameter"
    bool given;
    double answer;
  };
  const Row rows[] = {
      {se_dtMin, true, 1e-12}, {se_dtMax, true, 7.0}, {se_dtDef, true, 2.5e-3},
      {se_dtDef, false, 2.5e-3}};
  for (const Row& r : rows) {
    seen = Seen{};
    // Counts from the previous row would add up, so they are cleared for each row.
    watch.locks = watch.plainReads = watch.lockedReads = 0;
    Scpi_ParmValue form = ofKind(r.form);
    Scpi_ParmValue result{};
    Scpi_ParmValue* results[] = {&result};
    Se_Fop f = r.given ? request({2}, {&form}) : request({2});
    EXPECT_EQ(W_tw_meterLow_q(is, group, &f, results), hap_OK);
    EXPECT_EQ(seen.f64[0], 2.5e-3);  // the second window's value
    EXPECT_EQ(seen.f64[1], 7.0);
    EXPECT_EQ(seen.f64[2], 1e-12);
    EXPECT_EQ(seen.f64Ptr, &result.data.number.wide.f64);
    EXPECT_EQ(result.data.number.wide.f64, r.answer);
    EXPECT_EQ(seen.depthAtCall, 0) << "handler called with the state lock held";
    EXPECT_EQ(watch.locks, 1);
    // Three plain reads in a single hold mean that no other holder of the lock can change the
    // value or a limit between them.
    EXPECT_EQ(watch.plainReads, 3);
    EXPECT_EQ(watch.lockedReads, 0);
    expectLockReleased();
  }
}

TEST_F(WrapperTest, OneStateValueIsOneLockedRead) {
  put(IST_disp_enab, 0, uint8_t(0));
  // Suffix 3 selects element 2, as suffixes count from 1.
  put(IST_fpUnits, 2, int32_t(3));
  Se_Fop f = request({3});
  EXPECT_EQ(W_tw_enable(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.u8[0], 0);
  EXPECT_EQ(W_tw_units(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.i32[0], 3);
  EXPECT_EQ(seen.sfx, &sfx);
  // One locked read for each of the two wrappers, and no explicit hold.
  EXPECT_EQ(watch.lockedReads, 2);
  EXPECT_EQ(watch.plainReads, 0);
  EXPECT_EQ(watch.locks, 0);
  EXPECT_EQ(seen.depthAtCall, 0);
  expectLockReleased();
}

TEST_F(WrapperTest, TwoDimensionalElementsFollowTheSuffixes) {
  // IST_calc_gateNumber is [4][2] and IST_calc_measMode [5][2]: suffixes (3, 2) select element
  // (3 - 1) * 2 + (2 - 1) = 5 of both.
  put(IST_calc_gateNumber, 5, uint8_t(4));
  put(IST_calc_measMode, 5, int32_t(2));
  // Takes no suffix: the number of channels is read from element 0 while the other two reads
  // follow (3, 2).
  put(IST_number_of_channels, 0, uint8_t(1));
  Se_Fop f = request({3, 2});
  EXPECT_EQ(W_tw_gate(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.u8[0], 4);
  EXPECT_EQ(seen.i32[0], 2);
  EXPECT_EQ(seen.u8[1], 1);
  EXPECT_EQ(watch.locks, 1);
  expectLockReleased();
}

TEST_F(WrapperTest, SuffixBeyondTheParameterAnswersOutOfRangeWithoutHandlerOrLock) {
  // Each row reaches a different range check. With (5, 1) the gate number has no fifth row
  // although the mode has. With (1, 3) the flattened element would be 0 * 2 + 2 = 2, which exists,
  // so each index has to be checked by itself. Suffix 0 would give element -1.
  struct Row {
    const char* what;
    HapCode (*wrapper)(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**);
    std::initializer_list<uint16_t> suffixes;
  };
  const Row rows[] = {
      {"one locked read", W_tw_units, {5}},           // IST_fpUnits has 4 elements
      {"lock hold, first read", W_tw_meterLow_q, {3}},  // IST_disp_wind_met_low has 2
      {"lock hold, second read", W_tw_gate, {5, 1}},  // gate number [4][2], mode [5][2]
      {"lock hold, second index", W_tw_gate, {1, 3}},
      {"suffix 0", W_tw_units, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    seen = Seen{};
    Scpi_ParmValue result{};
    Scpi_ParmValue* results[] = {&result};
    Se_Fop f = request(r.suffixes);
    EXPECT_EQ(r.wrapper(is, group, &f, results), hap_subopOutOfRange);
    EXPECT_EQ(seen.calls, 0);
    // Zero locks and reads means that the suffixes are checked before the lock is taken, so the
    // early return has no hold to give back.
    EXPECT_EQ(watch.locks + watch.plainReads + watch.lockedReads, 0);
    expectLockReleased();
  }
}

TEST_F(WrapperTest, ResultMembersAndBlocksOfEachRecord) {
  Scpi_ParmValue r[5]{};
  static const uint8_t given[] = "given";
  r[3].lead.blockLength = 5;  // what the caller put there is what the handler sees
  r[3].data.bytes = given;
  Scpi_ParmValue* results[] = {&r[0], &r[1], &r[2], &r[3], &r[4]};
  Se_Fop f = request({1});
  EXPECT_EQ(W_tw_results_q(is, group, &f, results), hap_OK);
  EXPECT_EQ(seen.f64Ptr, &r[0].data.number.wide.f64);
  EXPECT_EQ(seen.i32Ptr, &r[1].lead.enumValue);
  EXPECT_EQ(seen.textPtr, &r[2].data.text);
  EXPECT_EQ(seen.block.data, given);
  // The block makes a round trip: the handler saw the 5 bytes the caller had put in the record,
  // and its own 4-byte block is stored there after the call.
  EXPECT_EQ(r[3].lead.blockLength, 4u);
  EXPECT_EQ(std::memcmp(r[3].data.bytes, "four", 4), 0);
  EXPECT_EQ(r[4].lead.blockLength, 5u);
  EXPECT_EQ(std::memcmp(r[4].data.bytes, "five!", 5), 0);
}

TEST_F(WrapperTest, BlockAnswerOfAHandlerWithoutResult) {
  Scpi_ParmValue r{};
  Scpi_ParmValue* results[] = {&r};
  Se_Fop f = request({2});
  // The handler returns nothing, so the wrapper supplies hap_OK itself.
  EXPECT_EQ(W_tw_feed_q(is, group, &f, results), hap_OK);
  EXPECT_EQ(seen.sfx, &sfx);
  EXPECT_EQ(r.lead.blockLength, 7u);
  EXPECT_EQ(std::memcmp(r.data.bytes, "\"SENS1\"", 7), 0);
  // Without a result area the handler still runs and nothing is stored.
  EXPECT_EQ(W_tw_feed_q(is, group, &f, nullptr), hap_OK);
  EXPECT_EQ(seen.calls, 2);
}

TEST_F(WrapperTest, ConstantsPassTheirValues) {
  Scpi_ParmValue p1 = f64Value(-0.125);
  Se_Fop f = request({1}, {&p1});
  EXPECT_EQ(W_tw_consts(is, group, &f, nullptr), hap_OK);
  // The first five values are those written in the sample row; only -0.125 at the end comes from
  // the request.
  EXPECT_EQ(seen.i32[0], 0);
  EXPECT_EQ(seen.i8, -1);
  EXPECT_EQ(seen.u16, 0x10);
  EXPECT_EQ(seen.f64[0], 2.5);
  EXPECT_EQ(seen.f32, 7.0f);
  EXPECT_EQ(seen.f64[1], -0.125);
}

TEST_F(WrapperTest, PatternRowMakesOneWrapperPerMember) {
  Scpi_ParmValue r{};
  Scpi_ParmValue* results[] = {&r};
  Se_Fop f = request({1});
  // A code other than hap_OK shows that both wrappers pass on their handler's result.
  handlerResult = hap_systemError;
  EXPECT_EQ(W_tw_fam_oper_c(is, group, &f, results), hap_systemError);
  EXPECT_EQ(seen.handler, "tw_fam_oper_c");
  EXPECT_EQ(W_tw_fam_ques_c(is, group, &f, results), hap_systemError);
  EXPECT_EQ(seen.handler, "tw_fam_ques_c");
  EXPECT_EQ(seen.handles[0], &groupObjects[6]);
  EXPECT_EQ(seen.u16Ptr, &r.data.number.narrow.u16);
}

TEST_F(WrapperTest, NullRequestGroupAndResultsReachTheHandlerAsNull) {
  // The evaluator's end-of-message call passes no request and no result area.
  EXPECT_EQ(W_tw_handles(is, nullptr, nullptr, nullptr), hap_OK);
  // With no group there is nothing to look a handle up in, so null is passed on and the handler
  // still runs.
  EXPECT_EQ(seen.handles[1], nullptr);
  EXPECT_EQ(seen.handles[6], nullptr);
  // The handler writes through its two block pointers even here, so this call also shows that the
  // wrapper has blocks of its own to offer.
  EXPECT_EQ(W_tw_results_q(is, group, nullptr, nullptr), hap_OK);
  EXPECT_EQ(seen.f64Ptr, nullptr);
  EXPECT_EQ(seen.textPtr, nullptr);
  // Without suffixes an indexed read takes element 0.
  put(IST_fpUnits, 0, int32_t(2));
  // A missing request differs from a suffix of 0: this reads element 0, while an explicit 0
  // answers hap_subopOutOfRange.
  EXPECT_EQ(W_tw_units(is, group, nullptr, nullptr), hap_OK);
  EXPECT_EQ(seen.i32[0], 2);
  EXPECT_EQ(seen.sfx, nullptr);
  expectLockReleased();
}

}  // namespace
