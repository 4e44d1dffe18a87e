/*
 * Creates the window records that show a power reading as digits, as a needle on a scale or as a
 * half-height number, and turns raw readings into number and unit text. A record is a struct of
 * function pointers: its creator copies a shared template, then installs the common operations and
 * those of the kind. Build must run before the other operations, because it makes the views and
 * text items they redraw. A reading passes from update through fetchPowerReading, which takes
 * unit, resolution and mode from the state tables, into the text items. Two frames are cached here
 * and shared between positions.
 */
#include "src/display/measwnd.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/iconfactory.h"
#include "src/display/measwnd_kit.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/meas/calculate.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/display/tamselScreens/PowerAppParams.h"

const char* const trigSourLabel[3] = {"A", "B", "E"};
const char* const trigSlopeLabel[3] = {"'", "&", "+"};

namespace {

// Marker value of a reading: the negative one prints as dashes, the positive one as 999.99. It is
// compared with ==, so it must arrive here without any scaling or rounding.
constexpr double kMark = 9.91e37;
const char* const kShortLabels[4] = {"Avg", "Peak", "Pk-Avg", "Min"};
const char* const kLongLabels[4] = {"Average", "Peak", "Peak to Average", "Minimum"};
// The index is the item number that showItem, hideItem and setItemText take. Entry 7 is the slope
// glyph, the one item drawn in font 8 and the one that can be animated.
const char* const kItemTexts[MEASWND_ITEMS] = {"50.0MHz",   "Dty\nCyc",  "Rng\nHld", "Ofs", "Rel",
                                               "Over\nLmt", "Undr\nLmt", "'",        "A"};

measWnd* measWndSingleton = nullptr;
// Tag 0 means that the frame has not been created yet; measWnd_frame fills the entry on demand.
int16_t frames[2] = {0, 0};
// The bevel of each frame: a dark top-left edge and a light bottom-right edge.
int16_t upperFrameTopLeft = 0, upperFrameBottomRight = 0;
int16_t lowerFrameTopLeft = 0, lowerFrameBottomRight = 0;

// ---- state reads ----
int32_t enumOf(const Is_IdStruct* d, int element) { return readEnum(d, element); }
double doubleOf(const Is_IdStruct* d, int element) { return readState<double>(d, element, nox_F64, 0.0); }

// ---- drawing helpers ----
int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int font) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, ref, anchor,
                             static_cast<INT16>(font));
}
// A view starts hidden, so building a window changes nothing visible until one of its views is
// shown.
int16_t view(int16_t parent, int x, int y, int w, int h) {
  const int16_t t = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y),
                                        static_cast<INT16>(w), static_cast<INT16>(h));
  sarvek_background(t, 16);
  sarvek_hide(t);
  return t;
}
int16_t fullView(int16_t frame) { return view(frame, 1, 1, 235, 102); }
// The upper half starts at 52 = 1 + 51, right where the lower one ends, so two halves fill the
// same 102 rows as one full view.
int16_t halfView(int16_t frame, bool upper) { return view(frame, 1, upper ? 52 : 1, 235, 51); }

int16_t vectors(int16_t parent, const DsVector* v, int n) {
  const int16_t t = drawVectors(parent, v, static_cast<INT16>(n));
  sarvek_pen(t, 20);
  return t;
}
// Read as relative steps, the strokes move one column left each time and pull in by 2 at both
// ends, giving lengths 100, 96, 92 and 88, so the edge of the bar is tapered.
const DsVector kFullBar[8] = {{234, 1, 3},  {0, -100, 2}, {-1, 2, 3}, {0, 96, 2},
                              {-1, -2, 3}, {0, -92, 2},  {-1, 2, 3}, {0, 88, 2}};
const DsVector kHalfBar[13] = {{234, 1, 3},  {0, -50, 2}, {-1, 2, 3},   {0, 46, 2}, {-1, -2, 3},
                               {0, -42, 2}, {-1, 2, 3},  {0, 38, 2},   {-1, -2, 3}, {0, 105, 2},
                               {-235, 0, 2}, {1, -2, 3}, {233, 0, 2}};
int16_t selectBar(int16_t parent) { return vectors(parent, kFullBar, 8); }
int16_t halfSelectBar(int16_t parent) { return vectors(parent, kHalfBar, 13); }

// A negative pen leaves the pen of the new line as it is.
int16_t polyline(int16_t parent, std::initializer_list<DsPoint> points, int pen) {
  const int16_t t = sarvek_drawLines(parent, points.begin(), static_cast<INT16>(points.size()));
  if (pen >= 0) sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}

