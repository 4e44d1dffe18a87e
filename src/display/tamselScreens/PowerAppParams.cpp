/*
 * Builds the nine parameter collections behind the form screens and passes measurement readings on
 * to one of them. The constructor creates and opens them in a fixed order, and open() can run over
 * the same objects again without creating anything. A reading enters through the free function
 * PowerAppParams_UpdateMeas, which copies it and calls the member UpdateMeas, which checks the
 * window number and forwards it to measSetupParams.
 */
#include "src/display/tamselScreens/PowerAppParams.h"

#include <cstring>

#include "src/display/tamselScreens/AcqTraceSetupParamCollection.h"
#include "src/display/tamselScreens/InputSettingsParamCollection.h"
#include "src/display/tamselScreens/MeasConfigParameters.h"
#include "src/display/tamselScreens/MeasSetupParameters.h"
#include "src/display/tamselScreens/OffsetParamCollection.h"
#include "src/display/tamselScreens/SmallCCDFParamCollection.h"
#include "src/display/tamselScreens/SmallTraceSetupParamCollection.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"
#include "src/display/tamselScreens/TextGatesParamCollection.h"

PowerAppParams* powerAppParams = nullptr;
SystemRemoteInterfacesParameters* systemComms = nullptr;

// Each collection is opened right after it is built.
PowerAppParams::PowerAppParams() {
  systemRemoteInterfacesParams = new SystemRemoteInterfacesParameters();
  systemRemoteInterfacesParams->open();
  // Published before the next collection is built, so code run by the later constructors and opens
  // can already reach the remote interfaces through systemComms.
  systemComms = systemRemoteInterfacesParams;
  inputSettingsParams = new InputSettingsParamCollection();
  inputSettingsParams->open();
  textGatesParams = new TextGatesParamCollection();
  textGatesParams->open();
  offsetParams = new OffsetParamCollection();
  offsetParams->open();
  acqTraceSetupParams = new AcqTraceSetupParamCollection();
  acqTraceSetupParams->open();
  smallTraceSetupParams = new SmallTraceSetupParamCollection();
  smallTraceSetupParams->open();
  measSetupParams = new MeasSetupParameters();
  measSetupParams->open();
  measConfigParams = new MeasConfigParameters();
  measConfigParams->open();
  smallCCDFParams = new SmallCCDFParamCollection();
  smallCCDFParams->open();
}

// Here the remote interfaces come sixth, not first as in the constructor; systemComms needs no
// update because the objects stay the same.
void PowerAppParams::open() {
  if (inputSettingsParams != nullptr) inputSettingsParams->open();
  if (textGatesParams != nullptr) textGatesParams->open();
  if (offsetParams != nullptr) offsetParams->open();
  if (acqTraceSetupParams != nullptr) acqTraceSetupParams->open();
  if (smallTraceSetupParams != nullptr) smallTraceSetupParams->open();
  if (systemRemoteInterfacesParams != nullptr) systemRemoteInterfacesParams->open();
  if (measSetupParams != nullptr) measSetupParams->open();
  if (measConfigParams != nullptr) measConfigParams->open();
  if (smallCCDFParams != nullptr) smallCCDFParams->open();
}

int PowerAppParams::UpdateMeas(int window, char* text) {
  // Window 3 is the last one accepted; 4 or -1 returns 0 with the text untouched.
  if (window < 0 || window > 3 || measSetupParams == nullptr) return 0;
  return measSetupParams->UpdateMeas(window, text);
}

void PowerAppParams_UpdateMeas(int window, const char* text) {
  // The global is read once, so the null test and the call below use the same pointer.
  PowerAppParams* p = powerAppParams;
  if (p == nullptr || text == nullptr) return;
  // UpdateMeas takes a writable char*, so it gets a local copy. strncpy adds no terminator when
  // the text has 63 characters or more, hence the explicit one: a 70-character reading arrives as
  // its first 63.
  char copy[64];
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  p->UpdateMeas(window, copy);
}
