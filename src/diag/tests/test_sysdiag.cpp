/*
 * Checks the version stamps and their ordering, the power-up defaults, the assertion text, the
 * exit path and the heap walk. The heap tests share a fixture that builds a small partition in bus
 * memory; most of them then damage chosen link or flag words with busWrite32. The walk runs in a
 * separate task, and its result is read from the captured stdout and from whether that task got
 * suspended. memCheckSetup takes effect for the whole process, so the test that expects no set-up
 * has to run before any other test calls it.
 */
#include "src/diag/sysdiag.h"

#include <gtest/gtest.h>

#include "src/noxdrvr/gpib/qxib.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/memPartLib.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/notify.h"

namespace {

// First in the file (and each test runs in its own process under ctest): nothing is set up yet.
TEST(HeapCheckBeforeSetUp, SaysSoAndReturns) {
  testing::internal::CaptureStdout();
  memCheck("x.cpp", 1);
  EXPECT_EQ("Memory check not initialized. Call memCheckSetup() first\n.", testing::internal::GetCapturedStdout());
}

TEST(Version, StampsAndOrdering) {
  char text[32];
  version_getVersion(text);
  EXPECT_STREQ("A2.06.01", text);
  version_getDate(text);
  // The day is padded to two characters, so the length holds on single-digit days too: 3 + 1 + 2 +
  // 1 + 4 = 11.
  EXPECT_EQ(11u, std::strlen(text));  // "Aug  6 2018"
  EXPECT_EQ(' ', text[3]);
  version_getTime(text);
  EXPECT_EQ(8u, std::strlen(text));
  EXPECT_EQ(':', text[2]);
  EXPECT_FALSE(version_isPrototype());
  EXPECT_EQ(0, version_batteryOption_q());

  // Length decides before the characters do: a plain string comparison would put "9.9" above
  // "10.0" because '9' is greater than '1'.
  EXPECT_EQ(-1, version_compare("9.9", "10.0"));  // the shorter is lower
  EXPECT_EQ(1, version_compare("A2.07", "A2.06"));
  EXPECT_EQ(0, version_compare("A2.06", "A2.06"));
  // The rows ascend, and a version between two rows takes the lower one: "A2.03" gives 2. Anything
  // below the second row falls to the first, and anything past "A2.10" takes the closing row.
  // "A2.001" also gives 99, because its six characters rank it above all the five-character
  // versions.
  const VersionRow table[] = {{"first", 1}, {"A2.02", 2}, {"A2.05", 5}, {"A2.10", 10}, {".", 99}};
  struct Case {
    const char* version;
    int value;
  };
  const Case cases[] = {{"", 1},        {"A2.02", 2}, {"A2.03", 2}, {"A2.05", 5},
                        {"A2.07", 5},   {"A2.10", 10}, {"A2.11", 99}, {"A2.001", 99}, {"A1", 1}};
  for (const Case& c : cases) EXPECT_EQ(c.value, version_lookup(c.version, table)) << c.version;
}

TEST(MemoryDefaults, AppliedAtPowerUp) {
  // Cleared first, so that the 70 and the 13 expected below can only have come from memoryInit.
  backlight_duty_cycle = 0;
  QXIB_address_copy = 0;
  memoryInit();
  EXPECT_EQ(1, firstTimePowerUp);
  EXPECT_EQ(1, powerUpAfterDownload);
  EXPECT_EQ(0x12345678u, first_word_in_data_segment);
  EXPECT_EQ(70, backlight_duty_cycle);
  EXPECT_EQ(33, contrast_duty_cycle);
  EXPECT_STREQ("2", serv_vers_syst_copy);
  EXPECT_STREQ("C", serv_vers_proc_copy);
  EXPECT_STREQ("", serv_snum_copy);
  EXPECT_EQ(13, QXIB_address_copy);
  EXPECT_EQ(0x12345678u, _batteryCheckValue);
  EXPECT_EQ(11u, std::strlen(virr_date));
}

TEST(Traps, AssertionTextShowsTheFileBaseName) {
  char text[128];
  virr_formatAssert(text, "x > 0", "src/meas/channel.cpp", 42);
  EXPECT_STREQ("\n\nAssertion: \n\"x > 0\"\nfailed, in file \nchannel.cpp, line 42\n", text);
  // A backslash counts as a separator just as a slash does.
  virr_formatAssert(text, "y", "C:\\work\\dsp.c", 7);
  EXPECT_STREQ("\n\nAssertion: \n\"y\"\nfailed, in file \ndsp.c, line 7\n", text);
  virr_formatAssert(text, "z", "bare.c", 1);  // no separator: the whole name
  EXPECT_STREQ("\n\nAssertion: \n\"z\"\nfailed, in file \nbare.c, line 1\n", text);
}

TEST(TrapsDeathTest, CleanupExitsWithStatusOne) {
  // The exit happens in a child process, so the test run survives it. The status is 1 whatever the
  // argument: 0 here, 3 in the next test.
  EXPECT_EXIT(cleanup(0), testing::ExitedWithCode(1), "");
}

TEST(TrapsDeathTest, CleanupClosesTheOpenGpibStreamBeforeItExits) {
  static Drvr_Vectors vectors{};
  // Written to stderr because EXPECT_EXIT matches its pattern against the child's stderr, not its
  // stdout.
  vectors.close = [](Drvr_Handle*) { std::fputs("gpib stream closed\n", stderr); };
  static Qxib_Handle stream{};
  stream.head.vectors = &vectors;
  qxib_stream = &stream;
  EXPECT_EXIT(cleanup(3), testing::ExitedWithCode(1), "gpib stream closed");
  // The child's exit leaves this process's pointer set, so it is cleared here for whatever runs
  // next.
  qxib_stream = nullptr;
}

// A partition of its own over bus memory, checked by memCheck in a task of its own so that a
// failed check can suspend it.
class HeapCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = static_cast<char*>(busMemAlloc(kPool, 16));
    ASSERT_NE(nullptr, pool);
    part = memPartCreate(pool, kPool);
    ASSERT_NE(nullptr, part);
    // Both bounds are inclusive, hence the - 1. They span the whole bus memory, so a sound link
    // inside the pool is in range.
    memCheckSetup(part, reinterpret_cast<const void*>(uintptr_t(BUSMEM_BASE)),
                  reinterpret_cast<const void*>(uintptr_t(BUSMEM_BASE + BUSMEM_SIZE - 1)));
  }
  // Blocks still allocated or damaged go back with the whole pool, so a test need not free them
  // through a broken list.
  void TearDown() override { busMemFree(pool); }

  struct Outcome {
    std::string out;
    bool suspended;
  };
  // Runs memCheck in a task; its output and whether it suspended the task.
  Outcome check() {
    testing::internal::CaptureStdout();
    std::atomic<bool> returned{false};
    const int tid = taskSpawnFn("tMemCheck", 100, 0, 16384, [&] {
      memCheck("test.cpp", 12);
      returned = true;
    });
    bool suspended = false;
    // Ends on whichever comes first, the return or the suspension; the count keeps a stuck check
    // from hanging the test.
    for (int i = 0; i < 3000 && !returned; ++i) {
      if (taskIsSuspended(tid)) {
        suspended = true;
        break;
      }
      taskDelay(1);
    }
    // A suspended task would never end by itself. It has to be gone before this function returns,
    // because its lambda refers to the local flag.
    if (suspended) taskDelete(tid);
    else taskWaitEnd(tid, 200);
    return {testing::internal::GetCapturedStdout(), suspended};
  }
  // Links in the partition are 32-bit bus addresses, not host pointers, so the tests compute in
  // these.
  UINT32 busOf(void* p) { return busMemBusAddress(p); }

  static constexpr unsigned kPool = 4096;
  char* pool = nullptr;
  PART_ID part = nullptr;
};

