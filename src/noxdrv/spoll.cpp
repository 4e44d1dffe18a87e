// LAN instrument driver: the IEEE 488.2 message exchange, the status byte, the service request
// enable register and the service request.
#include "src/noxdrv/inet.h"

#include "framework/happenings.h"

namespace {

// Runs the message exchange as a state machine on the driver entry, and keeps the status byte and
// its enable mask beside it. Signals from the parser and the server move mepeState; a signal that
// breaks the protocol discards output, records a special state and returns an outcome. That
// special state lasts until the parser side acknowledges it, through inet_eomParsed or
// inet_releaseError. The status functions raise or drop the request bit as set bits and enabled
// bits meet. All of this is shared entry state, changed under sharedMutex, which some functions
// take and others expect to be held.
InetHandle* of(Drvr_Handle* handle) { return reinterpret_cast<InetHandle*>(handle); }

// Through the handle's hapCode once inet_open has installed it.
int16_t hap(InetHandle* h, int32_t outcome) {
  return h->hapCode != nullptr ? h->hapCode(h, outcome) : inet_hapCode(h, outcome);
}

// The request bit is derived from the other bits, so it is stripped from values callers pass in
// and from every test of which bits are set.
constexpr uint8_t notRqs(uint8_t bits) { return static_cast<uint8_t>(bits & ~INET_STB_RQS); }

// While a special state is set, waiting input does not count. Otherwise either leftover input in
// inLeft or a fill buffer that is not entirely free is enough.
bool inputPending(const InetDriverEntry* e) {
  if (e->specialState.load() != INET_SPECIAL_NONE) return false;
  if (e->inLeft != 0) return true;
  return e->inCapacity != e->fill->freeCells;
}

// Both queues must have a waiting reader; then nothing is left to parse that could still produce a
// response.
bool parserBlocked(const InetDriverEntry* e) {
  return e->queueA.readerWaiting != 0 && e->queueB.readerWaiting != 0;
}

bool serverBlockedWriting(const InetDriverEntry* e) {
  return (e->serverBlocked & INET_SRV_WRITE_WAIT) != 0;
}

// Output stays in OUT_DISCARDING until a recovery path sets OUT_NEXT_RECORD, so the rest of an
// abandoned response is not sent as a new one.
void discardToEnd(InetDriverEntry* e, uint8_t fromDriver) {
  inet_discard_output(e, fromDriver);
  e->outState = OUT_DISCARDING;
  e->outRecordKind = OUT_KIND_NOTHING;
}

int32_t unterminated(InetDriverEntry* e, uint8_t fromDriver) {
  inet_put_and_clear_input(e, LEX_UNTERM, fromDriver);
  // The failed message is over, so the machine is ready for a new one: the next NEW_DATA goes from
  // DONE_ST to READ_ST.
  e->mepeState = DONE_ST;
  discardToEnd(e, fromDriver);
  e->specialState.store(INET_SPECIAL_UNTERM);
  inet_UntermNotify(e, fromDriver);
  return MEPE_UNTERMINATED;
}

int32_t interrupted(InetDriverEntry* e, uint8_t fromDriver) {
  // An interrupted exchange uses the same special state as an unterminated one, so
  // inet_releaseError handles both in one case. The two differ in mepeState: here it is READ_ST,
  // because the interrupting message is already there to be read.
  e->specialState.store(INET_SPECIAL_UNTERM);
  e->pendingSignal = BRQ;
  e->mepeState = READ_ST;
  discardToEnd(e, fromDriver);
  inet_InterrNotify(e, fromDriver);
  return MEPE_INTERRUPTED;
}

// For an interruption caused by NEW_DATA, where the parser must be told through its input.
// endOfMessage calls interrupted directly, since there the parser is the one reporting.
int32_t interruptedInput(InetDriverEntry* e, uint8_t fromDriver) {
  inet_put_and_clear_input(e, LEX_INTERRUPT, fromDriver);
  return interrupted(e, fromDriver);
}

int32_t deadlocked(InetDriverEntry* e, uint8_t fromDriver) {
  e->specialState.store(INET_SPECIAL_DEADLOCK);
  e->mepeState = DEADLOCK_ST;
  e->outState = OUT_DISCARDING;
  e->outRecordKind = OUT_KIND_NOTHING;
  inet_discard_output(e, fromDriver);
  inet_DeadlockNotify(e, fromDriver);
  return MEPE_DEADLOCKED;
}

int32_t recover(InetDriverEntry* e) {
  e->outState = OUT_NEXT_RECORD;
  e->outRecordKind = OUT_KIND_NOTHING;
  // Must come before inputPending, which answers false while a special state is set and would hide
  // input that arrived during the deadlock.
  e->specialState.store(INET_SPECIAL_NONE);
  if (inputPending(e)) e->mepeState = READ_ST;
  else if (e->pendingSignal != 0) e->mepeState = IDLE_ST;
  else e->mepeState = DONE_ST;
  // Reports the deadlock although it has just been resolved, so that inet_eomParsed can pass it on
  // to its caller.
  return MEPE_DEADLOCKED;
}

int32_t to(InetDriverEntry* e, int16_t state) {
  e->mepeState = state;
  return MEPE_NONE;
}

// The end of a message while a query's response is due: on to `next`, or interrupted when more
// input is already waiting.
int32_t endOfMessage(InetDriverEntry* e, int16_t next, uint8_t fromDriver) {
  return inputPending(e) ? interrupted(e, fromDriver) : to(e, next);
}

// Service is requested when a bit newly set or newly enabled meets the other register.
void requestIfNew(InetHandle* h, uint8_t newBits, uint8_t otherRegister) {
  if ((newBits & otherRegister) != 0) {
    inet_requestService(h);
    inet_SRQCNotify(h->entry, 1, 1);
  }
}

// Any other enabled bit keeps the request alive: with 0x30 enabled and both bits set, clearing
// 0x10 leaves 0x20 and nothing changes. The notification goes out only if a request was actually
// standing.
void dropRequestIfNoneLeft(InetDriverEntry* e, uint8_t fromDriver) {
  const uint8_t sb = e->statusByte.load();
  if ((notRqs(sb) & e->serviceEnable.load()) == 0 && (sb & INET_STB_RQS) != 0) {
    e->statusByte.store(notRqs(sb));
    inet_SRQCNotify(e, 0, fromDriver);
  }
}

}  // namespace

