#include "src/drivers/kbdDrv.h"

#include <new>

#include "framework/memmgr.h"
#include "src/display/fifo.h"

namespace {

kbdDrv* device(Drvr_Handle* h) { return reinterpret_cast<kbdDrv*>(h); }

Drvr_Handle* openSlot() { return reinterpret_cast<Drvr_Handle*>(kbd_open(nullptr)); }

void closeDevice(Drvr_Handle* h) {
  kbdDrv* d = device(h);
  if (d == nullptr) return;
  MemMgr* mm = d->memMgr;
  semDelete(d->releaseSem);
  semDelete(d->keySem);
  semDelete(d->fifoLock);
  d->~kbdDrv();
  mm->release(mm, d);
}

void ungetChar(Drvr_Handle*) {}
int32_t getBlock(Drvr_Handle*, uint8_t*, int32_t) { return 0; }
void putChar(Drvr_Handle*, int16_t) {}
void putBlock(Drvr_Handle*, const uint8_t*, int32_t) {}
void putCall(Drvr_Handle*, void (*)(void*), void*) {}
void putWait(Drvr_Handle*) {}
int32_t control(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
Drvr_Word status(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
void spollSet(Drvr_Handle*, uint8_t) {}
void spollClear(Drvr_Handle*, uint8_t) {}
uint8_t spollRead(Drvr_Handle*) { return 0; }
void spollEnSet(Drvr_Handle*, uint8_t) {}
uint8_t spollEnRead(Drvr_Handle*) { return 0; }

// The device keeps no named handles or notifications.
int16_t registerHandle(Drvr_Handle*, const char*, void*) { return static_cast<int16_t>(DRVR_ERR_NOT_SUPPORTED); }
void* getHandle(Drvr_Handle*, const char*) { return nullptr; }
int16_t registerFunction(Drvr_Handle*, const char*, Drvr_Routine, void*) {
  return static_cast<int16_t>(DRVR_ERR_NOT_SUPPORTED);
}
Drvr_Routine getFunction(Drvr_Handle*, const char*, void**) { return nullptr; }

}  // namespace

const Drvr_Vectors kbd_vectors = {openSlot,  closeDevice, kbd_getChar, ungetChar, getBlock,
                                  putChar,   putBlock,    putBlock,    putCall,   putWait,
                                  control,   status,      spollSet,    spollClear, spollRead,
                                  spollEnSet, spollEnRead};

kbdDrv* kbd_open(MemMgr* mm) {
  if (mm == nullptr) return nullptr;
  void* memory = mm->allocate(mm, sizeof(kbdDrv));
  if (memory == nullptr) return nullptr;
  kbdDrv* d = new (memory) kbdDrv{};
  d->head.getChar = kbd_getChar;
  d->head.vectors = &kbd_vectors;
  d->head.registerHandle = registerHandle;
  d->head.getHandle = getHandle;
  d->head.registerFunction = registerFunction;
  d->head.getFunction = getFunction;
  d->senderWaiting = 0;
  d->releaseSem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  d->keySem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  d->fifoLock = semMCreate(SEM_Q_FIFO);
  d->memMgr = mm;
  if (d->releaseSem == nullptr || d->keySem == nullptr || d->fifoLock == nullptr) {
    if (d->releaseSem) semDelete(d->releaseSem);
    if (d->keySem) semDelete(d->keySem);
    if (d->fifoLock) semDelete(d->fifoLock);
    d->~kbdDrv();
    mm->release(mm, d);
    return nullptr;
  }
  return d;
}

int16_t kbd_getChar(Drvr_Handle* h) {
  kbdDrv* d = device(h);
  if (d->senderWaiting.exchange(0) != 0) semGive(d->releaseSem);
  semTake(d->keySem, WAIT_FOREVER);
  char c = 0;
  semTake(d->fifoLock, WAIT_FOREVER);
  const int got = d->keyFifo != nullptr ? d->keyFifo->takeOut(d->keyFifo, &c) : 0;
  semGive(d->fifoLock);
  if (got == 0) return KBD_NO_KEY;
  return static_cast<int16_t>(static_cast<uint8_t>(c));
}
