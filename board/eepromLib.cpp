#include "board/eepromLib.h"

#include <algorithm>
#include <iterator>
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

// What each device holds as far as this library has seen it: the bytes of every successful read
// and write since the library's start, each written byte current from its write on (a failed
// write forgets its byte). Guarded by eepromSem.
struct Kept {
  unsigned char bytes[EEPROM_SIZE];
  bool known[EEPROM_SIZE];
};
Kept kept[2];

void keep(int device, int offset, const unsigned char* data, int length) {
  for (int i = 0; i < length; ++i) {
    kept[device].bytes[offset + i] = data[i];
    kept[device].known[offset + i] = true;
  }
}

}  // namespace

int eepromLibInit() {
  std::call_once(eepromInitOnce, [] {
    eepromSem = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
    lm75Sem = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
  });
  // A start (again) of the library: the devices behind it may be others now.
  if (eepromSem && semTake(eepromSem, WAIT_FOREVER) == OK) {
    for (Kept& k : kept) std::fill(std::begin(k.known), std::end(k.known), false);
    semGive(eepromSem);
  }
  return (eepromSem && lm75Sem) ? 0 : -1;
}

int eepromRead(int device, int offset, unsigned char* value) {
  if (!deviceValid(device) || offset < 0 || offset >= EEPROM_SIZE || value == nullptr) return -1;
  if (!take(eepromSem, "eepromRead: semTake timed out!\n")) return -1;
  unsigned char addr = eepromDevAddress(device, offset);
  unsigned char word = static_cast<unsigned char>(offset & 0xFF);
  int rc = iicWrite(addr, 1, &word);
  if (rc == 0) rc = iicRead(addr, 1, value);
  if (rc == 0) keep(device, offset, value, 1);
  semGive(eepromSem);
  return rc;
}

namespace {

int readRun(int device, int offset, unsigned char* data, int length, int* readCount,
            bool stopAtZero) {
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
  bool ended = false;
  int terminator = 0;
  while (rc == 0 && done < length && !ended) {
    const int chunk = length - done < 4 ? length - done : 4;
    rc = iicRead(eepromDevAddress(device, offset + done), chunk, data + done);
    if (rc != 0) break;
    keep(device, offset + done, data + done, chunk);
    for (int i = 0; stopAtZero && i < chunk && !ended; ++i) {
      ended = data[done + i] == 0;
      if (ended) terminator = done + i;
    }
    done += chunk;
  }
  semGive(eepromSem);
  if (rc == 0 && ended) {
    // Also the bytes the terminator's transfer brought after it.
    for (int i = terminator; i < length; ++i) data[i] = 0;
    done = length;
  }
  if (readCount) *readCount = done;
  return rc;
}

}  // namespace

int eepromReadBlock(int device, int offset, unsigned char* data, int length, int* readCount) {
  return readRun(device, offset, data, length, readCount, false);
}

int eepromReadText(int device, int offset, unsigned char* data, int length, int* readCount) {
  return readRun(device, offset, data, length, readCount, true);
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
  kept[device].bytes[offset] = value;
  kept[device].known[offset] = rc == 0;
  semGive(eepromSem);
  return rc;
}

int eepromKeptText(int device, int offset, unsigned char* data, int length) {
  if (!deviceValid(device) || offset < 0 || length < 0 || offset > EEPROM_SIZE - length ||
      data == nullptr)
    return -1;
  if (!take(eepromSem, "eepromRead: semTake timed out!\n")) return -1;
  const Kept& k = kept[device];
  bool whole = true;
  for (int i = 0; i < length; ++i) {
    if (!k.known[offset + i]) {
      whole = false;
      break;
    }
    data[i] = k.bytes[offset + i];
    if (data[i] == 0) {
      std::fill(data + i, data + length, 0);
      break;
    }
  }
  semGive(eepromSem);
  return whole ? 0 : 1;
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