// Takes no lock; the caller holds sharedMutex. A plain query runs IDLE_ST, READ_ST, QUERY_ST at
// VALID_QUERY, RESPONSE_ST at EOM_PARSED and DONE_ST at RMT_SENT. Signals a state does not list
// are ignored. The range test relies on NEW_DATA and IB_OVERFLOW being the first and last signal
// values.
int32_t inet_mepe(InetDriverEntry* e, int16_t signal, uint8_t fromDriver) {
  if (signal < NEW_DATA || signal > IB_OVERFLOW) return MEPE_NONE;
  switch (e->mepeState) {
    case IDLE_ST:
      if (signal == NEW_DATA) return to(e, READ_ST);
      if (signal == BRQ) return unterminated(e, fromDriver);
      return MEPE_NONE;
    case READ_ST:
      if (signal == VALID_QUERY) return to(e, QUERY_ST);
      if (signal == EOM_PARSED) return inputPending(e) ? MEPE_NONE : to(e, IDLE_ST);
      // BRQ before any query was seen is an error only if the parser has run dry. Otherwise
      // READ_BRQ_ST remembers it and waits for a query to turn up.
      if (signal == BRQ) return parserBlocked(e) ? unterminated(e, fromDriver) : to(e, READ_BRQ_ST);
      return MEPE_NONE;
    case READ_BRQ_ST:
      if (signal == NEW_DATA || signal == GET_BLOCKED) return unterminated(e, fromDriver);
      if (signal == VALID_QUERY) return to(e, SEND_ST);
      return MEPE_NONE;
    case QUERY_ST:
      if (signal == EOM_PARSED) return endOfMessage(e, RESPONSE_ST, fromDriver);
      // A deadlock needs both directions stuck: the response cannot be written and the server is
      // waiting to write as well. One blocked side alone can still clear.
      if (signal == RF_BLOCKED) return serverBlockedWriting(e) ? deadlocked(e, fromDriver) : MEPE_NONE;
      if (signal == BRQ) return parserBlocked(e) ? unterminated(e, fromDriver) : to(e, SEND_ST);
      if (signal == IB_OVERFLOW) return e->putBlocked != 0 ? deadlocked(e, fromDriver) : MEPE_NONE;
      return MEPE_NONE;
    case SEND_ST:
      if (signal == NEW_DATA) return interruptedInput(e, fromDriver);
      if (signal == GET_BLOCKED) return unterminated(e, fromDriver);
      if (signal == EOM_PARSED) return endOfMessage(e, RESPONSE_ST, fromDriver);
      // The response may finish before the parser reaches the end of the message, or after.
      // RMT_SENT first goes through SEND_TERM_ST, EOM_PARSED first through RESPONSE_ST, and both
      // end in DONE_ST.
      if (signal == RMT_SENT) return to(e, SEND_TERM_ST);
      return MEPE_NONE;
    case SEND_TERM_ST:
      if (signal == NEW_DATA) return interruptedInput(e, fromDriver);
      if (signal == GET_BLOCKED) return unterminated(e, fromDriver);
      if (signal == EOM_PARSED) return endOfMessage(e, DONE_ST, fromDriver);
      return MEPE_NONE;
    case RESPONSE_ST:
      if (signal == NEW_DATA) return interruptedInput(e, fromDriver);
      if (signal == RMT_SENT) return to(e, DONE_ST);
      return MEPE_NONE;
    case DONE_ST:
      if (signal == NEW_DATA) {
        e->pendingSignal = BRQ;
        return to(e, READ_ST);
      }
      return MEPE_NONE;
    case DEADLOCK_ST:
      // New data does not end a deadlock; it is only noted. The parser has to finish its current
      // message first.
      if (signal == NEW_DATA) e->pendingSignal = BRQ;
      if (signal == EOM_PARSED) return recover(e);
      return MEPE_NONE;
    default:
      return MEPE_NONE;
  }
}

