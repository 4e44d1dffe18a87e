// GPIB driver: the bus service routine and the IEEE 488.2 message-exchange state machine.
#include "src/noxdrvr/gpib/qxib.h"

namespace {

using Action = Qxib_Action;

void notify0(Qxib_Handle* h, Qxib_Notify slot) { qxib_notify(h, slot, false, 0); }

void notify1(Qxib_Handle* h, Qxib_Notify slot, int32_t value) { qxib_notify(h, slot, true, value); }

// Bits are ORed in because a register read can consume events; an event not yet served stays in
// isr0 until a step clears it.
void orIsr0(Qxib_Handle* h) { h->isr0 |= qxib_read(h, QXIB_ISR0); }

// ---- predicates ----

int input_avail(Qxib_Handle* h) {
  // While a condition is pending no input counts as available. Otherwise a nonzero readCount is
  // returned alone, without the fill buffer's share, so callers may only test the result for zero.
  if (h->errorState.load() != 0) return 0;
  const int16_t count = h->readCount.load();
  if (count != 0) return count;
  // Elements already put into the fill buffer: with 256 in all and 253 free, 3 are waiting.
  return h->inputSize - h->fillBuffer->free;
}
bool getch_blocked(Qxib_Handle* h) { return h->bufferA.waiting && h->bufferB.waiting; }
bool not_input_of(Qxib_Handle* h) { return (h->mask0 & QXIB_BI) != 0; }
bool rf_blocked(Qxib_Handle* h) { return h->outputWaiting != 0; }

// Drops the queued output now and swaps both routines, so that later output is discarded too until
// NEXT_COMMAND is put back, as dd_eom does.
void discardMode(Qxib_Handle* h) {
  discard_output(h);
  h->outRoutine = discard_output;
  h->discardRoutine = DISCARD_LOOP;
}

// ---- actions ----

int16_t dc(Qxib_Handle*) { return 0; }
int16_t error(Qxib_Handle*) { return 0; }

// The nonzero result makes bus_srvc start over, find errorState 3 and return with the new byte
// still unread. The pseudo-character thus reaches the parser ahead of that byte.
int16_t unterm(Qxib_Handle* h) {
  put_and_clear_input(h, LEX_UNTERM);
  qxib_setState(h, DONE_ST);
  discardMode(h);
  h->errorState.store(3);
  notify0(h, QXIB_N_UNTERM);
  return 2;
}

// Puts no pseudo-character itself: from quer_eom the result goes back to the caller, while
// isr_inter adds LEX_INTERRUPT first. BRQ is armed again for the next message's first byte
// request.
int16_t interrupted(Qxib_Handle* h) {
  h->errorState.store(3);
  h->pendingSignal = BRQ;
  h->mask0 |= QXIB_BO;
  qxib_setState(h, READ_ST);
  discardMode(h);
  notify0(h, QXIB_N_INTERR);
  return 1;
}

int16_t isr_inter(Qxib_Handle* h) {
  h->isr0 &= uint8_t(~QXIB_BO);
  put_and_clear_input(h, LEX_INTERRUPT);
  return interrupted(h);
}

// Unlike the other conditions, errorState 2 lets bus_srvc go on: output is discarded while input,
// enabled again in mask0, flows until the message ends.
int16_t deadlocked(Qxib_Handle* h) {
  h->errorState.store(2);
  qxib_setState(h, DEADLOCK_ST);
  discardMode(h);
  h->mask0 |= QXIB_BI;
  notify0(h, QXIB_N_DEADLOCK);
  return 3;
}

int16_t id_nd(Qxib_Handle* h) {
  qxib_setState(h, READ_ST);
  return 0;
}
int16_t rd_vq(Qxib_Handle* h) {
  qxib_setState(h, QUERY_ST);
  return 0;
}
int16_t rd_eom(Qxib_Handle* h) {
  if (input_avail(h) == 0) qxib_setState(h, IDLE_ST);
  return 0;
}
// A byte request with the parser starved on both buffers can no longer be met by a query.
// Otherwise READ_brq_ST remembers the request, and a valid query then leads straight to SEND_ST.
int16_t rd_brq(Qxib_Handle* h) {
  if (getch_blocked(h)) return unterm(h);
  qxib_setState(h, READ_brq_ST);
  return 0;
}
int16_t rdq_vq(Qxib_Handle* h) {
  qxib_setState(h, SEND_ST);
  return 0;
}
// Input left after the end of the parsed message belongs to a new one, so the response is
// abandoned.
int16_t quer_eom(Qxib_Handle* h) {
  if (input_avail(h) != 0) return interrupted(h);
  qxib_setState(h, RESPONSE_ST);
  return 0;
}
// Deadlock needs output blocked and input overflowed together. Either may come first, so this
// checks the input side and quer_ibof the output side.
int16_t quer_rfb(Qxib_Handle* h) { return not_input_of(h) ? 0 : deadlocked(h); }
int16_t quer_brq(Qxib_Handle* h) {
  if (getch_blocked(h)) return unterm(h);
  qxib_setState(h, SEND_ST);
  return 0;
}
int16_t quer_ibof(Qxib_Handle* h) { return rf_blocked(h) ? deadlocked(h) : 0; }
int16_t send_eom(Qxib_Handle* h) { return quer_eom(h); }
int16_t send_rmt(Qxib_Handle* h) {
  qxib_setState(h, SEND_rmt_ST);
  return 0;
}
int16_t srmt_eom(Qxib_Handle* h) {
  if (input_avail(h) != 0) return interrupted(h);
  qxib_setState(h, DONE_ST);
  return 0;
}
int16_t resp_rmt(Qxib_Handle* h) {
  qxib_setState(h, DONE_ST);
  return 0;
}
int16_t resp_nd(Qxib_Handle* h) {
  if ((h->isr0 & QXIB_BO) && h->pendingSignal == RMT_SENT) {
    // The terminator has been taken: complete its RMT_SENT here and, as after new data in
    // DONE_ST, report the next message's first byte request; else that BRQ is never raised.
    isr_spoll_bit_clear(h, DRVR_STB_MAV);
    h->pendingSignal = BRQ;
    h->isr0 &= uint8_t(~QXIB_BO);
    h->mask0 |= QXIB_BO;
    qxib_setState(h, READ_ST);
    return 0;
  }
  return isr_inter(h);
}
int16_t done_nd(Qxib_Handle* h) {
  h->pendingSignal = BRQ;
  h->isr0 &= uint8_t(~QXIB_BO);
  h->mask0 |= QXIB_BO;
  qxib_setState(h, READ_ST);
  return 0;
}
// Returning 0 lets the byte be taken. The armed BRQ also steers dd_eom to IDLE_ST instead of
// DONE_ST when no input is left.
int16_t dd_nd(Qxib_Handle* h) {
  h->pendingSignal = BRQ;
  return 0;
}
int16_t dd_eom(Qxib_Handle* h) {
  h->outRoutine = NEXT_COMMAND;
  h->discardRoutine = DISCARD_LOOP;
  h->errorState.store(0);
  h->mask0 |= QXIB_BO;
  if (input_avail(h) != 0) qxib_setState(h, READ_ST);
  else if (h->pendingSignal == 0) qxib_setState(h, DONE_ST);
  else qxib_setState(h, IDLE_ST);
  return 3;
}

// Rows of NEW_DATA, GET_BLOCKED, VALID_QUERY, EOM_PARSED, RF_BLOCKED, BRQ, RMT_SENT, IB_OVERFLOW.
const Action kTable[10][8] = {
    /* IDLE_ST     */ {id_nd, dc, error, error, error, unterm, error, error},
    /* READ_ST     */ {dc, dc, rd_vq, rd_eom, error, rd_brq, dc, dc},
    /* READ_brq_ST */ {unterm, unterm, rdq_vq, dc, error, error, error, dc},
    /* QUERY_ST    */ {dc, dc, dc, quer_eom, quer_rfb, quer_brq, error, quer_ibof},
    /* SEND_ST     */ {isr_inter, unterm, dc, send_eom, dc, error, send_rmt, error},
    /* SEND_rmt_ST */ {isr_inter, unterm, dc, srmt_eom, dc, error, error, error},
    /* RESPONSE_ST */ {resp_nd, dc, error, error, dc, dc, resp_rmt, error},
    /* DONE_ST     */ {done_nd, dc, error, error, error, dc, error, error},
    /* DEADLOCK_ST */ {dd_nd, dc, dc, dd_eom, dc, dc, error, dc},
    /* OFF_ST      */ {dc, dc, dc, dc, dc, dc, dc, dc},
};

}  // namespace

