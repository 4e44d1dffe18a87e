// Service commands under DIAGnostic: the debug-log threshold and the internal happenings, the
// SCPI traffic trace, the diagnostic help headers, the boot parameters of the host board, the
// sensor's control latch and EEPROM, and the self-test mode commands.
//
// Boot-parameter writes answer hap_fail when the NVRAM layer refuses them (a blank, control
// character, ':' or '(' in a name, or a failed write); the stored line is then unchanged. The
// password is stored as the boot line's digest and its query answers only whether one is set.
// Reply texts live in buffers of the calling connection task.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/LanManager.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/common/Reporter.h"
#include "src/diag/diag_debug.h"
#include "src/diag/diag_misc.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"

namespace {

// Log-level mnemonics in their enumeration order and the threshold each sets.
enum LogMnemonic : int32_t { LOG_ALL, LOG_NONE, LOG_FATAL, LOG_FAULT, LOG_WARNING, LOG_INFO, LOG_DEBUG };
constexpr int kThresholdOf[] = {4, 0, 0, 1, 2, 3, 4};

constexpr char kPasswordMask[] = "********";
constexpr HapCode kFail = hap_fail;

thread_local char hostIpText[16];

BootParamsCtrl* bootParams(LanManager* lan) {
  if (lan == nullptr) lan = lanManager;
  return lan != nullptr ? lan->GetBootParamsCtrlHandle() : nullptr;
}

HapCode written(int result) { return result == 0 ? hap_OK : hap_fail; }

HapCode answerText(const char* text, const char** out) {
  *out = text != nullptr ? text : "";
  return hap_OK;
}

// Four decimal groups of 0 to 255 joined by dots, nothing else.
bool dottedQuad(const char* text) {
  if (text == nullptr) return false;
  for (int group = 0; group < 4; ++group) {
    if (group > 0 && *text++ != '.') return false;
    int digits = 0, value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)) && digits < 4) {
      value = value * 10 + (*text++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
  }
  return *text == 0;
}

// Channel n's sensor of kind 1 (W-series): refused for another suffix or an absent channel.
HapCode wSeriesControl(const Nox_IntAlignStruct* sfx, SensorControl** out) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2 || channels[suffix - 1] == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  sensor* s = channels[suffix - 1]->sensorRecord;
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM || s->control == nullptr) return hap_fail;
  *out = s->control;
  return hap_OK;
}

// The motherboard's sensor EEPROM of channel A (suffix 1) or B (any other suffix).
EEPROMDrv* sensorEeprom(HardwareManager* hw, const Nox_IntAlignStruct* sfx) {
  if (hw == nullptr) hw = hwManager;
  auto* mb = hw != nullptr ? dynamic_cast<MotherboardAssembly*>(hw->GetHardware(HardwareManager::MOTHERBOARD)) : nullptr;
  if (mb == nullptr) return nullptr;
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  return suffix == 1 ? mb->GetChASensEEPROMCtrl() : mb->GetChBSensEEPROMCtrl();
}

}  // namespace

HapCode DiagDebugLogLevelCmd(int32_t level) {
  if (level < LOG_ALL || level > LOG_DEBUG) return hap_illegalParmValue;
  SetC1PrintfLogThresholdLevel(kThresholdOf[level]);
  return hap_OK;
}

HapCode DiagDebugLogLevelQuery(int32_t* out) {
  const int threshold = GetC1PrintfLogThresholdLevel();
  if (threshold < 0 || threshold > 4) return hap_fail;
  *out = LOG_FATAL + threshold;
  return hap_OK;
}

HapCode DiagDebugHappeningsCmd(uint8_t on) {
  return on ? Reporter::EnableInternalHappenings() : Reporter::DisableInternalHappenings();
}

HapCode DiagDebugMsgQListQuery(uint8_t, Se_DataType, uint8_t* out) {
  *out = 1;
  return hap_OK;
}

HapCode DiagDebugMsgQLogLevelCmd(const char*, int32_t) { return hap_OK; }

// No queue keeps a level of its own: every queue answers the global threshold.
HapCode DiagDebugMsgQLogLevelQuery(const char*, int32_t* out) { return DiagDebugLogLevelQuery(out); }

HapCode DiagDebugMemMgrHciCmd(uint8_t) { return hap_OK; }

HapCode DiagSCPIDebugCmd(uint8_t on) {
  if (noxManager == nullptr) return hap_fail;
  noxManager->ScpiDebugCtrl(on != 0);
  return hap_OK;
}

// The engine's selected-headers formatter lists the headers that match the pattern.
HapCode DiagHelpHeadersQuery(Nox_Block* response) { return diag_helpHeaders(response); }

HapCode DiagBootParHostNameCmd(LanManager* lan, const char* name) {
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetHostName(name)) : kFail;
}
HapCode DiagBootParHostNameQuery(LanManager* lan, const char** out) {
  BootParamsCtrl* b = bootParams(lan);
  return answerText(b != nullptr ? b->GetHostName() : nullptr, out);
}

