// Ethernet hooks of the board, the start-up boot line, reset and the remaining board controls.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/bootLine.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "platform/dcr.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/reboot.h"

char sysEmacLoadString[128];

void sysIbmEmacEndBldLoadStr(char* buffer, int size) {
  std::snprintf(buffer, size_t(size), "0x%X:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d", EMAC_BASE, 0, 1, 0, 15,
                15, -1, 0, 0, 0, 32);
}

void sysNetHwInit() {
  sysIbmEmacEndBldLoadStr(sysEmacLoadString, int(sizeof sysEmacLoadString));
  sysOutLong(EMAC_STACR, 0x31002000);
}

// The memory-access layer has no set-up of its own on the host.
void sysNetHwInit2() {}

int sysLanIbmEmacIntEnable(int level) { return intEnable(level) == OK ? 0 : -1; }
int sysLanIbmEmacIntDisable(int level) { return intDisable(level) == OK ? 0 : -1; }

int sysLanIbmEmacEnetAddrGet(void* driver, UINT8* mac) {
  const int unit = driver ? *static_cast<const int*>(driver) : 0;
  if (unit != 0 || mac == nullptr) return -1;
  char stored[NV_ENET_ADDR_SIZE + 1];
  bool blank = true;
  if (sysNvRamGet(stored, NV_ENET_ADDR_SIZE, NV_ENET_ADDR) == 0) {
    for (int i = 0; i < NV_ENET_ADDR_SIZE; ++i) blank = blank && UINT8(stored[i]) == 0xFF;
  }
  if (blank) {
    std::memcpy(mac, sysBoardSettingsGet().fallbackMac, 6);
  } else {
    std::memcpy(mac, stored, 6);
  }
  return 0;
}

int sysLanIbmEmacEnetAddrSet(UINT8 b0, UINT8 b1, UINT8 b2, UINT8 b3, UINT8 b4, UINT8 b5) {
  char mac[6] = {char(b0), char(b1), char(b2), char(b3), char(b4), char(b5)};
  return sysNvRamSet(mac, 6, NV_ENET_ADDR) == 0 ? 0 : -1;
}

int sysBootParamsLoad(BootParams* params) {
  if (initializeBootParams() == 0) {
    nvBootParamsLock();
    *params = *ppmcGetBootParams();
    nvBootParamsUnlock();
    return 0;
  }
  bootLineParse(sysBoardSettingsGet().fallbackBootLine.c_str(), params);
  return 1;
}

void sysReset() {
  dcrWrite(CORE_DBCR0, dcrRead(CORE_DBCR0) | 0x30000000);
  reboot(BOOT_NORMAL);
}

void boardReset() {
  sysOutLong(GPIO0_OR, sysInLong(GPIO0_OR) & ~GPIO_BOARD_RESET);
  sysOutLong(GPIO0_TCR, sysInLong(GPIO0_TCR) | GPIO_BOARD_RESET);
  reboot(BOOT_NORMAL);
  // Still running: the reset line had no effect.
  sysLocalDelay(1);
  printErr("Reset failed! Please power-cycle the board\n");
}

int sysToMonitor(int) {
  boardReset();
  return 0;
}

namespace {
std::mutex swapMutex;
std::vector<std::pair<UINT32, UINT32>> swapped;  // [first, last] of little-endian ranges
constexpr UINT32 kPage = 4096;
}  // namespace

void sysMmuByteSwapEnable(UINT32 address, UINT32 length) {
  if (length == 0) return;
  std::lock_guard g(swapMutex);
  const UINT32 first = address & ~(kPage - 1);
  const UINT32 last = (address + length - 1) | (kPage - 1);
  swapped.emplace_back(first, last);
}

void sysMmuByteSwapDisable(UINT32 address, UINT32 length) {
  if (length == 0) return;
  std::lock_guard g(swapMutex);
  const UINT32 first = address & ~(kPage - 1);
  const UINT32 last = (address + length - 1) | (kPage - 1);
  std::vector<std::pair<UINT32, UINT32>> kept;
  for (auto [a, b] : swapped) {
    if (b < first || a > last) {
      kept.emplace_back(a, b);
      continue;
    }
    if (a < first) kept.emplace_back(a, first - 1);
    if (b > last) kept.emplace_back(last + 1, b);
  }
  swapped = kept;
}

BOOL sysMmuByteSwapped(UINT32 address) {
  std::lock_guard g(swapMutex);
  for (auto [a, b] : swapped)
    if (address >= a && address <= b) return TRUE;
  return FALSE;
}

void sysGpibDcrIntConfig() { dcrWrite(DCR_CPC0_CR0, dcrRead(DCR_CPC0_CR0) & ~0x2000u); }
