// Observer and subject shells.
#include "src/utils/observer.h"

#include <new>

#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {

const char file[] = "src/utils/observer";

int defaultUpdate(observer*, subject*, uint32_t, void*) {
  handle_assert_error("0", file, 117);
  return 0;
}
int defaultAttach(subject*, observer*, uint32_t) {
  handle_assert_error("0", file, 165);
  return 0;
}
int defaultDetach(subject*, observer*, uint32_t) {
  handle_assert_error("0", file, 177);
  return 0;
}
int defaultNotify(subject*, uint32_t, void*) {
  handle_assert_error("0", file, 186);
  return 0;
}

}  // namespace

observer* observer_create(void* owner) {
  observer* o = new (std::nothrow) observer;
  if (o == nullptr) {
    handle_assert_error("this_inst != NULL", file, 86);
    return nullptr;
  }
  o->owner = owner;
  o->update = defaultUpdate;
  return o;
}

void observer_delete(observer* o) { delete o; }

subject* subject_create(void* owner) {
  subject* s = new (std::nothrow) subject;
  if (s == nullptr) {
    handle_assert_error("this_inst != NULL", file, 132);
    return nullptr;
  }
  s->owner = owner;
  s->attach = defaultAttach;
  s->detach = defaultDetach;
  s->notify = defaultNotify;
  return s;
}

void subject_delete(subject* s) { delete s; }
