/*
 * Draws the CCDF curves, markers and read-outs of the marker window and the full-screen graph,
 * both fed from one shared Model. The windows are records of function pointers copied from
 * templates; their m_ and f_ functions mostly hand a View of the window to common algorithms.
 * Showing, toggling or rescaling sets shown and dirty flags, and the window's update then computes
 * curves, turns them into pixel heights, redraws them and refreshes the markers on them. On a
 * switch between windows, hide leaves the set of shown traces in the full window's shownBits and
 * show reads it back. A window must be created and initialised before it is shown or updated.
 */
#include "src/display/ccdfctrlwnd.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdf_windows.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/disp.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/meas/ccdf.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"

namespace {

constexpr const char* kSource = "src/display/ccdfctrlwnd";
// Indexed by trace kind, like the layer, graph and shown arrays of a plot.
constexpr int16_t kPen[4] = {5, 25, 6, 7};
constexpr int16_t kTransparent = 0xF10;
constexpr const char* kNoRefText = "No Reference Trace Saved\nPlease save Trace";
constexpr int kNoRefTicks = 200;

// ---- the shared model ----
struct Model {
  // The dB across the whole plot width, common to both windows. It is atomic because it is set
  // from control calls while the drawing code reads it.
  std::atomic<float> ccdfFullScale{50.0f};
  // Scratch for the channel being drawn, overwritten by each drawChannel call. The extra element
  // is there because drawChannel requests one point more than the plot has.
  float curve[CCDF_FULL_POINTS + 1]{};
  // The arrays are sized for the wider plot and shared, so they hold heights for whichever window
  // computed them last. A window being shown needs fresh curves before its markers read them.
  int32_t heights[2][CCDF_FULL_POINTS]{};
  float gaussProb[CCDF_FULL_POINTS]{};
  int32_t gaussHeights[CCDF_FULL_POINTS]{};
  float refProb[CCDF_FULL_POINTS]{};
  int32_t refHeights[CCDF_FULL_POINTS]{};
  // A request to recompute and redraw the curve, set when it is shown, rescaled, newly stored or
  // given a marker. drawPending consumes it.
  std::atomic<uint32_t> gaussDirty{0}, refDirty{0};
  // Set when a marker is moved in either window; the next window shown then converts the other's
  // positions to its own width and clears it.
  std::atomic<uint32_t> markerMoved{0};
  std::atomic<uint32_t> runState{1};
  int32_t savedFormats[2]{};
  savedReferenceTrace reference{};
};
Model model;

// Where locks nest, this one is taken first and a channel or curve lock inside it, as in
// drawChannel and moveMarker. Taking them the other way round could deadlock.
SEM_ID ccdfgraphDataAccessSem = nullptr;  // trace heights and marker drawing
SEM_ID ccdfgraphDataAccessSem_A = nullptr;  // hiding and showing a channel's trace nodes
SEM_ID ccdfgraphDataAccessSem_B = nullptr;
SEM_ID ccdfgraphSem_gauss = nullptr;
SEM_ID ccdfgraphSem_ref = nullptr;

SEM_ID channelSem(int channel) { return channel == 0 ? ccdfgraphDataAccessSem_A : ccdfgraphDataAccessSem_B; }

void createMutexes() {
  // The first mutex stands for all five, so the create and init functions of both windows can each
  // call this and later calls do nothing.
  if (ccdfgraphDataAccessSem != nullptr) return;
  ccdfgraphDataAccessSem = semMCreate(0);
  ccdfgraphDataAccessSem_A = semMCreate(0);
  ccdfgraphDataAccessSem_B = semMCreate(0);
  ccdfgraphSem_gauss = semMCreate(0);
  ccdfgraphSem_ref = semMCreate(0);
}

// The fields of a window record that the display task reads while the front-panel or a
// connection task writes them (shown flags, marker traces and positions, active marker, visible).
template <typename T>
T ld(const T& v) {
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
template <typename T, typename U>
void st(T& v, U x) {
  // The release store publishes what was written before it to a task that sees the new value
  // through ld.
  __atomic_store_n(&v, static_cast<T>(x), __ATOMIC_RELEASE);
}

// Holds a mutex for the life of a scope. A null semaphore makes it do nothing, which callers use
// for data that needs no lock, such as a channel's scratch curve.
struct Lock {
  SEM_ID s;
  explicit Lock(SEM_ID sem) : s(sem) {
    if (s != nullptr) semTake(s, WAIT_FOREVER);
  }
  ~Lock() {
    if (s != nullptr) semGive(s);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// ---- one window's view of the shared algorithms ----
struct View {
  ccdfPlot* p;
  ccdfReadout* r;
  // The state parameters keep the marker positions; marker[m].x is the copy the display reads.
  // moveMarker starts from the parameter and refreshes the copy.
  const Is_IdStruct* xParam[2];
  // The full graph has no read-outs for the difference between the markers, so code writing those
  // tests this first.
  bool full;
};

View viewOf(MarkerCCDFWnd* w) {
  return {&w->graph->p, &w->r, {IST_ccdfExpMarker1_Xpos, IST_ccdfExpMarker2_Xpos}, false};
}
View viewOf(FullGraphCCDFWnd* w) {
  return {&w->p, &w->r, {IST_ccdfFullMarker1_Xpos, IST_ccdfFullMarker2_Xpos}, true};
}

MarkerCCDFWnd* markerWnd() { return display != nullptr ? display->ccdfMarkerWnd : nullptr; }
FullGraphCCDFWnd* fullWnd() { return display != nullptr ? display->ccdfFullWnd : nullptr; }

// A marker's x is the left edge of its triangle and the tip points at column x + 3. Limiting x to
// -3 .. points - 4 keeps that column within 0 .. points - 1, the valid indices of a curve.
int maxX(const ccdfPlot* p) { return p->points - 4; }
// The dB per pixel column: a full scale of 50 dB over 200 points gives 0.25 dB.
float sampleWidth(const ccdfPlot* p) { return model.ccdfFullScale / static_cast<float>(p->points); }

int16_t readX(const View& v, int m) { return readState<int16_t>(v.xParam[m], 0, nox_I16, 0); }
int16_t clampX(const View& v, int x) { return static_cast<int16_t>(x < -3 ? -3 : x > maxX(v.p) ? maxX(v.p) : x); }
// Stores the position in both places without limiting it; the callers clamp it beforehand or let
// the following moveMarker do so.
void writeX(const View& v, int m, int x) {
  writeState<int16_t>(v.xParam[m], 0, nox_I16, static_cast<int16_t>(x));
  st(v.p->marker[m].x, x);
}

void text(int16_t tag, const char* format, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  sarvek_reDrawText(tag, buf);
}

// A closed frame (a, b)-(c, d).
int16_t frame(int16_t parent, int16_t a, int16_t b, int16_t c, int16_t d, int16_t pen) {
  const DsPoint pts[5] = {{a, b}, {c, b}, {c, d}, {a, d}, {a, b}};
  const int16_t tag = sarvek_drawLines(parent, pts, 5);
  sarvek_pen(tag, pen);
  return tag;
}

int16_t label(int16_t parent, int16_t x, int16_t y, const char* s, int font, bool right = false) {
  return sarvek_drawTextFont(parent, x, y, s, LEFT_TOP, right ? RIGHT_TOP : LEFT_TOP, static_cast<int16_t>(font));
}

// Kinds other than A, B and reference, including none, get the Gaussian heights, so the result is
// never null. moveMarker also compares this pointer to choose the lock.
const int32_t* heightsOf(uint32_t kind) {
  switch (kind) {
    case CCDF_KIND_A: return model.heights[0];
    case CCDF_KIND_B: return model.heights[1];
    case CCDF_KIND_REF: return model.refHeights;
    default: return model.gaussHeights;
  }
}
// Meant for the reference and the Gaussian, whose probabilities are kept. A channel's exist only
// in model.curve while it is being drawn.
const float* probsOf(uint32_t kind) { return kind == CCDF_KIND_REF ? model.refProb : model.gaussProb; }

// ---- building ----
// The grids: 11 lines across each way; `dx`, `dy` the spacing, `w`, `h` the plot.
void buildPlot(ccdfPlot* p, int16_t parent, int16_t x, int16_t y, int16_t w, int16_t h, int16_t dx, int16_t dy) {
  p->plot = sarvek_createWindow(parent, x, y, w, h);
  sarvek_background(p->plot, 1);
  DsVector v[22];
  v[0] = {0, 0, 3};
  v[1] = {0, static_cast<INT16>(-h), 2};
  // The vectors are relative steps, a move and a stroke for each of the 11 lines, 22 in all.
  // Alternate strokes run in opposite directions, so a move to the next line needs just the
  // spacing and no return.
  for (int i = 0; i < 10; ++i) {
    v[2 + 2 * i] = {dx, 0, 3};
    v[3 + 2 * i] = {0, static_cast<INT16>(i % 2 == 0 ? h : -h), 2};
  }
  p->grid[0] = drawVectors(p->plot, v, 22);
  sarvek_pen(p->grid[0], 12);
  v[0] = {0, 0, 3};
  v[1] = {w, 0, 2};
  for (int i = 0; i < 10; ++i) {
    v[2 + 2 * i] = {0, static_cast<INT16>(-dy), 3};
    v[3 + 2 * i] = {static_cast<INT16>(i % 2 == 0 ? -w : w), 0, 2};
  }
  p->grid[1] = drawVectors(p->plot, v, 22);
  sarvek_pen(p->grid[1], 12);
  // The graphs are created flat and hidden; the first redraw with real heights makes them worth
  // showing.
  static const int32_t zeros[CCDF_FULL_POINTS] = {};
  for (int k = 0; k < 4; ++k) {
    p->layer[k] = sarvek_createWindow(p->plot, 0, 0, w, h);
    sarvek_background(p->layer[k], kTransparent);
    p->graph[k] = sarvek_drawGraphY(p->layer[k], zeros, static_cast<INT16>(p->points));
    sarvek_pen(p->graph[k], kPen[k]);
    sarvek_hide(p->graph[k]);
  }
  for (int m = 0; m < 2; ++m) {
    ccdfMarker& mk = p->marker[m];
    mk.window = sarvek_createWindow(p->plot, 0, 0, w, h);
    sarvek_background(mk.window, kTransparent);
    if (DsNode* n = tagToPtr(mk.window)) n->flags &= static_cast<UINT8>(~DsFlag::fill);
    mk.label = sarvek_drawTextFont(mk.window, 12, 10, mk.text, LEFT_BOTTOM, RIGHT_TOP, 13);
    sarvek_hide(mk.label);
    sarvek_hide(mk.window);
    // Zero means no triangle has been drawn yet, so moveMarker has nothing to destroy on its first
    // call.
    mk.triangle = 0;
  }
}

void hideLayer(ccdfPlot* p, int k) {
  if (k < 2) {
    // drawChannel hides and shows the same channel graph under this lock, so the two cannot
    // interleave. The reference and Gaussian layers have no such lock.
    Lock l(channelSem(k));
    if (sarvek_hide(p->layer[k]) != 0 || sarvek_hide(p->graph[k]) != 0) display_debugPrint("error hiding graph\n");
  } else {
    sarvek_hide(p->layer[k]);
    sarvek_hide(p->graph[k]);
  }
}
void showLayer(ccdfPlot* p, int k) {
  if (k < 2) {
    Lock l(channelSem(k));
    if (sarvek_show(p->layer[k]) != 0 || sarvek_show(p->graph[k]) != 0) display_debugPrint("error showing graph\n");
  } else {
    sarvek_show(p->layer[k]);
    sarvek_show(p->graph[k]);
  }
}

// ---- curves ----
void computeGaussian(ccdfPlot* p) {
  Lock l(ccdfgraphSem_gauss);
  const double width = static_cast<double>(sampleWidth(p));
  for (int i = 0; i < p->points; ++i) {
    const double x = i * width;
    // The chance that noise-like power exceeds its average by x dB, in percent. At 0 dB it is 100
    // * exp(-1) = 36.79 %, and at 10 dB 100 * exp(-10) = 0.0045 %.
    model.gaussProb[i] = static_cast<float>(100.0 * std::exp(-std::pow(10.0, x / 10.0)));
    model.gaussHeights[i] = ccdf_heightOf(model.gaussProb[i], p->points);
  }
}

void computeReference(ccdfPlot* p) {
  Lock l(ccdfgraphSem_ref);
  const savedReferenceTrace& r = model.reference;
  const int n = p->points;
  // Starting from zeros means a missing or unusable reference ends as a flat curve; a reference
  // never stored has span 0 and skips the block below.
  for (int i = 0; i < n; ++i) model.refProb[i] = 0.0f;
  if (r.span > 0.0f && std::isfinite(r.span)) {
    const double avg = cvtDbmToWatts(r.average);
    const double peak = cvtDbmToWatts(r.peak);
    std::vector<float> xk(CCDF_REF_POINTS), xi;
    bool increasing = avg > 0.0 && std::isfinite(avg);
    for (int k = 0; k < CCDF_REF_POINTS; ++k) {
      // The saved points lie span / 500 dB apart, and the further division by 10 turns dB into an
      // exponent. With a span of 50 dB, point 100 is 10 dB above the average, ten times its power.
      xk[k] = static_cast<float>(avg * std::pow(10.0, k * static_cast<double>(r.span) / 5000.0));
      // Checked after rounding to float, because neighbouring powers that differ in double can
      // become equal there, as with a very small span.
      increasing = increasing && std::isfinite(xk[k]) && (k == 0 || xk[k] > xk[k - 1]);
    }
    // Interpolation needs distinct powers: a record that gives none draws nothing.
    if (!increasing) xi.clear();
    // Plot samples below the saved peak; the rest stay at 0.
    const double width = static_cast<double>(sampleWidth(p));
    // The plot's columns are turned into watts on the current scale, which may differ from the
    // scale the reference was saved at; the interpolation makes up the difference.
    for (int i = 0; i < n && increasing; ++i) {
      const double xw = avg * std::pow(10.0, i * width / 10.0);
      // Written with a negation so that a peak that is not a number stops the loop as well.
      if (!(xw < peak)) break;
      xi.push_back(static_cast<float>(xw));
    }
    if (!xi.empty()) {
      std::vector<float> yi(xi.size());
      // The pointers are moved back by one because the routine counts its elements from 1, so its
      // element 1 is index 0 here.
      pchip.pchip32(xk.data() - 1, r.probabilities - 1, CCDF_REF_POINTS, xi.data() - 1,
                    static_cast<int32_t>(xi.size()), yi.data() - 1);
      for (size_t i = 0; i < yi.size(); ++i) {
        const float v = yi[i];
        // Interpolated values are forced into 0 .. 100 %; the negated test also turns a value that
        // is not a number into 0.
        model.refProb[i] = !(v > 0.0f) ? 0.0f : v > 100.0f ? 100.0f : v;
      }
    }
  }
  for (int i = 0; i < n; ++i) model.refHeights[i] = ccdf_heightOf(model.refProb[i], n);
}

// ---- markers ----
void setMarkerPens(ccdfPlot* p, int active) {
  for (int m = 0; m < 2; ++m) sarvek_pen(p->marker[m].label, m == active ? 3 : 9);
}

// Steps a marker, stores its position and redraws its triangle and label on the curve. A key that
// is neither left nor right just redraws it in place, which updateReadout relies on when the curve
// under the marker has changed. The index m must be 0 or 1; the callers check it.
void moveMarker(const View& v, int m, int key, const int32_t* heights, int fast) {
  ccdfPlot* p = v.p;
  ccdfMarker& mk = p->marker[m];
  int x = readX(v, m);
  Lock l(ccdfgraphDataAccessSem);
  const uint32_t kind = ld(mk.kind);
  const int16_t pen = kind < 4 ? kPen[kind] : kPen[CCDF_KIND_GAUSS];
  const int was = x;
  if (key == CCDF_KEY_LEFT) x -= fast ? 5 : 1;
  if (key == CCDF_KEY_RIGHT) x += fast ? 5 : 1;
  // A stored position outside the plot is also corrected here, even without a key: -10 becomes -3
  // and is written back to the parameter, because x then differs from was.
  if (x < -3) x = -3;
  if (x > maxX(p)) x = maxX(p);
  if (x != was) writeState<int16_t>(v.xParam[m], 0, nox_I16, static_cast<int16_t>(x));
  st(mk.x, x);
  // A Gaussian or reference curve is read under its own lock (taken after the data-access one).
  SEM_ID curveSem = heights == model.gaussHeights ? ccdfgraphSem_gauss : heights == model.refHeights ? ccdfgraphSem_ref : nullptr;
  int y = 0;
  if (heights != nullptr) {
    Lock lc(curveSem);
    y = heights[x + 3];
  }
  if (y < 0) y = 0;
  mk.y = static_cast<int16_t>(y);
  // The old triangle is destroyed before a new one is drawn, or each move would leave another one
  // behind.
  if (mk.triangle != 0) sarvek_destroyObject(mk.triangle);
  // Upward is negative in these coordinates. For x = 47 and height 80 the corners are (47, -84)
  // and (53, -84), with the tip at (50, -81), one pixel above the curve in column 50.
  const DsPoint tri[4] = {{static_cast<INT16>(x), static_cast<INT16>(-y - 4)},
                          {static_cast<INT16>(x + 6), static_cast<INT16>(-y - 4)},
                          {static_cast<INT16>(x + 3), static_cast<INT16>(-y - 1)},
                          {static_cast<INT16>(x), static_cast<INT16>(-y - 4)}};
  mk.triangle = sarvek_drawLines(mk.window, tri, 4);
  sarvek_pen(mk.triangle, pen);
  // The label sits right of the triangle unless it would start past the last column. With 200
  // points, x = 187 puts it at 199, while x = 188 would give 200 and so moves it left to 185.
  const int lx = x + 12 > p->points - 1 ? x - 3 : x + 12;
  sarvek_place(mk.label, static_cast<INT16>(lx), static_cast<INT16>(y + 10), LEFT_BOTTOM, RIGHT_TOP);
  sarvek_show(mk.window);
}

void statsDashes(ccdfReadout* r) {
  for (int i = 0; i < 3; ++i) sarvek_reDrawText(r->statValue[i], "---");
  sarvek_reDrawText(r->count, "---");
}

void showStats(ccdfReadout* r, float avg, float peak, float pkAvg, double millions) {
  text(r->statValue[0], "%.2fdBm", avg);
  text(r->statValue[1], "%.2fdBm", peak);
  text(r->statValue[2], "%.2fdB", pkAvg);
  char buf[32];
  // The cast drops the fraction, so 2.9 million samples show as 2M.
  std::snprintf(buf, sizeof buf, "%5iM", static_cast<int>(millions));
  sarvek_reDrawText(r->count, buf);
}

void referenceStats(ccdfReadout* r) {
  savedReferenceTrace s;
  {
    Lock l(ccdfgraphSem_ref);
    // The record is copied under the lock and shown from the copy, so the curve lock is not held
    // while texts are drawn.
    s = model.reference;
  }
  showStats(r, s.average, s.peak, s.peakToAverage, s.samplesMillions);
}

// source: 0 or 1 a channel, 2 the reference, -1 the Gaussian.
void updateReadout(const View& v, const float* probs, const int32_t* heights, int m, int source, int withStats,
                   MarkerCCDFWnd* owner, FullGraphCCDFWnd* fullOwner) {
  // Refreshes the read-outs of one marker and, depending on source and withStats, the statistics.
  // Exactly one of owner and fullOwner must be set; it is dereferenced when heights are given.
  if (m < 0 || m > 1) return;
  // Given heights, the marker is first set on the new curve, which also limits and stores its x
  // before that is read below. Null heights mean the marker is already in place, as after
  // moveActive.
  if (heights != nullptr) {
    if (owner != nullptr) owner->graph->moveMarker(owner->graph, m, 0, heights, 0);
    else fullOwner->moveMarker(fullOwner, m, 0, heights, 0);
  }
  ccdfPlot* p = v.p;
  ccdfReadout* r = v.r;
  const int x = clampX(v, ld(p->marker[m].x));
  // The power belongs to the column under the tip: at 0.25 dB per column, x = 37 reads 40 * 0.25 =
  // 10.00 dB.
  const float power = sampleWidth(p) * static_cast<float>(x + 3);
  float prob = 0.0f;
  {
    // The Gaussian and reference arrays can be recomputed meanwhile and need their lock; another
    // source, such as a channel's scratch curve, gets a null semaphore and no lock.
    Lock lc(probs == model.gaussProb ? ccdfgraphSem_gauss : probs == model.refProb ? ccdfgraphSem_ref : nullptr);
    prob = probs[x + 3];
  }
  float other[2];
  {
    Lock l(ccdfgraphDataAccessSem);
    // Kept for ccdf_markerReading and for the difference to the other marker. Both values change
    // under one lock, so a reader gets a matching pair.
    r->lastPower[m] = power;
    r->lastProbability[m] = prob;
    other[0] = r->lastPower[1 - m];
    other[1] = r->lastProbability[1 - m];
  }
  text(r->power[m], "%.2fdB", power);
  text(r->probability[m], "%.4f%%", prob);
  if (!v.full) {
    // The difference is marker 2 minus marker 1, whichever of them was just updated. Power keeps
    // its sign, while the probability difference is shown as an absolute value.
    const float p1 = m == 0 ? power : other[0], p2 = m == 1 ? power : other[0];
    const float q1 = m == 0 ? prob : other[1], q2 = m == 1 ? prob : other[1];
    text(r->deltaPower, "%.2fdB", p2 - p1);
    text(r->deltaProbability, "%.4f%%", std::fabs(q2 - q1));
  }
  // Channel statistics are read anew from the channel's table and only with withStats set, which
  // drawChannel passes for the active marker. The reference and Gaussian branches expect withStats
  // 0, as drawPending and moveActive pass it.
  if (withStats && (source == 0 || source == 1)) {
    CCDFCtrl::resultsTable_t t{};
    Channel* c = channels[source];
    if (c == nullptr || c->ccdfCtrl == nullptr || !c->ccdfCtrl->getCDDFTableData(false, &t)) statsDashes(r);
    else showStats(r, t.average, t.peak, t.peakToAverage, static_cast<double>(t.samplesCounted) / 1e6);
  } else if (!withStats && source == 2) {
    referenceStats(r);
  } else if (!withStats && source == -1) {
    statsDashes(r);
  }
}

int sourceOf(uint32_t kind) { return kind == CCDF_KIND_REF ? 2 : kind == CCDF_KIND_GAUSS ? -1 : static_cast<int>(kind); }

void markerDashes(ccdfReadout* r, int m, bool full) {
  sarvek_reDrawText(r->power[m], "---");
  sarvek_reDrawText(r->probability[m], "---");
  if (!full) {
    sarvek_reDrawText(r->deltaPower, "---");
    sarvek_reDrawText(r->deltaProbability, "---");
  }
}

// Each marker following `kind` takes the first shown trace in the order A, B, reference,
// Gaussian; with none it has no trace and its read-outs show dashes.
void reassign(const View& v, uint32_t kind) {
  ccdfPlot* p = v.p;
  static const uint32_t order[4] = {CCDF_KIND_A, CCDF_KIND_B, CCDF_KIND_REF, CCDF_KIND_GAUSS};
  for (int m = 0; m < 2; ++m) {
    ccdfMarker& mk = p->marker[m];
    // Called with the kind of a trace just hidden, whose shown flag must already be cleared or a
    // marker could pick it again. Called with CCDF_KIND_NONE after a trace is shown, it gives that
    // trace to markers that had none.
    if (ld(mk.kind) != kind) continue;
    uint32_t next = CCDF_KIND_NONE;
    for (uint32_t k : order)
      if (ld(p->shown[k])) {
        next = k;
        break;
      }
    st(mk.kind, next);
    // The dirty flag makes the next update redraw the curve, and with it place the marker and
    // write its read-outs.
    if (next == CCDF_KIND_REF) model.refDirty = 1;
    if (next == CCDF_KIND_GAUSS) model.gaussDirty = 1;
    if (next != CCDF_KIND_NONE) {
      sarvek_show(mk.window);
      sarvek_show(mk.label);
    } else {
      sarvek_hide(mk.window);
      sarvek_hide(mk.label);
      markerDashes(v.r, m, v.full);
      if (!v.full) {
        statsDashes(v.r);
        sarvek_reDrawText(v.r->statLabel[0], "Avg:");
        sarvek_reDrawText(v.r->statLabel[1], "Pk:");
        sarvek_reDrawText(v.r->statLabel[2], "Pk-Avg:");
      }
    }
  }
}

void activeMarker(const View& v, int m, int16_t inner0, int16_t inner1) {
  // handle_assert_error comes back if the suspended task is resumed, so the return keeps a bad
  // index away from the arrays.
  if (m < 0 || m > 1) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  ccdfPlot* p = v.p;
  st(p->active, m);
  sarvek_pen(inner0, m == 0 ? 3 : 8);
  sarvek_pen(inner1, m == 1 ? 3 : 8);
  sarvek_pen(v.r->label[0], m == 0 ? 255 : 1);
  sarvek_pen(v.r->label[1], m == 1 ? 255 : 1);
  static const char* const kLabels[4][3] = {{"Avg(A):", "Pk(A):", "Pk-Avg(A):"},
                                            {"Avg(B):", "Pk(B):", "Pk-Avg(B):"},
                                            {"Avg(G):", "Pk(G):", "Pk-Avg(G):"},
                                            {"Avg(R):", "Pk(R):", "Pk-Avg(R):"}};
  const uint32_t kind = ld(p->marker[m].kind);
  // A marker without a trace leaves the statistic labels as they are.
  if (kind < 4)
    for (int i = 0; i < 3; ++i) sarvek_reDrawText(v.r->statLabel[i], kLabels[kind][i]);
  // The reference and the Gaussian get their statistics now. For a channel they follow with its
  // next drawn curve, when drawChannel finds this marker active.
  if (kind == CCDF_KIND_REF) referenceStats(v.r);
  if (kind == CCDF_KIND_GAUSS) statsDashes(v.r);
  setMarkerPens(p, m);
}

void moveActive(const View& v, int key, int fast, MarkerCCDFWnd* owner, FullGraphCCDFWnd* fullOwner) {
  ccdfPlot* p = v.p;
  // With no trace on display there is no curve for a marker to follow, so the key is ignored.
  if (!(ld(p->shown[0]) || ld(p->shown[1]) || ld(p->shown[2]) || ld(p->shown[3]))) return;
  const int m = static_cast<int>(ld(p->active) & 1);
  const uint32_t kind = ld(p->marker[m].kind);
  if (v.full && kind == CCDF_KIND_NONE) return;
  model.markerMoved = 1;
  // A moved channel marker gets its read-outs with the next curve from drawChannel, as channels
  // are redrawn on every update.
  if (owner != nullptr) owner->graph->moveMarker(owner->graph, m, key, heightsOf(kind), fast);
  else fullOwner->moveMarker(fullOwner, m, key, heightsOf(kind), fast);
  if (kind == CCDF_KIND_REF || kind == CCDF_KIND_GAUSS) {
    // A reference or Gaussian curve is redrawn only on request, so its read-outs are written at
    // once. Null heights keep updateReadout from moving the marker a second time.
    if (owner != nullptr) owner->updateReadout(owner, probsOf(kind), nullptr, m, sourceOf(kind), 0);
    else fullOwner->updateReadout(fullOwner, probsOf(kind), nullptr, m, sourceOf(kind), 0);
  }
}

// The x a marker gets for a probability: the pixel where its trace falls to it, less 2.
bool markerXForProbability(const View& v, float percent, int m, int* x) {
  if (m < 0 || m > 1) return false;
  ccdfPlot* p = v.p;
  const uint32_t kind = ld(p->marker[m].kind);
  const float width = sampleWidth(p);
  float power = 0.0f;
  if (kind == CCDF_KIND_A || kind == CCDF_KIND_B) {
    Channel* c = channels[kind];
    // For a channel the power comes from its own measurement data, so the result does not depend
    // on what is currently drawn.
    if (c == nullptr || c->ccdfCtrl == nullptr || !c->ccdfCtrl->getPowerMeasurement(true, percent, &power)) return false;
  } else if (kind == CCDF_KIND_REF || kind == CCDF_KIND_GAUSS) {
    Lock l(kind == CCDF_KIND_REF ? ccdfgraphSem_ref : ccdfgraphSem_gauss);
    const float* probs = probsOf(kind);
    // Walks to the first column at or below the percentage. On the Gaussian at 0.25 dB per column,
    // 1 % is passed at column 26 (1.15 %) and reached at column 27 (0.88 %), so power becomes 6.75
    // dB.
    for (int i = 0; i < p->points && probs[i] > percent; ++i) power += width;
  } else {
    return false;
  }
  double pixel = std::floor(static_cast<double>(power) / static_cast<double>(width));
  if (!std::isfinite(pixel)) pixel = power > 0 ? p->points : 0;
  // The limits make the resulting x lie within -3 .. points - 1. The upper end is above the
  // marker's own limit, and moveMarker brings it back.
  if (pixel < -1) pixel = -1;
  if (pixel > p->points + 1) pixel = p->points + 1;
  *x = static_cast<int>(pixel) - 2;
  return true;
}

// Draws a channel's fresh curve: heights from the curve buffer, the Y graph redrawn, the read-outs
// of the markers on it.
void drawChannel(const View& v, int ch, MarkerCCDFWnd* owner, FullGraphCCDFWnd* fullOwner) {
  ccdfPlot* p = v.p;
  Channel* c = channels[ch];
  if (c == nullptr || c->ccdfCtrl == nullptr) return;
  // One point more than is drawn is requested. If the channel has no data the function returns
  // here, and the curve already on display stays.
  if (!c->ccdfCtrl->genCCDFTraceData(true, model.curve, p->points + 1, model.ccdfFullScale)) return;
  {
    // Heights and redraw share one lock because moveMarker reads the heights under it and must not
    // meet a half-written curve.
    Lock l(ccdfgraphDataAccessSem);
    for (int i = 0; i < p->points; ++i) model.heights[ch][i] = ccdf_heightOf(model.curve[i], p->points);
    {
      Lock lc(channelSem(ch));
      // The graph stays hidden from here until the heights, markers and read-outs agree again, and
      // is shown by the last line of the function.
      sarvek_hide(p->graph[ch]);
    }
    sarvek_reDrawSubGraph(p->graph[ch], model.heights[ch], 0, static_cast<INT16>(p->points));
  }
  for (int m = 0; m < 2; ++m)
    if (ld(p->marker[m].kind) == static_cast<uint32_t>(ch)) {
      // The last argument is true just for the active marker, since one set of statistic fields
      // serves both markers.
      if (owner != nullptr) owner->updateReadout(owner, model.curve, model.heights[ch], m, ch, ld(p->active) == static_cast<uint32_t>(m));
      else fullOwner->updateReadout(fullOwner, model.curve, model.heights[ch], m, ch, ld(p->active) == static_cast<uint32_t>(m));
    }
  Lock lc(channelSem(ch));
  sarvek_show(p->graph[ch]);
}

template <typename W>
void drawPending(W* w, const View& v, int kind) {
  ccdfPlot* p = v.p;
  // A trace that is not shown keeps its request, because the exchange below is reached only after
  // the shown test passes.
  std::atomic<uint32_t>& dirty = kind == CCDF_KIND_GAUSS ? model.gaussDirty : model.refDirty;
  // Taken before computing, so a request made meanwhile (a show, a new scale) is kept for the
  // next pass.
  if (!ld(p->shown[kind]) || dirty.exchange(0) == 0) return;
  if (kind == CCDF_KIND_GAUSS) w->computeGaussianCurveOp();
  else w->computeReferenceCurveOp();
  sarvek_hide(p->graph[kind]);
  sarvek_reDrawSubGraph(p->graph[kind], heightsOf(kind), 0, static_cast<INT16>(p->points));
  // Markers on the curve are placed and read again, as its heights or the power of each column may
  // have changed.
  for (int m = 0; m < 2; ++m)
    if (ld(p->marker[m].kind) == static_cast<uint32_t>(kind)) w->readout(probsOf(kind), heightsOf(kind), m, sourceOf(kind));
  sarvek_show(p->graph[kind]);
}

// Gives drawPending the same calls for both windows: the marker window keeps its curve functions
// in its graph record, the full window in its own.
struct MarkerOps {
  MarkerCCDFWnd* w;
  void computeGaussianCurveOp() { w->graph->computeGaussianCurve(w->graph); }
  void computeReferenceCurveOp() { w->graph->computeReferenceCurve(w->graph); }
  void readout(const float* pr, const int32_t* h, int m, int s) { w->updateReadout(w, pr, h, m, s, 0); }
};
struct FullOps {
  FullGraphCCDFWnd* w;
  void computeGaussianCurveOp() { w->computeGaussianCurve(w); }
  void computeReferenceCurveOp() { w->computeReferenceCurve(w); }
  void readout(const float* pr, const int32_t* h, int m, int s) { w->updateReadout(w, pr, h, m, s, 0); }
};

void setRightLabel(int16_t tag) { text(tag, "%.2fdB", model.ccdfFullScale); }

bool neitherChannelCan() { return !channelHasCcdfTrace(0) && !channelHasCcdfTrace(1); }

void frontPanelService() {
  if (fp2Handle == nullptr) return;
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
}

void restoreWindowFormats() {
  // Puts back the formats m_saveWindowFormats kept, both in the window table and in the state
  // parameter, so that the two agree.
  for (int i = 0; i < 2; ++i) {
    if (fpWindows != nullptr) fpWindows->windowFormat[i] = model.savedFormats[i];
    writeEnum(IST_disp_wind_form, i, model.savedFormats[i]);
  }
}

void readoutTexts(ccdfReadout* r) {
  for (int m = 0; m < 2; ++m) r->lastPower[m] = r->lastProbability[m] = 0.0f;
}

// ======== the marker window ========

void g_init(ccdfGraph* g, int16_t parent) {
  createMutexes();
  ccdfPlot* p = &g->p;
  buildPlot(p, parent, 30, 73, CCDF_MARKER_POINTS, 120, 20, 20);
}
void g_setMarkerPens(ccdfGraph* g, int active) { setMarkerPens(&g->p, active); }
void g_setMarkerTrace(ccdfGraph* g, uint32_t kind) {
  // CCDF_KIND_NONE is accepted and takes the trace away from the active marker; larger values are
  // refused.
  if (kind > CCDF_KIND_NONE) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  st(g->p.marker[ld(g->p.active) & 1].kind, kind);
}
void g_moveMarker(ccdfGraph*, int m, int key, const int32_t* heights, int fast) {
  // The move works on the display's marker window and not on the graph passed in, so nothing
  // happens until the display holds that window.
  if (m < 0 || m > 1 || markerWnd() == nullptr) return;
  moveMarker(viewOf(markerWnd()), m, key, heights, fast);
}
void g_computeReferenceCurve(ccdfGraph* g) { computeReference(&g->p); }
void g_computeGaussianCurve(ccdfGraph* g) { computeGaussian(&g->p); }

const ccdfGraph kGraphTemplate = {
    {0, 0, {}, {}, {}, 0, 0, CCDF_MARKER_POINTS,
     {{0, 0, 0, {'1', 0}, 0, 0, CCDF_KIND_NONE}, {0, 0, 0, {'2', 0}, 0, 0, CCDF_KIND_NONE}}, 0, {}},
    0, g_init, g_setMarkerPens, g_setMarkerTrace, g_moveMarker, g_computeReferenceCurve, g_computeGaussianCurve};

void m_setActiveMarker(MarkerCCDFWnd* w, int m) {
  activeMarker(viewOf(w), m, w->box[0][1], w->box[1][1]);
}

void m_reassignMarkers(MarkerCCDFWnd* w, uint32_t kind) {
  reassign(viewOf(w), kind);
  // A reassigned marker may follow another trace, so the active one is set again to bring the
  // statistic labels and pens into line.
  m_setActiveMarker(w, static_cast<int>(ld(w->graph->p.active) & 1));
}

void m_init(MarkerCCDFWnd* w) {
  createMutexes();
  {
    Lock l(ccdfgraphSem_ref);
    // Initialising the window forgets a stored reference. The mutexes must exist by now, which is
    // why createMutexes comes first.
    std::memset(&model.reference, 0, sizeof model.reference);
  }
  w->window = sarvek_createWindow(fpWindows->root, 0, 17, 236, 208);
  sarvek_background(w->window, 16);
  const int16_t win = w->window;
  w->graph->init(w->graph, win);
  static const struct {
    const char* s;
    int16_t x, y;
  } yl[] = {{"(%)", 7, 2},     {"    100", 1, 12},  {"     10", 3, 30}, {"      1", 6, 50},
            {"    0.1", 4, 70}, {"   0.01", 1, 90}, {" 0.001", 2, 110}, {"0.0001", 0, 128}};
  for (const auto& e : yl) label(win, e.x, e.y, e.s, 13);
  ccdfPlot* p = &w->graph->p;
  p->xLabelLeft = label(win, 30, 137, "0.0dB", 13);
  p->xLabelRight = label(win, 195, 137, "0.00dB", 13);
  // Replaces the placeholder text with the current full scale.
  setRightLabel(p->xLabelRight);
  w->graph->countLabel = label(win, 165, 3, "Elapsed Counts:", 2, true);
  ccdfReadout* r = &w->r;
  r->count = label(win, 170, 3, "0M", 2);
  static const int16_t rowPow[2] = {150, 180}, rowProb[2] = {164, 196};
  for (int m = 0; m < 2; ++m) {
    r->label[m] = label(win, 5, rowPow[m], m == 0 ? "1" : "2", 2);
    r->powLabel[m] = label(win, 44, rowPow[m], "Pow:", 2, true);
    r->probLabel[m] = label(win, 44, rowProb[m], " Prob:", 2, true);
    r->power[m] = label(win, 51, rowPow[m], "00.00dB", 2);
    r->probability[m] = label(win, 51, rowProb[m], "00.00%", 2);
  }
  r->deltaLabel[0] = label(win, 123, 151, "2-1", 13);
  r->deltaLabel[1] = label(win, 123, 162, "2-1", 13);
  label(win, 135, 151, "\\f7)\\f2 Pow:", 2);
  label(win, 135, 162, "\\f7)\\f2 Prob:", 2);
  r->deltaPower = label(win, 178, 150, "00.00dB", 2);
  r->deltaProbability = label(win, 178, 162, "00.0000%", 2);
  r->statLabel[0] = label(win, 123, 174, "Avg:", 2);
  r->statValue[0] = label(win, 178, 174, "00.00dBm", 2);
  r->statLabel[1] = label(win, 123, 185, "Pk:", 2);
  r->statValue[1] = label(win, 178, 185, "00.00dBm", 2);
  r->statLabel[2] = label(win, 123, 195, "Pk-Avg:", 2);
  r->statValue[2] = label(win, 183, 195, "0.00dB", 2);
  w->statBox[0] = frame(win, 119, 0, 236, -60, 9);
  w->statBox[1] = frame(win, 120, -1, 235, -59, 8);
  w->box[0][0] = frame(win, 2, -31, 117, -60, 9);
  w->box[0][1] = frame(win, 3, -32, 116, -59, 3);
  w->box[1][0] = frame(win, 2, 0, 117, -30, 9);
  w->box[1][1] = frame(win, 3, -1, 116, -29, 8);
  w->runStop = label(win, 205, 14, "!", 8);
  sarvek_pen(w->runStop, 12);
  sarvek_background(w->runStop, 50);
  readoutTexts(r);
  // The positions come from the state parameters, so markers start where they were last stored,
  // limited to this plot's width.
  for (int m = 0; m < 2; ++m) st(p->marker[m].x, clampX(viewOf(w), readX(viewOf(w), m)));
  sarvek_hide(w->window);
  st(w->visible, 0);
}

void m_hideAllLayers(ccdfPlot* p) {
  for (int k = 0; k < 4; ++k) hideLayer(p, k);
}

void m_toggleTrace(MarkerCCDFWnd* w, uint32_t kind);
int m_showChannelTrace(MarkerCCDFWnd* w, int ch, int on);

void m_show(MarkerCCDFWnd* w, FullGraphCCDFWnd* full, int channel) {
  ccdfPlot* p = &w->graph->p;
  display_hideMeasurementWindows(w->window);
  p->channel = static_cast<uint32_t>(channel);
  // All flags are cleared first, so that the toggles below can only switch traces on.
  for (auto& s : p->shown) st(s, 0);
  m_hideAllLayers(p);
  m_reassignMarkers(w, CCDF_KIND_NONE);
  const View v = viewOf(w);
  if (model.markerMoved && full != nullptr) {
    const View fv = viewOf(full);
    for (int m = 0; m < 2; ++m) {
      // Converts a full-graph position by 20 / 29, the ratio of the grid spacings, applied to the
      // tip and not the left edge: x = 87 has its tip at 90, which becomes 62, so x = 59.
      const int x = static_cast<int>((clampX(fv, readX(fv, m)) + 3) * 0.6896552) - 3;
      writeX(v, m, x);
    }
  }
  // One bit per trace: 1 and 2 for the channels, 4 for the Gaussian, 8 for the reference. Without
  // a full window both channels are assumed.
  const uint16_t bits = full != nullptr ? full->shownBits : 3;
  if (bits & 4) {
    w->toggleTrace(w, CCDF_KIND_GAUSS);
    model.gaussDirty = 1;
  }
  if (bits & 8) {
    w->toggleTrace(w, CCDF_KIND_REF);
    model.refDirty = 1;
  }
  for (int ch = 0; ch < 2; ++ch) {
    if (channelHasCcdfTrace(ch) && (bits & (1u << ch))) {
      w->showChannelTrace(w, ch, 1);
    } else {
      // Markers that followed a channel not shown now move to another trace.
      w->reassignMarkers(w, static_cast<uint32_t>(ch));
      writeBool(IST_ccdf_chan_trace_status, ch, false);
    }
  }
  // If the remembered set leaves the graph empty, each channel that can supply a trace is shown
  // instead.
  if (!(ld(p->shown[0]) || ld(p->shown[1]) || ld(p->shown[2]) || ld(p->shown[3])))
    for (int ch = 0; ch < 2; ++ch)
      if (channelHasCcdfTrace(ch)) w->showChannelTrace(w, ch, 1);
  w->reassignMarkers(w, CCDF_KIND_NONE);
  model.markerMoved = 0;
  sarvek_show(w->window);
  st(w->visible, 1);
}

void m_hide(MarkerCCDFWnd* w, int restore) {
  ccdfPlot* p = &w->graph->p;
  uint16_t bits = 0;
  for (int k = 0; k < 2; ++k)
    if (ld(p->shown[k])) bits |= static_cast<uint16_t>(1u << k);
  if (ld(p->shown[CCDF_KIND_GAUSS])) bits |= 4;
  if (ld(p->shown[CCDF_KIND_REF])) bits |= 8;
  // The set of shown traces is handed over in the full window's record, where f_show and the next
  // m_show find it. It must be collected before the flags are cleared below.
  if (FullGraphCCDFWnd* f = fullWnd()) f->shownBits = bits;
  for (auto& s : p->shown) st(s, 0);
  m_hideAllLayers(p);
  sarvek_hide(w->window);
  // Pending curve requests are dropped with the traces; whichever window is shown next sets them
  // again for the traces it shows.
  model.gaussDirty = model.refDirty = 0;
  st(w->visible, 0);
  // With restore 0 the measurement windows stay hidden and the saved formats untouched, which
  // suits a change to the other CCDF window.
  if (restore) {
    display_restoreMeasurementWindows();
    restoreWindowFormats();
    writeBool(IST_ccdf_chan_trace_status, 0, false);
    writeBool(IST_ccdf_chan_trace_status, 1, false);
  }
}

void m_updateReadout(MarkerCCDFWnd* w, const float* probs, const int32_t* heights, int m, int source, int withStats) {
  updateReadout(viewOf(w), probs, heights, m, source, withStats, w, nullptr);
}

void m_setActiveMarkerTrace(MarkerCCDFWnd* w, uint32_t kind) {
  w->graph->setMarkerTrace(w->graph, kind);
  // The curve is requested again so that the next update places the marker on it, provided the
  // trace is shown.
  if (kind == CCDF_KIND_REF) model.refDirty = 1;
  if (kind == CCDF_KIND_GAUSS) model.gaussDirty = 1;
  w->setActiveMarker(w, static_cast<int>(ld(w->graph->p.active) & 1));
}

void m_toggleTrace(MarkerCCDFWnd* w, uint32_t kind) {
  ccdfPlot* p = &w->graph->p;
  switch (kind) {
    case CCDF_KIND_A:
    case CCDF_KIND_B: {
      const int ch = static_cast<int>(kind);
      if (!channelHasCcdfTrace(ch)) break;
      const int on = ld(p->shown[ch]) ? 0 : 1;
      w->showChannelTrace(w, ch, on);
      // The flag is read back instead of storing the requested value, because showChannelTrace can
      // refuse.
      writeBool(IST_ccdf_chan_trace_status, ch, ld(p->shown[ch]) != 0);
      break;
    }
    case CCDF_KIND_GAUSS:
      // The flag changes before reassignMarkers runs, since that function picks a marker's new
      // trace from the flags.
      st(p->shown[CCDF_KIND_GAUSS], ld(p->shown[CCDF_KIND_GAUSS]) ? 0 : 1);
      if (ld(p->shown[CCDF_KIND_GAUSS])) {
        w->reassignMarkers(w, CCDF_KIND_NONE);
        showLayer(p, CCDF_KIND_GAUSS);
        writeBool(IST_gauss_trace_state, 0, true);
      } else {
        w->reassignMarkers(w, CCDF_KIND_GAUSS);
        hideLayer(p, CCDF_KIND_GAUSS);
        writeBool(IST_gauss_trace_state, 0, false);
      }
      model.gaussDirty = ld(p->shown[CCDF_KIND_GAUSS]);
      break;
    case CCDF_KIND_REF:
      if (ld(p->shown[CCDF_KIND_REF])) {
        st(p->shown[CCDF_KIND_REF], 0);
        w->reassignMarkers(w, CCDF_KIND_REF);
        hideLayer(p, CCDF_KIND_REF);
        writeBool(IST_ref_trace_state, 0, false);
        model.refDirty = 0;
      } else if (!readBool(IST_ref_trace_status, 0)) {
        // With no reference stored, the caller's task waits 200 ticks while the message is up,
        // then leaves without changing the trace or servicing the front panel.
        requestPopUp(6, kNoRefText);
        taskDelay(kNoRefTicks);
        restorePopUpArea();
        return;
      } else {
        model.refDirty = 1;
        writeBool(IST_ref_trace_state, 0, true);
        st(p->shown[CCDF_KIND_REF], 1);
        w->reassignMarkers(w, CCDF_KIND_NONE);
        showLayer(p, CCDF_KIND_REF);
      }
      break;
    default:
      handle_assert_error("0", kSource, __LINE__);
      return;
  }
  frontPanelService();
}

int m_isTraceShown(MarkerCCDFWnd* w, uint32_t kind) { return kind < 4 && ld(w->graph->p.shown[kind]) ? 1 : 0; }

void m_update(MarkerCCDFWnd* w) {
  const View v = viewOf(w);
  // Channels are drawn on each call, the two computed curves only when requested. A channel that
  // has no new data keeps its old picture.
  for (int ch = 0; ch < 2; ++ch)
    if (ld(v.p->shown[ch])) drawChannel(v, ch, w, nullptr);
  MarkerOps ops{w};
  drawPending(&ops, v, CCDF_KIND_GAUSS);
  drawPending(&ops, v, CCDF_KIND_REF);
}

void m_moveActiveMarker(MarkerCCDFWnd* w, int key, int fast) { moveActive(viewOf(w), key, fast, w, nullptr); }

int m_showChannelTrace(MarkerCCDFWnd* w, int ch, int on) {
  if (ch < 0 || ch > 1) return 0;
  ccdfPlot* p = &w->graph->p;
  // Switching a trace off when neither channel can supply one closes the whole window and returns
  // to the initial menu. The result is 0, as for a refused request.
  if (!on && neitherChannelCan()) {
    w->hide(w, 1);
    if (display != nullptr) display_returnToInitialMenu(display);
    return 0;
  }
  if (on && !channelHasCcdfTrace(ch)) return 0;
  st(p->shown[ch], on ? 1 : 0);
  if (on) {
    showLayer(p, ch);
    // Showing gives the trace to markers without one, and hiding moves the markers that were on
    // it. Both need the flag set above.
    w->reassignMarkers(w, CCDF_KIND_NONE);
  } else {
    hideLayer(p, ch);
    w->reassignMarkers(w, static_cast<uint32_t>(ch));
  }
  writeBool(IST_ccdf_chan_trace_status, ch, on != 0);
  return 1;
}

void m_setFullScale(MarkerCCDFWnd* w, FullGraphCCDFWnd* full, int fromState) {
  if (!fromState) {
    // The parameter holds a thousandth of the full scale: 50 dB is stored as 0.05.
    writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, static_cast<double>(model.ccdfFullScale) / 1000.0);
    return;
  }
  const double fs = readState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.05) * 1000.0;
  // A scale that is not a positive number keeps the one shown.
  if (fs > 0.0 && std::isfinite(fs) && fs < 1e6) model.ccdfFullScale = static_cast<float>(fs);
  setRightLabel(w->graph->p.xLabelRight);
  // A hidden full graph is skipped, since f_show writes this label from the current scale anyway.
  if (full != nullptr && ld(full->visible)) setRightLabel(full->p.xLabelRight);
  // Both computed curves depend on the dB per column and must be made again; channel curves pick
  // up the new scale at their next draw.
  model.gaussDirty = model.refDirty = 1;
}

void m_setRunStop(MarkerCCDFWnd* w, int state) {
  // Other values are ignored. A valid one is kept in step in the state parameter, the model, both
  // windows' symbols and the tables.
  if (state != 0 && state != 1) return;
  writeEnum(IST_CCDF_runStop, 0, state);
  sarvek_reDrawText(w->runStop, state ? "!" : "(");
  model.runState = static_cast<uint32_t>(state);
  if (FullGraphCCDFWnd* f = fullWnd()) f->setRunStopSymbol(f, state);
  ccdfTables_refreshRunStop();
}

int m_storeReference(MarkerCCDFWnd*, int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr || channels[ch]->ccdfCtrl == nullptr) return 0;
  CCDFCtrl* ctrl = channels[ch]->ccdfCtrl;
  static float probs[CCDF_REF_POINTS];  // only the storing task writes it
  const float fs = model.ccdfFullScale;
  // The curve is fetched before the lock is taken, so a failed request leaves the previous
  // reference untouched and the lock is held just for the copying.
  if (!ctrl->genCCDFTraceData(false, probs, CCDF_REF_POINTS, fs)) return 0;
  CCDFCtrl::resultsTable_t t{};
  ctrl->getCDDFTableData(false, &t);
  {
    Lock l(ccdfgraphSem_ref);
    savedReferenceTrace& r = model.reference;
    std::memcpy(r.probabilities, probs, sizeof r.probabilities);
    r.peak = t.peak;
    r.average = t.average;
    r.peakToAverage = t.peakToAverage;
    // The scale at storing time is kept with the points, because computeReference needs it to find
    // the power of each.
    r.span = fs;
    r.samplesMillions = static_cast<int32_t>(static_cast<unsigned long long>(t.samplesCounted) / 1000000ull);
  }
  model.refDirty = 1;
  // This status is what allows m_toggleTrace to show the reference instead of the message.
  writeBool(IST_ref_trace_status, 0, true);
  return 1;
}

void m_saveWindowFormats(MarkerCCDFWnd*) {
  if (fpWindows == nullptr) return;
  for (int i = 0; i < 2; ++i) model.savedFormats[i] = fpWindows->windowFormat[i];
}

void m_setMarkerByProbability(MarkerCCDFWnd* w, float percent, int m) {
  const View v = viewOf(w);
  int x = 0;
  if (!markerXForProbability(v, percent, m, &x)) return;
  writeX(v, m, x);
  // The x just stored lies one column right of the goal, and this left step corrects it while
  // redrawing the active marker. For a target column of 27 the stored x is 25 and the step gives
  // 24, whose tip is at 27.
  w->moveActiveMarker(w, CCDF_KEY_LEFT, 0);
}

savedReferenceTrace m_getSavedReference(MarkerCCDFWnd*) {
  Lock l(ccdfgraphSem_ref);
  // Returns a copy made under the lock, so the caller can use it while a new reference is being
  // stored.
  return model.reference;
}

void m_resetCcdfDisplay(MarkerCCDFWnd* w, FullGraphCCDFWnd* full) {
  // The parameter must be written first, as setFullScale with fromState 1 takes the scale from it:
  // 0.05 gives 50 dB.
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.05);
  w->setFullScale(w, full, 1);
  ccdfPlot* p = &w->graph->p;
  st(p->shown[CCDF_KIND_GAUSS], 0);
  st(p->shown[CCDF_KIND_REF], 0);
  hideLayer(p, CCDF_KIND_GAUSS);
  hideLayer(p, CCDF_KIND_REF);
  // The flags are already cleared, so markers on these two traces move to a shown channel or lose
  // their trace.
  w->reassignMarkers(w, CCDF_KIND_GAUSS);
  w->reassignMarkers(w, CCDF_KIND_REF);
  writeBool(IST_gauss_trace_state, 0, false);
  writeBool(IST_ref_trace_state, 0, false);
  // Cancels the requests setFullScale made above, since both curves are now hidden.
  model.gaussDirty = model.refDirty = 0;
  // The next show starts with both channels and neither computed curve.
  if (full != nullptr) full->shownBits = 3;
}

