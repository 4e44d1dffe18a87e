#include "src/hardware/dapAssembly/DAPAcqCtrl.h"

#include "platform/bus.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Indexes into one buffer block's handles (the register map's buffer rows).
enum BufferField {
  STOP_ACQUIRE = 0, BACK_TO_ZERO = 1, BASE_ADDRESS = 2, SIZE = 3,
  MIN_RANGE = 7, MIN_GAIN = 8, MIN_VALUE = 9, PEAK_RANGE = 10, PEAK_GAIN = 11, PEAK_VALUE = 12
};

// Holds the board's hardware lock for a scope.
class BoardLock {
 public:
  explicit BoardLock(DAPAssembly* a) : a_(a) { a_->Lock(); }
  ~BoardLock() { a_->Unlock(); }
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

 private:
  DAPAssembly* a_;
};
}  // namespace

DAPAcqCtrl::DAPAcqCtrl(DAPAssembly* a) : assembly(a) {
  SetAcqBuffStart(0);
  SetQualCount(2);
  SetAcqCtrl(1, 0, 0);
  SetAcqCtrl(1, 1, 1);
  SetAcqBaseAddr(0, 0);
  SetAcqBaseAddr(0, 1);
  SetDecimation(0, false);
  SetDSPGoEnable(true);
}

AddressHandle* DAPAcqCtrl::Field(const char* key) { return assembly->GetField(key); }

AddressHandle* DAPAcqCtrl::BufferField(unsigned char buffer, int index) { return assembly->GetBufferField(buffer, index); }

void DAPAcqCtrl::Write(const char* key, UINT32 value) {
  if (AddressHandle* h = Field(key)) h->Write(value);
}

UINT32 DAPAcqCtrl::Read(const char* key) {
  UINT32 v = 0;
  if (AddressHandle* h = Field(key)) h->Read(v);
  return v;
}

bool DAPAcqCtrl::ReadsOne(AddressHandle* h) {
  UINT8 v = 0;
  if (h) h->Read(v);
  return v == 1;
}

void DAPAcqCtrl::Initialise() { Stop(); }

void DAPAcqCtrl::Reset() { Stop(); }

void DAPAcqCtrl::Stop() {
  BoardLock l(assembly);
  Write("run_acquire", 0);
}

void DAPAcqCtrl::Run() {
  BoardLock l(assembly);
  Write("run_acquire", 0);
  Write("run_acquire", 1);
}

void DAPAcqCtrl::SetLinkEnable(bool on) {
  BoardLock l(assembly);
  assembly->WriteControlField("Acq Link Enable Cmd", on ? 1 : 0);
}

bool DAPAcqCtrl::GetLinkEnable() {
  BoardLock l(assembly);
  return Read("Acq Link Enable Cmd") == 1;
}

void DAPAcqCtrl::SetTestSrcEnable(bool on) {
  BoardLock l(assembly);
  Write("test_data", on ? 1 : 0);
}

bool DAPAcqCtrl::GetTestSrcEnable() {
  BoardLock l(assembly);
  return ReadsOne(Field("test_data"));
}

bool DAPAcqCtrl::SetDecimation(unsigned short factor, bool randomised) {
  factor = std::min<unsigned short>(factor, 1023);
  decimation = factor;
  sampleRate = sampleRate / static_cast<float>(factor + 1);
  BoardLock l(assembly);
  Write("decimate_value", factor);
  Write("randomised", randomised ? 1 : 0);
  return true;
}

bool DAPAcqCtrl::GetRandomisedDecimation() {
  BoardLock l(assembly);
  return ReadsOne(Field("randomised"));
}

bool DAPAcqCtrl::SetAcqBuffStart(unsigned char buffer) {
  if (buffer > 1) return false;
  BoardLock l(assembly);
  Write("trig_buffer_start", buffer);
  return true;
}

bool DAPAcqCtrl::SetAcqBaseAddr(unsigned long address, unsigned char buffer) {
  if (buffer > 1) return true;  // the board has two buffer blocks
  address = std::min<unsigned long>(address, 0xFFFFF);
  baseAddr[buffer] = address;
  BoardLock l(assembly);
  if (AddressHandle* h = BufferField(buffer, BASE_ADDRESS)) h->Write(UINT32(address));
  return true;
}

