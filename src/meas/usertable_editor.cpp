/*
 * Runs the list and points pages on which the user edits correction tables, one template serving
 * both CfTable and FdoTable. Two cursors hold the position: highlightedTable picks the table, and
 * pointsCursor with editColumn the field in it, where negative cursor values are the fields above
 * the points. Each entry takes two steps: an edit or insert call puts a proposal into the
 * instrument state, and its Done partner reads the answer back, stores it in records_, and updates
 * the channels. Frequencies are kept in kHz, ascending and distinct, and values in thousandths.
 */
#include "src/meas/usertable_editor.h"

#include <cstdio>
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cftables.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"

namespace usertable {

// Converts a typed frequency to kHz by the first letter of its unit: 2.5 with "M" gives 2500. Any
// other letter, or a null unit, counts as GHz. The result is never 0, which frequencyText shows as
// "--"; an entry below 1 kHz becomes 1.
uint32_t entryToKHz(double value, const char* unit) {
  const char u = unit != nullptr ? unit[0] : '\0';
  const double scale = u == 'k' ? 1.0 : (u == 'M' ? 1000.0 : 1000000.0);
  const float kHz = static_cast<float>(value * scale);
  uint32_t f;
  // Written as a negated test so that NaN also ends up as 0. Both ends are handled before the
  // cast, because converting a float outside the range of uint32_t is undefined.
  if (!(kHz > 0.0f))
    f = 0;
  else if (kHz >= 4294967295.0f)
    f = 4294967295u;
  else
    f = static_cast<uint32_t>(kHz);
  return f == 0 ? 1 : f;
}

// Turns a ratio into thousandths, cut off rather than rounded and held within 0 to 65535: 0.98 is
// stored as about 980, which valueText shows as 98.0%. NaN and negative entries give 0.
uint16_t entryToUnits(double ratio) {
  const float v = static_cast<float>(ratio * 1000.0);
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

// Gives the number alone, in MHz below 1000000 kHz and in GHz from there on: 50000 gives 50.0 and
// 2500000 gives 2.5. The unit is not part of the result, so entryToKHz needs it passed separately.
double frequencyForEntry(uint32_t kHz) { return kHz < 1000000u ? kHz / 1000.0 : kHz / 1000000.0; }

void frequencyText(uint32_t kHz, char* out, size_t size) {
  if (kHz >= 1000000u)
    std::snprintf(out, size, "%.3fGHz", kHz / 1000000.0);
  else if (kHz >= 1000u)
    std::snprintf(out, size, "%.3fMHz", kHz / 1000.0);
  else if (kHz == 0)
    std::snprintf(out, size, "--");
  else
    std::snprintf(out, size, "%ldkHz", static_cast<long>(kHz));
}

void valueText(uint16_t units, char* out, size_t size) {
  if (units == 0)
    std::snprintf(out, size, "--");
  else
    std::snprintf(out, size, "%.1f%%", units / 10.0);
}

// Bubble sort, ending after a pass without a swap. The strict comparison leaves equal frequencies
// in place; swapping them would keep the loop running forever. Whole points move, so each value
// stays with its frequency.
void sortPoints(UserTablePoint* points, int n) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < n; ++i)
      if (points[i].freqKHz > points[i + 1].freqKHz) {
        const UserTablePoint t = points[i];
        points[i] = points[i + 1];
        points[i + 1] = t;
        swapped = true;
      }
  }
}

// Returns the index of the first point with this frequency, or -1. The index in except is skipped
// so that a point being edited does not collide with itself; -1 skips none.
int findFrequency(const UserTablePoint* points, int n, uint32_t kHz, int except) {
  for (int i = 0; i < n; ++i)
    if (i != except && points[i].freqKHz == kHz) return i;
  return -1;
}

// Shortens a scroll step that would overrun either end. Downwards, cursor + step stops at limit:
// cursor 11, step 4, limit 12 gives 1. Upwards it stops at -1: cursor 2, step -5 gives -3. Callers
// still clamp the resulting top row.
int scrollStep(int cursor, int step, int limit) {
  if (step > 0 && cursor + step > limit) return limit - cursor;
  if (step < 0 && cursor + step + 1 < 0) return -(cursor + 1);
  return step;
}

// Picks the first shown row so that point r is visible after a sort. Rows below 8 use the first
// page; others sit three rows down, unless that would pass the last full page of eight. With r 10
// and size 12 the choice is 4, not 7, showing rows 4 to 11.
int topAfterSort(int r, int size) {
  if (r < 8) return 0;
  const int last = (size - 1) - 7;
  return r - 3 < last ? r - 3 : last;
}