void m_runStateChanged(MarkerCCDFWnd* w, int ch, int running) {
  if (ch < 0 || ch > 1) return;
  ccdfTables_runStateChanged(ch, running != 0);
  FullGraphCCDFWnd* f = fullWnd();
  if (!running) {
    // True when exactly one channel is shown. With both or none on display, a channel that stops
    // leaves the symbol and the run state as they are.
    const auto oneChannel = [](const ccdfPlot* p) { return (ld(p->shown[0]) != 0) != (ld(p->shown[1]) != 0); };
    bool stop = false;
    if (ld(w->visible) && oneChannel(&w->graph->p)) {
      sarvek_reDrawText(w->runStop, "(");
      stop = true;
    }
    if (f != nullptr && ld(f->visible) && oneChannel(&f->p)) {
      f->setRunStopSymbol(f, 0);
      stop = true;
    }
    if (stop) {
      model.runState = 0;
      writeEnum(IST_CCDF_runStop, 0, 0);
    }
  } else {
    // A start, unlike a stop, marks both windows as running whatever they show.
    sarvek_reDrawText(w->runStop, "!");
    if (f != nullptr) f->setRunStopSymbol(f, 1);
    model.runState = 1;
    writeEnum(IST_CCDF_runStop, 0, 1);
  }
}

