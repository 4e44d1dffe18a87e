/*
 * Builds, shows, hides and refreshes two tables of six CCDF power values, one expanded and one
 * full screen. Both records are structs of node handles and function pointers; tableOf gives the
 * shared helpers one view of either, so layout and drawing exist once and only the window handling
 * differs. The create functions merely fill a record from its template, and init has to make the
 * nodes before show, update or hide can work on them. Show stores the channel, from which later
 * updates and run-state redraws take their data.
 */
#include "src/display/ccdftablewnd.h"

#include <cstdio>
#include <new>

#include "gui/widgets/eventHandler.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/trigger.h"
#include "gui/widgets/sarvekDisplay.h"
#include "src/display/tamselScreens/TamselDisplays.h"

int16_t smallCCDFWindow = 0;

namespace {

constexpr const char* kSource = "src/display/ccdfctrlwnd";
constexpr const char* kNoValue = "-----dB";
const char* const kProbabilityLabels[CCDF_TABLE_ROWS] = {"10%", "1%", "0.1%", "0.01%", "0.001%", "0.0001%"};

// Where the elements of one table kind stand.
struct TableLayout {
  int font;
  int letterRight, letterY;
  int labelRight, valueRight;
  int rowTop, rowStep;
  int left, divider, right, firstY, stepY;
  int symbolLeft, symbolY;
};
// The ruling's y values are negative and step the opposite way to the text rows: the expanded text
// stands at 15, 37 and so on to 125, its lines at -64, -86 and so on to -196. rowStep and stepY
// have to keep the same size, 22 here and 30 in the full table, or the values drift off their
// cells.
const TableLayout kExpanded{1, 15, 4, 120, 200, 15, 22, 50, 130, 210, -64, -22, 213, 14};
const TableLayout kFull{3, 22, 3, 155, 265, 15, 30, 55, 165, 271, -14, -30, 272, 14};

// The common part of both records.
struct Table {
  // These point into the record, so a handle stored through them lands in the window itself. A
  // Table is made for each call and must not outlive its record.
  std::atomic<uint8_t>* visible;
  std::atomic<uint32_t>* channel;
  int16_t* window;
  int16_t* runStopSymbol;
  int16_t* channelLetter;
  int16_t* tableLines;
  int16_t* labels;
  int16_t* values;
};
template <typename W>
Table tableOf(W* w) {
  return {&w->visible, &w->channel, &w->window, &w->runStopSymbol, &w->channelLetter, &w->tableLines,
          w->labels, w->values};
}

int16_t text(int16_t parent, int x, int y, const char* s, int refAnchor, int anchor, int font) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, refAnchor, anchor,
                             static_cast<INT16>(font));
}

// The seven row lines, the two borders and the divider in one polyline.
int16_t ruling(int16_t parent, const TableLayout& l) {
  auto pt = [](int x, int y) { return DsPoint{static_cast<INT16>(x), static_cast<INT16>(y)}; };
  const int L = l.left, D = l.divider, R = l.right, Y = l.firstY, S = l.stepY;
  const DsPoint p[19] = {pt(L, Y),         pt(R, Y),         pt(R, Y + S),     pt(L, Y + S),     pt(L, Y + 2 * S),
                         pt(R, Y + 2 * S), pt(R, Y + 3 * S), pt(L, Y + 3 * S), pt(L, Y + 4 * S), pt(R, Y + 4 * S),
                         pt(R, Y + 5 * S), pt(L, Y + 5 * S), pt(L, Y + 6 * S), pt(R, Y + 6 * S), pt(R, Y),
                         pt(D, Y),         pt(D, Y + 6 * S), pt(L, Y + 6 * S), pt(L, Y)};
  const int16_t t = sarvek_drawLines(parent, p, 19);
  sarvek_pen(t, 1);
  return t;
}

void buildTable(const Table& t, const TableLayout& l) {
  *t.channelLetter = text(*t.window, l.letterRight, l.letterY, "A", LEFT_TOP, RIGHT_TOP, l.font);
  *t.tableLines = ruling(*t.window, l);
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    const int y = l.rowTop + l.rowStep * k;
    // Both columns are anchored by their right edge, so a value going from "7.50dB" to "12.50dB"
    // grows to the left and the units stay aligned.
    t.labels[k] = text(*t.window, l.labelRight, y, kProbabilityLabels[k], LEFT_TOP, RIGHT_TOP, l.font);
    t.values[k] = text(*t.window, l.valueRight, y, kNoValue, LEFT_TOP, RIGHT_TOP, l.font);
  }
}
void buildRunStopSymbol(const Table& t, const TableLayout& l) {
  *t.runStopSymbol = text(*t.window, l.symbolLeft, l.symbolY, "!", LEFT_TOP, LEFT_TOP, 8);
  sarvek_pen(*t.runStopSymbol, 12);
  sarvek_background(*t.runStopSymbol, 50);
}

