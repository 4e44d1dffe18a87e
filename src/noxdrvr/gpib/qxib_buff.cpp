// GPIB driver: the two alternating input buffers, the output command ring and its engine, and
// the discard modes.
#include <cstring>

#include "framework/happenings.h"
#include "framework/oswrap.h"
#include "src/noxdrvr/gpib/qxib.h"

namespace {

// The cast works because head is the first member of Qxib_Handle, so both pointers hold the same
// address.
Qxib_Handle* asQxib(Drvr_Handle* handle) { return reinterpret_cast<Qxib_Handle*>(handle); }

// Elements of the buffer being read are overwritten by put_and_clear_input at interrupt level
// while the parser reads them on the fast path.
uint16_t loadElement(uint16_t* p) { return std::atomic_ref<uint16_t>(*p).load(std::memory_order_relaxed); }
void storeElement(uint16_t* p, uint16_t v) {
  std::atomic_ref<uint16_t>(*p).store(v, std::memory_order_relaxed);
}

// Reading the chip's status register clears it, so the bits are gathered in isr0 instead of
// replacing it. An event seen by one read stays there until the code that handles it drops its
// bit.
void orIsr0(Qxib_Handle* h) { h->isr0 |= qxib_read(h, QXIB_ISR0); }

// The flag is cleared before the signal, so a burst of input gives one signal for one request.
// qxib_get_char sets the flag inside the chip section and waits on signal 0.
void wakeReader(Qxib_Handle* h, Qxib_InBuffer* b) {
  if (b->waiting) {
    b->waiting = 0;
    os_signal(h->signals, 0);
  }
}

void wakeWriter(Qxib_Handle* h) {
  if (h->outputWaiting) {
    h->outputWaiting = 0;
    os_signal(h->signals, 1);
  }
}

// ---- input, service-routine side ----

int qxbi_dwell(Qxib_Handle* h) {
  // The count is loaded once, so a dwell changed by a control call takes effect at the next wait.
  // The initial count of 41 gives up to 41 status reads before the routine gives up.
  for (uint16_t i = h->inputDwell.load(); i > 0; --i) {
    orIsr0(h);
    if (h->isr0 & QXIB_BI) return 1;
  }
  return 0;
}

// Stores the last byte of a message. A newline and the end mark merge into one LEX_NL_END, while
// any other byte is followed by its own LEX_END and so takes two elements. Each buffer is
// allocated one element larger than inputSize: with size 100 and one element free, the byte goes
// to index 99 and LEX_END to the spare index 100, and free drops to -1 and is set back to 0.
int qxbi_end(Qxib_Handle* h, uint8_t byte) {
  Qxib_InBuffer* b = h->fillBuffer;
  b->free--;
  // END is dropped together with BI; left set, it would mark the first byte of the next message as
  // a last byte.
  h->isr0 &= uint8_t(~(QXIB_BI | QXIB_END));
  if (byte == '\n') {
    *b->ptr++ = uint16_t(LEX_NL_END);
  } else {
    *b->ptr++ = byte;
    *b->ptr++ = uint16_t(LEX_END);
    b->free--;
  }
  if (b->free < 1) b->free = 0;
  wakeReader(h, b);
  return 0;
}

// ---- output ring, writer side ----

int wait_output(Qxib_Handle* h, uint8_t* seen);

void wo2(Qxib_Handle* h) {
  qxib_report_hap(h->hapReporter, hap_deadlocked);
  bus_poll(h);
}

// Gives the writer a new run of contiguous free bytes in outFreeRun, waiting while there is none.
// outFill must not catch up with outEmpty from behind, because equal pointers mean an empty ring.
// If a condition is raised meanwhile it returns with the run still 0, and put_output_byte tests
// errorState for that.
void Update_Fill_Output_Pointers(Qxib_Handle* h) {
  // The acquire pairs with the release store in get_output_byte, so a byte counted as free has
  // already been read by the engine.
  uint8_t* snapshot = h->outEmpty.load(std::memory_order_acquire);
  if (h->outFill != h->outEnd) {
    while (h->outFill < snapshot) {
      // One byte stays unused. With outFill at offset 10 and outEmpty at 15 the run is 4, which
      // stops the writer at offset 14.
      const long run = snapshot - h->outFill - 1;
      if (run > 0) {
        h->outFreeRun = uint16_t(run);
        return;
      }
      wait_output(h, snapshot);
      if (h->errorState.load() != 0) return;
      snapshot = h->outEmpty.load(std::memory_order_acquire);
    }
    h->outFreeRun = uint16_t(h->outEnd - h->outFill);
    return;
  }
  // The writer stands at the end of the ring and wraps only when the start has room. outEmpty at
  // offset 1 gives 0, so it waits; offset 2 gives a run of 1.
  while (snapshot - h->outStart - 1 <= 0) {
    wait_output(h, snapshot);
    if (h->errorState.load() != 0) return;
    snapshot = h->outEmpty.load(std::memory_order_acquire);
  }
  h->outFreeRun = uint16_t(snapshot - h->outStart - 1);
  h->outFill = h->outStart;
}

// Sleeps until the engine frees ring space. The caller passes the outEmpty value it judged by; if
// the engine has moved on since, the wait is skipped. The test and the setting of outputWaiting
// share one chip section, otherwise the engine could free space between them and the wake-up would
// be lost.
int wait_output(Qxib_Handle* h, uint8_t* seen) {
  qxib_enter(h);
  if (h->outEmpty.load() != seen) {
    qxib_leave(h);
    return 0;
  }
  const int16_t result = mepe(h, RF_BLOCKED);
  // Result 3 is the deadlock answer, the same one Ioc_EOM_PARSED turns into hap_deadlocked. No
  // wait is made then, as nothing would end it.
  if (result != 3) {
    h->outputWaiting = 1;
    qxib_leave(h);
    os_wait(h->signals, 1);
    // The deadlock may also be recorded while the writer sleeps, so the condition is looked at
    // again after waking.
    if (h->errorState.load() == 2) wo2(h);
  } else {
    qxib_leave(h);
    wo2(h);
  }
  return 0;
}

// Bytes are dropped silently while a condition stands, so the callers need no error path of their
// own. The engine does not see a stored byte until release_buffer moves outRelease.
void put_output_byte(Qxib_Handle* h, uint8_t byte) {
  if (h->errorState.load() != 0) return;
  while (h->outFreeRun == 0) {
    Update_Fill_Output_Pointers(h);
    if (h->errorState.load() != 0) return;
  }
  h->outFreeRun--;
  *h->outFill++ = byte;
}

// Lowest byte first, matching get_output_long: 300 is stored as 44, 1, 0, 0. Going byte by byte
// lets a value straddle the end of the ring and needs no alignment.
void put_output_long(Qxib_Handle* h, uint32_t value) {
  for (int i = 0; i < 4; ++i) put_output_byte(h, uint8_t(value >> (8 * i)));
}

void put_output_pointer(Qxib_Handle* h, uintptr_t value) {
  for (size_t i = 0; i < sizeof value; ++i) put_output_byte(h, uint8_t(value >> (8 * i)));
}

void put_output_string(Qxib_Handle* h, const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) put_output_byte(h, bytes[i]);
}

