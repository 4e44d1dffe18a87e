#include "src/scpi/channel_events.h"

#include <algorithm>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/main/startup.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/window.h"

std::atomic<uint8_t> setOPC{0};
std::atomic<uint8_t> noOperationsPending{1};
std::atomic<int> scpi_handshakeTimeoutMs{60 * 1000};
std::atomic<int> scpi_zeroCalTimeoutMs{120 * 1000};
std::atomic<int> scpi_dataWaitTimeoutTicks{9000};

namespace {

std::atomic<uint8_t> operationPending[2] = {0, 0};

// The channel's measurement-mode mark of the fast-buffer mode.
constexpr int32_t kFastBufferMode = 2;

int ticksOf(int milliseconds) {
  const long long ticks = static_cast<long long>(milliseconds) * sysClkRateGet() / 1000;
  return ticks < 1 ? 1 : static_cast<int>(ticks);
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

bool plainSender() {
  const char* name = taskName(0);
  if (name != nullptr && (std::strcmp(name, "CHA") == 0 || std::strcmp(name, "CHB") == 0 ||
                          std::strcmp(name, "FPAN") == 0))
    return true;
  if (taskNameToId("FPAN") == ERROR) corvid1_printf(2, "HELP front panel is no longer called FPAN\n");
  return false;
}

STATUS sendTo(Channel* c, uint32_t bits) {
  const int tid = c->taskId.load();
  if (tid == 0) return ERROR;
  return eventSend(tid, bits);
}

Channel* channelOf(int index) { return index == 0 || index == 1 ? channels[index] : nullptr; }

bool passes(int selector, bool (*test)(const Channel*)) {
  auto one = [test](int index) {
    const Channel* c = channelOf(index);
    return c != nullptr && test(c);
  };
  switch (selector) {
    case 0: case 3: case 5: return one(0);
    case 1: case 4: case 6: return one(1);
    case 8: case 9: case 10: case 11: return one(0) && one(1);
    default:
      handle_assert_error("0", "src/scpi/scpi_utils", __LINE__);
      return false;
  }
}

}  // namespace

STATUS scpi_sendEventToChannel(Channel* channel, uint32_t bits) {
  if (sendTo(channel, bits) != OK) return ERROR;
  if (bits != ZERO_AND_CAL_EVENT) return OK;
  if (semTake(channel->zeroCalDoneSem, ticksOf(scpi_zeroCalTimeoutMs.load())) != OK) {
    corvid1_printf(1, "scpi_sendEventToChannel: zero/calibration did not end\n");
    reportText(hap_systemError, "scpi_sendEventToChannel: zero/calibration did not end");
    return ERROR;
  }
  return OK;
}

namespace {

// The channel's completion of the handshake, within the bound. A channel whose sensor goes while
// the event waits leaves an event its loop takes only with a sensor pending (as a plain send to a
// channel without one does): nothing is left to complete, and the wait ends.
STATUS awaitHandshake(Channel* channel, uint32_t bits) {
  const int slice = std::max(1, sysClkRateGet() / 10);
  for (int left = ticksOf(scpi_handshakeTimeoutMs.load()); left > 0; left -= slice) {
    if (semTake(channel->handshakeSem, std::min(slice, left)) == OK) return OK;
    if (!channel->hasSensor() && (bits & ~CHANNEL_EVENTS_WITHOUT_SENSOR) != 0) return OK;
  }
  return ERROR;
}

}  // namespace

STATUS scpi_sendEventToChannelAndWait(Channel* channel, uint32_t bits) {
  if (plainSender() || !channel->hasSensor()) return sendTo(channel, bits);
  semTake(scpiGuardSemaphore, WAIT_FOREVER);
  while (semTake(channel->handshakeSem, NO_WAIT) == OK) {
  }
  taskLock();
  channel->handshakeEvent = bits;
  channel->handshakeWaiter = taskIdSelf();
  taskUnlock();
  STATUS result = sendTo(channel, bits);
  if (result == OK) result = awaitHandshake(channel, bits);
  taskLock();
  channel->handshakeWaiter = 0;
  taskUnlock();
  if (result != OK) {
    corvid1_printf(1, "scpi_sendEventToChannelAndWait: event 0x%x not completed\n", bits);
    reportText(hap_systemError, "scpi_sendEventToChannelAndWait: channel did not complete the event");
  }
  semGive(scpiGuardSemaphore);
  return result;
}

bool scpi_isDataValid(int selector) {
  return passes(selector, [](const Channel* c) { return c->newResult.load() != 0 && c->dataValid.load() != 0; });
}

bool scpi_isMeasInProgress(int selector) {
  return passes(selector, [](const Channel* c) { return c->measInProgress.load() != 0; });
}

HapCode scpi_waitForDataAvailable(int channel, window* w) {
  Channel* c = channelOf(channel);
  if (c == nullptr) return HAP_DATA_CORRUPT_OR_STALE;
  taskLock();
  if (scpi_isDataValid(channel)) {
    const bool mustWait = c->trig != nullptr && c->trig->acquisitionMode.load() != 0 &&
                          c->fastMeasBuffer != nullptr && c->fastMeasBuffer->alreadyRead.load() != 0;
    if (!mustWait) {
      taskUnlock();
      return hap_OK;
    }
  }
  if (!scpi_isMeasInProgress(channel)) {
    taskUnlock();
    if (w != nullptr) status_report_window(HAP_DATA_CORRUPT_OR_STALE, w->number);
    for (Channel* k : channels)
      if (k != nullptr) k->dataWaiterTask = 0;
    return HAP_DATA_CORRUPT_OR_STALE;
  }
  if (!c->hasSensor()) {
    c->dataWaiterTask = 0;
    taskUnlock();
    return hap_OK;
  }
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  if (eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED,
                   scpi_dataWaitTimeoutTicks.load(), &got) != OK) {
    corvid1_printf(2, "scpi_waitForDataAvailable: eventReceive for channel completion timed out\n");
    reportText(hap_systemError, "scpi_waitForDataAvalaible: eventReceive for channel timed out");
  }
  if (!c->hasSensor()) {
    corvid1_printf(2, "Sensor dis-connected while waitng for data.\n");
    reportText(hap_systemError, "scpi_waitForDataAvalaible: sensor dis-connected while waitng for data.");
  }
  c->dataWaiterTask = 0;
  return hap_OK;
}