// The initialisers are positional, so they must stay in the order of the record's members; a
// function pointer out of place with a matching type would go unnoticed.
const MarkerCCDFWnd kMarkerTemplate = {
    0, 0, {}, {}, 0, nullptr, {},
    m_init, m_show, m_hide, m_updateReadout, m_setActiveMarkerTrace, m_toggleTrace, m_isTraceShown, m_update,
    m_moveActiveMarker, m_setActiveMarker, m_showChannelTrace, m_setFullScale, m_reassignMarkers, m_setRunStop,
    m_storeReference, m_saveWindowFormats, m_setMarkerByProbability, m_getSavedReference, m_resetCcdfDisplay,
    m_runStateChanged};

// ======== the full-screen graph ========

void f_setMarkerPens(FullGraphCCDFWnd* w, int active) { setMarkerPens(&w->p, active); }
void f_moveMarker(FullGraphCCDFWnd* w, int m, int key, const int32_t* heights, int fast) {
  if (m < 0 || m > 1) return;
  moveMarker(viewOf(w), m, key, heights, fast);
}

void f_init(FullGraphCCDFWnd* w) {
  createMutexes();
  w->window = sarvek_createWindow(fpWindows->root, 0, 16, 320, 208);
  sarvek_background(w->window, 16);
  const int16_t win = w->window;
  // Ten grid spacings of 29 pixels make the plot 290 wide, against 200 in the marker window, which
  // is where the 1.45 in f_show comes from.
  buildPlot(&w->p, win, 29, 27, CCDF_FULL_POINTS, 180, 29, 30);
  static const struct {
    const char* s;
    int16_t x, y;
  } yl[] = {{"    100", 1, 0},  {"%", 1, 0},        {"     10", 3, 28}, {"      1", 6, 57},
            {"    0.1", 4, 87}, {"   0.01", 1, 118}, {" 0.001", 2, 148}, {"0.0001", 0, 175}};
  for (const auto& e : yl) label(win, e.x, e.y, e.s, 13);
  w->p.xLabelLeft = label(win, 30, 182, "0.0dB", 13);
  w->p.xLabelRight = label(win, 285, 182, "0.00dB", 13);
  ccdfReadout* r = &w->r;
  static const int16_t col[2] = {4, 74};
  for (int m = 0; m < 2; ++m) {
    r->label[m] = label(win, col[m], 192, m == 0 ? "1" : "2", 2);
    r->power[m] = label(win, static_cast<int16_t>(col[m] + 7), 200, "00.00dB", 2);
    r->probability[m] = label(win, static_cast<int16_t>(col[m] + 7), 210, "00.00%", 2);
  }
  sarvek_pen(r->label[0], 255);
  r->statLabel[0] = label(win, 143, 195, "Avg:", 2);
  r->statValue[0] = label(win, 182, 195, "00.00dBm", 2);
  r->statLabel[1] = label(win, 143, 210, "Pk:", 2);
  r->statValue[1] = label(win, 178, 210, "00.00dBm", 2);
  r->statLabel[2] = label(win, 250, 195, "Pk-Avg:", 2);
  r->statValue[2] = label(win, 250, 210, "00.00dB", 2);
  w->outerBox[0] = frame(win, 0, 14, 70, -17, 9);
  w->innerBox[0] = frame(win, 1, 13, 69, -16, 3);
  w->outerBox[1] = frame(win, 71, 14, 140, -17, 9);
  w->innerBox[1] = frame(win, 72, 13, 139, -16, 8);
  w->statBox[0] = frame(win, 141, 14, 318, -17, 9);
  w->statBox[1] = frame(win, 142, 13, 317, -16, 8);
  w->runStop = label(win, 271, 2, "!", 8);
  sarvek_pen(w->runStop, 12);
  sarvek_background(w->runStop, 50);
  readoutTexts(r);
  for (int m = 0; m < 2; ++m) st(w->p.marker[m].x, clampX(viewOf(w), readX(viewOf(w), m)));
  sarvek_hide(w->window);
  st(w->visible, 0);
}