TEST_F(HeapCheck, ConsistentPartitionPrintsNothing) {
  void* a = memPartAlloc(part, 40);
  void* b = memPartAlloc(part, 100);
  void* c = memPartAlloc(part, 16);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(OK, memPartFree(part, static_cast<char*>(b)));  // a free block between two in use
  const Outcome o = check();
  EXPECT_EQ("", o.out);
  EXPECT_FALSE(o.suspended);
  EXPECT_EQ(OK, memPartFree(part, static_cast<char*>(a)));
  EXPECT_EQ(OK, memPartFree(part, static_cast<char*>(c)));
  EXPECT_EQ("", check().out);
}

// The walk goes up from each free block: the faults lie above a freed first block.
TEST_F(HeapCheck, FreeBlockMissingFromTheListIsReportedWithoutHalting) {
  void* a = memPartAlloc(part, 40);
  void* b = memPartAlloc(part, 40);
  void* c = memPartAlloc(part, 40);
  ASSERT_NE(nullptr, c);
  memPartFree(part, static_cast<char*>(a));
  // The header lies 8 bytes below the caller's pointer: the previous-block link at offset 0, then
  // a word whose bit 0 marks the block free.
  const UINT32 header = busOf(c) - 8;
  busWrite32(header + 4, busRead32(header + 4) | 1);  // marked free, never put in the list
  const Outcome o = check();
  char expected[96];
  // The bus address is cast to a host pointer so that %p prints it in the same form as the message
  // under test.
  std::snprintf(expected, sizeof expected, "Free block %p not found in free node list.\n",
                reinterpret_cast<void*>(uintptr_t(header)));
  EXPECT_EQ(expected, o.out);
  EXPECT_FALSE(o.suspended);
  (void)b;
}

