/*
 * Moves a cursor over a table of item numbers and builds the selection windows that use it. A
 * create function copies a template, gives the copy its own grid and, except for measurement
 * select, attaches a static cell table. The window's init makes the display nodes and has to run
 * before show or hide. Each itemState answer comes from the sensors or a fixed rule and is usually
 * written back into the item's cell. Arrow moves read those cells, so keys reach an item as its
 * last itemState call left it. When the current item loses its cell, the cursor snaps elsewhere.
 */
#include "src/display/dataentrywnd.h"

#include <new>

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/scpi/set_apply.h"

namespace {

constexpr const char* kSource = "src/display/dataentrywnd";

// ---- the grid cursor ----

bool inGrid(const dataEntryWnd* g, int r, int c) {
  // The null test covers a grid that has not been through setGrid, such as the one measurement
  // select owns: there every position counts as outside.
  return g->cells != nullptr && r >= 0 && r < g->rows && c >= 0 && c < g->cols;
}
// A position outside the grid reads as barred, so callers need no bounds test of their own and
// cannot take it for an item or an empty cell.
int16_t cellAt(const dataEntryWnd* g, int r, int c) {
  return inGrid(g, r, c) ? g->cells[r * g->cols + c] : DATAENTRY_BARRED;
}
bool valid(int16_t cell) { return cell != DATAENTRY_EMPTY && cell != DATAENTRY_BARRED; }

// Columns c-1, c+1, c-2, c+2, ... of row r; the first valid cell becomes the cursor column.
bool columnSearch(dataEntryWnd* g, int r) {
  // The cursor column itself is not looked at, so callers test it first. Left comes before right
  // at each distance: from column 1 of a two-column grid, d = 1 tries column 0 and skips column 2,
  // and d = 2 ends the loop.
  const int c = g->cursorCol;
  for (int d = 1; c - d >= 0 || c + d < g->cols; ++d) {
    for (int col : {c - d, c + d}) {
      if (col < 0 || col >= g->cols) continue;
      if (valid(cellAt(g, r, col))) {
        g->cursorCol = static_cast<int16_t>(col);
        return true;
      }
    }
  }
  return false;
}

// Row r taken by an up or down move: an item in the cursor column, or an empty cell there and a
// valid cell elsewhere in the row; a barred cell skips the row.
bool rowTaken(dataEntryWnd* g, int r) {
  // In the input settings, down from item 8 at row 5, column 1 meets the empty mark in row 6, and
  // the search lands on item 9 in column 0. The column is changed here; the caller still has to
  // store the row.
  const int16_t cell = cellAt(g, r, g->cursorCol);
  if (cell >= 0) return true;
  if (cell == DATAENTRY_EMPTY) return columnSearch(g, r);
  return false;
}

// A row the snap walk may take: a valid cell in the cursor column, or one found by the search.
bool rowUsable(dataEntryWnd* g, int r) {
  if (r < 0 || r >= g->rows) return false;
  // Unlike rowTaken, a barred cell in the cursor column does not rule the row out. From column 1
  // the walk can still take preset item 22, whose right-hand neighbour is barred.
  return valid(cellAt(g, r, g->cursorCol)) || columnSearch(g, r);
}

// The item under the cursor; a cursor left on an empty or barred cell keeps the item it had.
void takeCurrentItem(dataEntryWnd* g) {
  const int16_t cell = cellAt(g, g->cursorRow, g->cursorCol);
  if (cell >= 0) g->currentItem = static_cast<uint16_t>(cell);
}

// The cell table is kept by pointer, so later enable and disable calls write into the caller's
// table; it and the positions have to outlive the grid. The cursor is stored before
// takeCurrentItem reads the cell under it.
void setGrid(dataEntryWnd* g, const dataEntryGrid* grid, uint16_t defaultItem, const dataEntryPos* itemPositions,
             uint32_t itemCount) {
  g->cursorRow = grid->cursorRow;
  g->cursorCol = grid->cursorCol;
  g->rows = grid->rows;
  g->cols = grid->cols;
  g->cells = grid->cells;
  g->defaultItem = defaultItem;
  g->itemPositions = itemPositions;
  g->itemCount = itemCount;
  takeCurrentItem(g);
}

// Left and right stop at the edge of the row, while up and down wrap around. When no cell can be
// taken, the cursor stays where it was and so does the current item.
void moveCursor(dataEntryWnd* g, int keyCode) {
  const int key = keyCode & 0xFF;
  const int row = g->cursorRow, col = g->cursorCol;
  switch (key) {
    case DATAENTRY_KEY_RIGHT:
      for (int c = col + 1; c < g->cols; ++c)
        if (valid(cellAt(g, row, c))) {
          g->cursorCol = static_cast<int16_t>(c);
          break;
        }
      break;
    case DATAENTRY_KEY_LEFT:
      for (int c = col - 1; c >= 0; --c)
        if (valid(cellAt(g, row, c))) {
          g->cursorCol = static_cast<int16_t>(c);
          break;
        }
      break;
    case DATAENTRY_KEY_DOWN:
    case DATAENTRY_KEY_UP: {
      const bool down = key == DATAENTRY_KEY_DOWN;
      // Rows beyond the cursor in the key's direction, then the wrap from the other edge.
      for (int step = 1; step < g->rows; ++step) {
        // Adding rows keeps an upward step from going negative: with 12 rows, up from row 0 gives
        // (0 - 1 + 12) % 12 = 11. The cursor's own row is not tried again. Down from preset item
        // 21 at row 10, column 1 passes the barred cell in row 11 and wraps to row 0, onto item 1
        // if that is available.
        const int r = down ? (row + step) % g->rows : (row - step + g->rows) % g->rows;
        if (rowTaken(g, r)) {
          g->cursorRow = static_cast<int16_t>(r);
          break;
        }
      }
      break;
    }
    default:
      handle_assert_error("0", kSource, __LINE__);
      return;
  }
  takeCurrentItem(g);
}

uint16_t getCurrentItem(dataEntryWnd* g) { return g->currentItem; }

// The answer comes from the cell and not from a new look at the sensors, so it is as recent as the
// item's last itemState call.
uint8_t isItemEnabled(dataEntryWnd* g, uint16_t item) {
  if (g->itemPositions == nullptr || item >= g->itemCount) return 0;
  const dataEntryPos p = g->itemPositions[item];
  return valid(cellAt(g, p.row, p.col)) ? 1 : 0;
}

// Sits in a new grid until makeWindow puts the window's own function in its place.
uint8_t templateItemState(dataEntryWnd*, uint16_t) { return 0; }

void snapToValidItem(dataEntryWnd* g) {
  // Gate and trace grids leave here. Their items share one availability, so when the current item
  // goes there is no better one to move to.
  if (g->defaultItem == DATAENTRY_NO_DEFAULT) return;
  // Both walks start on the cursor row and the upward one is tried first. Take the preset cursor
  // on item 21 (row 10), with items 1 to 21 emptied and 22 not yet: rows 10 and 9 fail, and row 11
  // gives item 22 through column 0. Once 22 is emptied as well, the next snap climbs to row 0 and
  // item 0.
  int up = g->cursorRow, down = g->cursorRow;
  int taken = -1;
  // rowUsable refuses rows past either edge, so a walk that has run out does nothing while the
  // other goes on.
  while (up >= 0 || down < g->rows) {
    if (rowUsable(g, up)) {
      taken = up;
      break;
    }
    if (rowUsable(g, down)) {
      taken = down;
      break;
    }
    --up;
    ++down;
  }
  if (taken >= 0) {
    g->cursorRow = static_cast<int16_t>(taken);
  } else if (g->itemPositions != nullptr && g->defaultItem < g->itemCount) {
    // No cell in the grid is valid. The item is set by hand because takeCurrentItem below ignores
    // an empty cell and would keep the old one.
    g->cursorRow = static_cast<int16_t>(g->itemPositions[g->defaultItem].row);
    g->cursorCol = static_cast<int16_t>(g->itemPositions[g->defaultItem].col);
    g->currentItem = g->defaultItem;
  }
  takeCurrentItem(g);
  // The cursor moved without an arrow key, so the front panel is serviced from here; the bits are
  // set before the service call.
  if (fp2Handle != nullptr) {
    fp2Handle->setServiceBits(fp2Handle, 2);
    fp2Handle->service(fp2Handle);
  }
}

// With no cells and no positions, a grid in this state reports each item as disabled and ignores
// arrow moves until setGrid is called.
const dataEntryWnd kGridTemplate = {nullptr, 0, 0, 0, 0, nullptr, 0, DATAENTRY_NO_DEFAULT, nullptr, 0,
                                    setGrid, moveCursor, getCurrentItem, templateItemState, isItemEnabled,
                                    snapToValidItem};

// ---- sensors ----

const sensor* sensorOf(int channel) {
  // Other channel numbers, a missing channel and a channel without a sensor all come out as null,
  // which the tests below read as no sensor.
  Channel* c = (channel == 0 || channel == 1) ? channels[channel] : nullptr;
  return c != nullptr ? static_cast<const sensor*>(c->sensorRecord) : nullptr;
}
bool sensorPresent(int channel) {
  const sensor* s = sensorOf(channel);
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
}
bool pellinOrQuiggle(int channel) {
  const sensor* s = sensorOf(channel);
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM) return false;
  const int32_t t = s->type.load();
  return t == SENSOR_PELLIN || t == SENSOR_QUIGGLE;
}
// Gate and trace items: the input-settings channel has a sensor on its peak path.
bool peakSensorOnInputChannel() {
  // Any setting other than 0 counts as channel 1.
  const int channel = fpanel_inputSettingsCh() == 0 ? 0 : 1;
  return sensorPresent(channel) && fpanel_isSensorOnPeakPath(channel);
}

