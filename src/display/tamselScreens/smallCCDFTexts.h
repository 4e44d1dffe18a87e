// The small CCDF panel's result texts, shared by its collection (after an edit) and its screen
// (after a refresh of the CCDF table).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "platform/semaphores.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

namespace smallCCDF {

// The CCDF engine of channel 0 or 1; null for any other channel or before it exists.
inline CCDFCtrl* engineOf(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return nullptr;
  return channels[ch]->ccdfCtrl;
}

// Element ch of a look-up level, held divided by 100, as the level itself.
inline float level(const Is_IdStruct* parameter, int ch) {
  return static_cast<float>(readState<double>(parameter, ch, nox_F64, 0.0) * 100.0);
}

// ": <level> dB" exceeded with probability p percent (0.000 without a measurement); `dashes`
// when the engine gives no number.
inline void powerText(CCDFCtrl* ccdf, float p, const char* dashes, char* out, std::size_t size) {
  float r = 0.0f;
  if (ccdf != nullptr) ccdf->getPowerMeasurement(true, p, &r);
  if (std::isnan(r))
    std::snprintf(out, size, "%s", dashes);
  else
    std::snprintf(out, size, ": %.3f dB", static_cast<double>(r));
}

// ": <probability> %" of exceeding d dB (0.000 without a measurement); never dashed.
inline void probabilityText(CCDFCtrl* ccdf, float d, char* out, std::size_t size) {
  float r = 0.0f;
  if (ccdf != nullptr) ccdf->getProbabiltyMeasurement(true, d, &r);
  std::snprintf(out, size, ": %.3f %%", static_cast<double>(r));
}

// The requested and collected sample counts of the engine (0 without one).
inline void counts(CCDFCtrl* ccdf, unsigned long long& requested, unsigned long long& collected) {
  requested = collected = 0;
  if (ccdf == nullptr || ccdf->mutex == nullptr) return;
  semTake(ccdf->mutex, WAIT_FOREVER);
  requested = ccdf->results.requestedSamples;
  collected = ccdf->results.samplesCounted;
  semGive(ccdf->mutex);
}

// ": <millions>M " right-aligned in five places, the count truncated to whole millions.
inline void millionsText(unsigned long long count, char* out, std::size_t size) {
  std::snprintf(out, size, ": %5iM ", static_cast<int32_t>(count / 1000000ull));
}

// The panel's four result texts of one channel.
struct Results {
  char power[48], probability[48], requested[48], collected[48];
};

// The results of channel ch (0 or 1) from its CCDF engine; may wait for a valid measurement, so
// callers build them before they take the screen manager's lock.
inline Results resultsOf(int ch) {
  Results r{};
  CCDFCtrl* ccdf = engineOf(ch);
  powerText(ccdf, level(IST_ccdf_yscalePer, ch), ":  ---", r.power, sizeof r.power);
  probabilityText(ccdf, level(IST_ccdf_xscaledB, ch), r.probability, sizeof r.probability);
  unsigned long long requested = 0, collected = 0;
  counts(ccdf, requested, collected);
  millionsText(requested, r.requested, sizeof r.requested);
  millionsText(collected, r.collected, sizeof r.collected);
  return r;
}

}  // namespace smallCCDF
