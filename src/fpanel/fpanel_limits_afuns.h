// The active functions and suffix the entry limits look at. They are records of the front-panel
// description; until the description defines one, its reference is null and it never matches.
#pragma once
#include "framework/fpanel/fp2records.h"

#define FPANEL_WEAK_AFUN(name) extern const Fp2_AFPtr AFUN_##name __attribute__((weak))
FPANEL_WEAK_AFUN(displayOffset);
FPANEL_WEAK_AFUN(Offset);
FPANEL_WEAK_AFUN(anaMax);
FPANEL_WEAK_AFUN(anaMin);
FPANEL_WEAK_AFUN(traceMax_W);
FPANEL_WEAK_AFUN(traceMin_W);
FPANEL_WEAK_AFUN(calcLimMax);
FPANEL_WEAK_AFUN(calcLimMin);
FPANEL_WEAK_AFUN(calFacChA);
FPANEL_WEAK_AFUN(calFacChB);
FPANEL_WEAK_AFUN(refCalFacChA);
FPANEL_WEAK_AFUN(refCalFacChB);
FPANEL_WEAK_AFUN(dutyCycle);
FPANEL_WEAK_AFUN(trigHysteresis);
FPANEL_WEAK_AFUN(trigLevel);
FPANEL_WEAK_AFUN(recorderMax);
FPANEL_WEAK_AFUN(recorderMin);
#undef FPANEL_WEAK_AFUN
extern const Fp2_SuffPtr SUFF_percent __attribute__((weak));
