#include "src/hardware/motherboard/MotherboardSensorCtrl.h"

#include "framework/logging.h"

namespace {

struct DetectStep {
  UINT16 level;
  INT32 kind;
  INT32 type;
  UINT16 writeBack;
};

// Thresholds from the top down; the first comparator hit decides.
const DetectStep kSteps[6] = {
    {966, 2, 10, 1023},  // no sensor
    {702, 1, 10, 966},   // EEPROM sensor
    {453, 0, 2, 702},    // D
    {298, 0, 1, 453},    // B
    {170, 0, 3, 298},    // H
    {56, 0, 4, 170},     // X
};

constexpr UINT32 kSettle = 20;  // microseconds after a threshold write

}  // namespace

MotherboardSensorCtrl::MotherboardSensorCtrl(channel_t channel, AddressHandle* changeIntEnable, UINT32 offset)
    : channel_(channel),
      changeIntEnable_(changeIntEnable),
      statusAddr_(std::make_unique<MemMapAddress>(MB_FPGA_BASE + (channel == CHANNEL_B ? 0xBC : 0xBA),
                                                  Address::RO, 0)),
      threshold0Addr_(std::make_unique<MemMapAddress>(MB_FPGA_BASE + offset + 8, Address::WO, 0)),
      threshold1Addr_(std::make_unique<MemMapAddress>(MB_FPGA_BASE + offset + 10, Address::WO, 0)) {
  delta0_ = std::make_unique<MaskedAddressHandle<UINT16>>(statusAddr_.get(), 0, 1);
  delta1_ = std::make_unique<MaskedAddressHandle<UINT16>>(statusAddr_.get(), 1, 1);
  threshold0_ = std::make_unique<PassThruAddressHandle<UINT16>>(threshold0Addr_.get());
  threshold1_ = std::make_unique<PassThruAddressHandle<UINT16>>(threshold1Addr_.get());
  sensorChangeInterruptEnable(false);
}

MotherboardSensorCtrl::~MotherboardSensorCtrl() = default;

AddressHandle* MotherboardSensorCtrl::threshold(panel_connector_t connector) {
  return connector == FRONT_CONNECTOR ? threshold0_.get() : threshold1_.get();
}

bool MotherboardSensorCtrl::deltaBitSet(panel_connector_t connector) {
  UINT16 v = 0;
  (connector == FRONT_CONNECTOR ? delta0_ : delta1_)->Read(v);
  return v == 1;
}

void MotherboardSensorCtrl::sensorChangeInterruptEnable(bool on) {
  changeIntEnable_->Write(static_cast<UINT16>(on ? 1 : 0));
}

void MotherboardSensorCtrl::resetSensorDetect() {
  threshold0_->Write(static_cast<UINT16>(1023));
  micro_delay(kSettle);
  threshold1_->Write(static_cast<UINT16>(1023));
  micro_delay(kSettle);
}

sensor_detect_t MotherboardSensorCtrl::sensorDetect(panel_connector_t connector) {
  AddressHandle* dac = threshold(connector);
  for (const DetectStep& step : kSteps) {
    dac->Write(step.level);
    micro_delay(kSettle);
    if (deltaBitSet(connector)) {
      dac->Write(step.writeBack);
      micro_delay(kSettle);
      return {step.kind, step.type, 0, 0};
    }
  }
  return {0, 0, 0, 0};  // below the lowest threshold: type A
}
