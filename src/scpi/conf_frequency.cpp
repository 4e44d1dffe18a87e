// [SENSe[1|2]]:FREQuency[:CW|:FIXed]: the evaluator has stored the limited frequency; the handler
// cuts it to whole kHz and re-derives the channel's frequency-dependent corrections. The frequency
// step itself is shared with the channel's own frequency change, which links this unit (and so
// the handler, which the wrapper reaches by a weak reference) into every program with channels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "framework/semeval/fcode.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/cftables.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/scpi/channel_events.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/channel_frequency.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/trigger.h"
#include "src/meas/usertable_file.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/state_access.h"

// Keeps a channel's corrections in step with its frequency, its two kinds of user table and its
// frequency sweep. A new frequency is cut to whole kHz and stored, then used to look up offset and
// calibration factor, and a sensor with its own tables is told to take up the rebuilt ones.
// Selecting or switching on a table ends by handing the frequency to scpi_sense_freq. The handlers
// run after the evaluator has stored the new value, so several refusals write the previous value,
// or off, back into the state. The Channel, the instrument state and the two table stores are
// shared by all of this.
double frequency_toWholeKHz(double hz) {
  // The fraction is dropped, not rounded: 50000500 Hz gives k = 50000.5, the fraction 0.5 is worth
  // 500 Hz, and 50000000 Hz remains.
  const double k = hz / 1000.0;
  return hz - (k - std::trunc(k)) * 1000.0;
}

namespace {

// A table index outside the set can only come from a foreign saved state: the lookup gives no
// correction (1000) and is logged.
uint16_t offsetAt(uint16_t table, int32_t kHz) {
  // Table values are in thousandths: callers divide by 1000.0, so 985 means a factor of 0.985 and
  // 1000 leaves the reading as it is.
  unsigned short v = 1000;
  if (fdoTable == nullptr || fdoTable->getOffset(table, static_cast<unsigned long>(kHz), &v) != 0) {
    corvid1_printf(1, "Frequency change: offset table %d not in the set, no offset applied.\n", table);
    // Set again because the failed lookup was handed v and may have changed it.
    v = 1000;
  }
  return v;
}
uint16_t calFactorAt(uint16_t table, int32_t kHz) {
  unsigned short v = 1000;
  if (cfTable == nullptr || cfTable->getCf(table, static_cast<unsigned long>(kHz), &v) != 0) {
    corvid1_printf(1, "Frequency change: cal-factor table %d not in the set, cal factor 1.0.\n", table);
    v = 1000;
  }
  return v;
}

// Set_TABLE_Freq's answer when the record's method is the built-in one; a method put in its
// place answers nothing (0).
uint8_t setSensorFrequency(sensor* s, int32_t kHz) {
  // The record's method returns nothing, so the built-in function is called directly to learn
  // whether it did its work. The 0 for a replaced method makes the format 4 branch of
  // frequency_applyCorrections do the offset rebuild itself.
  if (s->setFrequency == sensor_setFrequency) return Set_TABLE_Freq(s, static_cast<unsigned long>(kHz), true) ? 1 : 0;
  s->setFrequency(s, kHz, 1);
  return 0;
}

}  // namespace

