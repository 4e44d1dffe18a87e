#include "src/drivers/pit.h"

#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/channelHead.h"

Pit_Tag* pit = nullptr;
int pit_taskID = -1;

namespace {

constexpr int kPriority = 100;
constexpr int kStackSize = 3000;
constexpr int kPeriodTicks = 10;
constexpr UINT32 kAllEvents = 0xFFFFFF;

int pitEntry(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
             _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  return pit_application();
}

uint16_t usPerTickOf(int ticksPerSecond) {
  if (ticksPerSecond <= 0) return 0;
  const long us = 1000000L / ticksPerSecond;
  return static_cast<uint16_t>(us > 0xFFFF ? 0xFFFF : us);
}

// One channel's restore timer for this period.
void runRestore(int channel, std::atomic<uint32_t>& counter) {
  ChannelHead* c = channelHeads[channel];
  if (c == nullptr || c->autoCalRestore.load() == 0) return;
  if (counter.fetch_add(1) + 1 != PIT_RESTORE_PERIODS) return;
  const uint8_t on = 1;
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_cal_auto, &on, channel, nox_BOOLEAN);
  c->autoCalRestore.store(0);
}

void processPeriod(Pit_Tag* p) {
  const uint32_t count = p->periodCount.fetch_add(1) + 1;
  Pit_Callout one = p->callout1.load();
  Pit_Callout two = p->callout2.load();
  if (one) one(count);
  if (two) two(count);
  runRestore(0, p->restoreCounter2);
  runRestore(1, p->restoreCounter3);
}

}  // namespace

void pit_nullCallout(uint32_t) {}

Pit_Tag* pit_create() {
  Pit_Tag* p = new (std::nothrow) Pit_Tag{};
  if (p == nullptr) {
    handle_assert_error("pit != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  p->initialise = pit_initialise;
  p->start = pit_start;
  p->stop = pit_stop;
  p->disable_interrupt = pit_disable_interrupt;
  p->enable_interrupt = pit_enable_interrupt;
  p->ticksPer_uS = pit_ticksPer_uS;
  p->callout1 = pit_nullCallout;
  p->callout2 = pit_nullCallout;
  return p;
}

int pit_initialise(Pit_Tag* p) {
  const int rate = sysClkRateGet();
  p->ticksPerSecond = static_cast<uint16_t>(rate);
  p->usPerTick = usPerTickOf(rate);
  const int tid = taskSpawn("10Hz proc", kPriority, 0, kStackSize, pitEntry);
  pit_taskID = tid == ERROR ? -1 : tid;
  return pit_taskID;
}

STATUS pit_start(Pit_Tag* p) {
  const STATUS s = eventSend(pit_taskID, PIT_EVENT_START);
  p->running = 1;
  return s;
}

STATUS pit_stop(Pit_Tag* p) {
  const STATUS s = eventSend(pit_taskID, PIT_EVENT_STOP);
  p->running = 0;
  return s;
}

STATUS pit_enable_interrupt(Pit_Tag* p) { return p->start(p); }
STATUS pit_disable_interrupt(Pit_Tag* p) { return p->stop(p); }

int pit_ticksPer_uS(Pit_Tag* p, uint32_t microseconds) {
  uint32_t period = p->usPerTick;
  if (period == 0) period = usPerTickOf(sysClkRateGet());   // before pit_initialise
  if (period == 0 || microseconds <= period) return 2;
  return static_cast<int>(microseconds / period);
}

void pit_restartCounter2(Pit_Tag* p) { p->restoreCounter2 = 0; }
void pit_restartCounter3(Pit_Tag* p) { p->restoreCounter3 = 0; }

int pit_application() {
  int wait = WAIT_FOREVER;
  for (;;) {
    UINT32 got = 0;
    const STATUS s = eventReceive(kAllEvents, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, wait, &got);
    if (s == OK) {
      if (got & PIT_EVENT_START) {
        wait = kPeriodTicks;       // a stop sent with it is ignored
      } else if (got & PIT_EVENT_STOP) {
        wait = WAIT_FOREVER;
        continue;
      }
    } else if (errnoGet() != S_objLib_OBJ_TIMEOUT) {
      continue;
    }
    if (pit != nullptr) processPeriod(pit);
  }
}
