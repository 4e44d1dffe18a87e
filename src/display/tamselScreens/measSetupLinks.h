// What the measurement set-up form and its parameters call: the front-panel routines, built with
// the channels (the program links them; null in programs without them), and the calculate object
// and the command handlers, from their own headers.
#pragma once
#include <cstdint>

#include "framework/module.h"
#include "src/meas/calculate.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"

void fpanel_feedChannelChange(int feed, int window) __attribute__((weak));
void fpanel_feedCombinationChange(int window) __attribute__((weak));
void fpanel_feedFunctionChange(int window) __attribute__((weak));
bool fpanel_isRatioMeasurement(int window) __attribute__((weak));
int fpanel_selectedRecorderOutput(int window) __attribute__((weak));
bool fpanel_isValidRecorderOutput(int window) __attribute__((weak));