// Hands everything stored so far to the engine by moving outRelease. Under a condition the ring is
// emptied at once instead, which still makes queued calls and gives queued signals.
void release_buffer(Qxib_Handle* h) {
  qxib_enter(h);
  h->outRelease = h->outFill;
  if (h->errorState.load() != 0) {
    discard_output(h);
  } else {
    if (!(h->stb.load() & DRVR_STB_MAV)) qxib_spoll_set_noints(h, DRVR_STB_MAV);
    // The engine masks BO when it runs out of commands, so it has to be started again here. It is
    // also run when a byte-out event is already recorded in isr0, since the chip may not report
    // that event a second time.
    if (!(h->mask0 & QXIB_BO) || (h->isr0 & QXIB_BO)) {
      h->mask0 |= QXIB_BO;
      bus_srvc(h);
    }
  }
  qxib_leave(h);
}

// ---- output ring, engine side ----

// Recomputes the run of released bytes at outEmpty, wrapping at outEnd; false when none is released.
bool Update_Empty_Output_Pointers(Qxib_Handle* h) {
  uint8_t* empty = h->outEmpty.load(std::memory_order_relaxed);
  while (h->outReadRun == 0) {
    // This test comes before the wrap, so outEmpty may rest at outEnd until the writer has
    // released bytes at the start.
    if (empty == h->outRelease) return false;
    if (empty == h->outEnd) {
      empty = h->outStart;
      h->outEmpty.store(empty, std::memory_order_release);
      h->outReadRun = uint16_t(h->outRelease - empty);
    } else {
      // With outEmpty at 90, outRelease at 10 and the end at 100, the run is the 10 bytes up to
      // the end; the wrap above then yields the other 10.
      h->outReadRun = uint16_t(empty <= h->outRelease ? h->outRelease - empty : h->outEnd - empty);
    }
  }
  return true;
}

