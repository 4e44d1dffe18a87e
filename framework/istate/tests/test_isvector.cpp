// The state vector over the instrument's generated table: access, indexing, preset, region images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/savrcl.h"
#include "generated/params/istate_params.h"
#include "src/fpanel/fpgroup.h"

namespace {
// Tests the state vector over the generated table inst_istate, with a stub front-panel engine. The
// fixture opens, starts and presets a fresh vector for each of its tests and counts notifications
// by two routes: block signals end in countSignal, the registered callback in onChange. Bulk tests
// write offDefault values to the elements and compare them through get, or through snapshot, which
// joins the raw blocks. Image tests save into a byte vector, change the image or the state, and
// recall; a refused image must leave the snapshot as it was.
int nvramSignals = 0;
int ramSignals = 0;
const Is_IdStruct* lastSignalled = nullptr;

// The front-panel engine as the blocks' change signals reach it: the service call that would
// couple the changed parameter's objects counts the signal instead, under the block's signal.
HapCode countSignal(Fp2_Handle*, Fp2_ServiceFn, void* argument) {
  const auto* d = static_cast<const Is_IdStruct*>(argument);
  // The block is told by its signal function, so a signal from any block other than those using
  // istate_ramFPGroupSignal is counted as nvram.
  ++(d->block->signal == istate_ramFPGroupSignal ? ramSignals : nvramSignals);
  lastSignalled = d;
  return hap_OK;
}
uint8_t keepServiceBits(Fp2_Handle*, uint8_t) { return 0; }
// All slots start null and SetUp fills only setServiceBits and serviceCall, so a signal path that
// needs another slot must have it filled there first.
Fp2_Handle engine{};
}  // namespace

