// The interval object `pit`: the 10 Hz beat of the firmware and its microseconds-to-ticks
// conversion.
//
// Its task "10Hz proc" (priority 100) waits for ever until pit_start; from then on it processes
// one period at once and one more every 10 ticks after the previous period's processing (100 ms
// at 100 ticks a second), until pit_stop. A period counts, calls callout 1 and then callout 2 with
// the period count, and runs each channel's automatic-calibration restore timer: 200 periods
// after a CCDF restart set the channel's restore flag, automatic calibration is switched back on
// and the flag cleared.
//
// The counters are written by the task; the restore counters are also reset, without a lock, by
// the connection task that runs the CCDF restart (a race shifts a restore by one period at most).
// Callouts run on the task and must not block.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/vxtypes.h"

struct Pit_Tag;
using Pit_Callout = void (*)(uint32_t periodCount);

struct Pit_Tag {
  uint16_t usPerTick;                        // 1,000,000 / ticks per second
  uint16_t ticksPerSecond;                   // the clock rate read by pit_initialise
  std::atomic<uint32_t> running;             // 1 after pit_start, 0 after pit_stop
  std::atomic<uint32_t> periodCount;         // periods processed since start-up
  std::atomic<uint32_t> restoreCounter2;     // channel 1's restore timer
  std::atomic<uint32_t> restoreCounter3;     // channel 2's restore timer
  uint32_t reserved;
  int (*initialise)(Pit_Tag* p);
  STATUS (*start)(Pit_Tag* p);
  STATUS (*stop)(Pit_Tag* p);
  STATUS (*disable_interrupt)(Pit_Tag* p);
  STATUS (*enable_interrupt)(Pit_Tag* p);
  int (*ticksPer_uS)(Pit_Tag* p, uint32_t microseconds);
  std::atomic<Pit_Callout> callout1;         // channel 1's temperature update once it exists
  std::atomic<Pit_Callout> callout2;         // channel 2's
  Pit_Callout reserved1;
  Pit_Callout reserved2;
};

// Event bits of "10Hz proc".
constexpr UINT32 PIT_EVENT_START = 0x1;
constexpr UINT32 PIT_EVENT_STOP = 0x2;
// Periods from a CCDF restart to the automatic-calibration restore (20 s).
constexpr uint32_t PIT_RESTORE_PERIODS = 200;

extern Pit_Tag* pit;
extern int pit_taskID;   // "10Hz proc", -1 when its spawn failed

// Allocates the object (never freed); an allocation failure fails the assertion "pit != NULL".
Pit_Tag* pit_create();
// Reads the clock rate, spawns "10Hz proc" (idle until started) and returns its id (-1 on failure).
int pit_initialise(Pit_Tag* p);
// Send the start (stop) event and set running; the send result.
STATUS pit_start(Pit_Tag* p);
STATUS pit_stop(Pit_Tag* p);
STATUS pit_enable_interrupt(Pit_Tag* p);
STATUS pit_disable_interrupt(Pit_Tag* p);
// Ticks for a task delay of `microseconds`: 2 up to one tick period, else whole tick periods.
int pit_ticksPer_uS(Pit_Tag* p, uint32_t microseconds);
void pit_nullCallout(uint32_t periodCount);
// Restart the restore timer of channel 1 (2) or channel 2 (3); the CCDF restart calls them.
void pit_restartCounter2(Pit_Tag* p);
void pit_restartCounter3(Pit_Tag* p);
// Entry of "10Hz proc" (works on the global `pit`); never returns.
int pit_application();
