// The analog peak path between a channel's detector and its acquisition board's ADC, as the
// simulated DSP sees it: the ADC code of each gain stage for a detector level. The motherboard's
// model implements it from the DACs the firmware set; without one the DSP takes the detector's
// own per-range levels.
#pragma once
#include "platform/vxtypes.h"

namespace sim {

class PeakFrontEnd {
 public:
  static constexpr UINT32 kTopCode = 16383;   // the ADC's upper rail; 0 is the lower one
  struct Code {
    UINT32 code = 0;         // 0..16383, offset binary
    bool overRange = false;  // at a rail
  };
  virtual ~PeakFrontEnd() = default;
  // The code of gain stage `stage` (0 low gain, 1 high gain) for a detector level given as a
  // fraction of the low-gain stage's full scale.
  virtual Code code(double level, int stage) const = 0;
};

}  // namespace sim
