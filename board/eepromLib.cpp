#include "board/eepromLib.h"

#include <mutex>

#include "board/boardLog.h"
#include "board/iicLib.h"
#include "platform/semaphores.h"

namespace {

constexpr int DEVICE_SEM_TIMEOUT = 10;

SEM_ID eepromSem = nullptr;
SEM_ID lm75Sem = nullptr;
std::once_flag eepromInitOnce;

bool take(SEM_ID sem, const char* message) {
  if (sem == nullptr || semTake(sem, DEVICE_SEM_TIMEOUT) != OK) {
    boardLog("%s", message);
    return false;
  }
  return true;
}

bool deviceValid(int device) { return device == 0 || device == 1; }

}  // namespace

int eepromLibInit() {
  std::call_once(eepromInitOnce, [] {
    eepromSem = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
    lm75Sem = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
  });
  return (eepromSem && lm75Sem) ? 0 : -1;
}

int eepromRead(int device, int offset, unsigned char* value) {
  if (!deviceValid(device) || offset < 0 || offset >= EEPROM_SIZE || value == nullptr) return -1;
  if (!take(eepromSem, "eepromRead: semTake timed out!\n")) return -1;
  unsigned char addr = eepromDevAddress(device, offset);
  unsigned char word = static_cast<unsigned char>(offset & 0xFF);
  int rc = iicWrite(addr, 1, &word);
  if (rc == 0) rc = iicRead(addr, 1, value);
  semGive(eepromSem);
  return rc;
}

int eepromReadBlock(int device, int offset, unsigned char* data, int length, int* readCount) {
  int done = 0;
  if (readCount) *readCount = 0;
  if (!deviceValid(device) || offset < 0 || length < 0 || offset > EEPROM_SIZE - length ||
      data == nullptr)
    return -1;
  if (length == 0) return 0;
  if (!take(eepromSem, "eepromRead: semTake timed out!\n")) return -1;
  unsigned char addr = eepromDevAddress(device, offset);
  unsigned char word = static_cast<unsigned char>(offset & 0xFF);
  int rc = iicWrite(addr, 1, &word);
  while (rc == 0 && done < length) {
    const int chunk = length - done < 4 ? length - done : 4;
    rc = iicRead(eepromDevAddress(device, offset + done), chunk, data + done);
    if (rc == 0) done += chunk;
  }
  semGive(eepromSem);
  if (readCount) *readCount = done;
  return rc;
}

int eepromWrite(int device, int offset, unsigned char value) {
  if (!deviceValid(device) || offset < 0 || offset >= EEPROM_SIZE) return -1;
  if (!take(eepromSem, "eepromWrite: semTake timed out!\n")) return -1;
  unsigned char addr = eepromDevAddress(device, offset);
  const unsigned char bytes[2] = {static_cast<unsigned char>(offset & 0xFF), value};
  int rc = iicWrite(addr, 2, bytes);
  if (rc == 0) {
    rc = -1;
    for (int i = 0; i < EEPROM_WRITE_POLLS; ++i) {
      if (iicDevCheck(addr) == 0) {
        rc = 0;
        break;
      }
    }
  }
  semGive(eepromSem);
  return rc;
}

int lm75Read(int pointer, unsigned short* value) {
  if (value == nullptr) return -1;
  if (!take(lm75Sem, "lm75Read: semTake timed out!\n")) return -1;
  unsigned char p = static_cast<unsigned char>(pointer);
  unsigned char bytes[2] = {0, 0};
  int rc = iicWrite(LM75_ADDRESS, 1, &p);
  if (rc == 0) rc = iicRead(LM75_ADDRESS, 2, bytes);
  if (rc == 0) *value = static_cast<unsigned short>((bytes[0] << 8) | bytes[1]);
  semGive(lm75Sem);
  return rc;
}

int lm75Write(int pointer, int value) {
  if (!take(lm75Sem, "lm75Write: semTake timed out!\n")) return -1;
  unsigned char bytes[3] = {static_cast<unsigned char>(pointer), 0, 0};
  int length;
  if (pointer == 1) {  // configuration: one byte
    bytes[1] = static_cast<unsigned char>(value);
    length = 2;
  } else {
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value);
    length = 3;
  }
  int rc = iicWrite(LM75_ADDRESS, length, bytes);
  semGive(lm75Sem);
  return rc;
}

int readTemperature(float* celsius) {
  if (celsius == nullptr) return -1;
  unsigned short raw;
  if (lm75Read(0, &raw) != 0) return -1;
  // Upper 9 bits: two's-complement half degrees.
  int halfDegrees = static_cast<int16_t>(raw) >> 7;
  *celsius = static_cast<float>(halfDegrees) * 0.5f;
  return 0;
}
