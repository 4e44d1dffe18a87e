// SERVice handlers: the product serial number and option string in the board's NVRAM, the two
// version strings, the identity, limits and range switch-over powers a sensor's EEPROM holds, the
// measurement boards' identity, the DSP's voltage-to-power corrections, a raw sensor ADC reading,
// the reference calibrator's two potentiometers, the default host name, the secure erase and the
// long-sensor-cable option.
//
// Text answers are built in the connection task's response buffer; a text longer than its
// NVRAM field is refused, never written past the field.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board/nvRam.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/eeprom.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/service_handlers.h"

namespace {

constexpr int kNvText = 32;   // the serial-number and option fields, their zero included

// Shared by all tasks; exchange lets exactly one caller see false, so the message is logged once
// per run however many answers are affected.
std::atomic<bool> unanswerableLogged{false};

// A stored text ends at its zero, at `width` or at its first erased byte (0xFF: the rest of the
// field was never written, so an erased field answers the empty text); any other byte that
// cannot go into an answer is answered as "_".
HapCode answerText(Nox_Block* out, const char* text, size_t width) {
  std::memset(scpi_resp_str, 0, sizeof scpi_resp_str);
  size_t n = 0;
  if (text != nullptr)
    while (n < width && n < sizeof scpi_resp_str - 1 && text[n] != '\0' && static_cast<unsigned char>(text[n]) != 0xFF)
      ++n;
  if (n > 0) std::memcpy(scpi_resp_str, text, n);
  // The replacement stands first in the condition so that it runs for every answer; only the
  // logging depends on the flag.
  if (replaceUnanswerable(scpi_resp_str) && !unanswerableLogged.exchange(true))
    corvid1_printf(1, "SERVice: a stored text holds characters that cannot go into an answer; they are "
                      "answered as \"_\".\n");
  out->length = static_cast<uint32_t>(n);
  out->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  return hap_OK;
}

// Gives a refused query a valid block of length 0 while passing on the caller's error code.
HapCode answerEmpty(Nox_Block* out, HapCode code) {
  answerText(out, "", 0);
  return code;
}

void reportText(HapCode code, const char* text) {
  // The text goes in as an argument of "%s", so a percent sign in it is not taken as a format.
  // Without a SCPI handle the report is dropped.
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

HapCode missing(const char* text) {
  reportText(HAP_HARDWARE_MISSING, text);
  // The error is already reported with its own text; the dummy code tells the caller that the
  // command failed without naming a second error.
  return HAP_DUMMY_HAPPENING;
}

// The channel of header suffix 1 or 2, or -1.
int channelOf(const Nox_IntAlignStruct* sfx) {
  // A null or zero suffix means the header had none and counts as channel 1. So 0 and 1 give 0, 2
  // gives 1, and 3 gives -1.
  const int s = sfx != nullptr && sfx->suffix[0] != 0 ? sfx->suffix[0] : 1;
  return s == 1 || s == 2 ? s - 1 : -1;
}

// Returns null for a bad channel as well as for an absent one, so callers that want the suffix
// error must test the channel index first.
sensor* sensorOf(int ch) {
  if (ch < 0 || channels[ch] == nullptr) return nullptr;
  return channels[ch]->sensorRecord;
}

// A channel can have a sensor record while nothing is connected; kind NONE marks that. The null
// test must come first, and callers rely on it before they use the record.
bool noSensor(const sensor* s) { return s == nullptr || s->kind.load() == SENSOR_KIND_NONE; }

HapCode writeNvText(const char* text, int (*write)(char*, int), const char* failure) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text);
  // The field must also hold the zero, so 31 characters are accepted and 32 are refused.
  if (n >= static_cast<size_t>(kNvText)) return hap_tooMuchData;
  char buf[kNvText] = {};
  std::memcpy(buf, text, n);
  // Writes the text and its zero only: "ABC" writes 4 bytes and an empty text writes 1. Older
  // bytes after the zero stay in the NVRAM, which does no harm to reading because answerText stops
  // at the zero.
  if (write(buf, static_cast<int>(n + 1 < kNvText ? n + 1 : kNvText)) == -1) {
    corvid1_printf(1, "%s", failure);
    return hap_fail;
  }
  return hap_OK;
}