// ---- drawing ----

int16_t selectionWindow() {
  // The window is hidden straight after creation, so it stays off the screen until its show
  // function runs.
  const int16_t t = sarvek_createWindow(fpWindows != nullptr ? fpWindows->root : 0, 0, 0, 243, 225);
  sarvek_hide(t);
  return t;
}
int16_t text(int16_t parent, int x, int y, const char* s, int refAnchor, int anchor) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, refAnchor, anchor, 2);
}
int16_t title(int16_t parent, const char* s) { return text(parent, 0, 10, s, CENTER_TOP, CENTER_TOP); }
// A label is anchored at its right end and a value at its left end, so the gap between them does
// not depend on the text length: gate labels end at x 115 and their values begin at 135.
int16_t label(int16_t parent, int x, int y, const char* s) { return text(parent, x, y, s, LEFT_TOP, RIGHT_TOP); }
int16_t value(int16_t parent, int x, int y, const char* s) { return text(parent, x, y, s, LEFT_TOP, LEFT_TOP); }
// The line runs out along y and back along y - 1, which makes it two pixels thick.
void rule(int16_t parent, int left, int right, int y) {
  const DsPoint p[4] = {{static_cast<INT16>(left), static_cast<INT16>(y)},
                        {static_cast<INT16>(right), static_cast<INT16>(y)},
                        {static_cast<INT16>(right), static_cast<INT16>(y - 1)},
                        {static_cast<INT16>(left), static_cast<INT16>(y - 1)}};
  sarvek_drawLines(parent, p, 4);
}
// Rows 13 pixels after an even item and 22 after an odd one.
int pairedRowY(int first, int item) { return first + 35 * (item / 2) + 13 * (item % 2); }

