// The front panel's pages of the cal-factor tables: the tables list and the points editor.
#include <cstdio>
#include <cstring>

#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cftables.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/meas/usertable_editor.h"

namespace tp = tablepages;
using namespace usertable;

namespace {

constexpr const char* kFile = "src/meas/cftable_editor";
// pointsCursor counts the points from 0. The two fields above the list take -2 and -1, so the up
// and down keys step through name, reference and points as one sequence.
constexpr int kNameField = -2;
constexpr int kRefField = -1;

// Each channel has its own on/off parameter, indexed by table number.
const Is_IdStruct* onOffParam(channel_t ch) { return ch == CHANNEL_A ? IST_cf_tableOnOffChA : IST_cf_tableOnOffChB; }

}  // namespace

// Tells what kind of field the cursor is on: 0 a point's frequency, 1 a point's value, 2 the name,
// 3 the reference cal factor. fieldActivate picks the menu from it.
int CfTable::cf_changeType() {
  if (pointsCursor == kNameField) return 2;
  if (pointsCursor == kRefField) return 3;
  return editColumn;
}

// Screen element under the cursor, or -1 when the cursor's point is scrolled out of view. With
// pointsTop 4 and pointsCursor 6 it is the cell in row 2. It depends on pointsCursor, pointsTop
// and editColumn, so a highlight must be removed before any of them changes.
int CfTable::cursorElement() const {
  if (pointsCursor == kNameField) return tp::nameField;
  if (pointsCursor == kRefField) return tp::refValue;
  const int row = pointsCursor - pointsTop;
  if (row < 0 || row >= tp::POINT_ROWS) return -1;
  return editColumn == 0 ? tp::freqCell(row) : tp::valueCell(row);
}

void CfTable::updateBothChannels(unsigned short table) {
  updateCalFactor(table, CHANNEL_A);
  updateCalFactor(table, CHANNEL_B);
}

// ---- tables list ----

void CfTable::editCalTables() {
  tp::hideMeasurementWindows(tp::listPage);
  tp::show(tp::listPage);
  // Tells allDone that there are pages to close and measurement windows to bring back.
  pagesOpen_ = true;
  highlightedTable = 0;
  listTop = 0;
  drawSensorTablesScreen();
}

void CfTable::drawListRow(int row) {
  const int t = listTop + row;
  // Rows beyond either end of the tables are overwritten with a space, which clears what they
  // showed before.
  if (t < 0 || t >= CF_NUM_TABLES) {
    for (int e : {tp::listNumber(row), tp::listName(row), tp::listState(row), tp::listCount(row)}) tp::setText(e, " ");
    return;
  }
  const unsigned short table = static_cast<unsigned short>(t);
  char text[24];
  std::snprintf(text, sizeof text, "%d", t);
  tp::setText(tp::listNumber(row), text);
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::listName(row), reinterpret_cast<char*>(name));
  tp::normal(tp::listName(row));
  std::snprintf(text, sizeof text, "%d", getSize(table));
  tp::setText(tp::listCount(row), text);
  // A table can be on for both channels at once, so the label is built from two flags: "A,B", "A",
  // "B" or "off".
  const bool a = readBool(IST_cf_tableOnOffChA, t), b = readBool(IST_cf_tableOnOffChB, t);
  drawLabel(table, a && b ? "A,B" : (a ? "A" : (b ? "B" : "off")));
}

void CfTable::drawSensorTablesScreen() {
  for (int row = 0; row < tp::LIST_ROWS; ++row) drawListRow(row);
  // drawListRow has set the names back to normal, so just this one ends up highlighted. The
  // highlighted table must lie within the shown rows.
  tp::inverse(tp::listName(highlightedTable - listTop));
}

void CfTable::sensorList_scroll(short delta) {
  int d = scrollStep(highlightedTable, delta, CF_NUM_TABLES);
  int top = listTop + d;
  if (top < 0) top = 0;
  // The last possible top leaves the final table in the bottom row, so the list does not scroll
  // past its end.
  if (top > CF_NUM_TABLES - tp::LIST_ROWS) top = CF_NUM_TABLES - tp::LIST_ROWS;
  listTop = static_cast<int8_t>(top);
  drawSensorTablesScreen();
}

// Moves the highlight by one table and stops at both ends. The old row is set to normal first,
// while listTop still matches the screen.
void CfTable::moveEditCalCursor(char key) {
  const int old = highlightedTable;
  if (key == KEY_UP && old > 0) {
    tp::normal(tp::listName(old - listTop));
    highlightedTable = static_cast<int8_t>(old - 1);
    // Moving off the shown rows scrolls the list, and the scroll redraws every row with its
    // highlight. Only a move within the shown rows needs to draw the highlight itself.
    if (highlightedTable < listTop)
      sensorList_scroll(-5);
    else
      tp::inverse(tp::listName(highlightedTable - listTop));
  } else if (key == KEY_DOWN && old < CF_NUM_TABLES - 1) {
    tp::normal(tp::listName(old - listTop));
    highlightedTable = static_cast<int8_t>(old + 1);
    if (highlightedTable >= listTop + tp::LIST_ROWS)
      sensorList_scroll(5);
    else
      tp::inverse(tp::listName(highlightedTable - listTop));
  }
  refreshFrontPanel();
}