void frequency_applyCorrections(Channel* c, double hz, bool cfOn, uint16_t cfSel, bool fdoOn, uint16_t fdoSel,
                                bool fromChannelTask) {
  const int ch = c->channel;
  const double f = frequency_toWholeKHz(hz);
  const int32_t kHz = static_cast<int32_t>(f / 1000.0);
  // Both forms of the frequency are stored before the sensor is looked at, so the setting also
  // holds for a channel with no sensor; such a channel leaves here without a table lookup.
  writeState<double>(IST_conf_frequency, ch, nox_F64, f);
  writeState<int32_t>(IST_meas_freq, ch, nox_I32, kHz);
  sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind == SENSOR_KIND_NONE) return;
  bool offsetChanged = false;
  if (fdoOn) {
    const double gain = offsetAt(fdoSel, kHz) / 1000.0;
    // An exact comparison works here because the same table value divided by 1000.0 gives the same
    // double. Equal gains spare the format 4 table a rebuild.
    if (gain != readState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, 1.0)) {
      writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, gain);
      offsetChanged = true;
    }
  }
  // These sensors carry their own calibration factors, so cfOn and cfSel have no effect on them;
  // the user cal-factor table is applied in the other branch.
  if (s->kind == SENSOR_KIND_EEPROM && s->variant == 0) {
    uint8_t result = 0;
    if (s->eepromFormat != 5) result = setSensorFrequency(s, kHz);
    // Covers the case where the frequency change reported no table work but the offset is new: the
    // table would otherwise still contain the old offset. Format 5 does not come through here,
    // since it skips setSensorFrequency and regenerates on each call below.
    if (s->eepromFormat == 4 && result == 0 && offsetChanged) {
      // Peak mode has its own table, index 1; the other modes share index 0.
      Format4_V2P_table& set = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
      set.regenerate = 1;
      // Keeps other tasks from running while the table is rewritten. It must be released before
      // the event below, because the handshake needs the channel's task to run.
      taskLock();
      V2P_offset_correct(s, &set, false);
      taskUnlock();
    }
    if (s->eepromFormat == 5) c->generateQuiggleV2P(false);
    if (s->eepromFormat == 4 || s->eepromFormat == 5) {
      // The handshake waits until the channel reports the bits handled. On the channel's own task
      // that report could not come while the task is blocked here, so it gets the call without the
      // handshake.
      if (fromChannelTask)
        scpi_sendEventToChannel(c, TABLES_EVENT);
      else
        scpi_sendEventToChannelAndWait(c, TABLES_EVENT);
    }
  } else if (cfOn) {
    // A table value of 985 stores 0.985 as the gain and 0.015 as the loss; the two are written
    // together so that they add up to 1.
    const double cf = calFactorAt(cfSel, kHz) / 1000.0;
    writeState<double>(IST_sense_corr_gain1_mag, ch, nox_F64, cf);
    writeState<double>(IST_sense_corr_loss1_mag, ch, nox_F64, 1.0 - cf);
  }
}

namespace {

// A table the frequency command cannot read: an index outside the set, or a table without points
// (one cleared while selected and on).
template <class Store>
bool unreadable(Store* store, uint16_t table) {
  // One test covers an index outside the set, a table without points and a store that does not
  // exist.
  return store == nullptr || store->getSize(table) <= 0;
}

}  // namespace

// A switched-on table that cannot be read leaves its correction as it is and refuses the command
// with a settings conflict; the frequency itself is taken.
HapCode conf_frequency_c(Is_Handle*, uint8_t cfState, uint16_t cfSelection, uint8_t fdoState, uint16_t fdoSelection,
                         const Nox_IntAlignStruct* sfx) {
  // Suffixes count from 1 and channels from 0: suffix 2 is channel index 1, and suffix 0 becomes
  // -1 and is refused.
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  if (c == nullptr) {
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  const sensor* s = c->sensorRecord;
  const bool present = s != nullptr && s->kind != SENSOR_KIND_NONE;
  const bool ownCalFactors = present && s->kind == SENSOR_KIND_EEPROM && s->variant == 0;
  bool fdoOn = fdoState != 0, cfOn = cfState != 0, failed = false;
  // Without a sensor the tables are not looked up, so a bad selection is no error then. Clearing
  // the local flag lets the rest of the command go on, while failed keeps the refusal for the end.
  if (present && fdoOn && unreadable(fdoTable, fdoSelection)) {
    corvid1_printf(1, "FREQuency: offset table %d cannot be read, offset kept.\n", fdoSelection);
    fdoOn = false;
    failed = true;
  }
  // Skipped for sensors with their own calibration factors, since the user table would not be used
  // for them.
  if (present && !ownCalFactors && cfOn && unreadable(cfTable, cfSelection)) {
    corvid1_printf(1, "FREQuency: cal-factor table %d cannot be read, cal factor kept.\n", cfSelection);
    cfOn = false;
    failed = true;
  }
  const double hz = readState<double>(IST_conf_frequency, ch, nox_F64, 50e6);
  frequency_applyCorrections(c, hz, cfOn, cfSelection, fdoOn, fdoSelection, false);
  // A result still marked valid could satisfy a waiting reader at once, so the one taken at the
  // old frequency is withdrawn after the new corrections stand.
  c->dataValidChange(0);
  usertable::refreshWindowFunctions();
  return failed ? HAP_SETTINGS_CONFLICT : hap_OK;
}

HapCode conf_frequency_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                         const Nox_IntAlignStruct*) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  // A query without a parameter counts as DEF and answers the current value; so does any kind
  // other than MIN and MAX.
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  *out = kind == se_dtMin ? minimum : kind == se_dtMax ? maximum : current;
  return hap_OK;
}

