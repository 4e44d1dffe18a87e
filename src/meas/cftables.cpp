#include "src/meas/cftables.h"

#include <cstdio>
#include <cstring>

#include "framework/logging.h"
#include "generated/cftables/cftable_defaults.h"
#include "generated/params/istate_params.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_nb.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/scpi/set_apply.h"

CfTable* cfTable = nullptr;

namespace {

constexpr const char* kFile = "src/meas/cftables";

const Is_IdStruct* onOffParam(channel_t ch) { return ch == CHANNEL_A ? IST_cf_tableOnOffChA : IST_cf_tableOnOffChB; }
channel_t other(channel_t ch) { return ch == CHANNEL_A ? CHANNEL_B : CHANNEL_A; }

}  // namespace

namespace usertable {

void refreshWindowFunctions() {
  Calculate* c = calc_instance();
  if (c == nullptr) return;
  const int active = readEnum(IST_active_window, 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int w = 0; w < 4; ++w) {
      if ((w == active) != (pass == 1) || c->windows[w] == nullptr) continue;
      nox_nb::display_setWindowFunction(w, c->windows[w]->function.load());
    }
}

}  // namespace usertable

void cfTableRecord_encode(const CfTableRecord& r, uint8_t out[CF_RECORD_BYTES]) {
  using namespace usertable;
  std::memcpy(out, r.name, USER_TABLE_NAME_BYTES);
  putU16(out + 16, r.numFreqs);
  putU16(out + 18, r.numCalFactors);
  putU16(out + 20, r.refCalFactor);
  putU16(out + 22, r.pad);
  putPoints(out + 24, r.points);
}

void cfTableRecord_decode(const uint8_t in[CF_RECORD_BYTES], CfTableRecord* r) {
  using namespace usertable;
  std::memcpy(r->name, in, USER_TABLE_NAME_BYTES);
  r->numFreqs = getU16(in + 16);
  r->numCalFactors = getU16(in + 18);
  r->refCalFactor = getU16(in + 20);
  r->pad = getU16(in + 22);
  getPoints(in + 24, r->points);
}

CfTable::CfTable() : SavRcl("/save/cfTables") { Initialise(); }

CfTable::~CfTable() { delete[] cfTables; }

void CfTable::Initialise() {
  if (cfTables == nullptr) {
    cfTables = new (std::nothrow) CfTableRecord[CF_NUM_TABLES]();
    if (cfTables == nullptr) handle_assert_error("cfTables != NULL", kFile, __LINE__);
  }
  selectedTable = INVALID_TABLE_NUM;
  char path[SAVRCL_PATH_MAX];
  for (unsigned short t = 0; t < CF_NUM_TABLES; ++t) {
    PathFromReg(static_cast<short>(t), path);
    if (io != nullptr && io->Exists(path) && Recall(path, t)) continue;
    loadDefault(t);
  }
}

void CfTable::loadDefault(unsigned short t) {
  CfTableRecord& r = cfTables[t];
  r = CfTableRecord{};
  r.refCalFactor = 1000;
  if (t < CF_TABLE_BUILT_IN_CURVES) {
    const CfTableDefault& d = cfTableBuiltInCurves[t];
    std::snprintf(r.name, sizeof r.name, "%s", d.name);
    r.numFreqs = d.numFreqs;
    r.numCalFactors = static_cast<uint16_t>(d.numFreqs + 1);
    r.refCalFactor = d.refCalFactor;
    for (int i = 0; i < d.numFreqs; ++i) {
      r.points[i].freqKHz = d.points[i].freqKHz;
      r.points[i].value = d.points[i].calFactor;
    }
  } else {
    std::snprintf(r.name, sizeof r.name, "CUSTOM_%d", t - CF_TABLE_BUILT_IN_CURVES);
  }
}

