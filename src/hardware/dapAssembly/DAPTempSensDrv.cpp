#include "src/hardware/dapAssembly/DAPTempSensDrv.h"

#include "platform/ticks.h"

namespace {
constexpr int kPollUs = 30;
}

DAPTempSensDrv::DAPTempSensDrv(AddressHandle* command, AddressHandle* data, AddressHandle* busy,
                               AddressHandle* error, unsigned char address)
    : lock(semBCreate(SEM_Q_FIFO, SEM_FULL)), commandHandle(command), dataHandle(data), busyHandle(busy),
      errorHandle(error), busAddress(address) {}

DAPTempSensDrv::~DAPTempSensDrv() { semDelete(lock); }

void DAPTempSensDrv::WaitI2CBusNotBusy() {
  UINT32 busy = 0;
  busyHandle->Read(busy);
  for (int waited = 0; busy == HIGH && waited < I2C_BUSY_TIME_US; waited += kPollUs) {
    sysUsDelay(kPollUs);
    busyHandle->Read(busy);
  }
}

bool DAPTempSensDrv::ErrorLow() {
  UINT32 error = 0;
  errorHandle->Read(error);
  return error == LOW;
}

bool DAPTempSensDrv::Operation(unsigned long word) {
  commandHandle->Write(static_cast<UINT32>(word));
  WaitI2CBusNotBusy();
  return ErrorLow();
}

bool DAPTempSensDrv::WriteCmdAndData(unsigned char command, unsigned char data) {
  return Operation(WRITE_CMD_AND_DATA | (static_cast<unsigned long>(data) << 16) |
                   (static_cast<unsigned long>(command) << 8) | (static_cast<unsigned long>(busAddress) << 1));
}

bool DAPTempSensDrv::WriteCmd(unsigned char command) {
  return Operation(WRITE_CMD | (static_cast<unsigned long>(command) << 8) |
                   (static_cast<unsigned long>(busAddress) << 1));
}

bool DAPTempSensDrv::ReadData(unsigned char* data) {
  commandHandle->Write(static_cast<UINT32>(READ_DATA | (static_cast<unsigned long>(busAddress) << 1) | 1));
  WaitI2CBusNotBusy();
  const bool ok = ErrorLow();
  UINT32 byte = 0;
  dataHandle->Read(byte);
  *data = static_cast<unsigned char>(byte);
  return ok;
}

bool DAPTempSensDrv::ReadRegister(unsigned char pointer, unsigned char* value) {
  semTake(lock, WAIT_FOREVER);
  const bool ok = WriteCmd(pointer) && ReadData(value);
  semGive(lock);
  return ok;
}

bool DAPTempSensDrv::ReadTemperature(TempSensor sensor, signed char* temperature) {
  unsigned char pointer;
  switch (sensor) {
    case LOCAL: pointer = CMD_REG_READ_LOCAL_TEMP; break;
    case REMOTE_D1: pointer = CMD_REG_READ_D1_REMOTE_TEMP; break;
    case REMOTE_D2: pointer = CMD_REG_READ_D2_REMOTE_TEMP; break;
    case REMOTE_D3: pointer = CMD_REG_READ_D3_REMOTE_TEMP; break;
    default: return false;
  }
  return ReadRegister(pointer, reinterpret_cast<unsigned char*>(temperature));
}

bool DAPTempSensDrv::ReadManufID(unsigned char* id) { return ReadRegister(CMD_REG_READ_MANUF_ID, id); }

bool DAPTempSensDrv::ReadDieRevCode(unsigned char* code) { return ReadRegister(CMD_REG_READ_DIE_REV_CODE, code); }

bool DAPTempSensDrv::SelfTest(unsigned char* errors) {
  *errors = ST_ERR_NO_ERROR;
  unsigned char id = 0;
  if (!ReadManufID(&id))
    *errors |= ST_ERR_READ_WRITE;
  else if (id != MANUFACTURER_ID)
    *errors |= ST_ERR_MANUFACTURER_ID;
  semTake(lock, WAIT_FOREVER);
  unsigned char status = 0;
  if (!WriteCmd(CMD_REG_STATUS_1) || !ReadData(&status)) {
    *errors |= ST_ERR_READ_WRITE;
  } else if (status & STAT_REG1_D2OPEN) {
    *errors |= ST_ERR_D2_DISCONNECTED;
  }
  if (!WriteCmd(CMD_REG_STATUS_2) || !ReadData(&status)) {
    *errors |= ST_ERR_READ_WRITE;
  } else {
    if (status & STAT_REG2_D1OPEN) *errors |= ST_ERR_D1_DISCONNECTED;
    if (status & STAT_REG2_D3OPEN) *errors |= ST_ERR_D3_DISCONNECTED;
  }
  semGive(lock);
  return *errors == ST_ERR_NO_ERROR;
}
