// GPIB driver: control, status, serial poll and the service-request enable.
#include <iterator>

#include "framework/happenings.h"
#include "src/noxdrvr/gpib/qxib.h"

namespace {

Qxib_Handle* asQxib(Drvr_Handle* handle) { return reinterpret_cast<Qxib_Handle*>(handle); }

// The value is 1 when service is requested and 0 when the request is withdrawn. Raised from a
// task, it is delivered only after the chip section has been left.
void srqc(Qxib_Handle* h, int32_t requesting) { qxib_notify(h, QXIB_N_SRQC, true, requesting); }

void resetBuffer(Qxib_Handle* h, Qxib_InBuffer* b) {
  b->ptr = b->base;
  b->free = int16_t(h->inputSize);
}

// Empties both buffers and swaps their roles. A readCount of 0 sends the next qxib_get_char
// through its buffer swap, which also sets readPtr anew. canUnget is cleared because an unget
// would otherwise bring back an element of the discarded input.
void Ioc_CLEAR_INPUT(Qxib_Handle* h) {
  qxib_enter(h);
  resetBuffer(h, h->consumeBuffer);
  Qxib_InBuffer* old = h->consumeBuffer;
  h->consumeBuffer = h->fillBuffer;
  h->fillBuffer = old;
  resetBuffer(h, h->consumeBuffer);
  h->readCount.store(0);
  h->canUnget = false;
  qxib_leave(h);
}

void Ioc_CLEAR_OUTPUT(Qxib_Handle* h) {
  qxib_enter(h);
  discard_output(h);
  // discard_output leaves the routine pointers alone. Without this reset the engine could resume a
  // command whose operands are gone.
  qxib_idleOutput(h);
  qxib_leave(h);
}

// The releases run in the chip section as a whole, so the service routine never sees the
// output mode, the state and the condition half changed.
void RELEASE_DCAS(Qxib_Handle* h) {
  qxib_enter(h);
  Ioc_CLEAR_INPUT(h);
  Ioc_CLEAR_OUTPUT(h);
  qxib_setState(h, IDLE_ST);
  h->pendingSignal = BRQ;
  // Discarding output and a full input buffer both leave their interrupt masked, so both are
  // enabled again before bus_srvc runs.
  h->mask0 |= QXIB_BO | QXIB_BI;
  h->errorState.store(0);
  bus_srvc(h);
  qxib_leave(h);
}

// Unlike RELEASE_DCAS, this keeps the message-exchange state, the status byte and the queued
// output, and drops only the input.
void RELEASE_INTERRUPTED(Qxib_Handle* h) {
  qxib_enter(h);
  Ioc_CLEAR_INPUT(h);
  qxib_idleOutput(h);
  h->errorState.store(0);
  bus_srvc(h);
  qxib_leave(h);
}

// The condition is read in the chip section, which waits out a running service routine: the
// parser reads its pseudo-character without the section and may meet it before the routine has
// recorded the condition.
void Ioc_RELEASE_ERROR(Qxib_Handle* h) {
  qxib_enter(h);
  // After termination the condition is permanent, so a release has no effect.
  if (!h->terminated.load()) {
    switch (h->errorState.load()) {
      case 1: RELEASE_DCAS(h); break;
      case 2: bus_poll(h); break;
      case 3: RELEASE_INTERRUPTED(h); break;
      default: break;
    }
  }
  qxib_leave(h);
}

int32_t Ioc_EOM_PARSED(Qxib_Handle* h) {
  qxib_enter(h);
  const int16_t result = mepe(h, EOM_PARSED);
  int32_t answer = hap_OK;
  if (result == 3) {
    answer = hap_deadlocked;
  } else if (result != 0) {
    qxib_idleOutput(h);
    h->errorState.store(0);
    bus_srvc(h);
    answer = hap_interrupted;
  }
  qxib_leave(h);
  return answer;
}

// Ends the driver's service for good. The parser meets LEX_EOF, and with errorState at 1 new
// output is dropped on the writer's side.
void Ioc_EOF_TERMINATE(Qxib_Handle* h) {
  qxib_enter(h);
  h->terminated.store(true);  // the chip's interrupts stay disabled from here on
  h->errorState.store(1);
  put_and_clear_input(h, LEX_EOF);
  h->mask0 &= uint8_t(~QXIB_BO);
  discard_output(h);
  // A later engine run now discards whatever is in the ring instead of sending it.
  h->outRoutine = discard_output;
  h->discardRoutine = DISCARD_LOOP;
  qxib_leave(h);
}

// The added 1 guarantees at least one status read for a value of 0. A value of 200 gives 41, the
// count set at open; 203 also gives 41 and is reported back as 200.
uint16_t dwellCount(Drvr_Word value) { return uint16_t(uint32_t(value) / 5 + 1); }

void Ioc_RETURN_TO_LOCAL(Qxib_Handle* h) { qxib_aux(h, 0x07); }

// Bus addresses are 0 to 30; any other value leaves the address as it is.
void Ioc_SET_ADDRESS(Qxib_Handle* h, Drvr_Word value) {
  const uint8_t address = uint8_t(value & 0xFF);
  if (address > 30) return;
  h->address = address;
  qxib_write(h, QXIB_ADDR, address);
}

void Ioc_SET_INPUT_DWELL(Qxib_Handle* h, Drvr_Word value) { h->inputDwell.store(dwellCount(value)); }

void Ioc_SET_OUTPUT_DWELL(Qxib_Handle* h, Drvr_Word value) { h->outputDwell.store(dwellCount(value)); }

void Ioc_VALID_QUERY(Qxib_Handle* h) { user_mepe(h, VALID_QUERY); }

void Ioc_MEPE_OFF(Qxib_Handle* h) {
  qxib_enter(h);
  qxib_setState(h, OFF_ST);
  qxib_leave(h);
}

Drvr_Word Ios_INBUF_COUNT(Qxib_Handle* h) {
  qxib_enter(h);
  // Adds the unread elements of the buffer being read to those stored in the fill buffer: 5
  // unread, size 100 and 90 free give 15. End marks count as elements. The section keeps a fill
  // from changing one part in between.
  const Drvr_Word count = h->readCount.load() + h->inputSize - h->fillBuffer->free;
  qxib_leave(h);
  return count;
}

Drvr_Word Ios_INPUT_DWELL(Qxib_Handle* h) { return Drvr_Word(h->inputDwell.load() - 1) * 5; }

Drvr_Word Ios_OUTPUT_DWELL(Qxib_Handle* h) { return Drvr_Word(h->outputDwell.load() - 1) * 5; }

Drvr_Word Ios_ADDRESS(Qxib_Handle* h) { return h->address; }

Drvr_Word Ios_ADDRESS_STATUS(Qxib_Handle* h) { return qxib_read(h, QXIB_ADSR); }

// Indexed by status code.
constexpr Drvr_Word (*QXIB_ST_TABLE[])(Qxib_Handle*) = {
    Ios_INBUF_COUNT, Ios_INPUT_DWELL, Ios_OUTPUT_DWELL, Ios_ADDRESS, Ios_ADDRESS_STATUS,
};

}  // namespace