// ---- records ----

template <typename W>
W* makeWindow(const W& tmpl, uint8_t (*itemState)(dataEntryWnd*, uint16_t)) {
  // The copy brings the template's function pointers and start values with it; no display node
  // exists until init.
  W* w = new (std::nothrow) W(tmpl);
  if (w == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  // The caller gets a record with a grid or null: if the grid cannot be made, the record is given
  // up too.
  w->grid = dataEntryWnd_create(w);
  if (w->grid == nullptr) {
    delete w;
    return nullptr;
  }
  w->grid->itemState = itemState;
  return w;
}
template <typename W>
void deleteWindow(W* w) {
  if (w == nullptr) return;
  // The grid is reached through the record, so it has to go first.
  dataEntryWnd_delete(w->grid);
  delete w;
}
// A number past the item table is reported and answered as available, and no cell is touched.
uint8_t outOfRange() {
  handle_assert_error("0", kSource, __LINE__);
  return KEYSTATE_AVAILABLE;
}

// measSelectWnd
void msInit(measSelectWnd* w) { w->window = selectionWindow(); }
void msHide(measSelectWnd* w) {
  sarvek_hide(w->window);
  w->visible = 0;
  display_restoreMeasurementWindows();
}
void msSingle(measSelectWnd* w) { w->combinedFeed = 0; }
void msCombined(measSelectWnd* w) { w->combinedFeed = 1; }
// Derives the feed settings from the window's function code. Code 6, for example, writes
// feedFunction 1 and feedCombination 3, then marks the window as combined. The settings go out
// before the window's own flag changes.
void msUpdateFeed(measSelectWnd* w, int window) {
  if (window < 0 || window > 3) return;
  const int32_t function = readEnum(IST_function, window);
  switch (function) {
    case 0: case 1:
      // A single feed leaves feedCombination at its earlier value.
      writeEnum(IST_feedFunction, window, 0);
      w->setSingleFeed(w);
      return;
    case 3: case 4: case 8: case 9:
      writeEnum(IST_feedFunction, window, 1);
      writeEnum(IST_feedCombination, window, 2);
      w->setCombinedFeed(w);
      return;
    case 5: case 6: case 10: case 11:
      writeEnum(IST_feedFunction, window, 1);
      writeEnum(IST_feedCombination, window, 3);
      w->setCombinedFeed(w);
      return;
    default:
      // The placeholders 2 and 7 and unknown codes have no feed combination: the feed stays.
      display_debugPrint("measSelectWnd updateFeed: function %d has no feed\n", static_cast<int>(function));
      return;
  }
}
uint8_t msItemState(dataEntryWnd*, uint16_t) { return KEYSTATE_AVAILABLE; }
// The record starts out as combined feed and changes when updateFeed meets a single-feed function.
const measSelectWnd kMeasSelectTemplate = {nullptr, 0, 0, 1, msInit, msHide, msSingle, msCombined, msUpdateFeed};

// inputSettingsWnd
int16_t inputCells[12 * 2] = {0, -1, 1, -1, 2, -1, 3, 4, 5, 6, 7, 8, 9, -1, 10, -1, 11, -1, 12, 13, 14, -1, 15, -1};
// Has to agree with inputCells, because enableItem writes an item's number at the place given here
// and a mismatch would overwrite another item. Item 4 at row 3, column 1 is cell 3 * 2 + 1 = 7,
// which holds 4.
const dataEntryPos inputPositions[INPUT_SETTINGS_ITEMS] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {4, 0},
                                                           {4, 1}, {5, 0}, {5, 1}, {6, 0}, {7, 0}, {8, 0},
                                                           {9, 0}, {9, 1}, {10, 0}, {11, 0}};
