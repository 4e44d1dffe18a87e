/*
 * Routes each request about the CCDF windows either to the display's window objects or to an
 * in-memory record. The choice is made anew on each call by asking for the marker window, so the
 * switch happens as soon as the display has built it. The real windows are driven through function
 * pointers in their own structures, while the record is shared by all tasks and guarded by one
 * mutex. On the record's side, drawing requests are logged through display_recordCall, after the
 * mutex has been released.
 */
#include "src/meas/ccdf_windows_nb.h"

#include <cstring>
#include <mutex>

#include "src/display/ccdfctrlwnd.h"

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/display_nb.h"
#include "src/meas/istate_access.h"

// The display's CCDF graph windows, once the display task's library is linked in: while they
// exist every call below goes to them, and the record here stands in only without them.
[[gnu::weak]] MarkerCCDFWnd* ccdf_markerWindow();
[[gnu::weak]] FullGraphCCDFWnd* ccdf_fullWindow();
// This and ccdf_markerReading are called without testing their addresses, so the library that
// defines ccdf_markerWindow must define them too.
[[gnu::weak]] float ccdf_fullScale();
[[gnu::weak]] void ccdf_markerReading(bool full, int marker, float* power, float* probability);

namespace nox_nb {

namespace {

// Null in two cases: the weak symbol was not linked, so its address is null, or the function is
// there but returns no window. Callers need only the one test.
MarkerCCDFWnd* realMarker() { return &::ccdf_markerWindow != nullptr ? ::ccdf_markerWindow() : nullptr; }
FullGraphCCDFWnd* realFull() { return &::ccdf_fullWindow != nullptr ? ::ccdf_fullWindow() : nullptr; }
bool visible(const uint8_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE) != 0; }

// The initialisers are also the reset state, since ccdfWindows_reset assigns a fresh object.
struct MarkerWindow {
  uint8_t curveShown[4] = {1, 1, 0, 0};
  int selected = 0;
  float xMax = 50.0f;
  CcdfMarkers markers{};
  CcdfReference reference{};
};

// Never destroyed: tasks may still call while the program exits.
std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// The reference returned here, like that of graph(), may be used only while lock() is held.
MarkerWindow& marker() {
  static MarkerWindow* w = new MarkerWindow;
  return *w;
}
CcdfMarkers& graph() {
  static CcdfMarkers* m = new CcdfMarkers{};
  return *m;
}
bool validCurve(int curve) { return curve >= 0 && curve < 4; }
bool validMarker(int m) { return m == 0 || m == 1; }

}  // namespace

bool ccdfMarkerWindow_shown() {
  if (MarkerCCDFWnd* w = realMarker()) return visible(w->visible);
  return display.ccdfViewShown[2].load() != 0;
}
bool ccdfGraphWindow_shown() {
  if (FullGraphCCDFWnd* w = realFull()) return visible(w->visible);
  return display.ccdfViewShown[3].load() != 0;
}

bool ccdfMarkerWindow_isCurveShown(int curve) {
  // The range check comes before the cast, as a negative curve would turn into a large unsigned
  // index.
  if (MarkerCCDFWnd* w = realMarker()) return validCurve(curve) && w->isTraceShown(w, static_cast<uint32_t>(curve)) != 0;
  std::lock_guard<std::mutex> g(lock());
  return validCurve(curve) && marker().curveShown[curve] != 0;
}

// An unknown curve is ignored before either side is reached, so nothing is toggled or recorded for
// it.
void ccdfMarkerWindow_toggleCurve(int curve) {
  if (!validCurve(curve)) return;
  if (MarkerCCDFWnd* w = realMarker()) {
    w->toggleTrace(w, static_cast<uint32_t>(curve));
    return;
  }
  {
    std::lock_guard<std::mutex> g(lock());
    marker().curveShown[curve] = marker().curveShown[curve] ? 0 : 1;
  }
  display_recordCall("ccdfToggleCurve", curve);
}