// mepeState points at a row of kTable, so the state is its distance in rows: SEND_ST lies 32
// entries in, and 32 / 8 = 4.
Qxib_State qxib_state(const Qxib_Handle* h) {
  return static_cast<Qxib_State>((h->mepeState - &kTable[0][0]) / 8);
}

void qxib_setState(Qxib_Handle* h, Qxib_State state) { h->mepeState = kTable[state]; }

int16_t mepe(Qxib_Handle* h, int16_t signal) {
  // The unsigned cast rejects both ends with one test: -1 becomes 65535, and 8 is past the last
  // column.
  if (static_cast<uint16_t>(signal) > 7) return 0;
  return h->mepeState[signal](h);
}

// For callers outside the chip section; bus_srvc calls mepe directly, as bus_poll has entered the
// section already.
int16_t user_mepe(Qxib_Handle* h, int16_t signal) {
  qxib_enter(h);
  const int16_t result = mepe(h, signal);
  qxib_leave(h);
  return result;
}

int bus_poll(Qxib_Handle* h) {
  qxib_enter(h);
  bus_srvc(h);
  qxib_leave(h);
  return 0;
}

int SPECIAL_STATE(Qxib_Handle* h) {
  h->isr1 |= qxib_read(h, QXIB_ISR1);
  // Sets INT1 by hand so that the isr1 bits gathered here are examined if the pass goes on.
  h->isr0 |= QXIB_INT1;
  switch (h->errorState.load()) {
    case 1: return 1;
    case 2: discard_output(h); return 0;
    default:
      if (h->isr1 & QXIB_DCAS) notify0(h, QXIB_N_DCAS);
      return 1;
  }
}

