// Internals shared by the vrim library's sources.
#pragma once
#include "src/vrim/src/m_vrim/vrim.h"

// Takes a library lock with a pushed cleanup that releases it; vrim_give pops and runs it.
void vrim_take(vrim_lock* lock, int32_t kind);
void vrim_give();
// The session of a valid id, else null.
isession* vrim_session(INST id);

// The common steps of a session call: the id is checked under the library lock (shared), the
// work runs on the session with the session pinned instead, and a failure is stored and handed
// to the error handler. The work may wait (a lock another session holds, an I/O time-out): with
// the library lock held across it, every open and close, the close that would free that lock
// among them, would wait as long.
template <typename F>
int32_t vrim_call(INST id, F work) {
  vrim_take(vrimlib_lock(), vrim_lock::SHARED);
  isession* s = vrim_session(id);
  if (s != nullptr) s->pin();
  vrim_give();
  if (s == nullptr) return vrim_seterror(I_ERR_BADID, id);
  const int32_t r = work(s);
  s->unpin();
  return vrim_seterror(r, id);
}