void scpi_operationPending(int channel, uint8_t pending) {
  operationPending[channel & 1] = pending;
  noOperationsPending = (operationPending[0] == 0 && operationPending[1] == 0) ? 1 : 0;
}

uint8_t scpi_isOperationPending(int channel) { return operationPending[channel & 1].load(); }

namespace {

// A device clear releases every waiter and stops what runs: a measurement in progress and a
// trace block being sent. A client's departure (`task` its connection's task) releases the same
// but wakes that task's waits only, as another client's wait woken would serve a reading from
// before the one it waits for, and what runs goes on (it may be another client's).
void releaseWaiters(bool deviceClear, int task) {
  const auto released = [&](int waiter) { return waiter != 0 && (deviceClear || waiter == task); };
  for (int index = 0; index < 2; ++index) {
    Channel* c = channels[index];
    scpi_operationPending(index, 0);
    if (c == nullptr) continue;
    taskLock();
    const int opcWaiter = c->zeroCalWaiterTask.load();
    if (released(opcWaiter)) eventSend(opcWaiter, c->zeroCalDoneEventBits);
    int dataWaiter = c->dataWaiterTask.load();
    if (released(dataWaiter) && c->dataWaiterTask.compare_exchange_strong(dataWaiter, 0))
      eventSend(dataWaiter, c->dataReadyEventBits);
    const bool handshake = deviceClear || released(c->handshakeWaiter.load());
    taskUnlock();
    if (handshake) semGive(c->handshakeSem);
    if (deviceClear && c->measInProgress.load() != 0) c->abortRequested = 1;
    if (deviceClear && c->measPath != nullptr && c->measPath->dsp != nullptr)
      c->measPath->dsp->traceTransferCancel = 1;
    c->autoLevelDone = 1;
    // A fast-buffer run re-reads its trigger settings to end the run.
    if (c->measMode.load() == kFastBufferMode) scpi_sendEventToChannel(c, TRIG_SETTINGS_EVENT);
    Calculate* k = calc_instance();
    if (index == 0 && k != nullptr) {
      for (window* w : k->windows) {
        if (w == nullptr) continue;
        taskLock();
        if (deviceClear)
          window_wakeWaiters(w);
        else
          window_wakeWaiter(w, task);
        taskUnlock();
      }
    }
  }
}

}  // namespace

void DCASNotify() { releaseWaiters(true, 0); }

void clientGoneNotify(int task) { releaseWaiters(false, task); }

bool scpi_isRealTrigSource(int channel) {
  const int32_t s = trigger_getTriggerSource(channel);
  return s == 0 || s == 1 || s == 2 || s == 6;
}
