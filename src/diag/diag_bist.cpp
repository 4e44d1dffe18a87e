// Built-in-test, measurement-board and detector diagnostics: the motherboard's trigger circuits
// and test multiplexer, the measurement-board tests, the recorder outputs, the keyboard lock, a
// memory dump, and the channel's measurement path and detector.
//
// The channel is the first header suffix: one other than 1 or 2, or a channel that is not
// there, is refused with HAP_HEADER_SUFFIX_OUT_OF_RANGE. The multiplexer read and the memory
// dump reach only the simulated bus map; an address range not mapped as a whole is refused with
// hap_illegalParmValue and nothing is read.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/bus.h"
#include "src/diag/diag_misc.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/scpi/respbuf.h"

// Also used by the peak pulse preparation.
void TrigIntAnalogSel(short channelIndex, unsigned char sel);

namespace {

constexpr UINT32 kMuxBase = 0x00F01800;
constexpr UINT32 kMuxStep = 0x40;
constexpr int kMuxInputs = 8;
constexpr uint32_t kPeekMaxWords = 2048;
constexpr uint16_t kEepromMaxCount = 128;
constexpr uint16_t kToleranceDefault = 5, kToleranceMax = 511;
constexpr UINT16 kOutTimeBase = 0, kOutHeldLow = 1, kOutTrigger = 3;

volatile uint16_t dummy;

MotherboardTriggerControl* trigControl() { return cwStuff != nullptr ? cwStuff->trigCtrl : nullptr; }

MotherboardAssembly* motherboard() {
  return hwManager == nullptr ? nullptr
                              : dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
}

fp_Keyboard* frontKeyboard() {
  if (display != nullptr && display->keyboard != nullptr) return display->keyboard;
  return keyboard_current();
}

// The channel index (0 or 1) of the first suffix, or the refusal.
HapCode channelIndex(const Nox_IntAlignStruct* sfx, int* index) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *index = int(suffix) - 1;
  return hap_OK;
}

// The channel of the first suffix with its measurement path.
HapCode channelOf(const Nox_IntAlignStruct* sfx, Channel** out) {
  int i = 0;
  if (const HapCode h = channelIndex(sfx, &i); h != hap_OK) return h;
  Channel* c = channels[i];
  if (c == nullptr || c->measPath == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = c;
  return hap_OK;
}

// Continuous initiation of the channel or the diagnostic TC update is on.
bool acquisitionRunning(const Channel* c) {
  return readBool(IST_init_continuous, int32_t(c->channel)) || readBool(IST_diag_TC_update, 0);
}

sensor* sensorOf(Channel* c) { return c->sensorRecord; }
bool hasSensor(const sensor* s) { return s != nullptr && s->kind.load() != SENSOR_KIND_NONE; }
bool isFamily(const sensor* s, int32_t kind, sensor_type_t type) {
  return s != nullptr && s->kind.load() == kind && s->type.load() == type;
}

bool rangeMapped(uint32_t address, uint64_t bytes) {
  if (bytes == 0 || uint64_t(address) + bytes - 1 > 0xFFFFFFFFull) return false;
  return busIsMapped(address, uint32_t(bytes)) == TRUE;
}

Nox_Block respText() {
  return Nox_Block{static_cast<uint32_t>(std::strlen(scpi_resp_str)), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
}

// A board EEPROM text field, which fills its 32 bytes without a terminator.
HapCode boardText(const Nox_IntAlignStruct* sfx, const char* (*field)(const mbEepromData_t&), Nox_Block* blk) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  const char* text = field(c->measPath->board);
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%.*s", int(strnlen(text, MB_EEPROM_TEXT)), text);
  *blk = respText();
  return hap_OK;
}

// A parsed number as an unsigned integer of its own type (floats rounded toward zero).
bool parmInteger(const Scpi_ParmValue* v, long* out) {
  if (v == nullptr || v->kind != se_dtNumber) return false;
  const Scpi_NumberValue& n = v->data.number;
  switch (v->lead.valueType) {
    case nox_I8: *out = n.narrow.i8; return true;
    case nox_U8: *out = n.narrow.u8; return true;
    case nox_I16: *out = n.narrow.i16; return true;
    case nox_U16: *out = n.narrow.u16; return true;
    case nox_I32: *out = n.word.i32; return true;
    case nox_U32: *out = long(n.word.u32); return true;
    case nox_F32: *out = long(n.word.f32); return true;
    case nox_F64: *out = long(n.wide.f64); return true;
    case nox_I64: *out = long(n.wide.i64); return true;
    case nox_U64: *out = long(n.wide.u64); return true;
    default: return false;
  }
}

}  // namespace

