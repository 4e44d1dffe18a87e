// The simulated bench the executable runs the firmware on: reads the bench file and maps the
// simulated devices onto the platform bus. Only the executable's start-up calls it; firmware
// never does.
#pragma once
#include <string>
#include <vector>

struct BenchOptions {
  std::string dataDir;
  std::string file;                     // "" : bench.txt in the data directory
  std::vector<std::string> overrides;   // "key=value", applied over the file for this run
  std::string lanInterface;             // "" : the simulated LAN, else that real interface
  int benchPort = 0;                    // the bench control on 127.0.0.1 port N; 0: off
};

// Reads (or first writes) the bench file, applies the overrides and maps the host board's IIC
// bus with its NVRAM kept in the data directory, the other boards, and the sensors and inputs of
// the bench; opens the bench control when a port is given. False with `error` set when the bench
// file is refused, a device could not be mapped or the control port could not be opened.
bool benchStart(const BenchOptions& options, std::string& error);
