/*
 * Keeps the user correction tables of a store in memory and mirrors each one in its own file, with
 * the same template code serving both the cal-factor and the offset tables. Initialise must run
 * first: it creates the records and fills each from its file or from a default. An edit changes
 * the record in memory and then goes through saveChanged, which writes the file at once or, while
 * a change is open, leaves it to endChange. The list setters and getters work on selectedTable,
 * whereas tableOnOff works on highlightedTable. A channel's correction is interpolated from its
 * table at the channel's frequency and written to the instrument state as a gain.
 */
#include "src/meas/usertable_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/cftables.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/scpi/set_apply.h"

namespace usertable {

// One's complement of the 16-bit byte sum: bytes 01 02 add up to 0003 and give FFFC. The
// complement also means a file of nothing but zeros is refused, since zero data needs a stored sum
// of FFFF.
uint16_t checksum(const uint8_t* bytes, size_t length) {
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
  return static_cast<uint16_t>(~sum);
}

// High byte first whatever the processor's own order, so 0x1234 is stored as 12 34. The get
// functions below must stay the exact reverse, or existing files no longer load.
void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t getU32(const uint8_t* p) {
  // The bytes are widened before the shift; as plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Writes 8 bytes for each slot, used or not, so the encoded size does not depend on the counts and
// p needs room for 8 * USER_TABLE_SLOTS bytes. The pad is carried along too, which keeps a record
// identical after a save and a recall.
void putPoints(uint8_t* p, const UserTablePoint* points) {
  for (int i = 0; i < USER_TABLE_SLOTS; ++i, p += 8) {
    putU32(p, points[i].freqKHz);
    putU16(p + 4, points[i].value);
    putU16(p + 6, points[i].pad);
  }
}
void getPoints(const uint8_t* p, UserTablePoint* points) {
  for (int i = 0; i < USER_TABLE_SLOTS; ++i, p += 8) {
    points[i].freqKHz = getU32(p);
    points[i].value = getU16(p + 4);
    points[i].pad = getU16(p + 6);
  }
}

// Values are in thousandths, so an empty list gives 1000, a ratio of 1.0 that changes nothing.
// Outside the listed range the nearest end value holds; there is no extrapolation. The points are
// expected in rising order of frequency.
uint16_t interpolate(const UserTablePoint* points, int n, unsigned long f) {
  if (n <= 0) return 1000;
  if (n > USER_TABLE_SLOTS) n = USER_TABLE_SLOTS;
  if (f <= points[0].freqKHz) return points[0].value;
  if (f >= points[n - 1].freqKHz) return points[n - 1].value;
  // The search stops at the first point not below f, so f0 < f <= f1 for the pair used below. With
  // 980 at 1000 kHz and 990 at 2000 kHz, f = 1250 gives 980 + 250 * 0.01 = 982.5, and the added
  // 0.5 rounds it to 983.
  int i = 1;
  while (i < n - 1 && points[i].freqKHz < f) ++i;
  const double f0 = points[i - 1].freqKHz, f1 = points[i].freqKHz;
  const double c0 = points[i - 1].value, c1 = points[i].value;
  if (f1 <= f0) return points[i - 1].value;
  const double slope = (c1 - c0) / (f1 - f0);
  return static_cast<uint16_t>((static_cast<double>(f) - f0) * slope + c0 + 0.5);
}

// Rounds to the nearest thousandth: 0.9856 becomes 985.6 and then 986. The entry conversion
// entryToUnits truncates instead, so the two can differ by one unit for the same ratio.
uint16_t ratioToUnits(double ratio) {
  const double v = std::floor(ratio * 1000.0 + 0.5);
  // Written as a negated comparison so that a NaN also ends here as 0 and never reaches the cast.
  if (!(v > 0.0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

// The result is cut to fit, with one byte kept for the terminator, so size must be at least 1.
void withoutSpaces(const char* name, char* out, size_t size) {
  size_t o = 0;
  for (size_t i = 0; name[i] != '\0' && o + 1 < size; ++i)
    if (name[i] != ' ') out[o++] = name[i];
  out[o] = '\0';
}

}  // namespace usertable

namespace usertable {

void refreshWindowFunctions() {
  Calculate* c = calc_instance();
  if (c == nullptr) return;
  const int active = readEnum(IST_active_window, 0);
  // The first pass sets the windows that are not active and the second the active one, which
  // therefore comes last: with window 2 active the order is 0, 1, 3, 2.
  for (int pass = 0; pass < 2; ++pass)
    for (int w = 0; w < 4; ++w) {
      if ((w == active) != (pass == 1) || c->windows[w] == nullptr) continue;
      displayPort_setWindowFunction(w, c->windows[w]->function.load());
    }
}

}  // namespace usertable

namespace {

constexpr const char* kFile = "src/meas/usertable_file";

channel_t other(channel_t ch) { return ch == CHANNEL_A ? CHANNEL_B : CHANNEL_A; }

}  // namespace

template <class Store>
void UserTableStore<Store>::Initialise() {
  // The array is allocated only once, so a repeated call reloads the tables into the same records
  // and pointers handed out by record() stay valid.
  if (records_ == nullptr) {
    records_ = new (std::nothrow) Record[kTables]();
    if (records_ == nullptr) handle_assert_error(Traits::kStoreAssert, kFile, __LINE__);
  }
  selectedTable = INVALID_TABLE_NUM;
  char path[SAVRCL_PATH_MAX];
  for (unsigned short t = 0; t < kTables; ++t) {
    PathFromReg(static_cast<short>(t), path);
    // Each table falls back to its default on its own, so one bad file leaves the others alone.
    // Exists is asked first because Recall reports a failed open as lost memory, which a file that
    // was never written is not.
    if (io != nullptr && io->Exists(path) && Recall(path, t)) continue;
    self().loadDefault(t);
  }
}

template <class Store>
bool UserTableStore<Store>::Save(unsigned short table) {
  if (table >= kTables || io == nullptr) return false;
  char path[SAVRCL_PATH_MAX];
  PathFromReg(static_cast<short>(table), path);
  if (!io->Open(path, SavRclFileIo::WRITE)) {
    meas_debugPrint("%s:Save: Open(%s) failed.\n", Traits::kName, path);
    return false;
  }
  // The file is closed even when the write failed, and success needs both the write and the close.
  const bool ok = Save(path, table);
  if (!io->Close()) {
    meas_debugPrint("%s:Save: Close(%s) failed.\n", Traits::kName, path);
    return false;
  }
  return ok;
}

template <class Store>
bool UserTableStore<Store>::Save(const char*, unsigned short table) {
  uint8_t bytes[Traits::kRecordBytes];
  Traits::encode(records_[table], bytes);
  uint8_t sum[2];
  usertable::putU16(sum, usertable::checksum(bytes, sizeof bytes));
  return io->Write(sum, 2) && io->Write(bytes, sizeof bytes);
}

template <class Store>
bool UserTableStore<Store>::Recall(const char* path, unsigned short table) {
  if (table >= kTables || io == nullptr) return false;
  if (!io->Open(path, SavRclFileIo::READ)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("%s:Recall: Open(%s) failed.\n", Traits::kName, path);
    return false;
  }
  // A failed read still goes on to the close. A failed close makes the whole recall fail even if
  // the record has been taken over, and Initialise then loads the default over it.
  const bool ok = Recall(table);
  if (!io->Close()) {
    meas_debugPrint("%s:Recall: Close(%s) failed.\n", Traits::kName, path);
    return false;
  }
  return ok;
}

template <class Store>
bool UserTableStore<Store>::Recall(unsigned short table) {
  uint8_t sum[2];
  if (!io->Read(sum, 2)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("%s::Recall: Read() table %d csum failed.\n", Traits::kName, table);
    return false;
  }
  uint8_t bytes[Traits::kRecordBytes];
  if (!io->Read(bytes, sizeof bytes)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("%s::Recall: Read() table %d failed.\n", Traits::kName, table);
    return false;
  }
  const uint16_t stored = usertable::getU16(sum);
  // The sum covers the encoded bytes, not the structure in memory, so the compiler's layout of
  // Record has no effect on it.
  const uint16_t computed = usertable::checksum(bytes, sizeof bytes);
  if (computed != stored) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("%s::Recall: table %d checksum 0x%04x, stored 0x%04x.\n", Traits::kName, table, computed,
                    stored);
    return false;
  }
  // The record is taken only once it is known to fit: a well-formed file with counts beyond the
  // record's capacity is as bad as one with a wrong checksum.
  Traits::decode(bytes, &scratch_);
  // The traits name the member that holds the value count, as the two record types differ. Where
  // there is a reference value it is included, so the limit below is one higher for each such
  // value.
  const int values = scratch_.*Traits::kValueCount;
  if (scratch_.numFreqs > USER_TABLE_MAX_POINTS || values > USER_TABLE_MAX_POINTS + Traits::kReferenceValues) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("%s::Recall: table %d counts %d and %d too large.\n", Traits::kName, table, scratch_.numFreqs,
                    values);
    return false;
  }
  records_[table] = scratch_;
  return true;
}

template <class Store>
void UserTableStore<Store>::ReportHappening(short hap, const char* text) {
  HrScpiHandle* h = noxManager != nullptr ? noxManager->GetGlobalHrScpiHandle() : nullptr;
  if (h == nullptr) {
    corvid1_printf(1, "%s: happening %d not reported (no reporter).\n", Traits::kName, hap);
    return;
  }
  // Null and empty text both take the plain report. Other text is passed as an argument to "%s",
  // so a percent sign in it is not read as a format.
  if (text == nullptr || text[0] == '\0')
    h->reporter.report(&h->reporter, hap);
  else
    h->reporter.reportText(&h->reporter, hap, "%s", text);
}

template <class Store>
void UserTableStore<Store>::saveChanged(unsigned short table) {
  // While a change is open the table is only marked, so several edits end in one file write. The
  // record in memory already holds the edit in either case, and a failed write does not undo it.
  if (changeDepth_.load() > 0 && table < kTables) {
    changed_[table] = true;
    return;
  }
  if (Save(table)) return;
  ReportHappening(hap_storageFault, "");
  corvid1_printf(1, "%s: Save of table %d failed.\n", Traits::kName, table);
}

template <class Store>
void UserTableStore<Store>::endChange() {
  // Only the call that brings the depth from 1 to 0 goes on to write; inner calls and a surplus
  // call at depth 0 return here.
  if (changeDepth_.load() <= 0 || --changeDepth_ > 0) return;
  for (unsigned short t = 0; t < kTables; ++t)
    if (changed_[t].exchange(false)) saveChanged(t);
}

template <class Store>
auto UserTableStore<Store>::record(unsigned short table) const -> const Record* {
  return table < kTables ? &records_[table] : nullptr;
}

template <class Store>
int UserTableStore<Store>::getName(unsigned short table, unsigned char* name) {
  if (table >= kTables) return -1;
  const char* n = records_[table].name;
  // The stored name may fill its field without a terminator, so the length is bounded. The
  // caller's buffer needs USER_TABLE_NAME_BYTES bytes.
  size_t len = strnlen(n, USER_TABLE_NAME_BYTES - 1);
  std::memcpy(name, n, len);
  name[len] = '\0';
  return 0;
}

// A reference value counts among the values but is no point.
template <class Store>
short UserTableStore<Store>::getSize(unsigned short table) {
  if (table >= kTables) return -1;
  const Record& r = records_[table];
  const int values = r.*Traits::kValueCount;
  // The two lists can differ in length, as they are set separately. With one reference value, 3
  // frequencies and no values give 3, while 4 frequencies and 5 values give 5 - 1 = 4.
  if (values < r.numFreqs) return static_cast<short>(r.numFreqs);
  // Without the test for 0, an empty table with a reference value would give -1, the answer for a
  // bad table number.
  return values == 0 ? 0 : static_cast<short>(values - Traits::kReferenceValues);
}

template <class Store>
bool UserTableStore<Store>::listsEqual(unsigned short table) {
  if (table >= kTables) return false;
  // With one reference value, 4 frequencies match 5 values, and a wholly empty table does not
  // count as equal.
  return records_[table].numFreqs + Traits::kReferenceValues == records_[table].*Traits::kValueCount;
}

template <class Store>
short UserTableStore<Store>::getSizeBytes(unsigned short table) {
  if (table >= kTables) return -1;
  // Counts 4 bytes for a frequency and 2 for a value, the reference included: 3 frequencies and 4
  // values make 20. The name, pads and unused slots are left out, so this is not the file size.
  return static_cast<short>(4 * records_[table].numFreqs + 2 * (records_[table].*Traits::kValueCount));
}

template <class Store>
unsigned short UserTableStore<Store>::getNumFrequencies(unsigned short table) {
  return table < kTables ? records_[table].numFreqs : 0;
}

template <class Store>
unsigned short UserTableStore<Store>::getNumValues(unsigned short table) {
  return table < kTables ? records_[table].*Traits::kValueCount : 0;
}

template <class Store>
int UserTableStore<Store>::getPointOf(unsigned short table, short point, unsigned long* freq,
                                      unsigned short* value) {
  // The point is held to the fixed limit, not to the table's counts, so a slot past the last point
  // still returns 0 with whatever it holds.
  if (table >= kTables || point < 0 || point > USER_TABLE_MAX_POINTS) return -1;
  *freq = records_[table].points[point].freqKHz;
  *value = records_[table].points[point].value;
  return 0;
}

template <class Store>
int UserTableStore<Store>::valueAt(unsigned short table, unsigned long freqKHz, unsigned short* value) {
  if (table >= kTables) return -1;
  const Record& r = records_[table];
  // Only points that have both a frequency and a value are used: 5 frequencies with 4 values, one
  // of them the reference, leave 3. A table without values can come out at -1, is raised to 0 and
  // so yields 1000.
  const int points = (r.*Traits::kValueCount) - Traits::kReferenceValues;
  int n = r.numFreqs < points ? r.numFreqs : points;
  if (n < 0) n = 0;
  *value = usertable::interpolate(r.points, n, freqKHz);
  return 0;
}

template <class Store>
unsigned short UserTableStore<Store>::getMemoryUsed() {
  unsigned total = 0;
  for (unsigned short t = 0; t < kTables; ++t) total += static_cast<unsigned>(getSizeBytes(t));
  return static_cast<unsigned short>(total);
}

template <class Store>
int UserTableStore<Store>::isTableName(char* name, unsigned short* table) {
  for (unsigned short t = 0; t < kTables; ++t) {
    char stored[USER_TABLE_NAME_BYTES + 1] = {};
    // The copy is one byte longer than the field and starts zeroed, so a name that fills the field
    // is still terminated.
    std::memcpy(stored, records_[t].name, USER_TABLE_NAME_BYTES);
    char bare[USER_TABLE_NAME_BYTES + 1];
    usertable::withoutSpaces(stored, bare, sizeof bare);
    // Spaces are removed from the stored name only: a table called "MY HEAD" is found as "MYHEAD",
    // and a name passed with a space matches nothing. The first match wins, and *table is left
    // alone when there is none.
    if (std::strcmp(bare, name) == 0) {
      *table = t;
      return 1;
    }
  }
  return 0;
}

template <class Store>
int UserTableStore<Store>::changeName(unsigned short table, unsigned char* name) {
  if (table >= kTables) return -1;
  const char* n = reinterpret_cast<const char*>(name);
  // At most 14 characters are accepted; a longer name is refused, not cut. Whether another table
  // has the same name is not checked here.
  if (strnlen(n, USER_TABLE_NAME_BYTES) >= 15) return -1;
  // Clearing the whole field keeps the tail of a longer old name out of the record and its file.
  std::memset(records_[table].name, 0, USER_TABLE_NAME_BYTES);
  std::memcpy(records_[table].name, n, std::strlen(n));
  saveChanged(table);
  return 0;
}

template <class Store>
int UserTableStore<Store>::deleteEntry(unsigned short table, unsigned short point) {
  if (table >= kTables) return -1;
  const short n = getSize(table);
  // Deleting from an empty table is no error, and nothing is saved.
  if (n <= 0) return 0;
  if (point >= n) return -1;
  Record& r = records_[table];
  if (n == 1 || point == n - 1) {
    r.points[point].freqKHz = 0;
  } else {
    // Moves the later points down by one. Each step clears the frequency it has just copied and
    // the next step fills it again, so only the last stays 0: deleting point 0 of 10, 20, 30
    // leaves 20, 30, 0.
    for (int i = point + 1; i < n; ++i) {
      r.points[i - 1].freqKHz = r.points[i].freqKHz;
      r.points[i - 1].value = r.points[i].value;
      r.points[i].freqKHz = 0;
    }
  }
  uint16_t& values = r.*Traits::kValueCount;
  // The lists may differ in length, so each count is tested against the point by itself before it
  // drops.
  if (point < r.numFreqs) --r.numFreqs;
  if (point < values) --values;
  // When the last frequency goes, a reference value would still be counted by itself; setting the
  // count to 0 makes the table properly empty.
  if (r.numFreqs == 0) values = 0;
  saveChanged(table);
  return 0;
}

template <class Store>
void UserTableStore<Store>::clearFreqPts(unsigned short table) {
  if (table >= kTables) return;
  Record& r = records_[table];
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) r.points[i].freqKHz = 0;
  r.numFreqs = 0;
  saveChanged(table);
}

template <class Store>
void UserTableStore<Store>::clearValuePts(unsigned short table) {
  if (table >= kTables) return;
  Record& r = records_[table];
  // The reference goes back to 1000, a ratio of 1.0, while the point values go to 0. The count
  // becomes 0 as well, so the reference is kept in the record but no longer counted.
  if constexpr (Traits::kReferenceValues > 0) r.refCalFactor = 1000;
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) r.points[i].value = 0;
  r.*Traits::kValueCount = 0;
  saveChanged(table);
}

