// The offset form's collection: for the channel the form shows (IST_ist_channel), the offset and
// duty-cycle states and values and the cal factor. It follows the two states: a change while the
// offsets menu is current re-couples the form's fields (and warns of duty cycle on a W-series CW
// sensor).
//
// Tasks: update runs in the task that changed a state (the front-panel task for keys, a
// connection task for remote commands). No lock of its own.
#pragma once
#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

// 0 channel A, 1 channel B.
using inputSettingsChannel_t = int;
// 0 re-binds the cal-factor active function for a channel; other values do nothing.
using Reason_t = int;

class OffsetParamCollection : public CNoxParamCollection {
 public:
  OffsetParamCollection() = default;
  ~OffsetParamCollection() override;

  // Handles, the bindings in member order, then watches the two states.
  void open() override;
  void reSyncCollection() override {}
  void update(ISubject* subject) override;
  virtual void updateValues(Reason_t reason, inputSettingsChannel_t ch);

  CNoxInt32Obj channel;
  CNoxBooleanArrayObj dutyCycleState;
  CNoxBooleanArrayObj offsetState;
  CNoxFloat64ArrayObj offsetValue;
  CNoxFloat64ArrayObj dutyCycleValue;
  CNoxFloat64ArrayObj calFactor;

 private:
  bool watching_ = false;
};
