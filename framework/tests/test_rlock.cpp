// Resource locks: validation, ascending take and descending give-back, nesting, and two tasks
// with overlapping sets that finish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/rlock.h"
#include "platform/semaphores.h"

namespace {

int version310(const void*) { return 310; }
int version400(const void*) { return 400; }

// Order numbers deliberately differ from the indices.
const Rlock_Resource resA{5, 0};
const Rlock_Resource resB{2, 1};
const Rlock_Resource resC{9, 2};
const Rlock_Resource resD{0, 3};
const Rlock_Resource* const resources[] = {&resA, &resB, &resC, &resD};
const Rlock_Resource stranger{1, 1};   // right index, not in the table
const Rlock_Resource beyond{1, 4};     // index equal to the count

// True when a different task can take the lock right now (it gives it back at once).
bool freeForOthers(Os_LockingSemaphore* lock) {
  bool taken = false;
  std::thread other([&] {
    taken = !os_lockSemaphoreTimeout(lock, 0);
    if (taken) os_unlockSemaphore(lock);
  });
  other.join();
  return taken;
}

// Records the order in which locks are looked up, through the translation slot.
struct Recorder {
  Rlock_Translator ops;
  std::vector<const Rlock_Resource*> seen;
};
HapCode recordTranslate(void* h, const Rlock_Resource* r, uint16_t, uintptr_t* out) {
  static_cast<Recorder*>(h)->seen.push_back(r);
  *out = reinterpret_cast<uintptr_t>(r);
  return hap_OK;
}

class RlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    rl = rl_open(mm, &info);
    ASSERT_NE(rl, nullptr);
  }
  void TearDown() override {
    rl->head.close(rl);
    mm->close(mm);
  }
  bool allFree() {
    for (const Rlock_Resource* r : resources) {
      if (!freeForOthers(rl->getResourceLock(rl, r))) return false;
    }
    return true;
  }
  Rlock_InfoData info{{version310, nox_infoFail}, {}, nullptr, 4, resources};
  MemMgr* mm = nullptr;
  Rlock_Handle* rl = nullptr;
};

TEST_F(RlockTest, OpenChecksTheTableVersion) {
  EXPECT_EQ(rl->head.version(rl), 310);
  Rlock_InfoData other = info;
  other.head.version = version400;
  EXPECT_EQ(rl_open(mm, &other), nullptr);
  EXPECT_EQ(rl_open(nullptr, &info), nullptr);
  EXPECT_EQ(rl_open(mm, nullptr), nullptr);
}

TEST_F(RlockTest, GetResourceLockRefusesForeignResources) {
  EXPECT_NE(rl->getResourceLock(rl, &resA), nullptr);
  EXPECT_NE(rl->getResourceLock(rl, &resA), rl->getResourceLock(rl, &resB));
  EXPECT_EQ(rl->getResourceLock(rl, &beyond), nullptr);
  EXPECT_EQ(rl->getResourceLock(rl, &stranger), nullptr);
  EXPECT_EQ(rl->getResourceLock(rl, nullptr), nullptr);
  EXPECT_EQ(rl->getResourceLock(nullptr, &resA), nullptr);
  EXPECT_EQ(rl->lockResource(rl, &beyond), hap_fail);
  EXPECT_EQ(rl->unlockResource(rl, &stranger), hap_fail);
}