// Copies at most size - 1 characters and terminates.
void copyCut(char* dst, size_t size, const char* src) {
  // The terminator is written even when nothing was copied, so size must be at least 1.
  size_t i = 0;
  for (; i + 1 < size && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

// Positions 0 and 2 belong to frame 0, positions 1 and 3 to frame 1. The same index also selects
// the meter limits and the trace feed, so those are shared by both positions of a frame.
int frameOf(int position) { return (position == 0 || position == 2) ? 0 : 1; }

void fail0() { handle_assert_error("0", "display/measwnd", __LINE__); }

// ---- base no-ops ----
void basePlace(measWnd* w, uint32_t position, uint8_t) {
  // The position is stored even if it lies beyond the window table; only the table entry is
  // skipped in that case.
  w->position = position;
  // Published atomically: tasks marking window items look the windows up without the layout lock.
  if (display != nullptr && position < NUMBER_OF_WINDOWS)
    std::atomic_ref<measWnd*>(display->measWnd[position]).store(w);
}
// These fill the template's operations, so a caller can invoke them on a kind that does not
// implement them. The expanded window, for example, keeps the empty highlight.
void noMode(measWnd*, int) {}
void noUpdate(measWnd*, double, uint8_t) {}
void noArgs(measWnd*) {}
void noError(measWnd*, const char*, const char*) {}
void noItemText(measWnd*, int, const char*) {}

const measWnd kBaseTemplate = {MEASWND_DUMMY, 0, 0, 0, 0, 0, 0, 0, 0,
                               basePlace, noMode, noMode, noUpdate, noArgs, noError, noArgs,
                               noArgs, noMode, noArgs, noMode, noMode, noItemText, noMode};

// ---- common operations ----
void commonShow(measWnd* w, int mode) {
  // Modes 0 and 1 switch between the main and the error view and remember the choice without
  // touching the frame. Mode 2 brings back the remembered view together with its frame.
  switch (mode) {
    case 0:
      sarvek_hide(w->errorView);
      sarvek_show(w->mainView);
      w->currentView = w->mainView;
      break;
    case 1:
      sarvek_hide(w->mainView);
      sarvek_show(w->errorView);
      w->currentView = w->errorView;
      break;
    case 2:
      sarvek_show(w->currentView);
      sarvek_show(w->frameTag);
      break;
    default:
      fail0();
  }
}

void commonHide(measWnd* w, int mode) {
  // Hiding one view means showing the other, so hide with mode 0 has the effect of show with mode
  // 1. The whole window goes away with mode 3, not 2; currentView is kept, so that show with mode
  // 2 later restores the same view.
  switch (mode) {
    case 0:
      sarvek_hide(w->mainView);
      sarvek_show(w->errorView);
      w->currentView = w->errorView;
      break;
    case 1:
      sarvek_hide(w->errorView);
      sarvek_show(w->mainView);
      w->currentView = w->mainView;
      break;
    case 3:
      sarvek_hide(w->currentView);
      sarvek_hide(w->frameTag);
      break;
    default:
      fail0();
  }
}

void commonSetError(measWnd* w, const char* symbol, const char* message) {
  // Only the texts change here. Switching to the error view is a separate show call, which
  // showByCondition makes after this one so that the view appears with the new message.
  sarvek_reDrawText(w->errorSymbol, symbol);
  sarvek_reDrawText(w->errorText, message);
}

void commonPlace(measWnd* w, uint32_t position, uint8_t showNow) {
  basePlace(w, position, showNow);
  // The position must be stored before this call, because update uses it to look up unit,
  // resolution and mode.
  w->update(w, doubleOf(IST_final_measurement, static_cast<int>(position)), 0);
  Calculate* c = calc_instance();
  // The mask keeps the index within 0 to 3 whatever position was passed.
  window* cw = c != nullptr ? c->windows[position & 3] : nullptr;
  if (cw != nullptr) display_setWindowFunction(static_cast<int>(position), cw->function.load());
  measwnd_kit::showByCondition(w, 0);
  // With showNow zero the window is brought up to date but its frame is left as it was, so it can
  // be prepared while hidden.
  if (showNow) sarvek_show(w->frameTag);
}

// Allocates a record of kind T and copies the shared template over its measWnd part. Members that
// T adds are outside that copy and hold what T{} gives them, so each creator has to install its
// own build function and labels afterwards.
template <typename T>
T* makeKind(uint32_t kind) {
  measWnd* base = measWnd_create();
  T* w = new (std::nothrow) T{};
  if (w == nullptr || base == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    // Either pointer may be the null one; deleting a null w has no effect, and the template itself
    // stays owned by the singleton.
    delete w;
    return nullptr;
  }
  *static_cast<measWnd*>(w) = *base;
  // These assignments must follow the template copy, which would overwrite them with the base
  // no-ops.
  w->kind = kind;
  w->place = commonPlace;
  w->show = commonShow;
  w->hide = commonHide;
  w->setError = commonSetError;
  return w;
}

// ---- numeric, expanded and full screen ----
numWnd* asNum(measWnd* w) { return static_cast<numWnd*>(w); }

// With keep set the digits on screen stay and only the unit is redrawn. The call is dropped
// altogether while updates are blocked, so the text may then lag behind the state.
void numUpdate(measWnd* base, double value, uint8_t keep) {
  if (measWnd_updateGuard()) return;
  numWnd* w = asNum(base);
  char v[32], u[32];
  fetchPowerReading(value, static_cast<int>(w->position), v, u);
  if (!keep) sarvek_reDrawText(w->valueText, v);
  sarvek_reDrawText(w->unitText, u);
}
void numClear(measWnd* base) {
  if (measWnd_updateGuard()) return;
  sarvek_reDrawText(asNum(base)->valueText, "------");
}
// Both views have their own bar, and both are recoloured so that the selection stays visible when
// the window switches between reading and error. Pen 20, used for unhighlighting, is also the pen
// a bar is created with.
void numHighlight(measWnd* base) {
  sarvek_pen(asNum(base)->selectBar, 19);
  sarvek_pen(asNum(base)->errorSelectBar, 19);
}
void numUnhighlight(measWnd* base) {
  sarvek_pen(asNum(base)->selectBar, 20);
  sarvek_pen(asNum(base)->errorSelectBar, 20);
}
void numShowMeasMode(measWnd* base, int index) {
  numWnd* w = asNum(base);
  // The label tables hold four strings, so the range check must come before the lookup.
  if (index < 0 || index > 3) return fail0();
  sarvek_show(w->modeLabel);
  sarvek_reDrawText(w->modeLabel, w->modeLabels[index]);
}
void numHideMeasMode(measWnd* base) { sarvek_hide(asNum(base)->modeLabel); }
void numShowItem(measWnd* base, int n) {
  if (n < 0 || n >= MEASWND_ITEMS) return fail0();
  sarvek_show(asNum(base)->items[n]);
  // Items 5 and 6 occupy the same spot in each layout, so the shown one is raised above the other;
  // hiding lowers it again.
  sarvek_raise(asNum(base)->items[n]);
}
void numHideItem(measWnd* base, int n) {
  if (n < 0 || n >= MEASWND_ITEMS) return fail0();
  sarvek_hide(asNum(base)->items[n]);
  sarvek_lower(asNum(base)->items[n]);
}
void numSetItemText(measWnd* base, int n, const char* s) {
  numWnd* w = asNum(base);
  if (n < 0 || n >= MEASWND_ITEMS) return fail0();
  // The text of item 7 also selects its animation: "'" takes icon type 0, "&" type 1, and anything
  // else drops the icon so that redrawItem leaves the item alone. Asking the factory again rewinds
  // the icon, so setting the same slope twice restarts the animation.
  if (n == 7) {
    const int p = static_cast<int>(w->position);
    if (std::strcmp(s, "'") == 0)
      w->slopeIcon = iconFactory_createIcon(0, p);
    else if (std::strcmp(s, "&") == 0)
      w->slopeIcon = iconFactory_createIcon(1, p);
    else
      w->slopeIcon = nullptr;
  }
  sarvek_reDrawText(w->items[n], s);
}
void numRedrawItem(measWnd* base, int n) {
  numWnd* w = asNum(base);
  // Each call moves the slope icon one step on, so the speed of the animation is the rate at which
  // the caller redraws.
  if (n != 7 || w->slopeIcon == nullptr) return;
  const char glyph[2] = {w->slopeIcon->next(w->slopeIcon), 0};
  sarvek_reDrawText(w->items[7], glyph);
}

// Shared by the normal, expanded and full-screen kinds. Highlighting is left out because bigBuild
// creates no selection bars; numWnd_create adds it for the normal kind.
void installNumOps(numWnd* w) {
  w->update = numUpdate;
  w->clear = numClear;
  w->showMeasMode = numShowMeasMode;
  w->hideMeasMode = numHideMeasMode;
  w->showItem = numShowItem;
  w->hideItem = numHideItem;
  w->setItemText = numSetItemText;
  w->redrawItem = numRedrawItem;
}

// Supplies the first unit text only; the next update that is not blocked replaces it with the unit
// from fetchPowerReading.
const char* unitFor(int position) { return enumOf(IST_meas_units, position) == 1 ? "dBm" : "W"; }

void numBuild(numWnd* w, int position) {
  w->position = static_cast<uint32_t>(position);
  // The frame may already exist and hold the window of the other position, so only the views
  // created inside it belong to this window.
  w->frameTag = measWnd_frame(position);
  w->mainView = fullView(w->frameTag);
  const int16_t m = w->mainView;
  w->valueText = text(m, 60, 1, "------", RIGHT_BOTTOM, RIGHT_BOTTOM, 0);
  w->unitText = text(m, 172, 2, unitFor(position), LEFT_BOTTOM, LEFT_BOTTOM, 3);
  w->selectBar = selectBar(m);
  w->labelText = text(m, 4, 3, "", LEFT_TOP, LEFT_TOP, 1);
  w->modeLabel = text(m, 4, 21, "", LEFT_TOP, LEFT_TOP, 2);
  sarvek_hide(w->modeLabel);
  const int xy[MEASWND_ITEMS][2] = {{44, 3},   {112, 3},  {162, 3}, {188, 3}, {212, 3},
                                    {196, 18}, {196, 18}, {135, 3}, {151, 11}};
  for (int n = 0; n < MEASWND_ITEMS; ++n) {
    w->items[n] = text(m, xy[n][0], xy[n][1], kItemTexts[n], LEFT_TOP, LEFT_TOP, n == 7 ? 8 : 2);
    // Frequency and slope, items 0 and 7, start visible within the view; the others wait for
    // showItem.
    if (n != 0 && n != 7) sarvek_hide(w->items[n]);
  }
  w->errorView = fullView(w->frameTag);
  w->errorSelectBar = selectBar(w->errorView);
  w->errorSymbol = text(w->errorView, 20, 24, "!", LEFT_BOTTOM, CENTER_CENTER, 4);
  w->errorText = text(w->errorView, 46, 15, "", LEFT_BOTTOM, LEFT_BOTTOM, 1);
  // Must be set here, because show with mode 2 and hide with mode 3 act on currentView and may
  // come before any mode 0 or 1 call.
  w->currentView = w->mainView;
}

// Rectangles are x, y, width and height: frame within the root window, main and error within the
// frame. The items are x, y pairs in item order.
struct BigLayout {
  int frame[4];
  int main[4];
  int valueFont;
  int unitY;
  int modeY;
  int items[MEASWND_ITEMS][2];
  int error[4];
};
const BigLayout kExpanded = {{0, 20, 243, 185}, {1, 1, 241, 183}, 5, 6, 8,
                             {{51, 6}, {120, 6}, {170, 6}, {196, 6}, {218, 6}, {203, 21}, {203, 21}, {143, 6}, {159, 14}},
                             {1, 1, 241, 183}};
const BigLayout kFull = {{0, 0, 319, 210}, {1, 1, 317, 220}, 6, 16, 18,
                         {{53, 6}, {129, 6}, {192, 6}, {221, 6}, {250, 6}, {230, 21}, {230, 21}, {157, 6}, {175, 14}},
                         {1, 1, 317, 208}};

// Creates a frame of its own at each call instead of using the cached ones, and does not set the
// position; place does that later.
void bigBuild(numWnd* w, const BigLayout& l) {
  // Window 1 serves as the root while the window state does not exist yet.
  const int16_t root = fpWindows != nullptr ? fpWindows->root : 1;
  w->frameTag = sarvek_createWindow(root, static_cast<INT16>(l.frame[0]), static_cast<INT16>(l.frame[1]),
                                    static_cast<INT16>(l.frame[2]), static_cast<INT16>(l.frame[3]));
  sarvek_background(w->frameTag, 16);
  sarvek_hide(w->frameTag);
  w->mainView = sarvek_createWindow(w->frameTag, static_cast<INT16>(l.main[0]), static_cast<INT16>(l.main[1]),
                                    static_cast<INT16>(l.main[2]), static_cast<INT16>(l.main[3]));
  sarvek_hide(w->mainView);
  const int16_t m = w->mainView;
  w->valueText = text(m, 6, 40, "------", RIGHT_BOTTOM, RIGHT_BOTTOM, l.valueFont);
  // The position is still unknown while building, so the unit of the active window is taken; the
  // mask keeps the index within 0 to 3.
  w->unitText = text(m, 6, l.unitY, unitFor(enumOf(IST_active_window, 0) & 3), RIGHT_BOTTOM, RIGHT_BOTTOM, 3);
  w->labelText = text(m, 6, 4, "", LEFT_TOP, LEFT_TOP, 3);
  w->modeLabel = text(m, 6, l.modeY, "", LEFT_BOTTOM, LEFT_BOTTOM, 1);
  sarvek_hide(w->modeLabel);
  for (int n = 0; n < MEASWND_ITEMS; ++n) {
    w->items[n] = text(m, l.items[n][0], l.items[n][1], n == 0 ? "Freq\n50.0MHz" : kItemTexts[n], LEFT_TOP,
                       LEFT_TOP, n == 7 ? 8 : 2);
    if (n != 0) sarvek_hide(w->items[n]);
  }
  w->errorView = view(w->frameTag, l.error[0], l.error[1], l.error[2], l.error[3]);
  w->errorSymbol = text(w->errorView, 6, 40, "!", LEFT_BOTTOM, LEFT_BOTTOM, 4);
  w->errorText = text(w->errorView, 50, 48, "", LEFT_BOTTOM, LEFT_BOTTOM, 1);
  w->currentView = w->mainView;
}
void expBuild(numWnd* w, int) { bigBuild(w, kExpanded); }
void fullBuild(numWnd* w, int) { bigBuild(w, kFull); }

// ---- analog ----
anlgWnd* asAnlg(measWnd* w) { return static_cast<anlgWnd*>(w); }

// Converts a limit held in watts, or as a plain ratio, into the unit of the scale. 0.001 W becomes
// 0 for units 0, a ratio of 0.5 becomes about -3.01 for units 2, and 0.25 becomes 25 for units 3.
double toUnits(double watts, int32_t units) {
  switch (units) {
    case 0: return 10.0 * std::log10(watts) + 30.0;
    case 1: return watts;
    case 2: return 10.0 * std::log10(watts);
    case 3: return watts * 100.0;
    default: fail0(); return watts;
  }
}

// The value must already be in display units, as fetchPowerReading returns it, because the limits
// are converted before the comparison.
void needleTo(anlgWnd* w, double value) {
  const int p = static_cast<int>(w->position);
  const int32_t units = enumOf(IST_fpUnits, p);
  if (units < 0 || units > 3) return fail0();
  const int e = frameOf(p);
  const double low = toUnits(doubleOf(IST_disp_wind_met_low, e), units);
  const double upp = toUnits(doubleOf(IST_disp_wind_met_upp, e), units);
  if (value > upp || value < low) {
    // Out of range, the needle item itself turns into an inverse message at 117, the middle of the
    // scale that runs from 17 to 217. A value equal to a limit still counts as inside.
    sarvek_reDrawText(w->needle, value > upp ? " OVER RANGE " : " UNDER RANGE ");
    sarvek_inverseText(w->needle);
    sarvek_place(w->needle, 117, 35, LEFT_BOTTOM, CENTER_BOTTOM);
  } else {
    sarvek_reDrawText(w->needle, "\\f7%");
    // The item is hidden while it is moved and shown again at the end, so the needle is not seen
    // jumping.
    sarvek_hide(w->needle);
    sarvek_place(w->needle, static_cast<INT16>(measWnd_needleX(value, low, upp) + 4), 35, LEFT_BOTTOM,
                 CENTER_BOTTOM);
  }
  sarvek_show(w->needle);
}

// The last digits and unit are stored as text because both share one text item here. With keep set
// the stored digits are printed again with the current unit and the needle does not move.
void anlgUpdate(measWnd* base, double value, uint8_t keep) {
  if (measWnd_updateGuard()) return;
  anlgWnd* w = asAnlg(base);
  char v[32], u[32];
  const double shown = fetchPowerReading(value, static_cast<int>(w->position), v, u);
  copyCut(w->storedUnit, sizeof w->storedUnit, u);
  if (!keep) {
    copyCut(w->storedValue, sizeof w->storedValue, v);
    needleTo(w, shown);
  } else {
    std::snprintf(v, sizeof v, "%s", w->storedValue);
  }
  // Two strings of at most 31 characters plus the terminator make 63 bytes, so the joined reading
  // fits.
  char reading[64];
  std::snprintf(reading, sizeof reading, "%s%s", v, u);
  sarvek_reDrawText(w->readingText, reading);
}
// The dashes replace only the visible text. The needle and the stored digits remain, so an update
// with keep set brings the last number back.
void anlgClear(measWnd* base) {
  if (measWnd_updateGuard()) return;
  anlgWnd* w = asAnlg(base);
  char reading[64];
  std::snprintf(reading, sizeof reading, "------%s", w->storedUnit);
  sarvek_reDrawText(w->readingText, reading);
}
void anlgHighlight(measWnd* base) {
  sarvek_pen(asAnlg(base)->selectBar, 19);
  sarvek_pen(asAnlg(base)->errorSelectBar, 19);
}
void anlgUnhighlight(measWnd* base) {
  sarvek_pen(asAnlg(base)->selectBar, 20);
  sarvek_pen(asAnlg(base)->errorSelectBar, 20);
}
void anlgShowMeasMode(measWnd* base, int index) {
  if (index < 0 || index > 3) return fail0();
  sarvek_show(asAnlg(base)->modeLabel);
  sarvek_reDrawText(asAnlg(base)->modeLabel, asAnlg(base)->modeLabels[index]);
}
void anlgHideMeasMode(measWnd* base) { sarvek_hide(asAnlg(base)->modeLabel); }

// Formats one end of the scale. With units 1, 0.001 W becomes 1.000 and mW; with units 0 the same
// power prints as 0.000dBm. formatPrefixed extends the unit in place, so number and unit can be
// joined only after that call.
void scaleLabel(double watts, int32_t units, char* out, size_t size) {
  char number[32];
  char unit[16];
  switch (units) {
    case 0:
      std::snprintf(out, size, "%.3f%s", 10.0 * std::log10(watts) + 30.0, "dBm");
      break;
    case 1:
      std::snprintf(unit, sizeof unit, "W");
      formatPrefixed(watts, unit, number, 4);
      std::snprintf(out, size, "%s%s", number, unit);
      break;
    case 2:
      std::snprintf(out, size, "%.3f%s", 10.0 * std::log10(watts), "dB");
      break;
    case 3:
      std::snprintf(unit, sizeof unit, "%%");
      formatPrefixed(watts * 100.0, unit, number, 4);
      std::snprintf(out, size, "%s%s", number, unit);
      break;
    default:
      fail0();
      out[0] = '\0';
  }
}

// Limits are kept per frame but units per position, so two windows in one frame share the limits
// and may still label them in different units.
void anlgDrawScaleLabels(anlgWnd* w) {
  const int p = static_cast<int>(w->position);
  const int32_t units = enumOf(IST_fpUnits, p);
  const int e = frameOf(p);
  char low[48], upp[48];
  scaleLabel(doubleOf(IST_disp_wind_met_low, e), units, low, sizeof low);
  scaleLabel(doubleOf(IST_disp_wind_met_upp, e), units, upp, sizeof upp);
  sarvek_reDrawText(w->lowerLabel, low);
  sarvek_reDrawText(w->upperLabel, upp);
}

// Moves the needle without checking the update guard and without touching the reading text. The
// number and unit go to the caller's buffers, which need 32 bytes each.
void anlgMoveNeedle(anlgWnd* w, double value, char* valueText, char* unitText) {
  const double shown = fetchPowerReading(value, static_cast<int>(w->position), valueText, unitText);
  needleTo(w, shown);
}

void anlgBuild(anlgWnd* w, int position) {
  w->position = static_cast<uint32_t>(position);
  w->frameTag = measWnd_frame(position);
  w->mainView = fullView(w->frameTag);
  const int16_t m = w->mainView;
  w->labelText = text(m, 4, 3, "", LEFT_TOP, LEFT_TOP, 1);
  w->modeLabel = text(m, 4, 21, "", LEFT_TOP, LEFT_TOP, 2);
  sarvek_hide(w->modeLabel);
  w->lowerLabel = text(m, 20, 2, "", LEFT_BOTTOM, LEFT_BOTTOM, 2);
  w->upperLabel = text(m, 20, 2, "", RIGHT_BOTTOM, RIGHT_BOTTOM, 2);
  w->readingText = text(m, 52, 60, "------", CENTER_BOTTOM, RIGHT_BOTTOM, 1);
  w->needle = text(m, 27, 35, "\\f7%", LEFT_BOTTOM, CENTER_BOTTOM, 2);
  sarvek_hide(w->needle);
  // The base line runs from x 17 to 217, the same range that measWnd_needleX maps the limits to;
  // the two must be changed together.
  polyline(m, {{16, -8}, {16, -34}, {17, -34}, {17, -8}, {17, -17}, {217, -17}, {217, -8}, {218, -8},
               {218, -34}, {217, -34}},
           1);
  // Draws ten divisions of 20 pixels, from 17 to 217. Each has a short tick of 10 in its middle
  // and a long one of 15 at its right end; the line returns to the base after each tick so that
  // one polyline is enough.
  for (int x0 = 17; x0 <= 197; x0 += 20) {
    const INT16 a = static_cast<INT16>(x0), b = static_cast<INT16>(x0 + 10), c = static_cast<INT16>(x0 + 20);
    polyline(m, {{a, -18}, {b, -18}, {b, -28}, {b, -18}, {c, -18}, {c, -33}, {c, -18}}, 1);
  }
  w->selectBar = selectBar(m);
  w->errorView = fullView(w->frameTag);
  w->errorSelectBar = selectBar(w->errorView);
  w->errorSymbol = text(w->errorView, 20, 24, "!", LEFT_BOTTOM, CENTER_CENTER, 4);
  w->errorText = text(w->errorView, 46, 15, "Error", LEFT_BOTTOM, LEFT_BOTTOM, 1);
  w->currentView = w->mainView;
}

// ---- dual numeric ----
dnumWnd* asDnum(measWnd* w) { return static_cast<dnumWnd*>(w); }

void dnumUpdate(measWnd* base, double value, uint8_t keep) {
  if (measWnd_updateGuard()) return;
  dnumWnd* w = asDnum(base);
  char v[32], u[32];
  fetchPowerReading(value, static_cast<int>(w->position), v, u);
  if (!keep) sarvek_reDrawText(w->valueText, v);
  sarvek_reDrawText(w->unitText, u);
}
void dnumClear(measWnd* base) {
  if (measWnd_updateGuard()) return;
  // Only the digits turn into dashes; the unit beside them stays.
  sarvek_reDrawText(asDnum(base)->valueText, "------");
}
void dnumHighlight(measWnd* base) {
  sarvek_pen(asDnum(base)->selectBar, 19);
  sarvek_pen(asDnum(base)->errorSelectBar, 19);
}
void dnumUnhighlight(measWnd* base) {
  sarvek_pen(asDnum(base)->selectBar, 20);
  sarvek_pen(asDnum(base)->errorSelectBar, 20);
}
void dnumShowMeasMode(measWnd* base, int index) {
  if (index < 0 || index > 3) return fail0();
  sarvek_show(asDnum(base)->modeLabel);
  sarvek_reDrawText(asDnum(base)->modeLabel, asDnum(base)->modeLabels[index]);
}
void dnumHideMeasMode(measWnd* base) { sarvek_hide(asDnum(base)->modeLabel); }

void dnumBuild(dnumWnd* w, int position) {
  w->position = static_cast<uint32_t>(position);
  w->frameTag = measWnd_frame(position);
  // Positions 0 and 1 take the upper halves of frames 0 and 1, positions 2 and 3 the lower halves,
  // so a frame can hold two of these windows at once.
  const bool upper = position == 0 || position == 1;
  w->mainView = halfView(w->frameTag, upper);
  const int16_t m = w->mainView;
  w->selectBar = halfSelectBar(m);
  w->valueText = text(m, 77, 45, "------", RIGHT_TOP, RIGHT_BOTTOM, 3);
  w->unitText = text(m, 75, 45, unitFor(position), RIGHT_TOP, LEFT_BOTTOM, 1);
  w->labelText = text(m, 4, 3, "", LEFT_TOP, LEFT_TOP, 1);
  w->modeLabel = text(m, 4, 21, "", LEFT_TOP, LEFT_TOP, 2);
  sarvek_hide(w->modeLabel);
  w->errorView = halfView(w->frameTag, upper);
  w->errorSymbol = text(w->errorView, 4, 45, "!", LEFT_TOP, LEFT_BOTTOM, 4);
  w->errorText = text(w->errorView, 50, 31, "", LEFT_TOP, LEFT_BOTTOM, 2);
  w->errorSelectBar = halfSelectBar(w->errorView);
  w->currentView = w->mainView;
  sarvek_raise(w->frameTag);
}

// ---- formatting ----
const char* const kPrefix[13] = {"a", "f", "p", "n", "u", "m", "", "k", "M", "G", "T", "P", "X"};
// Indexed by band and resolution: a factor of 100 keeps two decimals, 0.1 rounds to tens. Larger
// numbers keep fewer decimals, so resolution 3 shows 1.23, 12.3 and 123. Column 0 is not reached,
// since the resolution is clamped to 1 to 4 first.
const float kFactor[3][5] = {{0, 1, 10, 100, 1000}, {0, 0.1f, 1, 10, 100}, {0, 0.01f, 0.1f, 1, 10}};
// Rows and columns must match kFactor, because the printed decimals have to agree with the
// rounding done before.
const char* const kFormat[3][5] = {{"...%f", "%2.0f", "%4.1f", "%5.2f", "%6.3f"},
                                   {"...%f", "%3.0f", "%3.0f", "%5.1f", "%6.2f"},
                                   {"...%f", "%4.0f", "%4.0f", "%4.0f", "%6.1f"}};
const char* const kDbNear[5] = {"...%f", "%3.0f", "%5.1f", "%6.2f", "%7.3f"};
// From 100 upwards the fields are one column wider for the third integer digit, except that
// resolution 4 gives up its third decimal and prints like resolution 3.
const char* const kDbFar[5] = {"...%f", "%4.0f", "%6.1f", "%7.2f", "%7.2f"};

// Resolution 0 has no rounding step (its factor is 0); it is read as 1.
int clampResolution(int r) { return r < 1 ? 1 : r > 4 ? 4 : r; }

// The limits lie just below 10 and 100 so that a number about to round up already uses the wider
// band: 9.9995 falls into band 1 and prints as 10.0 at resolution 3, not as 10.00.
int bandOf(double s) {
  const double a = std::fabs(s);
  return a > 99.99 ? 2 : a > 9.999 ? 1 : 0;
}

// Rounds before printing, with halves going upwards. For 12.345 at resolution 3 the band is 1 and
// the factor 10: floor(123.45 + 0.5) is 123, so 12.3 is printed. The output buffer needs 32 bytes.
void printBanded(double s, int r, char* out) {
  const int b = bandOf(s);
  const double f = kFactor[b][r];
  const double rounded = std::floor(f * s + 0.5) / f;
  std::snprintf(out, 32, kFormat[b][r], rounded);
}

void prefixUnit(char* unit, int index) {
  // The old unit is copied first, because snprintf must not read from the buffer it writes to.
  // With index 5, "W" becomes "mW".
  char old[24];
  std::snprintf(old, sizeof old, "%s", unit);
  std::snprintf(unit, 24, "%s%s", kPrefix[index], old);
}

}  // namespace

// ---- shared with the kinds of other files ----
namespace measwnd_kit {

int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int font) {
  // The :: is needed here and in the wrappers below: without it the name would resolve to the
  // wrapper itself and recurse without end.
  return ::text(parent, x, y, s, ref, anchor, font);
}
int16_t fullView(int16_t frame, int background) {
  const int16_t t = view(frame, 1, 1, 235, 102);
  // The helper has already set background 16, so only a different one needs another call.
  if (background != 16) sarvek_background(t, static_cast<INT16>(background));
  return t;
}
int16_t selectBar(int16_t parent) { return ::selectBar(parent); }
void basePlace(measWnd* w, uint32_t position, uint8_t showNow) { ::basePlace(w, position, showNow); }
void commonShow(measWnd* w, int mode) { ::commonShow(w, mode); }
void commonHide(measWnd* w, int mode) { ::commonHide(w, mode); }
void commonSetError(measWnd* w, const char* symbol, const char* message) { ::commonSetError(w, symbol, message); }

// For kinds that allocate their own record. Unlike makeKind it leaves place at basePlace, which
// records the position and draws nothing. When the template cannot be allocated it returns false
// and leaves the record unchanged.
bool initKind(measWnd* w, uint32_t kind) {
  measWnd* base = measWnd_create();
  if (base == nullptr) return false;
  *w = *base;
  w->kind = kind;
  w->show = ::commonShow;
  w->hide = ::commonHide;
  w->setError = ::commonSetError;
  return true;
}

// The frame tag must be set beforehand. The tag of the selection bar is returned so that the
// caller can keep it and recolour it on highlighting.
int16_t buildErrorView(measWnd* w) {
  w->errorView = fullView(w->frameTag, 16);
  const int16_t bar = ::selectBar(w->errorView);
  w->errorSymbol = ::text(w->errorView, 20, 24, "!", LEFT_BOTTOM, CENTER_CENTER, 4);
  w->errorText = ::text(w->errorView, 46, 15, "", LEFT_BOTTOM, LEFT_BOTTOM, 1);
  return bar;
}

// Chooses the view from the calculation of the window's position: a reported condition puts its
// two lines into the error view, otherwise the main view is shown. A missing calculation counts as
// no condition, and a missing line becomes an empty text.
void showByCondition(measWnd* w, int dataType) {
  Calculate* c = calc_instance();
  window* cw = c != nullptr ? c->windows[w->position & 3] : nullptr;
  const char* line1 = nullptr;
  const char* line2 = nullptr;
  if (cw != nullptr && cw->getCondition(cw, dataType, &line1, &line2)) {
    w->setError(w, line1 != nullptr ? line1 : "", line2 != nullptr ? line2 : "");
    w->show(w, 1);
  } else {
    w->show(w, 0);
  }
}

void fail0(const char* source, int line) { handle_assert_error("0", source, line); }

}  // namespace measwnd_kit