bool CfTable::Save(unsigned short table) {
  if (table >= CF_NUM_TABLES || io == nullptr) return false;
  char path[SAVRCL_PATH_MAX];
  PathFromReg(static_cast<short>(table), path);
  if (!io->Open(path, SavRclFileIo::WRITE)) {
    meas_debugPrint("CfTable:Save: Open(%s) failed.\n", path);
    return false;
  }
  const bool ok = Save(path, table);
  if (!io->Close()) {
    meas_debugPrint("CfTable:Save: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

bool CfTable::Save(const char*, unsigned short table) {
  uint8_t bytes[CF_RECORD_BYTES];
  cfTableRecord_encode(cfTables[table], bytes);
  uint8_t sum[2];
  usertable::putU16(sum, usertable::checksum(bytes, sizeof bytes));
  return io->Write(sum, 2) && io->Write(bytes, sizeof bytes);
}

bool CfTable::Recall(const char* path, unsigned short table) {
  if (table >= CF_NUM_TABLES || io == nullptr) return false;
  if (!io->Open(path, SavRclFileIo::READ)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("CfTable:Recall: Open(%s) failed.\n", path);
    return false;
  }
  const bool ok = Recall(table);
  if (!io->Close()) {
    meas_debugPrint("CfTable:Recall: Close(%s) failed.\n", path);
    return false;
  }
  return ok;
}

bool CfTable::Recall(unsigned short table) {
  uint8_t sum[2];
  if (!io->Read(sum, 2)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("CfTable::Recall: Read() table %d csum failed.\n", table);
    return false;
  }
  uint8_t bytes[CF_RECORD_BYTES];
  if (!io->Read(bytes, sizeof bytes)) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("CfTable::Recall: Read() table %d failed.\n", table);
    return false;
  }
  const uint16_t stored = usertable::getU16(sum);
  const uint16_t computed = usertable::checksum(bytes, sizeof bytes);
  if (computed != stored) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("CfTable::Recall: table %d checksum 0x%04x, stored 0x%04x.\n", table, computed, stored);
    return false;
  }
  // The record is taken only once it is known to fit: a well-formed file with counts beyond the
  // record's capacity is as bad as one with a wrong checksum.
  cfTableRecord_decode(bytes, &scratch_);
  if (scratch_.numFreqs > USER_TABLE_MAX_POINTS || scratch_.numCalFactors > USER_TABLE_MAX_POINTS + 1) {
    ReportHappening(hap_calMemoryLost, "storage fault");
    meas_debugPrint("CfTable::Recall: table %d counts %d and %d too large.\n", table, scratch_.numFreqs,
               scratch_.numCalFactors);
    return false;
  }
  cfTables[table] = scratch_;
  return true;
}

void CfTable::ReportHappening(short hap, const char* text) {
  HrScpiHandle* h = noxManager != nullptr ? noxManager->GetGlobalHrScpiHandle() : nullptr;
  if (h == nullptr) {
    corvid1_printf(1, "CfTable: happening %d not reported (no reporter).\n", hap);
    return;
  }
  if (text == nullptr || text[0] == '\0')
    h->reporter.report(&h->reporter, hap);
  else
    h->reporter.reportText(&h->reporter, hap, "%s", text);
}

void CfTable::saveChanged(unsigned short table) {
  if (Save(table)) return;
  ReportHappening(hap_storageFault, "");
  corvid1_printf(1, "CfTable: Save of table %d failed.\n", table);
}

const CfTableRecord* CfTable::record(unsigned short table) const {
  return table < CF_NUM_TABLES ? &cfTables[table] : nullptr;
}

int CfTable::getName(unsigned short table, unsigned char* name) {
  if (table >= CF_NUM_TABLES) return -1;
  const char* n = cfTables[table].name;
  size_t len = strnlen(n, USER_TABLE_NAME_BYTES - 1);
  std::memcpy(name, n, len);
  name[len] = '\0';
  return 0;
}

int CfTable::getRcf(unsigned short table, unsigned short* rcf) {
  if (table >= CF_NUM_TABLES) return -1;
  *rcf = cfTables[table].refCalFactor;
  return 0;
}

short CfTable::getSize(unsigned short table) {
  if (table >= CF_NUM_TABLES) return -1;
  const CfTableRecord& r = cfTables[table];
  if (r.numCalFactors < r.numFreqs) return static_cast<short>(r.numFreqs);
  return r.numCalFactors == 0 ? 0 : static_cast<short>(r.numCalFactors - 1);
}

bool CfTable::listsEqual(unsigned short table) {
  if (table >= CF_NUM_TABLES) return false;
  return cfTables[table].numFreqs + 1 == cfTables[table].numCalFactors;
}

short CfTable::getSizeBytes(unsigned short table) {
  if (table >= CF_NUM_TABLES) return -1;
  return static_cast<short>(4 * cfTables[table].numFreqs + 2 * cfTables[table].numCalFactors);
}

unsigned short CfTable::getNumFrequencies(unsigned short table) {
  return table < CF_NUM_TABLES ? cfTables[table].numFreqs : 0;
}
unsigned short CfTable::getNumCfs(unsigned short table) {
  return table < CF_NUM_TABLES ? cfTables[table].numCalFactors : 0;
}

int CfTable::fetch(unsigned short table, short point, unsigned long* freq, unsigned short* cf) {
  if (table >= CF_NUM_TABLES || point < 0 || point > USER_TABLE_MAX_POINTS) return -1;
  *freq = cfTables[table].points[point].freqKHz;
  *cf = cfTables[table].points[point].value;
  return 0;
}

int CfTable::getCf(unsigned short table, unsigned long freqKHz, unsigned short* cf) {
  if (table >= CF_NUM_TABLES) return -1;
  const CfTableRecord& r = cfTables[table];
  int n = r.numFreqs < r.numCalFactors ? r.numFreqs : r.numCalFactors - 1;
  if (r.numCalFactors == 0) n = 0;
  *cf = usertable::interpolate(r.points, n, freqKHz);
  return 0;
}

unsigned short CfTable::getMemoryUsed() {
  unsigned total = 0;
  for (unsigned short t = 0; t < CF_NUM_TABLES; ++t) total += static_cast<unsigned>(getSizeBytes(t));
  return static_cast<unsigned short>(total);
}

int CfTable::isTableName(char* name, unsigned short* table) {
  for (unsigned short t = 0; t < CF_NUM_TABLES; ++t) {
    char stored[USER_TABLE_NAME_BYTES + 1] = {};
    std::memcpy(stored, cfTables[t].name, USER_TABLE_NAME_BYTES);
    char bare[USER_TABLE_NAME_BYTES + 1];
    usertable::withoutSpaces(stored, bare, sizeof bare);
    if (std::strcmp(bare, name) == 0) {
      *table = t;
      return 1;
    }
  }
  return 0;
}

int CfTable::changeName(unsigned short table, unsigned char* name) {
  if (table >= CF_NUM_TABLES) return -1;
  const char* n = reinterpret_cast<const char*>(name);
  if (strnlen(n, USER_TABLE_NAME_BYTES) >= 15) return -1;
  std::memset(cfTables[table].name, 0, USER_TABLE_NAME_BYTES);
  std::memcpy(cfTables[table].name, n, std::strlen(n));
  saveChanged(table);
  return 0;
}

int CfTable::deleteEntry(unsigned short table, unsigned short point) {
  if (table >= CF_NUM_TABLES) return -1;
  const short n = getSize(table);
  if (n <= 0) return 0;
  CfTableRecord& r = cfTables[table];
  if (point >= n) return -1;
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
  if (point < r.numCalFactors) --r.numCalFactors;
  if (r.numFreqs == 0) r.numCalFactors = 0;
  saveChanged(table);
  return 0;
}

void CfTable::clearFreqPts(unsigned short table) {
  if (table >= CF_NUM_TABLES) return;
  CfTableRecord& r = cfTables[table];
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) r.points[i].freqKHz = 0;
  r.numFreqs = 0;
  saveChanged(table);
}

