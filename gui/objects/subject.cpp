#include "gui/objects/subject.h"

#include <algorithm>
#include <functional>

namespace {

// Pointers of unrelated objects are ordered with std::less, which gives a total order.
std::vector<IObserver*>::iterator lowerBound(std::vector<IObserver*>& set, IObserver* observer) {
  return std::lower_bound(set.begin(), set.end(), observer, std::less<IObserver*>());
}

}  // namespace

void CSimpleSubject::attach(IObserver* observer) {
  if (observer == nullptr) return;
  auto at = lowerBound(observers_, observer);
  if (at != observers_.end() && *at == observer) return;
  observers_.insert(at, observer);
}

void CSimpleSubject::detach(IObserver* observer) {
  auto at = lowerBound(observers_, observer);
  if (at != observers_.end() && *at == observer) observers_.erase(at);
}

void CSimpleSubject::notify() {
  if (notification_ == 0) return;
  const std::size_t count = observers_.size();
  if (count == 0) return;
  IObserver* inlineCopy[kInlineObservers];
  std::vector<IObserver*> heapCopy;
  IObserver* const* walk = inlineCopy;
  if (count <= kInlineObservers) {
    std::copy(observers_.begin(), observers_.end(), inlineCopy);
  } else {
    heapCopy = observers_;
    walk = heapCopy.data();
  }
  // Members are not touched during the walk: an update() may change the set.
  for (std::size_t i = 0; i < count; ++i) walk[i]->update(this);
}

void CSimpleSubject::setNotification(int on) { notification_ = on; }

void CSimpleObserver::attachTo(ISubject* subject) {
  if (subject != nullptr) subject->attach(this);
}

void CSimpleObserver::detachFrom(ISubject* subject) {
  if (subject != nullptr) subject->detach(this);
}