HapCode readNvText(Nox_Block* out, int (*read)(char*, int), const char* failure) {
  // One byte longer than the field, so a field filled to its end without a zero is still
  // terminated here.
  char buf[kNvText + 1] = {};
  if (read(buf, kNvText) == -1) {
    corvid1_printf(1, "%s", failure);
    answerText(out, "", 0);
    return hap_fail;
  }
  return answerText(out, buf, kNvText);
}

// The identity queries of sensors with an EEPROM: suffix, then a sensor of kind 1.
enum class Field { serial, tracking, place };
// Each width is the size limit of one stored field; answerText stops there, so the field needs no
// zero of its own.
HapCode identity(const Nox_IntAlignStruct* sfx, Nox_Block* out, Field field, size_t width) {
  const int ch = channelOf(sfx);
  if (ch < 0) return answerEmpty(out, HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  const sensor* s = sensorOf(ch);
  // noSensor must be tested first, since the kind is read through the pointer it checks for null.
  if (noSensor(s) || s->kind.load() != SENSOR_KIND_EEPROM) return answerEmpty(out, HAP_HARDWARE_MISSING);
  const char* text = field == Field::serial ? s->identity.serial
                     : field == Field::tracking ? s->identity.tracking : s->identity.place;
  return answerText(out, text, width);
}

// The tests go from the channel to the sensor, its kind and its data, so the first thing missing
// decides the error text. *out is written only on success.
HapCode limit(const Nox_IntAlignStruct* sfx, double* out, int index) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const sensor* s = sensorOf(ch);
  if (noSensor(s)) return missing(" No sensor connected");
  if (s->kind.load() != SENSOR_KIND_EEPROM) return missing(" Sensor connected is not W-series");
  if (!s->basicParamsPresent) return missing(" Sensor connected does not contain this information");
  *out = s->basicParams[index];
  return hap_OK;
}

// Gives null for a bad suffix, an absent channel or a channel without a measuring path, and the
// callers answer all three with the suffix error. The pointer leads into the path's own record and
// is not a copy.
const mbEepromData_t* boardOf(const Nox_IntAlignStruct* sfx) {
  const int ch = channelOf(sfx);
  if (ch < 0 || channels[ch] == nullptr || channels[ch]->measPath == nullptr) return nullptr;
  return &channels[ch]->measPath->board;
}

// The calibrator potentiometers: command, data and strobe registers of the motherboard.
struct PotRegisters {
  PassThruAddressHandle<UINT16>* command;
  PassThruAddressHandle<UINT16>* data;
  PassThruAddressHandle<UINT16>* strobe;
};

// True only when the motherboard and all three register handles exist, so callers can use the
// handles without testing them again.
bool potRegisters(PotRegisters* r) {
  auto* mb = hwManager != nullptr ? dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD)) : nullptr;
  if (mb == nullptr) return false;
  *r = {mb->GetRefCalPotCommandHandle(), mb->GetRefCalPotDataHandle(), mb->GetRefCalPotStrobeHandle()};
  return r->command != nullptr && r->data != nullptr && r->strobe != nullptr;
}

void waitMicroseconds(int) { taskDelay(1); }
// Four tenths of a second in ticks: at 100 ticks a second, 100 * 4 / 10 = 40. The multiplication
// must come first, because 4 / 10 is 0 in integers.
void waitStore() { taskDelay(sysClkRateGet() * 4 / 10); }

