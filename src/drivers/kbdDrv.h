// The keyboard device: the input-only member of the remote driver family, the key source the
// front-panel engine's key loop reads. Its character reader returns the next key code that the
// keypad glue queued into the attached one-code FIFO; every output, control, status and
// serial-poll operation succeeds without effect.
//
// Writers (the keypad glue: the front-panel driver's receive task, SCPI connection and web
// tasks) put one code into the FIFO and then give the key semaphore; the one reader (the
// front-panel task) takes one code per semaphore take. A remote sender that must wait until the
// reader has finished with its key sets senderWaiting and takes the release semaphore; the reader
// gives that semaphore each time it comes back for a key and finds the flag set. Each FIFO access
// (the reader's take-out, a writer's put, clear or replace) is done under fifoLock alone.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

struct MemMgr;
struct fifo_buffer;

struct kbdDrv {
  Drvr_Handle head;                    // character reader, then the seventeen operations
  std::atomic<uint8_t> senderWaiting;  // 0 at creation
  SEM_ID releaseSem;                   // binary, FIFO queueing, created full
  SEM_ID keySem;                       // binary, FIFO queueing, created full
  fifo_buffer* keyFifo;                // attached by the creator before the first read
  SEM_ID fifoLock;                     // mutex of each single FIFO access; never held in a wait
  MemMgr* memMgr;                      // the device's memory, freed by close
};

// The code a read returns when the FIFO yields nothing.
constexpr int16_t KBD_NO_KEY = 0xFF;

// A new device with both semaphores full and the flag clear, its FIFO not yet attached; null for
// a null memory manager, an exhausted one or a semaphore that cannot be made.
kbdDrv* kbd_open(MemMgr* memoryManager);

// The operation table every keyboard device shares (slot 0 opens nothing: it has no memory
// manager to open with).
extern const Drvr_Vectors kbd_vectors;

// Slot 2, the reader: releases a waiting sender when the flag is set, then blocks on the key
// semaphore without limit and returns the byte taken out of the FIFO (0..255), or KBD_NO_KEY when
// it held none. Never -1 and never a pseudo-character, so the engine's loop never ends on it.
int16_t kbd_getChar(Drvr_Handle* handle);
