// The ten user frequency-dependent offset tables, kept in flash one file a table
// ("/save/fdoTables/NN": a big-endian checksum word and the 668-byte record), with the storage
// rules of the cal-factor tables: a change is written at once, a failed write reports a storage
// fault and keeps the change, a bad file at start-up reports the loss and the empty default takes
// its place.
#pragma once
#include <cstdint>

#include "manager/SavRcl.h"
#include "src/meas/meastypes.h"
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

class FdoTable : public SavRcl {
 public:
  FdoTable();
  ~FdoTable() override;

  void Initialise();
  bool Save() override { return true; }
  bool Recall() override { return true; }
  virtual bool Save(unsigned short table);
  virtual bool Save(const char* path, unsigned short table);
  virtual bool Recall(const char* path, unsigned short table);
  virtual bool Recall(unsigned short table);
  void ReportHappening(short hap, const char* text);

  int8_t getHighlightedTable() const { return highlightedTable; }
  int getName(unsigned short table, unsigned char* name);
  short getSize(unsigned short table);
  bool listsEqual(unsigned short table);
  short getSizeBytes(unsigned short table);
  unsigned short getNumFrequencies(unsigned short table);
  unsigned short getNumOffsets(unsigned short table);
  int getPoint(unsigned short table, short point, unsigned long* freq, unsigned short* offset);
  int getOffset(unsigned short table, unsigned long freqKHz, unsigned short* offset);
  unsigned getMemoryAvailable() const { return FDO_NUM_TABLES * FDO_RECORD_BYTES; }
  unsigned short getMemoryUsed();
  int isTableName(char* name, unsigned short* table);
  void select(unsigned short table) { selectedTable = table; }
  unsigned short getSelectedTable() const { return selectedTable; }

  int changeName(unsigned short table, unsigned char* name);
  int deleteEntry(unsigned short table, unsigned short point);
  void clearFreqPts(unsigned short table);
  void clearOffsetPts(unsigned short table);
  void clearTable(unsigned short table);
  int clearSelectedTable();
  void newFrequencies(double* hz, unsigned short count);
  void newOffsets(double* values, unsigned short count);
  unsigned short getFrequencies(double* hz);
  unsigned short getOffsets(double* percent);

  void allocateChannel(channel_t ch, unsigned short table);
  void deallocateChannel(channel_t ch, unsigned short table);
  void tableOnOff(channel_t ch);
  void updateOffset(unsigned short table, channel_t ch);
  void reset(channel_t ch);

  const char* shownChannelLabel(unsigned short table) const;
  const FdoTableRecord* record(unsigned short table) const;

  // The table editor screens, as those of the cal-factor tables without a reference field: the
  // points cursor is -1 on the name field, else the point.
  static constexpr const char* EDIT_TABLE_POINTS_HEADER = " Freq                  Offset";
  void edit();
  void moveTableCursor(char key);
  void drawTablesScreen();
  void editValues();
  void drawTablePointsScreen();
  void drawTableEntries(unsigned short count);
  void scrollTableEntries(short delta, unsigned short size);
  void moveTablePointsCursor(char key);
  void editTableName();
  bool editTableNameDone();
  void editTableOffset();
  void editTableOffsetDone();
  void editTableFreq();
  bool editTableFreqDone(char* unit);
  void insertTableFreq();
  bool insertTableFreqDone(char* unit);
  void insertTableOffset();
  void insertTableOffsetDone();
  void deleteTableEntry();
  void sortTable(unsigned short point);
  void returnToFdoTablesScreen();
  void allDone();
  void fieldActivate();
  // 2 name field, 0 frequency cell, 1 offset cell.
  int cursorPosition_q();

  FdoTableRecord* fdoTables = nullptr;
  uint16_t selectedTable = INVALID_TABLE_NUM;
  int8_t listTop = 0;
  int8_t highlightedTable = 0;
  int8_t pointsTop = 0;
  int8_t pointsCursor = -1;
  int32_t editColumn = 0;

 private:
  void saveChanged(unsigned short table);
  void drawLabel(unsigned short table, const char* text);
  void drawListRow(int row);
  void updateBothChannels(unsigned short table);
  int cursorElement() const;
  bool pagesOpen_ = false;
  FdoTableRecord scratch_{};
  char labels_[FDO_NUM_TABLES][4] = {};
};

extern FdoTable* fdoTable;

namespace usertable {
// Refreshes the function annotation of the four measurement windows, the active one last.
void refreshWindowFunctions();
}  // namespace usertable
