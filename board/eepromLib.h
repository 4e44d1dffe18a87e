// The host board's serial EEPROMs (device 0: the 1 KB NVRAM; device 1) and its LM75 temperature
// sensor, on the IIC bus. Return 0 or -1. Each call waits at most 10 ticks for its device mutex,
// which is always taken before the IIC bus mutex. Not callable from interrupt context.
#pragma once
#include "platform/vxtypes.h"

constexpr unsigned char EEPROM_BASE_ADDRESS = 0xA0;
constexpr unsigned char LM75_ADDRESS = 0x90;
// Bytes one device holds: four 256-byte pages.
constexpr int EEPROM_SIZE = 1024;
// Acknowledge polls after a write before the device counts as failed.
constexpr int EEPROM_WRITE_POLLS = 50000;

// IIC address (write form) of `offset` on EEPROM `device`; a 1 KB device answers at four
// consecutive addresses, one per 256-byte page.
constexpr unsigned char eepromDevAddress(int device, int offset) {
  return static_cast<unsigned char>(EEPROM_BASE_ADDRESS | (device * 8) | (((offset / 256) & 3) * 2));
}

// Creates the EEPROM and LM75 mutexes (once; later calls return 0) and forgets what was kept of
// the devices (eepromKeptText).
int eepromLibInit();
int eepromRead(int device, int offset, unsigned char* value);
// Sequential read of `length` bytes from `offset` on (within the device): one word-address write,
// then read transfers of up to four bytes each, the device's address counter advancing across its
// pages. The EEPROM mutex is held for the whole run. `readCount`, when given, receives the bytes
// read before a failing transfer (all of them on success); those bytes are in `data`.
int eepromReadBlock(int device, int offset, unsigned char* data, int length,
                    int* readCount = nullptr);
// The same for a zero-terminated text of at most `length` bytes: the run ends with the transfer
// that brings the terminator, and the bytes after it in `data` are set to 0.
int eepromReadText(int device, int offset, unsigned char* data, int length,
                   int* readCount = nullptr);
// The text eepromReadText would give, from what the library has kept of the device (each byte of
// every successful read and write since the library's start; a failed write forgets its byte),
// without bus traffic: 0 when every byte up to the terminator (or `length`) is kept, 1 when one
// is not (the caller reads the device), -1 for a bad argument or a lock time-out.
int eepromKeptText(int device, int offset, unsigned char* data, int length);
// Returns once the device acknowledges again (its write cycle has ended); -1 if it never does.
int eepromWrite(int device, int offset, unsigned char value);

int lm75Read(int pointer, unsigned short* value);
// Writes a 16-bit register (pointer 2 or 3) most significant byte first, or the 8-bit
// configuration register (pointer 1), in one transfer with the pointer byte.
int lm75Write(int pointer, int value);
// Register 0 in degrees Celsius (0.5 degree steps).
int readTemperature(float* celsius);
