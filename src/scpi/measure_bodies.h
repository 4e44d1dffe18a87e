// The common bodies of the measurement commands: configure a window for one measurement, fetch
// its reading (one value, or the list of a fast-buffer or buffered run), read (abort, restart,
// fetch), abort one channel, and the device trigger of *TRG and of the group execute trigger.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/happenings.h"

struct Is_Handle;
struct Scpi_Handle;
struct HrScpiHandle;

// The fetch's wait for a fresh reading when no real trigger source can hold it up, in
// microseconds (90 s: 9000 ticks at 100 ticks a second); settable so that tests stay short.
extern std::atomic<uint32_t> scpi_fetchTimeoutUs;
// The abort's wait for the channel to end its measurement, in ticks (6000).
extern std::atomic<int> scpi_abortTimeoutTicks;
// The fetch time-out in ticks for a window whose channels have no real trigger source.
int scpi_fetchTimeoutTicks();

// Window 0..3; resolution 0..3 (0-based, truncated); the flags are 0 or 1. hap_OK.
HapCode scpi_config(int window, uint8_t applyExpectedValue, double resolution, uint8_t invalidate);
// A firmware update stops the channels for good (only a reboot ends it): from then on no reading
// is fresh, so every fetch and read is refused as stale and no zero or calibration starts.
void scpi_holdMeasurements();
bool scpi_measurementsHeld();

// The window's reading into *out, or a list written as the answer (the formatter then writes
// nothing for *out).
HapCode scpi_fetch(Scpi_Handle* scpi, int window, double* out);
HapCode scpi_read(Scpi_Handle* scpi, int window, double* out);
HapCode scpi_abort(int channel);
// kind: IST_getDoTrg (1 the trigger event to channels waiting for BUS, 0 the flagged channels
// triggered at once).
HapCode scpi_trg(double* out, Is_Handle* is, uint8_t kind, Scpi_Handle* scpi, HrScpiHandle* hr);
// The group execute trigger of every connection: triggers as *TRG does and fetches nothing.
void virr_Get_Notify();
