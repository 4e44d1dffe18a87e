// The front panel's pages of the offset tables: the tables list (all ten rows, no scrolling) and
// the points editor (no reference field).
#include <cstdio>
#include <cstring>

#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/debug.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/meas/usertable_editor.h"

namespace tp = tablepages;
using namespace usertable;

namespace {

constexpr const char* kFile = "src/meas/fdotable_editor";
constexpr int kNameField = -1;

// The on/off flags are held per channel and indexed by table, so a caller needs both the parameter
// picked here and the table number.
const Is_IdStruct* onOffParam(channel_t ch) { return ch == CHANNEL_A ? IST_fdo_tableOnOffChA : IST_fdo_tableOnOffChB; }

}  // namespace

// The name field answers 2 whatever editColumn holds, because the column is kept while the cursor
// is off the points. fieldActivate chooses its menu from this value.
int FdoTable::cursorPosition_q() { return pointsCursor == kNameField ? 2 : editColumn; }

// Turns the points cursor, an index into the whole table, into the page element that shows it.
// With pointsTop 4 and the cursor on point 6 the row is 2; a point scrolled out of view gives -1,
// which is not an element.
int FdoTable::cursorElement() const {
  if (pointsCursor == kNameField) return tp::nameField;
  const int row = pointsCursor - pointsTop;
  if (row < 0 || row >= tp::POINT_ROWS) return -1;
  return editColumn == 0 ? tp::freqCell(row) : tp::valueCell(row);
}

// A table belongs to no single channel: both may use it, so every stored change is passed to each
// of them.
void FdoTable::updateBothChannels(unsigned short table) {
  updateOffset(table, CHANNEL_A);
  updateOffset(table, CHANNEL_B);
}

// ---- tables list ----

void FdoTable::edit() {
  tp::hideMeasurementWindows(tp::listPage);
  tp::show(tp::listPage);
  pagesOpen_ = true;
  highlightedTable = 0;
  listTop = 0;
  drawTablesScreen();
}

// Draws one page row from the table at listTop + row and blanks the row when no such table exists.
// The letter comes from the index, so table 0 shows "A" and table 9 shows "J". The state label
// reads the on/off flags of both channels: "A,B" when both are set, "off" when neither is.
void FdoTable::drawListRow(int row) {
  const int t = listTop + row;
  if (t < 0 || t >= FDO_NUM_TABLES) {
    for (int e : {tp::listNumber(row), tp::listName(row), tp::listState(row), tp::listCount(row)}) tp::setText(e, " ");
    return;
  }
  const unsigned short table = static_cast<unsigned short>(t);
  char text[24];
  std::snprintf(text, sizeof text, "%c", 'A' + t);
  tp::setText(tp::listNumber(row), text);
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::listName(row), reinterpret_cast<char*>(name));
  tp::normal(tp::listName(row));
  std::snprintf(text, sizeof text, "%d", getSize(table));
  tp::setText(tp::listCount(row), text);
  const bool a = readBool(IST_fdo_tableOnOffChA, t), b = readBool(IST_fdo_tableOnOffChB, t);
  drawLabel(table, a && b ? "A,B" : (a ? "A" : (b ? "B" : "off")));
}

void FdoTable::drawTablesScreen() {
  for (int row = 0; row < tp::LIST_ROWS; ++row) drawListRow(row);
  // Comes after the rows, since drawListRow sets each listed name back to normal and would wipe
  // the highlight.
  tp::inverse(tp::listName(highlightedTable - listTop));
}

// At the first or last table the key changes nothing. Otherwise the old name goes back to normal
// before the index moves, as the element to restore is worked out from the old index.
void FdoTable::moveTableCursor(char key) {
  const int old = highlightedTable;
  if (key == KEY_UP && old > 0) {
    tp::normal(tp::listName(old - listTop));
    highlightedTable = static_cast<int8_t>(old - 1);
    tp::inverse(tp::listName(highlightedTable - listTop));
  } else if (key == KEY_DOWN && old < FDO_NUM_TABLES - 1) {
    tp::normal(tp::listName(old - listTop));
    highlightedTable = static_cast<int8_t>(old + 1);
    tp::inverse(tp::listName(highlightedTable - listTop));
  }
  refreshFrontPanel();
}

