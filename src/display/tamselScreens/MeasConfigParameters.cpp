#include "src/display/tamselScreens/MeasConfigParameters.h"

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/fcodes/fcodes.h"
#include "generated/catalogues/mcat.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/ticks.h"
#include "src/display/popupmgr.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/meas/channel.h"
#include "generated/fpanel/fpanel.h"

int MeasConfigParameters::refusalTicks = 250;

namespace {

constexpr const char* kOutOfRange = "value out of range \nprevious value retained";

}  // namespace

MeasConfigParameters::MeasConfigParameters() = default;

MeasConfigParameters::~MeasConfigParameters() { dontWatchParameters(); }

void MeasConfigParameters::open() {
  CNoxParamCollection::open();
  INoxHandles* h = noxManager != nullptr ? noxManager->getNoxHandles() : nullptr;
  setNoxHandles(h);
  struct Row {
    CNoxFloat64ArrayObj* array;
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* afun;
    const Mcat_MessageNode* const* message;
  } rows[] = {
      {&ref1Values, &IST_meas_config_ref1_val, &FCOD_fcod_meascfg_instref1, &AFUN_afun_meascfg_instref1,
       &MESS_msg_meas_instref1},
      {&ref2Values, &IST_meas_config_ref2_val, &FCOD_fcod_meascfg_instref2, &AFUN_afun_meascfg_instref2,
       &MESS_msg_meas_instref2},
      {&durRefValues, &IST_meas_config_durref_val, &FCOD_fcod_meascfg_durref, &AFUN_afun_meascfg_durref,
       &MESS_msg_meas_durref},
  };
  measChannel.setNoxHandles(h);
  measChannel.setIstate(&IST_ist_meas_channel);
  measChannel.setFcode(&FCOD_fcod_meas_channel);
  measChannel.setAfun(&AFUN_afun_meas_channel);
  measChannel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  for (const Row& r : rows) {
    r.array->setNoxHandles(h);
    r.array->setIstate(r.istate, 2);
    r.array->setFcode(r.fcode);
    r.array->setAfun(r.afun);
    r.array->setNameMess(*r.message);
    r.array->setLabelMess(*r.message);
    r.array->setpIndex(&measChannel, &measChannel, &measChannel);
  }
  watchParameters();
}

void MeasConfigParameters::watchParameters() {
  if (watching_) return;
  watching_ = true;
  attachTo(static_cast<CBaseObj*>(&ref1Values));
  attachTo(static_cast<CBaseObj*>(&ref2Values));
  attachTo(static_cast<CBaseObj*>(&durRefValues));
}

void MeasConfigParameters::dontWatchParameters() {
  if (!watching_) return;
  watching_ = false;
  detachFrom(static_cast<CBaseObj*>(&ref1Values));
  detachFrom(static_cast<CBaseObj*>(&ref2Values));
  detachFrom(static_cast<CBaseObj*>(&durRefValues));
}

double MeasConfigParameters::get(const Is_IdStruct* parameter, int ch) {
  double v = 0.0;
  if (Is_Handle* is = stateHandle()) is->get(is, parameter, &v, ch, nox_F64);
  return v;
}

void MeasConfigParameters::put(const Is_IdStruct* parameter, int ch, double value) {
  if (Is_Handle* is = stateHandle()) is->set(is, parameter, &value, ch, nox_F64);
}

void MeasConfigParameters::update(ISubject* subject) {
  int32_t ch = 0;
  if (Is_Handle* is = stateHandle()) is->get(is, IST_ist_meas_channel, &ch, 0, nox_I32);
  if (ch < 0 || ch > 1) ch = 0;
  const struct {
    ISubject* array;
    const Is_IdStruct* parameter;
    const char* name;
  } arrays[] = {{static_cast<CBaseObj*>(&ref1Values), IST_meas_config_ref1_val, "IST_meas_config_ref1_val"},
                {static_cast<CBaseObj*>(&ref2Values), IST_meas_config_ref2_val, "IST_meas_config_ref2_val"},
                {static_cast<CBaseObj*>(&durRefValues), IST_meas_config_durref_val, "IST_meas_config_durref_val"}};
  for (const auto& a : arrays)
    if (subject != nullptr && subject == a.array)
      corvid1_printf(2, "meas_config: channel : %i, %s : %f\n", ch, a.name, get(a.parameter, ch));
  updateDSP(ch);
  tamsel_synchronizeMeasConfigWindow();
  if (handles_ != nullptr)
    if (Fp2_Handle* fp = handles_->Fp2()) {
      fp->setServiceBits(fp, FP2_SERVICE_ALL);
      fp->service(fp);
    }
}

void MeasConfigParameters::updateDSP(int ch) {
  corvid1_printf(2, "need to update DSP\n");
  if (ch < 0 || ch > 1) return;
  const double r1 = get(IST_meas_config_ref1_val, ch), r2 = get(IST_meas_config_ref2_val, ch),
               dur = get(IST_meas_config_durref_val, ch);
  Channel* c = channels[ch];
  if (c != nullptr && c->measPath != nullptr && c->measPath->dsp != nullptr)
    c->measPath->dsp->write_trace_ref_values(r1, r2, dur);
}

void MeasConfigParameters::storeCurrentRefPoints(int ch) {
  if (ch < 0 || ch > 1) return;
  storedRef1 = get(IST_meas_config_ref1_val, ch);
  storedRef2 = get(IST_meas_config_ref2_val, ch);
  storedDurRef = get(IST_meas_config_durref_val, ch);
}

void MeasConfigParameters::setDefaultValues(int ch) {
  if (ch < 0 || ch > 1) return;
  storeCurrentRefPoints(ch);
  put(IST_meas_config_ref1_val, ch, 0.1);
  put(IST_meas_config_ref2_val, ch, 0.9);
  put(IST_meas_config_durref_val, ch, 0.5);
}

void MeasConfigParameters::setValuesWithinRange(int ch, int which) {
  if (ch < 0 || ch > 1 || (which != 1 && which != 2)) return;
  const double r1 = get(IST_meas_config_ref1_val, ch), r2 = get(IST_meas_config_ref2_val, ch);
  const char* refusal = nullptr;
  if (which == 1) {
    if (!(r1 >= 0.0 && r1 <= 1.0))
      refusal = kOutOfRange;
    else if (r1 >= r2)
      refusal = "Error ref1 >= ref2 \nprevious value retained";
    if (refusal == nullptr) return;
    requestPopUp(6, refusal);
    put(IST_meas_config_ref1_val, ch, storedRef1);
  } else {
    if (!(r2 >= 0.0 && r2 <= 1.0))
      refusal = kOutOfRange;
    else if (r2 <= r1)
      refusal = "Error ref2 <= ref1 \nprevious value retained";
    if (refusal == nullptr) return;
    requestPopUp(6, refusal);
    put(IST_meas_config_ref2_val, ch, storedRef2);
  }
  // The calling task waits with no lock of ours held.
  taskDelay(refusalTicks);
  restorePopUpArea();
}

void MeasConfigParameters::refreshParameters() { update(nullptr); }