// ---- trigger circuits ----

void TrigIntAnalogSel(short channelIndex, unsigned char sel) {
  MotherboardTriggerControl* t = trigControl();
  if (t == nullptr) return;
  if (sel == 0) {
    t->trigSelect(3);
    t->MADTrigInSelect(2);
    t->trigOutSelect(1);
    diag_debugPrint("TrigIntAnalogSel getTrigSelect back to default %d\n", int(t->getTrigSelect()));
  } else if (channelIndex == 0) {
    t->trigSelect(1);
    t->MADTrigInSelect(0);
    t->trigOutSelect(3);
    diag_debugPrint("TrigIntAnalogSel getTrigSelect chA %d\n", int(t->getTrigSelect()));
  } else {
    t->trigSelect(2);
    t->MADTrigInSelect(1);
    t->trigOutSelect(3);
    diag_debugPrint("TrigIntAnalogSel getTrigSelect chB %d\n", int(t->getTrigSelect()));
  }
}

HapCode diag_bist_mux(uint8_t input) {
  if (input >= kMuxInputs) return hap_illegalParmValue;
  const UINT32 address = kMuxBase + UINT32(input) * kMuxStep;
  if (!rangeMapped(address, 2)) return hap_illegalParmValue;
  dummy = busRead16(address);
  return hap_OK;
}

HapCode diag_bist_ain(const Nox_IntAlignStruct*, uint8_t, uint8_t) {
  diag_debugPrint("TODO diag_bist_ain\n");
  return hap_OK;
}

HapCode diag_bist_read_q(const Nox_IntAlignStruct*, uint8_t, double*, uint32_t*) {
  diag_debugPrint("TODO diag_bist_read_q\n");
  return hap_OK;
}

HapCode diag_bist_filter(const Nox_IntAlignStruct*, uint8_t, uint8_t) {
  diag_debugPrint("TODO diag_bist_filter\n");
  return hap_OK;
}

HapCode diag_bist_rbist(uint8_t v) {
  for (Channel* c : channels)
    if (c != nullptr) c->tempUpdateEnabled = v == 0 ? 1 : 0;
  return hap_OK;
}

HapCode diag_bistTrigIntAnalogSel(const Nox_IntAlignStruct* sfx, uint8_t sel) {
  int i = 0;
  if (const HapCode h = channelIndex(sfx, &i); h != hap_OK) return h;
  if (trigControl() == nullptr) return HAP_HARDWARE_MISSING;
  TrigIntAnalogSel(short(i), sel);
  return hap_OK;
}

HapCode diag_bist_50Ohm_trig_in_enable(uint8_t on) {
  MotherboardTriggerControl* t = trigControl();
  if (t == nullptr) return HAP_HARDWARE_MISSING;
  t->enable50OhmTrigInputImpedence(on != 0);
  return hap_OK;
}

void diag_bist_50Ohm_trig_in_enable_q(uint8_t* out) {
  MotherboardTriggerControl* t = trigControl();
  if (t != nullptr) *out = t->get50OhmTrigInputImpedence() ? 1 : 0;
}

HapCode diag_bist_10MHz_on_off(uint8_t on) {
  MotherboardTriggerControl* t = trigControl();
  if (t == nullptr) return HAP_HARDWARE_MISSING;
  t->trigOutSelect(on != 0 ? kOutTimeBase : kOutHeldLow);
  writeBool(IST_trig_output, 0, false);
  diag_debugPrint("diag_bist_10MHz_on_off %d\n", int(t->getTrigOutSelect()));
  return hap_OK;
}

void diag_bist_10MHz_on_off_q(uint8_t* out) {
  MotherboardTriggerControl* t = trigControl();
  if (t == nullptr) return;
  const UINT16 sel = t->getTrigOutSelect();
  if (sel == kOutTimeBase) *out = 1;
  else if (sel == kOutTrigger) *out = 0;
}

HapCode bist_printer_port_c(int32_t) {
  diag_debugPrint("TODO bist_printer_port_c\n");
  return hap_OK;
}

// ---- measurement-board tests ----

HapCode diag_bist_meas_q(const Nox_IntAlignStruct* sfx, uint16_t test, uint16_t param, Se_DataType kind,
                         uint8_t* out) {
  int i = 0;
  if (const HapCode h = channelIndex(sfx, &i); h != hap_OK) return h;
  if (channels[i] == nullptr) return HAP_HARDWARE_MISSING;
  if (test < 1 || test > 4) return hap_illegalParmValue;
  if (test == 2) {
    if (kind == se_dtDef) param = kToleranceDefault;
    if (param > kToleranceMax) return hap_illegalParmValue;
  }
  *out = bist_measurementBoard(channel_t(i), test, param) ? 1 : 0;
  return hap_OK;
}

