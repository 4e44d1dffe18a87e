// The motherboard: owns every motherboard register handle and controller (ADCs, range
// calibrator, clock, trigger routing, the CW, peak and sensor-detect controllers and the I2C
// buses of both channels, the FPGA configuration-flash programmer), reports the board's
// information (the hardware revision lives in byte 4095 of channel A's motherboard EEPROM), sets
// the instrument clock from the real-time clock, tests itself (LVDS loop to the front panel,
// video memory), dispatches the FPGA interrupt to the channels and takes image 18, the FPGA
// configuration.
//
// Hardware status: 2 when the board came up, 0 when the LCD controller did not open, 1 after a
// failed self test.
//
// Built once at start-up and kept for the life of the program; the destructor only disconnects
// the interrupt routine and frees what it owns (tests build several in turn).
#pragma once
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/Hardware.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/UpdateManager.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardCWCtrl.h"
#include "src/hardware/motherboard/MotherboardDACCtrl.h"
#include "src/hardware/motherboard/MotherboardFlashCtrl.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/MotherboardRTCCtrl.h"
#include "src/hardware/motherboard/MotherboardSensorCtrl.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"

class MotherboardAssembly : public Hardware, public UpdateManager, public MotherboardInterruptGate {
 public:
  static constexpr int kStatusNoGraphics = 0;
  static constexpr int kStatusSelfTestFailed = 1;
  static constexpr int kStatusReady = 2;
  static constexpr int kImage = 18;
  static constexpr unsigned short kRevisionAddress = 4095;
  // Passes of the interrupt routine over the pending word before it masks what stays pending.
  static constexpr int kMaxInterruptPasses = 8;

  MotherboardAssembly(LatchManager* latches, unsigned long base);
  ~MotherboardAssembly() override;

  bool SelfTest() override;
  bool ReadInfo() override;
  bool WriteInfo(std::string values) override;
  bool GetVersionString(std::string& version, long which) override;

