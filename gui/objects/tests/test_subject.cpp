// Subject and observer: once-only membership, notification switch, address order, and changes of
// the observer set made from inside update().
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/objects/subject.h"

namespace {

// Records every update into a shared log; an optional action runs inside update().
struct Recorder : CSimpleObserver {
  Recorder(std::vector<const Recorder*>* log, int id) : log(log), id(id) {}
  void update(ISubject* subject) override {
    log->push_back(this);
    lastSubject = subject;
    if (action) action();
  }
  std::vector<const Recorder*>* log;
  int id;
  ISubject* lastSubject = nullptr;
  std::function<void()> action;
};

struct SubjectTest : ::testing::Test {
  std::vector<const Recorder*> log;
  CSimpleSubject subject;
  // Observers in one array, so their addresses ascend with their index.
  Recorder r[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
};

TEST_F(SubjectTest, SameObserverTwiceIsUpdatedOnceAndOneDetachRemovesIt) {
  subject.attach(&r[0]);
  subject.attach(&r[0]);
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0]}));
  EXPECT_EQ(r[0].lastSubject, &subject);

  subject.detach(&r[0]);
  log.clear();
  subject.notify();
  EXPECT_TRUE(log.empty());
}

TEST_F(SubjectTest, DetachingAnUnknownObserverChangesNothing) {
  subject.attach(&r[1]);
  subject.detach(&r[2]);
  subject.detach(nullptr);
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[1]}));
}

TEST_F(SubjectTest, NullObserverIsNeverAttached) {
  subject.attach(nullptr);
  subject.notify();  // would call through null if it had been kept
  EXPECT_TRUE(log.empty());
}

TEST_F(SubjectTest, NotificationOffCallsNobodyAndOnAgainInformsEachOnce) {
  subject.attach(&r[0]);
  subject.attach(&r[1]);
  subject.setNotification(0);
  subject.notify();
  subject.notify();
  EXPECT_TRUE(log.empty());

  subject.setNotification(1);
  EXPECT_TRUE(log.empty()) << "switching on must not announce the missed changes";
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0], &r[1]}));
}

TEST_F(SubjectTest, AnyNonZeroValueSwitchesNotificationOn) {
  subject.attach(&r[0]);
  subject.setNotification(0);
  subject.setNotification(7);
  subject.notify();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SubjectTest, ObserversAreUpdatedInAddressOrderNotAttachOrder) {
  Recorder& a = r[0];
  Recorder& b = r[1];
  ASSERT_TRUE(std::less<const void*>()(&a, &b));
  subject.attach(&b);
  subject.attach(&a);
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&a, &b}));
}

TEST_F(SubjectTest, AttachToAndDetachFromWithNullSubjectDoNothing) {
  r[0].attachTo(nullptr);
  r[0].detachFrom(nullptr);
  r[0].attachTo(&subject);
  subject.notify();
  r[0].detachFrom(&subject);
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0]}));
}

TEST_F(SubjectTest, UpdateThatDetachesItselfAndAttachesAnotherDisturbsNothing) {
  for (int i : {0, 1, 3}) subject.attach(&r[i]);
  r[1].action = [&] {
    subject.detach(&r[1]);
    subject.attach(&r[2]);
  };
  subject.notify();
  // Every observer of the walk once, in order; the newcomer waits for the next notify.
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0], &r[1], &r[3]}));

  log.clear();
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0], &r[2], &r[3]}));
}

TEST_F(SubjectTest, UpdateThatNotifiesTheSameSubjectAgainCompletesBothWalks) {
  subject.attach(&r[0]);
  subject.attach(&r[1]);
  bool again = true;
  r[0].action = [&] {
    if (again) {
      again = false;
      subject.notify();
    }
  };
  subject.notify();
  EXPECT_EQ(log, (std::vector<const Recorder*>{&r[0], &r[0], &r[1], &r[1]}));
}

TEST(SubjectManyObservers, WalkBeyondTheInlineCopyKeepsOrderAndCount) {
  constexpr std::size_t kCount = CSimpleSubject::kInlineObservers * 2 + 3;
  std::vector<const Recorder*> log;
  std::vector<Recorder> observers;
  observers.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) observers.emplace_back(&log, static_cast<int>(i));
  CSimpleSubject subject;
  for (std::size_t i = kCount; i-- > 0;) subject.attach(&observers[i]);
  // The first one detaches the last during the walk: the walk still reaches it once.
  observers[0].action = [&] { subject.detach(&observers[kCount - 1]); };
  subject.notify();
  ASSERT_EQ(log.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(log[i], &observers[i]);
  log.clear();
  subject.notify();
  EXPECT_EQ(log.size(), kCount - 1);
}

}  // namespace
