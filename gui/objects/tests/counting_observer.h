// An observer that counts its updates, for the object-model tests.
#pragma once

#include "gui/objects/subject.h"

struct CountingObserver : CSimpleObserver {
  void update(ISubject* subject) override {
    ++count;
    last = subject;
  }
  int count = 0;
  ISubject* last = nullptr;
};
