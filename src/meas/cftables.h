// The twenty user cal-factor tables, kept in flash one file a table ("/save/cfTables/NN": a
// big-endian checksum word and the 672-byte record). Every change is written at once; a failed
// write reports a storage fault and keeps the change in memory. A file that cannot be read or
// fails its checks at start-up reports the loss of calibration memory and the built-in table
// takes its place; the file stays as it is until the table is next changed.
//
// No lock of its own: file access is serialised by the shared file object; the in-memory records
// are edited by one task at a time (front panel or an SCPI connection).
#pragma once
#include <cstdint>

#include "manager/SavRcl.h"
#include "src/meas/meastypes.h"
#include "src/meas/usertable_file.h"

constexpr int CF_NUM_TABLES = 20;
constexpr int CF_RECORD_BYTES = 672;
constexpr int CF_FILE_BYTES = 674;

struct CfTableRecord {
  char name[USER_TABLE_NAME_BYTES];
  uint16_t numFreqs;
  uint16_t numCalFactors;   // the reference cal factor included: numFreqs + 1 when complete
  uint16_t refCalFactor;
  uint16_t pad;
  UserTablePoint points[USER_TABLE_SLOTS];
};

// The record as its file holds it (after the checksum word), and back.
void cfTableRecord_encode(const CfTableRecord& r, uint8_t out[CF_RECORD_BYTES]);
void cfTableRecord_decode(const uint8_t in[CF_RECORD_BYTES], CfTableRecord* r);

class CfTable : public SavRcl {
 public:
  CfTable();
  ~CfTable() override;

  // Loads every table from its file, or its built-in default; writes nothing.
  void Initialise();
  bool Save() override { return true; }
  bool Recall() override { return true; }
  virtual bool Save(unsigned short table);
  virtual bool Save(const char* path, unsigned short table);
  virtual bool Recall(const char* path, unsigned short table);
  // Reads the open file into scratch storage and takes it only when its checksum and counts hold.
  virtual bool Recall(unsigned short table);
  void ReportHappening(short hap, const char* text);

  int getName(unsigned short table, unsigned char* name);
  int getRcf(unsigned short table, unsigned short* rcf);
  short getSize(unsigned short table);
  bool listsEqual(unsigned short table);
  short getSizeBytes(unsigned short table);
  unsigned short getNumFrequencies(unsigned short table);
  unsigned short getNumCfs(unsigned short table);
  int fetch(unsigned short table, short point, unsigned long* freq, unsigned short* cf);
  int getCf(unsigned short table, unsigned long freqKHz, unsigned short* cf);
  unsigned getMemoryAvailable() const { return CF_NUM_TABLES * CF_RECORD_BYTES; }
  unsigned short getMemoryUsed();
  int isTableName(char* name, unsigned short* table);
  void select(unsigned short table) { selectedTable = table; }
  unsigned short getSelectedTable() const { return selectedTable; }

  int changeName(unsigned short table, unsigned char* name);
  int deleteEntry(unsigned short table, unsigned short point);
  void clearFreqPts(unsigned short table);
  void clearCfPts(unsigned short table);
  void clearTable(unsigned short table);
  int clearSelectedTable();
  void newFrequencies(double* hz, unsigned short count);
  void newCfs(double* values, unsigned short count);
  unsigned short getFrequencies(double* hz);
  unsigned short getCfs(double* percent);

  void allocateChannel(channel_t ch, unsigned short table);
  void deallocateChannel(channel_t ch, unsigned short table);
  void tableOnOff(channel_t ch);
  void updateCalFactor(unsigned short table, channel_t ch);
  void reset(channel_t ch);

  // The channel label last drawn for the table's row of the tables list ("" until drawn).
  const char* shownChannelLabel(unsigned short table) const;
  // A record as held (tests and the editor); null for an index outside the set.
  const CfTableRecord* record(unsigned short table) const;

  // The table editor screens (front-panel task; `allDone` also from the reset and display tasks).
  // Keys: up 0x5D, left 0x5E, right 0x60, down 0x61. The points cursor is -2 on the name field,
  // -1 on the reference field, else the point.
  static constexpr const char* EDIT_TABLE_POINTS_HEADER = " Freq                  Cal Fac";
  void editCalTables();
  void moveEditCalCursor(char key);
  void drawSensorTablesScreen();
  void sensorList_scroll(short delta);
  void editCalValues();
  void drawCfScreen();
  void cfList_drawEntries(unsigned short count);
  void cfList_scroll(short delta, unsigned short size);
  void moveCfCursor(char key);
  void editTableName();
  // True: the name is another table's (nothing changes).
  bool editTableNameDone();
  // field 1: the point's cal factor; anything else: the reference cal factor.
  void editTableCf(int field);
  void editTableCfDone(int field);
  void editTableFreq();
  // True: another point has that frequency (nothing changes).
  bool editTableFreqDone(char* unit);
  void insertTableFreq();
  // True: a duplicate; false: stored, or nothing changed when the table is full.
  bool insertTableFreqDone(char* unit);
  void insertTableCf();
  void insertTableCfDone();
  void deleteTableEntry();
  void sortTable(unsigned short point);
  void editCalTablesScreen();
  void allDone();
  void fieldActivate();
  // 2 name field, 3 reference field, 0 frequency cell, 1 cal-factor cell.
  int cf_changeType();

  int8_t highlightedTable = 0;
  CfTableRecord* cfTables = nullptr;
  uint16_t selectedTable = INVALID_TABLE_NUM;
  int32_t editColumn = 0;
  int8_t listTop = 0;
  int8_t pointsTop = 0;
  int8_t pointsCursor = -2;

 private:
  void loadDefault(unsigned short table);
  void saveChanged(unsigned short table);
  void drawLabel(unsigned short table, const char* text);
  void drawListRow(int row);
  void updateBothChannels(unsigned short table);
  int cursorElement() const;
  bool pagesOpen_ = false;
  CfTableRecord scratch_{};
  char labels_[CF_NUM_TABLES][4] = {};
};

extern CfTable* cfTable;

// Creates the cal-factor and offset table stores once (the root task's step); later calls do
// nothing.
void userTables_startUp();
// After a secure erase has deleted the table files: both stores load their defaults again.
void userTables_afterSecureErase();
