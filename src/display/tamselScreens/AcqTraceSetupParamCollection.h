// The acquisition and trace set-up form's collection: for the channel the form shows
// (IST_ist_channel), the trace start, time per division, upper and lower limits, level per
// division and the trace units. The limits and the level per division are held in watts; a
// level in dB per division is held as the power of that many dBm.
//
// A units change recomputes the level per division from the limits, switches the active
// functions between their dB and Watt forms and puts the shown limit (Y Max for dBm, Y Min for
// Watt) on the form. A change of any trace value refreshes the trace views' scale texts.
//
// Tasks: update runs in the task that changed the parameter (the front-panel task for keys, a
// connection task for remote commands). The state is written at once; the form's steps run under
// the screen manager's lock, at once when it is free, else at the manager's next refresh.
#pragma once
#include <atomic>

#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class AcqTraceSetupScreen;

class AcqTraceSetupParamCollection : public CNoxParamCollection {
 public:
  AcqTraceSetupParamCollection() = default;
  ~AcqTraceSetupParamCollection() override;

  // Handles, the bindings (active functions by the trace units of the input-settings channel),
  // then watches the six trace objects.
  void open() override;
  void update(ISubject* subject) override;
  // Selects the dB or Watt active functions by the units of the channel IST_ist_channel names.
  virtual void synch();
  // Reads the limits of the input-settings channel for the debug log; changes nothing.
  virtual void initialiseParameters();
  // The form's part of the changes so far (shown limit, closing the units list, redraws), under
  // the screen manager's lock; the manager's refresh calls it for changes made while it was busy.
  void completeFormSteps();
  // Redraws a field after its value was rescaled elsewhere: 0 Y Max, 1 Y Min (each only while it
  // is the shown limit), 2 Y Scale Div.
  void requestFieldDraw(int field);

  CNoxFloat64ArrayObj traceStart;
  CNoxFloat64ArrayObj traceMax;
  CNoxFloat64ArrayObj traceMin;
  CNoxFloat64ArrayObj xScaleDiv;
  CNoxFloat64ArrayObj yScaleDiv;
  CNoxInt32Obj channel;
  CNoxEnumArrayObj traceUnits;

 private:
  // The dB (units 1) or Watt active functions of the limits and the level per division.
  void selectAfuns(bool dBm);
  void unitsChanged(int ch);
  void traceValueChanged(ISubject* subject, int ch);
  void requestFormSteps(unsigned steps);
  static constexpr unsigned kUnitsStep = 1, kStartStep = 2, kXScaleStep = 4, kYScaleStep = 8, kMaxStep = 16,
                            kMinStep = 32;
  std::atomic<unsigned> pendingSteps_{0};
  bool watching_ = false;
};

// The channel's trace is not being refreshed: its trigger stopped (state 4, 5 or 6) or its
// acquisition mode single trigger (0).
bool acqTraceSetup_traceStopped(int ch);