void refreshFrontPanel() {
  Fp2_Handle* fp = fp2Handle;
  if (fp == nullptr) return;
  fp->setServiceBits(fp, FP2_SERVICE_ALL);
  fp->service(fp);
}

void activateHiddenMenu(int function, bool offsetTables) {
  const Fp2_MenuPtr menu = displayPort_hiddenTableMenu(offsetTables);
  Fp2_MenuHandle* h = menuHandle;
  if (h == nullptr || menu == nullptr) return;
  h->runKeyAction(h, static_cast<int16_t>(function), menu);
}

}  // namespace usertable

namespace tp = tablepages;
using namespace usertable;

namespace {

constexpr const char* kFile = "src/meas/usertable_editor";

}  // namespace

// Tells fieldActivate what the cursor is on: 0 a frequency, 1 a value, 2 the name, 3 the reference
// value. The first two are simply editColumn, so that must stay 0 or 1.
template <class Store>
int UserTableEditor<Store>::changeType() {
  if (pointsCursor == Traits::kNameField) return 2;
  if (onReference()) return 3;
  return editColumn;
}

// Maps the cursor to its screen element. A point scrolled off the page gives -1, which callers
// must test before highlighting unless they know that the cursor is on the page or on a field
// above the points.
template <class Store>
int UserTableEditor<Store>::cursorElement() const {
  if (pointsCursor == Traits::kNameField) return tp::tableName;
  if (onReference()) return tp::tableRefCf;
  const int row = pointsCursor - pointsTop;
  if (row < 0 || row >= tp::POINT_ROWS) return -1;
  return editColumn == 0 ? tp::freqCol(row) : tp::cfCol(row);
}

// ---- tables list ----

template <class Store>
void UserTableEditor<Store>::openList() {
  tp::hideMeasurementWindows(tp::tableListPage);
  tp::show(tp::tableListPage);
  pagesOpen_ = true;
  highlightedTable = 0;
  listTop = 0;
  drawList();
}

template <class Store>
void UserTableEditor<Store>::drawListRow(int row) {
  const int t = listTop + row;
  // Page rows without a table behind them are blanked, and no name or state is read for them.
  if (t < 0 || t >= Base::kTables) {
    for (int e : {tp::tableNumber(row), tp::tableNameCol(row), tp::tableState(row), tp::tablePoints(row)}) tp::setText(e, " ");
    return;
  }
  const unsigned short table = static_cast<unsigned short>(t);
  char text[24];
  if constexpr (Traits::kLetteredList)
    std::snprintf(text, sizeof text, "%c", 'A' + t);
  else
    std::snprintf(text, sizeof text, "%d", t);
  tp::setText(tp::tableNumber(row), text);
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::tableNameCol(row), reinterpret_cast<char*>(name));
  tp::normal(tp::tableNameCol(row));
  std::snprintf(text, sizeof text, "%d", getSize(table));
  tp::setText(tp::tablePoints(row), text);
  const bool a = readBool(Traits::onOff(CHANNEL_A), t), b = readBool(Traits::onOff(CHANNEL_B), t);
  drawLabel(table, a && b ? "A,B" : (a ? "A" : (b ? "B" : "off")));
}

template <class Store>
void UserTableEditor<Store>::drawList() {
  for (int row = 0; row < tp::LIST_ROWS; ++row) drawListRow(row);
  // Must follow the rows, since drawListRow sets each table name it draws back to normal.
  tp::inverse(tp::tableNameCol(highlightedTable - listTop));
}

template <class Store>
void UserTableEditor<Store>::scrollList(short delta) {
  int d = scrollStep(highlightedTable, delta, Base::kTables);
  int top = listTop + d;
  if (top < 0) top = 0;
  // The upper limit is applied last, so with fewer tables than rows it would make top negative.
  // moveListCursor calls this only once the cursor has left the page, which cannot happen with so
  // short a list.
  if (top > Base::kTables - tp::LIST_ROWS) top = Base::kTables - tp::LIST_ROWS;
  listTop = static_cast<int8_t>(top);
  drawList();
}

