#include "src/scpi/fpanel_peak.h"

#include <limits>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "generated/params/istate_params.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

int16_t ccdf_sampleCounts_c(Is_Handle* is) {
  double count = 100000000.0;
  if (is != nullptr) is->lockedGet(is, IST_sample_counts, &count, 0, nox_F64);
  // A count below one (or not a number) asks for none; one beyond the integer's range for the most.
  unsigned long long samples = 0;
  if (count >= 1.8e19)
    samples = std::numeric_limits<unsigned long long>::max();
  else if (count >= 1.0)
    samples = static_cast<unsigned long long>(count);
  for (Channel* c : channels)
    if (c != nullptr && c->ccdfCtrl != nullptr) c->ccdfCtrl->setSampleSize(samples);
  return hap_OK;
}