void CfTable::clearCfPts(unsigned short table) {
  if (table >= CF_NUM_TABLES) return;
  CfTableRecord& r = cfTables[table];
  r.refCalFactor = 1000;
  for (int i = 0; i < USER_TABLE_MAX_POINTS; ++i) r.points[i].value = 0;
  r.numCalFactors = 0;
  saveChanged(table);
}

void CfTable::clearTable(unsigned short table) {
  if (table >= CF_NUM_TABLES) return;
  clearFreqPts(table);
  clearCfPts(table);
  for (channel_t ch : {CHANNEL_A, CHANNEL_B}) {
    if (readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM) != table) continue;
    writeBool(onOffParam(ch), table, false);
    tableOnOff(ch);
  }
}

int CfTable::clearSelectedTable() {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= CF_NUM_TABLES) return -1;
  clearTable(selectedTable);
  return 0;
}

// The SCPI handlers check the counts; they are bounded here all the same, so no list overruns
// the record.
void CfTable::newFrequencies(double* hz, unsigned short count) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= CF_NUM_TABLES) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  if (count > USER_TABLE_MAX_POINTS) count = USER_TABLE_MAX_POINTS;
  CfTableRecord& r = cfTables[selectedTable];
  for (int i = 0; i < count; ++i) {
    const double k = hz[i] / 1000.0;
    r.points[i].freqKHz = k <= 0.0 ? 0 : (k >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(k));
  }
  r.numFreqs = count;
  saveChanged(selectedTable);
}

