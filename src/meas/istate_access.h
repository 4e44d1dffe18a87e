// Typed reads and writes of instrument parameters by element through the instrument-state
// handle; without a handle a read gives the fallback and a write does nothing.
#pragma once
#include <cstdint>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"

template <typename T>
T readState(const Is_IdStruct* d, int32_t element, uint8_t type, T fallback) {
  T v = fallback;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, &v, element, type);
  return v;
}

template <typename T>
void writeState(const Is_IdStruct* d, int32_t element, uint8_t type, T value) {
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, d, &value, element, type);
}

inline int32_t readEnum(const Is_IdStruct* d, int32_t element) { return readState<int32_t>(d, element, nox_ENUM, 0); }
inline bool readBool(const Is_IdStruct* d, int32_t element) {
  return readState<uint8_t>(d, element, nox_BOOLEAN, 0) != 0;
}
inline void writeEnum(const Is_IdStruct* d, int32_t element, int32_t v) { writeState<int32_t>(d, element, nox_ENUM, v); }
inline void writeBool(const Is_IdStruct* d, int32_t element, bool v) {
  writeState<uint8_t>(d, element, nox_BOOLEAN, v ? 1 : 0);
}
// Puts one element back to its default value.
inline void presetState(const Is_IdStruct* d, int32_t element) {
  if (istateHandle != nullptr) istateHandle->lockedReset(istateHandle, d, element);
}
