// The twenty user cal-factor tables, kept in flash one file a table ("/save/cfTables/NN": a
// big-endian checksum word and the 672-byte record), with the storage rules of the shared store:
// every change is written at once; a failed write reports a storage fault and keeps the change in
// memory. A file that cannot be read or fails its checks at start-up reports the loss of
// calibration memory and the built-in table takes its place; the file stays as it is until the
// table is next changed.
//
// No lock of its own: file access is serialised by the shared file object; the in-memory records
// are edited by one task at a time (front panel or an SCPI connection).
#pragma once
#include <cstdint>

#include "manager/SavRcl.h"
#include "src/meas/meastypes.h"
#include "src/meas/usertable_editor.h"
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

class CfTable;

template <>
struct UserTableTraits<CfTable> {
  using Record = CfTableRecord;
  static constexpr uint16_t CfTableRecord::*kValueCount = &CfTableRecord::numCalFactors;
  static constexpr int kTables = CF_NUM_TABLES;
  static constexpr int kRecordBytes = CF_RECORD_BYTES;
  static constexpr int kReferenceValues = 1;
  static constexpr int kNameField = -2;
  static constexpr bool kLetteredList = false;
  static constexpr bool kOffsetTables = false;
  static constexpr const char* kName = "CfTable";
  static constexpr const char* kStoreAssert = "cfTables != NULL";
  static const Is_IdStruct* onOff(channel_t ch);
  static const Is_IdStruct* selected();
  static const Is_IdStruct* state();
  static const Is_IdStruct* oldTable();
  static const Is_IdStruct* gain();
  static void encode(const CfTableRecord& r, uint8_t* out) { cfTableRecord_encode(r, out); }
  static void decode(const uint8_t* in, CfTableRecord* r) { cfTableRecord_decode(in, r); }
};

class CfTable : public UserTableEditor<CfTable> {
 public:
  CfTable();
  ~CfTable() override = default;

  int getRcf(unsigned short table, unsigned short* rcf);
  unsigned short getNumCfs(unsigned short table) { return getNumValues(table); }
  int fetch(unsigned short table, short point, unsigned long* freq, unsigned short* cf) {
    return getPointOf(table, point, freq, cf);
  }
  int getCf(unsigned short table, unsigned long freqKHz, unsigned short* cf) { return valueAt(table, freqKHz, cf); }

  void clearCfPts(unsigned short table) { clearValuePts(table); }
  void newCfs(double* values, unsigned short count) { newValues(values, count); }
  unsigned short getCfs(double* percent) { return getValues(percent); }

  void updateCalFactor(unsigned short table, channel_t ch) { updateCorrection(table, ch); }
  void reset(channel_t ch);

  // The editor: the points cursor is -2 on the name field, -1 on the reference field, else the
  // point.
  static constexpr const char* EDIT_TABLE_POINTS_HEADER = " Freq                  Cal Fac";
  void editCalTables() { openList(); }
  void moveEditCalCursor(char key) { moveListCursor(key); }
  void drawSensorTablesScreen() { drawList(); }
  void sensorList_scroll(short delta) { scrollList(delta); }
  void editCalValues() { openPoints(); }
  void drawCfScreen() { drawPoints(); }
  void cfList_drawEntries(unsigned short count) { drawEntries(count); }
  void cfList_scroll(short delta, unsigned short size) { scrollEntries(delta, size); }
  void moveCfCursor(char key) { movePointsCursor(key); }
  // field 1: the point's cal factor; anything else: the reference cal factor.
  void editTableCf(int field) { editValue(field != 1); }
  void editTableCfDone(int field) { editValueDone(field != 1); }
  void insertTableCf() { insertValue(); }
  void insertTableCfDone() { insertValueDone(); }
  void editCalTablesScreen() { backToList(); }
  // 2 name field, 3 reference field, 0 frequency cell, 1 cal-factor cell.
  int cf_changeType() { return changeType(); }

  // The records by the store's own name.
  CfTableRecord*& cfTables = records_;

 private:
  friend class UserTableStore<CfTable>;
  friend class UserTableEditor<CfTable>;
  void loadDefault(unsigned short table);
  // The reference cal factor is saved when a channel takes the table and restored when it lets go.
  void channelTaken(channel_t ch, unsigned short table);
  void channelLetGo(channel_t ch);
  void correctionOff(channel_t) {}
  // A new reference cal factor applies at once on a channel using the table.
  void referenceEntered(unsigned short table, uint16_t value);
};

extern CfTable* cfTable;

// Creates the cal-factor and offset table stores once (the root task's step); later calls do
// nothing.
void userTables_startUp();
// After a secure erase has deleted the table files: both stores load their defaults again.
void userTables_afterSecureErase();