// ---- points editor ----

void CfTable::editCalValues() {
  // The cursor state is set before drawCfScreen, which reads it to choose the first row and the
  // highlighted field.
  pointsTop = 0;
  pointsCursor = kNameField;
  editColumn = 0;
  tp::hide(tp::listPage);
  tp::show(tp::pointsPage);
  tp::setCurrentPage(tp::pointsPage);
  tp::show(tp::refField);
  tp::setText(tp::pointsHeader, EDIT_TABLE_POINTS_HEADER);
  drawCfScreen();
}

// Draws the point rows from pointsTop on. Cells are set to normal first, so an old highlight does
// not stay behind after a scroll.
void CfTable::cfList_drawEntries(unsigned short count) {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  // Rows past the table's last point are blank whatever the caller counted.
  int rows = count < tp::POINT_ROWS ? count : tp::POINT_ROWS;
  // With 12 points and pointsTop 8, at most 4 rows are filled and the rest are blanked.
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
    fetch(table, static_cast<short>(pointsTop + row), &f, &v);
    char text[24];
    frequencyText(static_cast<uint32_t>(f), text, sizeof text);
    tp::setPaddedText(tp::freqCell(row), text);
    valueText(v, text, sizeof text);
    tp::setPaddedText(tp::valueCell(row), text);
  }
  // Highlights only a cursor that is on a point and in view; drawCfScreen handles the name and
  // reference fields.
  if (pointsCursor >= 0 && cursorElement() >= 0) tp::inverse(cursorElement());
}

void CfTable::drawCfScreen() {
  const unsigned short table = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(table);
  cfList_drawEntries(static_cast<unsigned short>(size < tp::POINT_ROWS ? size : tp::POINT_ROWS));
  unsigned short rcf = 0;
  getRcf(table, &rcf);
  char text[24];
  valueText(rcf, text, sizeof text);
  tp::setPaddedText(tp::refValue, text);
  tp::normal(tp::refValue);
  unsigned char name[USER_TABLE_NAME_BYTES];
  getName(table, name);
  tp::setPaddedText(tp::nameField, reinterpret_cast<char*>(name));
  tp::normal(tp::nameField);
  // Done last, because both fields have just been set back to normal.
  if (pointsCursor < 0) tp::inverse(cursorElement());
}

void CfTable::cfList_scroll(short delta, unsigned short size) {
  int top = pointsTop + scrollStep(pointsCursor, delta, size);
  // Keeps at least one point in view. For an empty table this gives -1, which the next test raises
  // to 0, so the order of the two limits matters.
  if (top > size - 1) top = size - 1;
  if (top < 0) top = 0;
  pointsTop = static_cast<int8_t>(top);
  const int rows = size - pointsTop;
  cfList_drawEntries(static_cast<unsigned short>(rows < tp::POINT_ROWS ? rows : tp::POINT_ROWS));
}

// Left and right change the column and work only on a point; up and down change the row. The old
// element is set to normal before the cursor moves, since cursorElement depends on the position.
void CfTable::moveCfCursor(char key) {
  const int size = getSize(static_cast<unsigned short>(highlightedTable));
  const int old = cursorElement();
  if ((key == KEY_RIGHT || key == KEY_LEFT) && pointsCursor >= 0) {
    const int column = key == KEY_RIGHT ? 1 : 0;
    if (editColumn == column) return;
    tp::normal(old);
    editColumn = column;
    tp::inverse(cursorElement());
  } else if (key == KEY_UP && pointsCursor > kNameField) {
    tp::normal(old);
    --pointsCursor;
    // Stepping from the first point to the reference field gives -1, which is not a row of the
    // list and so must not scroll it.
    if (pointsCursor >= 0 && pointsCursor < pointsTop)
      cfList_scroll(-4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  } else if (key == KEY_DOWN && (pointsCursor + 1 < 0 || pointsCursor + 1 < size)) {
    // Going from the name to the reference field is allowed even in an empty table; going on to a
    // point needs one to exist.
    tp::normal(old);
    ++pointsCursor;
    if (pointsCursor >= pointsTop + tp::POINT_ROWS)
      cfList_scroll(4, static_cast<unsigned short>(size));
    else
      tp::inverse(cursorElement());
  }
}

// ---- entries ----

void CfTable::editTableName() {
  unsigned char name[USER_TABLE_NAME_BYTES];
  // When the name cannot be fetched, the entry parameter keeps its present content.
  if (getName(static_cast<unsigned short>(highlightedTable), name) != 0) return;
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_editTableName, name, 0, nox_STRING);
}

