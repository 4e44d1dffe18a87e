#include "board/LanSubject.h"

LanSubject::LanSubject() : lock(semBCreate(SEM_Q_FIFO, SEM_FULL)) {
  for (unsigned int bit = 1; bit <= EVENT_MASK; bit <<= 1) observers[bit] = new std::list<LanObserver*>;
}

LanSubject::~LanSubject() {
  for (auto& [bit, list] : observers) delete list;
  if (lock != nullptr) semDelete(lock);
}

bool LanSubject::Attach(unsigned int mask, LanObserver* observer) {
  mask &= EVENT_MASK;
  if (mask == 0 || observer == nullptr) return false;
  Lock();
  for (unsigned int bit = 1; bit <= EVENT_MASK; bit <<= 1)
    if (mask & bit) observers[bit]->push_back(observer);
  Unlock();
  return true;
}

bool LanSubject::Detach(LanObserver*) {
  Lock();
  Unlock();
  return false;
}

void LanSubject::Notify(unsigned int e) {
  Lock();
  event = e;
  auto found = observers.find(e);
  if (found != observers.end())
    for (LanObserver* o : *found->second) o->Update(this);
  Unlock();
}

void LanSubject::Lock() { semTake(lock, WAIT_FOREVER); }
void LanSubject::Unlock() { semGive(lock); }