void showTable(const Table& t, int channel) {
  *t.channel = static_cast<uint32_t>(channel);
  sarvek_reDrawText(*t.channelLetter, channel == 0 ? "A" : "B");
  sarvek_show(*t.channelLetter);
  sarvek_show(*t.tableLines);
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    sarvek_show(t.labels[k]);
    sarvek_show(t.values[k]);
  }
}
void hideTable(const Table& t) {
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    sarvek_hide(t.labels[k]);
    sarvek_hide(t.values[k]);
  }
  sarvek_hide(*t.tableLines);
  sarvek_hide(*t.channelLetter);
}

// Any number above 1 gives null, including a negative int that became a large unsigned value when
// stored, so the result has to be checked.
Channel* channelOf(uint32_t c) { return c <= 1 ? channels[c] : nullptr; }

// Running: the channel acquires continuously and its trigger is not stopped in that mode.
bool running(uint32_t channel) {
  Channel* c = channelOf(channel);
  // A missing channel or trigger counts as stopped, which makes the symbol "(".
  const int32_t state = c != nullptr && c->trig != nullptr ? c->trig->trigger_state.load() : TRIGGER_CONTINUOUS_STOPPED;
  return trigger_getAcquisitionMode(static_cast<int>(channel)) == 2 && state != TRIGGER_CONTINUOUS_STOPPED;
}
void drawRunState(const Table& t, bool run, bool smallPanel) {
  sarvek_reDrawText(*t.runStopSymbol, run ? "!" : "(");
  if (smallPanel) tamsel_statusSmallCCDFWindow(run ? 1 : 0);
}

// The six rows from the channel's results; false when there were none or nothing may be drawn
// now (a preset pending or a pop-up shown: the next refresh draws them).
bool updateTable(const Table& t) {
  // Leaving here keeps the previous values on screen, and the false result also keeps expUpdate
  // from redrawing the small panel.
  if (measWnd_updateGuard()) return false;
  Channel* c = channelOf(*t.channel);
  CCDFCtrl::resultsTable_t r{};
  const bool have = c != nullptr && c->ccdfCtrl != nullptr && c->ccdfCtrl->getCDDFTableData(false, &r);
  const float p[CCDF_TABLE_ROWS] = {r.pwrAt10pct, r.pwrAt1pct, r.pwrAt01pct, r.pwrAt001pct, r.pwrAt0001pct, r.pwrAt00001pct};
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    char s[32];
    // Only values strictly between 0 and 100 are printed: 7.5 gives "7.50dB", while 0, 100 or a
    // NaN gives dashes. Without results all six rows go back to dashes, which wipes the figures of
    // an earlier acquisition.
    if (have && p[k] > 0.0f && p[k] < 100.0f)
      std::snprintf(s, sizeof s, "%4.2fdB", static_cast<double>(p[k]));
    else
      std::snprintf(s, sizeof s, "%s", kNoValue);
    sarvek_reDrawText(t.values[k], s);
  }
  return have;
}

// ---- expanded ----
void expInit(ccdfTableExpWnd* w) {
  const int16_t root = fpWindows != nullptr ? fpWindows->root : 0;
  w->window = sarvek_createWindow(root, 1, 16, 235, 208);
  // Hidden at once, so the table is not on screen while its nodes are being added; expShow reveals
  // it.
  sarvek_hide(w->window);
  const Table t = tableOf(w);
  buildTable(t, kExpanded);
  smallCCDFWindow = sarvek_createWindow(w->window, 2, 1, 116, 60);
  buildRunStopSymbol(t, kExpanded);
  sarvek_background(smallCCDFWindow, 16);
  sarvek_setAnchor(smallCCDFWindow, LEFT_TOP);
}
void expShow(ccdfTableExpWnd* w, int channel) {
  display_hideMeasurementWindows(w->window);
  const Table t = tableOf(w);
  // This has to precede drawRunState, which needs the new channel. The window comes last, when
  // letter, rows and symbol already belong to that channel.
  showTable(t, channel);
  drawRunState(t, running(w->channel), true);
  sarvek_show(w->window);
  w->visible = 1;
}
void expHide(ccdfTableExpWnd* w, int restore) {
  hideTable(tableOf(w));
  sarvek_hide(w->window);
  w->visible = 0;
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  // With restore 0 the measurement windows stay hidden, which suits a caller that puts another
  // window in their place.
  if (restore != 0) display_restoreMeasurementWindows();
}
void expUpdate(ccdfTableExpWnd* w) {
  if (updateTable(tableOf(w))) tamsel_updateSmallCCDFWindow(static_cast<int>(w->channel));
}
// The initializers are positional and have to follow the order of the struct's fields. The handles
// stay 0 until init, and grid stays null until ccdfTableExpWnd_create sets it.
const ccdfTableExpWnd kExpTemplate = {nullptr, {0}, {0}, 0, 0, 0, 0, {}, {}, expInit, expShow, expHide, expUpdate};