bool DAPAcqCtrl::SetAcqCtrl(unsigned char stop, unsigned char backToZero, unsigned char buffer) {
  if (buffer > 1) return true;
  BoardLock l(assembly);
  if (AddressHandle* h = BufferField(buffer, STOP_ACQUIRE)) h->Write(UINT32(stop != 0));
  if (AddressHandle* h = BufferField(buffer, BACK_TO_ZERO)) h->Write(UINT32(backToZero != 0));
  return true;
}

bool DAPAcqCtrl::SetQualCount(unsigned long count) {
  count = count == 0 ? 1 : std::min<unsigned long>(count, 0xFFFFF);
  qualCount = count;
  BoardLock l(assembly);
  Write("trig_qual_time", UINT32(count));
  return true;
}

double DAPAcqCtrl::GetQualTime() const { return double(static_cast<float>(qualCount) / sampleRate); }

void DAPAcqCtrl::SetPreTrigCount(unsigned long count) {
  count = std::min<unsigned long>(count, 0x1FFFFE);
  preTrigCount = count;
  if (meterAutoRange) count = (count + 1) / 2;
  BoardLock l(assembly);
  Write("pre_fill", UINT32(count));  // the field keeps 20 bits
}

void DAPAcqCtrl::SetPostTrigCount(unsigned long count) {
  postTrigCount = count;
  if (meterAutoRange) count = (count + 1) / 2;
  BoardLock l(assembly);
  Write("post_fill", UINT32(count));
}

bool DAPAcqCtrl::SetAcqSize(unsigned long size, unsigned char buffer) {
  if (size > 0x200000 || buffer > 1) return false;
  acqSize[buffer] = size;
  if (buffer + 1 < 2) acqSize[buffer + 1] = size;
  unsigned long n = size;
  if (meterAutoRange) n = (n + 1) / 2;
  n += GetFPGAPostFillSpill() / 2;
  n = std::min<unsigned long>(n, 0x100000);
  BoardLock l(assembly);
  if (AddressHandle* h = BufferField(buffer, SIZE)) h->Write(UINT32(n - 1));
  if (AddressHandle* h = BufferField(UINT8(buffer + 1), SIZE)) h->Write(UINT32(n - 1));
  return true;
}

unsigned char DAPAcqCtrl::ReadPostTrigDone() {
  BoardLock l(assembly);
  return UINT8(Read("captured"));
}

unsigned long DAPAcqCtrl::ReadAcqnFifo() {
  BoardLock l(assembly);
  return Read("acquisition fifo");
}

bool DAPAcqCtrl::SetMeterAutoRange(bool on) {
  const UINT32 old = meterAutoRange;
  meterAutoRange = on ? 1 : 0;
  if (old != meterAutoRange) {
    SetPreTrigCount(GetPreTrigCount());
    SetPostTrigCount(GetPostTrigCount());
    SetAcqSize(GetAcqSize(0), 0);
  }
  BoardLock l(assembly);
  Write("cal_data", on ? 0 : 1);
  return true;
}

void DAPAcqCtrl::ReadMinMax(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer, int first) {
  if (buffer > 1) return;
  BoardLock l(assembly);
  UINT32 v = 0;
  if (AddressHandle* h = BufferField(buffer, first + 2)) h->Read(v);
  *value = UINT16(v);
  *rangeFlag = ReadsOne(BufferField(buffer, first));
  *gainFlag = ReadsOne(BufferField(buffer, first + 1));
}

void DAPAcqCtrl::GetCapRawMinValue(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer) {
  ReadMinMax(value, rangeFlag, gainFlag, buffer, MIN_RANGE);
}

void DAPAcqCtrl::GetCapRawMaxValue(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer) {
  ReadMinMax(value, rangeFlag, gainFlag, buffer, PEAK_RANGE);
}

void DAPAcqCtrl::ResetMinMaxHold() {
  BoardLock l(assembly);
  Write("get_processor_minmax", 0);
}

void DAPAcqCtrl::ReadHold(const char* key, unsigned short* value, bool* rangeFlag, bool* gainFlag) {
  BoardLock l(assembly);
  UINT16 v = 0;
  if (AddressHandle* h = Field(key)) h->Read(v);
  *value = v & 0x3FFF;
  *rangeFlag = (v >> 15) & 1;
  *gainFlag = (v >> 14) & 1;
}

