// GPIB driver: open and close, chip set-up, board glue and interrupt routing, signals, the chip
// section, the busy wait and the notification registry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/fpgaLib.h"
#include "board/sysLib.h"
#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "platform/bus.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/ticks.h"
#include "src/noxdrvr/gpib/qxib.h"

std::atomic<Qxib_Handle*> qxib_stream{nullptr};

namespace {

// Slot 0 of the table: a GPIB handle is opened only through qxib_open.
Drvr_Handle* qxib_open_slot() { return nullptr; }

// The order must match Qxib_Notify, because notifySlot returns the position of the name as the
// slot number.
constexpr const char* kNotifyNames[QXIB_N_DEADLOCK + 1] = {
    DRVR_NAME_MAC,  DRVR_NAME_RLC,    DRVR_NAME_DCAS,   DRVR_NAME_GET,
    DRVR_NAME_SRQC, DRVR_NAME_UNTERM, DRVR_NAME_INTERR, DRVR_NAME_DEADLOCK};

int notifySlot(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i <= QXIB_N_DEADLOCK; ++i)
    if (std::strcmp(name, kNotifyNames[i]) == 0) return i;
  return -1;
}

// Handles whose service routine is connected to the demultiplexer, by the routine's argument.
constexpr int kIrqSlots = 4;
// A null entry is free. qxib_close clears the entry, and PPMC_srvc ignores an interrupt that finds
// it null.
std::atomic<Qxib_Handle*> irqHandles[kIrqSlots];

// The search and the claim happen under one interrupt lock, so two handles cannot take the same
// entry. Returns -1 when all four are in use.
int claimIrqSlot(Qxib_Handle* h) {
  const int key = intLock();
  int slot = -1;
  for (int i = 0; i < kIrqSlots && slot < 0; ++i)
    if (irqHandles[i].load() == nullptr) {
      irqHandles[i].store(h);
      slot = i;
    }
  intUnlock(key);
  return slot;
}

Qxib_Handle* asQxib(Drvr_Handle* handle) { return reinterpret_cast<Qxib_Handle*>(handle); }

}  // namespace

const Drvr_Vectors qxib_vectors = {
    qxib_open_slot,   qxib_close,        qxib_get_char,  qxib_unget_char,
    qxib_get_block,   qxib_put_char,     qxib_put_block, qxib_put_unbuff_block,
    qxib_put_call,    qxib_put_wait,     qxib_control,   qxib_status,
    qxib_spoll_set,   qxib_spoll_clear,  qxib_spoll_read, qxib_sen_set,
    qxib_sen_read,
};

// ---- chip access ----

uint8_t qxib_read(Qxib_Handle* h, UINT32 reg) { return busRead8(h->chip + reg); }
void qxib_write(Qxib_Handle* h, UINT32 reg, uint8_t value) { busWrite8(h->chip + reg, value); }
void qxib_aux(Qxib_Handle* h, uint8_t command) {
  qxib_write(h, QXIB_AUX, command);
  ppmc_local_delay(2);
}

// Polls the time base, so it also works at interrupt level and with interrupts locked.
void ppmc_local_delay(UINT32 ticks) {
  UINT32 startUpper, startLower;
  vxTimeBaseGet(&startUpper, &startLower);
  for (;;) {
    UINT32 upper, lower;
    vxTimeBaseGet(&upper, &lower);
    // When the upper half changes, the lower half has wrapped and the count starts again. The wait
    // can therefore be longer than asked, but not shorter.
    if (upper != startUpper) {
      startUpper = upper;
      startLower = lower;
    } else if (lower - startLower >= ticks) {
      return;
    }
  }
}

void qxib_enter(Qxib_Handle* h) {
  os_lockSemaphore(h->mutex);
  // The depth is read and raised under the mutex. An inner section finds it above 0 and leaves the
  // chip alone; this needs a mutex that its owner can take again.
  if (h->sectionDepth++ > 0) return;
  // The interrupt lock waits out a service routine that is running now; once the chip's
  // interrupts are off and inService is set, none starts on this handle.
  const int key = intLock();
  qxib_aux(h, 0x93);
  h->inService.store(1);
  intUnlock(key);
}

namespace {
// The routine is looked up at call time, so a registration made after the event was raised still
// applies. withValue selects the signature, and the registered routine must have the matching one.
void callNotify(Qxib_Handle* h, const Qxib_Deferred& n) {
  void* argument;
  Drvr_Routine r = qxib_notifier(h, n.slot, &argument);
  if (r == nullptr) return;
  if (n.withValue)
    reinterpret_cast<void (*)(int32_t, void*)>(r)(n.value, argument);
  else
    reinterpret_cast<void (*)(void*)>(r)(argument);
}
}  // namespace

