// The SYSTem handlers: the header list, SYSTem:PRESet, the front-panel state changes (REMote,
// LOCal, RWLock), SYSTem:KEY, the manual LAN addresses, the persona strings, and the GPIB address.
#include "src/scpi/system_handlers.h"

#include <atomic>
#include <cstring>

#include "board/nvRam.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/drivers/keyboard.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/reset.h"
#include "src/meas/sensor.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"

namespace {

constexpr int kManufacturerSize = NV_PRJ_ALT_MANUF_STRING_SIZE;
constexpr int kModelSize = NV_PRJ_ALT_MODEL_STRING_SIZE;
enum fp_state_t : int32_t { kFpRemote = 0, kFpLocal = 1, kFpRwLock = 2 };  // IST_fp_state

std::atomic<bool> keyboardMissingLogged{false};

Is_Handle* stateOf(Is_Handle* is) { return is != nullptr ? is : istateHandle; }

int32_t readEnum(Is_Handle* is, const Is_IdStruct* d) {
  int32_t v = 0;
  if (is != nullptr) is->lockedGet(is, d, &v, 0, nox_ENUM);
  return v;
}

void writeEnum(Is_Handle* is, const Is_IdStruct* d, int32_t v) {
  if (is != nullptr) is->lockedSet(is, d, &v, 0, nox_ENUM);
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// Back to local when an interface says remote; with the display, its own return (which also
// heeds the remote state it shows).
void returnToLocal() {
  if (displayPort_returnToLocal()) return;
  if (noxManager != nullptr && noxManager->isRemote()) noxManager->returnToLocal();
}

// The front-panel state transitions: remote and remote with lockout lock the keyboard and show
// remote when leaving local; local hands the instrument back.
void toRemote(Is_Handle* is, fp_state_t target) {
  if (readEnum(is, IST_fp_state) == kFpLocal) displayPort_enterRemote();
  writeEnum(is, IST_fp_state, target);
}
void qarn_set_fp_remote(Is_Handle* is) { toRemote(is, kFpRemote); }
void qarn_set_fp_rwlock(Is_Handle* is) { toRemote(is, kFpRwLock); }
void qarn_set_fp_local(Is_Handle* is) {
  writeEnum(is, IST_fp_state, kFpLocal);
  returnToLocal();
}

bool pellinOrQuiggle(int index) {
  Channel* const c = channels[index];
  if (c == nullptr) return false;
  sensor* const s = c->sensorRecord;
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM) return false;
  const sensor_type_t type = s->type.load();
  return type == SENSOR_PELLIN || type == SENSOR_QUIGGLE;
}

bool isDigits(const char* p, size_t n) {
  if (n < 1 || n > 3) return false;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

int32_t groupValue(const char* p, size_t n) {
  int32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

HapCode storeQuad(const char* text, const Is_IdStruct* const (&octets)[4]) {
  char copy[16];
  const size_t n = text != nullptr ? strnlen(text, sizeof copy) : 0;
  if (n >= sizeof copy) return HAP_INVALID_FORMAT;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  int32_t value[4];
  const HapCode code = syst_comms_parseIpv4(copy, value);
  if (code != hap_OK) return code;
  Is_Handle* const is = istateHandle;
  if (is == nullptr) return hap_fail;
  for (int i = 0; i < 4; ++i) {
    int32_t stored = -1;
    is->lockedGet(is, octets[i], &stored, 0, nox_I32);
    if (stored != value[i]) is->lockedSet(is, octets[i], &value[i], 0, nox_I32);
  }
  return hap_OK;
}

const Is_IdStruct* const kLanAddress[4] = {
    IST_mime_SystemHardkey_comms_lanIP1Address, IST_mime_SystemHardkey_comms_lanIP2Address,
    IST_mime_SystemHardkey_comms_lanIP3Address, IST_mime_SystemHardkey_comms_lanIP4Address};
const Is_IdStruct* const kSubnetMask[4] = {
    IST_mime_SystemHardkey_comms_subnetMaskIP1Address, IST_mime_SystemHardkey_comms_subnetMaskIP2Address,
    IST_mime_SystemHardkey_comms_subnetMaskIP3Address, IST_mime_SystemHardkey_comms_subnetMaskIP4Address};
const Is_IdStruct* const kGateway[4] = {
    IST_mime_SystemHardkey_comms_defaultGatewayIP1Address, IST_mime_SystemHardkey_comms_defaultGatewayIP2Address,
    IST_mime_SystemHardkey_comms_defaultGatewayIP3Address, IST_mime_SystemHardkey_comms_defaultGatewayIP4Address};

// Writes the state byte and then `size` zero bytes as the string.
HapCode writeDefault(int (*stateWrite)(char*, int), int (*stringWrite)(char*, int), int size,
                     const char* stateFailed, const char* stringFailed) {
  char state[1] = {0};
  if (stateWrite(state, 1) == -1) {
    corvid1_printf(1, "%s", stateFailed);
    return hap_fail;
  }
  char zeros[kManufacturerSize] = {};
  if (stringWrite(zeros, size) == -1) {
    corvid1_printf(1, "%s", stringFailed);
    return hap_fail;
  }
  return hap_OK;
}

}  // namespace

HapCode syst_comms_parseIpv4(char* text, int32_t octets[4]) {
  if (text == nullptr) return HAP_INVALID_FORMAT;
  const size_t length = std::strlen(text);
  if (length < 7 || length > 15) return HAP_INVALID_FORMAT;
  int32_t value[4];
  char* p = text;
  for (int i = 0; i < 3; ++i) {
    char* const dot = std::strchr(p, '.');
    if (dot == nullptr) return HAP_INVALID_FORMAT;
    const size_t n = static_cast<size_t>(dot - p);
    if (!isDigits(p, n)) return HAP_INVALID_FORMAT;
    value[i] = groupValue(p, n);
    if (value[i] > 255) return HAP_INVALID_FORMAT;
    *dot = 0;
    p = dot + 1;
  }
  const size_t n = std::strlen(p);
  if (!isDigits(p, n)) return HAP_INVALID_FORMAT;
  value[3] = groupValue(p, n);
  if (value[3] > 255) return HAP_INVALID_FORMAT;
  std::memcpy(octets, value, sizeof value);
  return hap_OK;
}

HapCode syst_helpHeaders(Nox_Block* response) {
  static const char kPruned[] = "DIAG*, DIAGNOSTIC*";
  *response = Nox_Block{static_cast<uint32_t>(sizeof kPruned - 1), reinterpret_cast<const uint8_t*>(kPruned)};
  return hap_OK;
}

HapCode syst_preset(Se_DataType kind, int32_t number) {
  if (kind == se_dtDef) number = 0;   // no value given
  if (number != 0 && !pellinOrQuiggle(0) && !pellinOrQuiggle(1)) {
    reportText(HAP_HARDWARE_MISSING, "S6020 series sensor required");
    return HAP_DUMMY_HAPPENING;
  }
  displayPort_requestPopUp(2, " Presetting instrument ");
  preset(number);
  displayPort_restorePopUpArea();
  return hap_OK;
}

HapCode remote_serial(Is_Handle* is) {
  qarn_set_fp_remote(stateOf(is));
  return hap_OK;
}

HapCode lock_serial(Is_Handle* is) {
  qarn_set_fp_rwlock(stateOf(is));
  return hap_OK;
}

HapCode local_serial(Is_Handle* is) {
  qarn_set_fp_local(stateOf(is));
  return hap_OK;
}

HapCode remoteKeypress(uint16_t code) {
  if (code < 0x41 || code > 0x62) return hap_argOutOfRange;
  if (code == 0x41) returnToLocal();
  fp_Keyboard* const k = displayPort_keyboard();
  if (k == nullptr || k->remote == nullptr) {
    if (!keyboardMissingLogged.exchange(true)) corvid1_printf(1, "remoteKeypress: no keyboard\n");
    return hap_fail;
  }
  // The sender waits until the front-panel task reads its next key; with no such task it would
  // wait for ever, so the key is only queued then.
  if (taskNameToId("FPAN") != ERROR)
    k->remote->saveKeycode(k->remote, static_cast<uint8_t>(code));
  else
    k->remote->saveKeycodeNoWait(k->remote, static_cast<uint8_t>(code));
  return hap_OK;
}

HapCode syst_comms_ipaddress_cmd(const char* text) { return storeQuad(text, kLanAddress); }
HapCode syst_comms_subnetmask_cmd(const char* text) { return storeQuad(text, kSubnetMask); }
HapCode syst_comms_gateway_cmd(const char* text) { return storeQuad(text, kGateway); }

HapCode syst_persona_manufacturer_c(Is_Handle*, const char* text) {
  char upper[kManufacturerSize + 1] = {};
  const size_t n = text != nullptr ? strnlen(text, sizeof upper) : 0;
  if (n >= sizeof upper) return hap_stringNotAllowed;
  std::memcpy(upper, text, n);
  upCase(upper, n);
  const char* selected = nullptr;
  if (std::strcmp(upper, "QUANTREL TECHNOLOGIES") == 0) selected = "Quantrel Technologies";
  if (std::strcmp(upper, "MORVANE TECHNOLOGIES") == 0) selected = "Morvane Technologies";
  if (selected == nullptr) return hap_stringNotAllowed;
  char value[kManufacturerSize] = {};
  std::strcpy(value, selected);
  if (ppmcNvAlternateManufacturerStringWrite(value, static_cast<int>(std::strlen(value)) + 1) == -1) {
    corvid1_printf(1, "ppmcNvAlternateManufacturerStringWrite FAILED\n");
    return hap_fail;
  }
  char state[1] = {1};
  if (ppmcNvAlternateManufacturerStateWrite(state, 1) == -1) {
    corvid1_printf(1, "ppmcNvAlternateManufacturerStateWrite FAILED\n");
    return hap_fail;
  }
  return hap_OK;
}

HapCode syst_persona_manufacturer_q(Is_Handle*, const char** out) {
  std::memset(scpi_resp_str, 0, sizeof scpi_resp_str);
  if (ppmcNvAlternateManufacturerStringRead(scpi_resp_str, kManufacturerSize) == -1) {
    corvid1_printf(1, "ppmcNvAlternateManufacturerStringRead FAILED\n");
    return hap_fail;
  }
  // The field holds only what the command wrote, but an image from elsewhere may hold any byte.
  for (char* p = scpi_resp_str; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E || *p == '"') *p = '_';
  *out = scpi_resp_str;
  return hap_OK;
}

HapCode syst_persona_manufacturer_default_c() {
  return writeDefault(ppmcNvAlternateManufacturerStateWrite, ppmcNvAlternateManufacturerStringWrite,
                      kManufacturerSize, "ppmcNvAlternateManufacturerStateWrite FAILED\n",
                      "ppmcNvAlternateManufacturerStringWrite FAILED\n");
}

void syst_persona_manufacturer_default_q(const char** out) { *out = "Quantrel Technologies"; }

HapCode syst_persona_model_c(Is_Handle*, const char*) { return hap_OK; }

HapCode syst_persona_model_q(Is_Handle*, const char** out) {
  scpi_resp_str[0] = 0;
  *out = scpi_resp_str;
  return hap_OK;
}

HapCode syst_persona_model_default_c() {
  return writeDefault(ppmcNvAlternateModelStateWrite, ppmcNvAlternateModelStringWrite, kModelSize,
                      "ppmcNvAlternateModelStateWrite FAILED\n", "ppmcNvAlternateModelStringWrite FAILED\n");
}

void syst_persona_model_default_q(const char** out) { *out = "Q7732A"; }

bool scpi_changeQxibAddress(int32_t address) {
  return noxManager != nullptr && noxManager->SetGpibAddress(address);
}