// Returns true when another table already has the entered name, and the name is then not changed.
// False covers success and also a refusal by changeName, so it does not prove that the name was
// stored.
bool CfTable::editTableNameDone() {
  // One byte longer than a name, so that a name filling every byte is still terminated.
  char entered[USER_TABLE_NAME_BYTES + 1] = {};
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_editTableName, entered, 0, nox_STRING);
  entered[USER_TABLE_NAME_BYTES] = '\0';
  const int t = highlightedTable;
  for (int other = 0; other < CF_NUM_TABLES; ++other) {
    // The table's own name is left out of the comparison, so confirming it unchanged is not
    // reported as a duplicate.
    if (other == t) continue;
    if (std::strncmp(entered, cfTables[other].name, USER_TABLE_NAME_BYTES) == 0) return true;
  }
  if (changeName(static_cast<unsigned short>(t), reinterpret_cast<unsigned char*>(entered)) != 0) return false;
  const int row = t - listTop;
  // The row is redrawn only if the table is among those shown, as any other index would address a
  // foreign element.
  if (row >= 0 && row < tp::LIST_ROWS) {
    tp::setPaddedText(tp::listName(row), entered);
    tp::inverse(tp::listName(row));
  }
  return false;
}

// Offers the present value for editing: field 1 is the point under the cursor, anything else the
// reference cal factor. Tables store thousandths, so 985 is offered as 0.985.
void CfTable::editTableCf(int field) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES) return;
  unsigned short v = cfTables[t].refCalFactor;
  if (field == 1) {
    if (pointsCursor < 0 || pointsCursor >= getSize(t)) return;
    v = cfTables[t].points[pointsCursor].value;
  }
  writeState<double>(IST_editTableCf, 0, nox_F64, v / 1000.0);
}

void CfTable::editTableCfDone(int field) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES) return;
  // Checked again on completion, because the point's index is used for writing below.
  if (field == 1 && (pointsCursor < 0 || pointsCursor >= getSize(t))) return;
  const uint16_t v = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
    if (field == 1) {
      cfTables[t].points[pointsCursor].value = v;
      updateCalFactor(t, ch);
    } else {
      // The value is stored in the table in any case, but a channel's active reference factor
      // changes only if this table is selected there and its correction is on.
      cfTables[t].refCalFactor = v;
      if (readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM) == t &&
          readBool(IST_sense_corr_cset_state, ch))
        writeState<double>(IST_cal_rcf, ch, nox_F64, v / 1000.0);
    }
  }
  saveChanged(t);
}

void CfTable::editTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES || pointsCursor < 0 || pointsCursor >= getSize(t)) return;
  writeState<double>(IST_editTableFreq, 0, nox_F64, frequencyForEntry(cfTables[t].points[pointsCursor].freqKHz));
}

// Returns true only when another point already has the entered frequency. An unchanged frequency,
// or a cursor that is not on a point, returns false with nothing written.
bool CfTable::editTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= CF_NUM_TABLES || pointsCursor < 0 || pointsCursor >= size) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  CfTableRecord& r = cfTables[t];
  if (r.points[pointsCursor].freqKHz == f) return false;
  // The point's own index is excluded from the search, so only the other points can clash.
  if (findFrequency(r.points, size, f, pointsCursor) >= 0) return true;
  r.points[pointsCursor].freqKHz = f;
  // Restores the frequency order and moves the cursor along with the edited point. It runs before
  // the channels are updated, so they work from a sorted table.
  sortTable(static_cast<unsigned short>(pointsCursor));
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

void CfTable::insertTableFreq() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  // Proposes the frequency under the cursor, or 50 when the cursor is on no point.
  double proposal = 50.0;
  if (t < CF_NUM_TABLES && pointsCursor >= 0 && pointsCursor < getSize(t))
    proposal = frequencyForEntry(cfTables[t].points[pointsCursor].freqKHz);
  writeState<double>(IST_editTableFreq, 0, nox_F64, proposal);
}

// First half of inserting a point. The frequency goes into the slot after the last point, but the
// counts are not raised until insertTableCfDone adds the value, so until then the slot is not part
// of the table. True means the frequency exists already; false is also returned for a full table.
bool CfTable::insertTableFreqDone(char* unit) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES) return false;
  const uint32_t f = entryToKHz(readState<double>(IST_editTableFreq, 0, nox_F64, 50.0), unit);
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) return false;
  if (findFrequency(cfTables[t].points, n, f, -1) >= 0) return true;
  cfTables[t].points[n].freqKHz = f;
  updateBothChannels(t);
  saveChanged(t);
  return false;
}

