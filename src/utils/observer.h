// Observer and subject shells: the owner stores itself and replaces the operations with its own.
// Until replaced, every operation fails an assertion. The topic and data arguments mean what the
// owner makes them mean.
#pragma once
#include <cstdint>

struct subject;

struct observer {
  void* owner;
  int (*update)(observer* self, subject* from, uint32_t topic, void* data);
};

struct subject {
  void* owner;
  int (*attach)(subject* self, observer* o, uint32_t topics);
  int (*detach)(subject* self, observer* o, uint32_t topics);
  int (*notify)(subject* self, uint32_t topic, void* data);
};

observer* observer_create(void* owner);
void observer_delete(observer* o);
subject* subject_create(void* owner);
void subject_delete(subject* s);
