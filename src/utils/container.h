// Containers of 8-byte elements: growable vectors and fixed-size circular buffers. Both kinds
// share one operation table; a "not supported" slot returns 0 and changes nothing. Operations
// return 1 for success (or the value asked for) and 0 for failure. Elements are copied in and out
// by value. No lock: each container belongs to one component.
#pragma once
#include <cstdint>

union containerElement {
  double f64;
  int64_t i64;
  uint64_t u64;
  void* ptr;
};

struct container;
using containerOp = int (*)(container* c);

struct container {
  int (*push)(container* c, containerElement element);                           // 0
  int (*pushMany)(container* c, uint16_t n, const containerElement* elements);   // 1
  containerOp capacity;                                                           // 2
  containerOp shrink;                                                             // 3
  int (*getAt)(container* c, uint16_t index, containerElement* out);             // 4
  int (*getLast)(container* c, uint16_t n, containerElement* out);               // 5
  int (*insertAt)(container* c, uint16_t index, containerElement element);       // 6
  containerOp isEmpty;                                                            // 7
  containerOp isFull;                                                             // 8
  int (*removeAt)(container* c, uint16_t index);                                  // 9
  containerOp clear;                                                              // 10
  containerOp pop;                                                                // 11
  containerOp size;                                                               // 12
  containerElement* storage;
};

// Vector: append grows the storage by the increment, never beyond 65535 elements.
struct vectorContainer {
  container c;
  uint16_t count;
  uint16_t capacity;
  uint16_t increment;
  uint16_t maxCapacity;
};

// Circular buffer: when full, a push overwrites the oldest element. Index 0 is the oldest.
struct circBuffContainer {
  container c;
  containerElement* writePosition;
  uint16_t count;
  uint16_t capacity;
};

// An increment of 0 means 10. With preallocate set, the first increment is allocated at once.
// Null when memory runs out.
container* containerFactory_createVector(int16_t preallocate, uint16_t increment);
void containerFactory_deleteVector(container* vector);
// Null for capacity 0 or when memory runs out.
container* containerFactory_createCircBuff(uint16_t capacity);
void containerFactory_deleteCircBuff(container* buffer);