// ioc_eom_parsed is the one code with an answer of its own; the others return 0, and so does an
// unknown code.
int32_t qxib_control(Drvr_Handle* handle, const Drvr_CtrlBlock* block) {
  Qxib_Handle* h = asQxib(handle);
  switch (block->code) {
    case ioc_clear_input: Ioc_CLEAR_INPUT(h); return 0;
    case ioc_clear_output: Ioc_CLEAR_OUTPUT(h); return 0;
    case ioc_return_to_local: Ioc_RETURN_TO_LOCAL(h); return 0;
    case ioc_set_address: Ioc_SET_ADDRESS(h, block->value); return 0;
    case ioc_set_input_dwell: Ioc_SET_INPUT_DWELL(h, block->value); return 0;
    case ioc_set_output_dwell: Ioc_SET_OUTPUT_DWELL(h, block->value); return 0;
    case ioc_release_error: Ioc_RELEASE_ERROR(h); return 0;
    case ioc_eom_parsed: return Ioc_EOM_PARSED(h);
    case ioc_valid_query: Ioc_VALID_QUERY(h); return 0;
    case ioc_mepe_off: Ioc_MEPE_OFF(h); return 0;
    case ioc_eof_terminate: Ioc_EOF_TERMINATE(h); return 0;
    default: return 0;
  }
}