namespace {

// The order matters to the IsvectorStart test, which registers the first four names and expects
// the start to fail for want of the fifth.
const char* const kGroups[] = {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle",
                               "ramFPHandle", "ramNonFPHandle"};

const Is_IdStruct* parm(uint16_t id) { return inst_istate.parms->parms[id]; }

// A value for element e of d that differs from its default (and from other elements' values).
std::vector<unsigned char> offDefault(const Is_IdStruct* d, int e) {
  // Starts from the element's default, so that each case below can derive a value that is sure to
  // differ from it.
  std::vector<unsigned char> v(d->size);
  std::memcpy(v.data(),
              static_cast<const unsigned char*>(d->block->defaults) + d->offset + d->size * e,
              d->size);
  // Writes sizeof x bytes, so the cast in each case decides how many bytes change and must agree
  // with the parameter's size.
  auto put = [&](auto x) { std::memcpy(v.data(), &x, sizeof x); };
  auto get = [&](auto x) {
    std::memcpy(&x, v.data(), sizeof x);
    return x;
  };
  switch (d->type) {
    // Turns 0 into 1 and 1 into 0. With only two values, elements of one parameter can come out
    // equal here.
    case nox_BOOLEAN: put(uint8_t(1 - get(uint8_t()))); break;
    case nox_I8:
    // The mask is never zero, so the result differs from the default: for default 0, element 0
    // gives 0x81 and element 4 gives 0x85.
    case nox_U8: put(uint8_t(get(uint8_t()) ^ (0x80 | (e + 1)))); break;
    case nox_I16:
    // The bit 0x0100 puts a change in the high byte as well, so a value stored with its bytes
    // exchanged shows up. Default 0 and element 2 give 0x0103.
    case nox_U16: put(uint16_t(get(uint16_t()) ^ (0x0100 | (e + 1)))); break;
    case nox_I32:
    case nox_U32:
    // Mixing in the id makes values differ between parameters too: id 5, element 1 and default 0
    // give 0x01000502.
    case nox_ENUM: put(uint32_t(get(uint32_t()) ^ (0x01000000u | (uint32_t(d->id) << 8) | (e + 1)))); break;
    case nox_F32: {
      const float f = get(float());
      // A zero default cannot be changed by scaling, so it gets a value built from id and element,
      // such as 0.5 + 7 + 1 = 8.5. Another default is negated and scaled: 2 at element 1 becomes
      // -4.
      put(f == 0 ? 0.5f + d->id + e : -f * (1.0f + e));
      break;
    }
    case nox_F64: {
      const double f = get(double());
      put(f == 0 ? 0.5 + d->id + e : -f * (1.0 + e));
      break;
    }
    case nox_I64: {
      uint32_t w[2];
      std::memcpy(w, v.data(), 8);
      // Both words are changed, the second by element number, so a value whose words were
      // exchanged or half copied would not compare equal.
      w[0] ^= 0x01020304u;
      w[1] ^= uint32_t(e + 1);
      std::memcpy(v.data(), w, 8);
      break;
    }
    case nox_STRING:
      // The whole field is zeroed first because the tests compare all d->size bytes, those after
      // the NUL included. Parameter 12, element 0 holds "v12.0", cut short if the field is
      // smaller.
      std::fill(v.begin(), v.end(), 0);
      std::snprintf(reinterpret_cast<char*>(v.data()), d->size, "v%u.%d", d->id, e);
      break;
    // A type in the table without a case here fails the test instead of silently keeping its
    // default.
    default: ADD_FAILURE() << "type " << int(d->type);
  }
  return v;
}

class IsvectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nvramSignals = ramSignals = 0;
    lastSignalled = nullptr;
    // The stub must be in place before the first set, since a block's change signal reaches the
    // engine through fp2Handle.
    engine.setServiceBits = keepServiceBits;
    engine.serviceCall = countSignal;
    fp2Handle = &engine;
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    h = is_open(mm, &inst_istate);
    ASSERT_NE(h, nullptr);
    // One manager serves all groups; start fails as long as any group that has a block lacks one.
    for (const char* g : kGroups) ASSERT_EQ(h->registerHandle(h, g, mm), hap_OK);
    ASSERT_EQ(h->start(h), hap_OK);
    ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
    // Passing this as the argument lets the static onChange find the fixture that is running.
    ASSERT_EQ(h->registerFunction(h, "istateSignal", reinterpret_cast<Nox_Function>(onChange),
                                  this),
              hap_OK);
    sr = savRcl_open(mm);
    ASSERT_NE(sr, nullptr);
  }
  void TearDown() override {
    // Each handle is tested because a failed ASSERT in SetUp still leads here. The manager is
    // closed last, as the others allocated from it.
    if (sr) sr->head.close(sr);
    if (h) h->head.close(h);
    if (mm) mm->close(mm);
    fp2Handle = nullptr;
  }

  static void onChange(Is_Handle*, const Is_IdStruct* d, void* self) {
    auto* t = static_cast<IsvectorTest*>(self);
    ++t->callbacks;
    t->lastChanged = d;
  }

  // Every block, concatenated in block order.
  std::vector<unsigned char> snapshot() {
    std::vector<unsigned char> all;
    // Reads whole blocks, so bytes that belong to no parameter are compared as well, and a write
    // past the end of an element is noticed.
    for (int b = 0; b < inst_istate.blockCount; ++b) {
      const Is_GroupStruct* g = inst_istate.blockList.blocks[b];
      std::vector<unsigned char> bytes(g->size);
      EXPECT_EQ(h->readBlock(h, g, bytes.data()), hap_OK);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }

  void forEachElement(const std::function<void(const Is_IdStruct*, int)>& f) {
    // Covers every id below IS_PARAMETER_COUNT and each of its elements, so parameters added to
    // the table are tested without a change here.
    for (uint16_t id = 0; id < IS_PARAMETER_COUNT; ++id)
      for (int e = 0; e < is_elementCount(parm(id)); ++e) f(parm(id), e);
  }

  void setEveryElementOffDefault() {
    forEachElement([&](const Is_IdStruct* d, int e) {
      const auto v = offDefault(d, e);
      // Inside the lambda a failed ASSERT leaves only this call of it; the remaining elements are
      // still set.
      ASSERT_EQ(h->set(h, d, v.data(), e, d->type), hap_OK) << d->id;
    });
  }

  // Every element reads back (through get) as offDefault gives it.
  void expectEveryElementOffDefault() {
    forEachElement([&](const Is_IdStruct* d, int e) {
      std::vector<unsigned char> out(d->size);
      ASSERT_EQ(h->get(h, d, out.data(), e, d->type), hap_OK);
      EXPECT_EQ(out, offDefault(d, e)) << "id " << d->id << " element " << e;
    });
  }

  std::vector<unsigned char> save(const Is_RegionStruct* region, bool delta = false) {
    // Larger than any image these tests make; the vector is cut to the length that endWrite
    // reports.
    std::vector<unsigned char> buffer(16384);
    EXPECT_EQ(sr->beginWrite(sr, buffer.data(), uint32_t(buffer.size())), hap_OK);
    EXPECT_EQ(delta ? h->regionSaveDelta(h, region, sr, 0) : h->regionSave(h, region, sr, 0),
              hap_OK);
    const uint32_t n = sr->endWrite(sr);
    // A length of 0 would mean that the image could not be finished.
    EXPECT_GT(n, 0u);
    buffer.resize(n);
    return buffer;
  }

  // The image must outlive the reads that follow (endRead).
  HapCode recall(const Is_RegionStruct* region, std::vector<unsigned char>& image,
                 bool delta = false) {
    EXPECT_EQ(sr->beginRead(sr, image.data(), uint32_t(image.size())), hap_OK);
    // Leaves the read open: a test that wants the closing check calls endRead itself, as the
    // region operation does not include it.
    return delta ? h->regionRecallDelta(h, region, sr) : h->regionRecall(h, region, sr);
  }

  MemMgr* mm = nullptr;
  Is_Handle* h = nullptr;
  SavRcl_Handle* sr = nullptr;
  int callbacks = 0;
  const Is_IdStruct* lastChanged = nullptr;
};

// ---- module ----

int infoVersion400(const void*) { return 400; }
// Same major number, later minor one, so the table is still accepted.
int infoVersion320(const void*) { return 320; }

TEST(IsvectorOpen, ChecksTheTableMajorVersion) {
  struct Case {
    Nox_InfoVersionOp version;
    bool opens;
  };
  const Case cases[] = {{inst_istate.head.version, true}, {infoVersion320, true},
                        {infoVersion400, false}};
  MemMgr* mm = os_memMgrOpen();
  for (const Case& c : cases) {
    // A copy of the table with another version function. The handle keeps a pointer to it, so the
    // handle is closed before this copy goes out of scope.
    Is_Info info = inst_istate;
    info.head.version = c.version;
    Is_Handle* h = is_open(mm, &info);
    EXPECT_EQ(h != nullptr, c.opens);
    if (h) h->head.close(h);
  }
  EXPECT_EQ(is_open(nullptr, &inst_istate), nullptr);
  EXPECT_EQ(is_open(mm, nullptr), nullptr);
  mm->close(mm);
}

TEST_F(IsvectorTest, VersionAndUnusedSlots) {
  EXPECT_EQ(h->head.version(h), 310);
  // The reserved and unused slots hold a function that answers hap_systemError, so calling one is
  // an error result and not a jump through null.
  for (auto op : h->head.reserved) EXPECT_EQ(op(h), hap_systemError);
  for (auto op : h->unused34to41) EXPECT_EQ(op(h, 1, 2), hap_systemError);
}

