// The CCDF routines of the front panel that the CCDF handlers still need in their least form.
#pragma once
#include <cstdint>

#include "src/fpanel/fpanel_routines.h"

struct Is_Handle;

// Applies IST_sample_counts to both channels' CCDF statistics.
int16_t ccdf_sampleCounts_c(Is_Handle* is);
