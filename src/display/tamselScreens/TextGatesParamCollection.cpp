#include "src/display/tamselScreens/TextGatesParamCollection.h"

#include "framework/fpanel/fp2.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "generated/fpanel/fpanel.h"

namespace {
ISubject* subjectOf(CNoxBaseObj& o) { return static_cast<CBaseObj*>(&o); }
}  // namespace

// The channel and gate-number nodes' handler: the evaluator has stored the value within its
// limits; the gate tables follow their indices through their observers.
void textGates_indexStored() {}

void TextGatesParamCollection::open() {
  CNoxParamCollection::open();
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  INoxHandles* h = getNoxHandles();

  channel.setNoxHandles(h);
  channel.setIstate(&IST_ist_channel);
  channel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  channel.setFcode(&FCOD_fcod_channel);
  channel.setAfun(&AFUN_afun_channel);
  channel.setFormatAfun(&AFUN_afun_channel);

  // The gate numbers have no field on the screen: they index the gate tables' columns, each row
  // pinned to its gate by limits equal to its value.
  const struct {
    CNoxInt32Obj* object;
    const Is_IdStruct* const* istate;
    const Is_IdStruct* const* min;
    const Is_IdStruct* const* max;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* afun;
  } gateNumbers[] = {
      {&gateOneIndex, &IST_ist_markerOneIndex, &IST_ist_markerOneIndex_min, &IST_ist_markerOneIndex_max,
       &FCOD_fcod_markerOneIndex, &AFUN_afun_markerOneIndex},
      {&gateTwoIndex, &IST_ist_markerTwoIndex, &IST_ist_markerTwoIndex_min, &IST_ist_markerTwoIndex_max,
       &FCOD_fcod_markerTwoIndex, &AFUN_afun_markerTwoIndex},
      {&gateThreeIndex, &IST_ist_markerThreeIndex, &IST_ist_markerThreeIndex_min, &IST_ist_markerThreeIndex_max,
       &FCOD_fcod_markerThreeIndex, &AFUN_afun_markerThreeIndex},
      {&gateFourIndex, &IST_ist_markerFourIndex, &IST_ist_markerFourIndex_min, &IST_ist_markerFourIndex_max,
       &FCOD_fcod_markerFourIndex, &AFUN_afun_markerFourIndex},
  };
  for (const auto& g : gateNumbers) {
    g.object->setNoxHandles(h);
    g.object->setIstate(g.istate);
    g.object->setMinMaxIstate(g.min, g.max);
    g.object->setFcode(g.fcode);
    g.object->setAfun(g.afun);
  }

  inputSettingsChannel.setNoxHandles(h);
  inputSettingsChannel.setIstate(&IST_inputSettingsChannel);
  inputSettingsChannel.setFcode(&FCOD_fcod_inputSettingsChannel);
  inputSettingsChannel.setAfun(&AFUN_inputSettingsChannel);
  inputSettingsChannel.setFormatAfun(&AFUN_inputSettingsChannel);

  const struct {
    CNoxFloat64TwoDArrayObj* start;
    CNoxFloat64TwoDArrayObj* length;
    CNoxInt32Obj* gate;
    const Mcat_MessageNode* startName;
  } rows[] = {{&gate1Start, &gate1Length, &gateOneIndex, MESS_timeGate1Start},
              {&gate2Start, &gate2Length, &gateTwoIndex, MESS_timeGate2Start},
              {&gate3Start, &gate3Length, &gateThreeIndex, MESS_timeGate3Start},
              {&gate4Start, &gate4Length, &gateFourIndex, MESS_timeGate4Start}};
  for (const auto& r : rows) {
    r.start->setNoxHandles(h);
    r.start->setIstate(&IST_sense_timeGatingStart, 2, 4);
    r.start->setMinMaxIstate(&IST_sense_timeGatingStart_min, &IST_sense_timeGatingStart_max);
    r.start->setFcode(&FCOD_fcod_timeGatingStart);
    r.start->setAfun(&AFUN_timeGatingStart1);
    r.start->setNameMess(r.startName);
    r.start->setLabelMess(r.startName);
    r.length->setNoxHandles(h);
    r.length->setIstate(&IST_sense_timeGatingLength, 2, 4);
    r.length->setMinMaxIstate(&IST_sense_timeGatingLength_min, &IST_sense_timeGatingLength_max);
    r.length->setFcode(&FCOD_fcod_timeGatingLength);
    r.length->setAfun(&AFUN_timeGatingLength1);
    r.length->setNameMess(MESS_timeGateLength);
    r.length->setLabelMess(MESS_timeGateLength);
    // Attached once: a second open binds the same objects again.
    if (!indexed_) {
      for (CNoxFloat64TwoDArrayObj* table : {r.start, r.length})
        table->setpIndices(&channel, subjectOf(channel), &channel, r.gate, subjectOf(*r.gate), r.gate);
    }
  }
  indexed_ = true;
}
