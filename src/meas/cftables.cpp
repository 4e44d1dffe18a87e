/*
 * Supplies the cal-factor side of the shared user-table store: which instrument-state entries a
 * table uses, how a record maps to file bytes, what the default tables hold, and how a table's
 * reference cal factor takes over from a channel's own. channelTaken saves the channel's value
 * before replacing it and channelLetGo puts it back, so the two must alternate. Start-up creates
 * both table stores and registers the reload that follows a secure erase.
 */
#include "src/meas/cftables.h"

#include <cstdio>
#include <cstring>

#include "src/hardware/TFFS.h"
#include "generated/cftables/cftable_defaults.h"
#include "generated/params/istate_params.h"
#include "src/meas/channel.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/scpi/set_apply.h"

CfTable* cfTable = nullptr;

const Is_IdStruct* UserTableTraits<CfTable>::onOff(channel_t ch) {
  return ch == CHANNEL_A ? IST_cf_tableOnOffChA : IST_cf_tableOnOffChB;
}
const Is_IdStruct* UserTableTraits<CfTable>::selected() { return IST_sense_corr_cset_sel; }
const Is_IdStruct* UserTableTraits<CfTable>::state() { return IST_sense_corr_cset_state; }
const Is_IdStruct* UserTableTraits<CfTable>::oldTable() { return IST_cf_oldTable; }
const Is_IdStruct* UserTableTraits<CfTable>::gain() { return IST_sense_corr_gain1_mag; }

void cfTableRecord_encode(const CfTableRecord& r, uint8_t out[CF_RECORD_BYTES]) {
  using namespace usertable;
  // Fields go out one by one at fixed offsets, so the stored form does not depend on the struct's
  // padding; cfTableRecord_decode must use the same offsets.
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

CfTable::CfTable() : UserTableEditor("/save/cfTables") { Initialise(); }

void CfTable::loadDefault(unsigned short t) {
  CfTableRecord& r = cfTables[t];
  // Clearing the record first leaves zeros in the points past a curve's end and in the custom
  // tables, which start with no frequencies.
  r = CfTableRecord{};
  r.refCalFactor = 1000;
  if (t < CF_TABLE_BUILT_IN_CURVES) {
    const CfTableDefault& d = cfTableBuiltInCurves[t];
    std::snprintf(r.name, sizeof r.name, "%s", d.name);
    r.numFreqs = d.numFreqs;
    // The reference cal factor counts as one more value, so a curve of 10 frequencies has 11 cal
    // factors.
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

int CfTable::getRcf(unsigned short table, unsigned short* rcf) {
  if (table >= CF_NUM_TABLES) return -1;
  *rcf = cfTables[table].refCalFactor;
  return 0;
}

void CfTable::channelTaken(channel_t ch, unsigned short table) {
  // The save must come first, because the next line overwrites the value. A table reference of 985
  // becomes 0.985.
  writeState<double>(IST_cal_rcf_save, ch, nox_F64, readState<double>(IST_cal_rcf, ch, nox_F64, 1.0));
  writeState<double>(IST_cal_rcf, ch, nox_F64, cfTables[table].refCalFactor / 1000.0);
}

void CfTable::channelLetGo(channel_t ch) {
  writeState<double>(IST_cal_rcf, ch, nox_F64, readState<double>(IST_cal_rcf_save, ch, nox_F64, 1.0));
}

void CfTable::referenceEntered(unsigned short table, uint16_t value) {
  cfTables[table].refCalFactor = value;
  // A channel that has the table selected but switched off keeps its own value.
  for (channel_t ch : {CHANNEL_A, CHANNEL_B})
    if (readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM) == table &&
        readBool(IST_sense_corr_cset_state, ch))
      writeState<double>(IST_cal_rcf, ch, nox_F64, value / 1000.0);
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
  // Read after the state commands, which may have changed the stored reference cal factor.
  if (state && c != nullptr) c->rcf = readState<double>(IST_cal_rcf, ch, nox_F64, 1.0);
}

void userTables_startUp() {
  if (cfTable == nullptr) cfTable = new CfTable;
  if (fdoTable == nullptr) fdoTable = new FdoTable;
  tffs_onSecureErased(userTables_afterSecureErase);
}

void userTables_afterSecureErase() {
  // The directories come back first, since the stores keep their files under them.
  SavRcl::RestoreDirs();
  if (cfTable != nullptr) cfTable->Initialise();
  if (fdoTable != nullptr) fdoTable->Initialise();
}
