#include "src/hardware/dapAssembly/Amd29LV065FlashDrv.h"

#include "framework/logging.h"
#include "platform/ticks.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

Amd29LV065FlashDrv::Amd29LV065FlashDrv(unsigned long base)
    : baseAddress(base), lock(semBCreate(SEM_Q_FIFO, SEM_FULL)) {}

Amd29LV065FlashDrv::~Amd29LV065FlashDrv() { semDelete(lock); }

unsigned char Amd29LV065FlashDrv::ReadByte(unsigned long address) {
  return *reinterpret_cast<volatile unsigned char*>(address);
}

void Amd29LV065FlashDrv::WriteByte(unsigned long address, unsigned char data) {
  *reinterpret_cast<volatile unsigned char*>(address) = data;
}

unsigned long Amd29LV065FlashDrv::GetChipSize() { return flashType == FLASH_TYPE_1 ? 0x1000000 : CHIP_SIZE; }

unsigned long Amd29LV065FlashDrv::GetSectorSize() { return flashType == FLASH_TYPE_1 ? 0x20000 : SECTOR_SIZE; }

unsigned long Amd29LV065FlashDrv::GetNumberOfSectors() { return NO_OF_SECTORS; }

unsigned long Amd29LV065FlashDrv::GetSectorAddress(unsigned long sector) {
  if (sector >= NO_OF_SECTORS) return 0xFFFFFFFF;
  return baseAddress + sector * GetSectorSize();
}

unsigned long Amd29LV065FlashDrv::GetSectorNumber(unsigned long address) {
  if (address < baseAddress || address - baseAddress >= GetChipSize()) return 0xFFFFFFFF;
  return (address - baseAddress) / GetSectorSize();
}

// Differences only: no sum of an address and a length can wrap back into the chip.
bool Amd29LV065FlashDrv::InRange(unsigned long address, unsigned long length) {
  const uint64_t first = address, base = baseAddress, last = base + GetChipSize() - 1;
  if (length == 0) return first >= base && first <= last + 1;
  if (first < base || first > last) return false;
  return uint64_t(length) - 1 <= last - first;
}

unsigned long Amd29LV065FlashDrv::CommandAddress(unsigned long type1Address) const {
  return flashType == FLASH_TYPE_1 ? type1Address : baseAddress;
}

void Amd29LV065FlashDrv::ResetSeq() { WriteByte(baseAddress, 0xF0); }

void Amd29LV065FlashDrv::UnlockSeq() {
  WriteByte(CommandAddress(0xAAA), 0xAA);
  WriteByte(CommandAddress(0x555), 0x55);
}

void Amd29LV065FlashDrv::AutoSelectMode() {
  UnlockSeq();
  WriteByte(CommandAddress(0xAAA), 0x90);
}

void Amd29LV065FlashDrv::UnlockBypassSeq() {
  UnlockSeq();
  WriteByte(CommandAddress(0xAAA), 0x20);
}

void Amd29LV065FlashDrv::UnlockBypassProgramSeq(unsigned long address, unsigned char data) {
  WriteByte(baseAddress, 0xA0);
  WriteByte(address, data);
}

void Amd29LV065FlashDrv::UnlockBypassResetSeq() {
  WriteByte(baseAddress, 0x90);
  WriteByte(baseAddress, 0x00);
}

void Amd29LV065FlashDrv::ChipEraseSeq() {
  UnlockSeq();
  WriteByte(CommandAddress(0xAAA), 0x80);
  UnlockSeq();
  WriteByte(CommandAddress(0xAAA), 0x10);
}

void Amd29LV065FlashDrv::SectorEraseSeq(unsigned long sectorAddress) {
  UnlockSeq();
  WriteByte(CommandAddress(0xAAA), 0x80);
  UnlockSeq();
  WriteByte(sectorAddress, 0x30);
}

void Amd29LV065FlashDrv::CFIQuerySeq() { WriteByte(CommandAddress(0xAA), 0x98); }

