#include "board/iicLib.h"

#include <mutex>

#include "board/boardLog.h"
#include "board/sysLib.h"
#include "platform/semaphores.h"

namespace {

SEM_ID iicBusSem = nullptr;
std::once_flag iicInitOnce;

// Polls the status register until the transfer ends. On an error or a transfer that never ends,
// clears the status and resets the controller's mode so the next transfer starts clean.
int iic0WaitComplete() {
  for (int i = 0; i < IIC_COMPLETE_POLLS; ++i) {
    UINT8 sts = sysInByte(IIC0_STS);
    if ((sts & IIC_STS_PENDING) == 0) {
      if ((sts & IIC_STS_ERROR) == 0) return 0;
      break;
    }
  }
  sysOutByte(IIC0_STS, IIC_STS_CLEAR);
  sysOutByte(IIC0_MDCNTL, IIC_MDCNTL_MODE | IIC_MDCNTL_FLUSH);
  return -1;
}

int iic0StsClear() {
  sysOutByte(IIC0_STS, IIC_STS_CLEAR);
  if (iic0WaitComplete() != 0) {
    boardLog("iic0StsClear: failed to clear IIC0 status!\n");
    return -1;
  }
  return 0;
}

UINT8 controlFor(int length, bool read) {
  return static_cast<UINT8>((((length - 1) & 3) << 4) | (read ? IIC_CNTL_READ : 0) |
                            IIC_CNTL_START);
}

bool lengthValid(int length) { return length >= 1 && length <= 4; }

// One read transfer with the bus mutex held.
int iic0Read(unsigned char address, int length, unsigned char* data) {
  sysOutByte(IIC0_MDCNTL, sysInByte(IIC0_MDCNTL) | IIC_MDCNTL_MODE);
  sysOutByte(IIC0_LMADR, address | 1);
  sysOutByte(IIC0_CNTL, controlFor(length, true));
  if (iic0WaitComplete() != 0) return -1;
  for (int i = 0; i < length; ++i) data[i] = sysInByte(IIC0_MDBUF);
  return 0;
}

// Every entry reports a mutex time-out with the same text.
bool takeBus() {
  if (iicBusSem == nullptr || semTake(iicBusSem, IIC_SEM_TIMEOUT) != OK) {
    boardLog("iicRead: semTake timed out!\n");
    return false;
  }
  return true;
}

}  // namespace

int iicLibInit() {
  std::call_once(iicInitOnce, [] {
    iicBusSem = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
  });
  return iicBusSem ? 0 : -1;
}

int sysIICInit() {
  UINT32 opbMHz = sysOpbClockHz() / 1000000;
  UINT8 clkdiv;
  if (opbMHz <= 20)
    clkdiv = 1;
  else if (opbMHz <= 30)
    clkdiv = 2;
  else if (opbMHz <= 40)
    clkdiv = 3;
  else if (opbMHz <= 50)
    clkdiv = 4;
  else if (opbMHz <= 60)
    clkdiv = 5;
  else
    return -1;
  sysOutByte(IIC0_CLKDIV, clkdiv);

  sysOutByte(IIC0_LMADR, 0);
  sysOutByte(IIC0_HMADR, 0);
  sysOutByte(IIC0_LSADR, 0);
  sysOutByte(IIC0_HSADR, 0);
  sysOutByte(IIC0_MDCNTL, sysInByte(IIC0_MDCNTL) | IIC_MDCNTL_FLUSH);
  sysLocalDelay(10);
  sysOutByte(IIC0_INTRMSK, 0);
  sysOutByte(IIC0_STS, IIC_STS_CLEAR);
  sysOutByte(IIC0_EXTSTS, 0x8F);
  sysOutByte(IIC0_XFRCNT, 0);
  sysOutByte(IIC0_XTCNTLSS, 0xF0);
  sysOutByte(IIC0_MDCNTL, 0x41);
  sysLocalDelay(1);
  sysOutByte(IIC0_MDCNTL, sysInByte(IIC0_MDCNTL) | IIC_MDCNTL_FLUSH);
  sysLocalDelay(10);
  sysOutByte(IIC0_CNTL, 0);
  return 0;
}

int iicRead(unsigned char address, int length, unsigned char* data) {
  if (!lengthValid(length) || data == nullptr) return -1;
  if (!takeBus()) return -1;
  int rc = iic0Read(address, length, data);
  if (rc != 0) boardLog("iic0DevRead: failed to read IIC device!\n");
  semGive(iicBusSem);
  return rc;
}

int iicWrite(unsigned char address, int length, const unsigned char* data) {
  if (!lengthValid(length) || data == nullptr) return -1;
  if (!takeBus()) return -1;
  int rc = iic0StsClear();
  if (rc == 0) {
    sysOutByte(IIC0_MDCNTL, sysInByte(IIC0_MDCNTL) | IIC_MDCNTL_MODE);
    sysOutByte(IIC0_LMADR, address);
    for (int i = 0; i < length; ++i) sysOutByte(IIC0_MDBUF, data[i]);
    sysOutByte(IIC0_CNTL, controlFor(length, false));
    rc = iic0WaitComplete();
    if (rc != 0) boardLog("iic0DevWrite: failed to write IIC device %d!\n", address);
  }
  semGive(iicBusSem);
  return rc;
}

int iicDevCheck(unsigned char address) {
  // Quiet on failure: the EEPROM driver polls this while a write cycle runs.
  if (!takeBus()) return -1;
  unsigned char dummy;
  int rc = iic0Read(address, 1, &dummy);
  semGive(iicBusSem);
  return rc;
}