// The outermost leave takes the raised notifications along and runs them after the mutex is free,
// in the order they were raised. Inner leaves only lower the depth.
void qxib_leave(Qxib_Handle* h) {
  Qxib_Deferred due[QXIB_DEFERRED];
  int dueCount = 0;
  if (--h->sectionDepth == 0) {
    // Cleared before the chip's interrupts are enabled. In the other order an interrupt could
    // arrive at once, find inService still set and be turned away by PPMC_srvc without service.
    h->inService.store(0);
    // After end-of-file termination the chip's interrupts stay off for good.
    if (!h->terminated.load()) qxib_aux(h, 0x13);
    dueCount = h->deferredCount;
    // Copied while the mutex is still held; after the unlock another task may fill the handle's
    // own list.
    std::copy(h->deferred, h->deferred + dueCount, due);
    h->deferredCount = 0;
  }
  os_unlockSemaphore(h->mutex);
  for (int i = 0; i < dueCount; ++i) callNotify(h, due[i]);
}

Drvr_Routine qxib_notifier(Qxib_Handle* h, Qxib_Notify slot, void** argument) {
  *argument = h->notify[slot].argument;
  return h->notify[slot].routine;
}

void qxib_notify(Qxib_Handle* h, Qxib_Notify slot, bool withValue, int32_t value) {
  const Qxib_Deferred n{slot, withValue, value};
  // inService is set only while a task holds the section, and then only that task services the
  // chip. A full list (more bus events than one section can see) falls back to the direct call.
  if (h->inService.load() != 0 && h->deferredCount < QXIB_DEFERRED) {
    h->deferred[h->deferredCount++] = n;
    return;
  }
  callNotify(h, n);
}

// ---- signals ----

Os_Signal** os_obtainSignals(MemMgr* memMgr, int, int count) {
  // Slots 0 to count are created, so a count of 4 gives five signals. The driver uses 0 for the
  // reader, 1 for the writer and 4 for qxib_put_wait.
  auto** signals =
      static_cast<Os_Signal**>(memMgr->allocate(memMgr, sizeof(Os_Signal*) * size_t(count + 1)));
  if (signals == nullptr) return nullptr;
  for (int i = 0; i <= count; ++i) {
    signals[i] = os_createSignal(memMgr, "qxib", 0);
    // Signals already created are deleted again, so the caller gets either the full set or null.
    if (signals[i] == nullptr) {
      while (--i >= 0) os_deleteSignal(memMgr, signals[i]);
      memMgr->release(memMgr, signals);
      return nullptr;
    }
  }
  return signals;
}

void os_releaseSignals(MemMgr* memMgr, Os_Signal** signals, int count) {
  for (int i = 0; i <= count; ++i) os_deleteSignal(memMgr, signals[i]);
  memMgr->release(memMgr, signals);
}

void os_signal(Os_Signal** signals, int n) { os_sendSignal(signals[n]); }
void os_wait(Os_Signal** signals, int n) { os_waitForSignal(signals[n], -1); }

// ---- open and close ----

