/*
 * Ties the offset tables to the shared table store and editor: it supplies their instrument
 * parameters, the byte layout of a record, the default contents and the step that removes a
 * correction. The constructor names the storage directory and starts the initialisation. Encoding
 * and decoding mirror each other, so a stored record reads back field by field.
 */
#include "src/meas/fdotables.h"

#include <cstdio>
#include <cstring>

#include "generated/params/istate_params.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

FdoTable* fdoTable = nullptr;

const Is_IdStruct* UserTableTraits<FdoTable>::onOff(channel_t ch) {
  return ch == CHANNEL_A ? IST_fdo_tableOnOffChA : IST_fdo_tableOnOffChB;
}
const Is_IdStruct* UserTableTraits<FdoTable>::selected() { return IST_sense_corr_cset2_sel; }
const Is_IdStruct* UserTableTraits<FdoTable>::state() { return IST_sense_corr_cset2_state; }
const Is_IdStruct* UserTableTraits<FdoTable>::oldTable() { return IST_fdo_oldTable; }
const Is_IdStruct* UserTableTraits<FdoTable>::gain() { return IST_sense_corr_gain4_mag; }

// The name starts at 0, the counts at 16 and 18, and the points fill the 648 bytes from 20.
// fdoTableRecord_decode uses the same offsets, so change both together.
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

FdoTable::FdoTable() : UserTableEditor("/save/fdoTables") { Initialise(); }

void FdoTable::loadDefault(unsigned short t) {
  // Clears the counts and points too, so a default table is empty; table 2 becomes CUSTOM_C.
  fdoTables[t] = FdoTableRecord{};
  std::snprintf(fdoTables[t].name, sizeof fdoTables[t].name, "CUSTOM_%c", 'A' + t);
}

void FdoTable::correctionOff(channel_t ch) {
  writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64,
                     readState<double>(IST_sense_corr_gain4_mag_def, ch, nox_F64, 1.0));
  Channel* c = channels[ch];
  sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  if (s == nullptr || s->kind != SENSOR_KIND_EEPROM) return;
  if (s->type == SENSOR_QUIGGLE) {
    c->generateQuiggleV2P(false);
  } else if (s->type == SENSOR_PELLIN) {
    Format4_V2P_table& set = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
    // Marks the set in use, 1 in peak mode and 0 otherwise, before V2P_offset_correct receives it;
    // the channel is told afterwards.
    set.regenerate = 1;
    V2P_offset_correct(s, &set, false);
    scpi_sendEventToChannel(c, TABLES_EVENT);
  }
}

void FdoTable::reset(channel_t ch) { scpi_sense_corr_cset_state(ch, 2, readBool(IST_sense_corr_cset2_state, ch)); }
