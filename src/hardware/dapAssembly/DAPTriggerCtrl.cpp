#include "src/hardware/dapAssembly/DAPTriggerCtrl.h"

#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <algorithm>

namespace {
class BoardLock {
 public:
  explicit BoardLock(DAPAssembly* a) : a_(a) { a_->Lock(); }
  ~BoardLock() { a_->Unlock(); }
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

 private:
  DAPAssembly* a_;
};

constexpr const char* kUpperFields[4] = {"trigger_hi_gain_upper_level", "trigger_lo_gain_upper_level",
                                         "trigger_sens_upper_hi_gain_upper_level",
                                         "trigger_sens_upper_lo_gain_upper_level"};
constexpr const char* kLowerFields[4] = {"trigger_hi_gain_lower_level", "trigger_lo_gain_lower_level",
                                         "trigger_sens_upper_hi_gain_lower_level",
                                         "trigger_sens_upper_lo_gain_lower_level"};

short clampCode(short code) { return std::clamp<short>(code, -8192, 8191); }
}  // namespace

DAPTriggerCtrl::DAPTriggerCtrl(DAPAssembly* a) : assembly(a) {
  Stop();
  std::fill(std::begin(upper), std::end(upper), UINT16{0});
  std::fill(std::begin(lower), std::end(lower), UINT16{0});
  SetType(1);
  SetHiGainSwitchThreshold(0x1FDF);
  SetLowGainSwitchThreshold(0x1FDE);
}

void DAPTriggerCtrl::Write(const char* key, UINT32 value) {
  if (AddressHandle* h = assembly->GetField(key)) h->Write(value);
}

bool DAPTriggerCtrl::ReadsOne(const char* key) {
  UINT8 v = 0;
  if (AddressHandle* h = assembly->GetField(key)) h->Read(v);
  return v == 1;
}

void DAPTriggerCtrl::Run() {
  BoardLock l(assembly);
  Write("run_trigger", 0);
  Write("run_trigger", 1);
}

void DAPTriggerCtrl::Stop() {
  BoardLock l(assembly);
  Write("run_trigger", 0);
}

bool DAPTriggerCtrl::GetRunTrig() {
  BoardLock l(assembly);
  return ReadsOne("run_trigger");
}

bool DAPTriggerCtrl::SetType(TriggerType t) {
  type = t;
  BoardLock l(assembly);
  Write("trig_mode", t);
  return true;
}

bool DAPTriggerCtrl::SetSlope(_SysTriggerSlope s) {
  if (s != 0 && s != 1) return false;
  slope = s;
  BoardLock l(assembly);
  Write("trig_edge", s);
  return true;
}

bool DAPTriggerCtrl::SetHoldoffDuration(double seconds) {
  seconds = std::clamp(seconds, 0.0, 1.0);
  holdoff = seconds;
  const UINT32 ticks = static_cast<UINT32>(static_cast<float>(seconds * 1e8 / 2.0));
  BoardLock l(assembly);
  Write("trigger_holdoff", ticks);
  return true;
}

bool DAPTriggerCtrl::SetTrigBuffStart(unsigned char buffer) {
  buffer = std::min<unsigned char>(buffer, 1);
  buffStart = buffer;
  BoardLock l(assembly);
  Write("trig_buffer_start", buffer);
  return true;
}

bool DAPTriggerCtrl::SetHiGainSwitchThreshold(short code) {
  hiGainThreshold = clampCode(code);
  BoardLock l(assembly);
  Write("upper_gain_switching_threshold", UINT32(UINT16(hiGainThreshold)));
  return true;
}

bool DAPTriggerCtrl::SetLowGainSwitchThreshold(short code) {
  loGainThreshold = clampCode(code);
  BoardLock l(assembly);
  Write("lower_gain_switching_threshold", UINT32(UINT16(loGainThreshold)));
  return true;
}

