// The measurement configuration collection: each channel's two instantaneous reference levels and
// its duration reference level (fractions 0 to 1, defaults 0.1, 0.9, 0.5), and which channel the
// form shows. Every change of a value goes to that channel's DSP and re-synchronizes the form;
// the values kept by storeCurrentRefPoints are what a refused entry falls back to.
//
// Tasks: update runs in whichever task changed a value (the front-panel task for keys, a
// connection task for the reference commands, the recalling task). The refusal pop-up wait of
// setValuesWithinRange blocks the calling task and holds no lock while it waits.
#pragma once
#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class MeasConfigParameters : public CNoxParamCollection {
 public:
  // How long a refusal pop-up stays, in ticks (2.5 s); a setting, so tests keep it short.
  static int refusalTicks;

  MeasConfigParameters();
  ~MeasConfigParameters() override;

  // Handles, bindings (the three arrays indexed by measChannel), then watchParameters.
  void open() override;
  virtual void reSyncParameters() {}
  // Observes the three value arrays (not measChannel).
  virtual void watchParameters();
  virtual void dontWatchParameters();
  virtual void setDefaultValues(int ch);
  // which 1: reference 1, 2: reference 2, other: nothing tested.
  virtual void setValuesWithinRange(int ch, int which);
  virtual void storeCurrentRefPoints(int ch);
  // update without a subject: the DSP gets the values again and the form re-synchronizes.
  virtual void refreshParameters();
  void update(ISubject* subject) override;
  // Sends channel ch's three values to its DSP.
  void updateDSP(int ch);

  double get(const Is_IdStruct* parameter, int ch);
  void put(const Is_IdStruct* parameter, int ch, double value);

  CNoxFloat64ArrayObj ref1Values;
  CNoxFloat64ArrayObj ref2Values;
  CNoxFloat64ArrayObj durRefValues;
  CNoxInt32Obj measChannel;
  double storedRef1 = 0.1;
  double storedRef2 = 0.9;
  double storedDurRef = 0.5;

 private:
  bool watching_ = false;
};