// ---- points editor ----

void FdoTable::editValues() {
  pointsTop = 0;
  // Editing starts on the name field, which also gives an empty table a valid cursor position.
  // These fields must be set before drawTablePointsScreen, which reads them.
  pointsCursor = kNameField;
  editColumn = 0;
  tp::hide(tp::listPage);
  tp::show(tp::pointsPage);
  tp::setCurrentPage(tp::pointsPage);
  tp::hide(tp::refField);
  tp::setText(tp::pointsHeader, EDIT_TABLE_POINTS_HEADER);
  drawTablePointsScreen();
}

void FdoTable::drawTableEntries(unsigned short count) {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  // Rows past the table's last point are blank whatever the caller counted.
  int rows = count < tp::POINT_ROWS ? count : tp::POINT_ROWS;
  // Limits the filled rows to the points left below the top: a size of 6 with pointsTop 4 leaves
  // two at most. A negative result is harmless to the loop, which then blanks every row.
  if (rows > size - pointsTop) rows = size - pointsTop;
  for (int row = 0; row < tp::POINT_ROWS; ++row) {
    tp::normal(tp::freqCell(row));
    tp::normal(tp::valueCell(row));
    if (row >= rows) {
      tp::setText(tp::freqCell(row), " ");
      tp::setText(tp::valueCell(row), " ");
      continue;
    }
    unsigned long f = 0;
    unsigned short v = 0;
    getPoint(table, static_cast<short>(pointsTop + row), &f, &v);
    char text[24];
    frequencyText(static_cast<uint32_t>(f), text, sizeof text);
    tp::setPaddedText(tp::freqCell(row), text);
    valueText(v, text, sizeof text);
    tp::setPaddedText(tp::valueCell(row), text);
  }
  // The loop has set all cells to normal, so the cursor's cell is highlighted again here. The name
  // field is left to drawTablePointsScreen.
  if (pointsCursor >= 0 && cursorElement() >= 0) tp::inverse(cursorElement());
}

void FdoTable::drawTablePointsScreen() {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  drawTableEntries(static_cast<unsigned short>(size < tp::POINT_ROWS ? size : tp::POINT_ROWS));
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::nameField, reinterpret_cast<char*>(name));
  tp::normal(tp::nameField);
  if (pointsCursor < 0) tp::inverse(cursorElement());
}

// Moves the top by what scrollStep answers, then holds it between 0 and the last point. The upper
// limit is applied first so that an empty table, where size - 1 is -1, still ends at 0.
void FdoTable::scrollTableEntries(short delta, unsigned short size) {
  int top = pointsTop + scrollStep(pointsCursor, delta, size);
  if (top > size - 1) top = size - 1;
  if (top < 0) top = 0;
  pointsTop = static_cast<int8_t>(top);
  const int rows = size - pointsTop;
  drawTableEntries(static_cast<unsigned short>(rows < tp::POINT_ROWS ? rows : tp::POINT_ROWS));
}