// Two commands in turn, each put in the command register before a strobe write, followed by the
// store wait and a return to command 0. Values from 1024 up leave the hardware untouched. The
// calling task is blocked for about 0.4 s.
void writePot(int pot, uint16_t value) {
  if (value >= 1024) return;
  PotRegisters r{};
  if (!potRegisters(&r)) return;
  // The potentiometer number fills the lowest bit: 0xB0 for pot 0 and 0xB1 for pot 1. Command and
  // data must both be set before the strobe.
  r.command->Write(static_cast<UINT16>(0xB0 | pot));
  r.data->Write(static_cast<UINT16>(value));
  r.strobe->Write(static_cast<UINT16>(0));
  waitMicroseconds(1);
  r.command->Write(static_cast<UINT16>(0x20 | pot));
  if (pot == 1) r.data->Write(static_cast<UINT16>(0));
  r.strobe->Write(static_cast<UINT16>(0));
  waitStore();
  r.command->Write(static_cast<UINT16>(0));
  r.strobe->Write(static_cast<UINT16>(0));
  waitMicroseconds(2);
}

// Follows the same pattern as writePot, with the store wait between the command and its end; the
// value is read only after the command register is back at 0. Without the registers the result is
// 0.
uint16_t readPot(int pot) {
  PotRegisters r{};
  if (!potRegisters(&r)) return 0;
  r.command->Write(static_cast<UINT16>(0x90 | pot));
  r.strobe->Write(static_cast<UINT16>(0));
  waitStore();
  r.command->Write(static_cast<UINT16>(0));
  r.strobe->Write(static_cast<UINT16>(0));
  waitMicroseconds(2);
  UINT16 v = 0;
  r.data->Read(v);
  return v;
}

}  // namespace

// Seconds from 1970 of a calibration-date field: (N - 62135766) x 1000, in 64 bits (the product
// passes 32 bits for dates after 2038).
int64_t serv_calibrationSeconds(const char* field) {
  char digits[9] = {};
  // The field may fill all 8 characters without a zero, so at most 8 are copied into a zeroed
  // buffer of 9.
  std::memcpy(digits, field, strnlen(field, 8));
  const long n = std::strtol(digits, nullptr, 10);
  // The cast comes before the arithmetic so that the product is 64 bits wide. A field of
  // "63745000" gives 1609234 * 1000 = 1609234000, late in December 2020.
  return (static_cast<int64_t>(n) - 62135766) * 1000;
}

HapCode serv_snum(const char* text) {
  return writeNvText(text, ppmcNvProductSerialNumberWrite, "serv_snum: Product serial number EEPROM write failed.\n");
}

HapCode serv_snum_q(Nox_Block* out) {
  return readNvText(out, ppmcNvProductSerialNumberRead, "serv_snum_q: Product serial number EEPROM read failed.\n");
}

HapCode serv_opt(const char* text) {
  return writeNvText(text, ppmcNvProductOptionStringWrite, "serv_opt: Product option string EEPROM write failed.\n");
}

HapCode serv_opt_q(Nox_Block* out) {
  return readNvText(out, ppmcNvProductOptionStringRead, "serv_opt_q: Product option string EEPROM read failed.\n");
}

namespace {
// Each task has its own pair, starting from these defaults. A longer text is cut to 20 characters
// by snprintf.
thread_local char versProc[21] = "C";
thread_local char versSyst[21] = "1";
}  // namespace

HapCode serv_vers_proc(const char* text) {
  std::snprintf(versProc, sizeof versProc, "%s", text != nullptr ? text : "");
  return hap_OK;
}

// Only the first character is tested: "2.1" is kept, while "3", an empty text and null all become
// "1". In those cases the stored parameter is rewritten too, so that it agrees with the version in
// use.
HapCode serv_vers_syst(const char* text) {
  if (text == nullptr || text[0] != '2') {
    text = "1";
    char one[20] = "1";
    if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_serv_vers_syst, one, 0, nox_STRING);
  }
  std::snprintf(versSyst, sizeof versSyst, "%s", text);
  return hap_OK;
}

