// Subject and observer, the class form of the observer pattern of the GUI object model.
//
// A subject keeps a set of observer pointers ordered by address, each at most once, and owns none
// of them. notify() calls update(this) on every observer, lowest address first, synchronously in
// the calling task; nothing is locked, so one subject is used by one task at a time.
//
// notify() walks a copy of the set taken when it starts: an update() may attach or detach
// observers of the same subject, or notify it again, without disturbing the walk. Every observer
// attached when the walk started is called exactly once (also one detached meanwhile); one
// attached meanwhile is first called by the next notify(). Up to kInlineObservers observers the
// copy lives on the stack, so notify() allocates nothing.
//
// Neither side's destructor touches the other: an observer detaches itself (detachFrom, or the
// close() of its class) before it is destroyed. The interfaces have no virtual destructor and no
// object is deleted through one.
#pragma once

#include <cstddef>
#include <vector>

class IObserver;

class ISubject {
 public:
  virtual void attach(IObserver* observer) = 0;
  virtual void detach(IObserver* observer) = 0;
  virtual void notify() = 0;
  // 0 switches notification off; any other value switches it on.
  virtual void setNotification(int on) = 0;

 protected:
  ~ISubject() = default;
};

class IObserver {
 public:
  // A subject this observer is attached to has changed; `subject` is the pointer under which
  // that subject called notify().
  virtual void update(ISubject* subject) = 0;
  virtual void attachTo(ISubject* subject) = 0;

 protected:
  ~IObserver() = default;
};

class CSimpleSubject : public ISubject {
 public:
  static constexpr std::size_t kInlineObservers = 16;

  CSimpleSubject() = default;
  CSimpleSubject(const CSimpleSubject&) = delete;
  CSimpleSubject& operator=(const CSimpleSubject&) = delete;

  // Inserts the observer once; a null observer or one already attached changes nothing.
  void attach(IObserver* observer) override;
  // Removes the observer; one that is not attached changes nothing.
  void detach(IObserver* observer) override;
  // With notification on, calls update(this) on each observer in ascending address order.
  void notify() override;
  // Stores the flag; neither notifies nor remembers changes made while it was off.
  void setNotification(int on) override;
  // Releases the set; the observers are not told.
  virtual ~CSimpleSubject() = default;

 private:
  std::vector<IObserver*> observers_;  // sorted ascending by address, no duplicates
  int notification_ = 1;
};

class CSimpleObserver : public IObserver {
 public:
  void update(ISubject* subject) override = 0;
  // Attaches this observer to the subject; a null subject does nothing.
  void attachTo(ISubject* subject) override;
  // Ends the object; detaches from nothing.
  virtual ~CSimpleObserver() = default;
  // Detaches this observer from the subject; a null subject does nothing.
  virtual void detachFrom(ISubject* subject);
};
