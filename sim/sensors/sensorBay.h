// The bench's hands on the sensors: the backend face that plugs and unplugs sensors on the front
// and rear connectors of channels A (0) and B (1) of a simulated motherboard FPGA, sets their
// temperature and the inputs of the signal world, and injects the sensor faults. It attaches a
// sim::SensorSignal to each channel of the FPGA for its lifetime.
//
// Plugging and unplugging raise the channel's sensor-change source at any time, also while the
// channel measures or reads the sensor's EEPROM; a move from one connector to the other is one
// change. Faults: the sensor pulled when an EEPROM read reaches an offset, an EEPROM that answers
// no read, NACKs at an offset, a stuck temperature ADC. Thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/motherboard/motherboardFpga.h"
#include "sim/sensors/sensorModel.h"
#include "sim/sensors/sensorSignal.h"
#include "sim/world/world.h"

namespace sim {

class SensorBay {
 public:
  SensorBay(MotherboardFpga& fpga, world::World& world);
  ~SensorBay();
  SensorBay(const SensorBay&) = delete;
  SensorBay& operator=(const SensorBay&) = delete;

  // Plugs a sensor on a connector (0 front, 1 rear), replacing what that connector held.
  void plug(int ch, int connector, std::shared_ptr<const SensorModel> model);
  void plug(int ch, int connector, SensorFamily family, const std::string& serial = "");
  // Puts a sensor on a connector before the meter is powered: the same sensor as plug() gives,
  // but no sensor change (nothing changed while the meter ran).
  void fit(int ch, int connector, SensorFamily family, const std::string& serial = "");
  // Removes the sensor of a connector, or of both (connector -1).
  void unplug(int ch, int connector = -1);
  // Moves the channel's sensor to the other connector in one sensor change; false without one.
  bool move(int ch, int connector);
  // The sensor a connector holds now (null: none; a sensor the FPGA lost mid-read is gone).
  std::shared_ptr<const SensorModel> sensor(int ch, int connector);
  void setTemperature(int ch, double degC);
  double temperature(int ch);
  void setInput(int ch, const world::Input& input);
  // Places the channel's sensor on the meter's power reference output, or back on its input.
  void placeOnReference(int ch, bool on);
  // A new seed for the world's noise; the noise sequences restart.
  void setSeed(uint64_t seed);
  // Both channels' signals physical or ideal (sim::SensorSignal).
  void setPhysical(bool on);

  // ---- faults ----
  // The sensor is pulled when the next sensor-EEPROM read reaches `offset`.
  void pullDuringEepromRead(int ch, uint32_t offset);
  // Every sensor-EEPROM read fails from its first byte on.
  void setEepromUnreadable(int ch, bool on);
  // The next `count` sensor-EEPROM reads that reach `offset`, or writes of that byte, fail there.
  void nackEepromAt(int ch, uint32_t offset, unsigned count);
  void setTempAdcStuck(int ch, bool stuck);
  void clearFaults();

  SensorSignal& signal(int ch) { return *signals_[ch & 1]; }
  world::World& world() { return world_; }
  MotherboardFpga& fpga() { return fpga_; }

 private:
  void syncLocked(int ch);   // drops the models of connectors the FPGA emptied (FPGA locked)

  MotherboardFpga& fpga_;
  world::World& world_;
  std::unique_ptr<SensorSignal> signals_[2];
};

}  // namespace sim
