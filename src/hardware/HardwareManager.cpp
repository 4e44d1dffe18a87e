#include "src/hardware/HardwareManager.h"

#include <cstdio>
#include <new>

#include "framework/logging.h"
#include "platform/fioLib.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"

HardwareManager* hwManager = nullptr;

HardwareManager::~HardwareManager() {
  for (Hardware* board : notAccepted) delete board;
}

void HardwareManager::SetAside(Hardware* board) {
  if (board != nullptr) notAccepted.push_back(board);
}

void HardwareManager::AddHardware(std::pair<HardwareIndex, Hardware*> entry) { assemblies.insert(entry); }

Hardware* HardwareManager::GetHardware(HardwareIndex index) const {
  const auto it = assemblies.find(index);
  return it == assemblies.end() ? nullptr : it->second;
}

bool HardwareManager::GetHardwareNames(std::vector<std::string>* names) {
  names->clear();
  if (assemblies.empty()) return false;
  for (const auto& [index, board] : assemblies) names->push_back(board->GetName());
  return true;
}

const char* HardwareManager::GetSerialNumber() {
  auto* host = static_cast<HostProcessorAssembly*>(GetHardware(HOST));
  return host != nullptr ? host->GetSerialNumber() : nullptr;
}

bool HardwareManager::CreateHardwareCtrl() {
  taskPrintf("!!!!Creating HW Control\n");
  auto* host = static_cast<HostProcessorAssembly*>(GetHardware(HOST));
  if (host == nullptr) return false;
  host->CreateTFFS();
  for (long channel = 0; channel < 2; ++channel) {
    if (!CreateDAPCtrl(channel)) return false;
    auto* board = static_cast<DAPAssembly*>(GetHardware(channel == 0 ? DAP_A : DAP_B));
    if (board == nullptr || !board->EnableInterrupt() || !dapCtrl[channel]->PostInitialise()) return false;
    corvid1_printf(3, "HardwareManager: channel %c acquisition controller started.\n", channel == 0 ? 'A' : 'B');
  }
  return true;
}

bool HardwareManager::CreateDAPCtrl(long channel) {
  if (channel != 0 && channel != 1) return false;
  auto* board = static_cast<DAPAssembly*>(GetHardware(channel == 0 ? DAP_A : DAP_B));
  if (board == nullptr) return false;
  dapCtrl[channel] = new (std::nothrow) DAPAssemblyCtrl(board);
  if (dapCtrl[channel] == nullptr) return false;
  return dapCtrl[channel]->PreInitialise();
}

bool HardwareManager::SelfTest() {
  if (assemblies.empty()) return false;
  bool passed = true;
  for (const auto& [index, board] : assemblies) {
    if (!board->SelfTest()) {
      board->ShowSelfTestInfo(true);
      passed = false;
    }
  }
  if (!passed) {
    taskPrintf("reporter->ReportHappening( HAP_selfTestFailed );\n");
  }
  return passed;
}

bool HardwareManager::ShowSelfTestInfo() {
  if (assemblies.empty()) return false;
  for (const auto& [index, board] : assemblies) board->ShowSelfTestInfo(false);
  return true;
}

bool HardwareManager::ShowInfo() {
  if (assemblies.empty()) return false;
  for (const auto& [index, board] : assemblies) board->ShowInfo();
  return true;
}

void HardwareManager::Reboot(long startType) {
  for (const auto& [index, board] : assemblies) board->Reboot(startType);
}

void HardwareManager::RebootClbk(long startType) {
  if (hwManager != nullptr) hwManager->Reboot(startType);
}

void ShowVersions() {
  if (hwManager == nullptr) return;
  struct Block {
    HardwareManager::HardwareIndex index;
    const char* lines[3];
  };
  static const Block blocks[] = {
      {HardwareManager::HOST, {"App:\t\t%s\n", "NOX:\t\t%s\n", "FPGA:\t\t%s\n"}},
      {HardwareManager::DAP_A, {"DSPBoot:\t%s\n", "DSPApp:\t\t%s\n", "FPGAApp:\t%s\n"}},
      {HardwareManager::DAP_B, {"DSPBoot:\t%s\n", "DSPApp:\t\t%s\n", "FPGAApp:\t%s\n"}},
      {HardwareManager::FRONT_PANEL, {"App:\t\t%s\n", nullptr, nullptr}},
      {HardwareManager::MOTHERBOARD, {"FPGA:\t\t%s\n", nullptr, nullptr}},
  };
  std::string version;
  for (const Block& block : blocks) {
    Hardware* board = hwManager->GetHardware(block.index);
    if (board == nullptr) continue;
    corvid1_printf(1, "%s\n", board->GetName().c_str());
    for (long which = 0; which < 3 && block.lines[which] != nullptr; ++which) {
      board->GetVersionString(version, which);
      corvid1_printf(1, block.lines[which], version.c_str());
    }
  }
}
