// What the motherboard feeds a channel's acquisition board, as the simulated DSP sees it: the
// analog peak path between the detector and the ADC (the ADC code of each gain stage for a
// detector level) and the board's trigger input. The motherboard's model implements it from the
// DACs and the routing the firmware set; without one the DSP takes the detector's own per-range
// levels and its trigger input never fires.
#pragma once
#include "platform/vxtypes.h"

#include <chrono>

namespace sim {

class PeakFrontEnd {
 public:
  static constexpr UINT32 kTopCode = 16383;   // the ADC's upper rail; 0 is the lower one
  struct Code {
    UINT32 code = 0;         // 0..16383, offset binary
    bool overRange = false;  // at a rail
  };
  virtual ~PeakFrontEnd() = default;
  // The code of meter range `range` (0 the high-gain stage, 1 the low-gain stage; raw record word
  // 0 and 1) for a detector level given as a fraction of the low-gain stage's full scale.
  virtual Code code(double level, int range) const = 0;
  // The mean code of a steady level: the ADC's noise dithers its samples over the neighbouring
  // codes, so their mean is the code before rounding, held between the rails.
  virtual double meanCode(double level, int range) const { return code(level, range).code; }
  // The path's own noise on every sample, rms in codes (0: none), and one standard normal draw
  // of the path's generator (called only while the rms is above 0).
  virtual double noiseCodes() const { return 0.0; }
  virtual double noiseDraw() const { return 0.0; }
  // The first edge on the board's trigger input at or after `since`: false while none came.
  virtual bool triggerEdgeAfter(std::chrono::steady_clock::time_point since,
                                std::chrono::steady_clock::time_point& edge) const {
    (void)since;
    (void)edge;
    return false;
  }
};

}  // namespace sim