void f_show(FullGraphCCDFWnd* w, MarkerCCDFWnd* from, fp_windows* fp, int channel) {
  ccdfPlot* p = &w->p;
  display_hideMeasurementWindows(w->window);
  for (int k = 0; k < 4; ++k) hideLayer(p, k);
  for (int m = 0; m < 2; ++m) {
    sarvek_hide(p->marker[m].window);
    sarvek_hide(p->marker[m].label);
  }
  for (auto& s : p->shown) st(s, 0);
  p->channel = static_cast<uint32_t>(channel);
  const View v = viewOf(w);
  uint16_t bits = w->shownBits;
  if (from != nullptr) {
    ccdfPlot* mp = &from->graph->p;
    if (model.markerMoved) {
      const View mv = viewOf(from);
      // The inverse of the conversion in m_show, again applied to the tip: x = 59 has its tip at
      // 62, 62 * 1.45 = 89.9 is cut to 89, and x becomes 86. The round trip can lose a column.
      for (int m = 0; m < 2; ++m) writeX(v, m, static_cast<int>((clampX(mv, readX(mv, m)) + 3) * 1.45) - 3);
      // Cleared so that positions are converted once per move; repeated conversions would let the
      // markers drift through rounding.
      model.markerMoved = 0;
    }
    // The markers keep the traces they followed in the marker window.
    for (int m = 0; m < 2; ++m) st(p->marker[m].kind, ld(mp->marker[m].kind));
    bits = w->shownBits;
  }
  for (int k : {CCDF_KIND_GAUSS, CCDF_KIND_REF})
    if (bits & (1u << k)) {
      st(p->shown[k], 1);
      for (int m = 0; m < 2; ++m) sarvek_show(p->marker[m].label);
      (k == CCDF_KIND_GAUSS ? model.gaussDirty : model.refDirty) = 1;
      showLayer(p, k);
    }
  // Set before the channels are shown because showChannelTrace stops early for a window that is
  // not visible.
  st(w->visible, 1);
  // Channel B goes first on purpose of the marker order: showing a channel reassigns its markers
  // to the first shown trace, so with A already shown a marker on B would jump to A.
  if (bits & 2) w->showChannelTrace(w, 1, 1);
  if (bits & 1) w->showChannelTrace(w, 0, 1);
  if ((bits & 0xF) == 0) {
    w->showChannelTrace(w, 1, 1);
    w->showChannelTrace(w, 0, 1);
  }
  setRightLabel(p->xLabelRight);
  if (fp != nullptr) {
    // These two texts live in windows of fp, not in this one, so they are created at the first
    // show and afterwards just shown and hidden.
    if (w->statusText == 0) {
      w->statusText = sarvek_drawTextFont(fp->statusStrip, 145, 12, " ", LEFT_BOTTOM, LEFT_TOP, 2);
      w->r.count = sarvek_drawTextFont(fp->cornerTop, 2, 12, "0M", LEFT_BOTTOM, LEFT_TOP, 2);
    } else {
      sarvek_show(w->statusText);
      sarvek_show(w->r.count);
    }
  }
  w->reassignMarkers(w, CCDF_KIND_NONE);
  w->setActiveMarker(w, static_cast<int>(ld(p->active) & 1));
  sarvek_show(w->window);
  st(w->visible, 1);
}

