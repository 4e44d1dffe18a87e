// Front-panel diagnostics under DIAGnostic:FPANel: one command per function of the panel's
// controller (through the panel driver of hardware assembly 2), the display's message pop-up,
// colour sweep and grid pattern, and the LCD controller's colour look-up table.
//
// Every range is checked before the driver is called; a failing driver operation is logged at
// level 3 and answers hap_fail, with no reply. Text replies are kept per connection task.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/wrappers/wrap_support.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/lcdhal.h"
#include "platform/ticks.h"
#include "src/display/disp.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"


namespace {

constexpr int kMaxCodes = 64;
constexpr int kAnchorLeftTop = 4;

thread_local std::string replyText;

FPD driverOf(HardwareManager* hw) {
  auto* fp = hw != nullptr ? dynamic_cast<FrontPanelIfaceAssembly*>(hw->GetHardware(HardwareManager::FRONT_PANEL))
                           : nullptr;
  return fp != nullptr ? fp->GetFPDrvHandle() : nullptr;
}

HapCode checked(UINT32 result, const char* operation) {
  if (result == 0) return hap_OK;
  corvid1_printf(3, "fpanelDrv->%s() failed\n", operation);
  return hap_fail;
}

// Runs one driver operation: (driver) -> result.
template <class Op>
HapCode run(HardwareManager* hw, const char* operation, Op op) {
  FPD d = driverOf(hw);
  if (d == nullptr) return HAP_HARDWARE_MISSING;
  return checked(op(d), operation);
}

HapCode onOff(HardwareManager* hw, uint8_t on, UINT32 (*fpanelDrv::*enable)(FPD),
              UINT32 (*fpanelDrv::*disable)(FPD), const char* enableName, const char* disableName) {
  return run(hw, on ? enableName : disableName, [&](FPD d) { return on ? (d->*enable)(d) : (d->*disable)(d); });
}

HapCode ranged(HardwareManager* hw, unsigned value, unsigned lo, unsigned hi, const char* operation,
               UINT32 (*op)(FPD, unsigned)) {
  if (value < lo || value > hi) return hap_illegalParmValue;
  return run(hw, operation, [&](FPD d) { return op(d, value); });
}

// The numeric value of a parsed parameter, whatever number type it was parsed as; false when it
// is no number.
bool numberOf(const Scpi_ParmValue* p, double& v) {
  if (p == nullptr || p->kind != se_dtNumber) return false;
  const auto& n = p->data.number;
  switch (p->lead.valueType) {
    case nox_I8: v = n.narrow.i8; return true;
    case nox_U8: v = n.narrow.u8; return true;
    case nox_I16: v = n.narrow.i16; return true;
    case nox_U16: v = n.narrow.u16; return true;
    case nox_I32: v = n.word.i32; return true;
    case nox_U32: v = n.word.u32; return true;
    case nox_F32: v = n.word.f32; return true;
    case nox_F64: v = n.wide.f64; return true;
    case nox_I64: v = double(n.wide.i64); return true;
    case nox_U64: v = double(n.wide.u64); return true;
    default: return false;
  }
}

// The codes after the Boolean (parameter 1 on), skipping positions left out; the first one
// outside lo..hi, or not a whole number, refuses the command.
HapCode collectCodes(const Se_Fop* fop, int lo, int hi, unsigned char* codes, unsigned char& count) {
  count = 0;
  const unsigned n = fop != nullptr && fop->parms != nullptr ? fop->count : 0;
  for (unsigned i = 1; i < n; ++i) {
    const Scpi_ParmValue* p = fop->parms[i];
    if (p == nullptr || p->kind == se_dtDef) continue;  // a position left out
    double v = 0;
    if (!numberOf(p, v) || v != double(int(v)) || v < lo || v > hi || count >= kMaxCodes) return hap_illegalParmValue;
    codes[count++] = static_cast<unsigned char>(v);
  }
  return hap_OK;
}

HapCode codeList(HardwareManager* hw, uint8_t on, const Se_Fop* fop, int hi,
                 UINT32 (*fpanelDrv::*enable)(FPD, FpCodes, unsigned char),
                 UINT32 (*fpanelDrv::*disable)(FPD, FpCodes, unsigned char), const char* enableName,
                 const char* disableName) {
  unsigned char codes[kMaxCodes];
  unsigned char count = 0;
  if (HapCode h = collectCodes(fop, 65, hi, codes, count); h != hap_OK) return h;
  return run(hw, on ? enableName : disableName,
             [&](FPD d) { return on ? (d->*enable)(d, codes, count) : (d->*disable)(d, codes, count); });
}

HapCode textReply(Nox_Block* blk) {
  if (blk != nullptr) *blk = {uint32_t(replyText.size()), reinterpret_cast<const uint8_t*>(replyText.data())};
  return hap_OK;
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char buf[512];
  va_list args;
  va_start(args, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  return std::string(buf, n < 0 ? 0 : n < int(sizeof buf) ? size_t(n) : sizeof buf - 1);
}

// The grid pattern's window; 0 when none is shown. Connections show and end it one at a time.
std::mutex gridLock;
INT16 gridWindow = 0;

// The root of the full-screen windows; 0 before the display object exists.
INT16 screenRoot() { return fpWindows != nullptr ? fpWindows->root : 0; }

}  // namespace

// ---- driver-backed commands ----

HapCode diag_fpan_init_c(HardwareManager* hw) {
  return run(hw, "init", [](FPD d) { return d->init(d); });
}

HapCode diag_fpan_revision_q(HardwareManager* hw, Nox_Block* blk) {
  char text[256] = {};
  const HapCode h = run(hw, "firmwareRevision", [&](FPD d) { return d->firmwareRevision(d, text); });
  if (h != hap_OK) return h;
  replyText = text;
  return textReply(blk);
}

HapCode diag_fpan_key_c(HardwareManager* hw, uint8_t on, const Se_Fop* fop) {
  return codeList(hw, on, fop, 126, &fpanelDrv::enableKey, &fpanelDrv::disableKey, "enableKey", "disableKey");
}

HapCode diag_fpan_key_power_on_q(HardwareManager* hw, uint8_t* out) {
  unsigned char key = 0;
  const HapCode h = run(hw, "powerOnKey", [&](FPD d) { return d->powerOnKey(d, &key); });
  if (h == hap_OK && out != nullptr) *out = key;
  return h;
}

HapCode diag_fpan_key_all_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::enableAllKeys, &fpanelDrv::disableAllKeys, "enableAllKeys", "disableAllKeys");
}

