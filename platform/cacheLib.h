// Data-cache maintenance around DMA. Bus memory (platform/busmem.h) is coherent with the
// simulated devices, whose accesses are ordered by their own locks, so there is nothing to
// flush or invalidate. Both callable from interrupt context; both return OK.
#pragma once
#include "platform/vxtypes.h"

#include <cstddef>

enum CACHE_TYPE { INSTRUCTION_CACHE = 0, DATA_CACHE = 1 };

inline STATUS cacheFlush(CACHE_TYPE, void*, size_t) { return OK; }
inline STATUS cacheInvalidate(CACHE_TYPE, void*, size_t) { return OK; }