// A channel using the cleared table goes off. The cal-factor tables clear the cleared table's
// flag; the offset tables clear the highlighted table's, so a cleared table that is not the
// highlighted one keeps its flag while the channel's correction goes off.
template <class Store>
void UserTableStore<Store>::clearTable(unsigned short table) {
  if (table >= kTables) return;
  // Each of the two calls saves the table, so clearing writes the file twice unless a change is
  // open.
  clearFreqPts(table);
  clearValuePts(table);
  for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
    if (readState<uint16_t>(Traits::selected(), ch, nox_U16, INVALID_TABLE_NUM) != table) continue;
    if constexpr (Traits::kReferenceValues > 0)
      writeBool(Traits::onOff(ch), table, false);
    else if (highlightedTable >= 0 && highlightedTable < kTables)
      writeBool(Traits::onOff(ch), highlightedTable, false);
    tableOnOff(ch);
  }
}

template <class Store>
int UserTableStore<Store>::clearSelectedTable() {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= kTables) return -1;
  clearTable(selectedTable);
  return 0;
}

// The SCPI handlers check the counts; they are bounded here all the same, so no list overruns
// the record.
template <class Store>
void UserTableStore<Store>::newFrequencies(double* hz, unsigned short count) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= kTables) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  // The frequencies are stored in the order given, without sorting, and the values stay untouched,
  // so the lists may differ in length until newValues follows; listsEqual tells.
  if (count > USER_TABLE_MAX_POINTS) count = USER_TABLE_MAX_POINTS;
  Record& r = records_[selectedTable];
  for (int i = 0; i < count; ++i) {
    const double k = hz[i] / 1000.0;
    // Fractions of a kHz are dropped: 2450000999 Hz is stored as 2450000 kHz. The limits are
    // applied before the cast because converting a double outside the integer's range is
    // undefined.
    r.points[i].freqKHz = k <= 0.0 ? 0 : (k >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(k));
  }
  r.numFreqs = count;
  saveChanged(selectedTable);
}

