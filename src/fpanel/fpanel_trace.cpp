// Trace window feed, scale and cursors: the trace units of a channel, the feed of each trace
// window, the Y scale from the trace limits, the cursor selections and the CCDF sample refresh.
#include "framework/istate/valuetypes.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"

#pragma weak fpWindows

// The trace set-up form's redraw of a rescaled field; nothing in programs without the form.
void acqTraceSetup_drawField(int field) __attribute__((weak));
// The small trace set-up panel's redraw after a change of the units; nothing without the panel.
void tamsel_synchronizeSmallTraceSetupWindow() __attribute__((weak));

namespace {

constexpr int kTraceKind = 4;
constexpr int kDivisions = 10;
enum { kFieldUpper = 0, kFieldLower = 1, kFieldYScale = 2 };

bool upperHalf(int w) { return w == 0 || w == 2; }

void drawField(int field) {
  if (acqTraceSetup_drawField != nullptr) acqTraceSetup_drawField(field);
}

int16_t selectCursor(const Se_FcodeBodyS* fcode, int cursor) {
  if (semevalHandle == nullptr) return hap_systemError;
  const Nox_IntAlignStruct suffixes{{1, 0, 0, 0}};
  Scpi_ParmValue parm{};
  parm.kind = se_dtEnum;
  parm.lead.enumValue = cursor;
  Scpi_ParmValue* parms[1] = {&parm};
  Se_Fop request{fcode, 0, &suffixes, 1, parms, 0};
  return semevalHandle->evaluate(semevalHandle, &request, nullptr, nullptr, 0);
}

}  // namespace

int fpanel_traceUnits(int channel) { return readEnum(IST_trac_unit, channel); }

int fpanel_traceFeedSelection() {
  const fp_windows* w = &fpWindows != nullptr ? fpWindows : nullptr;
  if (w == nullptr) return 0;
  return upperHalf(w->activeWindow) ? w->traceFeed[0] : w->traceFeed[1];
}

void fpanel_traceFeedChange(int window, int feed) {
  if (window < 0 || window > 1) return;
  fp_windows* w = &fpWindows != nullptr ? fpWindows : nullptr;
  // Without the display's window state the parameter is the present feed.
  const int present = w != nullptr ? w->traceFeed[window].load() : readEnum(IST_disp_traceFeed, window);
  if (present == feed) return;
  writeEnum(IST_disp_traceFeed, window, feed);
  if (w != nullptr) w->traceFeed[window] = feed;
  const int half = upperHalf(window) ? 0 : 1;
  displayPort_traceWindowChannelLetter(half, feed);
  for (int slot = 0; slot < 4; ++slot) {
    const int slotHalf = upperHalf(slot) ? 0 : 1;
    const int shown = w != nullptr ? w->traceFeed[slotHalf].load() : readEnum(IST_disp_traceFeed, slotHalf);
    if (displayPort_frameWindowKind(slotHalf) != kTraceKind || shown != feed) continue;
    displayPort_markWindowItem(slot, 6);
    displayPort_markWindowItem(slot, 3);
  }
  displayPort_traceFeedChangeRequest(window);
}

void fpanel_synchronizeTraceScaleFields(int channel) {
  const int units = fpanel_traceUnits(channel);
  const double u = readState<double>(IST_sens_trac_lim_upp, channel, nox_F64, 0.0);
  const double l = readState<double>(IST_sens_trac_lim_low, channel, nox_F64, 0.0);
  if (units == 0) {
    writeState<double>(IST_sense_traceYScaleDiv, channel, nox_F64, (u - l) / kDivisions);
    drawField(kFieldLower);
  } else {
    const double d = (cvtWattsToDbm(u) - cvtWattsToDbm(l)) / kDivisions;
    // The dB-per-division figure is kept through the dBm-to-watts conversion.
    writeState<double>(IST_sense_traceYScaleDiv, channel, nox_F64, cvtDbmToWatts(d));
    drawField(kFieldUpper);
  }
  drawField(kFieldYScale);
  // The panel shows the limit of the new units.
  if (tamsel_synchronizeSmallTraceSetupWindow != nullptr) tamsel_synchronizeSmallTraceSetupWindow();
}

int16_t fpanel_traceCtrlCursorChange(int cursor) { return selectCursor(FCOD_fcod_traceCtrlCursorNo, cursor); }
int16_t fpanel_CCDFtraceCtrlCursorChange(int cursor) {
  return selectCursor(FCOD_fcod_CCDFtraceCtrlCursorNo, cursor);
}

int16_t fpanel_sampleRefreshSelect(int mode) {
  writeEnum(IST_sampleRefresh_select, 0, mode);
  for (Channel* c : channels)
    if (c != nullptr && c->ccdfCtrl != nullptr) c->ccdfCtrl->setContinuous(mode != 0);
  return hap_OK;
}
