// One channel's I2C bus, run by a controller inside the motherboard FPGA, and the drivers of its
// devices: the sensor EEPROM (8192 bytes), the motherboard EEPROM of the channel (4096 bytes) and
// the sensor latch.
//
// Every EEPROM and latch transaction holds the controller's lock (a FIFO binary semaphore) from
// its first register access to its final reset; an EEPROM read also holds the display-list lock,
// taken after the controller's lock and released before it. All waits are busy-waits; every poll
// has a budget, so a dead bus ends in a failure, never a hang.
#pragma once
#include <memory>

#include "platform/semaphores.h"
#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"

// Scales the bus-speed-dependent I2C waits (1.0 at start; the I2C clock configuration sets it).
extern float i2cDelayMultiplier;

enum i2c_devices_t : INT32 { I2C_DEVICE_MB_EEPROM = 2, I2C_DEVICE_SENSOR_EEPROM = 3 };
enum EEPROM_Location_t : INT32 { EEPROM_LOCATION_MOTHERBOARD = 0, EEPROM_LOCATION_SENSOR = 1 };

class I2cCtrl {
 public:
  // The register block's offset from the FPGA base (156 channel A, 170 channel B). Creates the
  // lock and pulses reset.
  explicit I2cCtrl(int blockOffset);
  virtual ~I2cCtrl();
  I2cCtrl(const I2cCtrl&) = delete;
  I2cCtrl& operator=(const I2cCtrl&) = delete;

  // Force: pulse reset first. Then pulses reset (at most twice) until the bus reports ready
  // without error.
  void reset(bool force);
  void stopReading();
  bool isWriteComplete();    // status bit 14
  bool i2cError();           // status bit 15
  bool readDataAvailable();  // status bit 13

  // The controller's lock; taken with no time-out.
  void lock();
  void unlock();

  // For the drivers.
  UINT32 readData();                    // receive data, the first byte in bits 31-24
  void writeData(UINT8 value);          // transmit data
  void writeCommand(int location, UINT16 command);  // 1 sensor EEPROM, else motherboard EEPROM
  void writeLatch(UINT8 value);
  UINT16 status();
  int blockOffset() const { return blockOffset_; }

  // Polls a status bit every 100 us up to `budget` times; returns the polls left (0 when the bit
  // never came).
  int poll(UINT16 bit, int budget);

 private:
  void pulseReset(UINT32 setUs, UINT32 clearUs);

  int blockOffset_;
  SEM_ID lock_;
  std::unique_ptr<MemMapAddress> rxAddr_, txAddr_, statusAddr_, mbCmdAddr_, sensorCmdAddr_, latchCmdAddr_,
      controlAddr_;
  std::unique_ptr<PassThruAddressHandle<UINT32>> rx_;
  std::unique_ptr<PassThruAddressHandle<UINT8>> tx_;
  std::unique_ptr<PassThruAddressHandle<UINT16>> status_, mbCmd_, sensorCmd_, latchCmd_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> resetBit_, stopBit_;
};

class EEPROMDrv {
 public:
  // Kind 3 is an 8192-byte sensor EEPROM, any other a 4096-byte chip; location 1 uses the
  // sensor-EEPROM command register, any other the motherboard-EEPROM one.
  EEPROMDrv(I2cCtrl* ctrl, i2c_devices_t kind, EEPROM_Location_t location);
  virtual ~EEPROMDrv();

  // false at once for an address beyond the chip; false when the bus fails.
  bool Write(unsigned char value, unsigned short address);
  // false at once when [address, address + count) leaves the chip; false when the bus fails.
  bool Read(unsigned char* buffer, unsigned short address, unsigned short count);

  unsigned ChipSize() const { return chipSize_; }

  // The drawing engine's display-list lock, held around every EEPROM read; none until set.
  static void SetDisplayListLock(SEM_ID sem);

 private:
  I2cCtrl* ctrl_;
  i2c_devices_t kind_;
  EEPROM_Location_t location_;
  unsigned chipSize_;
};

class LatchDrv {
 public:
  explicit LatchDrv(I2cCtrl* ctrl);
  virtual ~LatchDrv();
  bool Write(unsigned char value);
  // The last byte written (0 before any), without a bus access. Always true.
  bool Read(unsigned char* value);

 private:
  I2cCtrl* ctrl_;
  unsigned char last_ = 0;
};
