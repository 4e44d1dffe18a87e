#include "src/display/tamselScreens/PowerAppParams.h"

#include <cstring>

PowerAppParams* powerAppParams = nullptr;
SystemRemoteInterfacesParameters* systemComms = nullptr;

// No collection class is linked yet: each construction step leaves its member null.
PowerAppParams::PowerAppParams() { systemComms = systemRemoteInterfacesParams; }

void PowerAppParams::open() {}

int PowerAppParams::UpdateMeas(int window, char*) {
  if (window < 0 || window > 3 || measSetupParams == nullptr) return 0;
  return 0;
}

void PowerAppParams_UpdateMeas(int window, const char* text) {
  PowerAppParams* p = powerAppParams;
  if (p == nullptr || text == nullptr) return;
  char copy[64];
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  p->UpdateMeas(window, copy);
}