// ---- CORRection:CSET1 (cal-factor tables) and CSET2 (frequency-dependent offset tables) ----

namespace {

// Stands for "no table selected" and is also the fallback when a selection cannot be read, so it
// must not be used as an index into a store.
constexpr uint16_t kNoTable = 99;
constexpr int kCfTables = 1, kFdoTables = 2;

// A header without the second suffix arrives as 0 and means CSET1. Other numbers pass through
// unchanged, 3 stays 3, and each caller has to refuse what is neither 1 nor 2.
int tableType(const Nox_IntAlignStruct* sfx) { return sfx->suffix[1] == 0 ? 1 : sfx->suffix[1]; }

// Gives null, after logging, for a suffix other than 1 or 2 and for a channel that does not exist;
// callers turn that into a suffix error.
Channel* checkedChannel(const Nox_IntAlignStruct* sfx) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  if (c == nullptr) corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
  return c;
}

// True for the sensors that refuse CSET1 because their calibration factors come with the sensor.
bool eepromCalibrated(const Channel* c) {
  const sensor* s = c->sensorRecord;
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->variant == 0;
}
// Unlike eepromCalibrated, this accepts any variant of the family.
bool isFamily(const Channel* c, sensor_type_t t) {
  const sensor* s = c->sensorRecord;
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->type == t;
}

using scpi_state::get;
using scpi_state::set;

// There is one set of flags per channel, and its elements are indexed by table number, not by
// channel. Passing the channel as the index would switch the wrong table.
const Is_IdStruct* onOffFlags(int type, int ch) {
  if (type == kCfTables) return ch == 0 ? IST_cf_tableOnOffChA : IST_cf_tableOnOffChB;
  return ch == 0 ? IST_fdo_tableOnOffChA : IST_fdo_tableOnOffChB;
}

// Points of a table, 0 for a table without any or outside the set.
int pointsOf(int type, uint16_t table) {
  // A negative size becomes 0, so callers need one comparison for both an empty table and a bad
  // index. Any type other than kCfTables is read as an offset table, so the type must have been
  // checked before.
  const short n = type == kCfTables ? (cfTable != nullptr ? cfTable->getSize(table) : 0)
                                    : (fdoTable != nullptr ? fdoTable->getSize(table) : 0);
  return n < 0 ? 0 : n;
}
// A store that does not exist counts as a mismatch, which makes the callers refuse the table.
bool listsMatch(int type, uint16_t table) {
  if (type == kCfTables) return cfTable != nullptr && cfTable->listsEqual(table);
  return fdoTable != nullptr && fdoTable->listsEqual(table);
}
void attach(int type, int ch, uint16_t table) {
  // Lets callers pass a selection or an old table without first testing whether there is one;
  // detach does the same.
  if (table == kNoTable) return;
  if (type == kCfTables && cfTable != nullptr) cfTable->allocateChannel(static_cast<channel_t>(ch), table);
  if (type == kFdoTables && fdoTable != nullptr) fdoTable->allocateChannel(static_cast<channel_t>(ch), table);
}
void detach(int type, int ch, uint16_t table) {
  if (table == kNoTable) return;
  if (type == kCfTables && cfTable != nullptr) cfTable->deallocateChannel(static_cast<channel_t>(ch), table);
  if (type == kFdoTables && fdoTable != nullptr) fdoTable->deallocateChannel(static_cast<channel_t>(ch), table);
}

