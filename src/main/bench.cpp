#include "src/main/bench.h"

#include "sim/bench/bench.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/lcd/lcdController.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <cstdio>

bool benchStart(const BenchOptions& options, std::string& error) {
  sim::Bench bench;
  const std::string path = options.file.empty() ? options.dataDir + "/bench.txt" : options.file;
  if (!bench.loadOrCreate(path, error) || !bench.override(options.overrides, error)) return false;

  sim::HostBoardIic::Settings settings;
  settings.nvramPath = options.dataDir + "/host-nvram.bin";
  settings.eeprom1Path = options.dataDir + "/host-eeprom1.bin";
  settings.factory = bench.hostFactory();
  // Lives for the whole run; the process ends without tearing the bench down.
  static sim::HostBoardIic* hostIic = new sim::HostBoardIic(settings);
  if (hostIic->map() != OK) {
    error = "the simulated host IIC bus could not be mapped";
    return false;
  }
  // The processor's DMA controller, and the acquisition boards the bench fits, with their
  // flashes kept in the data directory.
  static sim::HostDmaController* dma = new sim::HostDmaController;
  if (dma->claim() != OK) {
    error = "the simulated DMA controller could not be claimed";
    return false;
  }
  sim::DapBenchSettings dap;
  dap.dataDir = options.dataDir;
  dap.vendorId = DAPAssembly::pciVendorId;
  for (size_t i = 0; i < 2; ++i) {
    dap.boards[i].present = bench.dapBoard[i] != sim::Bench::DapFit::None;
    dap.boards[i].generation = bench.dapBoard[i] == sim::Bench::DapFit::Old ? 0 : 1;
    dap.boards[i].revision = bench.dapRevision[i];
  }
  static sim::DapBench* dapBoards = sim::dapAttach(dap).release();
  if (dapBoards == nullptr) {
    error = "the simulated acquisition boards could not be attached";
    return false;
  }
  // The front panel's LCD controller at the board's addresses.
  static sim::LcdController* lcd = new sim::LcdController;
  if (lcd->map() != OK) {
    error = "the simulated LCD controller could not be mapped";
    return false;
  }
  return true;
}