void f_hide(FullGraphCCDFWnd* w, int restore) {
  ccdfPlot* p = &w->p;
  uint16_t bits = 0;
  for (int k = 0; k < 4; ++k)
    if (ld(p->shown[k])) bits |= static_cast<uint16_t>(1u << k);
  // Saved before the flags are cleared, so that either window can show the same traces next time.
  w->shownBits = bits;
  for (int ch = 0; ch < 2; ++ch)
    if (ld(p->shown[ch])) {
      st(p->shown[ch], 0);
      hideLayer(p, ch);
      writeBool(IST_ccdf_chan_trace_status, ch, false);
    }
  hideLayer(p, CCDF_KIND_GAUSS);
  hideLayer(p, CCDF_KIND_REF);
  for (int m = 0; m < 2; ++m) sarvek_hide(p->marker[m].label);
  sarvek_hide(w->statusText);
  sarvek_hide(w->r.count);
  sarvek_hide(w->window);
  for (auto& s : p->shown) st(s, 0);
  st(w->visible, 0);
  if (restore) {
    display_restoreMeasurementWindows();
    restoreWindowFormats();
    writeBool(IST_ccdf_chan_trace_status, 0, false);
    writeBool(IST_ccdf_chan_trace_status, 1, false);
  }
}

void f_updateReadout(FullGraphCCDFWnd* w, const float* probs, const int32_t* heights, int m, int source, int withStats) {
  updateReadout(viewOf(w), probs, heights, m, source, withStats, nullptr, w);
}

