// The steps every path test of a channel shares: selecting and claiming the channel, borrowing it
// from its task (triggered initiation, a zero), the range-calibrator connection, giving the
// channel back, the pop-up, and the two statistics the tests reduce their readings with.
//
// A path test runs in the task of the connection that sent it and blocks that task. Every wait is
// bounded: a zero by zeroTimeoutTicks(), an event handshake by the channel layer's own time-out.
// One path test per channel at a time: the claim refuses a second one, and a test while a SCPI
// zero or calibration is pending on the channel, with HAP_SETTINGS_CONFLICT.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

class Channel;
struct Nox_IntAlignStruct;

namespace path_steps {

// Time-outs in system-clock ticks: a zero 120 s, one acquisition or CW result 10 s.
int zeroTimeoutTicks();
int resultTimeoutTicks();

// The channel of the first header suffix (1-based) and its index (0 A, 1 B). A suffix other than
// 1 or 2, or a channel not built: HAP_HEADER_SUFFIX_OUT_OF_RANGE.
HapCode selectChannel(const Nox_IntAlignStruct* sfx, Channel** c, int* index);

// The steps on a channel, for the tests that span two commands (prepare, restore) and so keep
// their saved modes themselves.
// Event 1 (to triggered) through the channel's handshake; false when it was not handled in time.
bool toTriggered(Channel* c);
// Drains the zero-complete semaphore, marks a zero pending (command word 1), sends event 0x200
// to the channel task and waits for the zero's end; false when it did not end in time.
bool zeroRequest(Channel* c);
// Writes the meter mode back, sends event 0x400 and, when the channel had been continuous,
// event 2; false when an event was not handled in time (the later ones are still sent).
bool giveBack(Channel* c, int32_t meterMode, bool wasContinuous);

// The channel a path test works on, borrowed from its task and given back. The claim is held
// from claim() to destruction, whatever path the test leaves by; the destructor does not give
// the channel back (call giveBack).
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow();

  // The channel of the first header suffix (1-based). A suffix other than 1 or 2, or a channel
  // not built: HAP_HEADER_SUFFIX_OUT_OF_RANGE. Claimed already, or a SCPI zero or calibration
  // pending on it: HAP_SETTINGS_CONFLICT. hap_OK when claimed.
  HapCode claim(const Nox_IntAlignStruct* sfx);
  Channel* channel() const { return channel_; }
  int index() const { return index_; }   // 0 A, 1 B

  // Saves the initiation flag and the meter mode.
  void saveModes();
  bool wasContinuous() const { return savedContinuous_; }
  int32_t savedMeterMode() const { return savedMeterMode_; }
  // To triggered initiation, only when the saved flag was continuous; false when not handled.
  bool toTriggered();
  bool zeroRequest();
  // on: the range calibrator asked for this channel and connected (waiting for it to settle);
  // !on: its connection ended. False when there is no range calibrator.
  bool rangeCalRequest(bool on);
  // The saved meter mode back, event 0x400, then event 2 when the channel was continuous (and
  // sendContinuous).
  bool giveBack(bool sendContinuous = true);

 private:
  Channel* channel_ = nullptr;
  int index_ = -1;
  bool claimed_ = false;
  bool savedContinuous_ = false;
  int32_t savedMeterMode_ = 0;
};

// True while a path test holds the claim on channel index 0 or 1.
bool claimed(int index);

// The test's text in a front-panel pop-up (kind 6), and its removal; nothing without a display.
void popUp(const char* text);
void popDown();

// Sample standard deviation sqrt((Σx² − (Σx)²/n) / (n − 1)), summed in index order; 0 for n < 2
// (and for a rounding-negative variance).
double getStanDev(const double* x, int n);
// sqrt(Σx² / n); 0 for n < 1.
double getRSS(const double* x, int n);

}  // namespace path_steps