const char* const kInputLabels[INPUT_SETTINGS_ITEMS] = {
    "",           "Sensor Mode:", "Range:",     "Filter:",    "", "Duty Cycle:", "", "Offset:", "",
    "Frequency:", "CF Table:",    "FDO Table:", "Video Avg:", "", "Video B/W:",  "Step Detect:"};
// Row y of each item (the title has its own place).
const int kInputRowY[INPUT_SETTINGS_ITEMS] = {0, 30, 43, 66, 66, 79, 79, 92, 92, 105, 118, 131, 144, 144, 157, 170};

void isInit(inputSettingsWnd* w) {
  w->window = selectionWindow();
  w->values[0] = title(w->window, "");
  rule(w->window, 68, 174, -199);
  // Item 0 is the title made above, so the loop starts at 1. A second-column item gets no label;
  // its value stands at x 165 on the same row as the first value at 120.
  for (int i = 1; i < INPUT_SETTINGS_ITEMS; ++i) {
    const bool second = inputPositions[i].col == 1;
    if (!second && w->labelTable[i][0] != '\0') w->labels[i] = label(w->window, 100, kInputRowY[i], w->labelTable[i]);
    w->values[i] = value(w->window, second ? 165 : 120, kInputRowY[i], "");
  }
}
void isShow(inputSettingsWnd* w) {
  display_hideMeasurementWindows(w->window);
  determineFilterModeSetting(0);
  determineFilterModeSetting(1);
  sarvek_show(w->window);
  w->visible = 1;
}
void isHide(inputSettingsWnd* w) {
  sarvek_hide(w->window);
  w->visible = 0;
  display_restoreMeasurementWindows();
}
uint8_t isItemState(dataEntryWnd* g, uint16_t item) {
  if (item >= INPUT_SETTINGS_ITEMS) return outOfRange();
  // Each item counts as available and no cell of this table is barred, so these calls do not set
  // off a snap.
  return dataEntryWnd_itemStateTail(g, item, true);
}
const inputSettingsWnd kInputSettingsTemplate = {nullptr, 0, 0, {}, {}, kInputLabels, isInit, isShow, isHide};

