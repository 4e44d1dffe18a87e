// The state lock "isLk" between tasks: locked accessors, lock/unlock groups, nesting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"

namespace {

constexpr int kRounds = 2000;

class IsvectorThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    h = is_open(mm, &inst_istate);
    ASSERT_NE(h, nullptr);
    for (const char* g : {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle",
                          "ramNonFPHandle"})
      h->registerHandle(h, g, mm);
    ASSERT_EQ(h->start(h), hap_OK);
    ASSERT_EQ(h->init(h, nullptr, 0), hap_OK);
  }
  void TearDown() override {
    h->head.close(h);
    mm->close(mm);
  }
  // Runs body in two tasks at once and waits for both.
  void inTwoTasks(const std::function<void(int)>& body) {
    const int a = taskSpawnFn("tIsA", 100, 0, 20000, [&] { body(0); });
    const int b = taskSpawnFn("tIsB", 100, 0, 20000, [&] { body(1); });
    ASSERT_NE(a, ERROR);
    ASSERT_NE(b, ERROR);
    EXPECT_EQ(taskWaitEnd(a, 3000), OK);
    EXPECT_EQ(taskWaitEnd(b, 3000), OK);
  }

  MemMgr* mm = nullptr;
  Is_Handle* h = nullptr;
};

TEST_F(IsvectorThreadsTest, ReadModifyWriteUnderLockLosesNoUpdate) {
  std::atomic<int> failures{0};
  inTwoTasks([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      if (h->lock(h) != hap_OK) ++failures;
      int32_t n = 0;
      if (h->get(h, IST_diag_zero_del_src, &n, 0, nox_I32) != hap_OK) ++failures;
      ++n;
      // A locked variant inside the group: the lock nests.
      if (h->lockedSet(h, IST_diag_zero_del_src, &n, 0, nox_I32) != hap_OK) ++failures;
      if (h->unlock(h) != hap_OK) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  int32_t n = 0;
  ASSERT_EQ(h->lockedGet(h, IST_diag_zero_del_src, &n, 0, nox_I32), hap_OK);
  EXPECT_EQ(n, 1000000 + 2 * kRounds);
}

TEST_F(IsvectorThreadsTest, LockedAccessorsNeverShowATornValue) {
  // One task writes two whole-value patterns of a 64-bit integer and a text; the other reads.
  const uint32_t patterns[2][2] = {{0x11111111u, 0x11111111u}, {0xEEEEEEEEu, 0xEEEEEEEEu}};
  const char* texts[2] = {"aaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbb"};
  h->lockedSet(h, IST_std_freqOffs64, patterns[0], 0, nox_I64);
  h->lockedSet(h, IST_editFileName, texts[0], 0, nox_STRING);
  std::atomic<int> torn{0};
  inTwoTasks([&](int who) {
    for (int i = 0; i < kRounds; ++i) {
      if (who == 0) {
        h->lockedSet(h, IST_std_freqOffs64, patterns[i & 1], 0, nox_I64);
        h->lockedSet(h, IST_editFileName, texts[i & 1], 0, nox_STRING);
      } else {
        uint32_t w[2];
        char text[25];
        h->lockedGet(h, IST_std_freqOffs64, w, 0, nox_I64);
        h->lockedGet(h, IST_editFileName, text, 0, nox_STRING);
        if (w[0] != w[1]) ++torn;
        if (std::strcmp(text, texts[0]) != 0 && std::strcmp(text, texts[1]) != 0) ++torn;
        // Copy and reset take the same lock; a reset leaves both words 0, still whole.
        h->lockedCopy(h, IST_std_freqMult32, 0, IST_std_freqOffs32, 0);
        h->lockedReset(h, IST_std_freqOffs64, 0);
      }
    }
  });
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(IsvectorThreadsTest, GroupOfReadsSeesOneConsistentState) {
  // The writer keeps two parameters equal inside one lock group; a reader that reads both in one
  // group must never see them differ.
  std::atomic<int> mismatches{0};
  inTwoTasks([&](int who) {
    for (int i = 0; i < kRounds; ++i) {
      h->lock(h);
      if (who == 0) {
        const double v = i;
        h->set(h, IST_sense_traceStart, &v, 0, nox_F64);
        h->set(h, IST_sense_traceStart, &v, 1, nox_F64);
      } else {
        double a = 0, b = 0;
        h->get(h, IST_sense_traceStart, &a, 0, nox_F64);
        h->get(h, IST_sense_traceStart, &b, 1, nox_F64);
        if (a != b) ++mismatches;
      }
      h->unlock(h);
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