unsigned char Amd29LV065FlashDrv::GetManufacturerID() {
  semTake(lock, WAIT_FOREVER);
  ResetSeq();
  AutoSelectMode();
  const unsigned char id = ReadByte(flashType == FLASH_TYPE_1 ? 0 : baseAddress);
  ResetSeq();
  semGive(lock);
  return id;
}

unsigned char Amd29LV065FlashDrv::GetDeviceID() {
  semTake(lock, WAIT_FOREVER);
  ResetSeq();
  AutoSelectMode();
  const unsigned char id = ReadByte(flashType == FLASH_TYPE_1 ? 2 : baseAddress + 1);
  ResetSeq();
  semGive(lock);
  return id;
}

bool Amd29LV065FlashDrv::Read(void* data, unsigned long address, unsigned long length) {
  if (!InRange(address, length)) return false;
  semTake(lock, WAIT_FOREVER);
  const bool ok = ReadData(data, address, length);
  semGive(lock);
  return ok;
}

bool Amd29LV065FlashDrv::ReadData(void* data, unsigned long address, unsigned long length) {
  auto* out = static_cast<unsigned char*>(data);
  for (unsigned long i = 0; i < length; ++i) out[i] = ReadByte(address + i);
  return true;
}

bool Amd29LV065FlashDrv::IsDataErased(unsigned long address, unsigned long length) {
  for (unsigned long i = 0; i < length; ++i)
    if (ReadByte(address + i) != 0xFF) return false;
  return true;
}

bool Amd29LV065FlashDrv::Write(const void* data, unsigned long address, unsigned long length) {
  if (!InRange(address, length)) return false;
  semTake(lock, WAIT_FOREVER);
  const auto* in = static_cast<const unsigned char*>(data);
  const unsigned long sectorSize = GetSectorSize();
  std::unique_ptr<unsigned char[]> buffer;
  bool result = true;
  while (length > 0) {
    const unsigned long sectorStart = GetSectorAddress(GetSectorNumber(address));
    const unsigned long room = sectorSize - (address - sectorStart);
    unsigned long chunk;
    const unsigned char* source;
    if (address == sectorStart && length >= sectorSize) {
      chunk = sectorSize;
      source = in;
    } else {
      if (!buffer) {
        buffer.reset(new (std::nothrow) unsigned char[sectorSize]);
        if (!buffer) {
          corvid1_printf(1, "Amd29LV065FlashDrv::Write(): failed to allocate sector buffer\n");
          result = false;
          break;
        }
      }
      ReadData(buffer.get(), sectorStart, sectorSize);
      chunk = room < length ? room : length;
      std::memcpy(buffer.get() + (address - sectorStart), in, chunk);
      source = buffer.get();
    }
    if (!IsDataErased(sectorStart, sectorSize) && !EraseSectorData(GetSectorNumber(sectorStart), 1)) {
      corvid1_printf(1, "Amd29LV065FlashDrv::Write(): failed to erase sector\n");
      result = false;
      break;
    }
    if (!WriteData(source, sectorStart, sectorSize)) {
      corvid1_printf(1, "Amd29LV065FlashDrv::Write(): failed to write sector\n");
      result = false;
      break;
    }
    address += chunk;
    in += chunk;
    length -= chunk;
  }
  semGive(lock);
  return result;
}

bool Amd29LV065FlashDrv::WriteData(const void* data, unsigned long address, unsigned long length) {
  const auto* in = static_cast<const unsigned char*>(data);
  ResetSeq();
  UnlockBypassSeq();
  for (unsigned long i = 0; i < length; ++i) {
    const unsigned long a = address + i;
    UnlockBypassProgramSeq(a, in[i]);
    bool done = false;
    for (int poll = 0; poll < BYTE_PROGRAM_TIME && !done; ++poll) done = ReadByte(a) == in[i];
    if (!done) {
      const int status = GetStatus(a);
      corvid1_printf(1, "Amd29LV065FlashDrv::WriteData(): failed to write byte @ addr 0x%08lX, status=%d\n", a,
                     status);
      UnlockBypassResetSeq();
      return false;
    }
  }
  UnlockBypassResetSeq();
  return true;
}

