#include "src/meas/display_service_nb.h"

#include <cstdio>
#include <cstring>

#include "board/LanManager.h"
#include "board/nvRam.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/SavRcl.h"
#include "platform/ticks.h"
#include "platform/tasks.h"
#include "src/hardware/HardwareManager.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/meas/cftables.h"
#include "src/meas/display_nb.h"
#include "src/meas/saverecall.h"

// The pop-up manager, the front-panel indicators and the display's keyboard, once the display
// task's library is linked in.
[[gnu::weak]] fp_Keyboard* keyboard_current();
[[gnu::weak]] void keyboard_lock(fp_Keyboard* k);
[[gnu::weak]] void keyboard_unlock(fp_Keyboard* k);
[[gnu::weak]] void keyboard_flush(fp_Keyboard* k);
[[gnu::weak]] void keyboard_setBusy(fp_Keyboard* k);
[[gnu::weak]] void keyboard_clearBusy(fp_Keyboard* k);
[[gnu::weak]] void requestPopUp(int32_t kind, const char* text);
[[gnu::weak]] void restorePopUpArea();
[[gnu::weak]] void update_fpIndicators(int indicator, int on);

namespace nox_nb {

namespace {

constexpr int kLcbIndicator = 6;
constexpr int kPopUpKind = 6;

void storageFault(const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_storageFault, "%s", text);
}

// The erase's progress texts; a pop-up that shows them comes with the display task.
void secureEraseProgress(const char* text) { corvid1_printf(3, "%s", text); }

TFFS* flashFileSystem() {
  auto* host = hwManager != nullptr ? dynamic_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                                    : nullptr;
  return host != nullptr ? host->Tffs() : nullptr;
}

}  // namespace

void display_cableLengthSel(int option) {
  display_recordCall("cableLengthSel", option);
  if (update_fpIndicators) update_fpIndicators(kLcbIndicator, option == 1 ? 1 : 0);
}

uint8_t SecureEraseRequest() {
  display_recordCall("secureErase");
  uint8_t ok = 1;
  if (requestPopUp) requestPopUp(kPopUpKind, "Secure erase in progress\nPlease wait.");
  taskDelay(sysClkRateGet() / 8);
  // No key is typed through while the flash is overwritten.
  fp_Keyboard* keys = keyboard_current ? keyboard_current() : nullptr;
  if (keys != nullptr) {
    keyboard_lock(keys);
    keyboard_setBusy(keys);
  }
  TFFS* tffs = flashFileSystem();
  if (tffs == nullptr || !tffs->SecureErase(secureEraseProgress)) {
    storageFault("Secure Erase failed");
    ok = 0;
  }
  if (!SavRcl::RestoreDirs()) {
    storageFault("");
    ok = 0;
  }
  // Each store loads its built-in defaults where its files are gone.
  saveRecall_afterSecureErase();
  userTables_afterSecureErase();
  if (keys != nullptr) {
    keyboard_flush(keys);
    keyboard_unlock(keys);
    keyboard_clearBusy(keys);
  }
  if (restorePopUpArea) restorePopUpArea();
  return ok;
}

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
