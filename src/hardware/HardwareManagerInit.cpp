// The hardware start-up: the hardware manager's construction, which brings up every board, and
// HardwareInit.
#include <new>

#include "framework/logging.h"
#include "platform/reboot.h"
#include "platform/semaphores.h"
#include "platform/shell.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/splashSync.h"

namespace {

void rebootHook(int startType) { HardwareManager::RebootClbk(startType); }

// Keeps `board` under `index` when its status is the working one; logs `message` otherwise.
template <class Board>
void keep(HardwareManager* manager, HardwareManager::HardwareIndex index, Board* board, long working,
          const char* message) {
  if (board == nullptr || static_cast<long>(board->GetHardwareStatus()) != working) {
    corvid1_printf(1, "HardwareManager::HardwareManager(): %s", message);
    manager->SetAside(board);
    return;
  }
  manager->AddHardware({index, board});
  static const char* const boards[] = {"host", "motherboard", "front panel", "channel A", "channel B"};
  corvid1_printf(0, "HardwareManager: %s board up: %s.\n", boards[index], board->GetName().c_str());
}

}  // namespace

HardwareManager::HardwareManager(LatchManager* latches) : latchManager(latches) {
  keep(this, HOST, new (std::nothrow) HostProcessorAssembly(latches), 4,
       "Could not create Host Processor Assembly.\n");
  keep(this, MOTHERBOARD, new (std::nothrow) MotherboardAssembly(latches, kMotherboardBase),
       MotherboardAssembly::kStatusReady, "Could not create Motherboard Assembly.\n");
  keep(this, FRONT_PANEL, new (std::nothrow) FrontPanelIfaceAssembly(), FrontPanelIfaceAssembly::kStatusReady,
       "Could not create Front Panel Interface Assembly.\n");
  keep(this, DAP_A, new (std::nothrow) DAPAssembly(latches, 0), 3, "Could not create chanA DAP Assembly.\n");
  keep(this, DAP_B, new (std::nothrow) DAPAssembly(latches, 1), 3, "Could not create chanB DAP Assembly.\n");
  // One hook serves every manager: it reboots the one in hwManager.
  static const bool hooked = rebootHookAdd(rebootHook) == OK;
  (void)hooked;
  valid = true;
}

namespace {
int shShowVersions(const std::vector<std::string>&, int fd) {
  ShowVersions();
  return shellAnswer(fd, 0);
}
int shMBFlashUpdate(const std::vector<std::string>& args, int fd) {
  MBFlashUpdate(args.size() > 1 ? args[1].c_str() : "");
  return shellAnswer(fd, 0);
}
}  // namespace

bool HardwareInit() {
  shellCommandAdd("ShowVersions", shShowVersions, "print the firmware versions of every board");
  shellCommandAdd("MBFlashUpdate", shMBFlashUpdate, "log the motherboard configuration flash's last error");
  latchManager = new (std::nothrow) LatchManager;
  if (latchManager == nullptr) return false;
  hwManager = new (std::nothrow) HardwareManager(latchManager);
  if (splashDispSyncSemaphore != nullptr) semGive(splashDispSyncSemaphore);
  if (hwManager == nullptr) return false;
  return hwManager->CreateHardwareCtrl();
}