// gateWnd
int16_t gateCells[GATE_ITEMS] = {0, 1, 2, 3, 4, 5, 6, 7};
const dataEntryPos gatePositions[GATE_ITEMS] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
const char* const kGateLabels[GATE_ITEMS] = {"Gate1 Start:", "Length:", "Gate2 Start:", "Length:",
                                             "Gate3 Start:", "Length:", "Gate4 Start:", "Length:"};

void gInit(gateWnd* w) {
  w->window = selectionWindow();
  w->title = title(w->window, "Channel A Gates");
  rule(w->window, 65, 177, -159);
  for (int i = 0; i < GATE_ITEMS; ++i) {
    // Start and length stand close together as a pair: items 0 to 3 come out at 38, 51, 73 and 86.
    w->labels[i] = label(w->window, 115, pairedRowY(38, i), kGateLabels[i]);
    w->values[i] = value(w->window, 135, pairedRowY(38, i), "");
  }
}
void gShow(gateWnd* w, int channel) {
  display_hideMeasurementWindows(w->window);
  // One window serves both channels, so the title is redrawn before the window is shown.
  sarvek_reDrawText(w->title, channel == 0 ? "Channel A Gates" : "Channel B Gates");
  sarvek_show(w->window);
  w->visible = 1;
}
void gHide(gateWnd* w) {
  sarvek_hide(w->window);
  w->visible = 0;
  display_restoreMeasurementWindows();
}
uint8_t gItemState(dataEntryWnd* g, uint16_t item) {
  if (item >= GATE_ITEMS) return outOfRange();
  return dataEntryWnd_itemStateTail(g, item, peakSensorOnInputChannel());
}
const gateWnd kGateTemplate = {nullptr, 0, 0, 0, {}, {}, gInit, gShow, gHide};

// presetWnd
int16_t presetCells[12 * 2] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, -2};
// Item 23 fills the last place of the 12 by 2 grid. Its cell is barred, and enableItem leaves it
// that way.
const dataEntryPos presetPositions[P_NUMBER_OF_ITEMS] = {
    {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0},  {2, 1},  {3, 0},  {3, 1},  {4, 0},  {4, 1},  {5, 0},  {5, 1},
    {6, 0}, {6, 1}, {7, 0}, {7, 1}, {8, 0},  {8, 1},  {9, 0},  {9, 1},  {10, 0}, {10, 1}, {11, 0}, {11, 1}};
const char* const kPresetNames[P_NUMBER_OF_ITEMS] = {
    " DEFAULT ",  " Radar ",   " GSM900 ",   " MCPA ",     " EDGE ",     " 802.11a ", " NADC ",  " 802.11b/g ",
    " Bluetooth ", " 1xEV-DO ", " cdmaOne ", " 1xEV-DV ", " W-CDMA ",   " TD-SCDMA ", " cdma2000 ", " DVB ",
    " iDEN ",     " HiperLan2 ", " WIMAX ",  " HSDPA ",   " DME ",      " DME-PRT ", " LTE ",   ""};

