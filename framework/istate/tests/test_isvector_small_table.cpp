// The state vector over a small hand-made table: accessor arguments (cargo, mode), plain-copy
// descriptors, chained parameter tables and block lists, the copy function and debug output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"

namespace {

struct Seen {
  void* cargo = nullptr;
  int getMode = -1;
  int gets = 0, sets = 0;
  std::vector<int> copyModes;
  std::vector<std::string> prints;
} seen;

HapCode recordingGet(Is_Handle*, void* cargo, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                     int32_t, void* address, void* out, int mode) {
  seen.cargo = cargo;
  seen.getMode = mode;
  ++seen.gets;
  std::memcpy(out, address, 4);
  return hap_OK;
}
HapCode recordingSet(Is_Handle*, void* cargo, const Is_IdStruct*, uint16_t, uint8_t, uint32_t,
                     int32_t, void* address, const void* value, uint8_t*) {
  seen.cargo = cargo;
  ++seen.sets;
  std::memcpy(address, value, 4);
  return HAP_SETTINGS_CONFLICT;  // a setter's own result is the result of set
}
HapCode recordingCopy(Is_Handle*, void*, void*, int mode, const Is_IdStruct*, uint16_t, uint8_t,
                      uint32_t, int32_t, void* dstAddress, const Is_IdStruct*, uint16_t, uint8_t,
                      uint32_t, int32_t, const void* srcAddress, uint8_t*) {
  seen.copyModes.push_back(mode);
  std::memcpy(dstAddress, srcAddress, 4);
  return hap_OK;
}
void print(void*, const char* format, ...) { seen.prints.push_back(format); }

int tableVersion(const void*) { return 310; }

// Two blocks in two block-list nodes (each block number 0 within its node); parameters in two
// parameter-table nodes.
const int32_t defaultsA[2] = {5, 6};
const int32_t defaultsB[1] = {9};
const Is_GroupStruct blockA = {0, 0, 8, defaultsA, nullptr};
const Is_GroupStruct blockB = {0, 0, 4, defaultsB, nullptr};
const Is_IdStruct viaAccessors = {IS_KIND_ACCESSOR, nox_I32, 0, 0, 4, &blockA, nullptr,
                                  recordingGet, recordingSet};
const Is_IdStruct plainBytes = {0, nox_I32, 1, 4, 4, &blockA, nullptr, nullptr, nullptr};
const Is_IdStruct inSecondBlock = {IS_KIND_ACCESSOR, nox_I32, 2, 0, 4, &blockB, nullptr,
                                   isv_stdGvalueInt32, isv_stdSvalueInt32};
const Is_IdStruct* const firstParms[] = {&viaAccessors, &plainBytes};
const Is_IdStruct* const secondParms[] = {nullptr, nullptr, &inSecondBlock};
const Is_ParmTable secondNode = {3, secondParms, nullptr};
const Is_ParmTable firstNode = {2, firstParms, &secondNode};
const Is_GroupStruct* const listA[] = {&blockA, nullptr};
const Is_GroupStruct* const listB[] = {&blockB, nullptr};
const Is_RegionStruct nodeB = {1, listB, nullptr};
const char* const groupNames[] = {"only"};

Is_Info makeInfo(Is_DebugPrint debug) {
  return Is_Info{{tableVersion, nox_infoFail}, {nullptr, nullptr, nullptr, nullptr}, debug,
                 nullptr, &firstNode, 1, 2, groupNames, {1, listA, &nodeB}, 310, 0};
}

class SmallTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    info = makeInfo(print);
    mm = os_memMgrOpen();
    h = is_open(mm, &info);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->registerHandle(h, "only", mm), hap_OK);
    ASSERT_EQ(h->start(h), hap_OK);
    ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  }
  void TearDown() override {
    h->head.close(h);
    mm->close(mm);
  }
  Is_Info info{};
  MemMgr* mm = nullptr;
  Is_Handle* h = nullptr;
};

TEST_F(SmallTableTest, StartPrintsTheBlockAddresses) {
  ASSERT_EQ(seen.prints.size(), 3u);
  EXPECT_EQ(seen.prints[0], "handle group array");
  EXPECT_EQ(seen.prints[1], "\t%x");
}

TEST_F(SmallTableTest, AccessorsGetCargoModeAndTheirResult) {
  int cargo = 0;
  h->registerHandle(h, "cargo", &cargo);
  const int32_t v = 44;
  EXPECT_EQ(h->set(h, &viaAccessors, &v, 0, nox_I32), HAP_SETTINGS_CONFLICT);
  int32_t out = 0;
  EXPECT_EQ(h->get(h, &viaAccessors, &out, 0, nox_I32), hap_OK);
  EXPECT_EQ(out, 44);
  EXPECT_EQ(seen.cargo, &cargo);
  EXPECT_EQ(seen.getMode, 1);
}

TEST_F(SmallTableTest, PlainDescriptorsAreByteCopies) {
  const int32_t v = -3;
  EXPECT_EQ(h->set(h, &plainBytes, &v, 0, nox_I32), hap_OK);
  int32_t out = 0;
  EXPECT_EQ(h->get(h, &plainBytes, &out, 0, nox_I32), hap_OK);
  EXPECT_EQ(out, -3);
  EXPECT_EQ(seen.gets + seen.sets, 0);
  // Plain copy and reset need no copy function.
  EXPECT_EQ(h->reset(h, &plainBytes, 0), hap_OK);
  h->get(h, &plainBytes, &out, 0, nox_I32);
  EXPECT_EQ(out, 6);
}

TEST_F(SmallTableTest, BlocksAndParametersInLaterNodesAreFound) {
  int32_t out = 0;
  ASSERT_EQ(h->get(h, &inSecondBlock, &out, 0, nox_I32), hap_OK);
  EXPECT_EQ(out, 9);
  const int32_t v = 10;
  ASSERT_EQ(h->set(h, &inSecondBlock, &v, 0, nox_I32), hap_OK);
  int32_t a[2] = {};
  ASSERT_EQ(h->readBlock(h, &blockA, a), hap_OK);
  EXPECT_EQ(a[0], 5);  // block B's memory is its own
  ASSERT_EQ(h->readBlock(h, &blockB, &out), hap_OK);
  EXPECT_EQ(out, 10);
}

TEST_F(SmallTableTest, RegisteredCopyFunctionGetsCopyAndResetModes) {
  int arg = 0;
  ASSERT_EQ(h->registerFunction(h, "istateCopy", reinterpret_cast<Nox_Function>(recordingCopy),
                                &arg),
            hap_OK);
  EXPECT_EQ(h->copy(h, &inSecondBlock, 0, &viaAccessors, 0), hap_OK);
  EXPECT_EQ(h->reset(h, &inSecondBlock, 0), hap_OK);
  EXPECT_EQ(seen.copyModes, (std::vector<int>{1, 0}));
  // Between a plain and an accessor descriptor the bytes are copied directly.
  EXPECT_EQ(h->copy(h, &plainBytes, 0, &inSecondBlock, 0), hap_OK);
  EXPECT_EQ(seen.copyModes.size(), 2u);
}

TEST_F(SmallTableTest, SignalRunsTheChangeCallback) {
  int calls = 0;
  auto cb = [](Is_Handle*, const Is_IdStruct*, void* a) { ++*static_cast<int*>(a); };
  h->registerFunction(h, "istateSignal", reinterpret_cast<Nox_Function>(+cb), &calls);
  h->signal(h, &plainBytes);
  EXPECT_EQ(calls, 1);
}

}  // namespace