template <class Store>
void UserTableStore<Store>::newValues(double* values, unsigned short count) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= kTables) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  constexpr int ref = Traits::kReferenceValues;
  if (count > USER_TABLE_MAX_POINTS + ref) count = USER_TABLE_MAX_POINTS + ref;
  Record& r = records_[selectedTable];
  if constexpr (ref > 0)
    if (count > 0) r.refCalFactor = usertable::ratioToUnits(values[0]);
  // Where there is a reference value it comes first in the list and the points follow one place
  // later: 1.0, 0.985, 0.97 stores reference 1000, points 985 and 970, and a count of 3.
  for (int i = ref; i < count; ++i) r.points[i - ref].value = usertable::ratioToUnits(values[i]);
  r.*Traits::kValueCount = count;
  saveChanged(selectedTable);
}

template <class Store>
unsigned short UserTableStore<Store>::getFrequencies(double* hz) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= kTables) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  const Record& r = records_[selectedTable];
  // The caller's array must hold getNumFrequencies entries. The results are whole kHz given in Hz,
  // so they can be slightly below what was sent to newFrequencies.
  for (int i = 0; i < r.numFreqs; ++i) hz[i] = static_cast<double>(r.points[i].freqKHz) * 1000.0;
  return r.numFreqs;
}

template <class Store>
unsigned short UserTableStore<Store>::getValues(double* percent) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= kTables) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  constexpr int ref = Traits::kReferenceValues;
  const Record& r = records_[selectedTable];
  const int count = r.*Traits::kValueCount;
  // With no values counted, the reference is not returned either, although the record still holds
  // one.
  if (count == 0) return 0;
  if constexpr (ref > 0) percent[0] = r.refCalFactor / 1000.0 * 100.0;
  // Results are in percent while newValues takes ratios: 0.985 is stored as 985 and comes back as
  // 98.5.
  for (int i = ref; i < count; ++i) percent[i] = r.points[i - ref].value / 1000.0 * 100.0;
  return static_cast<unsigned short>(count);
}

