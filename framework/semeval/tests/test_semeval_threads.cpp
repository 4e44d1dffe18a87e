// Two tasks, each with its own evaluator, evaluating function codes that share a resource lock:
// the locked commands never overlap, and every step reaches the shared state. Two tasks sharing
// one evaluator (as the front panel's is shared): every coupling entry is run exactly once.
#include <atomic>
#include <thread>

#include "framework/semeval/coupling.h"
#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"

using namespace sefix;

namespace {

std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
std::atomic<int> wrapperRuns{0};

// Holds the command's lock for a while and notices any other task inside at the same time.
HapCode exclusiveWrapper(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) {
  if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
  std::this_thread::yield();
  inside.fetch_sub(1);
  wrapperRuns.fetch_add(1);
  return hap_OK;
}

int version310(const void*) { return 310; }
const Rlock_Resource resDefault{0, 0};
const Rlock_Resource* const lockDefault = &resDefault;
const Rlock_Resource* const resources[] = {&resDefault};
const Rlock_Resource* const* const entries[] = {&lockDefault};
const Rlock_ResourceList defaultList{1, entries};
const Rlock_InfoData rlInfo{{version310, nox_infoFail}, {nullptr, nullptr, nullptr, nullptr},
                            nullptr, 1, resources};
const int32_t one[] = {1};
const int32_t huge[] = {1000000}, tiny[] = {-1000000};

class ThreadsTest : public SeFixture {};

TEST_F(ThreadsTest, TwoTasksEvaluateUnderTheSharedLockWithoutOverlapOrLostSteps) {
  overlaps = 0;
  wrapperRuns = 0;
  Rlock_Handle* rl = rl_open(mm, &rlInfo);
  ASSERT_NE(rl, nullptr);
  Ops ops(se_anySetI32, se_queryI32);
  ops.limits(huge, tiny).steps(one, se_anySetI32);
  NodeCode code(&IST_level, ops, exclusiveWrapper, nullptr, &defaultList);
  info = makeInfo(&code.table);
  constexpr int N = 300;
  auto task = [&](HapCode* failure) {
    Se_Handle* h = se_open(mm, &info);
    if (!h) {
      *failure = hap_outOfMemory;
      return;
    }
    h->registerHandle(h, "istate", is);
    h->registerHandle(h, "hapreporter", rec);
    h->registerHandle(h, "rlock", rl);
    Scpi_ParmValue up = step(1);
    Scpi_ParmValue* parms[] = {&up};
    Se_Fop r = request(&code.body, 0, parms, 1);
    // A step is read-modify-write of the state; the function code's lock serialises it.
    for (int i = 0; i < N; ++i) {
      HapCode rc = h->evaluate(h, &r, nullptr, nullptr, 1);
      if (rc != hap_OK) *failure = rc;
    }
    h->head.close(h);
  };
  HapCode f1 = hap_OK, f2 = hap_OK;
  std::thread a(task, &f1), b(task, &f2);
  a.join();
  b.join();
  EXPECT_EQ(f1, hap_OK);
  EXPECT_EQ(f2, hap_OK);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrapperRuns.load(), 2 * N);
  EXPECT_EQ(get<int32_t>(IST_level), 2 * N);
  rl->head.close(rl);
}

std::atomic<int> coupledEntries{0};

// Counts the entries its queue holds when the end of message runs it.
HapCode countingCoupling(Is_Handle*, void** group, const Se_Fop*, Scpi_ParmValue**) {
  coupledEntries.fetch_add(static_cast<Se_Handle*>(group[0])->queueCount);
  return hap_OK;
}
const Se_CouplingFn countingList[] = {countingCoupling, nullptr};

TEST_F(ThreadsTest, TasksSharingAnEvaluatorRunEveryCouplingEntryOnce) {
  Ops ops(se_anySetI32, se_queryI32);
  ops.limits(huge, tiny).steps(one, se_anySetI32);
  NodeCode code(&IST_level, ops, storeOnly, countingList);
  coupledEntries = 0;
  openEvaluator(&code.table);
  ASSERT_FALSE(HasFatalFailure());
  constexpr int N = 400;
  auto task = [&](HapCode* failure) {
    Scpi_ParmValue value = number(1);
    Scpi_ParmValue* parms[] = {&value};
    Se_Fop r = request(&code.body, 0, parms, 1);
    for (int i = 0; i < N; ++i) {
      HapCode rc = se->evaluate(se, &r, nullptr, nullptr, 1);
      if (rc != hap_OK) *failure = rc;
    }
  };
  HapCode f1 = hap_OK, f2 = hap_OK;
  std::thread a(task, &f1), b(task, &f2);
  a.join();
  b.join();
  EXPECT_EQ(f1, hap_OK);
  EXPECT_EQ(f2, hap_OK);
  // An entry may be run by the other task's end of message, never twice nor lost.
  EXPECT_EQ(coupledEntries.load(), 2 * N);
  EXPECT_EQ(se->coupling->queueCount, 0);
}

}  // namespace