void pInit(presetWnd* w) {
  w->window = selectionWindow();
  sarvek_background(w->window, 16);
  w->title = title(w->window, "Please select Preset type");
  rule(w->window, 38, 204, -199);
  for (int i = 0; i < P_NUMBER_OF_ITEMS; ++i)
    w->names[i] = value(w->window, i % 2 == 0 ? 50 : 145, 33 + 14 * (i / 2), kPresetNames[i]);
}
// The open active function and its instances, for the list's Cancel to reopen.
void saveActiveFunction() {
  if (display == nullptr) return;
  // Cleared first, so that without an open active function the record says none instead of holding
  // an earlier one.
  display->savedAF = nullptr;
  display->savedAFInstanceCount = 0;
  Fp2_AFHandle* af = afHandle;
  if (af == nullptr) return;
  // The level stack is the front-panel task's: the entry and its instances are read under its lock.
  af->fpa_lock(af);
  // The pointer leads into the level stack, so what it refers to is copied into display before the
  // unlock.
  const Fp2_AFPtr* r = af->fpa_getAF(af, FP2_ROLE_ENTRY);
  if (r != nullptr && *r != nullptr) {
    const int16_t* instances = af->fpa_getSubOps(af, FP2_ROLE_ENTRY);
    const int count = (*r)->subops != nullptr ? (*r)->subopCount : 0;
    display->savedAF = *r;
    display->savedAFInstanceCount = static_cast<uint8_t>(count);
    for (int i = 0; i < count && i < 4 && instances != nullptr; ++i) display->savedAFInstances[i] = instances[i];
  }
  af->fpa_unlock(af);
}
void pShow(presetWnd* w) {
  saveActiveFunction();
  display_hideMeasurementWindows(static_cast<int16_t>(display != nullptr ? display->fullScreenOwner.load() : 0));
  // Each opening starts on item 0. pItemState leaves that item's cell alone, so cursor, cell and
  // current item agree here.
  if (w->grid->currentItem != 0) {
    w->grid->cursorRow = 0;
    w->grid->cursorCol = 0;
    w->grid->currentItem = 0;
  }
  sarvek_show(w->window);
  w->visible = 1;
}
void pHide(presetWnd* w, int restore) {
  sarvek_hide(w->window);
  w->visible = 0;
  // With restore 0 the measurement windows stay hidden, and bringing them back is left to the
  // caller.
  if (restore != 0) display_restoreMeasurementWindows();
}
const char* pName(presetWnd*, int item) {
  if (item < 0 || item >= P_NUMBER_OF_ITEMS) {
    handle_assert_error("item < P_NUMBER_OF_ITEMS", kSource, __LINE__);
    return "";
  }
  return kPresetNames[item];
}
uint8_t pItemState(dataEntryWnd* g, uint16_t item) {
  // The limit is 22 and not the table size, which keeps out the barred item 23.
  if (item > 22) return outOfRange();
  // The default preset skips the tail call: it is available whatever sensor is connected, and so
  // the snap walk has a row to end on.
  if (item == 0) return g->currentItem == 0 ? KEYSTATE_CURRENT : KEYSTATE_AVAILABLE;
  // One matching sensor, on either channel, makes items 1 to 22 available.
  return dataEntryWnd_itemStateTail(g, item, pellinOrQuiggle(0) || pellinOrQuiggle(1));
}
const presetWnd kPresetTemplate = {nullptr, 0, 0, 0, {}, pInit, pShow, pHide, pName};

// traceSetupWnd
int16_t traceCells[TRACE_SETUP_ITEMS] = {0, 1, 2, 3, 4};
const dataEntryPos tracePositions[TRACE_SETUP_ITEMS] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
const char* const kTraceLabels[TRACE_SETUP_ITEMS] = {"Start:", "Length:", "Max:", "Min:", "Units:"};

void tInit(traceSetupWnd* w) {
  w->window = selectionWindow();
  w->title = title(w->window, "Channel A Trace");
  rule(w->window, 65, 177, -159);
  for (int i = 0; i < TRACE_SETUP_ITEMS; ++i) {
    // From 48 the five items come out at 48, 61, 83, 96 and 118.
    w->labels[i] = label(w->window, 110, pairedRowY(48, i), kTraceLabels[i]);
    w->values[i] = value(w->window, 130, pairedRowY(48, i), "");
  }
}
void tShow(traceSetupWnd* w, int channel) {
  display_hideMeasurementWindows(w->window);
  sarvek_reDrawText(w->title, channel == 0 ? "Channel A Trace" : "Channel B Trace");
  sarvek_show(w->window);
  w->visible = 1;
}
void tHide(traceSetupWnd* w) {
  sarvek_hide(w->window);
  w->visible = 0;
  display_restoreMeasurementWindows();
}
uint8_t tItemState(dataEntryWnd* g, uint16_t item) {
  if (item >= TRACE_SETUP_ITEMS) return outOfRange();
  return dataEntryWnd_itemStateTail(g, item, peakSensorOnInputChannel());
}
const traceSetupWnd kTraceSetupTemplate = {nullptr, 0, 0, 0, {}, {}, tInit, tShow, tHide};

}  // namespace