int measWnd_traceChannel(int position) {
  // Without window state channel 0 is assumed; any nonzero feed value counts as channel 1.
  if (fpWindows == nullptr) return 0;
  return fpWindows->traceFeed[frameOf(position)] != 0 ? 1 : 0;
}

// ---- records ----
measWnd* measWnd_create() {
  // The template is created once and copied by makeKind and initKind. Changing it affects records
  // created later, not those that already exist.
  if (measWndSingleton == nullptr) {
    measWndSingleton = new (std::nothrow) measWnd(kBaseTemplate);
    if (measWndSingleton == nullptr) handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
  }
  return measWndSingleton;
}

void measWnd_delete(measWnd* w) {
  if (w == nullptr) return;
  // The singleton pointer is cleared before the record is freed, so the next measWnd_create builds
  // a new template instead of returning a dangling one.
  if (w == measWndSingleton) measWndSingleton = nullptr;
  delete w;
}

numWnd* numWnd_create() {
  numWnd* w = makeKind<numWnd>(MEASWND_NUMERIC);
  if (w == nullptr) return nullptr;
  installNumOps(w);
  w->highlight = numHighlight;
  w->unhighlight = numUnhighlight;
  w->modeLabels = kShortLabels;
  w->build = numBuild;
  return w;
}