void ccdfMarkerWindow_selectMarker(int m) {
  if (!validMarker(m)) return;
  if (MarkerCCDFWnd* w = realMarker()) {
    w->setActiveMarker(w, m);
    // The full-screen graph follows the selection only while it is shown. The record keeps one
    // selection for both windows.
    FullGraphCCDFWnd* f = realFull();
    if (f != nullptr && visible(f->visible)) f->setActiveMarker(f, m);
    return;
  }
  std::lock_guard<std::mutex> g(lock());
  marker().selected = m;
}

int ccdfMarkerWindow_selectedMarker() {
  if (MarkerCCDFWnd* w = realMarker()) return static_cast<int>(__atomic_load_n(&w->graph->p.active, __ATOMIC_ACQUIRE));
  std::lock_guard<std::mutex> g(lock());
  return marker().selected;
}

void ccdfMarkerWindow_putSelectedMarkerOnCurve(int curve) {
  if (MarkerCCDFWnd* w = realMarker()) {
    if (validCurve(curve)) w->setActiveMarkerTrace(w, static_cast<uint32_t>(curve));
    return;
  }
  // ccdfMarkerWindow_selectedMarker takes the mutex itself. The mutex is not recursive, so it must
  // not be held here.
  display_recordCall("ccdfMarkerOnCurve", ccdfMarkerWindow_selectedMarker(), curve);
}

// Keeps the channel's present trace as the reference. On the record's side the trace is built into
// a local buffer first, so a failure leaves the earlier reference and its status parameter as they
// were.
bool ccdfMarkerWindow_storeReference(int channel) {
  if (channel < 0 || channel > 1 || channels[channel] == nullptr || channels[channel]->ccdfCtrl == nullptr) return false;
  if (MarkerCCDFWnd* w = realMarker()) return w->storeReference(w, channel) != 0;
  CCDFCtrl* ctrl = channels[channel]->ccdfCtrl;
  // Read once and used both to build the trace and as the stored X maximum, so the two agree even
  // if another task changes the scale meanwhile.
  const float xMax = ccdfMarkerWindow_xMax();
  // One buffer per thread: it keeps the trace off the stack and lets two tasks store references
  // without sharing it.
  static thread_local float trace[CCDF_TRACEMAX_NUM_POINTS];
  if (!ctrl->genCCDFTraceData(false, trace, CCDF_TRACEMAX_NUM_POINTS, xMax)) return false;
  CCDFCtrl::resultsTable_t results{};
  ctrl->getCDDFTableData(false, &results);
  {
    std::lock_guard<std::mutex> g(lock());
    CcdfReference& r = marker().reference;
    // The size copied is that of the record, 501 floats, so CCDF_TRACEMAX_NUM_POINTS must not be
    // smaller than that.
    std::memcpy(r.probabilities, trace, sizeof r.probabilities);
    r.peak = results.peak;
    r.average = results.average;
    r.peakToAverage = results.peakToAverage;
    r.xMax = xMax;
    // 25000000 samples are stored as 25.0.
    r.samplesMillions = static_cast<float>(static_cast<double>(results.samplesCounted) / 1e6);
  }
  // Set after the record is complete, so a task that sees the status finds the new reference in
  // place.
  writeBool(IST_ref_trace_status, 0, true);
  display_recordCall("ccdfRedraw", 0);
  return true;
}

CcdfReference ccdfMarkerWindow_reference() {
  if (MarkerCCDFWnd* w = realMarker()) {
    // The window hands over its own structure, which is copied field by field; its span is the X
    // maximum here.
    const savedReferenceTrace s = w->getSavedReference(w);
    CcdfReference r{};
    r.peak = s.peak;
    r.average = s.average;
    r.peakToAverage = s.peakToAverage;
    r.xMax = s.span;
    r.samplesMillions = static_cast<float>(s.samplesMillions);
    std::memcpy(r.probabilities, s.probabilities, sizeof r.probabilities);
    return r;
  }
  std::lock_guard<std::mutex> g(lock());
  return marker().reference;
}