void f_update(FullGraphCCDFWnd* w) {
  const View v = viewOf(w);
  for (int ch = 0; ch < 2; ++ch)
    if (ld(v.p->shown[ch])) drawChannel(v, ch, nullptr, w);
  FullOps ops{w};
  drawPending(&ops, v, CCDF_KIND_GAUSS);
  drawPending(&ops, v, CCDF_KIND_REF);
}

void f_moveActiveMarker(FullGraphCCDFWnd* w, int key, int fast) { moveActive(viewOf(w), key, fast, nullptr, w); }

void f_setActiveMarker(FullGraphCCDFWnd* w, int m) { activeMarker(viewOf(w), m, w->innerBox[0], w->innerBox[1]); }

int f_showChannelTrace(FullGraphCCDFWnd* w, int ch, int on) {
  if (ch < 0 || ch > 1) return 0;
  ccdfPlot* p = &w->p;
  if (!on && neitherChannelCan()) {
    // With no channel able to supply a trace the window closes itself: the strips and the
    // display's width flag are put back around the hide call before the initial menu returns.
    if (fpWindows != nullptr) sarvek_hide(fpWindows->cornerTop);
    if (display != nullptr) display->fullWidthOpen = 0;
    w->hide(w, 1);
    if (fpWindows != nullptr) sarvek_show(fpWindows->bottomStrip);
    if (display != nullptr) display_returnToInitialMenu(display);
    return 0;
  }
  if (on && !channelHasCcdfTrace(ch)) return 0;
  // Recorded even while the window is hidden, so the channel appears at the next show although
  // this call then returns 0.
  if (on) w->shownBits = static_cast<uint16_t>(w->shownBits | (1u << ch));
  if (!ld(w->visible)) return 0;
  // Layers and the state parameter are touched only on a real change; the markers are reassigned
  // in either case.
  if ((ld(p->shown[ch]) != 0) != (on != 0)) {
    st(p->shown[ch], on ? 1 : 0);
    if (on) showLayer(p, ch);
    else hideLayer(p, ch);
    writeBool(IST_ccdf_chan_trace_status, ch, on != 0);
  }
  if (on) w->reassignMarkers(w, CCDF_KIND_NONE);
  w->reassignMarkers(w, static_cast<uint32_t>(ch));
  return 1;
}