// A list no longer than the page never scrolls.
template <class Store>
void UserTableEditor<Store>::moveListCursor(char key) {
  const int old = highlightedTable;
  if (key == KEY_UP && old > 0) {
    tp::normal(tp::tableNameCol(old - listTop));
    highlightedTable = static_cast<int8_t>(old - 1);
    if (highlightedTable < listTop)
      scrollList(-5);
    else
      tp::inverse(tp::tableNameCol(highlightedTable - listTop));
  } else if (key == KEY_DOWN && old < Base::kTables - 1) {
    tp::normal(tp::tableNameCol(old - listTop));
    highlightedTable = static_cast<int8_t>(old + 1);
    if (highlightedTable >= listTop + tp::LIST_ROWS)
      scrollList(5);
    else
      tp::inverse(tp::tableNameCol(highlightedTable - listTop));
  }
  refreshFrontPanel();
}

// ---- points editor ----

template <class Store>
void UserTableEditor<Store>::openPoints() {
  pointsTop = 0;
  pointsCursor = Traits::kNameField;
  editColumn = 0;
  tp::hide(tp::tableListPage);
  tp::show(tp::tableEditPage);
  tp::setCurrentPage(tp::tableEditPage);
  if constexpr (Traits::kReferenceValues > 0)
    tp::show(tp::refField);
  else
    tp::hide(tp::refField);
  tp::setText(tp::freqHeader, Store::EDIT_TABLE_POINTS_HEADER);
  drawPoints();
}

template <class Store>
void UserTableEditor<Store>::drawEntries(unsigned short count) {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  // Rows past the table's last point are blank whatever the caller counted.
  int rows = count < tp::POINT_ROWS ? count : tp::POINT_ROWS;
  // With 12 points and pointsTop 8 at most 4 rows are filled. A top past the end makes rows
  // negative, and then the whole page is blanked.
  if (rows > size - pointsTop) rows = size - pointsTop;
  for (int row = 0; row < tp::POINT_ROWS; ++row) {
    tp::normal(tp::freqCol(row));
    tp::normal(tp::cfCol(row));
    if (row >= rows) {
      tp::setText(tp::freqCol(row), " ");
      tp::setText(tp::cfCol(row), " ");
      continue;
    }
    unsigned long f = 0;
    unsigned short v = 0;
    this->getPointOf(table, static_cast<short>(pointsTop + row), &f, &v);
    char text[24];
    frequencyText(static_cast<uint32_t>(f), text, sizeof text);
    tp::setPaddedText(tp::freqCol(row), text);
    valueText(v, text, sizeof text);
    tp::setPaddedText(tp::cfCol(row), text);
  }
  // Comes after the loop, which resets every cell to normal. Cursors on the name or reference are
  // left to drawPoints, which draws those fields later.
  if (pointsCursor >= 0 && cursorElement() >= 0) tp::inverse(cursorElement());
}

template <class Store>
void UserTableEditor<Store>::drawPoints() {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  drawEntries(static_cast<unsigned short>(size < tp::POINT_ROWS ? size : tp::POINT_ROWS));
  if constexpr (Traits::kReferenceValues > 0) {
    char text[24];
    valueText(table < Base::kTables ? records_[table].refCalFactor : 0, text, sizeof text);
    tp::setPaddedText(tp::tableRefCf, text);
    tp::normal(tp::tableRefCf);
  }
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::tableName, reinterpret_cast<char*>(name));
  tp::normal(tp::tableName);
  if (pointsCursor < 0) tp::inverse(cursorElement());
}

// Shifts the page, then redraws the points; the highlight returns through drawEntries, so
// pointsCursor must already hold its new value. With 12 points, moving down to 8 from top 0 gives
// top 4.
template <class Store>
void UserTableEditor<Store>::scrollEntries(short delta, unsigned short size) {
  int top = pointsTop + scrollStep(pointsCursor, delta, size);
  // The order of the limits matters for an empty table: size - 1 is -1 there, and the next test
  // brings it back to 0.
  if (top > size - 1) top = size - 1;
  if (top < 0) top = 0;
  pointsTop = static_cast<int8_t>(top);
  const int rows = size - pointsTop;
  drawEntries(static_cast<unsigned short>(rows < tp::POINT_ROWS ? rows : tp::POINT_ROWS));
}