void CfTable::newCfs(double* values, unsigned short count) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= CF_NUM_TABLES) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return;
  }
  if (count > USER_TABLE_MAX_POINTS + 1) count = USER_TABLE_MAX_POINTS + 1;
  CfTableRecord& r = cfTables[selectedTable];
  if (count > 0) r.refCalFactor = usertable::ratioToUnits(values[0]);
  for (int i = 1; i < count; ++i) r.points[i - 1].value = usertable::ratioToUnits(values[i]);
  r.numCalFactors = count;
  saveChanged(selectedTable);
}

unsigned short CfTable::getFrequencies(double* hz) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= CF_NUM_TABLES) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  const CfTableRecord& r = cfTables[selectedTable];
  for (int i = 0; i < r.numFreqs; ++i) hz[i] = static_cast<double>(r.points[i].freqKHz) * 1000.0;
  return r.numFreqs;
}

unsigned short CfTable::getCfs(double* percent) {
  if (selectedTable == INVALID_TABLE_NUM || selectedTable >= CF_NUM_TABLES) {
    handle_assert_error("selectedTable != INVALID_TABLE_NUM", kFile, __LINE__);
    return 0;
  }
  const CfTableRecord& r = cfTables[selectedTable];
  if (r.numCalFactors == 0) return 0;
  percent[0] = r.refCalFactor / 1000.0 * 100.0;
  for (int i = 1; i < r.numCalFactors; ++i) percent[i] = r.points[i - 1].value / 1000.0 * 100.0;
  return r.numCalFactors;
}

const char* CfTable::shownChannelLabel(unsigned short table) const {
  return table < CF_NUM_TABLES ? labels_[table] : "";
}

void CfTable::drawLabel(unsigned short table, const char* text) {
  const int row = static_cast<int>(table) - listTop;
  if (row < 0 || row > 9) return;
  std::snprintf(labels_[table], sizeof labels_[table], "%s", text);
  tablepages::setText(tablepages::listState(row), labels_[table]);
}

