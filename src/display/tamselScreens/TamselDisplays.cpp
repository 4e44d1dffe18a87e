#include "src/display/tamselScreens/TamselDisplays.h"

#include "gui/widgets/popupEnum.h"
#include "src/display/tamselScreens/PowerAppParams.h"

TamselDisplays* tamselDisplays = nullptr;

std::recursive_mutex& tamsel_lock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// No screen class is linked yet: every member stays null and its operations do nothing. Each
// screen's module fills its family through the forms of tamselForms.h.
#define TAMSEL_SCREEN_DEFS(Name)                        \
  void TamselDisplays::create##Name##Window() {}        \
  void TamselDisplays::show##Name##Window() {}          \
  void TamselDisplays::hide##Name##Window() {}          \
  void TamselDisplays::synchronize##Name##Window() {}   \
  void TamselDisplays::draw##Name##Window() {}          \
  void TamselDisplays::close##Name##Window() {}

TAMSEL_SCREEN_DEFS(InputSettings)
TAMSEL_SCREEN_DEFS(TextualGatesSetup)
TAMSEL_SCREEN_DEFS(Offset)
TAMSEL_SCREEN_DEFS(AcqTraceSetup)
TAMSEL_SCREEN_DEFS(SmallTraceSetup)
TAMSEL_SCREEN_DEFS(SmallCCDF)
TAMSEL_SCREEN_DEFS(SystemRemoteInterfaces)
TAMSEL_SCREEN_DEFS(SystemRemoteInterfacesDhcp)
TAMSEL_SCREEN_DEFS(SystemRemoteInterfacesAutoIp)
TAMSEL_SCREEN_DEFS(SystemRemoteInterfacesManual)
TAMSEL_SCREEN_DEFS(MeasSetup)
TAMSEL_SCREEN_DEFS(MeasConfig)
#undef TAMSEL_SCREEN_DEFS

TamselDisplays::TamselDisplays() {
  Guard g(tamsel_lock());
  createInputSettingsWindow();
  createTextualGatesSetupWindow();
  createOffsetWindow();
  createAcqTraceSetupWindow();
  createSmallTraceSetupWindow();
  createSystemRemoteInterfacesWindow();
  createSystemRemoteInterfacesDhcpWindow();
  createSystemRemoteInterfacesAutoIpWindow();
  createSystemRemoteInterfacesManualWindow();
  createMeasSetupWindow();
  createMeasConfigWindow();
  createSmallCCDFWindow();
}

bool TamselDisplays::updateScreens() {
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  if (!g.owns_lock()) return false;
  // Measurement set-up, input settings, offset, measurement configuration: the first current one
  // is refreshed once their screens are linked.
  return true;
}

void TamselDisplays::removeCurrentScreen() {
  Guard g(tamsel_lock());
  if (pCurrentWindow == nullptr) return;
  ds::hide(pCurrentWindow->getParentWindow());
}

int TamselDisplays::tamselNumericField() {
  Guard g(tamsel_lock());
  // No screen with numeric fields is linked yet.
  return 0;
}

void TamselDisplays::synchronizeParameters() {
  Guard g(tamsel_lock());
  if (pCurrentEnumPopup != nullptr) {
    pCurrentEnumPopup->onLoseFocus();
    pCurrentEnumPopup = nullptr;
  }
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  synchronizeInputSettingsWindow();
  synchronizeTextualGatesSetupWindow();
  synchronizeOffsetWindow();
  synchronizeAcqTraceSetupWindow();
  synchronizeSmallTraceSetupWindow();
  synchronizeSystemRemoteInterfacesWindow();
  synchronizeSystemRemoteInterfacesDhcpWindow();
  synchronizeSystemRemoteInterfacesAutoIpWindow();
  synchronizeSystemRemoteInterfacesManualWindow();
  synchronizeMeasSetupWindow();
  synchronizeMeasConfigWindow();
  synchronizeSmallCCDFWindow();
}

void TamselDisplays::refreshInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen == nullptr) return;
}

void TamselDisplays::RestartNetwork() {
  Guard g(tamsel_lock());
  if (powerAppParams == nullptr || powerAppParams->systemRemoteInterfacesParams == nullptr) return;
}

void TamselDisplays::setDefaultInstHostname() {
  Guard g(tamsel_lock());
  if (powerAppParams == nullptr || powerAppParams->systemRemoteInterfacesParams == nullptr) return;
}

void TamselDisplays::updateSmallCCDFWindow(channel_t) {
  Guard g(tamsel_lock());
  if (smallCCDFScreen == nullptr) return;
}

void TamselDisplays::statusSmallCCDFWindow(triggerRunStop_t s) {
  Guard g(tamsel_lock());
  if (smallCCDFScreen == nullptr || (s != 0 && s != 1)) return;
}

void tamsel_updateScreens() {
  if (TamselDisplays* t = tamselDisplays) t->updateScreens();
}

void tamsel_updateSmallCCDFWindow(int channel) {
  if (TamselDisplays* t = tamselDisplays) t->updateSmallCCDFWindow(channel == 0 ? CHANNEL_A : CHANNEL_B);
}

void tamsel_statusSmallCCDFWindow(int running) {
  if (TamselDisplays* t = tamselDisplays) t->statusSmallCCDFWindow(running != 0 ? TRIGGER_RUNNING : TRIGGER_STOPPED);
}

