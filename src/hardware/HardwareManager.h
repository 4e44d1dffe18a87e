// The hardware manager: brings up one assembly per board in a fixed order, keeps those that came
// up under fixed indices and hands them out; starts the host's flash file system and the two
// acquisition-board controllers with their DSP tasks.
//
// Built once at start-up by HardwareInit (in the root task, before any other task uses the
// hardware); from then on the map is only read, from any task, without a lock. Assemblies and
// controllers live until reboot: the destructor releases the map only. A board that did not come
// up is kept aside, never used again (its registers may stay named in the latch manager), and
// freed only with the manager.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/hardware/Hardware.h"
#include "src/hardware/LatchManager.h"

class DAPAssemblyCtrl;

class HardwareManager {
 public:
  enum HardwareIndex { HOST = 0, MOTHERBOARD = 1, FRONT_PANEL = 2, DAP_A = 3, DAP_B = 4 };
  static constexpr unsigned long kMotherboardBase = 0x40000000;

  // The board controllers of channel A and B (null until CreateHardwareCtrl made them). First in
  // the object: the measurement path reads them from here.
  DAPAssemblyCtrl* dapCtrl[2] = {nullptr, nullptr};

  // Creates the assemblies in order (host, motherboard, front panel, acquisition boards A and B)
  // and keeps each that reaches its working status.
  explicit HardwareManager(LatchManager* latches);
  // A manager without boards, filled by AddHardware (tools and tests).
  struct NoBoards {};
  explicit HardwareManager(NoBoards) {}
  ~HardwareManager();
  HardwareManager(const HardwareManager&) = delete;
  HardwareManager& operator=(const HardwareManager&) = delete;

  // An index already present keeps its first assembly.
  void AddHardware(std::pair<HardwareIndex, Hardware*> entry);
  // Keeps a board that did not reach its working status out of the map.
  void SetAside(Hardware* board);
  // Null when the board is absent.
  Hardware* GetHardware(HardwareIndex index) const;
  bool GetHardwarePresent(HardwareIndex index) const { return GetHardware(index) != nullptr; }
  // Clears `names`; false when no assembly exists, else each assembly's name in index order.
  bool GetHardwareNames(std::vector<std::string>* names);
  // The host board's product serial number, in a buffer of the calling task; null without host.
  const char* GetSerialNumber();
  bool GetValidHardware() const { return valid; }

  // Second start-up stage: the flash file system, then board A's and board B's controllers.
  // Stops at the first failing step (earlier steps stay done).
  bool CreateHardwareCtrl();
  bool CreateDAPCtrl(long channel);

  bool SelfTest();
  bool ShowSelfTestInfo();
  bool ShowInfo();
  void Reboot(long startType);
  static void RebootClbk(long startType);

 private:
  std::map<HardwareIndex, Hardware*> assemblies;
  std::vector<Hardware*> notAccepted;
  LatchManager* latchManager = nullptr;
  bool valid = false;
};

extern HardwareManager* hwManager;

extern "C" {
// Creates the latch manager and the hardware manager, gives the splash display its start and
// runs the second stage; false when a step failed (a missing board only stays absent).
bool HardwareInit();
// Prints the firmware versions of every board present (a shell command).
void ShowVersions();
}
