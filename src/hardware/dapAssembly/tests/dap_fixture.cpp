/*
 * Takes the bench defaults and shortens the flash erase and sensor busy times of each board.
 */
#include "src/hardware/dapAssembly/tests/dap_fixture.h"

#include "src/hardware/dapAssembly/DAPAssembly.h"

sim::DapBenchSettings dapTestSettings() {
  sim::DapBenchSettings s;
  s.vendorId = DAPAssembly::pciVendorId;
  for (sim::DapBoardSettings& b : s.boards) {
    b.sectorEraseMs = 20;
    b.sensorBusyUs = 60;
  }
  return s;
}