HapCode serv_sens_type(const Nox_IntAlignStruct* sfx, Nox_Block* out) {
  const int ch = channelOf(sfx);
  if (ch < 0) return answerEmpty(out, HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  const sensor* s = sensorOf(ch);
  if (noSensor(s)) return answerEmpty(out, HAP_HARDWARE_MISSING);
  if (s->kind.load() == SENSOR_KIND_EEPROM) return answerText(out, s->identity.model, 16);
  // The analogue families by their letters (type X too: a connected sensor always has a name).
  static const char* const kLetters[] = {"A", "B", "D", "H", "X"};
  const int type = static_cast<int>(s->type.load());
  // The type value itself is the table index, so the analogue types must stay numbered 0 to 4 in
  // the order of the letters. A type outside the range gives an empty text.
  return answerText(out, type >= SENSOR_T330X_A && type <= SENSOR_T330X_X ? kLetters[type] : "", 1);
}

HapCode serv_sens_snum(const Nox_IntAlignStruct* sfx, Nox_Block* out) { return identity(sfx, out, Field::serial, 10); }
HapCode serv_sens_tnum(const Nox_IntAlignStruct* sfx, Nox_Block* out) { return identity(sfx, out, Field::tracking, 16); }
HapCode serv_sens_cpl(const Nox_IntAlignStruct* sfx, Nox_Block* out) { return identity(sfx, out, Field::place, 8); }

HapCode serv_sens_cdat(const Nox_IntAlignStruct* sfx, Nox_Block* out) {
  const int ch = channelOf(sfx);
  if (ch < 0) return answerEmpty(out, HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  const sensor* s = sensorOf(ch);
  if (noSensor(s) || s->kind.load() != SENSOR_KIND_EEPROM) return answerEmpty(out, HAP_HARDWARE_MISSING);
  // The stored date goes from digits to seconds, then to local time and finally to text. The day
  // therefore follows the instrument's time zone. The example of serv_calibrationSeconds would be
  // answered in the form "2020,12,29".
  const int64_t seconds = serv_calibrationSeconds(s->identity.date);
  corvid1_printf(2, "eepromDate: %ld\n", std::strtol(s->identity.date, nullptr, 10));
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // asctime_r needs room for at least 26 characters.
  char calendar[32] = {};
  asctime_r(&local, calendar);
  corvid1_printf(2, "TIme: %s\n", calendar);
  char text[17] = {};
  std::strftime(text, sizeof text, "%Y,%m,%d", &local);
  return answerText(out, text, 16);
}

HapCode serv_met_boar_snum(const Nox_IntAlignStruct* sfx, Nox_Block* out) {
  const mbEepromData_t* b = boardOf(sfx);
  // A board without data is answered with the suffix error, because boardOf does not tell the
  // reasons apart.
  if (b == nullptr) return answerEmpty(out, HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  return answerText(out, b->serialNumber, MB_EEPROM_TEXT);
}

HapCode serv_met_boar_pnum(const Nox_IntAlignStruct* sfx, Nox_Block* out) {
  const mbEepromData_t* b = boardOf(sfx);
  if (b == nullptr) return answerEmpty(out, HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  return answerText(out, b->partNumber, MB_EEPROM_TEXT);
}

// The number is the position in basicParams, so these six calls must follow the order in which the
// sensor record stores its limits.
HapCode serv_sens_pow_usab_min_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 0); }
HapCode serv_sens_pow_usab_max_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 1); }
HapCode serv_sens_pow_aver_max_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 2); }
HapCode serv_sens_pow_peak_max_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 3); }
HapCode serv_sens_freq_min_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 4); }
HapCode serv_sens_freq_max_q(const Nox_IntAlignStruct* sfx, double* out) { return limit(sfx, out, 5); }

// Pot 1 is the fine potentiometer and pot 0 the other one, in the setters and the getters alike.
HapCode setRefCalPotFine(uint16_t value) {
  writePot(1, value);
  return hap_OK;
}
HapCode setRefCalPotCourse(uint16_t value) {
  writePot(0, value);
  return hap_OK;
}
HapCode getRefCalPotFine(uint16_t* out) {
  *out = readPot(1);
  return hap_OK;
}
HapCode getRefCalPotCourse(uint16_t* out) {
  *out = readPot(0);
  return hap_OK;
}