void ccdfMarkerWindow_setXScale(int fromState) {
  if (MarkerCCDFWnd* w = realMarker()) {
    w->setFullScale(w, realFull(), fromState);
    return;
  }
  if (fromState) {
    // The parameter holds a thousandth of the X maximum: 0.05, also the default when it cannot be
    // read, gives 50 dB. The other branch does the reverse, 50 / 1000 = 0.05.
    const double div = readState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.05);
    {
      std::lock_guard<std::mutex> g(lock());
      marker().xMax = static_cast<float>(div * 1000.0);
    }
    display_recordCall("ccdfScale", 0);
  } else {
    writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, static_cast<double>(ccdfMarkerWindow_xMax()) / 1000.0);
  }
}

// The marker window's full-scale change also relabels the full graph when it is shown.
void ccdfGraphWindow_setXScale() {
  if (realMarker() == nullptr) display_recordCall("ccdfScale", 1);
}

float ccdfMarkerWindow_xMax() {
  if (realMarker() != nullptr) return ::ccdf_fullScale();
  std::lock_guard<std::mutex> g(lock());
  return marker().xMax;
}

CcdfMarkers ccdf_markers(bool onGraph) {
  if (MarkerCCDFWnd* w = realMarker()) {
    CcdfMarkers k{};
    // Falls back to the marker window's plot when the full graph is asked for but does not exist.
    const ccdfPlot* p = onGraph && realFull() != nullptr ? &realFull()->p : &w->graph->p;
    for (int m = 0; m < 2; ++m) {
      ::ccdf_markerReading(onGraph, m, &k.x[m], &k.y[m]);
      k.column[m] = __atomic_load_n(&p->marker[m].x, __ATOMIC_ACQUIRE);
    }
    return k;
  }
  std::lock_guard<std::mutex> g(lock());
  return onGraph ? graph() : marker().markers;
}

void ccdf_setMarkerX(bool onGraph, int m, float x, int16_t column) {
  if (!validMarker(m)) return;
  // The real windows take the position from the marker's state parameter.
  if (realMarker() != nullptr) return;
  std::lock_guard<std::mutex> g(lock());
  CcdfMarkers& k = onGraph ? graph() : marker().markers;
  // Only the position changes; the percentage is set separately by ccdf_setMarkerY, which in turn
  // leaves x and column alone.
  k.x[m] = x;
  k.column[m] = column;
}

void ccdf_setMarkerY(bool onGraph, int m, float percent) {
  if (!validMarker(m)) return;
  if (MarkerCCDFWnd* w = realMarker()) {
    FullGraphCCDFWnd* f = realFull();
    // Without a full-screen window the request goes to the marker window, even if onGraph is set.
    if (onGraph && f != nullptr) f->setMarkerByProbability(f, percent, m);
    else w->setMarkerByProbability(w, percent, m);
    return;
  }
  {
    std::lock_guard<std::mutex> g(lock());
    CcdfMarkers& k = onGraph ? graph() : marker().markers;
    k.y[m] = percent;
  }
  display_recordCall("ccdfMarkerY", m, onGraph ? 1 : 0);
}

// The marker is moved from the position its state parameter holds, with the key code given.
void ccdf_redrawMarkers(bool onGraph, int argument) {
  if (MarkerCCDFWnd* w = realMarker()) {
    FullGraphCCDFWnd* f = realFull();
    if (onGraph && f != nullptr) f->moveActiveMarker(f, argument, 0);
    else w->moveActiveMarker(w, argument, 0);
    return;
  }
  display_recordCall("ccdfRedrawMarkers", onGraph ? 1 : 0, argument);
}

// Resets the record and the shown flags only; the display's own windows are not touched. One lock
// covers both marker sets, so no task reads one reset and the other not.
void ccdfWindows_reset() {
  std::lock_guard<std::mutex> g(lock());
  marker() = MarkerWindow{};
  graph() = CcdfMarkers{};
  display.ccdfViewShown[2] = 0;
  display.ccdfViewShown[3] = 0;
}

}  // namespace nox_nb
