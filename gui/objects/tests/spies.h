// Test spies of the object model: an observer that counts its updates, a value object that
// records who is attached.
#pragma once

#include <set>

#include "gui/objects/obj.h"
#include "gui/objects/subject.h"

struct CountingObserver : CSimpleObserver {
  void update(ISubject* subject) override {
    ++count;
    last = subject;
  }
  int count = 0;
  ISubject* last = nullptr;
};

template <typename T>
struct SpiedObj : CSimpleObj<T> {
  void attach(IObserver* observer) override {
    if (observer != nullptr) members.insert(observer);
    CSimpleObj<T>::attach(observer);
  }
  void detach(IObserver* observer) override {
    members.erase(observer);
    CSimpleObj<T>::detach(observer);
  }
  std::set<IObserver*> members;
};