HapCode diag_bist_trig_q(const Nox_IntAlignStruct* sfx, uint8_t* out) {
  int i = 0;
  if (const HapCode h = channelIndex(sfx, &i); h != hap_OK) return h;
  *out = bist_measurementBoard(channel_t(i), 4, 0) ? 1 : 0;
  return hap_OK;
}

HapCode bist_display_test(uint16_t test, uint16_t, Se_DataType) {
  if (test < 1 || test > 3) return hap_illegalParmValue;
  diag_debugPrint("BIST: display test NO Longer valid%d\n", int(test));
  return hap_OK;
}

void bist_display_test_end() {}

HapCode bist_peek(uint32_t address, uint32_t count, Se_DataType kind) {
  if (address % 2 != 0) return hap_illegalParmValue;
  if (kind == se_dtDef) count = 1;
  if (address == 0 || count > kPeekMaxWords) return hap_argOutOfRange;
  const uint32_t words = count == 0 ? 1 : count;
  if (!rangeMapped(address, uint64_t(words) * 2)) return hap_illegalParmValue;
  bist_print("%s", "\n  Addr   16-bit int    Hi & Lo (hex)    Hi & Lo (ASCII)\n");
  bist_print("%s\n", std::string(55, '-').c_str());
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t at = address + 2 * i;
    const unsigned word = busRead16(at);
    const unsigned hi = word >> 8, lo = word & 0xFF;
    char line[96];
    int n = std::snprintf(line, sizeof line, "%6x    %7d        %2x    %2x", unsigned(at), int(word), hi, lo);
    if (hi >= 0x21 && hi <= 0x7E)
      n += std::snprintf(line + n, sizeof line - size_t(n), "          %c", static_cast<char>(hi));
    else
      n += std::snprintf(line + n, sizeof line - size_t(n), "%11s", "");
    if (lo >= 0x21 && lo <= 0x7E) std::snprintf(line + n, sizeof line - size_t(n), "    %c", static_cast<char>(lo));
    bist_print("%s\n", line);
  }
  bist_print("%s", "\n");
  return hap_OK;
}

// ---- keyboard lock ----

void diag_bist_keyb_dis_c() {
  if (fp_Keyboard* k = frontKeyboard(); k != nullptr) {
    k->locked = 1;
    k->busy = 1;
  }
}

void diag_bist_keyb_enab_c() {
  if (fp_Keyboard* k = frontKeyboard(); k != nullptr) {
    k->locked = 0;
    k->busy = 0;
  }
}

void diag_bist_keyb_key_q(uint16_t* out) {
  fp_Keyboard* k = frontKeyboard();
  *out = k != nullptr ? uint16_t(k->lastKey.load()) : 0;
}

// ---- recorder outputs ----

HapCode diagSetRecValue(const Nox_IntAlignStruct* sfx, uint16_t value) {
  MotherboardAssembly* mb = motherboard();
  if (mb == nullptr) return HAP_HARDWARE_MISSING;
  const int output = sfx != nullptr && sfx->suffix[1] == 1 ? 0 : 1;
  auto* dac = mb->GetRecorderDacHandle(output);
  if (dac == nullptr) return HAP_HARDWARE_MISSING;
  dac->Write(UINT16(value < 4096 ? value : 0));
  return hap_OK;
}

HapCode diagGetRecValue(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  MotherboardAssembly* mb = motherboard();
  if (mb == nullptr) return HAP_HARDWARE_MISSING;
  const int output = sfx != nullptr && sfx->suffix[1] == 1 ? 0 : 1;
  auto* dac = mb->GetRecorderDacHandle(output);
  if (dac == nullptr) return HAP_HARDWARE_MISSING;
  UINT16 v = 0;
  dac->Read(v);
  *out = v;
  return hap_OK;
}

// ---- measurement path ----

HapCode diag_met_mode(const Nox_IntAlignStruct* sfx, int32_t mode) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (mode != 0 && mode != 1) return hap_illegalParmValue;
  c->measPath->SetMeterMode(mode);
  return hap_OK;
}

HapCode diag_met_range(const Nox_IntAlignStruct* sfx, int32_t range) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (range < 0 || range > 2) return hap_illegalParmValue;
  c->measPath->SetMeterRange(range);
  return hap_OK;
}

HapCode diag_met_dtime(const Nox_IntAlignStruct*, uint16_t) {
  diag_debugPrint("TODO diag_met_dtime\n");
  return hap_OK;
}

