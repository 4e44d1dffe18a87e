#include "src/meas/fdotables.h"

#include <cstdio>
#include <cstring>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

FdoTable* fdoTable = nullptr;

namespace {

constexpr const char* kFile = "src/meas/fdotables";

const Is_IdStruct* onOffParam(channel_t ch) { return ch == CHANNEL_A ? IST_fdo_tableOnOffChA : IST_fdo_tableOnOffChB; }
channel_t other(channel_t ch) { return ch == CHANNEL_A ? CHANNEL_B : CHANNEL_A; }
bool noSelection(uint16_t t) { return t == INVALID_TABLE_NUM || t >= FDO_NUM_TABLES; }

}  // namespace

void fdoTableRecord_encode(const FdoTableRecord& r, uint8_t out[FDO_RECORD_BYTES]) {
  using namespace usertable;
  std::memcpy(out, r.name, USER_TABLE_NAME_BYTES);
  putU16(out + 16, r.numFreqs);
  putU16(out + 18, r.numOffsets);
  putPoints(out + 20, r.points);
}

void fdoTableRecord_decode(const uint8_t in[FDO_RECORD_BYTES], FdoTableRecord* r) {
  using namespace usertable;
  std::memcpy(r->name, in, USER_TABLE_NAME_BYTES);
  r->numFreqs = getU16(in + 16);
  r->numOffsets = getU16(in + 18);
  getPoints(in + 20, r->points);
}

FdoTable::FdoTable() : SavRcl("/save/fdoTables") { Initialise(); }

FdoTable::~FdoTable() { delete[] fdoTables; }

void FdoTable::Initialise() {
  if (fdoTables == nullptr) {
    fdoTables = new (std::nothrow) FdoTableRecord[FDO_NUM_TABLES]();
    if (fdoTables == nullptr) handle_assert_error("fdoTables != NULL", kFile, __LINE__);
  }
  selectedTable = INVALID_TABLE_NUM;
  char path[SAVRCL_PATH_MAX];
  for (unsigned short t = 0; t < FDO_NUM_TABLES; ++t) {
    PathFromReg(static_cast<short>(t), path);
    if (io != nullptr && io->Exists(path) && Recall(path, t)) continue;
    fdoTables[t] = FdoTableRecord{};
    std::snprintf(fdoTables[t].name, sizeof fdoTables[t].name, "CUSTOM_%c", 'A' + t);
  }
}