// The mutex is free again on return, so inet_eomParsed takes it anew for its own reset. Callers
// already holding it use inet_mepe.
int16_t inet_user_mepe(InetHandle* h, int16_t signal, uint8_t fromDriver) {
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  const int32_t outcome = inet_mepe(e, signal, fromDriver);
  inet_unlockMutex(e->sharedMutex);
  return static_cast<int16_t>(outcome);
}

int32_t inet_eomParsed(InetHandle* h) {
  const int32_t outcome = inet_user_mepe(h, EOM_PARSED, 1);
  if (outcome == MEPE_INTERRUPTED || outcome == MEPE_UNTERMINATED) {
    InetDriverEntry* e = h->entry;
    inet_lockMutex(e->sharedMutex, 0);
    e->outState = OUT_NEXT_RECORD;
    e->outRecordKind = OUT_KIND_NOTHING;
    e->specialState.store(INET_SPECIAL_NONE);
    restart_server(h);
    inet_unlockMutex(e->sharedMutex);
    return hap(h, INET_OUTCOME_INTERRUPTED);
  }
  // No reset is needed here, because recover has already put the output and special state back.
  if (outcome == MEPE_DEADLOCKED) return hap(h, INET_OUTCOME_DEADLOCKED);
  return hap(h, INET_OUTCOME_OK);
}

// Clears up according to the special state, and does nothing if there is none. A device clear
// resets everything to IDLE_ST, while the unterminated case leaves mepeState as the error handler
// set it.
void inet_releaseError(InetHandle* h) {
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  switch (e->specialState.load()) {
    case INET_SPECIAL_CLEAR:
      inet_clear_input(e);
      inet_discard_output(e, 1);
      e->outState = OUT_NEXT_RECORD;
      e->outRecordKind = OUT_KIND_NOTHING;
      e->mepeState = IDLE_ST;
      e->pendingSignal = BRQ;
      e->specialState.store(INET_SPECIAL_NONE);
      restart_server(h);
      break;
    case INET_SPECIAL_DEADLOCK:
      // The special state is kept on purpose of the state machine: DEADLOCK_ST is left through
      // EOM_PARSED, where recover clears it.
      restart_server(h);
      break;
    case INET_SPECIAL_UNTERM:
      inet_clear_input(e);
      e->outState = OUT_NEXT_RECORD;
      e->outRecordKind = OUT_KIND_NOTHING;
      e->specialState.store(INET_SPECIAL_NONE);
      restart_server(h);
      break;
    default:
      break;
  }
  inet_unlockMutex(e->sharedMutex);
}