HapCode DiagBootParHostIPCmd(LanManager* lan, const char* text) {
  if (!dottedQuad(text)) return hap_illegalParmValue;
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetHostIPAddress(LanManager::IpAddrStringToInt(text))) : kFail;
}
HapCode DiagBootParHostIPQuery(LanManager* lan, const char** out) {
  BootParamsCtrl* b = bootParams(lan);
  LanManager::IpAddrIntToString(b != nullptr ? b->GetHostIPAddress() : 0, hostIpText);
  return answerText(hostIpText, out);
}

HapCode DiagBootParUserNameCmd(LanManager* lan, const char* name) {
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetUserName(name)) : kFail;
}
HapCode DiagBootParUserNameQuery(LanManager* lan, const char** out) {
  BootParamsCtrl* b = bootParams(lan);
  return answerText(b != nullptr ? b->GetUserName() : nullptr, out);
}

HapCode DiagBootParPasswordCmd(LanManager* lan, const char* password) {
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetPassword(password)) : kFail;
}
// The stored form is read only to tell whether a password is set.
HapCode DiagBootParPasswordQuery(LanManager* lan, const char** out) {
  BootParamsCtrl* b = bootParams(lan);
  const char* stored = b != nullptr ? b->GetPassword() : nullptr;
  return answerText(stored != nullptr && *stored != 0 ? kPasswordMask : "", out);
}

HapCode DiagBootParFileNameCmd(LanManager* lan, const char* name) {
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetFileName(name)) : kFail;
}
HapCode DiagBootParFileNameQuery(LanManager* lan, const char** out) {
  BootParamsCtrl* b = bootParams(lan);
  return answerText(b != nullptr ? b->GetFileName() : nullptr, out);
}

HapCode DiagBootParFlagsCmd(LanManager* lan, uint32_t flags) {
  BootParamsCtrl* b = bootParams(lan);
  return b != nullptr ? written(b->SetFlags(static_cast<int>(flags))) : kFail;
}
HapCode DiagBootParFlagsQuery(LanManager* lan, uint32_t* out) {
  BootParamsCtrl* b = bootParams(lan);
  *out = b != nullptr ? static_cast<uint32_t>(b->GetFlags()) : 0;
  return hap_OK;
}

HapCode DiagSensXpandReadQuery(HardwareManager*, const Nox_IntAlignStruct* sfx, uint8_t* out) {
  SensorControl* control = nullptr;
  if (const HapCode h = wSeriesControl(sfx, &control); h != hap_OK) return h;
  control->getSensorLatch(out);
  return hap_OK;
}

HapCode DiagSensXpandWriteCmd(HardwareManager*, const Nox_IntAlignStruct* sfx, uint8_t value) {
  SensorControl* control = nullptr;
  if (const HapCode h = wSeriesControl(sfx, &control); h != hap_OK) return h;
  return control->setSensorLatch(value) != 0 ? HapCode(hap_OK) : kFail;
}

HapCode DiagSensEepromReadQuery(HardwareManager* hw, const Nox_IntAlignStruct* sfx, uint16_t address, uint8_t* out) {
  EEPROMDrv* eeprom = sensorEeprom(hw, sfx);
  if (eeprom == nullptr) return HAP_HARDWARE_MISSING;
  if (address >= eeprom->ChipSize()) return hap_illegalParmValue;
  unsigned char byte = 0;
  if (!eeprom->Read(&byte, address, 1)) return hap_fail;
  diag_debugPrint("Read: %x\n", byte);
  *out = byte;
  return hap_OK;
}

HapCode DiagSensEepromWriteCmd(HardwareManager* hw, const Nox_IntAlignStruct* sfx, uint8_t value, uint16_t address) {
  EEPROMDrv* eeprom = sensorEeprom(hw, sfx);
  if (eeprom == nullptr) return HAP_HARDWARE_MISSING;
  if (address >= eeprom->ChipSize()) return hap_illegalParmValue;
  return eeprom->Write(value, address) ? HapCode(hap_OK) : kFail;
}

HapCode DiagSelfTestModeCmd() {
  corvid1_printf(4, "DiagSelfTestModeCmd\n");
  return hap_OK;
}

HapCode DiagSelfTestEndCmd() {
  corvid1_printf(4, "DiagSelfTestEndCmd\n");
  return hap_OK;
}

HapCode DiagSelfTestPPMCSelfTestQuery(HardwareManager* hw, int32_t* out) {
  corvid1_printf(4, "DiagSelfTestPPMCSelfTestQuery\n");
  if (hw == nullptr) hw = hwManager;
  auto* host = hw != nullptr ? dynamic_cast<HostProcessorAssembly*>(hw->GetHardware(HardwareManager::HOST)) : nullptr;
  if (host == nullptr) return HAP_HARDWARE_MISSING;
  unsigned long word = 0;
  host->SelfTestInfo(&word);
  if (word != 0)
    corvid1_printf(1, "DiagSelfTestPPMCSelfTestQuery: On-chip RAM summary word non-zero: 0x%08X.\n",
                   static_cast<unsigned>(word));
  *out = static_cast<int32_t>(word);
  return hap_OK;
}

HapCode RemoteResultsFormatDefBlockFloat32() {
  corvid1_printf(4, "RemoteResultsFormatDefBlockFloat32\n");
  return hap_OK;
}

HapCode RemoteResultsBuildDefBlockFloat32() {
  corvid1_printf(4, "RemoteResultsBuildDefBlockFloat32\n");
  return hap_OK;
}
