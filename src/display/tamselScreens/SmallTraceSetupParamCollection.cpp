#include "src/display/tamselScreens/SmallTraceSetupParamCollection.h"

#include <initializer_list>

#include "framework/fpanel/fp2.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/smalltracewnds.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/istate_access.h"
#include "generated/fpanel/fpanel.h"

namespace {

int inputSettingsChannel() { return fpanel_inputSettingsCh() != 0 ? 1 : 0; }
bool dBmUnits(int ch) { return fpanel_traceUnits(ch) == 1; }

// The entry's active function, which also formats the value the field shows (number and unit).
void setEntry(CNoxFloat64ArrayObj& a, const Fp2_AFPtr* afun) {
  a.setAfun(afun);
  a.setFormatAfun(afun);
}

}  // namespace

SmallTraceSetupParamCollection::~SmallTraceSetupParamCollection() {
  if (!watching_) return;
  for (CBaseObj* o : std::initializer_list<CBaseObj*>{&traceStart, &traceYScaleDiv, &traceMin, &traceMax}) detachFrom(o);
}

void SmallTraceSetupParamCollection::open() {
  CNoxParamCollection::open();
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  INoxHandles* h = getNoxHandles();
  const bool dBm = dBmUnits(inputSettingsChannel());

  traceChannel.setNoxHandles(h);
  traceChannel.setIstate(&IST_ist_traceChannel);
  traceChannel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);

  const auto bind = [&](CNoxFloat64ArrayObj& a, const Is_IdStruct* const* istate, const Se_FcodeBodyS* const* fcode,
                        const Mcat_MessageNode* message) {
    a.setNoxHandles(h);
    a.setIstate(istate, 2);
    a.setFcode(fcode);
    a.setNameMess(message);
    a.setLabelMess(message);
    a.setpIndex(&traceChannel, &traceChannel, &traceChannel);
  };
  setEntry(traceStart, &AFUN_traceStart);
  bind(traceStart, &IST_sense_traceStart, &FCOD_fcod_traceStart, MESS_tamselTraceStart);
  setEntry(traceXScaleDiv, &AFUN_traceXScaleDiv);
  bind(traceXScaleDiv, &IST_sense_traceXScaleDiv, &FCOD_fcod_senseXScaleDiv_fp, MESS_tamselXScaleDiv);
  setEntry(traceMax, dBm ? &AFUN_traceMax_dBm : &AFUN_traceMax_W);
  bind(traceMax, &IST_sens_trac_lim_upp, &FCOD_fcod_sens_trac_lim_upp_fp, MESS_tamselTraceMax);
  setEntry(traceMin, dBm ? &AFUN_traceMin_dBm : &AFUN_traceMin_W);
  bind(traceMin, &IST_sens_trac_lim_low, &FCOD_fcod_sens_trac_lim_low, MESS_tamselTraceMin);
  bind(traceYScaleDiv, &IST_sense_traceYScaleDiv, &FCOD_fcod_traceYScaleDiv, MESS_tamselYScaleDiv);
  setEntry(traceYScaleDiv, dBm ? &AFUN_traceYScaleDiv_dB : &AFUN_traceYScaleDiv_W);

  // A subject holds an observer once; the flag keeps the destructor's detach to what was attached.
  watching_ = true;
  for (CBaseObj* o : std::initializer_list<CBaseObj*>{&traceStart, &traceYScaleDiv, &traceMin, &traceMax}) attachTo(o);
}

void SmallTraceSetupParamCollection::selectAfuns(bool dBm) {
  setEntry(traceMin, dBm ? &AFUN_traceMin_dBm : &AFUN_traceMin_W);
  setEntry(traceMax, dBm ? &AFUN_traceMax_dBm : &AFUN_traceMax_W);
  setEntry(traceYScaleDiv, dBm ? &AFUN_traceYScaleDiv_dB : &AFUN_traceYScaleDiv_W);
}

void SmallTraceSetupParamCollection::synch() {
  const fp_windows* w = fpWindows;
  int feed = 0;
  if (w != nullptr) {
    const int32_t active = w->activeWindow;
    feed = active == 0 || active == 2 ? w->traceFeed[0] : w->traceFeed[1];
  }
  const int ch = feed == 0 ? 0 : 1;
  writeState<int32_t>(IST_ist_traceChannel, 0, nox_I32, ch);
  selectAfuns(dBmUnits(ch));
}

void SmallTraceSetupParamCollection::update(ISubject*) {
  const int ch = inputSettingsChannel();
  display_struct* d = display;
  if (d != nullptr && d->gtcsWnd != nullptr && d->gtcsWnd->drawScaleLabels != nullptr)
    d->gtcsWnd->drawScaleLabels(d->gtcsWnd, static_cast<uint32_t>(ch));
  if (fp2Handle != nullptr) {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
  }
}