numWnd* expWnd_create() {
  numWnd* w = makeKind<numWnd>(MEASWND_EXPANDED);
  if (w == nullptr) return nullptr;
  installNumOps(w);
  w->modeLabels = kLongLabels;
  w->build = expBuild;
  return w;
}

numWnd* fullScrWnd_create() {
  numWnd* w = makeKind<numWnd>(MEASWND_FULL_SCREEN);
  if (w == nullptr) return nullptr;
  installNumOps(w);
  w->modeLabels = kLongLabels;
  w->build = fullBuild;
  return w;
}

anlgWnd* anlgWnd_create() {
  anlgWnd* w = makeKind<anlgWnd>(MEASWND_ANALOG);
  if (w == nullptr) return nullptr;
  // The item operations remain the base no-ops for this kind, as they do for the dual numeric one;
  // only installNumOps supplies them.
  w->update = anlgUpdate;
  w->clear = anlgClear;
  w->highlight = anlgHighlight;
  w->unhighlight = anlgUnhighlight;
  w->showMeasMode = anlgShowMeasMode;
  w->hideMeasMode = anlgHideMeasMode;
  w->modeLabels = kShortLabels;
  w->build = anlgBuild;
  w->drawScaleLabels = anlgDrawScaleLabels;
  w->moveNeedle = anlgMoveNeedle;
  return w;
}

