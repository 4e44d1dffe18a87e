/*
 * Passes requests from other tasks to the two CCDF windows through the function pointers in their
 * records. Each function fetches the window pointer anew, checks it and any curve or marker index,
 * and then calls the window or returns a default. Functions with a graph flag work on the full
 * graph when it is asked for and exists, and otherwise on the marker window. No state is kept
 * here.
 */
#include "src/display/ccdf_windows.h"

namespace {

// The acquire load pairs with the release store the windows use when they are shown or hidden from
// another task.
bool visible(const uint8_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE) != 0; }
bool validCurve(int curve) { return curve >= 0 && curve < 4; }
bool validMarker(int m) { return m == 0 || m == 1; }

}  // namespace

bool ccdfMarkerWindow_shown() {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  return w != nullptr && visible(w->visible);
}

bool ccdfGraphWindow_shown() {
  FullGraphCCDFWnd* f = ccdf_fullWindow();
  return f != nullptr && visible(f->visible);
}

bool ccdfMarkerWindow_isCurveShown(int curve) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  return w != nullptr && validCurve(curve) && w->isTraceShown(w, static_cast<uint32_t>(curve)) != 0;
}

void ccdfMarkerWindow_toggleCurve(int curve) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  if (w != nullptr && validCurve(curve)) w->toggleTrace(w, static_cast<uint32_t>(curve));
}

void ccdfMarkerWindow_selectMarker(int m) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  if (w == nullptr || !validMarker(m)) return;
  w->setActiveMarker(w, m);
  FullGraphCCDFWnd* f = ccdf_fullWindow();
  // A hidden full graph is skipped and keeps its own active marker, so the two windows can have
  // different ones.
  if (f != nullptr && visible(f->visible)) f->setActiveMarker(f, m);
}

int ccdfMarkerWindow_selectedMarker() {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  return w != nullptr ? static_cast<int>(__atomic_load_n(&w->graph->p.active, __ATOMIC_ACQUIRE)) : 0;
}

void ccdfMarkerWindow_putSelectedMarkerOnCurve(int curve) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  if (w != nullptr && validCurve(curve)) w->setActiveMarkerTrace(w, static_cast<uint32_t>(curve));
}

bool ccdfMarkerWindow_storeReference(int channel) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  return w != nullptr && w->storeReference(w, channel) != 0;
}

savedReferenceTrace ccdfMarkerWindow_reference() {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  return w != nullptr ? w->getSavedReference(w) : savedReferenceTrace{};
}

void ccdfMarkerWindow_setXScale(int fromState) {
  if (MarkerCCDFWnd* w = ccdf_markerWindow()) w->setFullScale(w, ccdf_fullWindow(), fromState);
}

void ccdfMarkerWindow_reset() {
  if (MarkerCCDFWnd* w = ccdf_markerWindow()) w->resetCcdfDisplay(w, ccdf_fullWindow());
}

CcdfMarkerReadings ccdfWindows_markers(bool graph) {
  CcdfMarkerReadings k{};
  MarkerCCDFWnd* w = ccdf_markerWindow();
  if (w == nullptr) return k;
  FullGraphCCDFWnd* f = ccdf_fullWindow();
  // When the full graph is asked for but does not exist, the marker window's values are returned
  // instead.
  const bool onFull = graph && f != nullptr;
  const ccdfPlot* p = onFull ? &f->p : &w->graph->p;
  for (int m = 0; m < 2; ++m) {
    // The power and probability of one marker are copied together under a lock; the column is a
    // separate atomic load.
    ccdf_markerReading(onFull, m, &k.x[m], &k.y[m]);
    k.column[m] = __atomic_load_n(&p->marker[m].x, __ATOMIC_ACQUIRE);
  }
  return k;
}

void ccdfWindows_setMarkerY(bool graph, int m, float percent) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  // Without a marker window nothing is done, even when the full graph is the one asked for.
  if (w == nullptr || !validMarker(m)) return;
  FullGraphCCDFWnd* f = ccdf_fullWindow();
  if (graph && f != nullptr) f->setMarkerByProbability(f, percent, m);
  else w->setMarkerByProbability(w, percent, m);
}

void ccdfWindows_moveSelectedMarker(bool graph, int key) {
  MarkerCCDFWnd* w = ccdf_markerWindow();
  if (w == nullptr) return;
  FullGraphCCDFWnd* f = ccdf_fullWindow();
  if (graph && f != nullptr) f->moveActiveMarker(f, key, 0);
  else w->moveActiveMarker(w, key, 0);
}