// Returns 0 when nothing is released. Command codes start at 1, so NEXT_COMMAND and DISCARD_LOOP
// can take a 0 as an empty ring.
uint8_t get_output_byte(Qxib_Handle* h) {
  if (!Update_Empty_Output_Pointers(h)) return 0;
  uint8_t* empty = h->outEmpty.load(std::memory_order_relaxed);
  h->outReadRun--;
  const uint8_t byte = *empty;
  // Stored after the byte has been read, because from this point the writer may overwrite it.
  h->outEmpty.store(empty + 1, std::memory_order_release);
  return byte;
}

uint32_t get_output_long(Qxib_Handle* h) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(get_output_byte(h)) << (8 * i);
  return value;
}

uintptr_t get_output_pointer(Qxib_Handle* h) {
  uintptr_t value = 0;
  for (size_t i = 0; i < sizeof value; ++i) value |= uintptr_t(get_output_byte(h)) << (8 * i);
  return value;
}

void skip(Qxib_Handle* h, uint32_t count) {
  while (count-- > 0 && Update_Empty_Output_Pointers(h)) get_output_byte(h);
}

int qxbo_dwell(Qxib_Handle* h) {
  // Four reads are made whatever the dwell setting; the configured count comes on top, 45 reads in
  // all with the initial 41.
  for (int i = 0; i < 4; ++i) {
    orIsr0(h);
    if (h->isr0 & QXIB_BO) return 1;
  }
  for (uint16_t i = h->outputDwell.load(); i > 0; --i) {
    orIsr0(h);
    if (h->isr0 & QXIB_BO) return 1;
  }
  return 0;
}

// A 1 lets qxbo_handle run the newly installed routine at once. A 0 ends the pass, and the routine
// stays in outRoutine for the next byte-out event.
int byteOutReady(Qxib_Handle* h) {
  orIsr0(h);
  return (h->isr0 & QXIB_BO) || qxbo_dwell(h) ? 1 : 0;
}

void END_OF_COMMAND(Qxib_Handle* h) {
  qxib_idleOutput(h);
  wakeWriter(h);
}

void writeData(Qxib_Handle* h, uint8_t byte) {
  qxib_write(h, QXIB_DATA, byte);
  h->isr0 &= uint8_t(~QXIB_BO);
}

