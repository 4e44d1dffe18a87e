// The simulated bench the executable runs the firmware on: maps the simulated devices onto the
// platform bus. Only the executable's start-up calls it; firmware never does.
#pragma once
#include <string>

// The host board's IIC bus with its NVRAM kept in the data directory. False when it could not
// be mapped.
bool benchStart(const std::string& dataDir);
