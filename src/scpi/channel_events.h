// The SCPI measurement layer's side of the channel tasks: sending event bits to a channel (plain,
// or with the handshake that waits until the channel has handled them), waiting for a channel's
// next result, the operation-pending bookkeeping of *OPC and *WAI, the device clear that releases
// every waiter.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/happenings.h"
#include "platform/semaphores.h"
#include "src/scpi/status_init.h"

class Channel;
struct window;

// Bounded waits (settable so that tests stay short): a handshake 60 s, a zero or calibration
// 120 s, a channel result 9000 ticks.
extern std::atomic<int> scpi_handshakeTimeoutMs;
extern std::atomic<int> scpi_zeroCalTimeoutMs;
extern std::atomic<int> scpi_dataWaitTimeoutTicks;

// Event bit a window sends its waiter when its reading is fresh.
constexpr uint32_t WINDOW_COMPLETE_EVENT = 0x20;

// Sends the bits; for exactly 0x200 then waits until the zero or calibration command has ended
// (its zeroCalDoneSem). ERROR when the send failed or the wait expired.
STATUS scpi_sendEventToChannel(Channel* channel, uint32_t bits);
// From "CHA", "CHB" or "FPAN", or for a channel without a sensor, a plain send. Otherwise one
// handshake at a time (scpiGuardSemaphore): drains a stale completion, registers the bits and
// the caller, sends, and waits until the channel reports exactly those bits done (or a device
// clear gives the handshake). ERROR when the send failed or the wait expired; an expiry is
// reported as hap_systemError with a text, and the registration is withdrawn.
STATUS scpi_sendEventToChannelAndWait(Channel* channel, uint32_t bits);

// Channel tests by window function group: 0, 3, 5 channel A; 1, 4, 6 channel B; 8 to 11 both.
// Any other selector fails an assertion and answers false.
bool scpi_isDataValid(int selector);
bool scpi_isMeasInProgress(int selector);
// Waits, on behalf of window `w`, until channel 0 or 1 holds a result the caller may use. Valid
// data return at once unless the channel runs continuously and its result has been read. With
// nothing valid and nothing running: HAP_DATA_CORRUPT_OR_STALE, also reported for the window.
// A time-out or a sensor unplugged meanwhile is reported with a text and still answers hap_OK.
HapCode scpi_waitForDataAvailable(int channel, window* w);

// The operation-complete bookkeeping of *OPC and *WAI.
extern std::atomic<uint8_t> setOPC;
extern std::atomic<uint8_t> noOperationsPending;
void scpi_operationPending(int channel, uint8_t pending);
uint8_t scpi_isOperationPending(int channel);
// True for trigger sources 0, 1, 2 and 6.
bool scpi_isRealTrigSource(int channel);

// Device clear: ends the pending operations and releases every waiter of both channels (data,
// *OPC, handshake) and of the four windows; asks a running measurement to stop and ends a trace
// block being sent.
void DCASNotify();
// A client's departure, `task` its connection's task: the release of a device clear, but only
// that task's waits are woken (data, *OPC?, a channel handshake, a window's reading); other
// clients' waits, the measurement in progress and a trace block being sent go on (the departed
// client's own block ends with its failing writes).
void clientGoneNotify(int task);