// The TRASH routines finish a command caught halfway, so that DISCARD_LOOP starts at a command
// code and not in the middle of an operand.
int TRASH_OUTPUT_BUFFERRED(Qxib_Handle* h) {
  skip(h, uint32_t(h->outRemaining));
  h->outRemaining = 0;
  return 0;
}
int TRASH_OUTPUT_WORD(Qxib_Handle* h) {
  skip(h, 1);
  return 0;
}
int TRASH_OUTPUT_END(Qxib_Handle*) { return 0; }
// Here outRemaining counts bytes in the caller's memory, not in the ring, so nothing is skipped.
int TRASH_OUTPUT_UNBUFFERRED(Qxib_Handle* h) {
  h->outRemaining = 0;
  return 0;
}

// Sends bytes while the chip takes them; `next` gives the next byte and advances.
template <typename Next>
int sendBytes(Qxib_Handle* h, Next next, bool fromRing) {
  for (;;) {
    if (h->outRemaining <= 0) {
      END_OF_COMMAND(h);
      return 1;
    }
    // Without this test get_output_byte would return 0 and that 0 would go out as data. BO is
    // masked so that release_buffer starts the engine again.
    if (fromRing && !Update_Empty_Output_Pointers(h)) {
      h->mask0 &= uint8_t(~QXIB_BO);
      break;
    }
    // Waiting briefly for the next BO lets one service pass send several bytes. When the dwell
    // runs out, outRemaining keeps the position for the next pass.
    if (!(h->isr0 & QXIB_BO)) {
      orIsr0(h);
      if (!(h->isr0 & QXIB_BO) && !qxbo_dwell(h)) break;
    }
    writeData(h, next());
    h->outRemaining--;
  }
  wakeWriter(h);
  return 0;
}

int SEND_STRING_BYTES(Qxib_Handle* h) {
  return sendBytes(h, [h] { return get_output_byte(h); }, true);
}
int USEND_STRING_BYTES(Qxib_Handle* h) {
  return sendBytes(h, [h] { return *h->usendPtr++; }, false);
}
int SEND_WORD_BYTE(Qxib_Handle* h) {
  writeData(h, get_output_byte(h));
  END_OF_COMMAND(h);
  return 1;
}
// The state is switched to idle before the newline is written, since that write can bring the next
// byte-out event. Returning 0 ends the pass, so no further command starts before that event;
// RMT_SENT stays pending until then.
int SEND_END_BYTE(Qxib_Handle* h) {
  qxib_aux(h, 0x08);
  h->pendingSignal = RMT_SENT;
  h->isr0 &= uint8_t(~QXIB_BO);
  qxib_idleOutput(h);
  qxib_write(h, QXIB_DATA, '\n');
  return 0;
}

int SEND_STRING_BUFFERRED(Qxib_Handle* h) {
  // A length byte of 0 announces a four-byte length. A block of 200 starts 1, 200; one of 300
  // starts 1, 0, 44, 1, 0, 0.
  uint32_t length = get_output_byte(h);
  if (length == 0) length = get_output_long(h);
  h->outRemaining = int32_t(length);
  h->outRoutine = SEND_STRING_BYTES;
  h->discardRoutine = TRASH_OUTPUT_BUFFERRED;
  return byteOutReady(h);
}
int SEND_WORD(Qxib_Handle* h) {
  h->outRoutine = SEND_WORD_BYTE;
  h->discardRoutine = TRASH_OUTPUT_WORD;
  return byteOutReady(h);
}
int SEND_END(Qxib_Handle* h) {
  h->outRoutine = SEND_END_BYTE;
  h->discardRoutine = TRASH_OUTPUT_END;
  return byteOutReady(h);
}
int USEND_STRING(Qxib_Handle* h) {
  h->usendPtr = reinterpret_cast<const uint8_t*>(get_output_pointer(h));
  h->outRemaining = int32_t(get_output_long(h));
  h->outRoutine = USEND_STRING_BYTES;
  h->discardRoutine = TRASH_OUTPUT_UNBUFFERRED;
  return byteOutReady(h);
}
// Both operands are read before the call, so the ring already stands at the next command while the
// routine runs. It runs at interrupt level or inside a chip section and therefore must not block.
void callQueued(Qxib_Handle* h) {
  auto routine = reinterpret_cast<void (*)(void*)>(get_output_pointer(h));
  auto* argument = reinterpret_cast<void*>(get_output_pointer(h));
  if (routine != nullptr) routine(argument);
}
int CALL_ROUTINE(Qxib_Handle* h) {
  callQueued(h);
  END_OF_COMMAND(h);
  return 1;
}
int SEND_SIGNAL(Qxib_Handle* h) {
  os_signal(h->signals, int(get_output_long(h)));
  END_OF_COMMAND(h);
  return 1;
}