dnumWnd* dnumWnd_create() {
  dnumWnd* w = makeKind<dnumWnd>(MEASWND_DUAL_NUMERIC);
  if (w == nullptr) return nullptr;
  w->update = dnumUpdate;
  w->clear = dnumClear;
  w->highlight = dnumHighlight;
  w->unhighlight = dnumUnhighlight;
  w->showMeasMode = dnumShowMeasMode;
  w->hideMeasMode = dnumHideMeasMode;
  w->modeLabels = kShortLabels;
  w->build = dnumBuild;
  return w;
}

void numWnd_delete(numWnd* w) { delete w; }
void anlgWnd_delete(anlgWnd* w) { delete w; }
void dnumWnd_delete(dnumWnd* w) { delete w; }

int16_t measWnd_frame(int position) {
  const int f = frameOf(position);
  // Both positions of a frame get the same tag, whichever asks first.
  if (frames[f] != 0) return frames[f];
  const int16_t root = fpWindows != nullptr ? fpWindows->root : 1;
  // The lower frame covers rows 16 to 118 and the upper one starts at 120, which leaves one row
  // between them.
  const int16_t t = sarvek_createWindow(root, 1, f == 0 ? 120 : 16, 236, 103);
  sarvek_background(t, 16);
  (f == 0 ? upperFrameTopLeft : lowerFrameTopLeft) = polyline(t, {{0, 0}, {0, -103}, {236, -103}}, 8);
  (f == 0 ? upperFrameBottomRight : lowerFrameBottomRight) = polyline(t, {{236, -103}, {236, 0}, {0, 0}}, 1);
  frames[f] = t;
  return t;
}

