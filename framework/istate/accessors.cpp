// Standard typed accessors of the state vector's descriptors.
#include <cstring>
#include "framework/happenings.h"
#include "framework/istate/descriptors.h"

int32_t is_elementCount(const Is_IdStruct* d) {
  if (!d || !d->dims) return 1;
  int64_t last = 0;
  for (uint16_t i = 0; i < d->dims->count; ++i) {
    const Is_Dim& dim = d->dims->dim[i];
    if (dim.extent < 1) return 0;
    last += int64_t(dim.stride) * (dim.extent - 1);
  }
  return last < INT32_MAX ? int32_t(last + 1) : INT32_MAX;
}

namespace {

template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
HapCode getAs(void* address, void* out) {
  std::memcpy(out, address, sizeof(T));
  return hap_OK;
}

// Stores value unless it equals the element by T's ==; clears *changed when equal.
template <class T>
HapCode setAs(void* address, const void* value, uint8_t* changed) {
  if (load<T>(address) == load<T>(value)) {
    *changed = 0;
  } else {
    std::memcpy(address, value, sizeof(T));
  }
  return hap_OK;
}

}  // namespace

#define IS_STD_PAIR(Name, T)                                                                     \
  HapCode isv_stdGvalue##Name(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,         \
                              uint32_t, int32_t, void* address, void* out, int) {               \
    return getAs<T>(address, out);                                                               \
  }                                                                                              \
  HapCode isv_stdSvalue##Name(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,         \
                              uint32_t, int32_t, void* address, const void* value,              \
                              uint8_t* changed) {                                                \
    return setAs<T>(address, value, changed);                                                    \
  }

IS_STD_PAIR(Int8, uint8_t)
IS_STD_PAIR(Int16, uint16_t)
IS_STD_PAIR(Int32, uint32_t)
IS_STD_PAIR(Float32, float)
IS_STD_PAIR(Float64, double)
IS_STD_PAIR(Boolean, uint8_t)
IS_STD_PAIR(GEnum, uint32_t)
#undef IS_STD_PAIR

HapCode isv_stdGvalueMemcpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,
                            uint32_t size, int32_t, void* address, void* out, int) {
  std::memcpy(out, address, size);
  return hap_OK;
}

HapCode isv_stdSvalueMemcpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,
                            uint32_t size, int32_t, void* address, const void* value,
                            uint8_t* changed) {
  if (std::memcmp(address, value, size) == 0) {
    *changed = 0;
  } else {
    std::memmove(address, value, size);
  }
  return hap_OK;
}

HapCode isv_stdGvalueStrncpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,
                             uint32_t size, int32_t, void* address, void* out, int) {
  if (size == 0) return hap_OK;
  char* o = static_cast<char*>(out);
  std::strncpy(o, static_cast<const char*>(address), size);
  // A recalled image may hold an element without its NUL; never hand out an unterminated text.
  o[size - 1] = '\0';
  return hap_OK;
}

HapCode isv_stdSvalueStrncpy(Is_Handle*, void*, const Is_IdStruct*, uint16_t, uint8_t,
                             uint32_t size, int32_t, void* address, const void* value,
                             uint8_t* changed) {
  if (size == 0) {
    *changed = 0;
    return hap_OK;
  }
  char* a = static_cast<char*>(address);
  const char* v = static_cast<const char*>(value);
  if (std::strncmp(a, v, size) == 0) {
    *changed = 0;
    return hap_OK;
  }
  std::strncpy(a, v, size);
  a[size - 1] = '\0';
  return hap_OK;
}

HapCode isv_stdCopy(Is_Handle* h, void* cargo, void*, int, const Is_IdStruct* dst, uint16_t dstId,
                    uint8_t dstType, uint32_t dstSize, int32_t dstIndex, void* dstAddress,
                    const Is_IdStruct*, uint16_t, uint8_t, uint32_t, int32_t,
                    const void* srcAddress, uint8_t* changed) {
  if (!dst || !dst->set) return hap_fail;
  return dst->set(h, cargo, dst, dstId, dstType, dstSize, dstIndex, dstAddress, srcAddress,
                  changed);
}