void FdoTable::moveTablePointsCursor(char key) {
  const int size = getSize(static_cast<unsigned short>(highlightedTable));
  // Taken before the cursor moves; afterwards cursorElement would name the new cell and the old
  // highlight would stay on the page.
  const int old = cursorElement();
  // Left and right pick a column and are ignored on the name field, which has none.
  if ((key == KEY_RIGHT || key == KEY_LEFT) && pointsCursor >= 0) {
    const int column = key == KEY_RIGHT ? 1 : 0;
    if (editColumn == column) return;
    tp::normal(old);
    editColumn = column;
    tp::inverse(cursorElement());
  } else if (key == KEY_UP && pointsCursor > kNameField) {
    tp::normal(old);
    --pointsCursor;
    // A cursor that leaves the shown rows scrolls the page, and the redraw highlights the new cell
    // itself. Within the page, or on reaching the name field from point 0, highlighting the one
    // element is enough.
    if (pointsCursor >= 0 && pointsCursor < pointsTop)
      scrollTableEntries(-4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  } else if (key == KEY_DOWN && pointsCursor + 1 < size) {
    tp::normal(old);
    ++pointsCursor;
    if (pointsCursor >= pointsTop + tp::POINT_ROWS)
      scrollTableEntries(4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  }
}

// ---- entries ----

void FdoTable::editTableName() {
  unsigned char name[USER_TABLE_NAME_BYTES];
  if (getName(static_cast<unsigned short>(highlightedTable), name) != 0) return;
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_editTableName, name, 0, nox_STRING);
}

// Returns true when another table already has the entered name, and nothing is stored then. False
// covers both a stored name and a refusal by changeName, which leaves the list row as it was.
bool FdoTable::editTableNameDone() {
  char entered[USER_TABLE_NAME_BYTES + 1] = {};
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_editTableName, entered, 0, nox_STRING);
  entered[USER_TABLE_NAME_BYTES] = '\0';
  const int t = highlightedTable;
  for (int other = 0; other < FDO_NUM_TABLES; ++other) {
    // The table's own name is skipped, so confirming it unchanged is not taken for a duplicate.
    if (other == t) continue;
    if (std::strncmp(entered, fdoTables[other].name, USER_TABLE_NAME_BYTES) == 0) return true;
  }
  if (changeName(static_cast<unsigned short>(t), reinterpret_cast<unsigned char*>(entered)) != 0) return false;
  const int row = t - listTop;
  if (row >= 0 && row < tp::LIST_ROWS) {
    tp::setPaddedText(tp::listName(row), entered);
    tp::inverse(tp::listName(row));
  }
  return false;
}

void FdoTable::editTableOffset() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES || pointsCursor < 0 || pointsCursor >= getSize(t)) return;
  // The entry field works in thousandths of the stored unit: a stored 1500 is offered as 1.5.
  writeState<double>(IST_editTableCf, 0, nox_F64, fdoTables[t].points[pointsCursor].value / 1000.0);
}

void FdoTable::editTableOffsetDone() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES || pointsCursor < 0 || pointsCursor >= getSize(t)) return;
  // A new value leaves the frequencies alone, so no sort is needed here, unlike after a frequency
  // edit.
  fdoTables[t].points[pointsCursor].value = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  updateBothChannels(t);
  saveChanged(t);
}

void FdoTable::editTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES || pointsCursor < 0 || pointsCursor >= getSize(t)) return;
  writeState<double>(IST_editTableFreq, 0, nox_F64, frequencyForEntry(fdoTables[t].points[pointsCursor].freqKHz));
}

// Returns true when another point already has the entered frequency, leaving the table unchanged.
// An entry equal to the point's present frequency ends early with false, without a sort, an update
// or a save.
bool FdoTable::editTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= FDO_NUM_TABLES || pointsCursor < 0 || pointsCursor >= size) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  FdoTableRecord& r = fdoTables[t];
  if (r.points[pointsCursor].freqKHz == f) return false;
  if (findFrequency(r.points, size, f, pointsCursor) >= 0) return true;
  r.points[pointsCursor].freqKHz = f;
  // The point may change place, and sortTable moves the cursor with it. The channels are updated
  // after that, from the sorted table.
  sortTable(static_cast<unsigned short>(pointsCursor));
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

// An insertion runs in four steps: this proposal, insertTableFreqDone, insertTableOffset and
// insertTableOffsetDone. The proposal is the frequency under the cursor, or 50.0 when the cursor
// is on no point.
void FdoTable::insertTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  double proposal = 50.0;
  if (t < FDO_NUM_TABLES && pointsCursor >= 0 && pointsCursor < getSize(t))
    proposal = frequencyForEntry(fdoTables[t].points[pointsCursor].freqKHz);
  writeState<double>(IST_editTableFreq, 0, nox_F64, proposal);
}