bool Amd29LV065FlashDrv::EraseSectorData(unsigned long first, unsigned long count) {
  bool result = true;
  ResetSeq();
  const int tenth = sysClkRateGet() / 10 > 0 ? sysClkRateGet() / 10 : 1;
  for (unsigned long s = first; s < first + count; ++s) {
    const unsigned long addr = GetSectorAddress(s);
    SectorEraseSeq(addr);
    bool erased = false;
    for (int poll = 0; poll < SECTOR_ERASE_TIME_100MS && !erased; ++poll) {
      taskDelay(tenth);
      erased = ReadByte(addr) == 0xFF;
    }
    if (!erased) {
      corvid1_printf(1, "Amd29LV065FlashDrv::EraseSectorData(): failed to erase sector %lu, status=%d\n", s,
                     GetStatus(addr));
      result = false;
      break;
    }
  }
  ResetSeq();
  return result;
}

bool Amd29LV065FlashDrv::EraseSector(unsigned long first, unsigned long count) {
  if (first > NO_OF_SECTORS || count > NO_OF_SECTORS - first) return false;
  semTake(lock, WAIT_FOREVER);
  const bool ok = EraseSectorData(first, count);
  semGive(lock);
  return ok;
}

bool Amd29LV065FlashDrv::EraseChip() {
  semTake(lock, WAIT_FOREVER);
  ResetSeq();
  ChipEraseSeq();
  bool done = false;
  for (int poll = 0; poll < CHIP_ERASE_TIME_S && !done; ++poll) {
    taskDelay(sysClkRateGet());
    done = GetStatus(baseAddress) == 0;
  }
  ResetSeq();
  if (!done) corvid1_printf(1, "Amd29LV065FlashDrv::EraseChip(): failed to erase chip, status=%d\n", GetStatus(baseAddress));
  semGive(lock);
  return done;
}

int Amd29LV065FlashDrv::GetStatus(unsigned long address) {
  for (int round = 0; round < 2; ++round) {
    const unsigned char a = ReadByte(address);
    const unsigned char b = ReadByte(address);
    const unsigned char t = a ^ b;
    if (t == 0) return 0;
    if (t == DQ2) {
      if ((a & DQ5) == 0) return 1;
      continue;
    }
    if ((t & DQ6) == 0) return 4;
    return (a & DQ5) == 0 ? 2 : 3;
  }
  return 3;
}

void Amd29LV065FlashDrv::testFlashByteWrite(unsigned long address, unsigned char data) {
  WriteByte(address, data);
  corvid1_printf(1, "FlashByteWrite(): write data 0x%02X to addr 0x%08lX\n", data, address);
}

bool Amd29LV065FlashDrv::testFlashMultiByteProgram(unsigned long address, unsigned char first, unsigned char second,
                                                   unsigned char third) {
  const unsigned char bytes[3] = {first, second, third};
  const bool ok = WriteData(bytes, address, sizeof bytes);
  corvid1_printf(1, "FlashMultiByteProgram(): return status is %d\n", int(ok));
  return ok;
}

unsigned char Amd29LV065FlashDrv::testFlashByteRead(unsigned long address) {
  const unsigned char data = ReadByte(address);
  corvid1_printf(1, "FlashByteRead(): data read at addr 0x%08lX is %d\n", address, data);
  return data;
}

bool Amd29LV065FlashDrv::testFlashEraseSector(unsigned long first, unsigned long count) {
  const bool ok = EraseSectorData(first, count);
  corvid1_printf(1, "testFlashEraseSector(): status is %d\n", int(ok));
  return ok;
}

bool Amd29LV065FlashDrv::testFlashEraseChip() {
  const bool ok = EraseChip();
  corvid1_printf(1, "testFlashEraseChip(): status is %d\n", int(ok));
  return ok;
}
