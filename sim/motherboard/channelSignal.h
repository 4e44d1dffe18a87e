// What the analog side of one measurement channel delivers to the simulated motherboard FPGA.
// The FPGA asks for a chop pair once per chop cycle and for an ADC value when a conversion ends;
// a signal model of the world and the sensor implements this later. Calls come from the FPGA's
// chop thread and from bus accesses, always under the FPGA's lock, so an implementation never
// sees two calls at once from the same FPGA.
#pragma once
#include <cstdint>
#include <mutex>

namespace sim {

struct ChopPair {
  uint32_t first = 0;   // chop data word 1
  uint32_t second = 0;  // chop data word 2
};

class ChannelSignal {
 public:
  virtual ~ChannelSignal() = default;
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
