// The front-panel routines and command handlers the measurement set-up form and its parameters
// call, built with the channels (the program links them; null in programs without them).
#pragma once
#include <cstdint>

#include "framework/module.h"
#include "src/meas/calculate.h"

void fpanel_feedChannelChange(int feed, int window) __attribute__((weak));
void fpanel_feedCombinationChange(int window) __attribute__((weak));
void fpanel_feedFunctionChange(int window) __attribute__((weak));
bool fpanel_isRatioMeasurement(int window) __attribute__((weak));
int fpanel_selectedRecorderOutput(int window) __attribute__((weak));
bool fpanel_isValidRecorderOutput(int window) __attribute__((weak));
bool scpi_isRealTrigSource(int channel) __attribute__((weak));
HapCode scpi_calcMeasModeChangeReq(int window, int line, int32_t measType) __attribute__((weak));
Calculate* calc_instance() __attribute__((weak));
