// The host board's IIC bus as the bench builds it: the controller at 0xEF600500 with EEPROM 0
// (the 1 KB NVRAM, 0xA0..0xA6), EEPROM 1 (0xA8 on) and the LM75 (0x90).
//
// A new NVRAM starts from the factory image; its values are settings.
#pragma once
#include "sim/host/hostIicController.h"
#include "sim/host/simEeprom.h"
#include "sim/host/simLm75.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct HostNvramFactory {
  std::array<UINT8, 6> macAddress = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};  // locally administered
  std::string productSerial = "SIM0000001";
  std::string boardSerial = "HB-SIM-0001";
  // Loopback-only addresses; no FTP password is stored.
  std::string bootLine = "emac(0,0)localhost:/tffs/vxWorks e=127.0.0.1:ff000000 h=127.0.0.1 u=target tn=tessaline";
  UINT8 gpibAddress = 10;
  // The board's information record; an empty name leaves the record unprogrammed.
  std::string assemblyName = "Host Processor Assembly";
  std::string assemblyPartNumber = "Q7732-60001";
};

// 1024 bytes: 0xFF where no field is set; text fields zero padded; the board area marked as
// initialised (so first start keeps the serial numbers).
std::vector<UINT8> hostNvramFactoryImage(const HostNvramFactory& factory);

class HostBoardIic {
 public:
  struct Settings {
    std::string nvramPath;   // EEPROM 0 contents; "" keeps them in memory
    std::string eeprom1Path;
    int eeprom1Size = 1024;
    int writeCycleNacks = 2;
    HostNvramFactory factory;
  };

  explicit HostBoardIic(const Settings& settings);
  ~HostBoardIic();

  STATUS map();  // the controller on the bus
  void unmap();

  HostIicController& controller() { return controller_; }
  SimEeprom& nvram() { return *eeprom0_; }
  SimEeprom& eeprom1() { return *eeprom1_; }
  SimLm75& lm75() { return lm75_; }

 private:
  HostIicController controller_;
  std::unique_ptr<SimEeprom> eeprom0_;
  std::unique_ptr<SimEeprom> eeprom1_;
  SimLm75 lm75_;
};

}  // namespace sim
