// LAN instrument driver: the input queues. The server side appends cells to `fill`; the parser
// reads `read` without a lock and swaps the two under the sharedMutex when `read` runs out.
#include "src/noxdrv/inet.h"

namespace {

InetHandle* of(Drvr_Handle* handle) { return reinterpret_cast<InetHandle*>(handle); }

void resetQueue(InetInputQueue* q, uint16_t capacity) {
  q->nextFree = q->first;
  q->freeCells = capacity;
}

void swapQueues(InetDriverEntry* e) {
  InetInputQueue* t = e->read;
  e->read = e->fill;
  e->fill = t;
}

void wakeBlockedWriter(InetDriverEntry* e) {
  const uint8_t bits = INET_SRV_WRITE_WAIT | INET_SRV_TRANSACTION_WAIT;
  if ((e->serverBlocked & bits) != 0) {
    e->serverBlocked &= static_cast<uint8_t>(~bits);
    inet_setEvent(e->srvWaitEvent);
  }
}

}  // namespace

int16_t inet_get_char(Drvr_Handle* handle) {
  InetDriverEntry* e = of(handle)->entry;
  if (--e->inLeft >= 0) return static_cast<int16_t>((e->inReadPtr++)->load(std::memory_order_relaxed));
  e->inLeft = 0;
  bool woken = false;
  for (;;) {
    inet_lockMutex(e->sharedMutex, 0);
    // Whoever woke the reader cleared the waiting flag of the queue it filled.
    if (woken && e->fill->readerWaiting != 0)
      inet_assertFailed("getChBlockedTmp == NOX_FALSE", __FILE__, __LINE__);
    resetQueue(e->read, e->inCapacity);
    e->read->readerWaiting = 0;
    swapQueues(e);
    const int32_t n = e->inCapacity - e->read->freeCells;
    if (n == 0) {
      e->queueA.readerWaiting = 1;
      e->queueB.readerWaiting = 1;
      inet_user_mepe(of(handle), GET_BLOCKED, 1);
      wakeBlockedWriter(e);
      inet_unlockMutex(e->sharedMutex);
      inet_waitEvent(e->drvWaitEvent, 0);
      woken = true;
      continue;
    }
    e->read->readerWaiting = 0;
    e->inReadPtr = e->read->first;
    e->inLeft = static_cast<int16_t>(n - 1);
    wakeBlockedWriter(e);
    inet_unlockMutex(e->sharedMutex);
    return static_cast<int16_t>((e->inReadPtr++)->load(std::memory_order_relaxed));
  }
}

void inet_unget_char(Drvr_Handle* handle) {
  InetDriverEntry* e = of(handle)->entry;
  ++e->inLeft;
  --e->inReadPtr;
}

int32_t inet_get_block(Drvr_Handle* handle, uint8_t* buffer, int32_t count) {
  if (buffer == nullptr) return 0;
  int32_t n = 0;
  while (n < count) {
    const int16_t c = inet_get_char(handle);
    if (c < 0 || c > 255) {
      inet_unget_char(handle);
      break;
    }
    buffer[n++] = static_cast<uint8_t>(c);
  }
  return n;
}

// Caller holds the sharedMutex: both queues end up empty, their waiting flags as they were.
void inet_clear_input(InetDriverEntry* e) {
  resetQueue(e->read, e->inCapacity);
  swapQueues(e);
  resetQueue(e->read, e->inCapacity);
  e->inLeft = 0;
}

void inet_put_and_clear_input(InetDriverEntry* e, uint16_t cell, uint8_t fromDriver) {
  for (uint32_t i = 0; i <= e->inCapacity; ++i)
    e->read->first[i].store(cell, std::memory_order_relaxed);
  e->fill->first[0].store(cell, std::memory_order_relaxed);
  e->fill->nextFree = e->fill->first + 1;
  e->fill->freeCells = static_cast<uint16_t>(e->inCapacity - 1);
  if (e->fill->readerWaiting != 0) {
    e->fill->readerWaiting = 0;
    inet_signalDriver(e, fromDriver);
  }
}