Qxib_Handle* qxib_open(UINT32 chip, int16_t address, int16_t inputSize, int16_t outputSize,
                       int owner, MemMgr* memMgr, int extraMask, int enableSpas, int enableRlc,
                       int publish) {
  // The output minimum follows from qxib_put_block, which keeps 20 bytes of the ring back: 24
  // leaves pieces of four bytes.
  if (memMgr == nullptr || inputSize < 2 || outputSize < 24) return nullptr;
  // One element more than inputSize, for the LEX_END that qxbi_end may store behind the last byte:
  // size 100 gives 202 bytes, or 101 elements.
  const size_t inBytes = 2 * size_t(inputSize) + 2;
  // Each step is tried only if the one before it succeeded. The mutex comes last, so testing it
  // alone covers every failure, and the branch below returns whatever was obtained.
  auto* bufA = static_cast<uint16_t*>(memMgr->allocate(memMgr, inBytes));
  auto* bufB = bufA ? static_cast<uint16_t*>(memMgr->allocate(memMgr, inBytes)) : nullptr;
  auto* ring = bufB ? static_cast<uint8_t*>(memMgr->allocate(memMgr, size_t(outputSize) + 2))
                    : nullptr;
  void* raw = ring ? memMgr->allocate(memMgr, sizeof(Qxib_Handle)) : nullptr;
  Os_Signal** signals = raw ? os_obtainSignals(memMgr, owner, 4) : nullptr;
  Os_LockingSemaphore* mutex = signals ? os_createLockingSemaphore(memMgr, "qxib") : nullptr;
  if (mutex == nullptr) {
    if (signals) os_releaseSignals(memMgr, signals, 4);
    if (raw) memMgr->release(memMgr, raw);
    if (ring) memMgr->release(memMgr, ring);
    if (bufB) memMgr->release(memMgr, bufB);
    if (bufA) memMgr->release(memMgr, bufA);
    return nullptr;
  }
  // The empty braces zero the members not set below, among them deferredCount.
  auto* h = new (raw) Qxib_Handle{};
  h->bufferA = {bufA, bufA, inputSize, 0};
  h->bufferB = {bufB, bufB, inputSize, 0};
  h->fillBuffer = &h->bufferA;
  // The reader starts on an empty buffer with readCount 0, so its first read goes straight to the
  // swap and picks up what bufferA has collected.
  h->consumeBuffer = &h->bufferB;
  h->readCount.store(0);
  h->readPtr = bufB;
  h->inputSize = uint16_t(inputSize);
  h->isr0 = h->isr1 = 0;
  // 0x30 is BI and BO, 2 is RLC and 4 is SPAS. With only enableRlc set and no extra bits the mask
  // is 0x32.
  h->mask0 = uint8_t(0x30 | (enableRlc ? 2 : 0) | (enableSpas ? 4 : 0) | (extraMask & 0xFF));
  // 0xC8 is GET, ERR and DCAS together. The same extraMask bits go into both masks.
  h->mask1 = uint8_t(0xC8 | (extraMask & 0xFF));
  qxib_setState(h, IDLE_ST);
  h->errorState.store(0);
  h->pendingSignal = BRQ;
  h->sre.store(0);
  h->stb.store(0);
  h->outputWaiting = 0;
  h->address = uint8_t(address);
  h->chip = chip;
  h->outStart = h->outFill = h->outRelease = ring;
  h->outEmpty.store(ring);
  h->outEnd = ring + outputSize;
  h->outFreeRun = uint16_t(outputSize - 1);
  h->outReadRun = 0;
  h->outRemaining = 0;
  h->outRoutine = NEXT_COMMAND;
  h->discardRoutine = DISCARD_LOOP;
  h->inputRoutine = qxbi_buff;
  // 41 reads correspond to a dwell value of 200, which is what the status call reports until it is
  // changed.
  h->inputDwell.store(41);
  h->outputDwell.store(41);
  h->inService.store(0);
  h->head.getChar = qxib_get_char;
  h->head.vectors = &qxib_vectors;
  h->head.layerContext = nullptr;
  h->signals = signals;
  h->memMgr = memMgr;
  h->mutex = mutex;
  h->sectionDepth = 0;
  h->canUnget = false;
  h->terminated.store(false);
  h->irqSlot = -1;
  // Must follow the assignments above, since it uses the chip address, the bus address and both
  // masks.
  ChipInit(h);
  if (publish == 1) qxib_stream.store(h);
  h->head.registerHandle = qxib_registerHandle;
  h->head.getHandle = qxib_getHandle;
  h->head.registerFunction = qxib_registerFunction;
  h->head.getFunction = qxib_getFunction;
  for (auto& n : h->notify) n.routine = nullptr;
  h->hapReporter = nullptr;
  return h;
}

// Accepts null. The mutex is deleted without being taken, so the caller must make sure that no
// task is inside a driver call or starts another one.
void qxib_close(Drvr_Handle* handle) {
  Qxib_Handle* h = asQxib(handle);
  if (h == nullptr) return;
  // Both masks are cleared first, so the chip raises no new interrupt while the handle is taken
  // apart.
  qxib_write(h, QXIB_ISR0, 0);
  qxib_write(h, QXIB_ISR1, 0);
  // The demultiplexer runs its routines with interrupts locked out, so once the routine is
  // detached and its slot cleared nothing reaches this handle from interrupt level.
  if (h->irqSlot >= 0) {
    fpgaIntDisconnect(PPMC_srvc, h->irqSlot);
    irqHandles[h->irqSlot].store(nullptr);
  }
  // A copy is needed because a failed exchange overwrites it. The published stream is cleared only
  // if it is still this handle.
  Qxib_Handle* self = h;
  qxib_stream.compare_exchange_strong(self, nullptr);
  // The memory manager and the buffer addresses are read out before the handle that holds them is
  // destroyed. bufferA and bufferB keep their own base however often the fill and read roles were
  // swapped.
  MemMgr* mm = h->memMgr;
  os_releaseSignals(mm, h->signals, 4);
  os_deleteSemaphore(mm, h->mutex);
  uint16_t* bufA = h->bufferA.base;
  uint16_t* bufB = h->bufferB.base;
  uint8_t* ring = h->outStart;
  mm->release(mm, bufA);
  mm->release(mm, bufB);
  mm->release(mm, ring);
  h->~Qxib_Handle();
  mm->release(mm, h);
}

