// vrim_lock: a readers-writer lock over a vrim mutex and two conditions.
#include "src/vrim/src/m_vrim/vrim.h"

namespace {
void dropMutex(void* lock) { vrim_mutex_unlock(static_cast<vrim_lock*>(lock)->mutex); }
}  // namespace

vrim_lock::vrim_lock()
    : mutex(vrim_mutex_init()), writerCond(vrim_cond_init()), readerCond(vrim_cond_init()),
      state(0), writer(-1), waitingWriters(0) {}

vrim_lock::~vrim_lock() {
  vrim_cond_destroy(readerCond);
  vrim_cond_destroy(writerCond);
  vrim_mutex_destroy(mutex);
}

void vrim_lock::decEW_dropmutex(void* lock) {
  auto* l = static_cast<vrim_lock*>(lock);
  --l->waitingWriters;
  vrim_cond_broadcast(l->readerCond);
  vrim_mutex_unlock(l->mutex);
}

void vrim_lock::get_lock(int32_t kind, int32_t) {
  vrim_thread_start();  // the cleanup stack needs the thread's data
  const int32_t me = vrim_thread_num();
  if (kind == EXCLUSIVE) {
    vrim_mutex_lock(mutex);
    ++waitingWriters;
    vrim_cleanup_push(decEW_dropmutex, this);
    while (state > 0 || (state < 0 && writer != me)) vrim_cond_wait(writerCond, mutex);
    if (--state == -1) writer = me;
    vrim_cleanup_pop(1);
  } else if (kind == SHARED) {
    vrim_mutex_lock(mutex);
    vrim_cleanup_push(dropMutex, this);
    if (state < 0 && writer == me) {
      --state;
    } else {
      while (state < 0) vrim_cond_wait(readerCond, mutex);
      ++state;
    }
    vrim_cleanup_pop(1);
  } else {
    inet_assertFailed("0", __FILE__, __LINE__);
  }
}

void vrim_lock::release_lock() {
  vrim_mutex_lock(mutex);
  if (state < 0) {
    if (++state == 0) {
      writer = -1;
      if (waitingWriters > 0) vrim_cond_signal(writerCond);
      vrim_cond_broadcast(readerCond);
    }
  } else if (state > 0) {
    if (--state == 0 && waitingWriters > 0) vrim_cond_signal(writerCond);
  }
  vrim_mutex_unlock(mutex);
}
