// Test doubles of the reset engine and the saved-state registers for the SCPI handler tests:
// each call is recorded ("IeeeRst", "preset 2", "save 3", "recall 11") and the registers answer
// the code a test sets.
#pragma once
#include <string>
#include <vector>

#include "framework/happenings.h"

std::vector<std::string> fake_takeCalls();
// What saveState and recallState return next (hap_OK at first).
extern HapCode fake_registerResult;
// Called inside IeeeRst and preset, so a test can look at the state while the reset runs.
extern void (*fake_duringReset)();