void f_reassignMarkers(FullGraphCCDFWnd* w, uint32_t kind) { reassign(viewOf(w), kind); }

void f_setRunStopSymbol(FullGraphCCDFWnd* w, int state) {
  if (state == 1) sarvek_reDrawText(w->runStop, "!");
  if (state == 0) sarvek_reDrawText(w->runStop, "(");
}

void f_computeReferenceCurve(FullGraphCCDFWnd* w) { computeReference(&w->p); }
void f_computeGaussianCurve(FullGraphCCDFWnd* w) { computeGaussian(&w->p); }

void f_setMarkerByProbability(FullGraphCCDFWnd* w, float percent, int m) {
  const View v = viewOf(w);
  int x = 0;
  if (!markerXForProbability(v, percent, m, &x)) return;
  writeX(v, m, x);
  // As in the marker window, the left step takes off the last of the three columns between the
  // triangle's edge and its tip, and redraws the marker.
  w->moveActiveMarker(w, CCDF_KEY_LEFT, 0);
}

// Positional like the marker template. The 3 is the initial shownBits, both channels, and the two
// markers start without a trace.
const FullGraphCCDFWnd kFullTemplate = {
    0, {}, {}, {}, 0, 3,
    {0, 0, {}, {}, {}, 0, 0, CCDF_FULL_POINTS,
     {{0, 0, 0, {'1', 0}, 0, 0, CCDF_KIND_NONE}, {0, 0, 0, {'2', 0}, 0, 0, CCDF_KIND_NONE}}, 0, {}},
    0, 0, {},
    f_init, f_setMarkerPens, f_moveMarker, f_show, f_hide, f_updateReadout, f_update, f_moveActiveMarker,
    f_setActiveMarker, f_showChannelTrace, f_reassignMarkers, f_setRunStopSymbol, f_computeReferenceCurve,
    f_computeGaussianCurve, f_setMarkerByProbability};

}  // namespace

