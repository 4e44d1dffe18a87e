// What the analog side of one measurement channel delivers to the simulated motherboard FPGA.
// The FPGA asks for a chop pair once per chop cycle and for an ADC value when a conversion ends;
// sim::SensorSignal (sensors/sensorSignal.h) is the model of the world and the sensor. Calls come
// from the FPGA's chop clock and from bus accesses, always under the FPGA's lock, so an
// implementation never sees two calls at once from the same FPGA. Before each call the FPGA
// hands over the state of the channel's hardware that the analog side depends on.
#pragma once
#include <cstdint>
#include <mutex>

namespace sim {

struct ChopPair {
  uint32_t first = 0;   // chop data word 1
  uint32_t second = 0;  // chop data word 2
};

// What the firmware has set on the channel's side of the FPGA, as the analog side sees it.
struct ChannelHardware {
  bool chopper = false;       // CW control bit 0
  bool wSeriesRate = false;   // CW control bit 2: 436 pairs a second, each word half as big
  uint8_t latch = 0;          // the sensor control latch byte last written on the channel's bus
  bool present[2] = {false, false};  // a sensor on the front (0) and rear (1) connector
  bool referenceOn = false;   // the power reference output (register 0x00C4 written 0xFFFF)
};

class ChannelSignal {
 public:
  virtual ~ChannelSignal() = default;
  // The hardware state in force for the calls that follow (under the same lock).
  virtual void setHardware(const ChannelHardware&) {}
  // The two raw words of one chop cycle.
  virtual ChopPair chopPair() = 0;
  // Level of the CW ADC overload status bit.
  virtual bool cwOverload() = 0;
  // True while the CW path is over range; raises the over-range source when it is enabled.
  virtual bool cwOverRange() = 0;
  // Results of the calibration and temperature ADCs as fractions of full scale. The converter
  // encodes -0.5 up to just below 1.0; values outside are clipped.
  virtual double calAdcFraction() = 0;
  virtual double tempAdcFraction() = 0;
};

// A signal whose values a test or the bench sets directly. Thread-safe.
class SettableChannelSignal : public ChannelSignal {
 public:
  void setChopPair(uint32_t first, uint32_t second) {
    std::lock_guard<std::mutex> lock(mutex_);
    pair_ = {first, second};
  }
  void setCwOverload(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    overload_ = on;
  }
  void setCwOverRange(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    overRange_ = on;
  }
  void setCalAdcFraction(double f) {
    std::lock_guard<std::mutex> lock(mutex_);
    cal_ = f;
  }
  void setTempAdcFraction(double f) {
    std::lock_guard<std::mutex> lock(mutex_);
    temp_ = f;
  }

  ChopPair chopPair() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return pair_;
  }
  bool cwOverload() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return overload_;
  }
  bool cwOverRange() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return overRange_;
  }
  double calAdcFraction() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return cal_;
  }
  double tempAdcFraction() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return temp_;
  }

 private:
  std::mutex mutex_;
  ChopPair pair_;
  bool overload_ = false;
  bool overRange_ = false;
  double cal_ = 0.0;
  double temp_ = 0.0;
};

}  // namespace sim
