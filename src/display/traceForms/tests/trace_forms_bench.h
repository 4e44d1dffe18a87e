// The bench of the trace-form test programs: the instrument's menu description on the engine the
// manager opens, the display task on the simulated LCD, and the band windows, parameter sets,
// graphs and forms made as the front-panel task makes them. Each case starts in the
// trace-examples menu, opened through the menu object (no key leads into it); keys run on the
// test's thread as the front-panel task runs them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/events.h"
#include "src/display/disp.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/traceForms/TraceForms.h"
#include "src/fpanel/fplp.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

namespace traceformstest {

using namespace panelrig;

inline sim::LcdController* lcd = nullptr;
inline int dispTask = 0;

template <class P>
bool eventually(P pred, int ms = 30000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

inline int nodesInUse() { return MAX_DS_NODE - availDsNodes; }
inline bool shown(int16_t tag) { return !hidden(tag); }
inline int16_t backgroundOf(int16_t tag) { return dsNodePool[tag].background; }
inline int16_t penOf(int16_t tag) { return dsNodePool[tag].pen; }

inline std::vector<std::string> ask(const std::vector<std::string>& queries) {
  NoxSocketsRemote sockets(noxManager);
  EXPECT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = lanQueries(sockets.Port(), queries);
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  answers.resize(queries.size());
  return answers;
}

struct BandWindow {
  int16_t* tag;
  int16_t width;
};

class TraceForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 2);
    ASSERT_FALSE(HasFatalFailure());
    traceForms_create();
    const BandWindow band[] = {{&graphTamselWindow, 244},
                               {&fullWidthSingleGraphWindow, 320},
                               {&gateControlWindow, 320},
                               {&traceControlWindow, 320},
                               {&triggerControlWindow, 320}};
    for (const BandWindow& w : band) {
      *w.tag = sarvek_createWindow(fpWindows->root, 0, 110, w.width, 110);
      sarvek_hide(*w.tag);
      sarvek_background(*w.tag, 1);
      sarvek_setAnchor(*w.tag, 4);
    }
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

 public:

  void SetUp() override {
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_lennTamselTempTrigMode, 0, 1);
    {
      KeyInHand key;
      menuHandle->openMenu(menuHandle, MENU_tamselTraceExamples);
    }
    ASSERT_EQ(current(), MENU_tamselTraceExamples);
  }
  void TearDown() override {
    afHandle->fpa_clearAF(afHandle);
    if (current() == MENU_traceSystem) keys({kSoft1});
    if (current() == MENU_tamselTraceExamples) keys({kSoft1});
  }

  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }

 protected:
  // Into the trace-system menu with the gate form up.
  void workingSystem() {
    keys({kSoft4});
    ASSERT_EQ(current(), MENU_traceSystem);
  }
  static CFormKeyHandler* focus() { return pCurrentFormDisplay; }

  static inline Script script;
};

}  // namespace traceformstest
