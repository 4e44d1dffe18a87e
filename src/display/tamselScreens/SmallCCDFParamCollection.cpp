/*
 * Ties the two CCDF look-up levels and the channel index to the instrument state and turns a level
 * change into new result texts. open() makes the bindings and attaches this object to both levels;
 * a change to either then arrives in update(), which does the look-up and writes one channel's
 * entry in the four text objects. synch() separately sets the state behind traceChannel, the index
 * by which those texts and levels are selected.
 */
#include "src/display/tamselScreens/SmallCCDFParamCollection.h"

#include <cmath>
#include <cstdio>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/tamselScreens/smallCCDFTexts.h"
#include "src/display/tamselScreens/tamselForms.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "generated/fpanel/fpanel.h"

namespace {
// Folds every non-zero channel to 1, so the result can index the two-entry arrays and texts
// directly.
int inputSettingsChannel() { return fpanel_inputSettingsCh() != 0 ? 1 : 0; }
}  // namespace

// traceChannel is declared after the four texts and is therefore constructed after them. They may
// keep its address here, but must not read through it yet.
SmallCCDFParamCollection::SmallCCDFParamCollection()
    : probString(2, &traceChannel),
      powerString(2, &traceChannel),
      sampleCountString(2, &traceChannel),
      elapsedCountString(2, &traceChannel) {}

// Without an earlier open() nothing was attached, so there is nothing to detach. The casts name
// the same CBaseObj subobjects that open() attached to.
SmallCCDFParamCollection::~SmallCCDFParamCollection() {
  if (!watching_) return;
  detachFrom(static_cast<CBaseObj*>(&yscalePer));
  detachFrom(static_cast<CBaseObj*>(&xscaledB));
}

void SmallCCDFParamCollection::open() {
  CNoxParamCollection::open();
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  INoxHandles* h = getNoxHandles();

  traceChannel.setNoxHandles(h);
  traceChannel.setIstate(&IST_ist_traceChannel);
  traceChannel.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);

  yscalePer.setNoxHandles(h);
  // Two entries, one per channel, with traceChannel choosing between them.
  yscalePer.setIstate(&IST_ccdf_yscalePer, 2);
  yscalePer.setFcode(&FCOD_fcod_pst_ccdf_power_2);
  yscalePer.setAfun(&AFUN_afun_ccdf_yscalePer);
  yscalePer.setNameMess(MESS_percent);
  yscalePer.setLabelMess(MESS_percent);
  yscalePer.setpIndex(&traceChannel, &traceChannel, &traceChannel);

  xscaledB.setNoxHandles(h);
  xscaledB.setIstate(&IST_ccdf_xscaledB, 2);
  xscaledB.setFcode(&FCOD_fcod_pst_ccdf_prob_2);
  xscaledB.setAfun(&AFUN_afun_ccdf_xscaledB);
  xscaledB.setNameMess(MESS_dB);
  xscaledB.setLabelMess(MESS_dB);
  xscaledB.setpIndex(&traceChannel, &traceChannel, &traceChannel);

  // A subject holds an observer once: a second open leaves one attachment each.
  watching_ = true;
  attachTo(static_cast<CBaseObj*>(&yscalePer));
  attachTo(static_cast<CBaseObj*>(&xscaledB));
}

void SmallCCDFParamCollection::synch() {
  const fp_windows* w = fpWindows;
  int feed = 0;
  if (w != nullptr) {
    const int32_t active = w->activeWindow;
    // Windows 0 and 2 share the first trace feed and the others use the second. With window 2
    // active and traceFeed[0] at 1, channel index 1 is written; without window data the index is
    // 0.
    feed = active == 0 || active == 2 ? w->traceFeed[0] : w->traceFeed[1];
  }
  writeState<int32_t>(IST_ist_traceChannel, 0, nox_I32, feed == 0 ? 0 : 1);
}

void SmallCCDFParamCollection::update(ISubject* changed) {
  // The entry rewritten belongs to the input-settings channel, which can differ from the one
  // traceChannel shows.
  const int ch = inputSettingsChannel();
  const unsigned e = static_cast<unsigned>(ch);
  CCDFCtrl* ccdf = smallCCDF::engineOf(ch);
  // Placeholders for whichever result is not looked up. After an edit of yscalePer on channel 1,
  // entry 1 gets a new power text while its probability and both counts go back to dashes.
  char power[48] = ": --- ";
  char probability[48] = ": --- ";
  if (changed == static_cast<CBaseObj*>(&yscalePer))
    smallCCDF::powerText(ccdf, smallCCDF::level(IST_ccdf_yscalePer, ch), ": ---", power, sizeof power);
  else if (changed == static_cast<CBaseObj*>(&xscaledB))
    smallCCDF::probabilityText(ccdf, smallCCDF::level(IST_ccdf_xscaledB, ch), probability, sizeof probability);
  // The texts draw on the panel the display task refreshes under the screen manager's lock; the
  // caller holds the state lock, which a holder of the manager may wait for, so the lock is only
  // tried (the display holds it briefly: its engine waits are outside it).
  std::unique_lock<std::recursive_mutex> g = tamsel_tryLock(std::chrono::milliseconds(200));
  // After 200 ms without the lock, all four texts stay as they were; the edited level is not
  // touched here.
  if (!g.owns_lock()) {
    corvid1_printf(2, "SmallCCDFParamCollection: busy, texts left to the next refresh\n");
    return;
  }
  powerString.setString(power, e);
  probString.setString(probability, e);
  sampleCountString.setString(": --- ", e);
  elapsedCountString.setString(": --- ", e);
}
