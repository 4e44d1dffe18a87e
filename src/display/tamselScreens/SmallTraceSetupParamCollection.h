// The small trace set-up panel's collection: for the channel the trace control window shows
// (IST_ist_traceChannel), the trace start, time per division, upper and lower limits and level
// per division. The limits and the level per division are edited through their dBm/dB or watt
// active functions, chosen by the trace units of the channel.
//
// A change of the start, the limits or the level per division refreshes the trace control
// window's scale texts and the front-panel areas; the time per division is not observed.
//
// Tasks: update runs in the task that changed the parameter; synch in the task that draws the
// panel (front-panel or display task).
#pragma once
#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class SmallTraceSetupParamCollection : public CNoxParamCollection {
 public:
  SmallTraceSetupParamCollection() = default;
  ~SmallTraceSetupParamCollection() override;

  // Handles and bindings (the Y active functions by the units of the input-settings channel),
  // then watches start, level per division, lower and upper limit. Again: rebinds only.
  void open() override;
  // IST_ist_traceChannel from the trace feed of the active measurement window's half, then the
  // Y active functions by that channel's units.
  virtual void synch();
  void update(ISubject* subject) override;

  CNoxFloat64ArrayObj traceStart;
  CNoxFloat64ArrayObj traceXScaleDiv;
  CNoxFloat64ArrayObj traceMax;
  CNoxFloat64ArrayObj traceMin;
  CNoxFloat64ArrayObj traceYScaleDiv;
  CNoxInt32Obj traceChannel;

 private:
  void selectAfuns(bool dBm);
  bool watching_ = false;
};
