// Vectors and circular buffers.
#include "src/utils/container.h"

#include <cstdlib>
#include <cstring>
#include <new>


namespace {

int noElement(container*, containerElement) { return 0; }
int noMany(container*, uint16_t, const containerElement*) { return 0; }
int noOp(container*) { return 0; }
int noGet(container*, uint16_t, containerElement*) { return 0; }
int noInsert(container*, uint16_t, containerElement) { return 0; }
int noRemove(container*, uint16_t) { return 0; }
int yes(container*) { return 1; }

// Every container starts from this operation set.
const container prototype = {noElement, noMany, noOp, noOp, noGet, noGet, noInsert,
                             yes,       noOp,   noRemove, noOp, noOp, noOp, nullptr};

// ---- vector ----

vectorContainer* vec(container* c) { return reinterpret_cast<vectorContainer*>(c); }

bool grow(vectorContainer* v) {
  unsigned next = static_cast<unsigned>(v->capacity) + v->increment;
  if (next > v->maxCapacity) return false;
  void* s = realloc(v->c.storage, next * sizeof(containerElement));
  if (s == nullptr) return false;
  v->c.storage = static_cast<containerElement*>(s);
  v->capacity = static_cast<uint16_t>(next);
  return true;
}

int vPush(container* c, containerElement e) {
  vectorContainer* v = vec(c);
  if (v->count == v->capacity && !grow(v)) return 0;
  c->storage[v->count++] = e;
  return 1;
}

int vPushMany(container* c, uint16_t n, const containerElement* elements) {
  vectorContainer* v = vec(c);
  if (n > 0 && elements == nullptr) return 0;
  while (static_cast<unsigned>(v->count) + n > v->capacity)
    if (!grow(v)) return 0;
  if (n > 0) memcpy(c->storage + v->count, elements, n * sizeof(containerElement));
  v->count = static_cast<uint16_t>(v->count + n);
  return 1;
}

int vCapacity(container* c) { return vec(c)->capacity; }

int vShrink(container* c) {
  vectorContainer* v = vec(c);
  if (v->count == v->capacity) return 1;
  if (v->count == 0) {
    free(c->storage);
    c->storage = nullptr;
  } else {
    void* s = realloc(c->storage, v->count * sizeof(containerElement));
    if (s == nullptr) return 0;
    c->storage = static_cast<containerElement*>(s);
  }
  v->capacity = v->count;
  return 1;
}

int vGetAt(container* c, uint16_t i, containerElement* out) {
  vectorContainer* v = vec(c);
  if (i >= v->count || out == nullptr) return 0;
  *out = c->storage[i];
  return 1;
}

int vGetLast(container* c, uint16_t n, containerElement* out) {
  vectorContainer* v = vec(c);
  if (n > v->count || (n > 0 && out == nullptr)) return 0;
  if (n > 0) memcpy(out, c->storage + (v->count - n), n * sizeof(containerElement));
  return 1;
}

int vInsertAt(container* c, uint16_t i, containerElement e) {
  vectorContainer* v = vec(c);
  if (i > v->count) return 0;
  if (v->count == v->capacity && !grow(v)) return 0;
  memmove(c->storage + i + 1, c->storage + i, (v->count - i) * sizeof(containerElement));
  c->storage[i] = e;
  ++v->count;
  return 1;
}

int vIsEmpty(container* c) { return vec(c)->count == 0; }
int vIsFull(container* c) { return vec(c)->count == vec(c)->capacity; }

int vRemoveAt(container* c, uint16_t i) {
  vectorContainer* v = vec(c);
  if (i >= v->count) return 0;
  memmove(c->storage + i, c->storage + i + 1, (v->count - i - 1) * sizeof(containerElement));
  --v->count;
  return 1;
}

int vClear(container* c) {
  vec(c)->count = 0;
  return 1;
}

int vPop(container* c) {
  vectorContainer* v = vec(c);
  if (v->count == 0) return 0;
  --v->count;
  return 1;
}

int vSize(container* c) { return vec(c)->count; }

// ---- circular buffer ----

circBuffContainer* cb(container* c) { return reinterpret_cast<circBuffContainer*>(c); }

int writeIndex(circBuffContainer* b) { return static_cast<int>(b->writePosition - b->c.storage); }

// Storage index of the element `back` writes before the write position.
int indexBefore(circBuffContainer* b, int back) {
  int i = (writeIndex(b) - back) % b->capacity;
  return i < 0 ? i + b->capacity : i;
}

int cPush(container* c, containerElement e) {
  circBuffContainer* b = cb(c);
  *b->writePosition = e;
  if (++b->writePosition == c->storage + b->capacity) b->writePosition = c->storage;
  if (b->count < b->capacity) ++b->count;
  return 1;
}

int cPushMany(container* c, uint16_t n, const containerElement* elements) {
  circBuffContainer* b = cb(c);
  if (n > b->capacity || (n > 0 && elements == nullptr)) return 0;
  int w = writeIndex(b);
  int first = b->capacity - w < n ? b->capacity - w : n;
  memcpy(c->storage + w, elements, first * sizeof(containerElement));
  memcpy(c->storage, elements + first, (n - first) * sizeof(containerElement));
  b->writePosition = c->storage + (w + n) % b->capacity;
  unsigned count = static_cast<unsigned>(b->count) + n;
  b->count = static_cast<uint16_t>(count > b->capacity ? b->capacity : count);
  return 1;
}

int cCapacity(container* c) { return cb(c)->capacity; }

int cGetAt(container* c, uint16_t i, containerElement* out) {
  circBuffContainer* b = cb(c);
  if (i >= b->count || out == nullptr) return 0;
  *out = c->storage[indexBefore(b, b->count - i)];
  return 1;
}

int cGetLast(container* c, uint16_t n, containerElement* out) {
  circBuffContainer* b = cb(c);
  if (n > b->count || (n > 0 && out == nullptr)) return 0;
  int start = indexBefore(b, n);
  int first = b->capacity - start < n ? b->capacity - start : n;
  memcpy(out, c->storage + start, first * sizeof(containerElement));
  memcpy(out + first, c->storage, (n - first) * sizeof(containerElement));
  return 1;
}

int cIsEmpty(container* c) { return cb(c)->count == 0; }
int cIsFull(container* c) { return cb(c)->count == cb(c)->capacity; }

int cClear(container* c) {
  cb(c)->count = 0;
  cb(c)->writePosition = c->storage;
  return 1;
}

int cPop(container* c) {
  circBuffContainer* b = cb(c);
  if (b->count == 0) return 0;
  b->writePosition = c->storage + indexBefore(b, 1);
  --b->count;
  return 1;
}

int cSize(container* c) { return cb(c)->count; }

}  // namespace

