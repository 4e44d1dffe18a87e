#include "src/meas/display_service_nb.h"

#include <cstdio>
#include <cstring>

#include "board/LanManager.h"
#include "board/nvRam.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/meas/display_nb.h"

namespace nox_nb {

int PresetHostname() {
  display_recordCall("presetHostname");
  char serial[30] = {};
  const char* tail = "?????";
  if (ppmcNvProductSerialNumberRead(serial, sizeof serial - 1) == -1) {
    corvid1_printf(1, "display_showVersionInfo: Product serial number EEPROM read failed.\n");
  } else {
    const size_t n = strnlen(serial, sizeof serial - 1);
    tail = serial + (n > 5 ? n - 5 : 0);
  }
  char name[16] = {};
  std::snprintf(name, sizeof name, "Q-Q7732A-%s", tail);
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_lanHostNameStr, name, 0, nox_STRING);
  return lanManager != nullptr ? lanManager->SetHostname(name) : -1;
}

}  // namespace nox_nb