// ---- serial poll ----

void inet_spoll_set(Drvr_Handle* handle, uint8_t bits) {
  InetHandle* h = of(handle);
  if (h == nullptr) return;
  InetDriverEntry* e = h->entry;
  bits = notRqs(bits);
  inet_lockMutex(e->sharedMutex, 0);
  const uint8_t old = e->statusByte.load();
  e->statusByte.store(static_cast<uint8_t>(old | bits));
  // Only bits going from 0 to 1 can request service. With 0x10 already set, adding 0x30 counts as
  // 0x20 alone, so setting a bit twice does not request twice.
  requestIfNew(h, static_cast<uint8_t>(bits & ~old), e->serviceEnable.load());
  inet_unlockMutex(e->sharedMutex);
}

void inet_spoll_clear(Drvr_Handle* handle, uint8_t bits) {
  InetHandle* h = of(handle);
  if (h == nullptr) return;
  InetDriverEntry* e = h->entry;
  inet_lockMutex(e->sharedMutex, 0);
  inet_isr_spoll_bit_clear(e, bits, 1);
  inet_unlockMutex(e->sharedMutex);
}

// The unlocked form for callers that already hold sharedMutex. The lock matters even though the
// byte is atomic, since the load and the store are two separate steps.
void inet_isr_spoll_bit_clear(InetDriverEntry* e, uint8_t bits, uint8_t fromDriver) {
  bits = notRqs(bits);
  e->statusByte.store(static_cast<uint8_t>(e->statusByte.load() & ~bits));
  dropRequestIfNoneLeft(e, fromDriver);
}

uint8_t inet_spoll_read(Drvr_Handle* handle) {
  InetHandle* h = of(handle);
  if (h == nullptr) return 0;
  const uint8_t sb = h->entry->statusByte.load();
  // The request bit is added whenever an enabled bit is set, even if the stored byte lacks it.
  // Reading changes nothing and takes no lock.
  const bool summary = (notRqs(sb) & h->entry->serviceEnable.load()) != 0;
  return static_cast<uint8_t>(summary ? sb | INET_STB_RQS : sb);
}

void inet_sen_set(Drvr_Handle* handle, uint8_t value) {
  InetHandle* h = of(handle);
  if (h == nullptr) return;
  InetDriverEntry* e = h->entry;
  value = notRqs(value);
  inet_lockMutex(e->sharedMutex, 0);
  const uint8_t old = e->serviceEnable.load();
  e->serviceEnable.store(value);
  const uint8_t sb = notRqs(e->statusByte.load());
  // The new mask replaces the old one, so it can raise or end a request. Changing 0x10 to 0x20
  // with status 0x20 requests service; changing 0x20 to 0 drops the request.
  if ((static_cast<uint8_t>(value & ~old) & sb) != 0)
    requestIfNew(h, static_cast<uint8_t>(value & ~old), sb);
  else
    dropRequestIfNoneLeft(e, 1);
  inet_unlockMutex(e->sharedMutex);
}

uint8_t inet_sen_read(Drvr_Handle* handle) {
  InetHandle* h = of(handle);
  return h != nullptr ? h->entry->serviceEnable.load() : 0;
}

// Expects sharedMutex to be held. The bit is stored before the interrupt is sent, so whoever
// reacts to it finds the request in the status byte.
void inet_requestService(InetHandle* h) {
  InetDriverEntry* e = h->entry;
  e->statusByte.store(static_cast<uint8_t>(e->statusByte.load() | INET_STB_RQS));
  if (inet_srvSRQintr(e, 1) != 0) inet_assertFailed("error == INET_ERR_NONE", __FILE__, __LINE__);
}

// Without a reporter the outcome is dropped and 0 returned, the code not even being translated.
int32_t inet_report_hap(InetHandle* h, int32_t outcome) {
  if (h->hapReporter == nullptr) return 0;
  return h->hapReporter->report(h->hapReporter, hap(h, outcome));
}