// Repeats passes until no enabled event is left. A condition raised by new data leaves the pass
// and goes back to the errorState test, which decides whether service may continue.
int bus_srvc(Qxib_Handle* h) {
  orIsr0(h);
  for (;;) {  // step 2
    if (h->errorState.load() != 0 && SPECIAL_STATE(h) != 0) return 0;
    bool restart = false;
    for (;;) {  // a pass, from step 3
      bool skipBO = false;
      if (h->isr0 & QXIB_BI) {
        // Reported before the byte is read, so on a condition it stays in the chip and BI stays in
        // isr0.
        if (mepe(h, NEW_DATA) != 0) {
          restart = true;
          break;
        }
        h->inputRoutine(h);
        skipBO = (h->isr0 & QXIB_BI) != 0;  // the fill buffer is full: the byte stays
      }
      if (!skipBO && (h->isr0 & QXIB_BO)) {
        // A byte-out without talk addressing is dropped, except when RMT_SENT is pending: the
        // terminator has gone, and its completion must be recorded even if the controller has
        // already turned the device around.
        if (h->pendingSignal != RMT_SENT && !(qxib_read(h, QXIB_ADSR) & QXIB_TADS)) {
          h->isr0 &= uint8_t(~QXIB_BO);
        } else {
          // One-shot: only the first byte-out after arming raises the signal; later ones go
          // straight to the output step.
          if (h->pendingSignal != 0) {
            const int16_t signal = h->pendingSignal;
            h->pendingSignal = 0;
            if (signal == RMT_SENT) isr_spoll_bit_clear(h, DRVR_STB_MAV);
            mepe(h, signal);
          }
          qxbo_handle(h);
        }
      }
      if (h->isr0 & QXIB_SPAS) notify1(h, QXIB_N_SRQC, 0);
      if (h->isr0 & QXIB_RLC) notify1(h, QXIB_N_RLC, qxib_read(h, QXIB_ADSR));
      if (h->isr0 & QXIB_MAC) notify1(h, QXIB_N_MAC, qxib_read(h, QXIB_ADSR));
      if (h->isr0 & QXIB_INT1) {
        h->isr1 |= qxib_read(h, QXIB_ISR1);
        if (h->isr1 & QXIB_GET) {
          if (mepe(h, NEW_DATA) != 0) {
            restart = true;
            break;
          }
          Qxib_InBuffer* fill = h->fillBuffer;
          // A trigger needs two free elements. With one left it is not stored, GET stays set in
          // isr1 and the overflow is reported, which in QUERY_ST may mean deadlock.
          if (fill->free - 1 <= 0) {
            h->mask0 &= uint8_t(~QXIB_BI);
            mepe(h, IB_OVERFLOW);
          } else {
            fill->free--;
            *fill->ptr++ = uint16_t(LEX_GET);
            ppmc_local_delay(2);
            qxib_aux(h, 0x01);
            h->isr1 &= uint8_t(~QXIB_GET);
            notify0(h, QXIB_N_GET);
            // The element is in place before the reader is woken, and clearing the flag gives one
            // signal per wait.
            if (fill->waiting) {
              fill->waiting = 0;
              os_signal(h->signals, 0);
            }
          }
        }
        // A device clear ends the service at once. It also drops a trigger still pending in isr1,
        // and errorState 1 holds off further service until it is released.
        if (h->isr1 & QXIB_DCAS) {
          put_and_clear_input(h, LEX_DCAS);
          notify0(h, QXIB_N_DCAS);
          h->mask0 &= uint8_t(~QXIB_BO);
          discard_output(h);
          h->outRoutine = discard_output;
          h->discardRoutine = DISCARD_LOOP;
          h->errorState.store(1);
          h->isr1 &= uint8_t(~(QXIB_DCAS | QXIB_GET));
          // Takes the byte waiting in the chip and throws it away, as it belongs to the input just
          // cleared.
          if (h->isr0 & QXIB_BI) qxib_read(h, QXIB_DATA);
          h->isr0 = 0;
          ppmc_local_delay(2);
          qxib_aux(h, 0x01);
          return 0;
        }
        if (h->isr1 & QXIB_IFC) {
          notify1(h, QXIB_N_MAC, qxib_read(h, QXIB_ADSR));
          h->isr1 &= uint8_t(~QXIB_IFC);
        }
      }
      // Bits 3 to 6 are carried into the next pass; the others count as served, and the fresh read
      // adds new events.
      h->isr0 &= 0x78;
      orIsr0(h);
      uint8_t pending = h->isr0 & h->mask0;
      // Only a byte left in the chip holds output back; a byte-out event read after input was
      // taken gets its own pass, as the chip does not report it again.
      if (skipBO) pending &= uint8_t(~QXIB_BO);
      // Events masked off in mask0 stay in isr0 but start no pass, so a byte that cannot be taken
      // does not keep the loop spinning.
      if (pending == 0) return 0;
    }
    if (!restart) return 0;
  }
}