// Only forgets the tags and destroys nothing. It belongs after the windows themselves have gone,
// since measWnd_frame would otherwise go on handing out the old tags.
void measWnd_forgetFrames() {
  frames[0] = frames[1] = 0;
  upperFrameTopLeft = upperFrameBottomRight = lowerFrameTopLeft = lowerFrameBottomRight = 0;
}

// True means that drawing must be skipped, either because a preset is pending or because a popup
// is on screen. The update and clear operations test it before they touch any text.
bool measWnd_updateGuard() {
  if (fpWindows != nullptr && fpWindows->presetPending.load() != 0) return true;
  return popUp_isShown();
}

// Maps low to 17 and high to 217: the value 5 on a scale from 0 to 10 lands on 117. A fraction of
// exactly one half is rounded down, so 17.5 gives 17. The limits must differ, because their
// distance is the divisor.
int measWnd_needleX(double value, double low, double high) {
  const double x = 17.0 + (value - low) * 200.0 / (high - low);
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole > 0.5 ? 1 : 0);
}

// ---- readings ----
double fetchPowerReading(double value, int window, char* valueText, char* unitText) {
  // Number and unit go into separate buffers of 32 bytes each, and the return value is the number
  // in the displayed unit before any prefix, which is what the needle needs.
  const int r = clampResolution(readState<uint16_t>(IST_disp_wind_res_uint16, window, nox_U16, 3));
  const int32_t u = enumOf(IST_meas_units, window);
  const bool relative = readBool(IST_calc_rel_state, window);
  const int32_t function = enumOf(IST_function, window);
  // The mode table is indexed by twice the window number, so window 1 reads element 2.
  const int32_t mode = enumOf(IST_calc_measMode, 2 * window);
  // Such readings have no dimension and are shown in percent or dB instead of watts or dBm.
  const bool ratio = mode == 2 || function == 3 || function == 4 || function == 8 || function == 9;
  if (u == 0) {
    const char* markUnit = (relative || ratio) ? "X%" : "XW";
    // The markers are handled before any scaling. The returned 999.99e18 agrees with the printed
    // text, since the prefix X stands for 10^18.
    if (value == -kMark) {
      std::snprintf(valueText, 32, "------");
      std::snprintf(unitText, 32, "%s", markUnit);
      return -999.99e18;
    }
    if (value == kMark) {
      std::snprintf(valueText, 32, "999.99");
      std::snprintf(unitText, 32, "%s", markUnit);
      return 999.99e18;
    }
    double x;
    char unit[24];
    // Relative is tested before ratio, so a reading that is both becomes 100 % when it is
    // infinite, where a plain ratio becomes 0.
    if (relative) {
      x = std::isinf(value) ? 100.0 : value * 100.0;
      std::snprintf(unit, sizeof unit, "%%");
    } else if (ratio) {
      x = std::isinf(value) ? 0.0 : value * 100.0;
      std::snprintf(unit, sizeof unit, "%%");
    } else {
      x = std::isinf(value) ? 0.0 : value;
      std::snprintf(unit, sizeof unit, "W");
    }
    // Must run before the unit is copied out, because it puts the prefix in front of it: 0.00123 W
    // at resolution 3 gives 1.23 and mW.
    formatPrefixed(x, unit, valueText, r);
    std::snprintf(unitText, 32, "%s", unit);
    return x;
  }
  // Units 1 to 14 are all treated alike as logarithmic.
  if (u >= 1 && u <= 14) {
    const char* markUnit = (relative || ratio) ? "dB" : "dBm";
    if (value == -kMark) {
      std::snprintf(valueText, 32, "------");
      std::snprintf(unitText, 32, "%s", markUnit);
      return -999.99;
    }
    if (value == kMark) {
      std::snprintf(valueText, 32, "999.99");
      std::snprintf(unitText, 32, "%s", markUnit);
      return 999.99;
    }
    double x;
    const char* unit;
    // In mode 3 a value of zero or below skips the logarithm and goes straight to the floor of its
    // branch.
    const bool logable = mode != 3 || value > 0.0;
    if (relative) {
      // Subtracting 30 turns dBm into dB relative to 1: a ratio of 0.5 gives 26.99 - 30 = -3.01
      // dB.
      x = std::isinf(value) ? -270.0 : logable ? cvtWattsToDbm(value) - 30.0 : -270.0;
      unit = "dB";
    } else if (ratio) {
      x = std::isinf(value) ? 0.0 : cvtWattsToDbm(value) - 30.0;
      unit = "dB";
    } else {
      x = std::isinf(value) ? -90.0 : logable ? cvtWattsToDbm(value) : -90.0;
      unit = "dBm";
    }
    // A logarithm of a non-positive power gives no finite number: its floor is shown.
    if (!std::isfinite(x)) x = relative ? -270.0 : ratio ? 0.0 : -90.0;
    // Exactly 100 or -100 already takes the wider formats.
    std::snprintf(valueText, 32, (x > -100.0 && x < 100.0) ? kDbNear[r] : kDbFar[r], x);
    std::snprintf(unitText, 32, "%s", unit);
    return x;
  }
  handle_assert_error("0", "display/measwnd", __LINE__);
  // An unknown unit leaves both texts empty and the result 0, so callers still get terminated
  // strings.
  valueText[0] = unitText[0] = '\0';
  return 0.0;
}