HapCode serv_sens_cableLength_option_c(Is_Handle* is, uint16_t option) {
  // Only 0 and 1 exist; anything else is refused before the parameter or the hardware is touched.
  if (option >= 2) return hap_argOutOfRange;
  // Enum parameters are stored as 32 bits, so the 16-bit argument is widened before its address is
  // passed.
  const int32_t value = option;
  is->lockedSet(is, IST_sensorLongCableOption, &value, 0, nox_ENUM);
  auto* mb = hwManager != nullptr ? dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD)) : nullptr;
  if (mb != nullptr) mb->configureI2cClock(option);
  // The events come after the parameter and the bus clock are set, so each channel handles its
  // sensor with the new option in force.
  for (Channel* c : channels)
    if (c != nullptr) scpi_sendEventToChannelAndWait(c, SENSOR_EVENT);
  displayPort_cableLengthSelected(option);
  return hap_OK;
}

HapCode serv_sens_cableLength_option_q(Is_Handle* is, uint16_t* out) {
  int32_t value = 0;
  is->lockedGet(is, IST_sensorLongCableOption, &value, 0, nox_ENUM);
  *out = static_cast<uint16_t>(value);
  return hap_OK;
}

// Answers the upper switch-over power first and the lower second. A Pellin sensor has them in
// watts in its tables; the remaining types hold ADC counts, which the sensor's own conversion
// function turns into watts.
HapCode serv_sens_pow_switch(const Nox_IntAlignStruct* sfx, double* first, double* second) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  sensor* s = sensorOf(ch);
  if (noSensor(s)) return missing(" No sensor connected");
  if (s->kind.load() != SENSOR_KIND_EEPROM) return missing(" Sensor connected is not W-series");
  const sensor_type_t type = s->type.load();
  if (type == SENSOR_QUIGGLE) return missing(" Sensor connected has only one range");
  if (type == SENSOR_PELLIN) {
    // The peak path's pair in the normal mode, the average path's otherwise.
    const sensor_power_limit_t& pair = s->tables.pellin[channels[ch]->measMode.load() == PEAK_MODE ? 1 : 0].switchLimit;
    *first = pair.wattsUpper;
    *second = pair.wattsLower;
    return hap_OK;
  }
  // A sensor without a conversion function cannot turn its counts into watts, so this is reported
  // as missing information.
  if (s->countsToWatts == nullptr) return missing(" Sensor connected does not contain this information");
  *first = s->countsToWatts(s, &s->switchUpperCounts);
  *second = s->countsToWatts(s, &s->switchLowerCounts);
  return hap_OK;
}

namespace {

// A sensor of kind 1 that takes the DSP's V2P corrections (Pellin or Quiggle).
bool correctedSensor(const sensor* s) {
  if (noSensor(s) || s->kind.load() != SENSOR_KIND_EEPROM) return false;
  const sensor_type_t type = s->type.load();
  return type == SENSOR_PELLIN || type == SENSOR_QUIGGLE;
}

}  // namespace

// Stores the setting first and then passes it to the DSP and to the CW processing. Either may be
// absent; the stored value is kept all the same. The change is refused while the channel measures
// continuously.
HapCode serv_dsp_v2p_corr_stat_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t initContinuous, uint8_t on) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const sensor* s = sensorOf(ch);
  if (noSensor(s)) return missing(" No sensor connected");
  if (!correctedSensor(s)) return missing(" Sensor connected is not S6020 series or K-Line");
  if (initContinuous != 0) return HAP_SETTINGS_CONFLICT;
  // Any non-zero argument is stored as 1, so 5 and 1 have the same effect.
  const uint8_t value = on != 0 ? 1 : 0;
  is->lockedSet(is, IST_serv_V2P_corrections_stat, &value, ch, nox_BOOLEAN);
  // The temperature-compensation updates are one switch for both channels.
  is->lockedSet(is, IST_diag_TC_update, &value, 0, nox_BOOLEAN);
  MeasPath* path = channels[ch]->measPath;
  if (path != nullptr && path->dsp != nullptr) path->dsp->write_dspV2PcorrectionOn(value);
  if (path != nullptr && path->cwChannel != nullptr) path->cwChannel->setV2Pcorrection(value != 0);
  return hap_OK;
}