bool channelHasCcdfTrace(int ch) {
  // All conditions must hold at the moment of the call: a valid channel with a sensor of the right
  // kind and type, a suitable speed setting and the matching acquisition mode. Callers ask again
  // each time because these settings can change.
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return false;
  const sensor* s = channels[ch]->sensorRecord;
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM || s->type.load() != SENSOR_QUIGGLE) return false;
  if (readEnum(IST_sense_speed, ch) == 2) return false;
  return trigger_getAcquisitionMode(ch) == 2;
}

int32_t ccdf_heightOf(float percent, int points) {
  const bool full = points == CCDF_FULL_POINTS;
  const int32_t top = full ? 180 : 120;
  // The logarithm needs a positive argument; the negated test also sends a value that is not a
  // number to the bottom line.
  if (!(percent > 0.0f)) return 0;
  // A logarithmic axis with 30 or 20 pixels per decade, running from 0.0001 % at height 0 to 100 %
  // at the top. For 1 % the logarithm is 0, giving 120 in the full graph and 80 in the marker
  // window.
  const double h = full ? 30.0 * std::log10(static_cast<double>(percent)) + 120.0
                        : 20.0 * std::log10(static_cast<double>(percent)) + 80.0;
  if (h <= 0.0) return 0;
  if (h >= top) return top;
  return static_cast<int32_t>(h);
}

MarkerCCDFWnd* ccdf_markerWindow() { return markerWnd(); }
FullGraphCCDFWnd* ccdf_fullWindow() { return fullWnd(); }

float ccdf_fullScale() { return model.ccdfFullScale; }
uint32_t ccdf_runState() { return model.runState; }
// Points into the shared model and not to a copy, so the contents change when either window
// computes the curve again.
const int32_t* ccdf_heights(uint32_t kind) { return heightsOf(kind); }
const float* ccdf_probabilities(uint32_t kind) { return probsOf(kind); }

void ccdf_markerReading(bool full, int m, float* power, float* probability) {
  *power = 0.0f;
  *probability = 0.0f;
  if (m < 0 || m > 1) return;
  const ccdfReadout* r = nullptr;
  // There is no fallback to the other window here: if the one asked for does not exist, both
  // results stay 0.
  if (full && fullWnd() != nullptr) r = &fullWnd()->r;
  if (!full && markerWnd() != nullptr) r = &markerWnd()->r;
  if (r == nullptr) return;
  Lock l(ccdfgraphDataAccessSem);
  *power = r->lastPower[m];
  *probability = r->lastProbability[m];
}

MarkerCCDFWnd* MarkerCCDFWnd_create() {
  // Plain storage filled by copying the template. The form that does not throw is used so that a
  // failed allocation reaches the null test and its assertion.
  auto* w = static_cast<MarkerCCDFWnd*>(::operator new(sizeof(MarkerCCDFWnd), std::nothrow));
  if (w == nullptr) {
    handle_assert_error("marker_ccddf_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  *w = kMarkerTemplate;
  auto* g = static_cast<ccdfGraph*>(::operator new(sizeof(ccdfGraph), std::nothrow));
  if (g == nullptr) {
    handle_assert_error("cur_ccddf_inst != NULL", kSource, __LINE__);
    ::operator delete(w);
    return nullptr;
  }
  *g = kGraphTemplate;
  w->graph = g;
  createMutexes();
  // The parameter and the model start from the same 50 dB, so a later setFullScale from the state
  // changes nothing by itself.
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 50.0 / 1000.0);
  model.ccdfFullScale = 50.0f;
  // The calls the channels' side makes reach the display's windows from now on.
  static const CcdfWindowCalls calls{ccdfMarkerWindow_selectMarker, ccdfMarkerWindow_setXScale, ccdfMarkerWindow_reset};
  // Published with release order after the table is built, so a task that loads the pointer with
  // acquire order sees its functions filled in. The table is static and outlives the window.
  ccdfWindowCalls.store(&calls, std::memory_order_release);
  return w;
}

void MarkerCCDFWnd_delete(MarkerCCDFWnd* w) {
  // The window owns its graph record, which goes first because its address is kept in the window.
  // The null test is needed since that address is read from w.
  if (w == nullptr) return;
  ::operator delete(w->graph);
  ::operator delete(w);
}

FullGraphCCDFWnd* FullGraphCCDFWnd_create() {
  auto* w = static_cast<FullGraphCCDFWnd*>(::operator new(sizeof(FullGraphCCDFWnd), std::nothrow));
  if (w == nullptr) {
    handle_assert_error("full_ccddf_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  *w = kFullTemplate;
  createMutexes();
  return w;
}

// There is no separate graph record to free here, as the plot is part of the window; a null
// pointer is accepted by operator delete.
void FullGraphCCDFWnd_delete(FullGraphCCDFWnd* w) { ::operator delete(w); }
