// The scripted mode: quillport --release DIR --resource RES [--yes] [--host H]...
#pragma once
#include <string>
#include <vector>

#include "platform/visa/visa_api.h"

struct ScriptOptions {
  bool scripted = false;  // --release or --resource given
  std::string release, resource;
  bool yes = false;
  bool help = false;  // --help or -h: the usage, nothing else
  std::vector<std::string> hosts;  // the instrument search's host list
};

// The usage text that --help prints.
extern const char* const kQuillportUsage;

// false with a message for an unknown option or a missing value.
bool parseScriptOptions(const std::vector<std::string>& args, ScriptOptions& opt, std::string& error);

// Runs the upgrade sequence with the log on standard output; warnings are answered No unless
// yes. Returns the exit code: 0 when every image went and the meter was rebooted, else 1.
int runScripted(const ScriptOptions& opt, IVisa& visa);