TEST_F(RlockTest, InvalidSetsAreRefusedBeforeAnyLock) {
  struct Case {
    const char* name;
    HapCode (*call)(Rlock_Handle*);
  } cases[] = {
      {"count 0", [](Rlock_Handle* h) { return h->lockResources(h, 0); }},
      {"count -1", [](Rlock_Handle* h) { return h->lockResources(h, -1, &resA); }},
      {"count above the resources",
       [](Rlock_Handle* h) { return h->lockResources(h, 5, &resA, &resB, &resC, &resD, &resA); }},
      {"count 11",
       [](Rlock_Handle* h) {
         return h->lockResources(h, 11, &resA, &resB, &resC, &resD, &resA, &resB, &resC, &resD,
                                 &resA, &resB, &resC);
       }},
      {"foreign resource last", [](Rlock_Handle* h) { return h->lockResources(h, 3, &resA, &resB, &stranger); }},
      {"null resource", [](Rlock_Handle* h) {
         return h->lockResources(h, 2, &resC, static_cast<const Rlock_Resource*>(nullptr)); }},
      {"null handle", [](Rlock_Handle* h) { return h->lockResources(nullptr, 2, &resA, &resB); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(rl), hap_fail) << c.name;
    EXPECT_TRUE(allFree()) << c.name;
  }
}

TEST(RlockSingle, TwoResourcesWithACountOfOneAreRefused) {
  static const Rlock_Resource lockDefault{0, 0};
  static const Rlock_Resource* const table[] = {&lockDefault};
  Rlock_InfoData info{{version310, nox_infoFail}, {}, nullptr, 1, table};
  MemMgr* mm = os_memMgrOpen();
  Rlock_Handle* rl = rl_open(mm, &info);
  ASSERT_NE(rl, nullptr);
  EXPECT_EQ(rl->lockResources(rl, 2, &lockDefault, &lockDefault), hap_fail);
  // The single lock nests: taken twice, it is free only after two gives.
  EXPECT_EQ(rl->lockResource(rl, &lockDefault), hap_OK);
  EXPECT_EQ(rl->lockResources(rl, 1, &lockDefault), hap_OK);
  Os_LockingSemaphore* lock = rl->getResourceLock(rl, &lockDefault);
  EXPECT_EQ(rl->unlockResource(rl, &lockDefault), hap_OK);
  EXPECT_FALSE(freeForOthers(lock));
  EXPECT_EQ(rl->unlockResource(rl, &lockDefault), hap_OK);
  EXPECT_TRUE(freeForOthers(lock));
  rl->head.close(rl);
  mm->close(mm);
}

TEST_F(RlockTest, SetsAreTakenAscendingAndGivenBackDescending) {
  Recorder rec{{NOX_HEAD(nullptr, nullptr), {nox_notSupported, nox_notSupported, nox_notSupported},
                recordTranslate}, {}};
  Rlock_InfoData translated = info;
  translated.translation = &rec.ops;
  Rlock_Handle* h = rl_open(mm, &translated);
  ASSERT_NE(h, nullptr);

  // Each resource is looked up once while the set is checked, then once as it is taken.
  ASSERT_EQ(h->lockResources(h, 3, &resA, &resC, &resB), hap_OK);
  ASSERT_EQ(rec.seen.size(), 6u);
  EXPECT_EQ(std::vector<const Rlock_Resource*>(rec.seen.begin() + 3, rec.seen.end()),
            (std::vector<const Rlock_Resource*>{&resB, &resA, &resC}));
  rec.seen.clear();
  ASSERT_EQ(h->unlockResources(h, 3, &resB, &resA, &resC), hap_OK);
  ASSERT_EQ(rec.seen.size(), 6u);
  EXPECT_EQ(std::vector<const Rlock_Resource*>(rec.seen.begin() + 3, rec.seen.end()),
            (std::vector<const Rlock_Resource*>{&resC, &resA, &resB}));
  h->head.close(h);
}

TEST_F(RlockTest, TranslationDecidesTheIndex) {
  struct Case { HapCode result; uintptr_t out; bool found; } cases[] = {
      {hap_fail, 0, false},                  // no index
      {hap_OK, uintptr_t{2} << 16, false},   // index 2 holds another resource
      {hap_OK, uintptr_t{1} << 16, true},    // index 1 holds resB
  };
  for (const Case& c : cases) {
    static Case current;
    current = c;
    Rlock_Translator t{NOX_HEAD(nullptr, nullptr), {nox_notSupported, nox_notSupported, nox_notSupported},
                       [](void*, const Rlock_Resource*, uint16_t, uintptr_t* out) {
                         *out = current.out;
                         return current.result;
                       }};
    Rlock_InfoData translated = info;
    translated.translation = &t;
    Rlock_Handle* h = rl_open(mm, &translated);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getResourceLock(h, &resB) != nullptr, c.found);
    h->head.close(h);
  }
}

TEST_F(RlockTest, NestedSetsReleaseOnlyTheirOwnLevel) {
  ASSERT_EQ(rl->lockResources(rl, 2, &resA, &resB), hap_OK);
  ASSERT_EQ(rl->lockResources(rl, 2, &resB, &resC), hap_OK);
  ASSERT_EQ(rl->unlockResources(rl, 2, &resC, &resB), hap_OK);
  EXPECT_FALSE(freeForOthers(rl->getResourceLock(rl, &resA)));
  EXPECT_FALSE(freeForOthers(rl->getResourceLock(rl, &resB)));
  EXPECT_TRUE(freeForOthers(rl->getResourceLock(rl, &resC)));
  ASSERT_EQ(rl->unlockResources(rl, 2, &resA, &resB), hap_OK);
  EXPECT_TRUE(allFree());
}

