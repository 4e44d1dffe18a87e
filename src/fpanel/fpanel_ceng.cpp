// Front-panel function-code callbacks of the trace-control and CCDF cursors: the evaluator has
// stored the cursor; these select it on the windows that show it.
#include "framework/happenings.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/ccdf_windows_nb.h"
#include "src/meas/display_nb.h"

// The marker-tags window's cursor selection, linked with the display application; until then
// the call is recorded on the display stand-in.
void display_tagsWindowSelectCursor(int cursor) __attribute__((weak));

HapCode traceCtrl_cursorNo_c(int32_t cursor) {
  if (display_tagsWindowSelectCursor != nullptr)
    display_tagsWindowSelectCursor(cursor);
  else
    nox_nb::display_recordCall("tagsSelectCursor", cursor);
  return hap_OK;
}

// One selection serves the CCDF marker window and the full-screen CCDF graph.
HapCode CCDFtraceCtrl_cursorNo_c(int32_t cursor) {
  nox_nb::ccdfMarkerWindow_selectMarker(cursor);
  return hap_OK;
}