dataEntryWnd* dataEntryWnd_create(void* owner) {
  dataEntryWnd* g = new (std::nothrow) dataEntryWnd(kGridTemplate);
  if (g == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  g->owner = owner;
  return g;
}

void dataEntryWnd_delete(dataEntryWnd* g) { delete g; }

void disableItem(dataEntryWnd* g, uint16_t item) {
  if (g->itemPositions == nullptr || item >= g->itemCount) return;
  const dataEntryPos p = g->itemPositions[item];
  // The cell loses its number but the position table keeps the place, which is how enableItem can
  // bring the item back.
  if (inGrid(g, p.row, p.col) && g->cells[p.row * g->cols + p.col] != DATAENTRY_BARRED)
    g->cells[p.row * g->cols + p.col] = DATAENTRY_EMPTY;
}

void enableItem(dataEntryWnd* g, uint16_t item) {
  if (g->itemPositions == nullptr || item >= g->itemCount) return;
  const dataEntryPos p = g->itemPositions[item];
  if (inGrid(g, p.row, p.col) && g->cells[p.row * g->cols + p.col] != DATAENTRY_BARRED)
    g->cells[p.row * g->cols + p.col] = static_cast<int16_t>(item);
}

uint8_t dataEntryWnd_itemStateTail(dataEntryWnd* g, uint16_t item, bool available) {
  uint8_t state;
  // The cell is rewritten first, because the test for a snap below reads it back through
  // isItemEnabled.
  if (available) {
    enableItem(g, item);
    state = item == g->currentItem ? KEYSTATE_CURRENT : KEYSTATE_AVAILABLE;
  } else {
    disableItem(g, item);
    state = KEYSTATE_UNAVAILABLE;
  }
  // The state is settled before the snap. A current item that has just gone answers unavailable,
  // and the item the cursor lands on answers current when its own state is next asked for.
  if (item == g->currentItem && g->isItemEnabled(g, item) == 0) g->snapToValidItem(g);
  return state;
}

// No cell table is attached here, so the grid keeps zero rows and columns and its current item
// stays 0 under arrow moves.
measSelectWnd* measSelectWnd_create() { return makeWindow(kMeasSelectTemplate, msItemState); }
void measSelectWnd_delete(measSelectWnd* w) { deleteWindow(w); }

inputSettingsWnd* inputSettingsWnd_create() {
  inputSettingsWnd* w = makeWindow(kInputSettingsTemplate, isItemState);
  if (w == nullptr) return nullptr;
  const dataEntryGrid grid{0, 0, 12, 2, inputCells};
  // The cursor starts on item 0. Item 3 is the fallback for a snap that finds no valid cell.
  w->grid->setGrid(w->grid, &grid, 3, inputPositions, INPUT_SETTINGS_ITEMS);
  return w;
}
void inputSettingsWnd_delete(inputSettingsWnd* w) { deleteWindow(w); }

gateWnd* gateWnd_create() {
  gateWnd* w = makeWindow(kGateTemplate, gItemState);
  if (w == nullptr) return nullptr;
  const dataEntryGrid grid{0, 0, GATE_ITEMS, 1, gateCells};
  w->grid->setGrid(w->grid, &grid, DATAENTRY_NO_DEFAULT, gatePositions, GATE_ITEMS);
  return w;
}
void gateWnd_delete(gateWnd* w) { deleteWindow(w); }

presetWnd* presetWnd_create() {
  presetWnd* w = makeWindow(kPresetTemplate, pItemState);
  if (w == nullptr) return nullptr;
  const dataEntryGrid grid{0, 0, 12, 2, presetCells};
  w->grid->setGrid(w->grid, &grid, 0, presetPositions, P_NUMBER_OF_ITEMS);
  return w;
}
void presetWnd_delete(presetWnd* w) { deleteWindow(w); }

traceSetupWnd* traceSetupWnd_create() {
  traceSetupWnd* w = makeWindow(kTraceSetupTemplate, tItemState);
  if (w == nullptr) return nullptr;
  const dataEntryGrid grid{0, 0, TRACE_SETUP_ITEMS, 1, traceCells};
  w->grid->setGrid(w->grid, &grid, DATAENTRY_NO_DEFAULT, tracePositions, TRACE_SETUP_ITEMS);
  return w;
}
void traceSetupWnd_delete(traceSetupWnd* w) { deleteWindow(w); }

void display_measSelectUpdateFeed(int window) {
  if (display == nullptr || display->measSelectWnd == nullptr) return;
  display->measSelectWnd->updateFeed(display->measSelectWnd, window);
}

// The preset list's entries are the label positions 7 to 29 of its menu: their value texts take
// the key display's text and colour.
int16_t fpcb_valueField(int window, int index) {
  if (window != FPCB_PRESET || display == nullptr || display->presetWnd == nullptr) return -1;
  // The limit leaves out the barred item 23; -1 tells the caller that there is no such field.
  if (index < 0 || index > 22) return -1;
  return display->presetWnd->names[index];
}