void DUMP_SEND_STRING_BUFFERRED(Qxib_Handle* h) {
  uint32_t length = get_output_byte(h);
  if (length == 0) length = get_output_long(h);
  skip(h, length);
}
void DUMP_SEND_WORD(Qxib_Handle* h) { skip(h, 1); }
void DUMP_SEND_END(Qxib_Handle*) {}
void DUMP_USEND_STRING(Qxib_Handle* h) { skip(h, sizeof(uintptr_t) + 4); }
void DUMP_CALL_ROUTINE(Qxib_Handle* h) { callQueued(h); }
// The signal is given even when output is discarded; otherwise a task in qxib_put_wait would sleep
// on a marker that no longer exists.
void DUMP_SEND_SIGNAL(Qxib_Handle* h) { os_signal(h->signals, int(get_output_long(h))); }

// Indexed by the command codes the put functions write: 1 string, 2 byte, 3 end, 4 unbuffered
// string, 5 call, 6 signal. kDump must keep the same order, and a new code also needs the limit of
// 6 raised in NEXT_COMMAND and DISCARD_LOOP.
constexpr Qxib_OutRoutine kStart[7] = {nullptr,    SEND_STRING_BUFFERRED, SEND_WORD,    SEND_END,
                                       USEND_STRING, CALL_ROUTINE,        SEND_SIGNAL};
constexpr void (*kDump[7])(Qxib_Handle*) = {nullptr,           DUMP_SEND_STRING_BUFFERRED,
                                            DUMP_SEND_WORD,    DUMP_SEND_END,
                                            DUMP_USEND_STRING, DUMP_CALL_ROUTINE,
                                            DUMP_SEND_SIGNAL};

}  // namespace

// ---- input ----

int qxbi_buff(Qxib_Handle* h) {
  Qxib_InBuffer* b = h->fillBuffer;
  // The byte stays unread in the chip and BI is masked. qxib_get_char enables BI again once it has
  // swapped in an empty buffer.
  if (b->free <= 0) {
    h->mask0 &= uint8_t(~QXIB_BI);
    return mepe(h, IB_OVERFLOW);
  }
  uint8_t byte = qxib_read(h, QXIB_DATA);
  if (h->isr0 & QXIB_END) return qxbi_end(h, byte);
  *b->ptr++ = byte;
  h->isr0 &= uint8_t(~QXIB_BI);
  for (;;) {
    if (--b->free < 1) break;
    orIsr0(h);
    if (!(h->isr0 & QXIB_BI) && !qxbi_dwell(h)) break;
    byte = qxib_read(h, QXIB_DATA);
    if (h->isr0 & QXIB_END) return qxbi_end(h, byte);
    *b->ptr++ = byte;
    h->isr0 &= uint8_t(~QXIB_BI);
  }
  wakeReader(h, b);
  return 0;
}

// Makes the parser meet the pseudo-character wherever it stands. The whole buffer being read is
// overwritten, spare element included, because readPtr moves on without the section. The fill
// buffer restarts with one such element, so a sleeping reader wakes to a count of 1.
void put_and_clear_input(Qxib_Handle* h, int16_t pseudo) {
  Qxib_InBuffer* consume = h->consumeBuffer;
  for (uint16_t i = 0; i <= h->inputSize; ++i) storeElement(consume->base + i, uint16_t(pseudo));
  Qxib_InBuffer* fill = h->fillBuffer;
  fill->base[0] = uint16_t(pseudo);
  fill->ptr = fill->base + 1;
  fill->free = int16_t(h->inputSize - 1);
  wakeReader(h, fill);
}