  HapCode UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) override;
  HapCode UpdateBlock(long* percentDone) override;
  bool UpdateDone(bool success) override;
  long GetSectorSize() override;

  bool GetHWRevision(signed char* revision);
  bool SetHWRevision(signed char revision);
  signed char GetCurrentMotherboardHWRev() const { return hwRevision; }

  // Sets the instrument clock from the real-time clock; false (clock unchanged) when the clock
  // cannot be read or set.
  bool SetSystemTime();
  // The calendar time SetSystemTime hands to mktime for a clock reading (two-digit year).
  static std::tm RtcToCalendar(unsigned long weekday, unsigned long date, unsigned long month,
                               unsigned long year, unsigned long hour, unsigned long minute,
                               unsigned long second);

  // Pattern test of 16-bit video memory; overwrites all of it.
  bool TestVideoMemory(unsigned long base, unsigned long size, unsigned long* failAddress,
                       unsigned short* dataRead, unsigned short* dataExpected);

  // Interrupt dispatch. The routine runs at interrupt level.
  bool AddInterruptHandler(void (*handler)(int), int argument);
  static void InterruptHandlerW(MotherboardAssembly* assembly);
  void InterruptHandler();
  void ClearInterrupt() {}
  void EnableInterrupt(bool clear) override;
  void DisableInterrupt() override;
  unsigned short ConfigureInterruptPin(unsigned short mask) override;
  bool InterruptsEnabled() const { return interruptsEnabled; }

  void setI2cClockRate(unsigned short value);
  void configureI2cClock(long option);

  int GetHardwareStatus() const { return hwStatus; }
  unsigned long GetJamJTAGIOAddr() const { return baseAddress + 0x800000; }
  unsigned long GetGraphicsMemBaseAddr() const { return baseAddress + 0xC0000; }

  MotherboardADCCtrl* GetADCCtrlHandle() { return adcCtrl.get(); }
  MotherboardDACCtrl* GetDACCtrlHandle() { return dacCtrl.get(); }
  MotherboardTriggerControl* GetTrigCtrlHandle() { return trigCtrl.get(); }
  MotherboardRTCCtrl* GetRTCCtrlHandle() { return rtcCtrl.get(); }
  MotherboardPeakCtrl* GetChannelAPeakCtrlHandle() { return peakCtrl[0].get(); }
  MotherboardPeakCtrl* GetChannelBPeakCtrlHandle() { return peakCtrl[1].get(); }
  MotherboardCWCtrl* GetChannelACWCtrlHandle() { return cwCtrl[0].get(); }
  MotherboardCWCtrl* GetChannelBCWCtrlHandle() { return cwCtrl[1].get(); }
  MotherboardSensorCtrl* GetChannelASensorCtrlHandle() { return sensorCtrl[0].get(); }
  MotherboardSensorCtrl* GetChannelBSensorCtrlHandle() { return sensorCtrl[1].get(); }
  EEPROMDrv* GetChASensEEPROMCtrl() { return sensEeprom[0].get(); }
  EEPROMDrv* GetChBSensEEPROMCtrl() { return sensEeprom[1].get(); }
  EEPROMDrv* GetChAMBEEPROMCtrl() { return mbEeprom[0].get(); }
  EEPROMDrv* GetChBMBEEPROMCtrl() { return mbEeprom[1].get(); }
  LatchDrv* GetChASensLatchCtrl() { return latchDrv[0].get(); }
  LatchDrv* GetChBSensLatchCtrl() { return latchDrv[1].get(); }
  MotherboardFlashCtrl* GetFlashCtrlHandle() { return flashCtrl.get(); }
  I2cCtrl* GetI2cCtrl(int channel) { return i2cCtrl[channel & 1].get(); }
  // The internal power reference (0x400000C4): 0xFFFF on, 0 off.
  PassThruAddressHandle<UINT16>* GetRefCalibratorHandle() { return refCalibrator; }
  // The reference calibrator's potentiometers: command (0x400000CE), data (0x400000C8) and
  // strobe (0x400000CA) registers.
  PassThruAddressHandle<UINT16>* GetRefCalPotCommandHandle() { return refCalPot[0]; }
  PassThruAddressHandle<UINT16>* GetRefCalPotDataHandle() { return refCalPot[1]; }
  PassThruAddressHandle<UINT16>* GetRefCalPotStrobeHandle() { return refCalPot[2]; }
  // The 12-bit DAC of recorder output 0 (0x40000010) or 1 (0x40000012).
  PassThruAddressHandle<UINT16>* GetRecorderDacHandle(int output) { return recorderDac[output & 1]; }

 private:
  // One register object of the FPGA window (offset from the base) with a whole-word handle.
  PassThruAddressHandle<UINT16>* word(UINT32 offset, Address::Access access);
  void CreateRegisters(LatchManager* latches);
  void CreateControllers();
  bool LvdsEntry(std::string& text);
  static void InterruptSlot(int slot);

  unsigned long baseAddress;
  int hwStatus = kStatusReady;
  unsigned short fpgaVersion = 0;
  signed char hwRevision = 1;
  bool videoTested = false;
  bool videoPassed = false;
  unsigned long videoFailAddress = 0;
  unsigned short videoDataRead = 0;
  unsigned short videoDataExpected = 0;
  std::atomic<bool> interruptsEnabled{false};   // written by tasks, read by the routine
  int interruptSlot = -1;
  long updateBlockSize = 0;
  long updateImageSize = 0;

  std::vector<std::unique_ptr<Address>> addresses;
  std::vector<std::unique_ptr<AddressHandle>> handles;
  MaskedAddressHandle<UINT16>* masterEnable = nullptr;
  MaskedAddressHandle<UINT16>* pubControl = nullptr;   // bit 2 of 0x4080000A
  UINT32 pendingAddress = 0;
  PassThruAddressHandle<UINT16>* intEnableWord = nullptr;
  MaskedAddressHandle<UINT16>* intEnableBit[7] = {};   // bits 1 to 6
  PassThruAddressHandle<UINT16>* fpgaVersionReg = nullptr;
  PassThruAddressHandle<UINT16>* refCalibrator = nullptr;
  PassThruAddressHandle<UINT16>* recorderDac[2] = {};
  PassThruAddressHandle<UINT16>* refCalPot[3] = {};
  MaskedAddressHandle<UINT16>* i2cClockRate = nullptr;
  MaskedAddressHandle<UINT32>* lvdsLoop = nullptr;
  MaskedAddressHandle<UINT16>* flashControlBits = nullptr;
  AddressHandle* adcHandles[17] = {};
  Address* adcControl = nullptr;
  AddressHandle* rtcHandles[8] = {};

  std::unique_ptr<MotherboardADCCtrl> adcCtrl;
  std::unique_ptr<MotherboardDACCtrl> dacCtrl;
  std::unique_ptr<MotherboardRTCCtrl> rtcCtrl;
  std::unique_ptr<MotherboardTriggerControl> trigCtrl;
  std::unique_ptr<MotherboardSensorCtrl> sensorCtrl[2];
  std::unique_ptr<MotherboardPeakCtrl> peakCtrl[2];
  std::unique_ptr<MotherboardCWCtrl> cwCtrl[2];
  std::unique_ptr<I2cCtrl> i2cCtrl[2];
  std::unique_ptr<EEPROMDrv> sensEeprom[2];
  std::unique_ptr<EEPROMDrv> mbEeprom[2];
  std::unique_ptr<LatchDrv> latchDrv[2];
  std::unique_ptr<MotherboardFlashCtrl> flashCtrl;
};