void ChipInit(Qxib_Handle* h) {
  qxib_aux(h, 0x80);
  qxib_write(h, QXIB_ADDR, h->address);
  qxib_write(h, QXIB_SPOLL, 0);
  qxib_write(h, QXIB_ISR0, h->mask0);
  qxib_write(h, QXIB_ISR1, h->mask1);
  // The masks are already written when 0x13 goes out, the command qxib_leave also uses to turn the
  // chip's interrupts on.
  for (uint8_t command : {0x13, 0x97, 0x03, 0x04, 0x00}) qxib_aux(h, command);
}

void PPMC_gpib_config(Qxib_Handle* h) {
  busWrite8(0x60000001, 0x20);
  qxib_write(h, 8, 0x00);
  qxib_write(h, 9, 0x20);
  sysGpibDcrIntConfig();
  busWrite8(0x60000003, 0x01);
}

Qxib_IntSetup qxib_intSetup = {fpgaIntLibInit, fpgaIntConnect, intEnable};

int PPMC_int_cfg(Qxib_Handle* h) {
  if (qxib_intSetup.libInit() != 0) taskPrintf("PPMC_int_cfg fpgaIntLibInit failed!\n");
  // A handle that already has a slot keeps it, so a repeated call does not use up another of the
  // four.
  const int slot = h->irqSlot >= 0 ? h->irqSlot : claimIrqSlot(h);
  if (slot < 0 || qxib_intSetup.connect(PPMC_srvc, slot) != 0) {
    // Only a slot claimed by this call is given back; one connected earlier stays in use.
    if (slot >= 0 && h->irqSlot < 0) irqHandles[slot].store(nullptr);
    taskPrintf("PPMC_int_cfg fpgaIntConnect failed!\n");
  } else {
    h->irqSlot = slot;
  }
  if (qxib_intSetup.enable(FPGA_INT_VEC) != OK) {
    taskPrintf("PPMC_int_cfg intEnable failed!\n");
    return -1;
  }
  return 0;
}

void PPMC_srvc(int slot) {
  if (slot < 0 || slot >= kIrqSlots) return;
  Qxib_Handle* h = irqHandles[slot].load();
  // With inService set a task owns the chip, so the interrupt is left to that task.
  if (h == nullptr || h->inService.load() != 0) return;
  bus_srvc(h);
}

// ---- registry ----

int16_t qxib_registerHandle(Drvr_Handle* handle, const char* name, void* value) {
  if (name == nullptr || std::strcmp(name, DRVR_NAME_HAPREPORTER) != 0) return hap_systemError;
  // A null value removes the reporter; qxib_report_hap then answers hap_OK.
  asQxib(handle)->hapReporter = static_cast<HapReporter*>(value);
  return hap_OK;
}

void* qxib_getHandle(Drvr_Handle* handle, const char* name) {
  if (name == nullptr || std::strcmp(name, DRVR_NAME_HAPREPORTER) != 0) return nullptr;
  return asQxib(handle)->hapReporter;
}

int16_t qxib_registerFunction(Drvr_Handle* handle, const char* name, Drvr_Routine routine,
                              void* argument) {
  const int slot = notifySlot(name);
  if (slot < 0) return hap_systemError;
  Qxib_Handle* h = asQxib(handle);
  // The service routine reads the pair; it must never see a routine with another's argument.
  const int key = intLock();
  // Registering a null routine switches the notification off, since callNotify skips it.
  h->notify[slot].routine = routine;
  h->notify[slot].argument = argument;
  intUnlock(key);
  return hap_OK;
}

Drvr_Routine qxib_getFunction(Drvr_Handle* handle, const char* name, void** argument) {
  const int slot = notifySlot(name);
  if (slot < 0) return nullptr;
  Qxib_Handle* h = asQxib(handle);
  // Read as the pair is written, so a registration in progress is seen whole or not at all.
  const int key = intLock();
  const Drvr_Routine routine = h->notify[slot].routine;
  void* const value = h->notify[slot].argument;
  intUnlock(key);
  // The caller may pass null when it wants only the routine.
  if (argument != nullptr) *argument = value;
  return routine;
}