int16_t qxib_get_char(Drvr_Handle* handle) {
  Qxib_Handle* h = asQxib(handle);
  // The fast path takes no section. A readCount of 1 drops to 0 and still yields an element; 0
  // drops to -1 and leads to the buffer swap below, which first resets it.
  if (h->readCount.fetch_sub(1) - 1 >= 0) {
    h->canUnget = true;
    return int16_t(loadElement(h->readPtr++));
  }
  h->readCount.store(0);
  qxib_enter(h);
  int count;
  for (;;) {
    Qxib_InBuffer* old = h->consumeBuffer;
    old->ptr = old->base;
    old->free = int16_t(h->inputSize);
    // Set on the new fill buffer even if the other one turns out to hold data. Signal 0 may thus
    // be given with nobody waiting, and a later wait may end early; the loop copes by checking the
    // count after every wait.
    old->waiting = 1;
    h->consumeBuffer = h->fillBuffer;
    h->fillBuffer = old;
    count = int(h->consumeBuffer->ptr - h->consumeBuffer->base);
    if (count != 0) break;
    h->consumeBuffer->waiting = 1;
    mepe(h, GET_BLOCKED);
    // The section must be left before the wait, because the service routine can fill the buffer
    // only outside it.
    qxib_leave(h);
    os_wait(h->signals, 0);
    qxib_enter(h);
  }
  h->consumeBuffer->waiting = 0;
  h->readPtr = h->consumeBuffer->base;
  h->readCount.store(int16_t(count - 1));
  // BI was masked when the fill buffer ran full. That buffer is now the one being read, so input
  // can go on, and bus_srvc is run at once instead of waiting for an interrupt.
  if (!(h->mask0 & QXIB_BI)) {
    h->mask0 |= QXIB_BI;
    bus_srvc(h);
  }
  const int16_t first = int16_t(loadElement(h->readPtr++));
  qxib_leave(h);
  h->canUnget = true;
  return first;
}

void qxib_unget_char(Drvr_Handle* handle) {
  Qxib_Handle* h = asQxib(handle);
  if (!h->canUnget) return;  // one step of look-ahead only
  h->canUnget = false;
  h->readCount.fetch_add(1);
  h->readPtr--;
}

// Stops at the first element outside 0 to 255, such as an end mark, and pushes it back for the
// next read. Otherwise it blocks until length bytes have arrived.
int32_t qxib_get_block(Drvr_Handle* handle, uint8_t* buffer, int32_t length) {
  int32_t stored = 0;
  while (stored < length) {
    const int16_t c = qxib_get_char(handle);
    if (c > 255 || c < 0) {
      qxib_unget_char(handle);
      break;
    }
    buffer[stored++] = uint8_t(c);
  }
  return stored;
}

// ---- output ----

void qxib_idleOutput(Qxib_Handle* h) {
  // The two pointers change together: discardRoutine must always fit what is left of the command
  // outRoutine is working on.
  h->outRoutine = NEXT_COMMAND;
  h->discardRoutine = DISCARD_LOOP;
}

void qxib_put_char(Drvr_Handle* handle, int16_t c) {
  Qxib_Handle* h = asQxib(handle);
  if (c < 256) {
    put_output_byte(h, 2);
    put_output_byte(h, uint8_t(c));
  } else {
    put_output_byte(h, 3);
  }
  release_buffer(h);
}

