#include "src/main/bench.h"

#include "sim/bench/bench.h"
#include "sim/host/hostBoardIic.h"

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
  return true;
}
