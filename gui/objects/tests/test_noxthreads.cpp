// Two tasks setting and writing one bound object: its evaluation scratch is never shared.
#include <atomic>
#include <thread>

#include "gui/objects/noxscalar.h"
#include "gui/objects/tests/nox_fixture.h"

using namespace noxtest;

namespace {

const double upper[] = {10.0};
const double lower[] = {-10.0};
sefix::Ops levelOps(se_anySetF64, se_queryF64);
const bool levelLimited = (levelOps.limits(upper, lower), true);
sefix::NodeCode levelCode(IST_linear_editing_value, levelOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_level = &levelCode.body;

using NoxThreads = NoxFixture;

TEST_F(NoxThreads, TwoTasksSetOneObject) {
  ASSERT_TRUE(levelLimited);
  openEvaluator(&levelCode.table);
  CNoxFloat64Obj level;
  level.setNoxHandles(&handles);
  level.setIstate(&IST_linear_editing_value);
  level.setFcode(&FCOD_level);
  constexpr int kRounds = 2000;
  std::atomic<int> ready{0};
  auto task = [&](double a, double b) {
    ++ready;
    while (ready.load() < 2) {
    }
    for (int i = 0; i < kRounds; ++i) {
      level.set(a);
      level.write(b);
    }
  };
  std::thread one(task, 25.0, 1.0);   // 25 is clipped to 10
  std::thread two(task, -3.0, 2.0);
  one.join();
  two.join();
  const double v = level.get();
  EXPECT_TRUE(v == 10.0 || v == -3.0 || v == 1.0 || v == 2.0) << v;
  // Every evaluation ran with one task's value: a set beyond the limit was only ever 25.
  for (const sefix::Report& r : reports()) EXPECT_EQ(r.code, hap_argOutOfRange);
  EXPECT_GT(wrapperLog.calls, 0);
}

}  // namespace
