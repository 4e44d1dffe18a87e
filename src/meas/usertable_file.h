// What the cal-factor and offset table stores share: the big-endian record layout of their files,
// the complemented 16-bit checksum, the linear interpolation between a table's points, and the
// store itself (files, lists and channel use) as a template over the two stores.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "manager/SavRcl.h"
#include "src/meas/meastypes.h"

struct Is_IdStruct;

constexpr uint16_t INVALID_TABLE_NUM = 99;
// Point slots of a record (slot 80 is never filled) and the points a table may hold.
constexpr int USER_TABLE_SLOTS = 81;
constexpr int USER_TABLE_MAX_POINTS = 80;
constexpr int USER_TABLE_NAME_BYTES = 16;

struct UserTablePoint {
  uint32_t freqKHz;
  uint16_t value;   // cal factor or offset, 0.1 % units
  uint16_t pad;
};

namespace usertable {

// The bitwise complement of the 16-bit sum of the bytes.
uint16_t checksum(const uint8_t* bytes, size_t length);

void putU16(uint8_t* p, uint16_t v);
void putU32(uint8_t* p, uint32_t v);
uint16_t getU16(const uint8_t* p);
uint32_t getU32(const uint8_t* p);

// The points as 8-byte big-endian slots from `p`.
void putPoints(uint8_t* p, const UserTablePoint* points);
void getPoints(const uint8_t* p, UserTablePoint* points);

// The value at `freqKHz` over the first `n` points: 1000 without points, the end values outside
// the points, else the straight line between the neighbours rounded half up. Two neighbours with
// the same frequency (only a damaged table has them) give the lower one's value.
uint16_t interpolate(const UserTablePoint* points, int n, unsigned long freqKHz);

// Rounds a ratio (1.0 = 1000) half up into 0.1 % units, saturating at 0 and 65535.
uint16_t ratioToUnits(double ratio);

// Copies the name without its spaces (into at most `size` bytes with the NUL).
void withoutSpaces(const char* name, char* out, size_t size);

}  // namespace usertable

namespace usertable {
// Refreshes the function annotation of the four measurement windows, the active one last.
void refreshWindowFunctions();
}  // namespace usertable

// What a store gives the shared code, specialised beside each store: `Record` and its value count
// `kValueCount`; `kTables`, `kRecordBytes`; `kReferenceValues`, 1 when the value list starts with
// a reference value held outside the points (it then has `refCalFactor`), else 0; `kNameField`,
// the points cursor on the name field; `kName` for the log; the channel parameters `onOff(ch)`,
// `selected()`, `state()`, `oldTable()` and `gain()`; `encode` and `decode` of the record.
template <class Store>
struct UserTableTraits;

// The store: one file a table under its directory (a big-endian checksum word and the record),
// every change written at once, a failed write reported as a storage fault with the change kept;
// a file that cannot be read or fails its checks at start-up reports the loss of calibration
// memory and the store's default takes its place. Store supplies `loadDefault(t)`,
// `channelTaken(ch, t)`, `channelLetGo(ch)` and `correctionOff(ch)`.
template <class Store>
class UserTableStore : public SavRcl {
 public:
  using Traits = UserTableTraits<Store>;
  using Record = typename Traits::Record;
  static constexpr int kTables = Traits::kTables;

  // Loads every table from its file, or its default; writes nothing.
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
  short getSize(unsigned short table);
  bool listsEqual(unsigned short table);
  short getSizeBytes(unsigned short table);
  unsigned short getNumFrequencies(unsigned short table);
  unsigned getMemoryAvailable() const { return kTables * Traits::kRecordBytes; }
  unsigned short getMemoryUsed();
  int isTableName(char* name, unsigned short* table);
  void select(unsigned short table) { selectedTable = table; }
  unsigned short getSelectedTable() const { return selectedTable; }

  // A change made in steps (a list cleared, then given its new points) between beginChange and
  // the matching endChange reaches the table's file once, whole, at endChange: a power cut
  // between the steps leaves the file as it was before the change.
  void beginChange() { ++changeDepth_; }
  void endChange();

  int changeName(unsigned short table, unsigned char* name);
  int deleteEntry(unsigned short table, unsigned short point);
  void clearFreqPts(unsigned short table);
  void clearTable(unsigned short table);
  int clearSelectedTable();
  void newFrequencies(double* hz, unsigned short count);
  unsigned short getFrequencies(double* hz);

  void allocateChannel(channel_t ch, unsigned short table);
  void deallocateChannel(channel_t ch, unsigned short table);
  void tableOnOff(channel_t ch);

  // The channel label last drawn for the table's row of the tables list ("" until drawn).
  const char* shownChannelLabel(unsigned short table) const;
  // A record as held (tests and the editor); null for an index outside the set.
  const Record* record(unsigned short table) const;

  uint16_t selectedTable = INVALID_TABLE_NUM;
  int8_t listTop = 0;
  int8_t highlightedTable = 0;
  int8_t pointsTop = 0;
  int8_t pointsCursor = Traits::kNameField;
  int32_t editColumn = 0;

 protected:
  explicit UserTableStore(const char* dir) : SavRcl(dir) {}
  ~UserTableStore() override { delete[] records_; }

  unsigned short getNumValues(unsigned short table);
  int getPointOf(unsigned short table, short point, unsigned long* freq, unsigned short* value);
  int valueAt(unsigned short table, unsigned long freqKHz, unsigned short* value);
  // Clears the values (and the reference value to 1000).
  void clearValuePts(unsigned short table);
  // Values as ratios (1.0 = 1000), the reference first where the store has one.
  void newValues(double* values, unsigned short count);
  unsigned short getValues(double* percent);
  // The channel's correction from the table at the channel's measurement frequency, when the
  // channel uses the table.
  void updateCorrection(unsigned short table, channel_t ch);
  void updateBothChannels(unsigned short table);

  void saveChanged(unsigned short table);
  void drawLabel(unsigned short table, const char* text);
  Store& self() { return static_cast<Store&>(*this); }

  Record* records_ = nullptr;
  std::atomic<int> changeDepth_{0};
  std::atomic<bool> changed_[kTables] = {};
  bool pagesOpen_ = false;
  Record scratch_{};
  char labels_[kTables][4] = {};
};