HapCode serv_dsp_v2p_corr_stat_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t* out) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // An absent sensor fails this test as well, so it gets the same text as one of the wrong type.
  if (!correctedSensor(sensorOf(ch))) return missing(" Sensor connected is not S6020 series or K-Line");
  uint8_t value = 0;
  is->lockedGet(is, IST_serv_V2P_corrections_stat, &value, ch, nox_BOOLEAN);
  *out = value;
  return hap_OK;
}

HapCode serv_sens_radc_q(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, uint8_t corrections, int32_t* out) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const sensor* s = sensorOf(ch);
  if (noSensor(s)) return HAP_HARDWARE_MISSING;
  if (initContinuous != 0) return HAP_SETTINGS_CONFLICT;
  // For a sensor that takes the corrections they must be switched off first, or the reading would
  // not be raw.
  if (correctedSensor(s) && corrections != 0) return HAP_SETTINGS_CONFLICT;
  // The channel cannot be null here, since sensorOf found a sensor through it.
  Channel* c = channels[ch];
  MeasPath* path = c->measPath;
  if (path == nullptr || path->dsp == nullptr) return hap_fail;
  // Outside the peak mode the last CW reading is the answer and no new measurement is started.
  // Without a CW channel the answer is 0.
  if (c->measMode.load() != PEAK_MODE) {
    *out = static_cast<int32_t>(path->cwChannel != nullptr ? path->cwChannel->getLastCWMeas(false) : 0);
    return hap_OK;
  }
  // Continuous capture is stopped before the single raw measurement below is started.
  if (path->dsp->continuousCapture) path->dsp->write_dspCaptureContinuousOn(0);
  dspInterface::dsp_raw_meas_tag raw{};
  // No reading within its bounded wait: the query fails rather than answer a made-up value.
  if (c->InitAndFetchRawMeasurement(&raw) == 0) return hap_fail;
  // Both ranges are measured; the range in use picks the mean. Range 2 takes the upper one, and
  // everything else, a missing CW channel included, the lower one. The cast drops any fraction.
  const bool upper = path->cwChannel != nullptr && path->cwChannel->rangeInUse.load() == 2;
  *out = static_cast<int32_t>(upper ? raw.HRangeMean : raw.LRangeMean);
  return hap_OK;
}

HapCode serv_lan_preset_hostname() {
  const int stored = displayPort_presetHostname();
  if (stored < 0) {
    corvid1_printf(1, "serv_lan_preset_hostname: no remote-interface settings; nothing stored\n");
    return hap_fail;
  }
  // Three results are told apart: negative means no settings to work on, 0 means stored, and a
  // positive value is a failure.
  return stored == 0 ? hap_OK : hap_fail;
}

// A failed erase has reported its storage fault already.
HapCode serv_secure_erase() {
  const int erased = displayPort_secureErase();
  if (erased < 0) {
    corvid1_printf(1, "serv_secure_erase: no display application; nothing erased\n");
    return hap_fail;
  }
  // Here 0 is the failure and non-zero the success, the reverse of the host name call above.
  return erased != 0 ? hap_OK : HAP_DUMMY_HAPPENING;
}

// ---- sensor cal-factor blocks ----