bool FdoTable::Save(unsigned short table) {
  if (table >= FDO_NUM_TABLES || io == nullptr) return false;
  char path[SAVRCL_PATH_MAX];
  PathFromReg(static_cast<short>(table), path);
  if (!io->Open(path, SavRclFileIo::WRITE)) {
    meas_debugPrint("FdoTable:Save: Open(%s) failed.\n", path);
    return false;
  }
  const bool ok = Save(path, table);
  if (!io->Close()) {
    meas_debugPrint("FdoTable:Save: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

bool FdoTable::Save(const char*, unsigned short table) {
  uint8_t bytes[FDO_RECORD_BYTES];
  fdoTableRecord_encode(fdoTables[table], bytes);
  uint8_t sum[2];
  usertable::putU16(sum, usertable::checksum(bytes, sizeof bytes));
  return io->Write(sum, 2) && io->Write(bytes, sizeof bytes);
}

bool FdoTable::Recall(const char* path, unsigned short table) {
  if (table >= FDO_NUM_TABLES || io == nullptr) return false;
  if (!io->Open(path, SavRclFileIo::READ)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("FdoTable:Recall: Open(%s) failed.\n", path);
    return false;
  }
  const bool ok = Recall(table);
  if (!io->Close()) {
    meas_debugPrint("FdoTable:Recall: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

bool FdoTable::Recall(unsigned short table) {
  uint8_t sum[2];
  if (!io->Read(sum, 2)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("FdoTable::Recall: Read() table %d csum failed.\n", table);
    return false;
  }
  uint8_t bytes[FDO_RECORD_BYTES];
  if (!io->Read(bytes, sizeof bytes)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("FdoTable::Recall: Read() table %d failed.\n", table);
    return false;
  }
  const uint16_t stored = usertable::getU16(sum);
  const uint16_t computed = usertable::checksum(bytes, sizeof bytes);
  if (computed != stored) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("FdoTable::Recall: table %d checksum 0x%04x, stored 0x%04x.\n", table, computed, stored);
    return false;
  }
  fdoTableRecord_decode(bytes, &scratch_);
  if (scratch_.numFreqs > USER_TABLE_MAX_POINTS || scratch_.numOffsets > USER_TABLE_MAX_POINTS) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("FdoTable::Recall: table %d counts %d and %d too large.\n", table, scratch_.numFreqs,
                    scratch_.numOffsets);
    return false;
  }
  fdoTables[table] = scratch_;
  return true;
}

void FdoTable::ReportHappening(short hap, const char* text) {
  HrScpiHandle* h = noxManager != nullptr ? noxManager->GetGlobalHrScpiHandle() : nullptr;
  if (h == nullptr) {
    corvid1_printf(1, "FdoTable: happening %d not reported (no reporter).\n", hap);
    return;
  }
  if (text == nullptr || text[0] == '\0')
    h->reporter.report(&h->reporter, hap);
  else
    h->reporter.reportText(&h->reporter, hap, "%s", text);
}

void FdoTable::saveChanged(unsigned short table) {
  if (Save(table)) return;
  ReportHappening(hap_storageFault, "");
  corvid1_printf(1, "FdoTable: Save of table %d failed.\n", table);
}

const FdoTableRecord* FdoTable::record(unsigned short table) const {
  return table < FDO_NUM_TABLES ? &fdoTables[table] : nullptr;
}

int FdoTable::getName(unsigned short table, unsigned char* name) {
  if (table >= FDO_NUM_TABLES) return -1;
  const char* n = fdoTables[table].name;
  size_t len = strnlen(n, USER_TABLE_NAME_BYTES - 1);
  std::memcpy(name, n, len);
  name[len] = '\0';
  return 0;
}

short FdoTable::getSize(unsigned short table) {
  if (table >= FDO_NUM_TABLES) return -1;
  const FdoTableRecord& r = fdoTables[table];
  return static_cast<short>(r.numOffsets < r.numFreqs ? r.numFreqs : r.numOffsets);
}

bool FdoTable::listsEqual(unsigned short table) {
  return table < FDO_NUM_TABLES && fdoTables[table].numFreqs == fdoTables[table].numOffsets;
}

short FdoTable::getSizeBytes(unsigned short table) {
  if (table >= FDO_NUM_TABLES) return -1;
  return static_cast<short>(4 * fdoTables[table].numFreqs + 2 * fdoTables[table].numOffsets);
}

unsigned short FdoTable::getNumFrequencies(unsigned short table) {
  return table < FDO_NUM_TABLES ? fdoTables[table].numFreqs : 0;
}
unsigned short FdoTable::getNumOffsets(unsigned short table) {
  return table < FDO_NUM_TABLES ? fdoTables[table].numOffsets : 0;
}

int FdoTable::getPoint(unsigned short table, short point, unsigned long* freq, unsigned short* offset) {
  if (table >= FDO_NUM_TABLES || point < 0 || point > USER_TABLE_MAX_POINTS) return -1;
  *freq = fdoTables[table].points[point].freqKHz;
  *offset = fdoTables[table].points[point].value;
  return 0;
}

int FdoTable::getOffset(unsigned short table, unsigned long freqKHz, unsigned short* offset) {
  if (table >= FDO_NUM_TABLES) return -1;
  const FdoTableRecord& r = fdoTables[table];
  const int n = r.numFreqs < r.numOffsets ? r.numFreqs : r.numOffsets;
  *offset = usertable::interpolate(r.points, n, freqKHz);
  return 0;
}

unsigned short FdoTable::getMemoryUsed() {
  unsigned total = 0;
  for (unsigned short t = 0; t < FDO_NUM_TABLES; ++t) total += static_cast<unsigned>(getSizeBytes(t));
  return static_cast<unsigned short>(total);
}

int FdoTable::isTableName(char* name, unsigned short* table) {
  for (unsigned short t = 0; t < FDO_NUM_TABLES; ++t) {
    char stored[USER_TABLE_NAME_BYTES + 1] = {};
    std::memcpy(stored, fdoTables[t].name, USER_TABLE_NAME_BYTES);
    char bare[USER_TABLE_NAME_BYTES + 1];
    usertable::withoutSpaces(stored, bare, sizeof bare);
    if (std::strcmp(bare, name) == 0) {
      *table = t;
      return 1;
    }
  }
  return 0;
}

int FdoTable::changeName(unsigned short table, unsigned char* name) {
  if (table >= FDO_NUM_TABLES) return -1;
  const char* n = reinterpret_cast<const char*>(name);
  if (strnlen(n, USER_TABLE_NAME_BYTES) >= 15) return -1;
  std::memset(fdoTables[table].name, 0, USER_TABLE_NAME_BYTES);
  std::memcpy(fdoTables[table].name, n, std::strlen(n));
  saveChanged(table);
  return 0;
}

int FdoTable::deleteEntry(unsigned short table, unsigned short point) {
  if (table >= FDO_NUM_TABLES) return -1;
  const short n = getSize(table);
  if (n <= 0) return 0;
  if (point >= n) return -1;
  FdoTableRecord& r = fdoTables[table];
  if (n == 1 || point == n - 1) {
    r.points[point].freqKHz = 0;
  } else {
    for (int i = point + 1; i < n; ++i) {
      r.points[i - 1].freqKHz = r.points[i].freqKHz;
      r.points[i - 1].value = r.points[i].value;
      r.points[i].freqKHz = 0;
    }
  }
  if (point < r.numFreqs) --r.numFreqs;
  if (point < r.numOffsets) --r.numOffsets;
  if (r.numFreqs == 0) r.numOffsets = 0;
  saveChanged(table);
  return 0;
}

void FdoTable::clearFreqPts(unsigned short table) {
  if (table >= FDO_NUM_TABLES) return;
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) fdoTables[table].points[i].freqKHz = 0;
  fdoTables[table].numFreqs = 0;
  saveChanged(table);
}

void FdoTable::clearOffsetPts(unsigned short table) {
  if (table >= FDO_NUM_TABLES) return;
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) fdoTables[table].points[i].value = 0;
  fdoTables[table].numOffsets = 0;
  saveChanged(table);
}

void FdoTable::clearTable(unsigned short table) {
  if (table >= FDO_NUM_TABLES) return;
  clearFreqPts(table);
  clearOffsetPts(table);
  for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
    if (readState<uint16_t>(IST_sense_corr_cset2_sel, ch, nox_U16, INVALID_TABLE_NUM) != table) continue;
    if (highlightedTable >= 0 && highlightedTable < FDO_NUM_TABLES)
      writeBool(onOffParam(ch), highlightedTable, false);
    tableOnOff(ch);
  }
}

int FdoTable::clearSelectedTable() {
  if (noSelection(selectedTable)) return -1;
  clearTable(selectedTable);
  return 0;
}

void FdoTable::newFrequencies(double* hz, unsigned short count) {
  if (noSelection(selectedTable)) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  if (count > USER_TABLE_MAX_POINTS) count = USER_TABLE_MAX_POINTS;
  FdoTableRecord& r = fdoTables[selectedTable];
  for (int i = 0; i < count; ++i) {
    const double k = hz[i] / 1000.0;
    r.points[i].freqKHz = k <= 0.0 ? 0 : (k >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(k));
  }
  r.numFreqs = count;
  saveChanged(selectedTable);
}

void FdoTable::newOffsets(double* values, unsigned short count) {
  if (noSelection(selectedTable)) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  if (count > USER_TABLE_MAX_POINTS) count = USER_TABLE_MAX_POINTS;
  FdoTableRecord& r = fdoTables[selectedTable];
  for (int i = 0; i < count; ++i) r.points[i].value = usertable::ratioToUnits(values[i]);
  r.numOffsets = count;
  saveChanged(selectedTable);
}

unsigned short FdoTable::getFrequencies(double* hz) {
  if (noSelection(selectedTable)) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  const FdoTableRecord& r = fdoTables[selectedTable];
  for (int i = 0; i < r.numFreqs; ++i) hz[i] = static_cast<double>(r.points[i].freqKHz) * 1000.0;
  return r.numFreqs;
}

unsigned short FdoTable::getOffsets(double* percent) {
  if (noSelection(selectedTable)) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  const FdoTableRecord& r = fdoTables[selectedTable];
  for (int i = 0; i < r.numOffsets; ++i) percent[i] = r.points[i].value / 1000.0 * 100.0;
  return r.numOffsets;
}

const char* FdoTable::shownChannelLabel(unsigned short table) const {
  return table < FDO_NUM_TABLES ? labels_[table] : "";
}

void FdoTable::drawLabel(unsigned short table, const char* text) {
  const int row = static_cast<int>(table) - listTop;
  if (row < 0 || row > 9) return;
  std::snprintf(labels_[table], sizeof labels_[table], "%s", text);
  tablepages::setText(tablepages::listState(row), labels_[table]);
}

void FdoTable::allocateChannel(channel_t ch, unsigned short table) {
  if (table >= FDO_NUM_TABLES) return;
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(IST_sense_corr_cset2_sel, o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(IST_sense_corr_cset2_state, o);
  writeBool(onOffParam(ch), table, true);
  drawLabel(table, otherSel == table && otherOn ? "A,B" : (ch == CHANNEL_A ? "A" : "B"));
}

void FdoTable::deallocateChannel(channel_t ch, unsigned short table) {
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(IST_sense_corr_cset2_sel, o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(IST_sense_corr_cset2_state, o);
  if (table >= FDO_NUM_TABLES) return;
  writeBool(onOffParam(ch), table, false);
  if (otherSel == table && otherOn)
    drawLabel(table, ch == CHANNEL_A ? "B" : "A");
  else
    drawLabel(table, "off");
}

void FdoTable::tableOnOff(channel_t ch) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= FDO_NUM_TABLES) return;
  const bool on = readBool(onOffParam(ch), t);
  writeBool(IST_sense_corr_cset2_state, ch, on);
  usertable::refreshWindowFunctions();
  if (!on) {
    deallocateChannel(ch, t);
    writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64,
                       readState<double>(IST_sense_corr_gain4_mag_def, ch, nox_F64, 1.0));
    Channel* c = channels[ch];
    sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
    if (s == nullptr || s->kind != SENSOR_KIND_EEPROM) return;
    if (s->type == SENSOR_QUIGGLE) {
      c->generateQuiggleV2P(false);
    } else if (s->type == SENSOR_PELLIN) {
      Format4_V2P_table& set = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
      set.regenerate = 1;
      V2P_offset_correct(s, &set, false);
      scpi_sendEventToChannel(c, TABLES_EVENT);
    }
    return;
  }
  deallocateChannel(ch, readState<uint16_t>(IST_fdo_oldTable, ch, nox_U16, INVALID_TABLE_NUM));
  allocateChannel(ch, t);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, ch, nox_U16, t);
  writeState<uint16_t>(IST_fdo_oldTable, ch, nox_U16, t);
  scpi_sense_freq(ch, readState<double>(IST_conf_frequency, ch, nox_F64, 50e6));
}

void FdoTable::updateOffset(unsigned short table, channel_t ch) {
  if (table >= FDO_NUM_TABLES) return;
  if (readState<uint16_t>(IST_sense_corr_cset2_sel, ch, nox_U16, INVALID_TABLE_NUM) != table ||
      !readBool(IST_sense_corr_cset2_state, ch))
    return;
  unsigned short v = 1000;
  getOffset(table, static_cast<unsigned long>(readState<int32_t>(IST_meas_freq, ch, nox_I32, 0)), &v);
  writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, v / 1000.0);
}

void FdoTable::reset(channel_t ch) { scpi_sense_corr_cset_state(ch, 2, readBool(IST_sense_corr_cset2_state, ch)); }
