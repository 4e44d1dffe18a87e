// The acquisition board's temperature sensor (one local and three remote diodes) on the FPGA's
// two-wire bus: one command word per bus operation, then the busy, acknowledge-error and data
// fields of the same register. The handles are the board's and are not owned.
//
// The three bus primitives take no lock and run only inside a locked sequence; every other
// operation takes the driver lock (waiting for ever) around its whole sequence.
#pragma once
#include "platform/semaphores.h"
#include "src/hardware/AddressHandle.h"

class DAPTempSensDrv {
 public:
  enum TempSensor { LOCAL = 0, REMOTE_D1 = 1, REMOTE_D2 = 2, REMOTE_D3 = 3 };

  static constexpr unsigned long WRITE_CMD_AND_DATA = 0x00000000;
  static constexpr unsigned long WRITE_CMD = 0x01000000;
  static constexpr unsigned long READ_DATA = 0x02000000;
  static constexpr unsigned char LOW = 0, HIGH = 1;
  static constexpr int I2C_BUSY_TIME_US = 300;
  static constexpr unsigned char CMD_REG_READ_LOCAL_TEMP = 0x00;
  static constexpr unsigned char CMD_REG_READ_D1_REMOTE_TEMP = 0x30;
  static constexpr unsigned char CMD_REG_READ_D2_REMOTE_TEMP = 0x01;
  static constexpr unsigned char CMD_REG_READ_D3_REMOTE_TEMP = 0x31;
  static constexpr unsigned char CMD_REG_READ_MANUF_ID = 0xFE;
  static constexpr unsigned char CMD_REG_READ_DIE_REV_CODE = 0xFF;
  static constexpr unsigned char CMD_REG_STATUS_1 = 0x02;
  static constexpr unsigned char CMD_REG_STATUS_2 = 0x35;
  static constexpr unsigned char ST_ERR_NO_ERROR = 0x00;
  static constexpr unsigned char ST_ERR_MANUFACTURER_ID = 0x01;
  static constexpr unsigned char ST_ERR_D1_DISCONNECTED = 0x02;
  static constexpr unsigned char ST_ERR_D2_DISCONNECTED = 0x04;
  static constexpr unsigned char ST_ERR_D3_DISCONNECTED = 0x08;
  static constexpr unsigned char ST_ERR_READ_WRITE = 0x10;
  static constexpr unsigned char STAT_REG1_D2OPEN = 0x04;
  static constexpr unsigned char STAT_REG2_D1OPEN = 0x20;
  static constexpr unsigned char STAT_REG2_D3OPEN = 0x04;
  static constexpr unsigned char MANUFACTURER_ID = 0x01;

  DAPTempSensDrv(AddressHandle* command, AddressHandle* data, AddressHandle* busy, AddressHandle* error,
                 unsigned char address);
  ~DAPTempSensDrv();
  DAPTempSensDrv(const DAPTempSensDrv&) = delete;
  DAPTempSensDrv& operator=(const DAPTempSensDrv&) = delete;

  // Whole degrees Celsius, two's complement. False for an unknown sensor (no bus traffic) or a
  // bus operation the sensor did not acknowledge.
  bool ReadTemperature(TempSensor sensor, signed char* temperature);
  bool ReadManufID(unsigned char* id);
  bool ReadDieRevCode(unsigned char* code);
  // Error bits ST_ERR_*; true when none is set.
  bool SelfTest(unsigned char* errors);

  bool WriteCmdAndData(unsigned char command, unsigned char data);
  bool WriteCmd(unsigned char command);
  // Stores the received byte whether or not the sensor acknowledged.
  bool ReadData(unsigned char* data);
  // Polls the busy flag every 30 us for at most 300 us; reports nothing.
  void WaitI2CBusNotBusy();

 private:
  bool ReadRegister(unsigned char pointer, unsigned char* value);
  bool Operation(unsigned long word);
  bool ErrorLow();

  SEM_ID lock;
  AddressHandle* commandHandle;
  AddressHandle* dataHandle;
  AddressHandle* busyHandle;
  AddressHandle* errorHandle;
  unsigned char busAddress;
};
