// The small CCDF panel's result texts, shared by its collection (after an edit) and its screen
// (after a refresh of the CCDF table).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/istate/isvector.h"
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

}  // namespace smallCCDF