// ---- full screen ----
void fullInit(ccdfTableFullWnd* w) {
  const int16_t root = fpWindows != nullptr ? fpWindows->root : 0;
  w->window = sarvek_createWindow(root, 0, 16, 320, 208);
  sarvek_hide(w->window);
  sarvek_background(w->window, 16);
  const Table t = tableOf(w);
  buildTable(t, kFull);
  buildRunStopSymbol(t, kFull);
}
void fullShow(ccdfTableFullWnd* w, int channel) {
  const Table t = tableOf(w);
  showTable(t, channel);
  display_hideMeasurementWindows(w->window);
  // cornerBottom is shown along with this window and fullHide hides it again, so the two calls
  // have to stay paired.
  if (fpWindows != nullptr) sarvek_show(fpWindows->cornerBottom);
  sarvek_show(w->window);
  w->visible = 1;
  drawRunState(t, running(w->channel), false);
}
void fullHide(ccdfTableFullWnd* w, int restore) {
  hideTable(tableOf(w));
  if (fpWindows != nullptr) sarvek_hide(fpWindows->cornerBottom);
  sarvek_hide(w->window);
  w->visible = 0;
  if (restore != 0) display_restoreMeasurementWindows();
}
void fullUpdate(ccdfTableFullWnd* w) { updateTable(tableOf(w)); }
const ccdfTableFullWnd kFullTemplate = {{0}, {0}, 0, 0, 0, 0, {}, {}, fullInit, fullShow, fullHide, fullUpdate};

// A record copied from its template field by field (the flags are atomics).
template <typename W>
void copyTable(W* w, const W& t) {
  w->visible = t.visible.load();
  w->channel = t.channel.load();
  w->window = t.window;
  w->runStopSymbol = t.runStopSymbol;
  w->channelLetter = t.channelLetter;
  w->tableLines = t.tableLines;
  for (int k = 0; k < CCDF_TABLE_ROWS; ++k) {
    w->labels[k] = t.labels[k];
    w->values[k] = t.values[k];
  }
  w->init = t.init;
  w->show = t.show;
  w->hide = t.hide;
  w->update = t.update;
}

}  // namespace

ccdfTableExpWnd* ccdfTableExpWnd_create() {
  ccdfTableExpWnd* w = new (std::nothrow) ccdfTableExpWnd{};
  if (w == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  copyTable(w, kExpTemplate);
  // If the grid cannot be made, the record is freed here and the caller gets null, so a non-null
  // result comes with its grid.
  w->grid = dataEntryWnd_create(w);
  if (w->grid == nullptr) {
    delete w;
    return nullptr;
  }
  return w;
}

void ccdfTableExpWnd_delete(ccdfTableExpWnd* w) {
  if (w == nullptr) return;
  // The grid was given a pointer to this record when it was made, so it goes first and the record
  // outlives it.
  dataEntryWnd_delete(w->grid);
  delete w;
}

ccdfTableFullWnd* ccdfTableFullWnd_create() {
  ccdfTableFullWnd* w = new (std::nothrow) ccdfTableFullWnd{};
  if (w == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  copyTable(w, kFullTemplate);
  return w;
}

void ccdfTableFullWnd_delete(ccdfTableFullWnd* w) { delete w; }

// Hidden tables are skipped, because their show works out the symbol afresh.
void ccdfTables_refreshRunStop() {
  if (display == nullptr) return;
  if (ccdfTableExpWnd* e = display->ccdfTableExpWnd; e != nullptr && e->visible)
    drawRunState(tableOf(e), running(e->channel), true);
  if (ccdfTableFullWnd* f = display->ccdfTableFullWnd; f != nullptr && f->visible)
    drawRunState(tableOf(f), running(f->channel), false);
}

// Uses the state passed in instead of asking running. With the expanded table on channel 0 and the
// full one on channel 1, a change of channel 1 redraws only the full one.
void ccdfTables_runStateChanged(int channel, bool run) {
  if (display == nullptr) return;
  if (ccdfTableExpWnd* e = display->ccdfTableExpWnd; e != nullptr && e->visible && e->channel.load() == static_cast<uint32_t>(channel))
    drawRunState(tableOf(e), run, true);
  if (ccdfTableFullWnd* f = display->ccdfTableFullWnd; f != nullptr && f->visible && f->channel.load() == static_cast<uint32_t>(channel))
    drawRunState(tableOf(f), run, false);
}