bool DAPTriggerCtrl::SetTriggerLevels(short u1, short u2, short u3, short u4, short l1, short l2, short l3, short l4) {
  const short u[4] = {u1, u2, u3, u4}, lo[4] = {l1, l2, l3, l4};
  for (int i = 0; i < 4; ++i) {
    upper[i] = UINT16(u[i]) & 0x3FFF;
    lower[i] = UINT16(lo[i]) & 0x3FFF;
    if (upper[i] == lower[i]) {
      if (upper[i] == 0x1FFF) --lower[i];
      else ++upper[i];
    }
  }
  BoardLock l(assembly);
  for (int i = 0; i < 4; ++i)
    if (AddressHandle* h = assembly->GetField(kUpperFields[i])) h->Write(upper[i]);
  for (int i = 0; i < 4; ++i)
    if (AddressHandle* h = assembly->GetField(kLowerFields[i])) h->Write(lower[i]);
  return true;
}

void DAPTriggerCtrl::GetUpperTriggerLevels(short* hi, short* lo, short* upperHi, short* upperLo) const {
  *hi = short(upper[0]);
  *lo = short(upper[1]);
  *upperHi = short(upper[2]);
  *upperLo = short(upper[3]);
}

void DAPTriggerCtrl::GetLowerTriggerLevels(short* hi, short* lo, short* upperHi, short* upperLo) const {
  *hi = short(lower[0]);
  *lo = short(lower[1]);
  *upperHi = short(lower[2]);
  *upperLo = short(lower[3]);
}

void DAPTriggerCtrl::SetTriggerMaster(bool master) {
  BoardLock l(assembly);
  Write("trig_master", master ? 1 : 0);
}

bool DAPTriggerCtrl::GetTriggerMaster() {
  BoardLock l(assembly);
  return ReadsOne("trig_master");
}

void DAPTriggerCtrl::setPellinRanging(UINT32 range) {
  BoardLock l(assembly);
  Write("pellin_auto", range == 0 ? 1 : 0);
  Write("pellin_range", range == 0 || range == 1 ? 0 : 1);
}

void DAPTriggerCtrl::setPellinRangeBitOuput(bool on) {
  BoardLock l(assembly);
  Write("pellin_output", on ? 1 : 0);
}

bool DAPTriggerCtrl::getPellinAutoRangeEnabled() {
  UINT32 v = 0;
  if (AddressHandle* h = assembly->GetField("pellin_auto")) h->Read(v);
  return v == 1;
}

void DAPTriggerCtrl::setPellinSensorRangePreSwitchTime(unsigned short toHigh, unsigned short toLow) {
  BoardLock l(assembly);
  Write("pellin_pre_switching_time_to_high", toHigh);
  Write("pellin_pre_switching_time_to_low", toLow);
}

void DAPTriggerCtrl::setPellinSensorRangeHoldoffTime(unsigned short time) {
  BoardLock l(assembly);
  Write("pellin_switching_holdoff_time", time);
}

void DAPTriggerCtrl::setPellinSensorRangeFreezeTime(unsigned short time) {
  BoardLock l(assembly);
  Write("pellin_switching_freeze_time", time);
}

void DAPTriggerCtrl::setPellinSensorRangeThresholds(short upperCode, short lowerCode) {
  BoardLock l(assembly);
  Write("pellin_upper_switching_threshold", UINT32(int(upperCode)) & 0x3FFF);
  Write("pellin_lower_switching_threshold", UINT32(int(lowerCode)) & 0x3FFF);
}

void DAPTriggerCtrl::SetContinuous(bool on) {
  continuous = on ? 1 : 0;
  BoardLock l(assembly);
  Write("trig_buf_cont", continuous);
}

void DAPTriggerCtrl::SetPulseTrigOn(bool on) {
  pulseTrig = on ? 1 : 0;
  BoardLock l(assembly);
  Write("trig_pulse", pulseTrig);
}
