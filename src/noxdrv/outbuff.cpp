// LAN instrument driver: the output ring. The parser side writes records without a lock while
// it has room and commits each record under the sharedMutex; the server side reads committed
// records under the same mutex and hands their bytes to the read in progress.
#include <atomic>
#include <cstring>

#include "src/noxdrv/inet.h"

namespace {

constexpr uint8_t TAG_STRING = 1;
constexpr uint8_t TAG_WORD = 2;
constexpr uint8_t TAG_END = 3;
constexpr uint8_t TAG_UNBUFFERED = 4;
constexpr uint8_t TAG_CALL = 5;
constexpr uint8_t TAG_SIGNAL = 6;
constexpr uint8_t LINE_FEED = 10;

// Reader states 7-10: inside a string, word, end or unbuffered-string record.
constexpr int16_t OUT_IN_STRING = 7;
constexpr int16_t OUT_IN_WORD = 8;
constexpr int16_t OUT_IN_END = 9;
constexpr int16_t OUT_IN_UNBUFFERED = 10;

constexpr int16_t KIND_STRING = 1;
constexpr int16_t KIND_WORD = 2;
constexpr int16_t KIND_END = 3;
constexpr int16_t KIND_UNBUFFERED = 4;

// Installed by every open of the network instrument (the same routine each time), while other
// sessions read.
std::atomic<Inet_ReadBytesRoutine> readBytesRoutine{nullptr};

InetHandle* of(Drvr_Handle* handle) { return reinterpret_cast<InetHandle*>(handle); }

int32_t readBytes(InetDriverEntry* e, const uint8_t* source, uint32_t* count, uint8_t end) {
  const Inet_ReadBytesRoutine routine = readBytesRoutine.load();
  if (routine == nullptr) {
    *count = 0;
    return 0;
  }
  return routine(e, source, count, end);
}

void reportDeadlock(InetHandle* h) {
  inet_report_hap(h, INET_OUTCOME_DEADLOCKED);
  restart_server(h);
}

// The parser waits until the reader has moved from `seen`, unless it already has.
void waitForSpace(InetHandle* h, uint8_t* seen) {
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  if (e->outRead.load() != seen) {
    inet_unlockMutex(e->sharedMutex);
    return;
  }
  if (inet_mepe(e, RF_BLOCKED, 1) == MEPE_DEADLOCKED) {
    inet_unlockMutex(e->sharedMutex);
    reportDeadlock(h);
    return;
  }
  e->putBlocked = 1;
  if ((e->serverBlocked & INET_SRV_TRANSACTION_WAIT) != 0) {
    e->serverBlocked &= static_cast<uint8_t>(~INET_SRV_TRANSACTION_WAIT);
    inet_setEvent(e->srvWaitEvent);
  }
  inet_testEvent(e->drvWaitEvent);
  inet_unlockMutex(e->sharedMutex);
  inet_waitEvent(e->drvWaitEvent, 0);
  inet_lockMutex(e->sharedMutex, 0);
  const bool blocked = e->putBlocked != 0;
  const uint8_t special = e->specialState.load();
  inet_unlockMutex(e->sharedMutex);
  if (blocked) inet_assertFailed("handle->putBlocked == NOX_FALSE", __FILE__, __LINE__);
  if (special == INET_SPECIAL_DEADLOCK) reportDeadlock(h);
}

void makeRoom(InetHandle* h) {
  InetDriverEntry* e = h->entry;
  for (;;) {
    uint8_t* r = e->outRead.load();
    if (e->outWrite == e->outEnd) {
      const long space = r - e->outBase - 1;
      if (space <= 0) {
        waitForSpace(h, r);
        continue;
      }
      e->outFree = static_cast<int16_t>(space);
      e->outWrite = e->outBase;
      return;
    }
    if (e->outWrite >= r) {
      e->outFree = static_cast<int16_t>(e->outEnd - e->outWrite);
      return;
    }
    const long space = r - e->outWrite - 1;
    if (space <= 0) {
      waitForSpace(h, r);
      continue;
    }
    e->outFree = static_cast<int16_t>(space);
    return;
  }
}

void putWord(InetHandle* h, Drvr_Word value) {
  for (size_t i = 0; i < sizeof value; ++i)
    inet_put_output_byte(h, static_cast<uint8_t>(value >> (8 * i)));
}

Drvr_Word getWord(InetDriverEntry* e) {
  Drvr_Word value = 0;
  for (size_t i = 0; i < sizeof value; ++i)
    value |= static_cast<Drvr_Word>(inet_get_output_byte(e)) << (8 * i);
  return value;
}

void skipBytes(InetDriverEntry* e, uint32_t count) {
  for (uint32_t i = 0; i < count && test_output_available(e); ++i) inet_get_output_byte(e);
}

uint32_t getLength(InetDriverEntry* e) {
  const uint8_t first = inet_get_output_byte(e);
  return first != 0 ? first : inet_get_output_long(e);
}

void finishRecord(InetDriverEntry* e, uint8_t fromDriver) {
  e->outState = OUT_NEXT_RECORD;
  e->outRecordKind = OUT_KIND_NOTHING;
  if (e->putBlocked != 0) {
    e->putBlocked = 0;
    inet_signalDriver(e, fromDriver);
  }
}

void wakeBlockedParser(InetDriverEntry* e) {
  if (e->putBlocked != 0) {
    e->putBlocked = 0;
    inet_signalDriver(e, 0);
  }
}

// One step of the reader; non-zero to go on.
int32_t readerStep(InetDriverEntry* e) {
  switch (e->outState) {
    case OUT_NEXT_RECORD: {
      const uint8_t tag = inet_get_output_byte(e);
      if (tag == 0) return 0;
      if (tag <= TAG_SIGNAL) e->outState = tag;
      return 1;
    }
    case TAG_STRING:
      e->outState = OUT_IN_STRING;
      e->outRecordKind = KIND_STRING;
      e->outRemaining = getLength(e);
      return e->serverReading;
    case OUT_IN_STRING:
      do {
        if (e->outReadable == 0) update_empty_output_pointers(e);
        uint32_t chunk = e->outReadable < e->outRemaining ? e->outReadable : e->outRemaining;
        if (chunk == 0) break;
        uint8_t* r = e->outRead.load();
        e->serverReading = static_cast<uint8_t>(readBytes(e, r, &chunk, 0));
        e->outRead.store(r + chunk);
        e->outRemaining -= chunk;
        e->outReadable -= chunk;
        if (e->outRemaining == 0) {
          finishRecord(e, 0);
          return 1;
        }
        if (chunk == 0) break;
      } while (e->serverReading == 1);
      wakeBlockedParser(e);
      return 0;
    case TAG_WORD:
      e->outState = OUT_IN_WORD;
      e->outRecordKind = KIND_WORD;
      return e->serverReading;
    case OUT_IN_WORD: {
      const uint8_t byte = inet_get_output_byte(e);
      uint32_t one = 1;
      e->serverReading = static_cast<uint8_t>(readBytes(e, &byte, &one, 0));
      finishRecord(e, 0);
      return 1;
    }
    case TAG_END:
      e->outState = OUT_IN_END;
      e->outRecordKind = KIND_END;
      return e->serverReading;
    case OUT_IN_END: {
      const uint8_t lf = LINE_FEED;
      uint32_t one = 1;
      e->serverReading = static_cast<uint8_t>(readBytes(e, &lf, &one, 1));
      e->pendingSignal = RMT_SENT;
      e->outState = OUT_NEXT_RECORD;
      e->outRecordKind = OUT_KIND_NOTHING;
      return 0;
    }
    case TAG_UNBUFFERED:
      e->outState = OUT_IN_UNBUFFERED;
      e->outRecordKind = KIND_UNBUFFERED;
      e->outUnbuffAddr = reinterpret_cast<const uint8_t*>(getWord(e));
      e->outRemaining = inet_get_output_long(e);
      return e->serverReading;
    case OUT_IN_UNBUFFERED: {
      uint32_t taken = e->outRemaining;
      e->serverReading = static_cast<uint8_t>(readBytes(e, e->outUnbuffAddr, &taken, 0));
      e->outUnbuffAddr += taken;
      e->outRemaining -= taken;
      if (e->outRemaining > 0) {
        wakeBlockedParser(e);
        return 0;
      }
      finishRecord(e, 0);
      return 1;
    }
    case TAG_CALL: {
      const Drvr_Word routine = getWord(e);
      const Drvr_Word argument = getWord(e);
      inet_putCallRoutine(e, reinterpret_cast<Inet_CallRoutine>(routine),
                          reinterpret_cast<void*>(argument), 0);
      finishRecord(e, 0);
      return 1;
    }
    case TAG_SIGNAL:
      inet_get_output_long(e);
      inet_signalDriver(e, 0);
      finishRecord(e, 0);
      return 1;
    case OUT_DISCARDING:
      inet_discard_output(e, 0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void inet_setReadBytesRoutine(Inet_ReadBytesRoutine routine) { readBytesRoutine = routine; }

// ---- writing ----

void inet_put_output_byte(InetHandle* h, uint8_t byte) {
  InetDriverEntry* e = h->entry;
  if (--e->outFree < 0) {
    makeRoom(h);
    --e->outFree;
  }
  *e->outWrite++ = byte;
}

void inet_put_output_long(InetHandle* h, uint32_t value) {
  for (int i = 0; i < 4; ++i) inet_put_output_byte(h, static_cast<uint8_t>(value >> (8 * i)));
}

void inet_put_output_string(InetHandle* h, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) inet_put_output_byte(h, bytes[i]);
}

void inet_release_buffer(InetHandle* h) {
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  e->outCommitted = e->outWrite;
  if (e->specialState.load() != INET_SPECIAL_NONE) {
    inet_discard_output(e, 1);
  } else {
    if ((e->statusByte.load() & INET_STB_MAV) == 0) inet_spoll_set(&h->head, INET_STB_MAV);
    const uint8_t bits = INET_SRV_READ_WAIT | INET_SRV_TRANSACTION_WAIT;
    if ((e->serverBlocked & bits) != 0) {
      e->serverBlocked &= static_cast<uint8_t>(~bits);
      inet_setEvent(e->srvWaitEvent);
    }
  }
  inet_unlockMutex(e->sharedMutex);
}

void inet_put_char(Drvr_Handle* handle, int16_t character) {
  InetHandle* h = of(handle);
  if (character <= 255) {
    inet_put_output_byte(h, TAG_WORD);
    inet_put_output_byte(h, static_cast<uint8_t>(character));
  } else {
    inet_put_output_byte(h, TAG_END);
  }
  inet_release_buffer(h);
}

void inet_put_block(Drvr_Handle* handle, const uint8_t* bytes, int32_t count) {
  InetHandle* h = of(handle);
  if (bytes == nullptr || count <= 0) return;
  const int32_t capacity = h->entry->outputBytes - 20;
  while (count > 0) {
    const int32_t n = count < capacity ? count : capacity;
    inet_put_output_byte(h, TAG_STRING);
    if (n < 256) {
      inet_put_output_byte(h, static_cast<uint8_t>(n));
    } else {
      inet_put_output_byte(h, 0);
      inet_put_output_long(h, static_cast<uint32_t>(n));
    }
    inet_put_output_string(h, bytes, static_cast<uint32_t>(n));
    inet_release_buffer(h);
    bytes += n;
    count -= n;
  }
}

void inet_put_unbuff_block(Drvr_Handle* handle, const uint8_t* bytes, int32_t count) {
  inet_put_block(handle, bytes, count);
}

void inet_put_call(Drvr_Handle* handle, void (*routine)(void*), void* argument) {
  InetHandle* h = of(handle);
  if (routine == nullptr) {
    inet_assertFailed("routineAddr != NOX_NULL", __FILE__, __LINE__);
    return;
  }
  inet_put_output_byte(h, TAG_CALL);
  putWord(h, reinterpret_cast<Drvr_Word>(routine));
  putWord(h, reinterpret_cast<Drvr_Word>(argument));
  inet_release_buffer(h);
}

void inet_put_wait(Drvr_Handle* handle) {
  InetHandle* h = of(handle);
  inet_put_output_byte(h, TAG_SIGNAL);
  inet_put_output_long(h, 0);
  inet_release_buffer(h);
  restart_server(h);
  inet_waitEvent(h->entry->drvWaitEvent, 0);
}

// ---- reading (server side, sharedMutex held) ----

void update_empty_output_pointers(InetDriverEntry* e) {
  uint8_t* r = e->outRead.load();
  // At the end of the buffer the reader follows a writer that has wrapped and committed there.
  if (r == e->outEnd && e->outCommitted != e->outEnd) {
    r = e->outBase;
    e->outRead.store(r);
  }
  e->outReadable = static_cast<uint32_t>(e->outCommitted >= r ? e->outCommitted - r : e->outEnd - r);
}

uint8_t inet_get_output_byte(InetDriverEntry* e) {
  if (e->outReadable == 0) update_empty_output_pointers(e);
  if (e->outReadable == 0) return 0;
  uint8_t* r = e->outRead.load();
  const uint8_t byte = *r;
  e->outRead.store(r + 1);
  --e->outReadable;
  return byte;
}

uint32_t inet_get_output_long(InetDriverEntry* e) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(inet_get_output_byte(e)) << (8 * i);
  return value;
}

int32_t test_output_available(InetDriverEntry* e) {
  if (e->outReadable == 0) update_empty_output_pointers(e);
  return e->outReadable > 0 ? 1 : 0;
}

void inet_process_output(InetDriverEntry* e) {
  while (readerStep(e) != 0) {
  }
}

void inet_discard_output(InetDriverEntry* e, uint8_t fromDriver) {
  inet_isr_spoll_bit_clear(e, INET_STB_MAV, fromDriver);
  if (e->putBlocked != 0) {
    e->putBlocked = 0;
    inet_signalDriver(e, fromDriver);
  }
  switch (e->outRecordKind) {
    case KIND_STRING: skipBytes(e, e->outRemaining); break;
    case KIND_WORD: skipBytes(e, 1); break;
    default: break;
  }
  e->outRemaining = 0;
  // Calls and wake-ups inside the dropped records still happen.
  while (test_output_available(e)) {
    const uint8_t tag = inet_get_output_byte(e);
    if (tag == TAG_STRING) {
      skipBytes(e, getLength(e));
    } else if (tag == TAG_WORD) {
      skipBytes(e, 1);
    } else if (tag == TAG_END) {
    } else if (tag == TAG_UNBUFFERED) {
      getWord(e);
      inet_get_output_long(e);
    } else if (tag == TAG_CALL) {
      const Drvr_Word routine = getWord(e);
      const Drvr_Word argument = getWord(e);
      inet_putCallRoutine(e, reinterpret_cast<Inet_CallRoutine>(routine),
                          reinterpret_cast<void*>(argument), fromDriver);
    } else if (tag == TAG_SIGNAL) {
      inet_get_output_long(e);
      inet_signalDriver(e, fromDriver);
    } else {
      break;
    }
  }
}

void restart_server(InetHandle* h) {
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  const uint8_t special = e->specialState.load();
  if (special != INET_SPECIAL_CLEAR && special != INET_SPECIAL_UNTERM) {
    if (special == INET_SPECIAL_DEADLOCK) inet_discard_output(e, 1);
    if (e->serverBlocked != 0) {
      e->serverBlocked = 0;
      inet_setEvent(e->srvWaitEvent);
    }
  }
  inet_unlockMutex(e->sharedMutex);
}
