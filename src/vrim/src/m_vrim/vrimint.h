// Internals shared by the vrim library's sources.
#pragma once
#include "src/vrim/src/m_vrim/vrim.h"

// Takes a library lock with a pushed cleanup that releases it; vrim_give pops and runs it.
void vrim_take(vrim_lock* lock, int32_t kind);
void vrim_give();
// The session of a valid id, else null.
isession* vrim_session(INST id);