TEST_F(RlockTest, ResourceListsLockInListOrderAndUnlockBackwards) {
  const Rlock_Resource* varD = &resD;
  const Rlock_Resource* varB = &resB;
  const Rlock_Resource* const* entries[] = {&varD, &varB};
  Rlock_ResourceList list{2, entries};
  ASSERT_EQ(rl->lockResourceList(rl, &list), hap_OK);
  EXPECT_FALSE(freeForOthers(rl->getResourceLock(rl, &resD)));
  EXPECT_FALSE(freeForOthers(rl->getResourceLock(rl, &resB)));
  ASSERT_EQ(rl->unlockResourceList(rl, &list), hap_OK);
  EXPECT_TRUE(allFree());
  EXPECT_EQ(rl->lockResourceList(rl, nullptr), hap_fail);
  const Rlock_Resource* varBad = &stranger;
  const Rlock_Resource* const* bad[] = {&varD, &varBad};
  Rlock_ResourceList badList{2, bad};
  EXPECT_EQ(rl->lockResourceList(rl, &badList), hap_fail);
  EXPECT_TRUE(allFree());
}

// A kernel refusal part-way through a set leaves nothing taken.
TEST_F(RlockTest, FailedSetGivesBackWhatItTook) {
  Os_LockingSemaphore* lockA = rl->getResourceLock(rl, &resA);   // order 5, taken after resB
  SEM_ID saved = lockA->sem;
  SEM_ID dead = semMCreate(SEM_Q_FIFO);
  semDelete(dead);
  lockA->sem = dead;
  EXPECT_EQ(rl->lockResources(rl, 2, &resA, &resB), hap_fail);
  lockA->sem = saved;
  EXPECT_TRUE(allFree());
}

// Two tasks take overlapping sets named in opposite orders many times; both must finish. The
// translation slot, called between one lock and the next, sleeps to widen the window in which
// an unordered pair of takes would deadlock.
TEST_F(RlockTest, TwoTasksWithOverlappingSetsFinish) {
  Rlock_Translator slow{NOX_HEAD(nullptr, nullptr), {nox_notSupported, nox_notSupported, nox_notSupported},
                        [](void*, const Rlock_Resource* r, uint16_t, uintptr_t* out) {
                          std::this_thread::sleep_for(std::chrono::microseconds(50));
                          *out = reinterpret_cast<uintptr_t>(r);
                          return HapCode{hap_OK};
                        }};
  Rlock_InfoData translated = info;
  translated.translation = &slow;
  Rlock_Handle* h = rl_open(mm, &translated);
  ASSERT_NE(h, nullptr);

  constexpr int rounds = 300;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::atomic<bool> failed{false};
  auto worker = [&](bool reversed) {
    for (int i = 0; i < rounds; ++i) {
      HapCode r = reversed ? h->lockResources(h, 3, &resC, &resB, &resA)
                           : h->lockResources(h, 2, &resA, &resC);
      if (r != hap_OK) failed = true;
      if (inside.fetch_add(1) != 0) overlap = true;
      std::this_thread::yield();
      inside.fetch_sub(1);
      r = reversed ? h->unlockResources(h, 3, &resA, &resB, &resC)
                   : h->unlockResources(h, 2, &resC, &resA);
      if (r != hap_OK) failed = true;
    }
  };
  std::packaged_task<void()> first([&] { worker(false); });
  std::packaged_task<void()> second([&] { worker(true); });
  std::future<void> done1 = first.get_future(), done2 = second.get_future();
  std::thread one(std::move(first)), two(std::move(second));
  bool finished = done1.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
                  done2.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!finished) {
    // Deadlocked: leave the stuck tasks behind and fail without hanging the run.
    one.detach();
    two.detach();
    FAIL() << "the two tasks deadlocked";
  }
  one.join();
  two.join();
  EXPECT_FALSE(failed);
  EXPECT_FALSE(overlap);
  for (const Rlock_Resource* r : resources) EXPECT_TRUE(freeForOthers(h->getResourceLock(h, r)));
  h->head.close(h);
}

}  // namespace