bool FdoTable::insertTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) return false;
  if (findFrequency(fdoTables[t].points, n, f, -1) >= 0) return true;
  // The frequency waits in the slot just past the last point and the counts stay as they are. With
  // three points it goes into slot 3, and insertTableOffsetDone completes that same slot.
  fdoTables[t].points[n].freqKHz = f;
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

void FdoTable::insertTableOffset() { writeState<double>(IST_editTableCf, 0, nox_F64, 1.0); }

void FdoTable::insertTableOffsetDone() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES) return;
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) {
    meas_debugPrint("<error> Table full\n");
    return;
  }
  FdoTableRecord& r = fdoTables[t];
  r.points[n].value = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  // Both counts must grow before the sort, because sortTable turns away a point at or past the
  // table's size.
  ++r.numOffsets;
  ++r.numFreqs;
  sortTable(static_cast<unsigned short>(n));
  updateBothChannels(t);
  saveChanged(t);
}

void FdoTable::deleteTableEntry() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES || pointsCursor < 0) return;
  if (deleteEntry(t, static_cast<unsigned short>(pointsCursor)) != 0) return;
  const int size = getSize(t);
  // Deleting the last point moves the cursor to the one before it. When the table becomes empty, 0
  // > -1 holds and the cursor lands on -1, the name field.
  if (pointsCursor > size - 1) --pointsCursor;
  if (getNumFrequencies(t) > 0) updateBothChannels(t);
  // Redraws the shown rows from the cursor's.
  if (pointsCursor >= 0 && pointsCursor == pointsTop && size != 1) {
    moveTablePointsCursor(KEY_UP);
    moveTablePointsCursor(KEY_DOWN);
  }
}

// Sorts the highlighted table and keeps the cursor on the given point. Its frequency is noted
// first because the index means nothing after the sort; looking it up again works since the entry
// methods refuse duplicate frequencies.
void FdoTable::sortTable(unsigned short point) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= FDO_NUM_TABLES || point >= size) return;
  FdoTableRecord& r = fdoTables[t];
  const uint32_t f = r.points[point].freqKHz;
  sortPoints(r.points, size);
  const int row = findFrequency(r.points, size, f, -1);
  const int old = cursorElement();
  if (old >= 0) tp::normal(old);
  pointsCursor = static_cast<int8_t>(row);
  pointsTop = static_cast<int8_t>(topAfterSort(row, size));
  saveChanged(t);
}

// ---- leaving ----

void FdoTable::returnToFdoTablesScreen() {
  drawTablesScreen();
  if (pointsCursor != kNameField && cursorElement() >= 0) tp::normal(cursorElement());
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  // An emptied table must not stay switched on: each channel that has it selected gets its flag
  // cleared, and then tableOnOff acts on the cleared flag. A selection that cannot be read counts
  // as INVALID_TABLE_NUM and is passed over.
  if (t < FDO_NUM_TABLES && getNumFrequencies(t) == 0) {
    for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
      if (readState<uint16_t>(IST_sense_corr_cset2_sel, ch, nox_U16, INVALID_TABLE_NUM) != t) continue;
      writeBool(onOffParam(ch), t, false);
      tableOnOff(ch);
    }
  }
  tp::hide(tp::pointsPage);
  tp::show(tp::listPage);
  tp::setCurrentPage(tp::listPage);
}

void FdoTable::allDone() {
  // Without this guard a call with the pages already closed would restore the measurement windows
  // over whatever is shown.
  if (!pagesOpen_) return;
  pagesOpen_ = false;
  tp::normal(tp::listName(highlightedTable - listTop));
  tp::hide(tp::listPage);
  tp::hide(tp::pointsPage);
  tp::restoreMeasurementWindows();
}

// Opens hidden menu 1 for a frequency cell and 2 for an offset cell; the name field has none.
void FdoTable::fieldActivate() {
  switch (cursorPosition_q()) {
    case 0:
      activateHiddenMenu(1, true);
      break;
    case 1:
      activateHiddenMenu(2, true);
      break;
    case 2:
      break;
    default:
      handle_assert_error("0", kFile, __LINE__);
  }
}
