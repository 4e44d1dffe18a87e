// Gate selection and perpetual gating: at most one perpetual gate per channel, and which gate is
// perpetual or selected for the channel the input-settings screens show.
#include "generated/params/istate_params.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"

const Is_IdStruct* fpanel_perpetualGateState(int channel, int gate) {
  const Is_IdStruct* const states[2][4] = {
      {IST_perpetualGateStateOneChA, IST_perpetualGateStateTwoChA, IST_perpetualGateStateThreeChA,
       IST_perpetualGateStateFourChA},
      {IST_perpetualGateStateOneChB, IST_perpetualGateStateTwoChB, IST_perpetualGateStateThreeChB,
       IST_perpetualGateStateFourChB}};
  // The callers in this file that loop over gates map the channel to 0 or 1 first, so they do not
  // pass a null parameter on.
  if (channel < 0 || channel > 1 || gate < 0 || gate > 3) return nullptr;
  return states[channel][gate];
}

int fpanel_inputSettingsCh() { return readEnum(IST_inputSettingsChannel, 0); }

int fpanel_gateSel() { return readEnum(IST_traceCtrl_gateNoEnum, 0); }

bool fpanel_isAnyPerpetualGateStateActive() {
  const int ch = fpanel_inputSettingsCh() == 0 ? 0 : 1;
  for (int g = 0; g < 4; ++g)
    if (readEnum(fpanel_perpetualGateState(ch, g), 0) == 1) return true;
  return false;
}

// Tests gates 0 to 2 only: the result 3 stands for the fourth gate and also for no gate at all.
// fpanel_isAnyPerpetualGateStateActive tells the two cases apart.
int fpanel_activePerpetualGateState() {
  const int ch = fpanel_inputSettingsCh() == 0 ? 0 : 1;
  for (int g = 0; g < 3; ++g)
    if (readEnum(fpanel_perpetualGateState(ch, g), 0) == 1) return g;
  return 3;
}

void fpanel_perpetualGatingSetGates(int channel, int gate, int state) {
  if (gate < 0 || gate > 3) return;
  const int ch = channel == 0 ? 0 : 1;
  // Clearing the others before setting the chosen gate means two gates are not on at once in
  // between. Gate 2 with state 1 writes 0 to gates 0, 1 and 3, then 1 to gate 2; with state 0 only
  // gate 2 is written.
  if (state == 1)
    for (int g = 0; g < 4; ++g)
      if (g != gate) writeEnum(fpanel_perpetualGateState(ch, g), 0, 0);
  writeEnum(fpanel_perpetualGateState(ch, gate), 0, state);
}

void fpanel_perpetualGatingToggle(int channel, int gate, int state) {
  // The state is written first, so it already holds the new gates when the display is told.
  fpanel_perpetualGatingSetGates(channel, gate, state);
  displayPort_perpetualGatingToggle(channel, gate, state);
}