HapCode diag_fpan_key_repeat_rate_c(HardwareManager* hw, uint16_t ms) {
  return ranged(hw, ms, 50, 2550, "keyRepeatRate", [](FPD d, unsigned v) { return d->keyRepeatRate(d, UINT16(v)); });
}

HapCode diag_fpan_key_repeat_delay_c(HardwareManager* hw, uint16_t ms) {
  return ranged(hw, ms, 100, 2550, "keyRepeatDelay", [](FPD d, unsigned v) { return d->keyRepeatDelay(d, UINT16(v)); });
}

HapCode diag_fpan_key_repeat_c(HardwareManager* hw, uint8_t on, const Se_Fop* fop) {
  return codeList(hw, on, fop, 126, &fpanelDrv::enableKeyRepeat, &fpanelDrv::disableKeyRepeat, "enableKeyRepeat",
                  "disableKeyRepeat");
}

HapCode diag_fpan_key_click_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::enableKeyClicks, &fpanelDrv::disableKeyClicks, "enableKeyClicks",
               "disableKeyClicks");
}

HapCode diag_fpan_beep_c(HardwareManager* hw, uint16_t volume, uint16_t ms) {
  if (volume > 60 || ms < 50 || ms > 2550) return hap_illegalParmValue;
  return run(hw, "soundBeeper", [&](FPD d) { return d->soundBeeper(d, volume, ms); });
}

HapCode diag_fpan_rpg_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::enableRpg, &fpanelDrv::disableRpg, "enableRpg", "disableRpg");
}

HapCode diag_fpan_rpg_gate_c(HardwareManager* hw, uint16_t ms) {
  return ranged(hw, ms, 100, 2550, "rpgGateTime", [](FPD d, unsigned v) { return d->rpgGateTime(d, UINT16(v)); });
}

HapCode diag_fpan_rpg_switch_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::enableRpgSwitch, &fpanelDrv::disableRpgSwitch, "enableRpgSwitch",
               "disableRpgSwitch");
}

HapCode diag_fpan_led_c(HardwareManager* hw, uint8_t on, const Se_Fop* fop) {
  return codeList(hw, on, fop, 127, &fpanelDrv::ledOn, &fpanelDrv::ledOff, "ledOn", "ledOff");
}

