#include "src/display/tamselScreens/OffsetParamCollection.h"

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fpanel/fpanel.h"

OffsetParamCollection::~OffsetParamCollection() {
  if (!watching_) return;
  detachFrom(static_cast<CBaseObj*>(&dutyCycleState));
  detachFrom(static_cast<CBaseObj*>(&offsetState));
}

void OffsetParamCollection::open() {
  CNoxParamCollection::open();
  INoxHandles* h = noxManager != nullptr ? noxManager->getNoxHandles() : nullptr;
  setNoxHandles(h);
  channel.setNoxHandles(getNoxHandles());
  channel.setIstate(&IST_ist_channel);
  channel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  channel.setFcode(&FCOD_fcod_channel);
  channel.setAfun(&AFUN_afun_channel);
  channel.setFormatAfun(&AFUN_afun_channel);

  dutyCycleState.setNoxHandles(getNoxHandles());
  dutyCycleState.setIstate(&IST_sense_corr_dcycle_state, 2);
  dutyCycleState.setFcode(&FCOD_fcod_sense_corr_dcycle_state);
  dutyCycleState.setFormatAfun(&AFUN_dutyCycleOnOff);
  dutyCycleState.setNameMess(MESS_AFUN_DutyCycle);
  dutyCycleState.setLabelMess(MESS_AFUN_DutyCycle);
  dutyCycleState.setpIndex(&channel, &channel, &channel);

  dutyCycleValue.setNoxHandles(getNoxHandles());
  dutyCycleValue.setIstate(&IST_sense_corr_dcycle_mag, 2);
  dutyCycleValue.setFcode(&FCOD_fcod_sense_corr_dcycle_mag_fp);
  dutyCycleValue.setAfun(&AFUN_dutyCycle);
  dutyCycleValue.setNameMess(MESS_stringNull);
  dutyCycleValue.setpIndex(&channel, &channel, &channel);

  offsetState.setNoxHandles(getNoxHandles());
  offsetState.setIstate(&IST_sense_corr_gain2_state, 2);
  offsetState.setFcode(&FCOD_fcod_sense_corr_gain2_state);
  offsetState.setFormatAfun(&AFUN_OffsetOnOff);
  offsetState.setNameMess(MESS_AFUN_Offset);
  offsetState.setLabelMess(MESS_AFUN_Offset);
  offsetState.setpIndex(&channel, &channel, &channel);

  offsetValue.setNoxHandles(getNoxHandles());
  offsetValue.setIstate(&IST_sense_corr_gain2_mag, 2);
  offsetValue.setFcode(&FCOD_fcod_sense_corr_gain2_mag_fp);
  offsetValue.setAfun(&AFUN_Offset);
  offsetValue.setNameMess(MESS_stringNull);
  offsetValue.setpIndex(&channel, &channel, &channel);

  calFactor.setNoxHandles(getNoxHandles());
  calFactor.setIstate(&IST_sense_corr_gain1_mag, 2);
  calFactor.setFcode(&FCOD_fcod_sense_corr_gain1_mag_fpan);
  calFactor.setAfun(&AFUN_calFacChA);
  calFactor.setNameMess(MESS_tamselCalFac);
  calFactor.setLabelMess(MESS_tamselCalFac);
  calFactor.setpIndex(&channel, &channel, &channel);

  if (!watching_) {
    watching_ = true;
    attachTo(static_cast<CBaseObj*>(&dutyCycleState));
    attachTo(static_cast<CBaseObj*>(&offsetState));
  }
}

void OffsetParamCollection::update(ISubject* subject) {
  corvid1_printf(2, "\n***********Update subject***********\n");
  if (menuHandle == nullptr || menuHandle->currentMenu(menuHandle) != MENU_tamselOffsetsMenu)
    return;
  OffsetScreen* screen = tamselDisplays != nullptr ? tamselDisplays->offsetScreen : nullptr;
  if (subject == static_cast<CBaseObj*>(&dutyCycleState)) {
    corvid1_printf(2, "\n***********Channel Duty Cycle Update***********\n");
    const int ch = fpanel_inputSettingsCh();
    if (ch == 0)
      dtyCycWSeriesChA();
    else
      dtyCycWSeriesChB();
    if (screen != nullptr) screen->checkDutyCycleDisplayCouplings();
  } else if (subject == static_cast<CBaseObj*>(&offsetState)) {
    if (screen != nullptr) screen->checkOffsetDisplayCouplings();
  }
}

void OffsetParamCollection::updateValues(Reason_t reason, inputSettingsChannel_t ch) {
  if (reason != 0) return;
  calFactor.setAfun(ch == 0 ? &AFUN_calFacChA : &AFUN_calFacChB);
}