template <class Store>
const char* UserTableStore<Store>::shownChannelLabel(unsigned short table) const {
  return table < kTables ? labels_[table] : "";
}

template <class Store>
void UserTableStore<Store>::drawLabel(unsigned short table, const char* text) {
  const int row = static_cast<int>(table) - listTop;
  // Ten rows are shown. With listTop at 3, table 5 is row 2, while table 13 would be row 10 and is
  // skipped; its kept label then does not change either.
  if (row < 0 || row > 9) return;
  std::snprintf(labels_[table], sizeof labels_[table], "%s", text);
  tablepages::setText(tablepages::tableState(row), labels_[table]);
}

template <class Store>
void UserTableStore<Store>::allocateChannel(channel_t ch, unsigned short table) {
  if (table >= kTables) return;
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(Traits::selected(), o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(Traits::state(), o);
  writeBool(Traits::onOff(ch), table, true);
  self().channelTaken(ch, table);
  drawLabel(table, otherSel == table && otherOn ? "A,B" : (ch == CHANNEL_A ? "A" : "B"));
}

template <class Store>
void UserTableStore<Store>::deallocateChannel(channel_t ch, unsigned short table) {
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(Traits::selected(), o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(Traits::state(), o);
  // tableOnOff passes the channel's old table without checking it, so a number that names no table
  // has to end here.
  if (table >= kTables) return;
  writeBool(Traits::onOff(ch), table, false);
  self().channelLetGo(ch);
  // The other channel may still be using the table, in which case its letter stays on the row
  // instead of "off".
  if (otherSel == table && otherOn)
    drawLabel(table, ch == CHANNEL_A ? "B" : "A");
  else
    drawLabel(table, "off");
}

template <class Store>
void UserTableStore<Store>::tableOnOff(channel_t ch) {
  // A negative highlightedTable turns into a large number here, -1 into 65535, and is rejected by
  // the range check.
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= kTables) return;
  // The caller sets or clears the table's flag beforehand; this method reads it and brings the
  // channel into line.
  const bool on = readBool(Traits::onOff(ch), t);
  writeBool(Traits::state(), ch, on);
  usertable::refreshWindowFunctions();
  if (!on) {
    deallocateChannel(ch, t);
    self().correctionOff(ch);
    return;
  }
  // The old table is released before the new one is taken. When both are the same table, its flag
  // is cleared and then set again; the other way round it would end up off.
  deallocateChannel(ch, readState<uint16_t>(Traits::oldTable(), ch, nox_U16, INVALID_TABLE_NUM));
  allocateChannel(ch, t);
  writeState<uint16_t>(Traits::selected(), ch, nox_U16, t);
  // Remembered so that the next switch knows which table to release.
  writeState<uint16_t>(Traits::oldTable(), ch, nox_U16, t);
  scpi_sense_freq(ch, readState<double>(IST_conf_frequency, ch, nox_F64, 50e6));
}

template <class Store>
void UserTableStore<Store>::updateCorrection(unsigned short table, channel_t ch) {
  if (table >= kTables) return;
  // Only a channel that has this table selected and its correction on is touched, so this can be
  // called after an edit to any table.
  if (readState<uint16_t>(Traits::selected(), ch, nox_U16, INVALID_TABLE_NUM) != table || !readBool(Traits::state(), ch))
    return;
  unsigned short v = 1000;
  valueAt(table, static_cast<unsigned long>(readState<int32_t>(IST_meas_freq, ch, nox_I32, 0)), &v);
  // The gain is a plain ratio: a value of 985 is written as 0.985.
  writeState<double>(Traits::gain(), ch, nox_F64, v / 1000.0);
}

template <class Store>
void UserTableStore<Store>::updateBothChannels(unsigned short table) {
  updateCorrection(table, CHANNEL_A);
  updateCorrection(table, CHANNEL_B);
}

// The member definitions are in this source file, so each store type must be instantiated here;
// another store without such a line would fail to link.
template class UserTableStore<CfTable>;
template class UserTableStore<FdoTable>;
