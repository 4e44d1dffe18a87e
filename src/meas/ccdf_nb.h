// The least of the channel's CCDF statistics engine until it is built: processing state 0 and
// collection off.
#pragma once
#include <cstdint>

class Channel;

class CCDFCtrl {
 public:
  explicit CCDFCtrl(Channel* channel) : channel_(channel) {}
  void reset() {}
  void enableCCDF(bool on) { enabled_ = on; }
  void disableCCDF() { enabled_ = false; }
  bool isCCDFContinuousOn() const { return continuous_; }
  int getProcState() const { return 0; }
  void reGenenerateLookup() {}
  // Takes the statistics of the last free-run acquisition (nothing until the engine exists).
  void retrieveAndProcessCDDFData(bool) {}
  // The sample count of a capture and whether it repeats; kept for the engine.
  void setSampleSize(uint64_t samples) { sampleSize_ = samples; }
  void setContinuous(bool on) { continuous_ = on; }
  uint64_t sampleSize() const { return sampleSize_; }
  // The largest ADC code of the channel's acquisition; kept for the engine.
  void setMaxAdc(uint16_t code, uint8_t flag) {
    maxAdc_ = code;
    maxAdcFlag_ = flag;
  }
  uint16_t maxAdc() const { return maxAdc_; }
  bool isEnabled() const { return enabled_; }

 private:
  Channel* channel_;
  bool enabled_ = false;
  bool continuous_ = false;
  uint64_t sampleSize_ = 0;
  uint16_t maxAdc_ = 0;
  uint8_t maxAdcFlag_ = 0;
};
