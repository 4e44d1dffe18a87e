#include "board/updLib.h"

#include <cstring>

#include "board/nvRam.h"

int updEepromInit() {
  char marker[3];
  if (sysNvRamGet(marker, 2, NV_BOOT_VALID) != 0) return 1;
  if (UINT8(marker[0]) == 0x69 && UINT8(marker[1]) == 0x96) return 0;

  char area[246];
  std::memset(area, 0xFF, sizeof area);
  area[0] = char(0x80);
  area[1] = 0x00;
  area[2] = 0x08;
  area[3] = 0x08;
  if (sysNvRamSet(area, int(sizeof area), NV_BOOT_MODE) != 0) return 1;
  char valid[2] = {char(0x69), char(0x96)};
  return sysNvRamSet(valid, 2, NV_BOOT_VALID) == 0 ? 0 : 1;
}