namespace {

// Holds the sensor-read semaphore for the life of the object, so every early return gives it back.
// Copying is forbidden because a second object would give the semaphore twice.
struct SensorReadLock {
  SensorReadLock() { semTake(channelSensorReadSemaphore, WAIT_FOREVER); }
  ~SensorReadLock() { semGive(channelSensorReadSemaphore); }
  SensorReadLock(const SensorReadLock&) = delete;
  SensorReadLock& operator=(const SensorReadLock&) = delete;
};

HapCode settingsText(const char* text) {
  reportText(HAP_SETTINGS_CONFLICT, text);
  return HAP_DUMMY_HAPPENING;
}

// Reads the block from the EEPROM itself (not the reader's cache) and checks it against the
// record's checksum: state 5 when they agree.
void readBack(EepromBlock& b) {
  delete[] b.data;
  b.data = nullptr;
  b.state = 2;
  CreateEepromB(&b);
  // Restarting the reader is what drops its cache; without it the read could return the bytes seen
  // before the last write.
  if (b.owner != nullptr && b.owner->channel != nullptr)
    sensorEpromReaderOf(b.owner->channel->channel)->InitSensorEpromReader(&b.owner->eeprom);
  ReadEepromB(&b);
  CheckEepromB(&b, false);
}

// The sensor tests of the four cal-factor commands; hap_OK and the sensor when they pass.
// peak: 0 the cal-factor block, 1 the peak block's command, 2 its query.
HapCode calFactorSensor(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, int peak, sensor** out) {
  const int ch = channelOf(sfx);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  sensor* s = sensorOf(ch);
  if (noSensor(s)) return missing(" No sensor connected");
  const sensor_type_t type = s->type.load();
  if (peak) {
    if (s->kind.load() != SENSOR_KIND_EEPROM || type != SENSOR_PELLIN)
      return missing(peak == 1 ? " Sensor connected is not S4900-series" : " Sensor connected is not S6020 series");
  } else {
    if (s->kind.load() != SENSOR_KIND_EEPROM) return missing(" Sensor connected is not W-series");
    if (type == SENSOR_QUIGGLE || (type == SENSOR_TOLVIK && s->variant != 0))
      return missing(" Sensor command not supported for this sensor");
  }
  if (initContinuous != 0) return HAP_SETTINGS_CONFLICT;
  *out = s;
  return hap_OK;
}

// The result selects the slot in the sensor's block table, so it must match the format under which
// the block was read: 3 for Pellin, 2 for Dorvin, 1 for the others.
uint8_t calFactorFormat(const sensor* s) {
  const sensor_type_t type = s->type.load();
  return type == SENSOR_PELLIN ? 3 : type == SENSOR_DORVIN ? 2 : 1;
}

}  // namespace

// The block's state shows the progress: 2 at the start, 3 with a buffer, 4 when filled, 5 when the
// checksum agrees, 6 when parsed. The new data must reach 6 in memory before a byte goes to the
// EEPROM, and the result is then read back and parsed again.
HapCode serv_sens_program_cal_factor(unsigned char blockType, unsigned char format, sensor* s, Nox_Block* data) {
  // Both numbers index fixed tables, 19 block types with 7 formats each, so they are checked
  // before the lock and the lookup. The channel and its path are needed for writing.
  if (blockType >= 19 || format >= 7 || s == nullptr || s->channel == nullptr || s->channel->measPath == nullptr)
    return settingsText(" Sensor contents not validly read");
  // Held to the end of the function, so no other holder of the lock sees the block half replaced.
  SensorReadLock guard;
  EepromBlock& b = s->eeprom.types[blockType].formats[format];
  if (b.state < 2) return settingsText(" Sensor contents not validly read");
  b.state = 2;
  corvid1_printf(2, "count %d\n", static_cast<int>(data->length));
  if (data->length > b.length) return settingsText(" New data block is too large for EEPROM space allocated");

  // Kept because the check of the new data below replaces the record's checksum.
  const uint8_t eepromChecksum = b.checksum;
  delete[] b.data;
  b.data = nullptr;
  CreateEepromB(&b);
  if (b.state != 3) return settingsText(" Sensor contents read back failure");
  // A shorter block is allowed and is filled up with zeros: 100 bytes for a space of 128 leave 28
  // zeros, which count in the checksum and are written too.
  std::memset(b.data, 0, b.length);
  if (data->length > 0 && data->data != nullptr) std::memcpy(b.data, data->data, data->length);
  b.state = 4;
  // With true the checksum of the new data is put in the record; readBack passes false, which
  // compares instead.
  CheckEepromB(&b, true);
  ParseEepromB(&b);

  bool failed = false;
  if (b.state == 6) {
    for (uint16_t i = 0; i < b.length; ++i) s->channel->measPath->WriteSensorEeprom(b.address + i, b.data[i]);
    // The checksum has its own address and goes out last, after all the data bytes.
    s->channel->measPath->WriteSensorEeprom(b.checksumAddress, b.checksum);
  } else {
    settingsText(" New sensor block does not parse");
    failed = true;
    b.checksum = eepromChecksum;   // the EEPROM still holds the old block and its checksum
  }
  // Runs after a refusal too: the rejected bytes are then replaced in memory by what the EEPROM
  // holds, and parsing them again brings the sensor's values back in line with it.
  readBack(b);
  ParseEepromB(&b);
  // A block that did not parse has been reported already, so the read-back error is raised only
  // for a block that was written.
  if (!failed && b.state != 6) {
    settingsText(" Sensor contents read back failure");
    failed = true;
  }
  return failed ? HAP_DUMMY_HAPPENING : hap_OK;
}