container* containerFactory_createVector(int16_t preallocate, uint16_t increment) {
  vectorContainer* v = new (std::nothrow) vectorContainer;
  if (v == nullptr) return nullptr;
  v->c = prototype;
  v->c.push = vPush;
  v->c.pushMany = vPushMany;
  v->c.capacity = vCapacity;
  v->c.shrink = vShrink;
  v->c.getAt = vGetAt;
  v->c.getLast = vGetLast;
  v->c.insertAt = vInsertAt;
  v->c.isEmpty = vIsEmpty;
  v->c.isFull = vIsFull;
  v->c.removeAt = vRemoveAt;
  v->c.clear = vClear;
  v->c.pop = vPop;
  v->c.size = vSize;
  v->count = 0;
  v->capacity = 0;
  v->increment = increment == 0 ? 10 : increment;
  v->maxCapacity = 65535;
  if (preallocate != 0 && !grow(v)) {
    delete v;
    return nullptr;
  }
  return &v->c;
}

void containerFactory_deleteVector(container* c) {
  if (c == nullptr) return;
  free(c->storage);
  delete vec(c);
}

container* containerFactory_createCircBuff(uint16_t capacity) {
  if (capacity == 0) return nullptr;
  circBuffContainer* b = new (std::nothrow) circBuffContainer;
  if (b == nullptr) return nullptr;
  b->c = prototype;
  b->c.storage = static_cast<containerElement*>(calloc(capacity, sizeof(containerElement)));
  if (b->c.storage == nullptr) {
    delete b;
    return nullptr;
  }
  b->c.push = cPush;
  b->c.pushMany = cPushMany;
  b->c.capacity = cCapacity;
  b->c.getAt = cGetAt;
  b->c.getLast = cGetLast;
  b->c.isEmpty = cIsEmpty;
  b->c.isFull = cIsFull;
  b->c.clear = cClear;
  b->c.pop = cPop;
  b->c.size = cSize;
  b->writePosition = b->c.storage;
  b->count = 0;
  b->capacity = capacity;
  return &b->c;
}

void containerFactory_deleteCircBuff(container* c) {
  if (c == nullptr) return;
  free(c->storage);
  delete cb(c);
}
