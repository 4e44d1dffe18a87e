#include "src/meas/ccdf_windows_nb.h"

#include <cstring>
#include <mutex>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/display_nb.h"
#include "src/meas/istate_access.h"

namespace nox_nb {

namespace {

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

bool ccdfMarkerWindow_shown() { return display.ccdfViewShown[2].load() != 0; }
bool ccdfGraphWindow_shown() { return display.ccdfViewShown[3].load() != 0; }

bool ccdfMarkerWindow_isCurveShown(int curve) {
  std::lock_guard<std::mutex> g(lock());
  return validCurve(curve) && marker().curveShown[curve] != 0;
}

void ccdfMarkerWindow_toggleCurve(int curve) {
  if (!validCurve(curve)) return;
  {
    std::lock_guard<std::mutex> g(lock());
    marker().curveShown[curve] = marker().curveShown[curve] ? 0 : 1;
  }
  display_recordCall("ccdfToggleCurve", curve);
}

void ccdfMarkerWindow_selectMarker(int m) {
  if (!validMarker(m)) return;
  std::lock_guard<std::mutex> g(lock());
  marker().selected = m;
}

int ccdfMarkerWindow_selectedMarker() {
  std::lock_guard<std::mutex> g(lock());
  return marker().selected;
}

void ccdfMarkerWindow_putSelectedMarkerOnCurve(int curve) {
  display_recordCall("ccdfMarkerOnCurve", ccdfMarkerWindow_selectedMarker(), curve);
}

bool ccdfMarkerWindow_storeReference(int channel) {
  if (channel < 0 || channel > 1 || channels[channel] == nullptr || channels[channel]->ccdfCtrl == nullptr) return false;
  CCDFCtrl* ctrl = channels[channel]->ccdfCtrl;
  const float xMax = ccdfMarkerWindow_xMax();
  static thread_local float trace[CCDF_TRACEMAX_NUM_POINTS];
  if (!ctrl->genCCDFTraceData(false, trace, CCDF_TRACEMAX_NUM_POINTS, xMax)) return false;
  CCDFCtrl::resultsTable_t results{};
  ctrl->getCDDFTableData(false, &results);
  {
    std::lock_guard<std::mutex> g(lock());
    CcdfReference& r = marker().reference;
    std::memcpy(r.probabilities, trace, sizeof r.probabilities);
    r.peak = results.peak;
    r.average = results.average;
    r.peakToAverage = results.peakToAverage;
    r.xMax = xMax;
    r.samplesMillions = static_cast<float>(static_cast<double>(results.samplesCounted) / 1e6);
  }
  writeBool(IST_ref_trace_status, 0, true);
  display_recordCall("ccdfRedraw", 0);
  return true;
}

CcdfReference ccdfMarkerWindow_reference() {
  std::lock_guard<std::mutex> g(lock());
  return marker().reference;
}

void ccdfMarkerWindow_setXScale(int fromState) {
  if (fromState) {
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

void ccdfGraphWindow_setXScale() { display_recordCall("ccdfScale", 1); }

float ccdfMarkerWindow_xMax() {
  std::lock_guard<std::mutex> g(lock());
  return marker().xMax;
}

CcdfMarkers ccdf_markers(bool onGraph) {
  std::lock_guard<std::mutex> g(lock());
  return onGraph ? graph() : marker().markers;
}

void ccdf_setMarkerX(bool onGraph, int m, float x, int16_t column) {
  if (!validMarker(m)) return;
  std::lock_guard<std::mutex> g(lock());
  CcdfMarkers& k = onGraph ? graph() : marker().markers;
  k.x[m] = x;
  k.column[m] = column;
}

void ccdf_setMarkerY(bool onGraph, int m, float percent) {
  if (!validMarker(m)) return;
  {
    std::lock_guard<std::mutex> g(lock());
    CcdfMarkers& k = onGraph ? graph() : marker().markers;
    k.y[m] = percent;
  }
  display_recordCall("ccdfMarkerY", m, onGraph ? 1 : 0);
}

void ccdf_redrawMarkers(bool onGraph, int argument) { display_recordCall("ccdfRedrawMarkers", onGraph ? 1 : 0, argument); }

void ccdfWindows_reset() {
  std::lock_guard<std::mutex> g(lock());
  marker() = MarkerWindow{};
  graph() = CcdfMarkers{};
  display.ccdfViewShown[2] = 0;
  display.ccdfViewShown[3] = 0;
}

void measConfig_storeCurrentRefPoints() { display_recordCall("storeRefPoints"); }

}  // namespace nox_nb
