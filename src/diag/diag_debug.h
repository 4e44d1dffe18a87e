// The two result-block entry points that no command reaches (each only logs its name at level 4).
#pragma once
#include "framework/module.h"

HapCode RemoteResultsFormatDefBlockFloat32();
HapCode RemoteResultsBuildDefBlockFloat32();