template <class Store>
void UserTableEditor<Store>::movePointsCursor(char key) {
  const int size = getSize(static_cast<unsigned short>(highlightedTable));
  const int old = cursorElement();
  if ((key == KEY_RIGHT || key == KEY_LEFT) && pointsCursor >= 0) {
    const int column = key == KEY_RIGHT ? 1 : 0;
    if (editColumn == column) return;
    tp::normal(old);
    editColumn = column;
    tp::inverse(cursorElement());
  } else if (key == KEY_UP && pointsCursor > Traits::kNameField) {
    tp::normal(old);
    --pointsCursor;
    if (pointsCursor >= 0 && pointsCursor < pointsTop)
      scrollEntries(-4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  } else if (key == KEY_DOWN && (pointsCursor + 1 < 0 || pointsCursor + 1 < size)) {
    tp::normal(old);
    ++pointsCursor;
    if (pointsCursor >= pointsTop + tp::POINT_ROWS)
      scrollEntries(4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  }
}

// ---- entries ----

template <class Store>
void UserTableEditor<Store>::editTableName() {
  unsigned char name[USER_TABLE_NAME_BYTES];
  if (getName(static_cast<unsigned short>(highlightedTable), name) != 0) return;
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_editTableName, name, 0, nox_STRING);
}

// Returns true only when another table already has the entered name, in which case nothing is
// changed. The table itself is left out of the comparison, so confirming an unchanged name is
// accepted. A refused changeName also returns false.
template <class Store>
bool UserTableEditor<Store>::editTableNameDone() {
  char entered[USER_TABLE_NAME_BYTES + 1] = {};
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_editTableName, entered, 0, nox_STRING);
  entered[USER_TABLE_NAME_BYTES] = '\0';
  const int t = highlightedTable;
  for (int other = 0; other < Base::kTables; ++other) {
    if (other == t) continue;
    if (std::strncmp(entered, records_[other].name, USER_TABLE_NAME_BYTES) == 0) return true;
  }
  if (changeName(static_cast<unsigned short>(t), reinterpret_cast<unsigned char*>(entered)) != 0) return false;
  const int row = t - listTop;
  if (row >= 0 && row < tp::LIST_ROWS) {
    tp::setPaddedText(tp::tableNameCol(row), entered);
    tp::inverse(tp::tableNameCol(row));
  }
  return false;
}

template <class Store>
void UserTableEditor<Store>::editValue(bool reference) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables) return;
  uint16_t v = 0;
  if (reference) {
    // A compile-time choice: in a store without reference values this branch is not instantiated,
    // so its records need no refCalFactor member.
    if constexpr (Traits::kReferenceValues > 0)
      v = records_[t].refCalFactor;
    else
      return;
  } else {
    if (pointsCursor < 0 || pointsCursor >= getSize(t)) return;
    v = records_[t].points[pointsCursor].value;
  }
  // The state holds a ratio, so 980 is offered as 0.98; editValueDone converts it back with
  // entryToUnits.
  writeState<double>(IST_editTableCf, 0, nox_F64, v / 1000.0);
}

template <class Store>
void UserTableEditor<Store>::editValueDone(bool reference) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables) return;
  if (!reference && (pointsCursor < 0 || pointsCursor >= getSize(t))) return;
  const uint16_t v = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  if (reference) {
    if constexpr (Traits::kReferenceValues > 0)
      self().referenceEntered(t, v);
    else
      return;
  } else {
    records_[t].points[pointsCursor].value = v;
    updateBothChannels(t);
  }
  saveChanged(t);
}

template <class Store>
void UserTableEditor<Store>::editTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables || pointsCursor < 0 || pointsCursor >= getSize(t)) return;
  writeState<double>(IST_editTableFreq, 0, nox_F64, frequencyForEntry(records_[t].points[pointsCursor].freqKHz));
}

// Returns true when another point already has the frequency, leaving the table as it was. An
// unchanged frequency returns false without sorting or saving. Otherwise the point may change its
// place, and sortTable makes the cursor follow it.
template <class Store>
bool UserTableEditor<Store>::editTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= Base::kTables || pointsCursor < 0 || pointsCursor >= size) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  Record& r = records_[t];
  if (r.points[pointsCursor].freqKHz == f) return false;
  if (findFrequency(r.points, size, f, pointsCursor) >= 0) return true;
  r.points[pointsCursor].freqKHz = f;
  sortTable(static_cast<unsigned short>(pointsCursor));
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

template <class Store>
void UserTableEditor<Store>::insertTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  double proposal = 50.0;
  if (t < Base::kTables && pointsCursor >= 0 && pointsCursor < getSize(t))
    proposal = frequencyForEntry(records_[t].points[pointsCursor].freqKHz);
  writeState<double>(IST_editTableFreq, 0, nox_F64, proposal);
}

// First half of an insertion. The frequency goes into slot n, just past the counted points, and
// the size stays the same until insertValueDone fills in the value. If that never happens, the
// next insertion overwrites the slot. Returns true when the frequency is already in the table.
template <class Store>
bool UserTableEditor<Store>::insertTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) return false;
  if (findFrequency(records_[t].points, n, f, -1) >= 0) return true;
  records_[t].points[n].freqKHz = f;
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

