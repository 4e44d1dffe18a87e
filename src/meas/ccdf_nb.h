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
  bool isCCDFContinuousOn() const { return false; }
  int getProcState() const { return 0; }
  void reGenenerateLookup() {}
  bool isEnabled() const { return enabled_; }

 private:
  Channel* channel_;
  bool enabled_ = false;
};
