/*
 * Binds the trace set-up values to the state, the function codes and the active functions, and
 * reacts when one of the six watched values changes. update sorts a change into a units change or
 * a plain value change; both refresh the trace views in the calling task and leave the form's part
 * as bits in pendingSteps_. completeFormSteps takes those bits under the screen manager's lock and
 * redraws the fields concerned. open has to run first, since it attaches the collection to its
 * objects.
 */
#include "src/display/tamselScreens/AcqTraceSetupParamCollection.h"

#include <mutex>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/traceview.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/maths.h"
#include "src/meas/trigger.h"
#include "generated/fpanel/fpanel.h"

namespace {

constexpr int kDivisions = 10;

int inputSettingsChannel() { return fpanel_inputSettingsCh() != 0 ? 1 : 0; }
bool dBmUnits(int ch) { return fpanel_traceUnits(ch) == 1; }

AcqTraceSetupScreen* screen() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr ? t->acqTraceSetupScreen : nullptr;
}

bool smallTraceSetupCurrent() { return tamsel_smallTraceSetupIsCurrent(); }

bool tagsMenuCurrent() {
  return menuHandle != nullptr && menuHandle->currentMenu(menuHandle) == MENU_TagsMenu;
}

// The scale texts of the full-screen trace and the trace control window for the channel; while
// the channel's trace stands still, its views are marked for redraw and the display task told.
void refreshTraceViews(int ch, bool signal) {
  display_struct* d = display;
  if (d != nullptr && d->fullTraceWnd != nullptr) d->fullTraceWnd->drawScaleLabels(d->fullTraceWnd, ch);
  if (d != nullptr && d->gtcsWnd != nullptr) d->gtcsWnd->drawScaleLabels(d->gtcsWnd, ch);
  if (!signal || !acqTraceSetup_traceStopped(ch)) return;
  // The flags are cleared before the event goes out, so the display task finds them cleared when
  // it handles it.
  if (d != nullptr && d->gtcsWnd != nullptr && d->gtcsWnd->view != nullptr) d->gtcsWnd->view->dataFrozen = 0;
  if (d != nullptr && d->tagsWnd != nullptr && d->tagsWnd->view != nullptr) d->tagsWnd->view->dataFrozen = 0;
  display_sendSignal(ch == 0 ? TRACE_A_EVENT : TRACE_B_EVENT);
}

}  // namespace

bool acqTraceSetup_traceStopped(int ch) { return traceView_channelFrozen(ch == 0 ? 0u : 1u); }

AcqTraceSetupParamCollection::~AcqTraceSetupParamCollection() {
  // Only open attaches, so a collection never opened has nothing to detach. The list below must
  // stay the same as the one in open.
  if (!watching_) return;
  for (CBaseObj* o : std::initializer_list<CBaseObj*>{&traceStart, &xScaleDiv, &yScaleDiv, &traceMax, &traceMin,
                                                      &traceUnits})
    detachFrom(o);
}

