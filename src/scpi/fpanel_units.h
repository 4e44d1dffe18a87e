// The front panel's units keys, which the measurement handlers keep in step.
#pragma once
#include "src/fpanel/fpanel_routines.h"
