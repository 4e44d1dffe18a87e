// The CCDF sample-count callback of the front panel, which the CCDF handlers share.
#pragma once
#include <cstdint>

#include "src/fpanel/fpanel_routines.h"

struct Is_Handle;

// Applies IST_sample_counts to both channels' CCDF statistics.
int16_t ccdf_sampleCounts_c(Is_Handle* is);
