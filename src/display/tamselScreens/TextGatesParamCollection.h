// The gate set-up form's collection: the start and length of the four time gates of the channel
// the form shows, as tables with the channel (IST_ist_channel) as row and a gate number as
// column. Row g of the form takes its column from the gate number of row g, which the state
// fixes at g, so row g always shows gate g.
//
// Tasks: nothing is observed by the collection itself; the bound objects notify their fields in
// the task that changed the state. No lock of its own.
#pragma once
#include "gui/objects/noxarray.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class TextGatesParamCollection : public CNoxParamCollection {
 public:
  TextGatesParamCollection() = default;
  ~TextGatesParamCollection() override = default;

  // Handles and bindings in member order; the tables observe the channel and their gate number.
  void open() override;
  void reSyncCollection() override {}
  void update(ISubject*) override {}

  CNoxInt32Obj channel;
  CNoxInt32Obj gateOneIndex;
  CNoxInt32Obj gateTwoIndex;
  CNoxInt32Obj gateThreeIndex;
  CNoxInt32Obj gateFourIndex;
  CNoxEnumObj inputSettingsChannel;
  CNoxFloat64TwoDArrayObj gate1Start;
  CNoxFloat64TwoDArrayObj gate1Length;
  CNoxFloat64TwoDArrayObj gate2Start;
  CNoxFloat64TwoDArrayObj gate2Length;
  CNoxFloat64TwoDArrayObj gate3Start;
  CNoxFloat64TwoDArrayObj gate3Length;
  CNoxFloat64TwoDArrayObj gate4Start;
  CNoxFloat64TwoDArrayObj gate4Length;

 private:
  bool indexed_ = false;
};
