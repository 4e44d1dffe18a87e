#include "src/fpanel/fplp.h"


#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "src/display/disp.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/StringEditScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/meas/display_port.h"
#include "src/display/traceForms/TraceFormParams.h"
#include "src/display/traceForms/TraceForms.h"
#include "src/drivers/kbdDrv.h"
#include "src/main/startup.h"

int16_t intGatesTraceWindow = 0, inputSettingsWindow = 0, textualGatesSetupWindow = 0,
        offsetWindow = 0, acqTraceSetupWindow = 0, measSelectWindow = 0, stringEditWindow = 0,
        systemRemoteInterfacesWindow = 0, systemRemoteInterfacesDhcpWindow = 0,
        systemRemoteInterfacesAutoIpWindow = 0, systemRemoteInterfacesManualWindow = 0,
        measSetupWindow = 0, measConfigWindow = 0, tamselWindow = 0, commsTamselWindow = 0,
        graphTamselWindow = 0, fullWidthSingleGraphWindow = 0, gateControlWindow = 0,
        traceControlWindow = 0, triggerControlWindow = 0, terminationWindow = 0,
        timeTerminationWindow = 0;

StringEditScreen* testNameScreen = nullptr;

namespace fplp {
int16_t enter = 0, my_s = 0, ms = 0, us = 0;
}  // namespace fplp

namespace {

constexpr int kUnchanged = -1;
constexpr int kFloat = 4;  // anchor of the front-panel windows and their labels
constexpr int16_t kLabelFont = 2;
constexpr int16_t kLabelPen = 1;

struct WindowRow {
  int16_t* tag;
  int16_t x, y, width, height;
  bool hidden;
  int background;  // kUnchanged: left as created
  int anchor;
};

const WindowRow windowTable[] = {
    {&intGatesTraceWindow, 0, 0, 320, 240, true, 17, kFloat},
    {&inputSettingsWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&textualGatesSetupWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&offsetWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&acqTraceSetupWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&measSelectWindow, 0, 0, 320, 240, true, 17, kFloat},
    {&stringEditWindow, 0, 0, 320, 240, true, 16, kFloat},
    {&systemRemoteInterfacesWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&systemRemoteInterfacesDhcpWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&systemRemoteInterfacesAutoIpWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&systemRemoteInterfacesManualWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&measSetupWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&measConfigWindow, 1, 16, 236, 208, true, 16, kFloat},
    {&tamselWindow, 0, 0, 244, 240, false, kUnchanged, kUnchanged},
    {&commsTamselWindow, 0, -40, 244, 240, false, kUnchanged, kFloat},
    {&graphTamselWindow, 0, 110, 244, 110, true, 1, kFloat},
    {&fullWidthSingleGraphWindow, 0, 110, 320, 110, true, 1, kFloat},
    {&gateControlWindow, 0, 110, 320, 110, true, 1, kFloat},
    {&traceControlWindow, 0, 110, 320, 110, true, 1, kFloat},
    {&triggerControlWindow, 0, 110, 320, 110, true, 1, kFloat},
    {&terminationWindow, 243, 1, 75, 238, true, 8, kFloat},
    {&timeTerminationWindow, 243, 1, 75, 238, true, 8, kFloat},
};

struct LabelRow {
  int16_t* tag;
  const int16_t* window;
  int16_t x, y;
  const char* text;
};

const LabelRow labelTable[] = {
    {&fplp::enter, &terminationWindow, 40, 45, "Enter"},
    {&fplp::my_s, &timeTerminationWindow, 40, 45, "ms"},
    {&fplp::ms, &timeTerminationWindow, 40, 85, "us"},
    {&fplp::us, &timeTerminationWindow, 40, 125, ""},
};

void createLabels(const int16_t* window) {
  for (const LabelRow& l : labelTable) {
    if (l.window != window) continue;
    *l.tag = sarvek_drawTextFont(*l.window, l.x, l.y, l.text, kFloat, kFloat, kLabelFont);
    sarvek_pen(*l.tag, kLabelPen);
  }
}

void createWindows(int16_t root) {
  for (const WindowRow& w : windowTable) {
    *w.tag = sarvek_createWindow(root, w.x, w.y, w.width, w.height);
    if (w.hidden) sarvek_hide(*w.tag);
    if (w.background != kUnchanged) sarvek_background(*w.tag, static_cast<INT16>(w.background));
    if (w.anchor != kUnchanged) sarvek_setAnchor(*w.tag, w.anchor);
    createLabels(w.tag);
  }
}

}  // namespace

void fplp_installScreenPort() {
  static const ScreenPort screens = {tamsel_inputSettingsCurrent, tamsel_refreshInputSettingsWindow,
                                     tamsel_setInputSettingsRangeFlag, tamsel_removeCurrentScreen};
  displayPort_installScreens(&screens);
}

int fplp_process() {
  // 1
  if (semevalHandle == nullptr) {
    corvid1_printf(1, "se_open() failed.\n");
    return 1;
  }
  if (fp2Handle == nullptr) {
    corvid1_printf(1, "fp2_open() failed.\n");
    return 1;
  }
  if (afHandle == nullptr) {
    corvid1_printf(1, "Get AF Handle failed.\n");
    return 1;
  }
  // 2, 3: the display object with its keyboard (which starts the panel and the keypad).
  display_struct* d = display_create(memMgrHandle);
  if (d != nullptr) d->initialise(d);
  // 4, 5
  testNameScreen = new StringEditScreen();
  traceForms_create();
  // 6
  if (fpWindows != nullptr) createWindows(fpWindows->root);
  // 7: the parameter collections, then the screens built on them.
  powerAppParams = nullptr;
  powerAppParams = new PowerAppParams();
  tamselDisplays = new TamselDisplays();
  fplp_installScreenPort();
  // 8
  corvid1_printf(LOG_PROGRESS, "FPAN process waiting for keypress\n");
  corvid1_printf(LOG_PROGRESS, "FPAN_process Releasing SM\n");
  semGive(processReadySemaphore);
  // 9: the keyboard device never yields an end code, so this returns only on a stop request.
  if (d == nullptr || d->keyboard == nullptr || d->keyboard->kbd == nullptr) {
    corvid1_printf(1, "fplp_process: no keyboard device; the key loop does not run.\n");
    return 1;
  }
  fp2Handle->run(fp2Handle, &d->keyboard->kbd->head);
  return 0;
}
