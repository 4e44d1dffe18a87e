// The measurement side's calls of the two CCDF graph windows of the display: the CCDF marker
// window (the "CCDF expanded window") with its four curves, two markers and reference record, and
// the full-screen CCDF graph window with its two markers. Once the display has built its windows
// every call goes to them; in a program without the display the record here stands in, whether
// each is shown is the display stand-in's fact (nox_nb::display.ccdfViewShown[2] and [3]) and
// drawing requests are recorded with the display stand-in's calls. Any task may call these.
#pragma once
#include <cstdint>

namespace nox_nb {

constexpr int kCcdfCurveA = 0, kCcdfCurveB = 1, kCcdfCurveGauss = 2, kCcdfCurveReference = 3;
constexpr int kCcdfMarkerColumns = 200, kCcdfGraphColumns = 290;

// The stored reference trace: peak and average (dBm), peak-to-average (dB), X maximum (dB) and
// the percentages of 501 powers from the average to the X maximum above it.
struct CcdfReference {
  float peak;
  float average;
  float peakToAverage;
  float xMax;
  float samplesMillions;
  float probabilities[501];
};

struct CcdfMarkers {
  float x[2];        // dB
  float y[2];        // percent
  int16_t column[2]; // pixel columns
};

bool ccdfMarkerWindow_shown();
bool ccdfGraphWindow_shown();
// Curves 0 channel A, 1 channel B, 2 Gaussian, 3 reference ("ccdfToggleCurve", curve).
bool ccdfMarkerWindow_isCurveShown(int curve);
void ccdfMarkerWindow_toggleCurve(int curve);
// The selected marker (0 or 1) is put on a curve ("ccdfMarkerOnCurve", marker, curve).
void ccdfMarkerWindow_selectMarker(int marker);
int ccdfMarkerWindow_selectedMarker();
void ccdfMarkerWindow_putSelectedMarkerOnCurve(int curve);
// Builds the channel's trace as the reference; only when the trace exists are the channel's
// peak, average and peak-to-average, the X maximum and the sample count kept and
// IST_ref_trace_status set. False when there was no trace.
bool ccdfMarkerWindow_storeReference(int channel);
CcdfReference ccdfMarkerWindow_reference();
// 1: takes the X maximum from IST_CCDFtraceCtrl_scalediv x 1000 and redraws the scale texts
// ("ccdfScale", window 0 marker / 1 graph); 0: stores X maximum / 1000 in the parameter.
void ccdfMarkerWindow_setXScale(int fromState);
void ccdfGraphWindow_setXScale();
float ccdfMarkerWindow_xMax();
// Markers of the marker window (graph false) or the graph window (graph true).
CcdfMarkers ccdf_markers(bool graph);
void ccdf_setMarkerX(bool graph, int marker, float x, int16_t column);
// Places a marker at a probability ("ccdfMarkerY", marker, graph).
void ccdf_setMarkerY(bool graph, int marker, float percent);
// "ccdfRedrawMarkers" (graph, argument).
void ccdf_redrawMarkers(bool graph, int argument);

// Puts both windows back: hidden, curves A and B shown, the others hidden, no reference,
// markers at 0, the X maximum 50 dB.
void ccdfWindows_reset();

}  // namespace nox_nb
