// What the measurement set-up form and its parameters call: the front-panel routines, the
// calculate object and the command handlers, from their own headers.
#pragma once
#include <cstdint>

#include "framework/module.h"
#include "src/meas/calculate.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/fpanel/fpanel_routines.h"

