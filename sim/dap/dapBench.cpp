/*
 * Creates the boards that are present, completes their settings, attaches each to its PCI device
 * number and then configures the bus once for all of them.
 */
#include "sim/dap/dapBench.h"

#include "platform/pci.h"

namespace sim {

DapBenchSettings::DapBenchSettings() {
  info[0].serialNumber = "SIMA0000001";
  info[1].serialNumber = "SIMB0000001";
}

std::unique_ptr<DapBench> dapAttach(const DapBenchSettings& settings) {
  auto bench = std::make_unique<DapBench>();
  static const char* const kNames[2] = {"DAP A", "DAP B"};
  static const char* const kFiles[2] = {"/dap-a-flash.bin", "/dap-b-flash.bin"};
  for (size_t i = 0; i < 2; ++i) {
    // Works on a copy, so the filled-in vendor id and flash path do not reach the caller's
    // settings.
    DapBoardSettings s = settings.boards[i];
    if (!s.present) continue;
    s.vendorId = settings.vendorId;
    if (s.flashPath.empty() && !settings.dataDir.empty()) s.flashPath = settings.dataDir + kFiles[i];
    DapInfoRecord record = settings.info[i];
    if (s.generation != 1) record.hardwareRevision = "1.0";
    bench->boards_[i] = std::make_unique<DapBoard>(kNames[i], s, dapFlashImageSet(s.generation, record));
    // Returning here destroys the bench, and with it a board attached earlier, whose destructor
    // detaches it.
    if (bench->boards_[i]->attach(DapBench::kDeviceNo[i]) != OK) return nullptr;
  }
  pciAutoConfig();
  return bench;
}

}  // namespace sim