HapCode diag_fpan_duty_cycle_c(HardwareManager* hw, uint8_t percent) {
  return ranged(hw, percent, 0, 100, "displayDutyCycle",
                [](FPD d, unsigned v) { return d->displayDutyCycle(d, static_cast<unsigned char>(v)); });
}

HapCode diag_fpan_therm_voltage_q(HardwareManager* hw, float* out) {
  float v = 0;
  const HapCode h = run(hw, "displayThermVoltage", [&](FPD d) { return d->displayThermVoltage(d, &v); });
  if (h == hap_OK && out != nullptr) *out = v;
  return h;
}

HapCode diag_fpan_lvds_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::enableLvds, &fpanelDrv::disableLvds, "enableLvds", "disableLvds");
}

HapCode diag_fpan_therm_vcc_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::lcdVccOn, &fpanelDrv::lcdVccOff, "lcdVccOn", "lcdVccOff");
}

HapCode diag_fpan_self_test_q(HardwareManager* hw, Nox_Block* blk) {
  fpanelSelfTestRecord r{};
  const HapCode h = run(hw, "selfTest", [&](FPD d) { return d->selfTest(d, &r); });
  if (h != hap_OK) return h;
  const char* intLogic = r.intLogicResult == 1 ? "PASS" : "FAILED";
  if (r.keypadMatrixPassed != 0) {
    replyText = format("csum = 0x%04X, supply voltage = %2.3fV, A2D ref voltage = %1.3fV, keypad matrix = %s, "
                       "keypad int logic = %s, lvds GP0 = %d",
                       unsigned(r.checksum), double(r.supplyVolts), double(r.refVolts), "PASS", intLogic, r.lvdsGpi0);
  } else {
    const std::string matrix(r.keypadMatrixText, strnlen(r.keypadMatrixText, sizeof r.keypadMatrixText));
    replyText = format("csum = 0x%04X, supply voltage = %2.3fV, A2D ref voltage = %1.3fV, keypad matrix (FAILED) = "
                       "%s, keypad int logic = %s, lvds GP0 = %d",
                       unsigned(r.checksum), double(r.supplyVolts), double(r.refVolts), matrix.c_str(), intLogic,
                       r.lvdsGpi0);
  }
  return textReply(blk);
}

HapCode diag_fpan_error_q(HardwareManager* hw, uint8_t* out) {
  unsigned char status = 0;
  const HapCode h = run(hw, "errorStatus", [&](FPD d) { return d->errorStatus(d, &status); });
  if (h == hap_OK && out != nullptr) *out = status;
  return h;
}

HapCode diag_fpan_backlight_c(HardwareManager* hw, uint8_t on) {
  return onOff(hw, on, &fpanelDrv::backlightOn, &fpanelDrv::backlightOff, "backlightOn", "backlightOff");
}

HapCode diag_fpan_duty_cycle_scale_c(HardwareManager* hw, uint8_t percent) {
  return ranged(hw, percent, 80, 100, "dutyCycleScale",
                [](FPD d, unsigned v) { return d->dutyCycleScale(d, static_cast<unsigned char>(v)); });
}

HapCode diag_fpan_on_time_q(HardwareManager* hw, Nox_Block* blk) {
  fpanelOnTimeRecord r{};
  const HapCode h = run(hw, "onTime", [&](FPD d) { return d->onTime(d, &r); });
  if (h != hap_OK) return h;
  replyText = format("%5d %2d %2d", int(r.hours), int(r.minutes), int(r.seconds));
  return textReply(blk);
}

HapCode diag_fpan_on_time_clear_c(HardwareManager* hw) {
  return run(hw, "clearOnTime", [](FPD d) { return d->clearOnTime(d); });
}

HapCode dfcod_diag_fpan_info_q(HardwareManager* hw, Nox_Block* blk) {
  fpanelInfoRecord r{};
  const HapCode h = run(hw, "readInfo", [&](FPD d) { return d->readInfo(d, &r); });
  if (h != hap_OK) return h;
  auto field = [](const char* f, size_t n) { return std::string(f, strnlen(f, n)); };
  replyText = field(r.field1, sizeof r.field1) + "," + field(r.field2, sizeof r.field2) + "," +
              field(r.serialNumber, sizeof r.serialNumber) + "," + field(r.firmwareRev, sizeof r.firmwareRev);
  return textReply(blk);
}

