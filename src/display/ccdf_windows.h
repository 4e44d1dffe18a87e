// What the rest of the instrument asks of the display's two CCDF graph windows (the marker window
// of the measurement area and the full-screen graph): whether each is shown, the marker window's
// curves, selected marker and stored reference, the X scale, and the markers of either window.
// Every call works on the windows the display made at its start; before the display has made
// them a call that changes a window does nothing and a query answers the window's initial state
// (hidden, no curve shown, marker 1 selected, no reference, markers at 0). Any task may call these.
#pragma once
#include <cstdint>

#include "src/display/ccdfctrlwnd.h"

bool ccdfMarkerWindow_shown();
bool ccdfGraphWindow_shown();

// Curves: CCDF_KIND_A, CCDF_KIND_B, CCDF_KIND_GAUSS, CCDF_KIND_REF.
bool ccdfMarkerWindow_isCurveShown(int curve);
void ccdfMarkerWindow_toggleCurve(int curve);

// The selected marker (0 or 1) of the marker window, and of the full graph while it is shown.
void ccdfMarkerWindow_selectMarker(int marker);
int ccdfMarkerWindow_selectedMarker();
// Puts the selected marker on a curve.
void ccdfMarkerWindow_putSelectedMarkerOnCurve(int curve);

// Stores the channel's trace as the reference; false when the channel has no trace (nothing is
// kept then).
bool ccdfMarkerWindow_storeReference(int channel);
savedReferenceTrace ccdfMarkerWindow_reference();

// fromState 1: the full scale of both windows becomes IST_CCDFtraceCtrl_scalediv x 1000 dB and
// their scale texts are redrawn; 0: the full scale / 1000 is stored in that parameter.
void ccdfMarkerWindow_setXScale(int fromState);
// The marker window back to its start against the full graph (the instrument reset): 0.05 per
// division, the Gaussian and reference traces hidden.
void ccdfMarkerWindow_reset();

// The markers of the marker window (graph false) or of the full graph (graph true): the power
// (dB) and probability (percent) each reads and its pixel column.
struct CcdfMarkerReadings {
  float x[2];
  float y[2];
  int16_t column[2];
};
CcdfMarkerReadings ccdfWindows_markers(bool graph);
// Places a marker where its curve falls to a probability (percent).
void ccdfWindows_setMarkerY(bool graph, int marker, float percent);
// Moves the selected marker from the position its state parameter holds, as the key does
// (CCDF_KEY_LEFT, CCDF_KEY_RIGHT).
void ccdfWindows_moveSelectedMarker(bool graph, int key);