template <class Store>
void UserTableEditor<Store>::insertValue() {
  writeState<double>(IST_editTableCf, 0, nox_F64, 1.0);
}

template <class Store>
void UserTableEditor<Store>::insertValueDone() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables) return;
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) {
    meas_debugPrint("<error> Table full\n");
    return;
  }
  Record& r = records_[t];
  // Slot n is the one insertTableFreqDone filled, provided the table's size and the highlighted
  // table have not changed since.
  r.points[n].value = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  // An empty table gains its reference value with its first point.
  uint16_t& values = r.*Traits::kValueCount;
  // With one reference value the count goes 0, 2, 3; with none it goes 0, 1, 2.
  values = static_cast<uint16_t>(values == 0 ? 1 + Traits::kReferenceValues : values + 1);
  ++r.numFreqs;
  // The counts must be raised first, because sortTable ignores a point at or beyond the table's
  // size.
  sortTable(static_cast<unsigned short>(n));
  updateBothChannels(t);
  saveChanged(t);
}

template <class Store>
void UserTableEditor<Store>::deleteTableEntry() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= Base::kTables || pointsCursor < 0) return;
  if (deleteEntry(t, static_cast<unsigned short>(pointsCursor)) != 0) return;
  const int size = getSize(t);
  // After the last point is deleted the cursor steps back onto the new last one, or to -1 when the
  // table is now empty.
  if (pointsCursor > size - 1) --pointsCursor;
  // An emptied table is not passed on to the channels here; backToList switches it off.
  if (getNumFrequencies(t) > 0) updateBothChannels(t);
  // Redraws the shown rows from the cursor's.
  if (pointsCursor >= 0 && pointsCursor == pointsTop && size != 1) {
    movePointsCursor(KEY_UP);
    movePointsCursor(KEY_DOWN);
  }
}

template <class Store>
void UserTableEditor<Store>::sortTable(unsigned short point) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= Base::kTables || point >= size) return;
  Record& r = records_[t];
  // The frequency identifies the point across the sort, which works because the Done methods
  // refuse duplicates. Cursor and top row are then set from its new index.
  const uint32_t f = r.points[point].freqKHz;
  sortPoints(r.points, size);
  const int row = findFrequency(r.points, size, f, -1);
  // The old highlight is cleared while cursor and top still describe what is on the screen.
  // Nothing is redrawn here, so the caller has to draw the page.
  const int old = cursorElement();
  if (old >= 0) tp::normal(old);
  pointsCursor = static_cast<int8_t>(row);
  pointsTop = static_cast<int8_t>(topAfterSort(row, size));
  saveChanged(t);
}

// ---- leaving ----

template <class Store>
void UserTableEditor<Store>::backToList() {
  drawList();
  if (pointsCursor != Traits::kNameField && cursorElement() >= 0) tp::normal(cursorElement());
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  // A table left without points must not stay in use, so it is switched off on each channel that
  // has it selected. The other channels are passed over.
  if (t < Base::kTables && getNumFrequencies(t) == 0) {
    for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
      if (readState<uint16_t>(Traits::selected(), ch, nox_U16, INVALID_TABLE_NUM) != t) continue;
      writeBool(Traits::onOff(ch), t, false);
      tableOnOff(ch);
    }
  }
  tp::hide(tp::tableEditPage);
  tp::show(tp::tableListPage);
  tp::setCurrentPage(tp::tableListPage);
}

template <class Store>
void UserTableEditor<Store>::allDone() {
  // Makes repeated calls harmless: the measurement windows are restored only if openList has
  // hidden them.
  if (!pagesOpen_) return;
  pagesOpen_ = false;
  tp::normal(tp::tableNameCol(highlightedTable - listTop));
  tp::hide(tp::tableListPage);
  tp::hide(tp::tableEditPage);
  tp::restoreMeasurementWindows();
}

template <class Store>
void UserTableEditor<Store>::fieldActivate() {
  switch (changeType()) {
    case 0:
      activateHiddenMenu(1, Traits::kOffsetTables);
      break;
    // Point values and the reference value share one menu function; the name starts none here.
    case 1:
    case 3:
      activateHiddenMenu(2, Traits::kOffsetTables);
      break;
    case 2:
      break;
    default:
      handle_assert_error("0", kFile, __LINE__);
  }
}

// The member bodies are in this source file, so both stores are instantiated here for other
// sources to link against. A further store needs its own line.
template class UserTableEditor<CfTable>;
template class UserTableEditor<FdoTable>;
