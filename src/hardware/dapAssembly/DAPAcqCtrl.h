// The sample-acquisition side of one acquisition board's FPGA: run and stop, the sample link and
// test source, decimation, the two acquisition buffers, trigger qualification, pre- and
// post-trigger counts, meter auto-range, raw min/max capture and hold, gain/offset correction,
// the auto-zero of the auto-zeroing sensor family, DSP go and the CCDF capture.
//
// Every register access runs under the board's hardware lock. Stored values are the last ones
// given (before the halving for meter auto-range); setters clamp to the field's range.
#pragma once
#include "platform/vxtypes.h"

class DAPAssembly;
class AddressHandle;

class DAPAcqCtrl {
 public:
  explicit DAPAcqCtrl(DAPAssembly* assembly);

  void Initialise();
  void Reset();
  void Stop();
  void Run();
  void SetLinkEnable(bool on);
  bool GetLinkEnable();
  void SetTestSrcEnable(bool on);
  bool GetTestSrcEnable();
  void SetSamplingRate(float rate) { sampleRate = rate; }
  float GetSamplingRate() const { return sampleRate; }
  bool SetDecimation(unsigned short factor, bool randomised);
  unsigned short GetDecimation() const { return decimation; }
  bool GetRandomisedDecimation();
  bool SetAcqBuffStart(unsigned char buffer);
  bool SetAcqBaseAddr(unsigned long address, unsigned char buffer);
  unsigned long GetAcqBaseAddr(unsigned char buffer) const { return buffer < 2 ? baseAddr[buffer] : 0; }
  bool SetAcqCtrl(unsigned char stop, unsigned char backToZero, unsigned char buffer);
  bool SetQualCount(unsigned long count);
  unsigned long GetQualCount() const { return qualCount; }
  double GetQualTime() const;
  void SetPreTrigCount(unsigned long count);
  unsigned long GetPreTrigCount() const { return preTrigCount; }
  void SetPostTrigCount(unsigned long count);
  unsigned long GetPostTrigCount() const { return postTrigCount; }
  bool SetAcqSize(unsigned long size, unsigned char buffer);
  unsigned long GetAcqSize(unsigned char buffer) const { return buffer < 2 ? acqSize[buffer] : 0; }
  unsigned char ReadPostTrigDone();
  unsigned long ReadAcqnFifo();
  bool SetMeterAutoRange(bool on);
  bool GetMeterAutoRange() const { return meterAutoRange != 0; }
  void GetCapRawMinValue(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer);
  void GetCapRawMaxValue(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer);
  void ResetMinMaxHold();
  void GetRawMinHold(unsigned short* value, bool* rangeFlag, bool* gainFlag);
  void GetRawMaxHold(unsigned short* value, bool* rangeFlag, bool* gainFlag);
  void EnableGainOffsetCorr(bool on);
  void SetGainOffsetCorr(float gain, unsigned long hiGainOffset, unsigned long loGainOffset);
  bool GetGainOffsetCorrEnable();
  void enableQuiggleAutoZero(unsigned long length, unsigned long holdoff);
  void disableQuiggleAutoZero();
  void SetDSPGoEnable(bool on);
  bool GetDSPGoEnable();
  unsigned long GetFPGASampleLoss() const { return gainOffsetCorr ? 4 : 0; }
  unsigned long GetDSPSampleGain() const { return gainOffsetCorr ? 2 : 0; }
  unsigned long GetFPGAPostFillSpill() const { return qualCount + 12; }
  void SetCCDFCaptureSize(unsigned long samples);
  void SetCCDFRange(unsigned long range);
  void SetCCDFContinuous(bool on);
  void SetCCDFEnable(bool on);
  void GetCCDFStatus(bool& overflow, bool& complete);
  unsigned long GetCCDFSamplesCounted();
  unsigned long GetPulseWidthCount();
  // `bytes` / 4 words of the CCDF window, one per destination element; without the lock.
  void GetCCDFHistogramData(unsigned long* destination, unsigned long bytes);

 private:
  AddressHandle* Field(const char* key);
  AddressHandle* BufferField(unsigned char buffer, int index);
  void Write(const char* key, UINT32 value);
  UINT32 Read(const char* key);
  bool ReadsOne(AddressHandle* h);
  void ReadMinMax(unsigned short* value, bool* rangeFlag, bool* gainFlag, unsigned char buffer, int first);
  void ReadHold(const char* key, unsigned short* value, bool* rangeFlag, bool* gainFlag);

  DAPAssembly* assembly;
  unsigned long baseAddr[2] = {0, 0};
  unsigned long qualCount = 0;
  unsigned long preTrigCount = 0, postTrigCount = 0;
  unsigned long acqSize[2] = {0, 0};
  unsigned short decimation = 0;
  float sampleRate = 1e8f;
  UINT32 meterAutoRange = 1;
  UINT32 gainOffsetCorr = 0;
};