void CfTable::allocateChannel(channel_t ch, unsigned short table) {
  if (table >= CF_NUM_TABLES) return;
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(IST_sense_corr_cset_sel, o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(IST_sense_corr_cset_state, o);
  writeBool(onOffParam(ch), table, true);
  writeState<double>(IST_cal_rcf_save, ch, nox_F64, readState<double>(IST_cal_rcf, ch, nox_F64, 1.0));
  writeState<double>(IST_cal_rcf, ch, nox_F64, cfTables[table].refCalFactor / 1000.0);
  drawLabel(table, otherSel == table && otherOn ? "A,B" : (ch == CHANNEL_A ? "A" : "B"));
}

void CfTable::deallocateChannel(channel_t ch, unsigned short table) {
  const channel_t o = other(ch);
  const uint16_t otherSel = readState<uint16_t>(IST_sense_corr_cset_sel, o, nox_U16, INVALID_TABLE_NUM);
  const bool otherOn = readBool(IST_sense_corr_cset_state, o);
  if (table >= CF_NUM_TABLES) return;
  writeBool(onOffParam(ch), table, false);
  writeState<double>(IST_cal_rcf, ch, nox_F64, readState<double>(IST_cal_rcf_save, ch, nox_F64, 1.0));
  if (otherSel == table && otherOn)
    drawLabel(table, ch == CHANNEL_A ? "B" : "A");
  else
    drawLabel(table, "off");
}

void CfTable::tableOnOff(channel_t ch) {
  const unsigned short t = static_cast<unsigned short>(highlightedTable);
  if (t >= CF_NUM_TABLES) return;
  const bool on = readBool(onOffParam(ch), t);
  writeBool(IST_sense_corr_cset_state, ch, on);
  usertable::refreshWindowFunctions();
  if (!on) {
    deallocateChannel(ch, t);
    return;
  }
  deallocateChannel(ch, readState<uint16_t>(IST_cf_oldTable, ch, nox_U16, INVALID_TABLE_NUM));
  allocateChannel(ch, t);
  writeState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, t);
  writeState<uint16_t>(IST_cf_oldTable, ch, nox_U16, t);
  scpi_sense_freq(ch, readState<double>(IST_conf_frequency, ch, nox_F64, 50e6));
}

void CfTable::updateCalFactor(unsigned short table, channel_t ch) {
  if (table >= CF_NUM_TABLES) return;
  if (readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM) != table ||
      !readBool(IST_sense_corr_cset_state, ch))
    return;
  unsigned short cf = 1000;
  getCf(table, static_cast<unsigned long>(readState<int32_t>(IST_meas_freq, ch, nox_I32, 0)), &cf);
  writeState<double>(IST_sense_corr_gain1_mag, ch, nox_F64, cf / 1000.0);
}

void CfTable::reset(channel_t ch) {
  const bool state = readBool(IST_sense_corr_cset_state, ch);
  Channel* c = (ch == CHANNEL_A || ch == CHANNEL_B) ? channels[ch] : nullptr;
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  if (state && s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->variant == 0) {
    scpi_sense_corr_cset_state(ch, 1, false);
    // The state command refuses such a sensor before it switches anything: the table is let go
    // here, so no user cal factor stays on over the sensor's own.
    if (readBool(IST_sense_corr_cset_state, ch)) {
      writeBool(IST_sense_corr_cset_state, ch, false);
      deallocateChannel(ch, readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM));
    }
  } else {
    scpi_sense_corr_cset_state(ch, 1, state);
  }
  if (state && c != nullptr) c->rcf = readState<double>(IST_cal_rcf, ch, nox_F64, 1.0);
}

void userTables_startUp() {
  if (cfTable == nullptr) cfTable = new CfTable;
  if (fdoTable == nullptr) fdoTable = new FdoTable;
}

void userTables_afterSecureErase() {
  SavRcl::RestoreDirs();
  if (cfTable != nullptr) cfTable->Initialise();
  if (fdoTable != nullptr) fdoTable->Initialise();
}
