/*
 * Keeps two records of every connector in step: the SensorModel held by the channel's
 * SensorSignal, and the ID level and EEPROM held by the FPGA. Calls that change a connector take
 * the FPGA guard and update both sides under it. The FPGA can also lose a sensor by itself, so
 * move() and sensor() first call syncLocked() to drop models it no longer shows. In the other
 * direction, each signal asks for the current latch states through the probe set in the
 * constructor.
 */
#include "sim/sensors/sensorBay.h"

namespace sim {

namespace {
constexpr unsigned kForever = 0xFFFFFFFFu;
}

SensorBay::SensorBay(MotherboardFpga& fpga, world::World& world) : fpga_(fpga), world_(world) {
  for (int ch = 0; ch < 2; ++ch) {
    signals_[ch] = std::make_unique<SensorSignal>(world_, ch);
    // The sensor latch on the channel's I2C bus; the meter latch's bit 0x20 low (once written)
    // zeroes the temperature input, its bit 0x80 high is the meter's zero switch.
    signals_[ch]->setProbe([this, ch] {
      // One guard covers all the reads, so the three controls belong to the same moment.
      Device::Guard g(fpga_);
      const uint32_t meterLatch = ch == 0 ? 0x98 : 0x9A;
      SensorSignal::Controls c;
      c.latch = fpga_.i2c(ch).latch();
      // Without the write count an unwritten latch, reading 0, would count as input zero. Written
      // 0x80 sets both flags, written 0x20 sets neither.
      c.tempInputZero = fpga_.writeCount(meterLatch) > 0 && (fpga_.written(meterLatch) & 0x20) == 0;
      c.meterZeroed = fpga_.writeCount(meterLatch) > 0 && (fpga_.written(meterLatch) & 0x80) != 0;
      return c;
    });
    fpga_.attachSignal(ch, signals_[ch].get());
  }
}

SensorBay::~SensorBay() {
  // The FPGA holds raw pointers, so they are withdrawn here, before the signals_ member is
  // destroyed.
  for (int ch = 0; ch < 2; ++ch) fpga_.attachSignal(ch, nullptr);
}

void SensorBay::syncLocked(int ch) {
  for (int k = 0; k < 2; ++k)
    if (fpga_.idLevel(ch, k) == sensorIdLevel(SensorIdKind::None)) signals_[ch]->setSensor(k, nullptr);
}

void SensorBay::plug(int ch, int connector, std::shared_ptr<const SensorModel> model) {
  ch &= 1;
  connector &= 1;
  Device::Guard g(fpga_);
  // A null model means unplug, and the return keeps model-> below from a null pointer.
  if (!model) {
    signals_[ch]->setSensor(connector, nullptr);
    fpga_.unplugSensor(ch, connector);
    return;
  }
  signals_[ch]->setSensor(connector, model);
  fpga_.plugSensor(ch, connector, model->idKind(), model->eeprom());
}

void SensorBay::plug(int ch, int connector, SensorFamily family, const std::string& serial) {
  plug(ch, connector, makeSensorModel(family, serial));
}

void SensorBay::unplug(int ch, int connector) {
  ch &= 1;
  Device::Guard g(fpga_);
  for (int k = 0; k < 2; ++k) {
    // The connector is not masked here: -1 takes both, while 2 matches neither and removes
    // nothing.
    if (connector >= 0 && k != connector) continue;
    signals_[ch]->setSensor(k, nullptr);
    fpga_.unplugSensor(ch, k);
  }
}

void SensorBay::fit(int ch, int connector, SensorFamily family, const std::string& serial) {
  std::shared_ptr<const SensorModel> model = makeSensorModel(family, serial);
  ch &= 1;
  connector &= 1;
  Device::Guard g(fpga_);
  signals_[ch]->setSensor(connector, model);
  if (model)
    fpga_.fitSensor(ch, connector, model->idKind(), model->eeprom());
  else
    fpga_.fitSensor(ch, connector, SensorIdKind::None);
}

bool SensorBay::move(int ch, int connector) {
  ch &= 1;
  connector &= 1;
  Device::Guard g(fpga_);
  // Without this, a sensor lost during an EEPROM read would still have its model here and be
  // plugged in again.
  syncLocked(ch);
  const int from = 1 - connector;
  std::shared_ptr<const SensorModel> model = signals_[ch]->sensor(from);
  if (!model) return false;
  // The local shared_ptr keeps the model alive while neither connector holds it.
  signals_[ch]->setSensor(from, nullptr);
  fpga_.unplugSensor(ch, from);
  signals_[ch]->setSensor(connector, model);
  fpga_.plugSensor(ch, connector, model->idKind(), model->eeprom());
  return true;
}

std::shared_ptr<const SensorModel> SensorBay::sensor(int ch, int connector) {
  Device::Guard g(fpga_);
  syncLocked(ch & 1);
  return signals_[ch & 1]->sensor(connector);
}

void SensorBay::setTemperature(int ch, double degC) { signals_[ch & 1]->setTemperature(degC); }

double SensorBay::temperature(int ch) { return signals_[ch & 1]->temperature(); }

void SensorBay::setInput(int ch, const world::Input& input) { world_.setInput(ch, input); }

void SensorBay::placeOnReference(int ch, bool on) { world_.routeReference(ch, on); }

void SensorBay::setPhysical(bool on) {
  for (auto& s : signals_) s->setPhysical(on);
}

void SensorBay::setSeed(uint64_t seed) {
  // The world takes the seed first, so reseed() runs with the new one in place.
  world_.setSeed(seed);
  for (auto& s : signals_) s->reseed();
}

void SensorBay::pullDuringEepromRead(int ch, uint32_t offset) {
  Device::Guard g(fpga_);
  fpga_.i2c(ch).pullSensorAt(offset);
}

void SensorBay::setEepromUnreadable(int ch, bool on) {
  Device::Guard g(fpga_);
  fpga_.i2c(ch).injectSensorNackAt(0, on ? kForever : 0);
}

void SensorBay::nackEepromAt(int ch, uint32_t offset, unsigned count) {
  Device::Guard g(fpga_);
  fpga_.i2c(ch).injectSensorNackAt(offset, count);
}

void SensorBay::setTempAdcStuck(int ch, bool stuck) { fpga_.setTempAdcStuck(ch, stuck); }

// Disarms pending faults only; a sensor that was already pulled stays out until it is plugged
// again.
void SensorBay::clearFaults() {
  Device::Guard g(fpga_);
  for (int ch = 0; ch < 2; ++ch) {
    fpga_.i2c(ch).injectSensorNackAt(0, 0);
    fpga_.i2c(ch).cancelPull();
    fpga_.setTempAdcStuck(ch, false);
  }
}

}  // namespace sim
