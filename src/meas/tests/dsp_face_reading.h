// What the simulated DSP reads for a CW power through a channel's peak face: the face's detector
// at a frequency, a temperature and a latch, and the ranged voltage-to-power tables the host
// would send, one free-running acquisition, gate 0's average in dBm. With a switch-up code the
// board's automatic sensor ranging switches there, as after the meter has written its threshold.
#pragma once
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "sim/dap/dspEngine.h"
#include "sim/sensors/sensorModel.h"
#include "sim/world/envelope.h"

namespace dspface {

class Face final : public sim::PeakSignal {
 public:
  Face(sim::world::EnvelopePtr e, sim::DetectorPtr d) : e_(std::move(e)), d_(std::move(d)) {}
  sim::world::EnvelopePtr envelope() const override { return e_; }
  sim::DetectorPtr detector() const override { return d_; }

 private:
  sim::world::EnvelopePtr e_;
  sim::DetectorPtr d_;
};

inline double averageDbm(const float* tables650, const sim::SensorModel& model, double watts, double hz, double degC,
                         uint8_t latch, std::optional<int> switchUpCode = std::nullopt) {
  sim::DspEngine engine(1);
  if (switchUpCode) engine.setSwitchUpThreshold(true, *switchUpCode);
  std::vector<UINT32> words(650);
  for (size_t i = 0; i < 650; ++i) std::memcpy(&words[i], &tables650[i], 4);
  engine.configure(0x1014, words);
  engine.configure(0x1010, {0, 1000, 0, 0, 0, 0, 0, 4});
  engine.configure(0x1009, {0, 999});
  const Face face(sim::world::makeCw(watts), model.peakDetector(hz, degC, latch, false));
  engine.acquire(0.0, &face);
  UINT32 type = 0;
  std::vector<UINT32> reply;
  if (!engine.request(0x1030, {0}, type, reply) || reply.size() < 5) return -999.0;
  float average = 0.0f;
  std::memcpy(&average, &reply[4], 4);
  return average > 0.0f ? 10.0 * std::log10(average * 1000.0) : -999.0;
}

}  // namespace dspface
