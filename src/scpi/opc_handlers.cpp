// The common commands that reach the channels and the registers: *RCL, *SAV, *OPC, *OPC?, *WAI
// and the internal trigger query that *TRG and the bus trigger run.
#include "src/scpi/opc_handlers.h"

#include <atomic>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/meas/channel.h"
#include "src/meas/saverecall.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"

std::atomic<int> opc_zeroCalWaitTicks{9000};
std::atomic<int> opc_measWaitTicks{120000};

namespace {

constexpr int32_t kTrigImmediate = 5;

std::atomic<bool> registersMissingLogged{false};

// *SAV and *RCL: registers 1 to 10 in language 0, 1 to 19 in any other.
bool registerInRange(uint8_t reg, int32_t language) {
  return reg >= 1 && reg <= (language == 0 ? 10 : 19);
}

// The registers, or null (logged once) while the program has none.
SaveRecall* registers() {
  SaveRecall* const r = saveRecall;
  if (r == nullptr && !registersMissingLogged.exchange(true))
    corvid1_printf(1, "*SAV/*RCL: no saved-state registers\n");
  return r;
}

void debugPrint(const char* text) { corvid1_printf(2, "%s", text); }

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

void report(HapCode code) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.report(&hrScpiHandle->reporter, code);
}

// Waits for any of the bits, leaving others pending; true when one came.
bool waitFor(uint32_t bits, int ticks) {
  UINT32 got = 0;
  return eventReceive(bits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, ticks, &got) == OK && (got & bits) != 0;
}

void drain(uint32_t bits) {
  UINT32 got = 0;
  eventReceive(bits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
}

struct ChannelTexts {
  const char* firstLog;    // null: reported without a log line
  const char* first;
  const char* secondLog;
  const char* second;
};

constexpr ChannelTexts kTexts[2] = {
    {"sm_request for zero or cal ChA TIMED OUT\n", "sm_request timed out, zero/cal ChA",
     "sm_request for zero or cal ChA (2) TIMED OUT\n", "sm_request timed out, zero/cal ChA (2)"},
    {nullptr, "sm_request timed out, zero/cal ChB", nullptr, "sm_request timed out, zero/cal ChB (2)"},
};

enum class Step { Next, Await, Deadlock };

// One channel's part of the *OPC? wait before the measurement wait.
Step examine(int index, int32_t source, int* remainingTicks) {
  Channel* c = channels[index];
  if (c == nullptr) return Step::Next;
  const int self = taskIdSelf();
  taskLock();
  const bool pending = scpi_isOperationPending(index) != 0;
  if (pending && c->zeroOrCalRequested()) {
    drain(c->zeroCalDoneEventBits);
    taskUnlock();
    debugPrint(index == 0 ? "Channel A pending\n" : "Channel B pending\n");
    const ChannelTexts& t = kTexts[index];
    if (waitFor(c->zeroCalDoneEventBits, opc_zeroCalWaitTicks.load())) {
      if (scpi_isOperationPending(index) != 0 && c->zeroOrCalRequested() &&
          !waitFor(c->zeroCalDoneEventBits, opc_zeroCalWaitTicks.load())) {
        if (t.secondLog != nullptr) debugPrint(t.secondLog);
        reportText(hap_systemError, t.second);
      }
    } else {
      if (t.firstLog != nullptr) debugPrint(t.firstLog);
      reportText(hap_systemError, t.first);
    }
    return Step::Next;
  }
  if (!pending) {
    taskUnlock();
    return Step::Next;
  }
  taskUnlock();
  if (c->autoscaleRunning.load() != 0) {
    // Bounded by the measurement wait: a scaling that never ends does not hold the connection.
    while (c->autoscaleRunning.load() != 0 && *remainingTicks > 0) {
      taskDelay(2);
      *remainingTicks -= 2;
    }
    return Step::Next;
  }
  if (source != kTrigImmediate) {
    report(HAP_TRIG_DEADLOCK);
    return Step::Deadlock;
  }
  c->dataWaiterTask = self;
  drain(c->zeroCalDoneEventBits);
  return Step::Await;
}

void clearDataWaiter(int index) {
  if (channels[index] != nullptr) channels[index]->dataWaiterTask = 0;
}

}  // namespace

HapCode rcl_c(uint8_t reg, int32_t language) {
  if (!registerInRange(reg, language)) return hap_illegalParmValue;
  SaveRecall* const r = registers();
  if (r == nullptr) return hap_fail;
  return r->recallState(reg);
}

HapCode sav_c(uint8_t reg, int32_t language) {
  if (!registerInRange(reg, language)) return hap_illegalParmValue;
  SaveRecall* const r = registers();
  if (r == nullptr) return hap_fail;
  return r->saveState(reg);
}

HapCode opc_c() {
  setOPC = 1;
  return hap_OK;
}

HapCode opc_q(int8_t* out, Is_Handle* is) {
  int32_t source[2] = {0, 0};
  if (is != nullptr)
    for (int index = 0; index < 2; ++index) is->lockedGet(is, IST_trig_source, &source[index], index, nox_ENUM);
  const int self = taskIdSelf();
  int remaining = opc_measWaitTicks.load();
  bool awaited[2] = {false, false};
  for (int index = 0; index < 2; ++index) {
    if (channels[index] != nullptr) channels[index]->zeroCalWaiterTask = self;
    if (noOperationsPending.load() == 1) break;
    const Step step = examine(index, source[index], &remaining);
    if (step == Step::Deadlock) {
      for (int i = 0; i < index; ++i)
        if (awaited[i]) clearDataWaiter(i);
      if (out != nullptr) *out = 1;
      return hap_OK;
    }
    awaited[index] = step == Step::Await;
  }
  const int ticks = remaining > 0 ? remaining : 1;
  if (awaited[0] && awaited[1]) {
    const bool came = waitFor(channels[0]->dataReadyEventBits | channels[1]->dataReadyEventBits, ticks);
    clearDataWaiter(0);
    clearDataWaiter(1);
    if (!came) {
      debugPrint("wait_v for ChA and B measComplete TIMED OUT\n");
      reportText(hap_systemError, "sm_request timed out, meas ChA and B");
    }
  } else if (awaited[0]) {
    const bool came = waitFor(channels[0]->dataReadyEventBits, ticks);
    clearDataWaiter(0);
    if (!came) {
      debugPrint("wait_v for ChA measComplete TIMED OUT\n");
      reportText(hap_systemError, "sm_request timed out, meas ChA");
    }
    debugPrint("done\n");
  } else if (awaited[1]) {
    const bool came = waitFor(channels[1]->dataReadyEventBits, ticks);
    clearDataWaiter(1);
    if (!came) {
      debugPrint("wait_v for ChB measComplete TIMED OUT\n");
      reportText(hap_systemError, "sm_request timed out, meas ChB");
    }
  }
  if (out != nullptr) *out = 1;
  return hap_OK;
}

HapCode wai_c(Is_Handle* is) {
  int8_t answer = 0;
  return opc_q(&answer, is);
}

HapCode _trg_q(double* out, Is_Handle* is, uint8_t kind, Scpi_Handle* scpi, HrScpiHandle* hr) {
  return scpi_trg(out, is, kind, scpi, hr);
}
