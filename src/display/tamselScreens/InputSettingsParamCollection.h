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
// a connection task for remote commands, a channel task for channel-side changes). No lock of
// its own.
#pragma once
#include <atomic>
#include <cstdint>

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

  InputSettingsParamCollection() = default;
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
  std::atomic<InputSettingsScreenLink*> screen_{nullptr};
  bool watching_ = false;
};