TEST_F(HeapCheck, BrokenBackLinkSuspendsTheCaller) {
  void* a = memPartAlloc(part, 40);
  void* b = memPartAlloc(part, 40);
  void* c = memPartAlloc(part, 40);
  ASSERT_NE(nullptr, c);
  memPartFree(part, static_cast<char*>(a));
  // The walk reaches b from a and expects this link to name a's header; the message gives b, the
  // bad value and a.
  busWrite32(busOf(b) - 8, 0x1234560);  // b's previous-block link
  const Outcome o = check();
  char expected[96];
  std::snprintf(expected, sizeof expected, "mem list broken  current: %p, curr->prev: %p, last: %p\n",
                reinterpret_cast<void*>(uintptr_t(busOf(b) - 8)), reinterpret_cast<void*>(uintptr_t(0x1234560)),
                reinterpret_cast<void*>(uintptr_t(busOf(a) - 8)));
  EXPECT_NE(std::string::npos, o.out.find(expected)) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("Memory check test.cpp (12) failed with 1 error(s). Halting task.")) << o.out;
  EXPECT_TRUE(o.suspended);
}

TEST_F(HeapCheck, WrongNodeBackLinkSuspendsWithoutItsOwnMessage) {
  void* a = memPartAlloc(part, 40);
  // Stays allocated between the other two, so that freeing them leaves two separate nodes instead
  // of one merged block.
  void* b = memPartAlloc(part, 40);
  void* c = memPartAlloc(part, 40);
  memPartFree(part, static_cast<char*>(a));
  memPartFree(part, static_cast<char*>(c));  // two free nodes: c's, then a's
  ASSERT_NE(nullptr, b);
  // A free block keeps its list node where the caller's data was, forward link at 0 and back link
  // at 4, so no header offset is subtracted here.
  const UINT32 second = busRead32(busOf(c));  // c's node's forward link: a's node
  busWrite32(second + 4, 0);                  // its back link no longer names c's node
  const Outcome o = check();
  EXPECT_EQ("Memory check test.cpp (12) failed with 1 error(s). Halting task.\n", o.out);
  EXPECT_TRUE(o.suspended);
}

TEST_F(HeapCheck, PointerOutOfTheBoundsIsAnError) {
  void* a = memPartAlloc(part, 40);
  ASSERT_NE(nullptr, a);
  const UINT32 head = busRead32(memPartRecord(part) + 4);
  memCheckSetup(part, reinterpret_cast<const void*>(uintptr_t(BUSMEM_BASE)), reinterpret_cast<const void*>(uintptr_t(head)));
  const Outcome atBound = check();  // a pointer equal to the high bound is in range
  // Only the first-node message is ruled out; other pointers may still fall outside this tightened
  // bound.
  EXPECT_EQ(std::string::npos, atBound.out.find("First node")) << atBound.out;
  // Raising the low bound to head + 1 leaves the same pointer just one byte below the range.
  memCheckSetup(part, reinterpret_cast<const void*>(uintptr_t(head + 1)), reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFF)));
  const Outcome below = check();
  EXPECT_NE(std::string::npos, below.out.find("First node: Pointer")) << below.out;
  EXPECT_TRUE(below.suspended);
}

}  // namespace