// Formats the final measurement of the window into out, which needs 64 bytes, and returns the
// number in display units.
double wnd_getMeasurementReading(int window, char* out) {
  char v[32], u[32];
  const double shown = fetchPowerReading(doubleOf(IST_final_measurement, window), window, v, u);
  std::snprintf(out, 64, "%s%s", v, u);
  return shown;
}

void measWnd_updateTamselMeas(int window, double value, uint8_t keep) {
  if (measWnd_updateGuard()) return;
  char v[32], u[32], all[64];
  fetchPowerReading(value, window, v, u);
  // The text is passed on as a whole, so with keep set it consists of the unit alone.
  std::snprintf(all, sizeof all, "%s%s", keep ? "" : v, u);
  PowerAppParams_UpdateMeas(window, all);
}

// The thresholds and multipliers of the prefixes are exact decimal constants: multiplying them
// up step by step drifts past the decade boundaries (1 W would read 1000.0 mW).
namespace {
// Entry i is the exclusive upper limit for prefix i, and limit times multiplier is 1000 in each
// column, so scaled numbers stay below 1000. 0.5 W lies below 1e0 and reads 500 mW, while 1 W
// moves on to the entry without a prefix.
const double kThreshold[13] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e0, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18, 1e21};
const double kMultiplier[13] = {1e18, 1e15, 1e12, 1e9, 1e6, 1e3, 1e0, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15, 1e-18};
// Float values are compared with float limits on purpose: 1e-6f is slightly smaller than the
// double 1e-6 and would otherwise read as 1000 n instead of 1.00 u.
const float kThresholdF[13] = {1e-15f, 1e-12f, 1e-9f, 1e-6f, 1e-3f, 1e0f, 1e3f, 1e6f, 1e9f, 1e12f, 1e15f, 1e18f, 1e21f};
const float kMultiplierF[13] = {1e18f, 1e15f, 1e12f, 1e9f, 1e6f, 1e3f, 1e0f, 1e-3f, 1e-6f, 1e-9f, 1e-12f, 1e-15f, 1e-18f};
}  // namespace