Drvr_Word qxib_status(Drvr_Handle* handle, const Drvr_CtrlBlock* block) {
  // As an unsigned number a negative code becomes very large, so one comparison rejects both ends.
  const auto code = uint32_t(block->code);
  if (code >= std::size(QXIB_ST_TABLE)) return 0;  // not a status of this driver
  return QXIB_ST_TABLE[code](asQxib(handle));
}

// For callers already in the chip section or in the service routine. Only bits that were clear
// before and are enabled in sre raise a request: with stb 0x10, bits 0x30 and sre 0x30, bit 0x20
// does so. The poll register is written first, so the controller reads the new byte when it
// answers the request.
void qxib_spoll_set_noints(Qxib_Handle* h, uint8_t bits) {
  const uint8_t old = h->stb.load();
  const uint8_t fresh = bits & uint8_t(~old);
  const uint8_t stb = old | bits;
  h->stb.store(stb);
  qxib_write(h, QXIB_SPOLL, stb);
  if (fresh & h->sre.load()) {
    qxib_aux(h, 0x98);
    srqc(h, 1);
  }
}

void qxib_spoll_set(Drvr_Handle* handle, uint8_t bits) {
  Qxib_Handle* h = asQxib(handle);
  qxib_enter(h);
  qxib_spoll_set_noints(h, bits);
  qxib_leave(h);
}

void qxib_spoll_clear(Drvr_Handle* handle, uint8_t bits) {
  Qxib_Handle* h = asQxib(handle);
  qxib_enter(h);
  const uint8_t stb = h->stb.load() & uint8_t(~bits);
  h->stb.store(stb);
  qxib_write(h, QXIB_SPOLL, stb);
  // The request is withdrawn only when no enabled bit is left; another set bit keeps it standing.
  if ((stb & h->sre.load()) == 0) {
    qxib_aux(h, 0x18);
    srqc(h, 0);
  }
  qxib_leave(h);
}

// The counterpart of qxib_spoll_clear for code that already owns the chip, such as discard_output.
// It takes no section itself.
void isr_spoll_bit_clear(Qxib_Handle* h, uint8_t bits) {
  const uint8_t stb = h->stb.load() & uint8_t(~bits);
  h->stb.store(stb);
  qxib_write(h, QXIB_SPOLL, stb);
  if ((stb & h->sre.load()) == 0) {
    ppmc_local_delay(2);
    qxib_aux(h, 0x18);
    srqc(h, 0);
  }
}

void qxib_sen_set(Drvr_Handle* handle, uint8_t mask) {
  Qxib_Handle* h = asQxib(handle);
  qxib_enter(h);
  const uint8_t old = h->sre.load();
  h->sre.store(mask);
  const uint8_t stb = h->stb.load();
  // A set bit that becomes enabled raises a request, and a mask that leaves no set bit enabled
  // withdraws it. In between nothing changes: stb 0x10 with the mask going from 0x10 to 0x30 keeps
  // the standing request without a second one.
  if (mask & uint8_t(~old) & stb) {
    qxib_aux(h, 0x98);
    srqc(h, 1);
  } else if ((mask & stb) == 0) {
    qxib_aux(h, 0x18);
    srqc(h, 0);
  }
  qxib_leave(h);
}

uint8_t qxib_spoll_read(Drvr_Handle* handle) {
  Qxib_Handle* h = asQxib(handle);
  const uint8_t stb = h->stb.load();
  // The RQS bit is worked out at each read and not stored in stb, so it always follows the current
  // enable mask.
  return (stb & h->sre.load()) ? uint8_t(stb | DRVR_STB_RQS) : stb;
}

uint8_t qxib_sen_read(Drvr_Handle* handle) { return asQxib(handle)->sre.load(); }

int16_t qxib_report_hap(HapReporter* reporter, int16_t code) {
  // With no reporter registered the event counts as handled.
  if (reporter == nullptr || reporter->report == nullptr) return hap_OK;
  return int16_t(reporter->report(reporter, code));
}