HapCode diag_met_boar_eepr_c(const Nox_IntAlignStruct* sfx, const Se_Fop* fop) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  diag_debugPrint("TODO: diag_met_eepr_c: check for INIT:CONT and DIAG:TC:UPDATE\n");
  if (acquisitionRunning(c)) return HAP_SETTINGS_CONFLICT;
  long address = 0;
  if (fop == nullptr || fop->count < 1 || !parmInteger(fop->parms[0], &address) || address < 0)
    return hap_illegalParmValue;
  // Every value is checked before the first byte is written.
  for (uint16_t i = 1; i < fop->count; ++i) {
    long v = 0;
    if (!parmInteger(fop->parms[i], &v)) return hap_illegalParmValue;
  }
  for (uint16_t i = 1; i < fop->count; ++i) {
    long v = 0;
    parmInteger(fop->parms[i], &v);
    if (!c->measPath->WriteBoardEeprom(int(address + i - 1), uint8_t(v))) return hap_fail;
  }
  return hap_OK;
}

HapCode diag_met_boar_eepr_q(const Nox_IntAlignStruct* sfx, uint16_t* address, uint16_t* count,
                             Nox_Block* blk) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  const uint16_t n = *count > kEepromMaxCount ? kEepromMaxCount : *count;
  diag_debugPrint("TODO: diag_met_eepr_c: check for INIT:CONT and DIAG:TC:UPDATE\n");
  if (acquisitionRunning(c)) return HAP_SETTINGS_CONFLICT;
  uint8_t bytes[kEepromMaxCount] = {};
  if (n > 0 && !c->measPath->ReadBoardEeprom(*address, n, bytes)) return hap_fail;
  int at = 0;
  scpi_resp_str[0] = '\0';
  for (uint16_t i = 0; i < n; ++i)
    at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), "%d,", int(bytes[i]));
  *blk = respText();
  return hap_OK;
}

HapCode diag_met_boar_cdate_q(const Nox_IntAlignStruct* sfx, Nox_Block* blk) {
  return boardText(sfx, [](const mbEepromData_t& b) { return b.calDate; }, blk);
}

HapCode diag_met_boar_cplace_q(const Nox_IntAlignStruct* sfx, Nox_Block* blk) {
  return boardText(sfx, [](const mbEepromData_t& b) { return b.calPlace; }, blk);
}

HapCode diag_met_boar_stopadc_c(const Nox_IntAlignStruct*, uint8_t) {
  diag_debugPrint("TODO diag_met_boar_stopadc_c\n");
  return hap_OK;
}

HapCode diag_int_sens_stat(const Nox_IntAlignStruct* sfx, uint8_t on) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (on == 1)
    c->measPath->EnableSensorChangeInterrupt();
  else
    c->measPath->DisableSensorChangeInterrupt();
  return hap_OK;
}

// ---- detector ----

HapCode diag_det_range_overload_q(const Nox_IntAlignStruct* sfx, uint8_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  *out = c->measPath->isCWOverload() ? 1 : 0;
  return hap_OK;
}

HapCode diag_det_range_overload_clear(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  c->measPath->ClearOverRange();
  return hap_OK;
}

HapCode diag_det_mode(const Nox_IntAlignStruct* sfx, int32_t mode) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (!hasSensor(sensorOf(c))) return HAP_HARDWARE_MISSING;
  if (mode != 0 && mode != 1) return hap_illegalParmValue;
  c->measPath->SetSensorMode(mode);
  return hap_OK;
}

HapCode diag_det_third(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (!isFamily(sensorOf(c), SENSOR_KIND_EEPROM, SENSOR_DORVIN)) return HAP_HARDWARE_MISSING;
  c->setThirdPathOn(true);
  return hap_OK;
}

HapCode diag_det_peak_zero_start(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = sensorOf(c);
  if (!isFamily(s, SENSOR_KIND_EEPROM, SENSOR_PELLIN) && !isFamily(s, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE))
    return HAP_HARDWARE_MISSING;
  // The family's operation holds only for a sensor in peak mode (it asserts otherwise).
  if (s->mode != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  if (s->peakZeroStart != nullptr) s->peakZeroStart(s);
  return hap_OK;
}

HapCode diag_det_peak_zero_stop(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = sensorOf(c);
  if (!isFamily(s, SENSOR_KIND_EEPROM, SENSOR_PELLIN)) return HAP_HARDWARE_MISSING;
  if (s->mode != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  if (s->peakZeroStop != nullptr) s->peakZeroStop(s);
  return hap_OK;
}
