// Typed reads and writes of one element of an instrument-state parameter through a handle, for
// the handlers that are handed one (a null handle reads the fallback and writes nothing).
#pragma once
#include <cstdint>

#include "framework/istate/isvector.h"

namespace scpi_state {

template <typename T>
T get(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T fallback) {
  T v = fallback;
  if (is != nullptr) is->lockedGet(is, d, &v, element, type);
  return v;
}

template <typename T>
void set(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T value) {
  if (is != nullptr) is->lockedSet(is, d, &value, element, type);
}

}  // namespace scpi_state