// The prefix is added to the unit in place, so the caller must set the unit afresh before each
// call; a second call on the same buffer would add a second prefix.
void formatPrefixed(double v, char* unit, char* out, int resolution) {
  const int r = clampResolution(resolution);
  const double a = std::fabs(v);
  int index = 12;
  for (int i = 0; i <= 12; ++i)
    if (a < kThreshold[i]) {
      index = i;
      break;
    }
  // Above every threshold the prefix is "X" (10^18) too.
  const double s = v * kMultiplier[index];
  // Zero lies below the smallest limit and would be given the prefix "a", so it keeps the bare
  // unit.
  if (v != 0.0) prefixUnit(unit, index);
  printBanded(s, r, out);
}

// Same steps as formatPrefixed with the scaling and rounding done in float, for the trace, time
// and frequency texts.
void formatPrefixedF(float v, char* unit, char* out, int resolution) {
  const int r = clampResolution(resolution);
  const float a = std::fabs(v);
  int index = 12;
  for (int i = 0; i <= 12; ++i)
    if (a < kThresholdF[i]) {
      index = i;
      break;
    }
  const float s = v * kMultiplierF[index];
  if (v != 0.0f) prefixUnit(unit, index);
  const int b = bandOf(s);
  const float f = kFactor[b][r];
  const float rounded = std::floor(f * s + 0.5f) / f;
  std::snprintf(out, 32, kFormat[b][r], static_cast<double>(rounded));
}

void formatDbValue(double x, char* out) { std::snprintf(out, 32, (x > -100.0 && x < 100.0) ? "%6.2f" : "%7.2f", x); }

void formatTracePower(double v, int c, char* out) {
  static const char* const kUnits[4] = {"dBm", "XW", "dB", "X%"};
  // The choice c selects the unit, and the check must come before kUnits is indexed. A value
  // outside 0 to 3 leaves an empty text.
  if (c < 0 || c > 3) {
    handle_assert_error("0", "display/tracectrlwnd", __LINE__);
    out[0] = '\0';
    return;
  }
  if (v == -kMark || v == kMark) {
    std::snprintf(out, 64, "%s%s", v < 0 ? "------" : "999.99", kUnits[c]);
    return;
  }
  char number[32];
  char unit[24];
  switch (c) {
    case 0: {
      // A negative power is shown as -69.00 without taking its logarithm, while an infinite
      // logarithm is shown as -270.00.
      double x = v < 0 ? -69.0 : cvtWattsToDbm(v);
      if (std::isinf(x)) x = -270.0;
      formatDbValue(x, number);
      std::snprintf(out, 64, "%sdBm", number);
      // The dB choices finish here because their unit never takes a prefix; the other two join
      // number and unit after the switch, once the prefix has been added.
      return;
    }
    case 1:
      std::snprintf(unit, sizeof unit, "W");
      formatPrefixedF(static_cast<float>(std::isinf(v) ? 0.0 : v), unit, number, 3);
      break;
    case 2: {
      double x = std::isinf(v) ? 0.0 : cvtWattsToDbm(v) - 30.0;
      if (std::isinf(x)) x = -270.0;
      formatDbValue(x, number);
      std::snprintf(out, 64, "%sdB", number);
      return;
    }
    default:
      std::snprintf(unit, sizeof unit, "%%");
      // The ratio is scaled to percent before the prefix is chosen: 0.5 becomes 50.0%, and an
      // infinite ratio is shown as 100.
      formatPrefixedF(static_cast<float>(std::isinf(v) ? 100.0 : v * 100.0), unit, number, 3);
  }
  std::snprintf(out, 64, "%s%s", number, unit);
}

void formatTraceDbPerDiv(double v, int mode, char* out) {
  // The text is emptied first, so modes other than 2 give an empty string and not the previous
  // one.
  out[0] = '\0';
  if (mode != 2) return;
  if (v == -kMark || v == kMark) {
    std::snprintf(out, 64, "%sdBm", v < 0 ? "------" : "999.99");
    return;
  }
  double x = cvtWattsToDbm(v);
  if (std::isinf(x)) x = -270.0;
  char number[32];
  formatDbValue(x, number);
  std::snprintf(out, 64, "%sdB", number);
}

// Three-digit resolution with a prefix: 0.002 gives 2.00ms. The output buffer needs 64 bytes, as
// for formatHertz, where 1500 gives 1.50kHz.
void formatSeconds(float v, char* out) {
  char unit[24] = "s";
  char number[32];
  formatPrefixedF(v, unit, number, 3);
  std::snprintf(out, 64, "%s%s", number, unit);
}

void formatHertz(float v, char* out) {
  char unit[24] = "Hz";
  char number[32];
  formatPrefixedF(v, unit, number, 3);
  std::snprintf(out, 64, "%s%s", number, unit);
}

void formatPercent(float p, char* out) {
  // Written in the positive form so that NaN is rejected as well. A rejected value leaves out
  // untouched, so the caller must have put a text there before.
  if (!(p >= 0.0f && p <= 100.0f)) return;
  char number[32];
  // Percentages take no prefix, only the band rounding at resolution 3: 5 prints as 5.00%, 50 as
  // 50.0% and 100 as 100%.
  const int b = bandOf(p);
  const float f = kFactor[b][3];
  const float rounded = std::floor(f * p + 0.5f) / f;
  std::snprintf(number, sizeof number, kFormat[b][3], static_cast<double>(rounded));
  std::snprintf(out, 64, "%s%%", number);
}