// Works without the fixture, whose SetUp registers all managers and would hide the failures looked
// for here.
TEST(IsvectorStart, FailsUntilEveryGroupHasAManager) {
  MemMgr* mm = os_memMgrOpen();
  Is_Handle* h = is_open(mm, &inst_istate);
  ASSERT_NE(h, nullptr);
  double v = 0;
  EXPECT_EQ(h->get(h, IST_trig_delay, &v, 0, nox_F64), hap_fail);  // nothing allocated yet
  EXPECT_EQ(h->start(h), hap_fail);
  // With four of five managers present the start gives out part way; the blocks it did allocate
  // are kept for the successful start below.
  for (int g = 0; g < 4; ++g) h->registerHandle(h, kGroups[g], mm);
  EXPECT_EQ(h->start(h), hap_fail);  // ramNonFPHandle still missing
  EXPECT_EQ(h->registerHandle(h, "ramNonFPHandle", mm), hap_OK);
  EXPECT_EQ(h->start(h), hap_OK);
  EXPECT_EQ(h->init(h, nullptr, 0), hap_OK);
  // Reads element 1 rather than 0, to show that init presets the later elements of an array too.
  EXPECT_EQ(h->get(h, IST_trig_holdoff, &v, 1, nox_F64), hap_OK);
  EXPECT_EQ(v, 1e-06);
  h->head.close(h);
  mm->close(mm);
}

TEST_F(IsvectorTest, NamedHandlesAndFunctions) {
  int cargo = 0;
  EXPECT_EQ(h->registerHandle(h, "cargo", &cargo), hap_OK);
  EXPECT_EQ(h->getHandle(h, "cargo"), &cargo);
  // Null clears the cargo, while the same null for a group name is refused a few lines below.
  EXPECT_EQ(h->registerHandle(h, "cargo", nullptr), hap_OK);
  EXPECT_EQ(h->getHandle(h, "cargo"), nullptr);
  EXPECT_EQ(h->registerHandle(h, "noSuchName", mm), hap_fail);
  EXPECT_EQ(h->registerHandle(h, "nvramFPHandle", nullptr), hap_fail);
  EXPECT_EQ(h->getHandle(h, "ramFPHandle"), mm);
  EXPECT_EQ(h->getHandle(h, "noSuchName"), nullptr);

  void* arg = nullptr;
  EXPECT_EQ(h->getFunction(h, "istateSignal", &arg), reinterpret_cast<Nox_Function>(onChange));
  EXPECT_EQ(arg, this);
  // isv_stdCopy is there from the open, since nothing in the fixture registers a copy function.
  EXPECT_EQ(h->getFunction(h, "istateCopy", nullptr), reinterpret_cast<Nox_Function>(isv_stdCopy));
  EXPECT_EQ(h->getFunction(h, "other", &arg), nullptr);
  EXPECT_EQ(h->registerFunction(h, "other", nullptr, nullptr), hap_fail);
}

TEST_F(IsvectorTest, SmallQueries) {
  EXPECT_EQ(h->size(h, IST_lanHostNameStr), 15u);
  EXPECT_EQ(h->size(h, nullptr), 0u);
  EXPECT_EQ(h->dataType(h, IST_trig_count), nox_U16);
  EXPECT_EQ(h->dataType(h, nullptr), 255);
  EXPECT_EQ(h->isKnown(h, IST_placeHolder), 1);
  EXPECT_EQ(h->isKnown(h, nullptr), 0);
  // A copy with the first id past the table. The lookup goes by id, so the changed id is what
  // makes it unknown.
  Is_IdStruct stranger = *IST_placeHolder;
  stranger.id = IS_PARAMETER_COUNT;
  EXPECT_EQ(h->isKnown(h, &stranger), 0);
  EXPECT_NE(h->getLock(h), nullptr);
}

// ---- indexing ----

TEST_F(IsvectorTest, IndexFromSuffixes) {
  // The 2 by 4 parameter shows the row order: {2, 3} is (2 - 1) * 4 + (3 - 1) = 6, and {2, 4} is
  // 7, the last element. The refused rows go one step outside a single dimension, below it or
  // above it.
  struct Case {
    const Is_IdStruct* d;
    std::vector<uint16_t> suffixes;  // empty: none given
    int32_t element;
  };
  const Case cases[] = {
      {IST_sense_timeGatingStart, {1, 1}, 0},
      {IST_sense_timeGatingStart, {2, 3}, 6},
      {IST_sense_timeGatingStart, {2, 4}, 7},
      {IST_sense_timeGatingStart, {1, 4}, 3},
      {IST_sense_timeGatingStart, {3, 1}, -1},  // beyond the channel dimension
      {IST_sense_timeGatingStart, {1, 5}, -1},  // beyond the gate dimension
      {IST_sense_timeGatingStart, {0, 1}, -1},  // suffix 0
      {IST_sense_timeGatingStart, {1, 0}, -1},
      {IST_sense_timeGatingStart, {}, 0},
      {IST_calc_lim_fail, {4}, 3},
      {IST_calc_lim_fail, {5}, -1},
      {IST_calc_lim_fail, {0}, -1},
      {IST_calc_measMode, {5, 2}, 9},
      {IST_calc_measMode, {6, 1}, -1},
      {IST_cf_tableOnOffChA, {21}, 20},
      {IST_cf_tableOnOffChA, {22}, -1},
      {IST_trig_output, {7, 7}, 0},  // a scalar ignores suffixes
  };
  for (const Case& c : cases) {
    // An empty list is passed as a null pointer, which asks for element 0.
    const uint16_t* s = c.suffixes.empty() ? nullptr : c.suffixes.data();
    EXPECT_EQ(h->indexFromSuffixes(h, c.d, s), c.element)
        << c.d->id << " suffixes " << ::testing::PrintToString(c.suffixes);
  }
  const uint16_t one[] = {1, 1};
  EXPECT_EQ(h->indexFromSuffixes(nullptr, IST_sense_timeGatingStart, one), -1);
}