// Reads the EEPROM afresh for each query. The result points at the record's own buffer, not at a
// copy, and the next query or programming of the same block frees that buffer.
HapCode serv_sens_query_cal_factor(unsigned char blockType, unsigned char format, sensor* s, Nox_Block* result) {
  result->length = 0;
  result->data = nullptr;
  if (blockType >= 19 || format >= 7 || s == nullptr) return settingsText(" Sensor contents not validly read");
  SensorReadLock guard;
  EepromBlock& b = s->eeprom.types[blockType].formats[format];
  if (b.state < 2) return settingsText(" Sensor contents not validly read");
  readBack(b);
  // State 5 is enough, since the bytes are answered as they are and need no parsing.
  if (b.state != 5) return settingsText(" Sensor contents read failure");
  result->length = b.length;
  result->data = b.data;
  return hap_OK;
}

HapCode serv_sens_cal_factor_c(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, Nox_Block* block) {
  sensor* s = nullptr;
  const HapCode r = calFactorSensor(sfx, initContinuous, 0, &s);
  if (r != hap_OK) return r;
  return serv_sens_program_cal_factor(EEPROM_TYPE_CAL_FACTOR, calFactorFormat(s), s, block);
}

HapCode serv_sens_cal_factor_q(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, Nox_Block* out) {
  // Cleared before the sensor tests, so a refused query leaves an empty block.
  out->length = 0;
  out->data = nullptr;
  sensor* s = nullptr;
  const HapCode r = calFactorSensor(sfx, initContinuous, 0, &s);
  if (r != hap_OK) return r;
  return serv_sens_query_cal_factor(EEPROM_TYPE_CAL_FACTOR, calFactorFormat(s), s, out);
}

HapCode serv_sens_pcal_factor_c(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, Nox_Block* block) {
  sensor* s = nullptr;
  const HapCode r = calFactorSensor(sfx, initContinuous, 1, &s);
  if (r != hap_OK) return r;
  // The format is fixed at 3 because calFactorSensor lets only Pellin sensors through, and that is
  // the format calFactorFormat gives for them.
  return serv_sens_program_cal_factor(EEPROM_TYPE_MOD_CAL_FACTOR, 3, s, block);
}

HapCode serv_sens_pcal_factor_q(const Nox_IntAlignStruct* sfx, uint8_t initContinuous, Nox_Block* out) {
  out->length = 0;
  out->data = nullptr;
  sensor* s = nullptr;
  // The 2 selects the query's error text; the tests are those of the command.
  const HapCode r = calFactorSensor(sfx, initContinuous, 2, &s);
  if (r != hap_OK) return r;
  return serv_sens_query_cal_factor(EEPROM_TYPE_MOD_CAL_FACTOR, 3, s, out);
}