// The V2P table of the two newest families without the offset: the Pellin rebuild holds the task
// lock only around the correction, then both wait for the channel's tables event.
void rebuildV2pWithoutOffset(Channel* c) {
  // Sensors outside the two families have no such table, and for them this returns without sending
  // an event.
  sensor* s = c->sensorRecord;
  if (isFamily(c, SENSOR_PELLIN)) {
    Format4_V2P_table& block = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
    block.regenerate = 1;
    // The lock spans the correction alone: holding it across the handshake would stop the very
    // task that has to answer.
    taskLock();
    V2P_offset_correct(s, &block, false);
    taskUnlock();
    scpi_sendEventToChannelAndWait(c, TABLES_EVENT);
  } else if (isFamily(c, SENSOR_QUIGGLE)) {
    // The event follows even when no engine is attached, so the channel is still told to take up
    // its tables.
    if (s->engine != nullptr) s->engine->generateV2PwithOffset(s);
    scpi_sendEventToChannelAndWait(c, TABLES_EVENT);
  }
}

}  // namespace

// Selects a table by name. Every check comes before the first write, so a refused name leaves the
// selection, the flags and the channel's attachment as they were. With the correction off, the
// table is just remembered; with it on, the table is also attached, flagged and applied through
// the frequency step.
HapCode sense_corr_cset_sel_c(const char* name, Is_Handle* is, uint8_t cfState, uint8_t fdoState, double frequency,
                              const Nox_IntAlignStruct* sfx) {
  Channel* c = checkedChannel(sfx);
  const int type = tableType(sfx);
  if (c == nullptr || (type != kCfTables && type != kFdoTables)) {
    if (c != nullptr) corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", c->channel);
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  const int ch = c->channel;
  // Read before anything is written, because detach needs the previous selection.
  const uint16_t cfSelection = get<uint16_t>(is, IST_sense_corr_cset_sel, ch, nox_U16, kNoTable);
  const uint16_t fdoSelection = get<uint16_t>(is, IST_sense_corr_cset2_sel, ch, nox_U16, kNoTable);
  if (type == kCfTables && eepromCalibrated(c)) return HAP_HARDWARE_MISSING;
  if (name == nullptr || !validName(name)) return hap_illegalParmValue;
  char bare[USER_TABLE_NAME_BYTES + 1] = {};
  // The name is cut to the store's width, and the spare zeroed byte keeps it terminated however
  // long the argument was.
  std::memcpy(bare, name, std::min(std::strlen(name), static_cast<size_t>(USER_TABLE_NAME_BYTES)));
  unsigned short found = kNoTable;
  const int known = type == kCfTables ? (cfTable != nullptr ? cfTable->isTableName(bare, &found) : 0)
                                      : (fdoTable != nullptr ? fdoTable->isTableName(bare, &found) : 0);
  if (known == 0) return HAP_FILE_NAME_NOT_FOUND;
  const bool on = (type == kCfTables ? cfState : fdoState) != 0;
  // An empty table may be selected while the correction is off, as far as this check goes; while
  // it is on there would be nothing to look up.
  if (on && pointsOf(type, found) == 0) return HAP_SETTINGS_CONFLICT;
  if (!listsMatch(type, found)) return HAP_LISTS_NOT_SAME_LENGTH;
  if (type == kCfTables) {
    if (on) {
      detach(kCfTables, ch, cfSelection);
      set<uint8_t>(is, onOffFlags(kCfTables, ch), found, nox_BOOLEAN, 1);
      attach(kCfTables, ch, found);
      set<uint16_t>(is, IST_cf_oldTable, ch, nox_U16, found);
    }
    // The selection must be stored before scpi_sense_freq is called, so that the frequency step
    // meets the new table and not the old one.
    set<uint16_t>(is, IST_sense_corr_cset_sel, ch, nox_U16, found);
    if (on) scpi_sense_freq(ch, frequency);
  } else {
    detach(kFdoTables, ch, fdoSelection);
    set<uint16_t>(is, IST_sense_corr_cset2_sel, ch, nox_U16, found);
    if (on) {
      set<uint8_t>(is, onOffFlags(kFdoTables, ch), found, nox_BOOLEAN, 1);
      attach(kFdoTables, ch, found);
      set<uint16_t>(is, IST_fdo_oldTable, ch, nox_U16, found);
      scpi_sense_freq(ch, frequency);
    }
  }
  return hap_OK;
}

HapCode sense_corr_cset_sel_q(Nox_Block* out, const Nox_IntAlignStruct* sfx, uint16_t cfSelection,
                              uint16_t fdoSelection) {
  const int type = tableType(sfx);
  if (type != kCfTables && type != kFdoTables)
    handle_assert_error("(table_type == CFTABLE) || (table_type == FDOTABLE)", "src/scpi/sense_ceng", __LINE__);
  // The answer is made a valid empty string first, so the early returns below, for no selection or
  // an unreadable name, answer empty text with hap_OK.
  scpi_resp_str[0] = '\0';
  out->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  out->length = 0;
  if (checkedChannel(sfx) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const uint16_t selection = type == kFdoTables ? fdoSelection : cfSelection;
  if (selection == kNoTable) return hap_OK;
  unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
  const int got = type == kFdoTables ? (fdoTable != nullptr ? fdoTable->getName(selection, name) : -1)
                                     : (cfTable != nullptr ? cfTable->getName(selection, name) : -1);
  if (got != 0) return hap_OK;
  char* text = scpi_resp_str;
  // The full field is copied and then terminated, since a stored name may fill its whole width;
  // the spaces go afterwards, and the length is measured last.
  std::memcpy(text, name, USER_TABLE_NAME_BYTES);
  text[USER_TABLE_NAME_BYTES] = '\0';
  removeSpaces(text);
  out->length = static_cast<uint32_t>(std::strlen(text));
  return hap_OK;
}

HapCode sense_corr_cset_state_c(uint8_t state, Is_Handle* is, uint16_t cfSelection, uint16_t fdoSelection,
                                double frequency, double fdoDefault, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkedChannel(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = c->channel;
  const int type = tableType(sfx);
  if (type != kCfTables && type != kFdoTables) {
    corvid1_printf(2, "INVALID !!\n");
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  // The old table is the one last attached by switching on. It can differ from the selection,
  // because selecting while the correction is off changes the selection alone.
  const uint16_t cfOld = get<uint16_t>(is, IST_cf_oldTable, ch, nox_U16, kNoTable);
  const uint16_t fdoOld = get<uint16_t>(is, IST_fdo_oldTable, ch, nox_U16, kNoTable);
  const Is_IdStruct* stateParm = type == kCfTables ? IST_sense_corr_cset_state : IST_sense_corr_cset2_state;
  if (type == kCfTables && eepromCalibrated(c)) {
    // The evaluator has already stored ON, so the refusal puts OFF back; otherwise the state would
    // claim a correction that is not applied. The two conflicts below do the same.
    if (state) set<uint8_t>(is, IST_sense_corr_cset_state, ch, nox_BOOLEAN, 0);
    return HAP_HARDWARE_MISSING;
  }
  const uint16_t selection = type == kCfTables ? cfSelection : fdoSelection;
  if (state && selection == kNoTable) {
    set<uint8_t>(is, stateParm, ch, nox_BOOLEAN, 0);
    return HAP_SETTINGS_CONFLICT;
  }
  if (selection != kNoTable) {
    // Switching off always succeeds, also for a table cleared meanwhile.
    if (state && (pointsOf(type, selection) == 0 || !listsMatch(type, selection))) {
      set<uint8_t>(is, stateParm, ch, nox_BOOLEAN, 0);
      return HAP_SETTINGS_CONFLICT;
    }
    // This flag belongs to the table for this channel, while stateParm holds the channel's own
    // switch; both must change together.
    set<uint8_t>(is, onOffFlags(type, ch), selection, nox_BOOLEAN, state ? 1 : 0);
  }
  if (state) {
    set<uint8_t>(is, stateParm, ch, nox_BOOLEAN, 1);
    // Example: table 3 is attached, switched off, and table 5 selected meanwhile. Switching on
    // detaches 3, attaches 5 and records 5 as the old table. Switching off does not reset the old
    // table, so detach can meet one that is already detached.
    detach(type, ch, type == kCfTables ? cfOld : fdoOld);
    attach(type, ch, selection);
    set<uint16_t>(is, type == kCfTables ? IST_cf_oldTable : IST_fdo_oldTable, ch, nox_U16, selection);
    scpi_sense_freq(ch, frequency);
  } else {
    set<uint8_t>(is, stateParm, ch, nox_BOOLEAN, 0);
    // The offset gain goes back to its default before the rebuild at the end of this branch, the
    // same order of gain first and table second as in the frequency step.
    if (type == kFdoTables) set<double>(is, IST_sense_corr_gain4_mag, ch, nox_F64, fdoDefault);
    detach(type, ch, selection);
    if (type == kFdoTables) rebuildV2pWithoutOffset(c);
  }
  usertable::refreshWindowFunctions();
  return hap_OK;
}

HapCode sense_corr_cset_state_q(uint8_t* out, uint8_t cfState, uint8_t fdoState, const Nox_IntAlignStruct* sfx) {
  const int type = tableType(sfx);
  if (type != kCfTables && type != kFdoTables)
    handle_assert_error("(table_type == CFTABLE) || (table_type == FDOTABLE)", "src/scpi/sense_ceng", __LINE__);
  if (checkedChannel(sfx) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = type == kFdoTables ? fdoState : cfState;
  return hap_OK;
}

// ---- FREQuency:STARt, :STOP and :STEP: the frequency sweep ----
// The nodes store and limit the value first; the handlers cut the edges to whole kHz and set up
// the channel's stepping. A sweep (two points or more) reads one frequency per externally
// triggered reading: buffer and trigger counts become the point count and the trace goes off.

namespace {

Channel* sweepChannel(const Nox_IntAlignStruct* sfx) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  return (ch == 0 || ch == 1) ? channels[ch] : nullptr;
}

// A W-series sensor that can step its frequency (the odd Tolvik cannot).
bool sweepCapable(const Channel* c) {
  const sensor* s = c->sensorRecord;
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && !(s->type == SENSOR_TOLVIK && s->variant == 1);
}

// Takes over one edge of the sweep from the state. The reference picks the start or the stop, and
// its present value doubles as the fallback if the state cannot be read.
void setEdge(Channel* c, Is_Handle* is, const Is_IdStruct* parm, bool start) {
  const int ch = c->channel;
  double& edge = start ? c->sweepStart : c->sweepStop;
  if (!sweepCapable(c)) {
    // Undoes what the evaluator stored, so a later query shows the edge the channel really has.
    set<double>(is, parm, ch, nox_F64, edge);
    return;
  }
  edge = frequency_toWholeKHz(get<double>(is, parm, ch, nox_F64, edge));
  set<double>(is, parm, ch, nox_F64, edge);
  // With no step count configured the edge is just kept; otherwise the running sweep is recomputed
  // and started over from its first frequency.
  if (c->sweepStep != 0) {
    InitContinuous(ch, 0);
    // N points have N - 1 intervals: 1 GHz to 2 GHz in 11 points gives 100 MHz. The test for fewer
    // than 2 keeps a count of 1 from dividing by zero.
    c->frequencyStep = c->sweepStep < 2 ? 0.0 : (c->sweepStop - c->sweepStart) / (c->sweepStep - 1);
    c->frequency = c->sweepStart;
  }
}

template <typename T>
HapCode sweepQuery(T* out, const Se_Fop* fop, T current, T minimum, T maximum, const Nox_IntAlignStruct* sfx) {
  if (sweepChannel(sfx) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  *out = kind == se_dtMin ? minimum : kind == se_dtMax ? maximum : current;
  return hap_OK;
}

void syncTriggers(Channel* c) {
  // The channel must have a sensor record by now, which the STEP handler has checked. A channel
  // without a trigger controller is left alone.
  MotherboardTriggerControl* t = c->measPath != nullptr ? c->measPath->trigCtrl : nullptr;
  if (t == nullptr) return;
  const sensor* s = c->sensorRecord;
  if (s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE) {
    t->enableChopSync(0);
    // For this family the external trigger synchronisation is on except in peak mode; chop
    // synchronisation is off in both cases.
    t->enablePeakCwExtTrigSync(c->measMode.load() == PEAK_MODE ? 0 : 1);
  } else {
    t->enableChopSync(1);
  }
}

}  // namespace

HapCode sweep_freq_start_c(double, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  Channel* c = sweepChannel(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  setEdge(c, is, IST_sweep_freq_start, true);
  // Uses the same test as setEdge, so the error goes with the restored edge and hap_OK with the
  // accepted one.
  return sweepCapable(c) ? hap_OK : HAP_HARDWARE_MISSING;
}

HapCode sweep_freq_stop_c(double, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  Channel* c = sweepChannel(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  setEdge(c, is, IST_sweep_freq_stop, false);
  return sweepCapable(c) ? hap_OK : HAP_HARDWARE_MISSING;
}

HapCode sweep_freq_start_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum, double,
                           const Nox_IntAlignStruct* sfx) {
  return sweepQuery(out, fop, current, minimum, maximum, sfx);
}

HapCode sweep_freq_stop_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum, double,
                          const Nox_IntAlignStruct* sfx) {
  return sweepQuery(out, fop, current, minimum, maximum, sfx);
}

HapCode sweep_freq_step_c(int32_t, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  Channel* c = sweepChannel(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = c->channel;
  const sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind == SENSOR_KIND_NONE) {
    // Each refusal puts the channel's present count back over the one the evaluator stored.
    set<int32_t>(is, IST_sweep_freq_step, ch, nox_I32, c->sweepStep);
    return HAP_HARDWARE_MISSING;
  }
  // A sweep advances on external triggers, so a different trigger source or acquisition mode 2 is
  // refused. The conflict is reported here because it carries a text, which a return code cannot.
  if (trigger_getAcquisitionMode(ch) == 2 || trigger_getTriggerSource(ch) != 2) {
    set<int32_t>(is, IST_sweep_freq_step, ch, nox_I32, c->sweepStep);
    if (hrScpiHandle != nullptr)
      hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_SETTINGS_CONFLICT, "%s",
                                        "Invalid acquisition mode.");
    return HAP_DUMMY_HAPPENING;
  }
  const int32_t n = get<int32_t>(is, IST_sweep_freq_step, ch, nox_I32, 0);
  if (n < 2) {
    c->sweepStep = n;
    c->frequencyStep = 0;
    c->bufferCount = 1;
    c->perpetualGateActive = c->perpetualGateFlag;
  } else {
    // Continuous triggering ends before the step, count and frequency change, so that no
    // free-running reading falls between old and new settings.
    InitContinuous(ch, 0);
    syncTriggers(c);
    // The channel's working frequency moves with the sweep, so the configured one is kept aside.
    c->sweepSavedFrequency = get<double>(is, IST_conf_frequency, ch, nox_F64, 50e6);
    // n is at least 2 in this branch, so the divisor is at least 1.
    c->frequencyStep = (c->sweepStop - c->sweepStart) / (n - 1);
    c->sweepStep = n;
    c->frequency = c->sweepStart;
    c->bufferCount = n;
    c->perpetualGateFlag = c->perpetualGateActive;
    c->perpetualGateActive = 0;
    scpi_leaveTraceDisplay(is);
    set<uint8_t>(is, IST_trac_stat, ch, nox_BOOLEAN, 0);
    // Waits for the channel to take up the new mode before the trigger count is set and the old
    // result withdrawn below. The outcome of the wait does not change the answer.
    scpi_sendEventToChannelAndWait(c, MODE_EVENT);
  }
  // The trigger count follows the buffer count on both paths: a sweep of 201 points takes 201
  // triggers for 201 readings, and leaving the sweep brings both back to 1.
  const uint16_t count = static_cast<uint16_t>(c->bufferCount);
  c->trigCount = count;
  set<uint16_t>(is, IST_trig_count, ch, nox_U16, count);
  c->dataValidChange(0);
  set<int32_t>(is, IST_sense_buff_count, ch, nox_I32, c->bufferCount);
  c->frequency = c->sweepStart;
  return hap_OK;
}

HapCode sweep_freq_step_q(int32_t* out, const Se_Fop* fop, int32_t current, int32_t minimum, int32_t maximum,
                          int32_t, const Nox_IntAlignStruct* sfx) {
  return sweepQuery(out, fop, current, minimum, maximum, sfx);
}
