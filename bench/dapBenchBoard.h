// The simulated host side and acquisition boards a board benchmark runs on: the host board's
// NVRAM bus (the boot line), the processor's DMA controller and both boards attached to PCI.
#pragma once
#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <memory>

struct DapBenchBoard {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;

  // False when any part does not come up.
  bool up() {
    sysClockConfigSet(SysClockConfig{});
    if (hostBoard.map() != OK || iicLibInit() != 0 || eepromLibInit() != 0 || sysIICInit() != 0) return false;
    if (dma.claim() != OK) return false;
    sim::DapBenchSettings s;
    s.vendorId = DAPAssembly::pciVendorId;
    bench = sim::dapAttach(s);
    return bench != nullptr;
  }
};
