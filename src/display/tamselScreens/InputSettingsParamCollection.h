// The input settings form's collection: for the channel the form shows (indexed by
// IST_ist_channel), the sensor mode, range, measurement and video averaging, video bandwidth,
// step detection and frequency.
//
// It follows nine members: a sensor-mode choice is applied through the sensor-mode command, a
// video averaging count choice through the count command (only while video averaging is on), the
// standard and the two alternate range parameters are kept in step (a Pellin sensor on the normal
// path outside free run uses the alternate ones), and the form is told which field changes to
// apply.
//
// Tasks: update runs in the task that changed a watched parameter (the front-panel task for keys,
// a connection task for remote commands, a channel task for channel-side changes), often inside
// that task's locked write. The two follow-ups that run a command handler (sensor mode, video
// averaging count) are handed to the collection's own task, "tInpSet": a handler may wait for a
// channel task, which reads the state under the lock the writer holds. The form is reached under
// the screen manager's lock, tried for a short while only.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"
#include "src/display/tamselScreens/InputSettingsDisplayChange.h"

// 0 channel A, 1 channel B.
using inputSettingsChannel_t = int;
// 0 re-binds the frequency active functions for a channel, 2 the range parameter; other values
// do nothing.
using Reason_t = int;

class InputSettingsParamCollection : public CNoxParamCollection {
 public:
  // The video averaging counts; videoAvgCountIndex is an index into it.
  static constexpr uint16_t videoAvgCounts[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

  InputSettingsParamCollection();
  ~InputSettingsParamCollection() override;

  // Handles, the bindings in member order, then watchParameters().
  void open() override;
  void reSyncCollection() override {}
  // Writes the settings channel to IST_ist_channel and copies the sensor mode of element 0 into
  // IST_inputSettingsSensorMode.
  virtual void synch();
  virtual void updateValues(Reason_t reason, inputSettingsChannel_t ch);
  virtual void watchParameters();
  virtual void dontWatchParameters();
  void update(ISubject* subject) override;

  // The form registers itself here (null to unregister).
  void setScreen(InputSettingsScreenLink* screen) { screen_.store(screen); }
  InputSettingsScreenLink* screen() const { return screen_.load(); }
  // True once after a follow-up could not reach the form (another task held the screen manager
  // too long): the form then runs its own full coupling check.
  bool takeMissedCouplings() { return couplingsMissed_.exchange(false); }
  // True while a command-handler follow-up is queued or running.
  bool followUpsPending();

  CNoxEnumArrayObj videoAvgCountIndex;
  CNoxInt32Obj channel;
  CNoxEnumArrayObj inputSettingsSensorMode;
  CNoxEnumArrayObj sensorMode;
  CNoxEnumArrayObj range;
  CNoxEnumArrayObj measAvgMode;
  CNoxEnumArrayObj videoBW;
  CNoxBooleanArrayObj videoAvgState;
  CNoxBooleanArrayObj stepDetect;
  CNoxBooleanArrayObj averageCountAuto;
  CNoxInt32ArrayObj averageCount;
  CNoxInt32ArrayObj videoAvgCount;
  CNoxFloat64ArrayObj frequency;

 private:
  struct Worker;
  // Queues the sensor-mode (kind 0) or video-averaging-count (kind 1) handler for channel ch; a
  // queued one of the same kind and channel takes the newer value.
  void postFollowUp(int kind, int ch, int32_t value);
  void runFollowUps();

  std::array<CNoxBaseObj*, 9> watched();
  void followRange(int ch);
  // Applies field change `change` (none when negative) on the form.
  void applyChange(int change);
  // Runs op on the registered form under the screen manager's lock.
  template <class Op>
  void withScreen(Op op);

  std::atomic<InputSettingsScreenLink*> screen_{nullptr};
  std::atomic<bool> couplingsMissed_{false};
  // Per channel, the sensor-mode choice and the video averaging count index last followed.
  std::atomic<int32_t> shownMode_[2] = {0, 0};
  std::atomic<int32_t> shownCountIndex_[2] = {0, 0};
  std::unique_ptr<Worker> worker_;
};
