// Observer and subject shells: the owner is kept, installed operations are called, the defaults
// fail an assertion.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/utils/observer.h"

namespace {

int countingNotify(subject* s, uint32_t topic, void*) {
  *static_cast<int*>(s->owner) += static_cast<int>(topic);
  return 1;
}

TEST(Observer, OwnerOperationsReplaceDefaults) {
  int owner = 0;
  subject* s = subject_create(&owner);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->owner, &owner);
  s->notify = countingNotify;
  EXPECT_EQ(s->notify(s, 3, nullptr), 1);
  EXPECT_EQ(owner, 3);
  subject_delete(s);
}

std::atomic<bool> returned{false};
observer* shell = nullptr;
int callDefaultUpdate(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                      _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  shell->update(shell, nullptr, 0, nullptr);
  returned = true;
  return 0;
}

TEST(Observer, DefaultUpdateSuspendsTheCaller) {
  shell = observer_create(nullptr);
  int tid = taskSpawn("obsDflt", 100, 0, 8192, callDefaultUpdate);
  ASSERT_NE(tid, ERROR);
  for (int i = 0; i < 200 && !taskIsSuspended(tid); ++i) taskDelay(1);
  EXPECT_TRUE(taskIsSuspended(tid));
  EXPECT_FALSE(returned.load());
  taskDelete(tid);
  observer_delete(shell);
}

}  // namespace