void DAPAcqCtrl::GetRawMinHold(unsigned short* value, bool* rangeFlag, bool* gainFlag) {
  ReadHold("processor_min_value", value, rangeFlag, gainFlag);
}

void DAPAcqCtrl::GetRawMaxHold(unsigned short* value, bool* rangeFlag, bool* gainFlag) {
  ReadHold("processor_peak_value", value, rangeFlag, gainFlag);
}

void DAPAcqCtrl::EnableGainOffsetCorr(bool on) {
  gainOffsetCorr = on ? 1 : 0;
  BoardLock l(assembly);
  Write("multiply_out", on ? 1 : 0);
}

void DAPAcqCtrl::SetGainOffsetCorr(float gain, unsigned long hiGainOffset, unsigned long loGainOffset) {
  double x = 32.0 - double(gain);
  x = x * 65536.0;
  x = double(static_cast<float>(x));
  const UINT32 factor = static_cast<UINT32>(x + 0.5);
  const UINT32 hi = (UINT32(0) - UINT32(hiGainOffset)) >> 5;
  const UINT32 n = UINT32(0) - UINT32(loGainOffset);
  const UINT64 p = UINT64(n) * UINT64(UINT32(factor * 1024u));
  const UINT32 lo = n - UINT32(p >> 31);
  BoardLock l(assembly);
  Write("lo_gain_multiply_factor", factor);
  Write("output_lo_gain_offset", lo);
  Write("output_hi_gain_offset", hi);
}

bool DAPAcqCtrl::GetGainOffsetCorrEnable() {
  BoardLock l(assembly);
  return ReadsOne(Field("multiply_out"));
}

void DAPAcqCtrl::enableQuiggleAutoZero(unsigned long length, unsigned long holdoff) {
  BoardLock l(assembly);
  Write("quigglez_length", UINT32(length));
  Write("quigglez_holdoff", UINT32(holdoff));
  Write("quigglez_auto", 1);
}

void DAPAcqCtrl::disableQuiggleAutoZero() {
  BoardLock l(assembly);
  Write("quigglez_auto", 0);
}

void DAPAcqCtrl::SetDSPGoEnable(bool on) {
  BoardLock l(assembly);
  Write("trig_dsp_go_en", on ? 1 : 0);
}

bool DAPAcqCtrl::GetDSPGoEnable() {
  BoardLock l(assembly);
  return ReadsOne(Field("trig_dsp_go_en"));
}

void DAPAcqCtrl::SetCCDFCaptureSize(unsigned long samples) {
  BoardLock l(assembly);
  Write("ccdf_capture_length", UINT32(samples - 1));
}

void DAPAcqCtrl::SetCCDFRange(unsigned long range) {
  BoardLock l(assembly);
  Write("ccdf_range_select", UINT32(range));
}

void DAPAcqCtrl::SetCCDFContinuous(bool on) {
  BoardLock l(assembly);
  Write("ccdf_cont_single", on ? 0 : 1);
}

void DAPAcqCtrl::SetCCDFEnable(bool on) {
  BoardLock l(assembly);
  Write("ccdf_enable", on ? 1 : 0);
}

void DAPAcqCtrl::GetCCDFStatus(bool& overflow, bool& complete) {
  BoardLock l(assembly);
  Write("ccdf_status", 0);
  const UINT32 s = Read("ccdf_status");
  overflow = (s >> 5) & 1;
  complete = s & 1;
}

unsigned long DAPAcqCtrl::GetCCDFSamplesCounted() {
  BoardLock l(assembly);
  return Read("ccdf_samples_captured");
}

unsigned long DAPAcqCtrl::GetPulseWidthCount() {
  BoardLock l(assembly);
  return Read("pulse_width_count");
}

void DAPAcqCtrl::GetCCDFHistogramData(unsigned long* destination, unsigned long bytes) {
  // One burst from the window, then one 32-bit count per element.
  std::vector<UINT32> words(bytes / 4);
  busReadBlock32(assembly->GetCCDFDataAddr(), words.data(), words.size());
  std::copy(words.begin(), words.end(), destination);
}
