#include "src/main/bench.h"

#include "sim/host/hostBoardIic.h"

bool benchStart(const std::string& dataDir) {
  sim::HostBoardIic::Settings settings;
  settings.nvramPath = dataDir + "/host-nvram.bin";
  settings.eeprom1Path = dataDir + "/host-eeprom1.bin";
  // Lives for the whole run; the process ends without tearing the bench down.
  static sim::HostBoardIic* hostIic = new sim::HostBoardIic(settings);
  return hostIic->map() == OK;
}