HapCode fcod_diag_fpan_serial_number_c(HardwareManager* hw, const char* serial) {
  if (serial == nullptr) return hap_illegalParmValue;
  return run(hw, "setSerialNumber", [&](FPD d) { return d->setSerialNumber(d, serial); });
}

HapCode diag_fpan_averaging_c(HardwareManager* hw, uint8_t count) {
  return ranged(hw, count, 1, 64, "diagAveraging",
                [](FPD d, unsigned v) { return d->diagAveraging(d, static_cast<unsigned char>(v)); });
}

HapCode diag_fpan_temperature_q(HardwareManager* hw, float* out) {
  float v = 0;
  const HapCode h = run(hw, "diagTemperature", [&](FPD d) { return d->diagTemperature(d, &v); });
  if (h == hap_OK && out != nullptr) *out = v;
  return h;
}

// ---- display and self-test commands ----

HapCode DiagSelfTestFPMsgSetupCmd(const char* text) {
  requestPopUp(6, text != nullptr ? text : "");
  return hap_OK;
}

HapCode DiagSelfTestFPMsgClearCmd() {
  restorePopUpArea();
  return hap_OK;
}

// The last key code the keypad delivered (0 before any).
HapCode DiagSelfTestFPKeypressQuery(int8_t* out) {
  corvid1_printf(4, "DiagSelfTestFPKeypressQuery\n");
  uint16_t key = 0;
  diag_bist_keyb_key_q(&key);  // the keyboard diagnostics' own query of the last key
  if (out != nullptr) *out = int8_t(key);
  return hap_OK;
}

HapCode DiagSelfTestFPStatusMsgCmd() {
  corvid1_printf(4, "DiagSelfTestFPStatusMsgCmd\n");
  return hap_OK;
}

HapCode DiagSelfTestFPStatusClearCmd() {
  corvid1_printf(4, "DiagSelfTestFPStatusClearCmd\n");
  return hap_OK;
}

// The sweep window covers the screen above the root's other nodes, which show again when it goes.
HapCode DiagSelfTestFPDisplayChangeCmd() {
  corvid1_printf(4, "DiagSelfTestFPDisplayChangeCmd\n");
  const INT16 root = screenRoot();
  if (root <= 0) return hap_OK;
  const INT16 w = sarvek_createWindow(root, 0, 0, 320, 240);
  if (w <= 0) return hap_OK;
  sarvek_show(w);
  sarvek_raise(w);
  for (INT16 colour : {1, 2, 3, 4, 8}) {
    sarvek_background(w, colour);
    sarvek_flushSync();
    taskDelay(sysClkRateGet());
  }
  sarvek_hide(w);
  sarvek_destroyObject(w);
  sarvek_flushSync();
  return hap_OK;
}

HapCode DiagSelfTestFPDisplayGridCmd() {
  std::lock_guard g(gridLock);
  if (gridWindow != 0) return hap_OK;
  const INT16 root = screenRoot();
  if (root <= 0) return hap_OK;
  const INT16 w = sarvek_createWindow(root, 0, 0, 320, 240);
  if (w <= 0) return hap_OK;
  sarvek_pen(w, 8);
  sarvek_background(w, 1);
  sarvek_setAnchor(w, kAnchorLeftTop);
  drawGrid(w, 4, 4, nullptr, nullptr);
  drawVarFrame(w, 1);
  sarvek_show(w);
  sarvek_raise(w);
  sarvek_flushSync();
  gridWindow = w;
  return hap_OK;
}

HapCode DiagSelfTestFPDisplayGridEndCmd() {
  std::lock_guard g(gridLock);
  if (gridWindow == 0) return hap_OK;
  sarvek_hide(gridWindow);
  sarvek_destroyObject(gridWindow);
  sarvek_flushSync();
  gridWindow = 0;
  return hap_OK;
}

HapCode DiagFPDisplayLUTCmd(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  SetLutEntry(index, red, green, blue);
  return hap_OK;
}

HapCode DiagFPDisplayLUTQuery(uint8_t index, uint32_t* out) {
  UINT8 r = 0, g = 0, b = 0;
  GetLutEntry(index, &r, &g, &b);
  if (out != nullptr) *out = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  return hap_OK;
}
