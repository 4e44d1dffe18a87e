// Simulated acquisition boards for the driver tests: both boards fitted, flashes in memory with
// short erase times, the vendor id the firmware looks for.
#pragma once
#include "sim/dap/dapBench.h"

sim::DapBenchSettings dapTestSettings();
