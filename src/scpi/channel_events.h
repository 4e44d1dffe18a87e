// What the SCPI layer offers the measurement channels until the channel-event handlers are
// built: sending event bits to a channel (plain, with the zero/calibration wait, or with the
// handshake), the channel status events, the operation-pending bookkeeping and the sensor mode.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/happenings.h"
#include "platform/semaphores.h"

class Channel;

// Bounded waits: a handshake 60 s, a zero or calibration 120 s.
constexpr int SCPI_HANDSHAKE_TIMEOUT_S = 60;
constexpr int SCPI_ZEROCAL_TIMEOUT_S = 120;

// Sends the bits; for exactly 0x200 then waits until the zero or calibration command has ended
// (its zeroCalDoneSem). ERROR when the send failed or the wait expired.
STATUS scpi_sendEventToChannel(Channel* channel, uint32_t bits);
// From "CHA", "CHB" or "FPAN", or for a channel without a sensor, a plain send. Otherwise one
// handshake at a time (scpiGuardSemaphore): drains a stale completion, registers the bits and
// the caller, sends, and waits until the channel reports exactly those bits done. ERROR when the
// send failed or the wait expired (the registration is then withdrawn).
STATUS scpi_sendEventToChannelAndWait(Channel* channel, uint32_t bits);

// Forwards a status event to the SCPI status reporter (HAP_OPERATION_COMPLETE sets the
// operation-complete event).
void status_report(HapCode code);
// A channel's status event: 200/201 measuring condition set/clear, 202/203 calibrating, 208/209
// sensor connected; the others are accepted and not reported yet.
void status_report_channel(int event, int channel);

// The operation-complete bookkeeping of *OPC and *WAI.
extern std::atomic<uint8_t> setOPC;
extern std::atomic<uint8_t> noOperationsPending;
void scpi_operationPending(int channel, uint8_t pending);
// True for trigger sources 0, 1, 2 and 6.
bool scpi_isRealTrigSource(int channel);

// Applies a sensor mode: when it differs from the stored one, stores it (mode 1 only for Pellin
// and Quiggle sensors and not at fast or double speed: else HAP_SETTINGS_CONFLICT and nothing
// changes) and sends the mode event 0x400 to the channel.
HapCode scpi_sensorMode(int32_t mode, int channel);