TEST_F(IsvectorTest, IndexFromIndices) {
  // Indices count from 0, so 1, 2 means the same element as suffixes {2, 3}: 1 * 4 + 2 = 6.
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, 1, 2), 6);
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, 0, 0), 0);
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, 1, 3), 7);
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, 2, 0), -1);
  // The sum 0 * 4 + 4 = 4 would be an element of the second channel, so only the test of each
  // dimension can refuse it.
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, 0, 4), -1);
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 2, -1, 0), -1);
  EXPECT_EQ(h->indexFromIndices(h, IST_sense_timeGatingStart, 1, 1), -1);  // wrong count
  EXPECT_EQ(h->indexFromIndices(h, IST_calc_lim_fail, 1, 3), 3);
  // Here the two index functions differ: suffixes on a scalar are ignored and give 0.
  EXPECT_EQ(h->indexFromIndices(h, IST_trig_output, 0), -1);  // scalar: no dimension record
  EXPECT_EQ(h->indexFromIndices(nullptr, IST_calc_lim_fail, 1, 0), -1);
}

// ---- get, set, copy, reset ----

TEST_F(IsvectorTest, SetStoresAndNotifiesOnce) {
  const double v = 0.25;
  // Writes element 1 so that a set that ignored the element number would show in element 0, which
  // is read back next.
  ASSERT_EQ(h->set(h, IST_trig_delay, &v, 1, nox_F64), hap_OK);
  double out = 0;
  ASSERT_EQ(h->get(h, IST_trig_delay, &out, 1, nox_F64), hap_OK);
  EXPECT_EQ(out, 0.25);
  ASSERT_EQ(h->get(h, IST_trig_delay, &out, 0, nox_F64), hap_OK);
  EXPECT_EQ(out, 0.0);  // the other element is untouched
  EXPECT_EQ(nvramSignals, 1);
  EXPECT_EQ(lastSignalled, IST_trig_delay);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(lastChanged, IST_trig_delay);

  // A block without a change signal still reaches the change callback.
  const int32_t n = 77;
  ASSERT_EQ(h->set(h, IST_zeroSetIterations, &n, 0, nox_I32), hap_OK);
  EXPECT_EQ(nvramSignals, 1);
  EXPECT_EQ(callbacks, 2);
  // The volatile front-panel block has its own signal.
  ASSERT_EQ(h->set(h, IST_ist_channel, &n, 0, nox_I32), hap_OK);
  EXPECT_EQ(ramSignals, 1);
}

TEST_F(IsvectorTest, SetOfTheStoredValueIsNoChange) {
  const double stored = 1e-06;  // IST_trig_holdoff's default
  // The accessor's set must clear the changed flag for this to hold, because isv_set otherwise
  // notifies after every store.
  EXPECT_EQ(h->set(h, IST_trig_holdoff, &stored, 0, nox_F64), hap_OK);
  EXPECT_EQ(nvramSignals, 0);
  EXPECT_EQ(callbacks, 0);
}