void AcqTraceSetupParamCollection::open() {
  CNoxParamCollection::open();
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  INoxHandles* h = getNoxHandles();
  const bool dBm = dBmUnits(inputSettingsChannel());

  channel.setNoxHandles(h);
  channel.setIstate(&IST_ist_channel);
  channel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  channel.setFcode(&FCOD_fcod_channel);
  channel.setAfun(&AFUN_afun_channel);
  channel.setFormatAfun(&AFUN_afun_channel);

  // The shared steps for the five float arrays: one message serves as both name and label, and the
  // one channel object is passed as index for all of them.
  const auto bind = [&](CNoxFloat64ArrayObj& a, const Is_IdStruct* const* istate, const Se_FcodeBodyS* const* fcode,
                        const Fp2_AFPtr* afun, const Mcat_MessageNode* name) {
    a.setNoxHandles(h);
    a.setIstate(istate, 2);
    a.setFcode(fcode);
    a.setAfun(afun);
    a.setNameMess(name);
    a.setLabelMess(name);
    a.setpIndex(&channel, &channel, &channel);
  };
  bind(traceStart, &IST_sense_traceStart, &FCOD_fcod_traceStart, &AFUN_traceStart, MESS_tamselTraceStart);
  bind(traceMax, &IST_sens_trac_lim_upp, &FCOD_fcod_sens_trac_lim_upp_fp, dBm ? &AFUN_traceMax_dBm : &AFUN_traceMax_W,
       MESS_tamselTraceMax);
  bind(traceMin, &IST_sens_trac_lim_low, &FCOD_fcod_sens_trac_lim_low, dBm ? &AFUN_traceMin_dBm : &AFUN_traceMin_W,
       MESS_tamselTraceMin);

  traceUnits.setNoxHandles(h);
  traceUnits.setIstate(&IST_trac_unit, 2);
  traceUnits.setFcode(&FCOD_fcod_trac_unit);
  traceUnits.setAfun(&AFUN_traceUnit);
  traceUnits.setNameMess(MESS_tamselTraceUnits);
  traceUnits.setLabelMess(MESS_tamselTraceUnits);
  traceUnits.setpIndex(&channel, &channel, &channel);

  bind(yScaleDiv, &IST_sense_traceYScaleDiv, &FCOD_fcod_traceYScaleDiv,
       dBm ? &AFUN_traceYScaleDiv_dB : &AFUN_traceYScaleDiv_W, MESS_tamselYScaleDiv);
  bind(xScaleDiv, &IST_sense_traceXScaleDiv, &FCOD_fcod_senseXScaleDiv_fp, &AFUN_traceXScaleDiv,
       MESS_tamselXScaleDiv);

  // A second open renews the bindings above but leaves the watching alone, so the six objects are
  // attached only once.
  if (watching_) return;
  watching_ = true;
  for (CBaseObj* o : std::initializer_list<CBaseObj*>{&traceStart, &xScaleDiv, &yScaleDiv, &traceMax, &traceMin,
                                                      &traceUnits})
    attachTo(o);
}

// Trace start and time per division are not touched: they have one active function for both units.
void AcqTraceSetupParamCollection::selectAfuns(bool dBm) {
  traceMin.setAfun(dBm ? &AFUN_traceMin_dBm : &AFUN_traceMin_W);
  traceMax.setAfun(dBm ? &AFUN_traceMax_dBm : &AFUN_traceMax_W);
  yScaleDiv.setAfun(dBm ? &AFUN_traceYScaleDiv_dB : &AFUN_traceYScaleDiv_W);
}

void AcqTraceSetupParamCollection::synch() {
  corvid1_printf(2, "Synchronising acqTraceSetupParameters\n");
  const int ch = channel.get();
  corvid1_printf(2, "Channel from ist_channel %i\n", ch);
  const bool dBm = dBmUnits(ch != 0 ? 1 : 0);
  corvid1_printf(2, dBm ? "trace units = dBm\n" : "trace units = watts\n");
  selectAfuns(dBm);
}

void AcqTraceSetupParamCollection::initialiseParameters() {
  const int ch = inputSettingsChannel();
  corvid1_printf(2, "Initialising parameters min: %f\n", traceMin.get(ch + 1));
  corvid1_printf(2, "Initialising parameters max: %f\n", traceMax.get(ch + 1));
}

void AcqTraceSetupParamCollection::update(ISubject* subject) {
  const int ch = channel.get() != 0 ? 1 : 0;
  // The cast goes through CBaseObj, the type attachTo was given, so both addresses refer to the
  // same base subobject.
  if (subject == static_cast<CBaseObj*>(&traceUnits))
    unitsChanged(ch);
  else
    traceValueChanged(subject, ch);
}

