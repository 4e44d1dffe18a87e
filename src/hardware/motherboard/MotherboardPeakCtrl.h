// One channel's peak measurement path on the motherboard: the calibration and temperature ADCs,
// the calibration, input-offset and gain DACs, the two-range sensor's gain DACs, the CW isolation
// DAC and the meter latch.
//
// The ADC lock (a FIFO mutex) serialises whole ADC reads on the channel; readCalADC also locks
// preemption while it busy-waits. The DAC and latch operations take no lock.
#pragma once
#include <memory>

#include "platform/semaphores.h"
#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"

// DACs reported by GetDACValue.
enum DAC_t : INT32 { CAL_DAC = 0, INPUT_OFFSET_DAC = 1, LOW_GAIN_DAC = 2, HIGH_GAIN_DAC = 3 };

class MotherboardPeakCtrl {
 public:
  // Routes of the calibration DAC (meter latch bits 0x02, 0x04, 0x08, 0x80).
  enum MotherboardCALRoute : INT32 {
    CAL_ROUTE_MEASURE = 0,
    CAL_ROUTE_ZERO = 1,
    CAL_ROUTE_PEAK_RATIO = 2,
    CAL_ROUTE_3 = 3,
    CAL_ROUTE_TEMP_ADC_CAL = 4
  };

  // Offsets from the FPGA base of the ADC block, the DAC block, the meter latch and the second
  // DAC block. Restarts the temperature ADC, then the calibration ADC.
  MotherboardPeakCtrl(UINT32 adc, UINT32 dac, UINT32 latch, UINT32 dac2);
  virtual ~MotherboardPeakCtrl();
  MotherboardPeakCtrl(const MotherboardPeakCtrl&) = delete;
  MotherboardPeakCtrl& operator=(const MotherboardPeakCtrl&) = delete;

  // Average of `count` readings (at least one) as a fraction of full scale. Never fails: a
  // converter that reports no data is logged, restarted and read as it is.
  float readCalADC(int count);
  float readTempADC(int count);

  void startCalADC();
  void restartCalADC();
  bool calADCDataAvailable();
  void startTempADC();
  void restartTempADC();
  bool tempADCDataAvailable();

  // Store the value as the DAC's last value, write it, wait 30 us.
  void setCalDAC(UINT16 value);
  void setInputOffsetDAC(UINT16 value);
  void setLowGainDAC(UINT16 value);
  void setHighGainDAC(UINT16 value);
  // The last value written since start-up (0 before the first write); 0xFFFF for another DAC.
  UINT16 GetDACValue(DAC_t dac);

  void setPellinLowGainDAC(UINT16 value);
  void setPellinHighGainDAC(UINT16 value);
  void setCWIsolationDAC(UINT16 value);
  bool readDACWriteStat();

  void setMeterLatch(int value);
  UINT16 getMeterLatch();
  void mainsRejectLatch(bool on);
  void setDACAmpN(bool on);
  void setDACSens(bool on);
  void calDacConnect(bool connect);  // inverted: bit 0x08 clear connects
  void spareSwitchBit(bool on);
  void zeroTempADCMeter(bool on);    // inverted
  void sensPwrLatch(bool on);        // inverted: bit 0x40 clear powers the sensor
  void zeroMeter(bool on);
  // A route above 4 changes no bit but still writes the latch.
  void setCalDACRoute(MotherboardCALRoute route);

  void adcLock();
  void adcUnlock();

  // One converter result as a fraction of full scale (R / 2^31, truncated to 24 bits).
  static float ConvertADCResult(UINT16 high, UINT16 low);

 private:
  struct Converter {
    std::unique_ptr<MemMapAddress> highAddr, lowAddr, controlAddr, statusAddr;
    std::unique_ptr<PassThruAddressHandle<UINT16>> high, low;
    std::unique_ptr<MaskedAddressHandle<UINT16>> start, restart, available, code;
  };
  void buildConverter(Converter& c, UINT32 offset);
  void restart(Converter& c);
  bool available(Converter& c);
  UINT16 statusCode(Converter& c);
  float read(Converter& c, int count, bool calibration);
  void setLatchBit(int mask, bool set);

  Converter cal_;
  Converter temp_;
  std::unique_ptr<MemMapAddress> dacAddr_[4], latchAddr_, dac2Addr_[3], dacStatAddr_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> dac_[4];
  std::unique_ptr<PassThruAddressHandle<UINT16>> latch_, dac2_[3];
  std::unique_ptr<MaskedAddressHandle<UINT16>> dacStat_;
  SEM_ID adcSem_;
  int latchShadow_ = 0;
  UINT16 dacValue_[4] = {0, 0, 0, 0};
};
