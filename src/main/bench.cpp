#include "src/main/bench.h"

#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <cstdio>

bool benchStart(const std::string& dataDir) {
  sim::HostBoardIic::Settings settings;
  settings.nvramPath = dataDir + "/host-nvram.bin";
  settings.eeprom1Path = dataDir + "/host-eeprom1.bin";
  // Lives for the whole run; the process ends without tearing the bench down.
  static sim::HostBoardIic* hostIic = new sim::HostBoardIic(settings);
  // The processor's DMA controller, and both acquisition boards of the new generation with their
  // flashes kept in the data directory.
  static sim::HostDmaController* dma = new sim::HostDmaController;
  if (dma->claim() != OK) std::fprintf(stderr, "Tessaline: the simulated DMA controller is missing.\n");
  sim::DapBenchSettings dap;
  dap.dataDir = dataDir;
  dap.vendorId = DAPAssembly::pciVendorId;
  static sim::DapBench* dapBoards = sim::dapAttach(dap).release();
  if (dapBoards == nullptr) std::fprintf(stderr, "Tessaline: the simulated acquisition boards are missing.\n");
  return hostIic->map() == OK;
}
