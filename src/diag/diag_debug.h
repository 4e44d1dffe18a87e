// The service diagnostics' own debug print and the two result-block entry points that no command
// reaches (each only logs its name at level 4).
#pragma once
#include "framework/module.h"

// Prints through the log sink while the log threshold is 2 or more: 0, or 0x30011 when the
// sink failed.
int diagDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

HapCode RemoteResultsFormatDefBlockFloat32();
HapCode RemoteResultsBuildDefBlockFloat32();