void qxib_put_block(Drvr_Handle* handle, const uint8_t* buffer, int32_t length) {
  Qxib_Handle* h = asQxib(handle);
  if (length <= 0 || buffer == nullptr) return;
  // The margin of 20 covers the command code, the length prefix of up to five bytes and the unused
  // byte. A ring of 1000 takes 2000 bytes as 980, 980 and 40. qxib_open demands at least 24, so a
  // piece is never empty.
  const int32_t largest = int32_t(h->outEnd - h->outStart) - 20;
  while (length > 0) {
    const int32_t n = length > largest ? largest : length;
    put_output_byte(h, 1);
    if (n <= 255) {
      put_output_byte(h, uint8_t(n));
    } else {
      put_output_byte(h, 0);
      put_output_long(h, uint32_t(n));
    }
    put_output_string(h, buffer, n);
    // Each piece is released before the next is stored; the engine could not free space held by
    // unreleased bytes.
    release_buffer(h);
    buffer += n;
    length -= n;
  }
}

// Only the address and length are queued, so the caller's buffer must stay unchanged until it has
// been sent. qxib_put_wait can be used to find out when.
void qxib_put_unbuff_block(Drvr_Handle* handle, const uint8_t* buffer, int32_t length) {
  Qxib_Handle* h = asQxib(handle);
  if (length <= 0 || buffer == nullptr) return;
  put_output_byte(h, 4);
  put_output_pointer(h, reinterpret_cast<uintptr_t>(buffer));
  put_output_long(h, uint32_t(length));
  release_buffer(h);
}

void qxib_put_call(Drvr_Handle* handle, void (*routine)(void*), void* argument) {
  Qxib_Handle* h = asQxib(handle);
  if (routine == nullptr) return;
  put_output_byte(h, 5);
  put_output_pointer(h, reinterpret_cast<uintptr_t>(routine));
  put_output_pointer(h, reinterpret_cast<uintptr_t>(argument));
  release_buffer(h);
}

// Queues a marker that gives signal 4 when the engine reaches it, which is after the output queued
// before it.
void qxib_put_wait(Drvr_Handle* handle) {
  Qxib_Handle* h = asQxib(handle);
  put_output_byte(h, 6);
  put_output_long(h, 4);
  release_buffer(h);
  bus_poll(h);
  qxib_enter(h);
  const bool condition = h->errorState.load() != 0;
  // Under a condition the marker was dropped or has been discarded (which gave the signal);
  // take a given signal back so the next wait does not end early.
  if (condition) os_getSignalNoWait(h->signals[4]);
  qxib_leave(h);
  if (!condition) os_wait(h->signals, 4);
}

// ---- engine ----

int qxbo_handle(Qxib_Handle* h) {
  while (h->outRoutine(h) != 0) {
  }
  return 0;
}

int NEXT_COMMAND(Qxib_Handle* h) {
  const uint8_t command = get_output_byte(h);
  if (command > 6) return 1;
  if (command == 0) {
    orIsr0(h);
    // BO is masked only once the event has been seen. Until then it stays enabled, so that the
    // event gets recorded and release_buffer finds it.
    if (h->isr0 & QXIB_BO) h->mask0 &= uint8_t(~QXIB_BO);
    return 0;
  }
  h->outRoutine = kStart[command];
  return 1;
}

int DISCARD_LOOP(Qxib_Handle* h) {
  for (;;) {
    // A pending signal still needs a byte-out event to be handled, so BO stays enabled for it.
    if (h->pendingSignal == 0) h->mask0 &= uint8_t(~QXIB_BO);
    const uint8_t command = get_output_byte(h);
    if (command == 0 || command > 6) return 0;
    kDump[command](h);
  }
}

// The order matters: MAV is withdrawn first, then the command in progress is finished off, then
// the remaining commands are dropped. The writer is woken last, when the ring has room again.
int discard_output(Qxib_Handle* h) {
  isr_spoll_bit_clear(h, DRVR_STB_MAV);
  h->discardRoutine(h);
  DISCARD_LOOP(h);
  ppmc_local_delay(2);
  qxib_aux(h, 0x05);
  wakeWriter(h);
  return 0;
}
