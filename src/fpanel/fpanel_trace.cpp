// Trace window feed, scale and cursors: the trace units of a channel, the feed of each trace
// window, the Y scale from the trace limits, the cursor selections and the CCDF sample refresh.
#include "framework/istate/valuetypes.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"

namespace {

constexpr int kTraceKind = 4;
enum { kFieldUpper = 0, kFieldLower = 1, kFieldYScale = 2 };

bool upperHalf(int w) { return w == 0 || w == 2; }

void drawField(int field) { displayPort_drawTraceSetupField(field); }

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
  const int active = displayPort_activeWindow();
  if (active < 0) return 0;
  return displayPort_frameChannel(upperHalf(active) ? 0 : 1);
}

void fpanel_traceFeedChange(int window, int feed) {
  if (window < 0 || window > 1) return;
  if (displayPort_frameChannel(window) == feed) return;
  writeEnum(IST_disp_traceFeed, window, feed);
  displayPort_setFrameChannel(window, feed);
  const int half = upperHalf(window) ? 0 : 1;
  displayPort_traceWindowChannelLetter(half, feed);
  for (int slot = 0; slot < 4; ++slot) {
    const int slotHalf = upperHalf(slot) ? 0 : 1;
    if (displayPort_slotWindowKind(slot) != kTraceKind || displayPort_frameChannel(slotHalf) != feed) continue;
    displayPort_markWindowItem(slot, 6);
    displayPort_markWindowItem(slot, 3);
  }
  displayPort_traceFeedChangeRequest(window);
}

void fpanel_synchronizeTraceScaleFields(int channel) {
  const int units = fpanel_traceUnits(channel);
  const double u = readState<double>(IST_sens_trac_lim_upp, channel, nox_F64, 0.0);
  const double l = readState<double>(IST_sens_trac_lim_low, channel, nox_F64, 0.0);
  writeState<double>(IST_sense_traceYScaleDiv, channel, nox_F64, traceYScaleDiv(units, u, l));
  drawField(units == 0 ? kFieldLower : kFieldUpper);
  drawField(kFieldYScale);
  // The panel shows the limit of the new units.
  displayPort_synchronizeSmallTraceSetup();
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
