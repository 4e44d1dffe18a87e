// A wrapper that reads several state values reads them under one hold of the state lock, so a
// task that changes them together under the lock is never seen half-way.
#include <gtest/gtest.h>

#include <atomic>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/tests/threads.h"
#include "generated/wrappers/tests/threads_handlers.h"
#include "platform/tasks.h"

namespace {
std::atomic<int> torn{0};
std::atomic<int> calls{0};
}  // namespace

HapCode tc_limits(double current, double max, double min) {
  ++calls;
  if (current != max || max != min) ++torn;
  return hap_OK;
}

namespace {

constexpr int kRounds = 3000;

TEST(WrapperThreads, SeveralStateValuesComeFromOneConsistentState) {
  MemMgr* mm = os_memMgrOpen();
  Is_Handle* is = is_open(mm, &inst_istate);
  ASSERT_NE(is, nullptr);
  for (const char* g : {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle",
                        "ramNonFPHandle"})
    ASSERT_EQ(is->registerHandle(is, g, mm), hap_OK);
  ASSERT_EQ(is->start(is), hap_OK);
  ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
  auto setAll = [&](double v) {
    is->lock(is);
    is->set(is, IST_disp_wind_met_low, &v, 1, nox_F64);
    is->set(is, IST_disp_wind_met_low_max, &v, 0, nox_F64);
    is->set(is, IST_disp_wind_met_low_min, &v, 0, nox_F64);
    is->unlock(is);
  };
  setAll(0.0);

  std::atomic<int> failures{0};
  const int writer = taskSpawnFn("tWrite", 100, 0, 20000, [&] {
    for (int i = 1; i <= kRounds; ++i) setAll(double(i));
  });
  const int reader = taskSpawnFn("tRead", 100, 0, 20000, [&] {
    Nox_IntAlignStruct sfx{{2, 0, 0, 0}};
    const Se_Fop f{nullptr, 1, &sfx, 0, nullptr};
    for (int i = 0; i < kRounds; ++i)
      if (W_tc_limits(is, nullptr, &f, nullptr) != hap_OK) ++failures;
  });
  ASSERT_NE(writer, ERROR);
  ASSERT_NE(reader, ERROR);
  EXPECT_EQ(taskWaitEnd(writer, 6000), OK);
  EXPECT_EQ(taskWaitEnd(reader, 6000), OK);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(calls, kRounds);
  EXPECT_EQ(torn, 0);
  // Neither task left the lock taken.
  EXPECT_EQ(is->lock(is), hap_OK);
  EXPECT_EQ(is->unlock(is), hap_OK);
  is->head.close(is);
  mm->close(mm);
}

}  // namespace