void AcqTraceSetupParamCollection::unitsChanged(int ch) {
  const int32_t units = traceUnits.get(ch);
  corvid1_printf(2, "tamsel Channel: %i\n", ch);
  // Limits and level per division are indexed by ch + 1, the units by ch: for channel B that is 2
  // and 1.
  const double upper = traceMax.get(ch + 1), lower = traceMin.get(ch + 1);
  // The new level per division goes to the state first: its own change reaches update too.
  if (units == 0)
    yScaleDiv.set(ch + 1, (upper - lower) / kDivisions);
  else
    yScaleDiv.set(ch + 1, cvtDbmToWatts((cvtWattsToDbm(upper) - cvtWattsToDbm(lower)) / kDivisions));
  requestFormSteps(kUnitsStep);
  // The trace views show the new units' scale; a trace that stands still is redrawn.
  refreshTraceViews(ch, true);
}

void AcqTraceSetupParamCollection::traceValueChanged(ISubject* subject, int ch) {
  unsigned step = 0;
  if (subject == static_cast<CBaseObj*>(&traceStart))
    step = kStartStep;
  else if (subject == static_cast<CBaseObj*>(&xScaleDiv))
    step = kXScaleStep;
  else if (subject == static_cast<CBaseObj*>(&yScaleDiv))
    step = kYScaleStep;
  else if (subject == static_cast<CBaseObj*>(&traceMax))
    step = kMaxStep;
  else if (subject == static_cast<CBaseObj*>(&traceMin))
    step = kMinStep;
  else
    return;
  requestFormSteps(step);
  // The scale labels follow each value change; the redraw of a stopped trace is asked for only
  // while the small set-up form or the tags menu is current.
  refreshTraceViews(ch, smallTraceSetupCurrent() || tagsMenuCurrent());
}

void AcqTraceSetupParamCollection::requestFormSteps(unsigned steps) {
  // The bits are set before the lock is tried, so a busy manager finds them at its next refresh.
  // Repeated changes of one value merge while they wait and cost one redraw.
  pendingSteps_.fetch_or(steps);
  // The writer may hold the state lock, which a task holding the manager may be waiting for: the
  // manager is only tried here, and a busy one finishes the steps at its next refresh.
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  if (g.owns_lock()) completeFormSteps();
}

void AcqTraceSetupParamCollection::requestFieldDraw(int field) {
  if (field == 0)
    requestFormSteps(kMaxStep);
  else if (field == 1)
    requestFormSteps(kMinStep);
  else if (field == 2)
    requestFormSteps(kYScaleStep);
}

// May be entered with the lock already held, as from requestFormSteps; this works because the
// mutex is recursive.
void AcqTraceSetupParamCollection::completeFormSteps() {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  // Takes and clears the bits in one atomic step, so a bit set by another task after this stays
  // for the next call.
  const unsigned steps = pendingSteps_.exchange(0);
  if (steps == 0) return;
  AcqTraceSetupScreen* s = screen();
  const int ch = channel.get() != 0 ? 1 : 0;
  const bool dBm = traceUnits.get(ch) != 0;
  if (steps & kUnitsStep) {
    const long reference = dBm ? 1 : 0;
    if (s != nullptr) {
      s->changeReference(reference);
      CSarvekPopupEnumObjDialog* list = s->unitsField.dialog();
      if (isCurrentWindow(s) && list != nullptr && pCurrentFormDisplay == list) list->onNavHomeKeyPress();
    }
    if (smallTraceSetupCurrent()) tamsel_smallTraceSetupChangeReference(reference);
    // The form's objects are read under the manager's lock: switched only there.
    selectAfuns(dBmUnits(ch));
  }
  // The units step also serves the small form and the active functions, so a missing screen is
  // checked only here. The remaining steps are then dropped, as there is no field to draw.
  if (s == nullptr) return;
  if (steps & kStartStep) s->traceStartField.draw();
  if (steps & kXScaleStep) s->xScaleDivField.draw();
  // Only the shown limit is drawn: drawing makes a field visible.
  if ((steps & (kMaxStep | kUnitsStep)) && dBm) s->traceMaxField.draw();
  // In Watt a units step or a change of Y Min draws this field, while a change of Y Max alone (bit
  // 16) draws neither limit.
  if ((steps & (kMinStep | kUnitsStep)) && !dBm) s->traceMinField.draw();
  if (steps & (kYScaleStep | kUnitsStep)) s->yScaleDivField.draw();
}
