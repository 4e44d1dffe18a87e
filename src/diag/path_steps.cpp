/*
 * Gives a path test a channel to itself and the steps to drive it. Borrow::claim picks the channel
 * and takes its entry in busy, saveModes records the modes, and the later steps post events to the
 * channel task and wait for it. The free functions do the work, and Borrow adds the claim and the
 * saved modes. claim must succeed before the steps that use channel_, and saveModes must run
 * before the modes are changed, because giveBack writes back what it recorded. The claim lasts
 * until the Borrow object is destroyed.
 */
#include "src/diag/path_steps.h"

#include <atomic>
#include <cmath>

#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/ticks.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/meastypes.h"
#include "src/display/popupmgr.h"
#include "src/meas/rangeCalCoord.h"
#include "src/scpi/channel_events.h"

namespace path_steps {

namespace {

std::atomic<bool> busy[2] = {false, false};

constexpr int kPopUpKind = 6;
constexpr int32_t kZeroPeakOnly = 1;

bool handshake(Channel* c, uint32_t bits) {
  if (scpi_sendEventToChannelAndWait(c, bits) == OK) return true;
  corvid1_printf(2, "path test: channel %d did not handle event 0x%x in time\n", static_cast<int>(c->channel), bits);
  return false;
}

RangeCALCoord* rangeCalibrator() { return cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr; }

}  // namespace

int zeroTimeoutTicks() { return sysClkRateGet() * 120; }
int resultTimeoutTicks() { return sysClkRateGet() * 10; }

HapCode selectChannel(const Nox_IntAlignStruct* sfx, Channel** c, int* index) {
  // A null suffix becomes -1 and is refused like an out-of-range one; there is no default channel
  // here.
  const int ch = sfx != nullptr ? static_cast<int>(sfx->suffix[0]) - 1 : -1;
  if ((ch != 0 && ch != 1) || channels[ch] == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *c = channels[ch];
  *index = ch;
  return hap_OK;
}

bool toTriggered(Channel* c) { return handshake(c, TRIGGERED_MODE_EVENT); }

bool zeroRequest(Channel* c) {
  // A completion left over from an earlier zero would end the wait below at once, so the semaphore
  // is emptied before the request is posted.
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroRequested = 1;
  c->calRequested = 0;
  c->zeroCalCommand = kZeroPeakOnly;
  const int tid = c->taskId.load();
  if (tid == 0 || eventSend(tid, ZERO_AND_CAL_EVENT) != OK) {
    corvid1_printf(2, "path test: zero event not sent to channel %d\n", static_cast<int>(c->channel));
    return false;
  }
  if (semTake(c->zeroCalDoneSem, zeroTimeoutTicks()) != OK) {
    corvid1_printf(2, "path test: the zero of channel %d did not end in time\n", static_cast<int>(c->channel));
    return false;
  }
  return true;
}

bool giveBack(Channel* c, int32_t meterMode, bool wasContinuous) {
  c->measMode = meterMode;
  bool ok = handshake(c, MODE_EVENT);
  // The handshake stands before && so that the event goes out even when the mode event was not
  // handled.
  if (wasContinuous) ok = handshake(c, CONTINUOUS_MODE_EVENT) && ok;
  return ok;
}

Borrow::~Borrow() {
  // A Borrow whose claim was refused must not clear a flag that another test holds.
  if (claimed_) busy[index_].store(false);
}

HapCode Borrow::claim(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  int ch = -1;
  if (const HapCode h = selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  if (scpi_isOperationPending(ch) != 0) return HAP_SETTINGS_CONFLICT;
  bool expected = false;
  // Test and set in one step: of two tasks claiming the same channel together, one gets it and the
  // other a settings conflict.
  if (!busy[ch].compare_exchange_strong(expected, true)) return HAP_SETTINGS_CONFLICT;
  channel_ = c;
  index_ = ch;
  claimed_ = true;
  return hap_OK;
}

void Borrow::saveModes() {
  savedContinuous_ = channel_->initiationMode.load() == INITIATION_CONTINUOUS;
  savedMeterMode_ = channel_->measMode.load();
}

bool Borrow::toTriggered() { return !savedContinuous_ || path_steps::toTriggered(channel_); }

bool Borrow::zeroRequest() { return path_steps::zeroRequest(channel_); }

bool Borrow::rangeCalRequest(bool on) {
  RangeCALCoord* r = rangeCalibrator();
  if (r == nullptr) return false;
  // The calibrator counts channels from 1, so index 1 asks for 2 and index 0 for 1.
  if (on) r->setForcedChannel(index_ == 1 ? 2 : 1);
  r->determineRangeCalConnect(on);
  return true;
}

bool Borrow::giveBack(bool sendContinuous) {
  return path_steps::giveBack(channel_, savedMeterMode_, savedContinuous_ && sendContinuous);
}

bool claimed(int index) { return (index == 0 || index == 1) && busy[index].load(); }

void popUp(const char* text) {
  requestPopUp(kPopUpKind, text);
}

void popDown() {
  restorePopUpArea();
}

double getStanDev(const double* x, int n) {
  if (x == nullptr || n < 2) return 0.0;
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i];
    squares += x[i] * x[i];
  }
  // For the readings 1, 2, 3 the sum is 6 and the squares 14, so (14 - 36 / 3) / 2 = 1.
  const double variance = (squares - sum * sum / n) / (n - 1);
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

double getRSS(const double* x, int n) {
  if (x == nullptr || n < 1) return 0.0;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) squares += x[i] * x[i];
  // The sum is divided by n before the root: 3 and 4 give sqrt(25 / 2), about 3.54, not 5.
  return std::sqrt(squares / n);
}

}  // namespace path_steps
