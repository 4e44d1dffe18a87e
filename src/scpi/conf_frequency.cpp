// [SENSe[1|2]]:FREQuency[:CW|:FIXed]: the evaluator has stored the limited frequency; the handler
// cuts it to whole kHz and re-derives the channel's frequency-dependent corrections. The frequency
// step itself is shared with the channel's own frequency change, which links this unit (and so
// the handler, which the wrapper reaches by a weak reference) into every program with channels.
#include <cmath>

#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "platform/tasks.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/cftables.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/scpi/channel_events.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/channel.h"
#include "src/meas/channel_frequency.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"

double frequency_toWholeKHz(double hz) {
  const double k = hz / 1000.0;
  return hz - (k - std::trunc(k)) * 1000.0;
}

namespace {

// A table index outside the set can only come from a foreign saved state: the lookup gives no
// correction (1000) and is logged.
uint16_t offsetAt(uint16_t table, int32_t kHz) {
  unsigned short v = 1000;
  if (fdoTable == nullptr || fdoTable->getOffset(table, static_cast<unsigned long>(kHz), &v) != 0) {
    corvid1_printf(1, "Frequency change: offset table %d not in the set, no offset applied.\n", table);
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
  writeState<double>(IST_conf_frequency, ch, nox_F64, f);
  writeState<int32_t>(IST_meas_freq, ch, nox_I32, kHz);
  sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind == SENSOR_KIND_NONE) return;
  bool offsetChanged = false;
  if (fdoOn) {
    const double gain = offsetAt(fdoSel, kHz) / 1000.0;
    if (gain != readState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, 1.0)) {
      writeState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, gain);
      offsetChanged = true;
    }
  }
  if (s->kind == SENSOR_KIND_EEPROM && s->variant == 0) {
    uint8_t result = 0;
    if (s->eepromFormat != 5) result = setSensorFrequency(s, kHz);
    if (s->eepromFormat == 4 && result == 0 && offsetChanged) {
      Format4_V2P_table& set = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
      set.regenerate = 1;
      taskLock();
      V2P_offset_correct(s, &set, false);
      taskUnlock();
    }
    if (s->eepromFormat == 5) c->generateQuiggleV2P(false);
    if (s->eepromFormat == 4 || s->eepromFormat == 5) {
      if (fromChannelTask)
        scpi_sendEventToChannel(c, TABLES_EVENT);
      else
        scpi_sendEventToChannelAndWait(c, TABLES_EVENT);
    }
  } else if (cfOn) {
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
  return store == nullptr || store->getSize(table) <= 0;
}

}  // namespace

// A switched-on table that cannot be read leaves its correction as it is and refuses the command
// with a settings conflict; the frequency itself is taken.
HapCode conf_frequency_c(Is_Handle*, uint8_t cfState, uint16_t cfSelection, uint8_t fdoState, uint16_t fdoSelection,
                         const Nox_IntAlignStruct* sfx) {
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
  if (present && fdoOn && unreadable(fdoTable, fdoSelection)) {
    corvid1_printf(1, "FREQuency: offset table %d cannot be read, offset kept.\n", fdoSelection);
    fdoOn = false;
    failed = true;
  }
  if (present && !ownCalFactors && cfOn && unreadable(cfTable, cfSelection)) {
    corvid1_printf(1, "FREQuency: cal-factor table %d cannot be read, cal factor kept.\n", cfSelection);
    cfOn = false;
    failed = true;
  }
  const double hz = readState<double>(IST_conf_frequency, ch, nox_F64, 50e6);
  frequency_applyCorrections(c, hz, cfOn, cfSelection, fdoOn, fdoSelection, false);
  c->dataValidChange(0);
  usertable::refreshWindowFunctions();
  return failed ? HAP_SETTINGS_CONFLICT : hap_OK;
}

HapCode conf_frequency_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                         const Nox_IntAlignStruct*) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  *out = kind == se_dtMin ? minimum : kind == se_dtMax ? maximum : current;
  return hap_OK;
}
