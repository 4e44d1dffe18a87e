// What the editors of the cal-factor and offset tables share: the front-panel keys, the entry
// conversions, the cell texts, the point sort and the scroll rules, the front-panel calls, and the
// editor itself (the tables list and the points editor) as a template over the two stores.
#pragma once
#include <cstddef>
#include <cstdint>

#include "src/meas/usertable_file.h"

namespace usertable {

constexpr char KEY_UP = 0x5D;
constexpr char KEY_LEFT = 0x5E;
constexpr char KEY_RIGHT = 0x60;
constexpr char KEY_DOWN = 0x61;

// An entered frequency in kHz: the unit key's first character 'k' takes the value as kHz, 'M' as
// MHz, anything else as GHz. Single precision, truncated; negative gives 0 and too large
// 4294967295 before 0 becomes 1.
uint32_t entryToKHz(double value, const char* unit);
// An entered ratio (1.0 = no change) in 0.1 % units: times 1000 in single precision, truncated,
// held within 0 to 65535.
uint16_t entryToUnits(double ratio);
// A point's frequency as the entry shows it: MHz below 1000000 kHz, else GHz.
double frequencyForEntry(uint32_t kHz);

// Cell texts (unpadded): "2.450GHz", "50.000MHz", "300kHz", "--" for 0; "98.5%", "--" for 0.
void frequencyText(uint32_t kHz, char* out, size_t size);
void valueText(uint16_t units, char* out, size_t size);

// Sorts the first n points by rising frequency, each value staying with its frequency.
void sortPoints(UserTablePoint* points, int n);
// The index of a point other than `except` among the first n with that frequency, or -1.
int findFrequency(const UserTablePoint* points, int n, uint32_t kHz, int except);

// The scroll step that keeps `cursor` within 0..limit: a positive step with cursor + step above
// limit becomes limit - cursor, a negative one with cursor + step + 1 below 0 -(cursor + 1).
int scrollStep(int cursor, int step, int limit);
// The first shown point that brings point r into view after a sort.
int topAfterSort(int r, int size);

// Asks the front-panel engine to redraw everything (pending flags 0x7f, then its service).
void refreshFrontPanel();
// Starts entry on active function `function` of the store's hidden edit menu.
void activateHiddenMenu(int function, bool offsetTables);

}  // namespace usertable

// The table editor screens (front-panel task; `allDone` also from the reset and display tasks).
// Keys: up 0x5D, left 0x5E, right 0x60, down 0x61. The points cursor is `kNameField` on the name
// field, -1 on the reference field of a store with a reference value, else the point. Store
// supplies `EDIT_TABLE_POINTS_HEADER`, and `referenceEntered(t, v)` where it has a reference value;
// its traits `kLetteredList` (rows numbered A, B, ...) and `kOffsetTables` (which hidden menu).
template <class Store>
class UserTableEditor : public UserTableStore<Store> {
  using Base = UserTableStore<Store>;
  using Traits = typename Base::Traits;
  using Record = typename Base::Record;

 public:
  using Base::editColumn;
  using Base::highlightedTable;
  using Base::listTop;
  using Base::pointsCursor;
  using Base::pointsTop;
  using Base::changeName;
  using Base::deleteEntry;
  using Base::getName;
  using Base::getNumFrequencies;
  using Base::getSize;
  using Base::tableOnOff;

  void editTableName();
  // True: the name is another table's (nothing changes).
  bool editTableNameDone();
  void editTableFreq();
  // True: another point has that frequency (nothing changes).
  bool editTableFreqDone(char* unit);
  void insertTableFreq();
  // True: a duplicate; false: stored, or nothing changed when the table is full.
  bool insertTableFreqDone(char* unit);
  void deleteTableEntry();
  void sortTable(unsigned short point);
  void allDone();
  void fieldActivate();

 protected:
  using Base::Base;
  using Base::drawLabel;
  using Base::pagesOpen_;
  using Base::records_;
  using Base::saveChanged;
  using Base::self;
  using Base::updateBothChannels;

  void openList();
  void moveListCursor(char key);
  void drawList();
  void scrollList(short delta);
  void openPoints();
  void drawPoints();
  void drawEntries(unsigned short count);
  void scrollEntries(short delta, unsigned short size);
  void movePointsCursor(char key);
  // The value under the cursor, or the reference value, into the entry.
  void editValue(bool reference);
  void editValueDone(bool reference);
  void insertValue();
  void insertValueDone();
  void backToList();
  // 2 name field, 3 reference field, 0 frequency cell, 1 value cell.
  int changeType();

 private:
  void drawListRow(int row);
  int cursorElement() const;
  bool onReference() const { return Traits::kReferenceValues > 0 && pointsCursor == -1; }

};