TEST_F(IsvectorTest, RefusesWrongTypeAndElementsOutsideTheParameter) {
  // Raw bytes of all blocks, taken so that a refused call that wrote anywhere is found, also in a
  // neighbouring parameter.
  const auto before = snapshot();
  struct Case {
    const Is_IdStruct* d;
    int32_t element;
    uint8_t type;
  };
  const Case cases[] = {
      {IST_trig_delay, 0, nox_F32},             // type differs
      {IST_trig_count, 0, nox_I16},             // u16 named as i16
      {IST_sense_timeGatingStart, 8, nox_F64},  // one past the last element
      {IST_sense_timeGatingStart, -1, nox_F64}, // a refused suffix passed on
      {IST_calc_lim_fail, 4, nox_BOOLEAN},      // would reach IST_calc_lim_fco
      {IST_trig_output, 1, nox_BOOLEAN},        // scalar
      {IST_placeHolder, 1, nox_U8},             // past the end of the last block
  };
  // Every byte is 1, so the value can serve for each type in the cases and a stray write of any
  // width leaves a mark.
  const uint64_t value = 0x0101010101010101ull;
  for (const Case& c : cases) {
    // A pattern that get must leave alone when it refuses.
    uint64_t out = 0x5555;
    EXPECT_EQ(h->set(h, c.d, &value, c.element, c.type), hap_fail) << c.d->id;
    EXPECT_EQ(h->get(h, c.d, &out, c.element, c.type), hap_fail) << c.d->id;
    EXPECT_EQ(out, 0x5555u);
    // reset takes no type, so the rows that are wrong only in type, with element 0, succeed. They
    // store a default over itself, which is why the snapshot and the counters below still hold.
    EXPECT_EQ(h->reset(h, c.d, c.element), c.element == 0 ? hap_OK : hap_fail);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(nvramSignals, 0);

  EXPECT_EQ(h->set(h, nullptr, &value, 0, nox_F64), hap_fail);
  EXPECT_EQ(h->set(h, IST_trig_delay, nullptr, 0, nox_F64), hap_fail);
  EXPECT_EQ(h->get(h, IST_trig_delay, nullptr, 0, nox_F64), hap_fail);
  double sink = 0;
  EXPECT_EQ(h->lockedGet(nullptr, IST_trig_delay, &sink, 0, nox_F64), hap_fail);
  // The block number agrees with a real block, but the table holds another address, and blockIndex
  // compares addresses.
  Is_GroupStruct strangerBlock = *GROUP_nvramFPGroup;  // same number, not in the table
  Is_IdStruct stranger = *IST_trig_delay;
  stranger.block = &strangerBlock;
  EXPECT_EQ(h->set(h, &stranger, &value, 0, nox_F64), hap_fail);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(IsvectorTest, FloatAndStringChangeTests) {
  struct Case {
    double value;
    bool changes;
  };
  // The rows depend on each other, as each set starts from what the last one left. -0.0 equals the
  // preset 0.0 and is no change, while NaN equals nothing, not even a stored NaN, so the second
  // NaN is a change again.
  const Case cases[] = {{-0.0, false}, {std::numeric_limits<double>::quiet_NaN(), true},
                        {std::numeric_limits<double>::quiet_NaN(), true}, {0.0, true}};
  for (const Case& c : cases) {
    const int before = callbacks;
    EXPECT_EQ(h->set(h, IST_trig_delay, &c.value, 0, nox_F64), hap_OK);
    EXPECT_EQ(callbacks - before, c.changes ? 1 : 0) << c.value;
  }
  double out = 1;
  h->get(h, IST_trig_delay, &out, 0, nox_F64);
  EXPECT_FALSE(std::signbit(out));  // -0.0 left +0.0 stored

  char text[32] = {};
  // Twenty characters for a field of 15 bytes: the set succeeds and cuts the text rather than
  // refusing it.
  ASSERT_EQ(h->set(h, IST_lanHostNameStr, "ABCDEFGHIJKLMNOPQRST", 0, nox_STRING), hap_OK);
  ASSERT_EQ(h->get(h, IST_lanHostNameStr, text, 0, nox_STRING), hap_OK);
  EXPECT_STREQ(text, "ABCDEFGHIJKLMN");  // size 15: 14 characters and a NUL
}

TEST_F(IsvectorTest, StringReadOfAnUnterminatedElementIsTerminated) {
  // A recalled image can hold a field without its NUL.
  unsigned char* memory = static_cast<unsigned char*>(h->blocks[7]);
  std::memset(memory + IST_lanIpAddressStr->offset, 'x', IST_lanIpAddressStr->size);
  // One byte more than the 16-byte field, so that the last byte can show a write past its end.
  char out[17];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(h->get(h, IST_lanIpAddressStr, out, 0, nox_STRING), hap_OK);
  EXPECT_EQ(std::string(out), std::string(15, 'x'));
  EXPECT_EQ(out[16], '#');  // nothing written past the field's size
}

TEST_F(IsvectorTest, ResetRestoresTheDefaultOfThatElement) {
  const double v[2] = {7.5, 8.5};
  // Two neighbouring elements with different defaults, 0.0001 and 0.0, so a reset that took the
  // default of the wrong element would be seen.
  h->set(h, IST_sense_timeGatingLength, &v[0], 4, nox_F64);
  h->set(h, IST_sense_timeGatingLength, &v[1], 5, nox_F64);
  // Cleared because the two sets above were changes themselves.
  callbacks = 0;
  ASSERT_EQ(h->reset(h, IST_sense_timeGatingLength, 4), hap_OK);
  double out = 0;
  h->get(h, IST_sense_timeGatingLength, &out, 4, nox_F64);
  EXPECT_EQ(out, 0.0001);
  h->get(h, IST_sense_timeGatingLength, &out, 5, nox_F64);
  EXPECT_EQ(out, 8.5);
  EXPECT_EQ(callbacks, 1);
  // The element already holds its default, so the copy reports no change and the count stays at 1.
  ASSERT_EQ(h->lockedReset(h, IST_sense_timeGatingLength, 4), hap_OK);  // already at default
  EXPECT_EQ(callbacks, 1);
  ASSERT_EQ(h->reset(h, IST_sense_timeGatingLength, 5), hap_OK);
  h->get(h, IST_sense_timeGatingLength, &out, 5, nox_F64);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(callbacks, 2);
}

TEST_F(IsvectorTest, CopyBetweenParameters) {
  const double low = 2e-9;
  h->set(h, IST_calc_lim_low, &low, 2, nox_F64);
  callbacks = 0;
  // The element numbers differ on purpose: a copy that used one number for both sides would store
  // the wrong limit.
  ASSERT_EQ(h->copy(h, IST_calc_lim_upp, 3, IST_calc_lim_low, 2), hap_OK);
  double out = 0;
  h->get(h, IST_calc_lim_upp, &out, 3, nox_F64);
  EXPECT_EQ(out, 2e-9);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(lastChanged, IST_calc_lim_upp);
  ASSERT_EQ(h->lockedCopy(h, IST_calc_lim_upp, 3, IST_calc_lim_low, 2), hap_OK);
  EXPECT_EQ(callbacks, 1);  // same value: no change

  EXPECT_EQ(h->copy(h, IST_calc_lim_upp, 0, IST_calc_lim_state, 0), hap_fail);  // f64 <- bool
  // Element 4 is one past the end, tried here for the destination and in the next line for the
  // source.
  EXPECT_EQ(h->copy(h, IST_calc_lim_upp, 4, IST_calc_lim_low, 0), hap_fail);
  EXPECT_EQ(h->copy(h, IST_calc_lim_upp, 0, IST_calc_lim_low, 4), hap_fail);

  // Texts of different sizes: a 24-character text into a 15-byte field, and a short field into
  // a long one without reading past the source.
  ASSERT_EQ(h->set(h, IST_editFileName, "ABCDEFGHIJKLMNOPQRSTUVWX", 0, nox_STRING), hap_OK);
  ASSERT_EQ(h->copy(h, IST_editTableName, 0, IST_editFileName, 0), hap_OK);
  char text[80] = {};
  h->get(h, IST_editTableName, text, 0, nox_STRING);
  EXPECT_STREQ(text, "ABCDEFGHIJKLMN");
  // The source field is shorter than the destination, so the text must be ended by the copy
  // itself.
  ASSERT_EQ(h->copy(h, IST_det_identity, 0, IST_editTableName, 0), hap_OK);
  h->get(h, IST_det_identity, text, 0, nox_STRING);
  EXPECT_STREQ(text, "ABCDEFGHIJKLMN");
}

// ---- preset ----

TEST_F(IsvectorTest, PresetRestoresEveryDefault) {
  // Without this the presets made by SetUp would make the test pass even if init did nothing.
  setEveryElementOffDefault();
  // The sets above were notified, so the counters start afresh to show that init notifies nothing.
  callbacks = nvramSignals = 0;
  ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(nvramSignals, 0);
  forEachElement([&](const Is_IdStruct* d, int e) {
    std::vector<unsigned char> out(d->size), def(d->size);
    ASSERT_EQ(h->get(h, d, out.data(), e, d->type), hap_OK);
    std::memcpy(def.data(),
                static_cast<const unsigned char*>(d->block->defaults) + d->offset + d->size * e,
                d->size);
    EXPECT_EQ(out, def) << "id " << d->id << " element " << e;
  });
  // A reserved argument other than 0 is refused.
  EXPECT_EQ(h->init(h, nullptr, 1), hap_fail);
}

TEST_F(IsvectorTest, PresetOfARegionLeavesOtherBlocks) {
  setEveryElementOffDefault();
  ASSERT_EQ(h->init(h, REG_ramRegion, 0), hap_OK);
  for (int b = 0; b < inst_istate.blockCount; ++b) {
    const Is_GroupStruct* g = inst_istate.blockList.blocks[b];
    std::vector<unsigned char> bytes(g->size);
    h->readBlock(h, g, bytes.data());
    const bool atDefaults = std::memcmp(bytes.data(), g->defaults, g->size) == 0;
    // Works in both directions: the two ram blocks must be at their defaults, and each other block
    // must not be.
    EXPECT_EQ(atDefaults, g == GROUP_ramFPGroup || g == GROUP_ramNonFPGroup) << b;
  }
}

// ---- region images ----

class IsvectorImageTest : public IsvectorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IsvectorImageTest, SaveThenRecallRoundTripsEveryParameter) {
  const bool delta = GetParam();
  setEveryElementOffDefault();
  const auto saved = snapshot();
  auto image = save(nullptr, delta);
  // Puts the state back to its defaults, so what is found afterwards can only come from the image.
  ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  callbacks = nvramSignals = 0;
  ASSERT_EQ(recall(nullptr, image, delta), hap_OK);
  EXPECT_EQ(sr->endRead(sr), hap_OK);  // the image's own closing check follows the region
  // Checks the values through get; the snapshot after it checks the raw bytes, those between
  // parameters included.
  expectEveryElementOffDefault();
  EXPECT_EQ(snapshot(), saved);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(nvramSignals, 0);
}

TEST_P(IsvectorImageTest, SaveLeavesTheBlocksUnchanged) {
  const double v = 3.5;
  h->set(h, IST_editTableCf, &v, 0, nox_F64);
  const auto before = snapshot();
  // A save swaps and, in the delta form, combines bytes with the defaults. This shows that it
  // works on a copy and not on the live block.
  save(REG_nvramRegion, GetParam());
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(PlainAndDelta, IsvectorImageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Delta" : "Plain"; });

TEST_F(IsvectorTest, ImageIsBigEndianWhateverTheHost) {
  struct Case {
    const Is_IdStruct* d;
    int element;
    std::vector<unsigned char> host;      // value as the set call takes it
    std::vector<unsigned char> expected;  // its bytes in the image
  };
  auto bytesOf = [](auto x) {
    std::vector<unsigned char> v(sizeof x);
    std::memcpy(v.data(), &x, sizeof x);
    return v;
  };
  // Each word is in host order, so only the bytes inside the words are turned on a little-endian
  // host.
  const uint32_t int64Words[2] = {0x01020304u, 0x05060708u};  // Nox_Int64: high word first
  std::vector<unsigned char> int64(8);
  std::memcpy(int64.data(), int64Words, 8);
  const Case cases[] = {
      {IST_qxibAddress, 0, bytesOf(int32_t(0x01020304)), {1, 2, 3, 4}},
      {IST_sensor_cal_offset_ChA, 1, bytesOf(uint32_t(0xA1B2C3D4)), {0xA1, 0xB2, 0xC3, 0xD4}},
      {IST_ccdfExpMarker2_Xpos, 0, bytesOf(int16_t(0x0102)), {1, 2}},
      {IST_trig_count, 1, bytesOf(uint16_t(0xBEEF)), {0xBE, 0xEF}},
      {IST_editTableFreq, 0, bytesOf(1.0), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {IST_ccdf_max, 0, bytesOf(1.0f), {0x3F, 0x80, 0, 0}},
      {IST_lang_mode, 0, bytesOf(uint32_t(0x00010203)), {0, 1, 2, 3}},
      {IST_cal_auto, 1, {0}, {0}},
      {IST_editTableName, 0, {'T', 'a', 0}, {'T', 'a', 0}},
      {IST_std_freqMult64, 0, int64, {1, 2, 3, 4, 5, 6, 7, 8}},
      {IST_std_xDivisionsInt16, 0, bytesOf(int16_t(-2)), {0xFF, 0xFE}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> value = c.host;
    // A set takes d->size bytes, so a short entry such as the text "Ta" is filled up with zeros to
    // the whole field.
    value.resize(std::max<size_t>(value.size(), c.d->size), 0);
    ASSERT_EQ(h->set(h, c.d, value.data(), c.element, c.d->type), hap_OK) << c.d->id;
  }
  // A second loop, so that all values are stored before the first image is made and one that
  // spoils another is found.
  for (const Case& c : cases) {
    // A one-block region: u16 version, u16 0, u32 length, then the block's bytes.
    const Is_GroupStruct* block = c.d->block;
    const Is_GroupStruct* list[] = {block, nullptr};
    // One entry, its block list and no following node. The list must stay alive while the region
    // is in use.
    const Is_RegionStruct region = {1, list, nullptr};
    const auto image = save(&region);
    ASSERT_EQ(image.size(), 4 + 4 + block->size + 4);  // + the image's closing checksum A
    EXPECT_EQ(image[0], 0x01);
    // 0x0136 is 256 + 54 = 310, high byte first.
    EXPECT_EQ(image[1], 0x36);  // 310
    EXPECT_EQ(image[4] << 24 | image[5] << 16 | image[6] << 8 | image[7], int(block->size));
    // 8 bytes come before the block: two of version, two of zero and four of length.
    const size_t at = 8 + c.d->offset + c.d->size * c.element;
    const std::vector<unsigned char> got(image.begin() + at, image.begin() + at + c.expected.size());
    EXPECT_EQ(got, c.expected) << "id " << c.d->id;
  }
}

uint32_t bigEndian32(const std::vector<unsigned char>& image, size_t at) {
  return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 |
         image[at + 3];
}

// The image's closing checksum A: its start value plus every byte before it.
uint32_t checksumA(const std::vector<unsigned char>& image) {
  uint32_t sum = SAVRCL_CHECKSUM_A_START;
  // The last four bytes hold the sum itself and are left out.
  for (size_t i = 0; i + 4 < image.size(); ++i) sum += image[i];
  return sum;
}

TEST_F(IsvectorTest, DeltaOfARegionAtItsDefaultsIsOnlyZeroRuns) {
  const auto before = snapshot();
  const auto image = save(REG_nvramRegion, true);
  // Each block takes eight bytes whatever its size: its unpacked length and one run that covers
  // all of it. 0x0750 is 1872 and 0x04C8 is 1224.
  const std::vector<unsigned char> expected = {
      0x01, 0x36, 0x00, 0x00,                          // version 310, reserved 0
      0x00, 0x00, 0x07, 0x50, 0x00, 0x00, 0x07, 0x50,  // nvramFPGroup: 1872 zero bytes
      0x00, 0x00, 0x04, 0xC8, 0x00, 0x00, 0x04, 0xC8,  // nvramNonFPGroup: 1224 zero bytes
  };
  // The region and nothing else; then the image's closing checksum.
  ASSERT_EQ(image.size(), expected.size() + 4);
  EXPECT_EQ(std::vector<unsigned char>(image.begin(), image.begin() + expected.size()), expected);
  EXPECT_EQ(bigEndian32(image, expected.size()), checksumA(image));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(IsvectorTest, PlainImageIsTheVersionThenEachBlockAsAnItem) {
  setEveryElementOffDefault();
  const auto image = save(REG_nvramRegion);
  // Adds up to 4 + 1876 + 1228 + 4 = 3112 bytes.
  ASSERT_EQ(image.size(), 4 + (4 + 1872) + (4 + 1224) + 4u);
  EXPECT_EQ(image[0] << 8 | image[1], 310);
  EXPECT_EQ(image[2] << 8 | image[3], 0);
  EXPECT_EQ(bigEndian32(image, 4), 1872u);
  EXPECT_EQ(bigEndian32(image, 4 + 4 + 1872), 1224u);
  EXPECT_EQ(bigEndian32(image, image.size() - 4), checksumA(image));
}

TEST_F(IsvectorTest, CorruptedImageIsRefusedAndTheStateIsUnchanged) {
  setEveryElementOffDefault();
  auto image = save(REG_nvramRegion);
  ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  const double marker = 42.0;
  // Changed after the preset, so a recall that altered even part of the state before refusing
  // would lose this value.
  h->set(h, IST_editTableCf, &marker, 0, nox_F64);  // a state that differs from the image
  const auto before = snapshot();
  callbacks = 0;
  // 8 + 1872 + 4 = 1884. The four bytes before it are the second block's length.
  const size_t secondBlock = 8 + 1872 + 4;  // data of nvramNonFPGroup

  struct Case {
    const char* what;
    std::function<void(std::vector<unsigned char>&)> corrupt;
    HapCode expected;
  };
  // Shortening by 5 removes the closing checksum and one byte of data. The length cases turn 1872
  // into 1873 and 1224 into 1223. Most cases go wrong only after the first block has been read,
  // which shows that nothing is stored until the whole region is in.
  const Case cases[] = {
      {"truncated in the last block", [&](auto& im) { im.resize(secondBlock + 100); }, hap_fail},
      {"truncated by one byte", [&](auto& im) { im.resize(im.size() - 5); }, hap_fail},
      {"first block length", [&](auto& im) { im[7] += 1; }, hap_fail},
      {"last block length", [&](auto& im) { im[secondBlock - 1] -= 1; }, hap_fail},
      {"version 420", [&](auto& im) { im[0] = 0x01; im[1] = 0xA4; }, hap_systemError},
      {"only the version", [&](auto& im) { im.resize(2); }, hap_fail},
  };
  for (const Case& c : cases) {
    auto bad = image;
    c.corrupt(bad);
    // Each case starts from its own copy of the good image, and the state needs no reset between
    // cases because a refusal must not change it.
    EXPECT_EQ(recall(REG_nvramRegion, bad), c.expected) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  EXPECT_EQ(callbacks, 0);

  // A changed data byte leaves the region well formed: the image's closing check refuses it.
  for (size_t at : {size_t(8 + 5), secondBlock + 1000}) {
    auto bad = image;
    bad[at] ^= 0x10;
    // The recall succeeds and stores the altered byte; only endRead notices it, as the sum no
    // longer agrees.
    EXPECT_EQ(recall(REG_nvramRegion, bad), hap_OK) << at;
    EXPECT_EQ(sr->endRead(sr), hap_fail) << at;
  }

  // The untouched image still recalls.
  ASSERT_EQ(recall(REG_nvramRegion, image), hap_OK);
  double out = 0;
  h->get(h, IST_editTableCf, &out, 0, nox_F64);
  // The marker was set after the save, so its absence shows that the image replaced the state.
  EXPECT_NE(out, marker);
}

TEST_F(IsvectorTest, CorruptedDeltaImageIsRefusedAndTheStateIsUnchanged) {
  const double v = 2.5;
  h->set(h, IST_editTableCf, &v, 0, nox_F64);  // one parameter off its default
  auto image = save(REG_nvramRegion, true);
  ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  const auto before = snapshot();
  // The last block (nvramNonFPGroup) is at its defaults: one run of 1224 zeros, 00 00 04 C8,
  // before the closing checksum.
  const size_t run = image.size() - 4 - 4;
  ASSERT_EQ(std::vector<unsigned char>(image.begin() + run, image.begin() + run + 4),
            (std::vector<unsigned char>{0x00, 0x00, 0x04, 0xC8}));
  struct Case {
    const char* what;
    // Goes into the last two bytes of the run. 1225 is one more than the block holds, and 0 would
    // make no progress.
    uint16_t count;
  } const cases[] = {{"a run past the block's end", 1225}, {"a run of no bytes", 0}};
  for (const auto& c : cases) {
    auto bad = image;
    bad[run + 2] = uint8_t(c.count >> 8);
    bad[run + 3] = uint8_t(c.count);
    EXPECT_EQ(recall(REG_nvramRegion, bad, true), hap_fail) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  ASSERT_EQ(recall(REG_nvramRegion, image, true), hap_OK);
  // The recall must bring back the 2.5 that the preset removed, so the state cannot equal the
  // preset one.
  EXPECT_NE(snapshot(), before);
}

TEST_F(IsvectorTest, ImageVersionZeroCountsAs310) {
  const double v = 12.5;
  h->set(h, IST_editTableCf, &v, 0, nox_F64);
  auto image = save(REG_nvramRegion);
  h->init(h, nullptr, 0);
  // Overwrites the two version bytes. The recall does not look at the closing checksum, which no
  // longer fits, so only the version rule is tested.
  image[0] = 0;
  image[1] = 0;
  ASSERT_EQ(recall(REG_nvramRegion, image), hap_OK);
  double out = 0;
  h->get(h, IST_editTableCf, &out, 0, nox_F64);
  EXPECT_EQ(out, 12.5);
}

TEST_F(IsvectorTest, ImageOfAnotherRegionIsRefused) {
  setEveryElementOffDefault();
  auto image = save(REG_ramRegion);
  h->init(h, nullptr, 0);
  const auto before = snapshot();
  // An image does not name its blocks; the item lengths are what tells one region from another.
  EXPECT_EQ(recall(REG_nvramRegion, image), hap_fail);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(IsvectorTest, RegionOperationsCheckTheirArguments) {
  std::vector<unsigned char> buffer(8192);
  sr->beginWrite(sr, buffer.data(), uint32_t(buffer.size()));
  // The handle is ready for writing, so the failure comes from the reserved argument alone.
  EXPECT_EQ(h->regionSave(h, REG_nvramRegion, sr, 1), hap_fail);
  EXPECT_EQ(h->regionSaveDelta(h, REG_nvramRegion, sr, 1), hap_fail);
  EXPECT_EQ(h->regionSave(h, REG_nvramRegion, nullptr, 0), hap_fail);
  EXPECT_EQ(h->regionSave(nullptr, REG_nvramRegion, sr, 0), hap_fail);
  EXPECT_EQ(h->regionRecall(h, REG_nvramRegion, nullptr), hap_fail);
  EXPECT_EQ(h->regionRecall(nullptr, REG_nvramRegion, sr), hap_fail);
  EXPECT_EQ(h->readBlock(h, GROUP_nvramFPGroup, nullptr), hap_fail);
  EXPECT_EQ(h->readBlock(h, nullptr, buffer.data()), hap_fail);

  // A save that does not fit the image's limit reports the failure.
  sr->beginWrite(sr, buffer.data(), 1000);
  EXPECT_EQ(h->regionSave(h, REG_nvramRegion, sr, 0), hap_fail);
}

}  // namespace
