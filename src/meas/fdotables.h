// The ten user frequency-dependent offset tables, kept in flash one file a table
// ("/save/fdoTables/NN": a big-endian checksum word and the 668-byte record), with the storage
// rules of the shared store: a change is written at once, a failed write reports a storage
// fault and keeps the change, a bad file at start-up reports the loss and the empty default takes
// its place.
#pragma once
#include <cstdint>

#include "manager/SavRcl.h"
#include "src/meas/meastypes.h"
#include "src/meas/usertable_editor.h"
#include "src/meas/usertable_file.h"

constexpr int FDO_NUM_TABLES = 10;
constexpr int FDO_RECORD_BYTES = 668;
constexpr int FDO_FILE_BYTES = 670;

struct FdoTableRecord {
  char name[USER_TABLE_NAME_BYTES];
  uint16_t numFreqs;
  uint16_t numOffsets;
  UserTablePoint points[USER_TABLE_SLOTS];
};

void fdoTableRecord_encode(const FdoTableRecord& r, uint8_t out[FDO_RECORD_BYTES]);
void fdoTableRecord_decode(const uint8_t in[FDO_RECORD_BYTES], FdoTableRecord* r);

class FdoTable;

template <>
struct UserTableTraits<FdoTable> {
  using Record = FdoTableRecord;
  static constexpr uint16_t FdoTableRecord::*kValueCount = &FdoTableRecord::numOffsets;
  static constexpr int kTables = FDO_NUM_TABLES;
  static constexpr int kRecordBytes = FDO_RECORD_BYTES;
  static constexpr int kReferenceValues = 0;
  static constexpr int kNameField = -1;
  static constexpr bool kLetteredList = true;
  static constexpr bool kOffsetTables = true;
  static constexpr const char* kName = "FdoTable";
  static constexpr const char* kStoreAssert = "fdoTables != NULL";
  static const Is_IdStruct* onOff(channel_t ch);
  static const Is_IdStruct* selected();
  static const Is_IdStruct* state();
  static const Is_IdStruct* oldTable();
  static const Is_IdStruct* gain();
  static void encode(const FdoTableRecord& r, uint8_t* out) { fdoTableRecord_encode(r, out); }
  static void decode(const uint8_t* in, FdoTableRecord* r) { fdoTableRecord_decode(in, r); }
};

class FdoTable : public UserTableEditor<FdoTable> {
 public:
  FdoTable();
  ~FdoTable() override = default;

  int8_t getHighlightedTable() const { return highlightedTable; }
  unsigned short getNumOffsets(unsigned short table) { return getNumValues(table); }
  int getPoint(unsigned short table, short point, unsigned long* freq, unsigned short* offset) {
    return getPointOf(table, point, freq, offset);
  }
  int getOffset(unsigned short table, unsigned long freqKHz, unsigned short* offset) {
    return valueAt(table, freqKHz, offset);
  }

  void clearOffsetPts(unsigned short table) { clearValuePts(table); }
  void newOffsets(double* values, unsigned short count) { newValues(values, count); }
  unsigned short getOffsets(double* percent) { return getValues(percent); }

  void updateOffset(unsigned short table, channel_t ch) { updateCorrection(table, ch); }
  void reset(channel_t ch);

  // The editor, as that of the cal-factor tables without a reference field: the points cursor is
  // -1 on the name field, else the point; all ten tables fit the list page.
  static constexpr const char* EDIT_TABLE_POINTS_HEADER = " Freq                  Offset";
  void edit() { openList(); }
  void moveTableCursor(char key) { moveListCursor(key); }
  void drawTablesScreen() { drawList(); }
  void editValues() { openPoints(); }
  void drawTablePointsScreen() { drawPoints(); }
  void drawTableEntries(unsigned short count) { drawEntries(count); }
  void scrollTableEntries(short delta, unsigned short size) { scrollEntries(delta, size); }
  void moveTablePointsCursor(char key) { movePointsCursor(key); }
  void editTableOffset() { editValue(false); }
  void editTableOffsetDone() { editValueDone(false); }
  void insertTableOffset() { insertValue(); }
  void insertTableOffsetDone() { insertValueDone(); }
  void returnToFdoTablesScreen() { backToList(); }
  // 2 name field, 0 frequency cell, 1 offset cell.
  int cursorPosition_q() { return changeType(); }

  // The records by the store's own name.
  FdoTableRecord*& fdoTables = records_;

 private:
  friend class UserTableStore<FdoTable>;
  friend class UserTableEditor<FdoTable>;
  void loadDefault(unsigned short table);
  void channelTaken(channel_t, unsigned short) {}
  void channelLetGo(channel_t) {}
  // Switched off: the default gain again, and the sensor's tables regenerated without the offset.
  void correctionOff(channel_t ch);
};

extern FdoTable* fdoTable;