void CfTable::insertTableCf() { writeState<double>(IST_editTableCf, 0, nox_F64, 1.0); }

// Second half of the insertion: adds the value to the slot whose frequency insertTableFreqDone
// filled. Both find the slot from the table's size, so that size must not change in between.
void CfTable::insertTableCfDone() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES) return;
  const int n = getSize(t);
  if (n >= USER_TABLE_MAX_POINTS) {
    meas_debugPrint("<error> Table full\n");
    return;
  }
  CfTableRecord& r = cfTables[t];
  r.points[n].value = entryToUnits(readState<double>(IST_editTableCf, 0, nox_F64, 1.0));
  // An empty table gains the reference cal factor with its first point.
  r.numCalFactors = static_cast<uint16_t>(r.numCalFactors == 0 ? 2 : r.numCalFactors + 1);
  // The cal factors include the reference, so they stay one ahead: the first point takes the
  // counts from 0 and 0 to 2 and 1, the second to 3 and 2. This has to precede sortTable, which
  // ignores a point beyond the size.
  ++r.numFreqs;
  sortTable(static_cast<unsigned short>(n));
  updateBothChannels(t);
  saveChanged(t);
}

void CfTable::deleteTableEntry() {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  // The name and reference fields have negative positions and cannot be deleted.
  if (t >= CF_NUM_TABLES || pointsCursor < 0) return;
  if (deleteEntry(t, static_cast<unsigned short>(pointsCursor)) != 0) return;
  const int size = getSize(t);
  // Deleting the last of several points moves the cursor to the one before it. Deleting the only
  // point takes it from 0 to -1, the reference field.
  if (pointsCursor > size - 1) --pointsCursor;
  if (getNumFrequencies(t) > 0) updateBothChannels(t);
  // Redraws the shown rows from the cursor's.
  if (pointsCursor >= 0 && pointsCursor == pointsTop && size != 1) {
    moveCfCursor(KEY_UP);
    moveCfCursor(KEY_DOWN);
  }
}

// Sorts the highlighted table by frequency and keeps the cursor on the given point. It changes
// pointsCursor and pointsTop but does not redraw the rows.
void CfTable::sortTable(unsigned short point) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  const int size = getSize(t);
  if (t >= CF_NUM_TABLES || point >= size) return;
  CfTableRecord& r = cfTables[t];
  // The index is lost in the sort, so the point is found again by its frequency. This relies on
  // frequencies being unique, which the duplicate checks on entry see to.
  const uint32_t f = r.points[point].freqKHz;
  sortPoints(r.points, size);
  const int row = findFrequency(r.points, size, f, -1);
  const int old = cursorElement();
  // Has to happen before the cursor and top row change, as the old element could not be worked out
  // afterwards.
  if (old >= 0) tp::normal(old);
  pointsCursor = static_cast<int8_t>(row);
  pointsTop = static_cast<int8_t>(topAfterSort(row, size));
  saveChanged(t);
}

// ---- leaving ----

void CfTable::editCalTablesScreen() {
  drawSensorTablesScreen();
  if (pointsCursor != kNameField && cursorElement() >= 0) tp::normal(cursorElement());
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  // A table left without points cannot supply a correction, so it is switched off on each channel
  // that has it selected.
  if (t < CF_NUM_TABLES && getNumFrequencies(t) == 0) {
    for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
      if (readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM) != t) continue;
      // tableOnOff receives only the channel, so the new state is written to the parameter first.
      writeBool(onOffParam(ch), t, false);
      tableOnOff(ch);
    }
  }
  tp::hide(tp::pointsPage);
  tp::show(tp::listPage);
  tp::setCurrentPage(tp::listPage);
}

void CfTable::allDone() {
  // Makes a second call harmless: the measurement windows are restored once for each time the
  // pages were opened.
  if (!pagesOpen_) return;
  pagesOpen_ = false;
  tp::normal(tp::listName(highlightedTable - listTop));
  tp::hide(tp::listPage);
  tp::hide(tp::pointsPage);
  tp::restoreMeasurementWindows();
}

void CfTable::fieldActivate() {
  switch (cf_changeType()) {
    case 0:
      // Menu 1 serves the frequency cells; menu 2 serves both the point values and the reference,
      // which are edited as the same kind of number. The name field opens no menu here.
      activateHiddenMenu(1, false);
      break;
    case 1:
    case 3:
      activateHiddenMenu(2, false);
      break;
    case 2:
      break;
    default:
      // Reached only if editColumn holds something other than 0 or 1, since the two fields above
      // the list return 2 and 3.
      handle_assert_error("0", kFile, __LINE__);
  }
}
