// Data-cache maintenance around DMA. Bus memory (platform/busmem.h) is coherent with the
// simulated devices, so flushing and invalidating only order the caller's stores and loads
// against the device's accesses. Both callable from interrupt context; both return OK.
#pragma once
#include "platform/vxtypes.h"

#include <atomic>
#include <cstddef>

enum CACHE_TYPE { INSTRUCTION_CACHE = 0, DATA_CACHE = 1 };

inline STATUS cacheFlush(CACHE_TYPE, void*, size_t) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return OK;
}
inline STATUS cacheInvalidate(CACHE_TYPE, void*, size_t) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return OK;
}
