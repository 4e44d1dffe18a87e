// The gate control form's gate times on the simulated bench (a Pellin sensor in peak mode on
// channel A, whose gates take settings): the trace-examples menu opened through the menu object,
// the radio button of gate 2 chosen and its start and length typed in the form's fields from the
// key stream, then read back through a LAN client with pyvisa.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/traceForms/TraceForms.h"
#include "src/fpanel/fplp.h"
#include "src/meas/istate_access.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/form_bench.h"

namespace {

using namespace panelrig;

int dispTask = 0;

std::vector<std::string> ask(const std::vector<std::string>& queries) {
  NoxSocketsRemote sockets(noxManager);
  EXPECT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = lanQueries(sockets.Port(), queries);
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  answers.resize(queries.size());
  return answers;
}

class GateFormTimes : public FormBench {
 protected:
  static void SetUpTestSuite() {
    startFormBench(dispTask, {&gateControlWindow}, false, [] {
      gateParameters = new gateParams();
      gateParameters->open();
      gateControlForm = new GateControlScreen(gateParameters);
    });
    ASSERT_FALSE(HasFatalFailure());
    Guard g(tamsel_lock());
    plugPeakPellin(0);
  }
  static void TearDownTestSuite() {
    {
      Guard g(tamsel_lock());
      unplugRigSensor(0);
    }
    lcdprobe::stopDisplay(dispTask);
  }
  void SetUp() override {
    toInitialMenu();
    useChannel(0);
    writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
    {
      KeyInHand key;
      menuHandle->openMenu(menuHandle, MENU_tamselTraceExamples);
    }
    keys({kSoft4});
    ASSERT_EQ(current(), MENU_traceSystem);
  }
  void TearDown() override {
    endEntry();
    keys({kSoft1, kSoft1});
  }
};

TEST_F(GateFormTimes, TheGateButtonsChooseTheGateWhoseStartAndLengthTheFieldsEdit) {
  GateControlScreen* g = gateControlForm;
  ASSERT_EQ(pCurrentFormDisplay, &g->gate1);
  keys({kRight, kSelect});
  EXPECT_EQ(readEnum(IST_traceCtrl_gateNoEnum, 0), 1);
  EXPECT_NE(g->gate2.radioButton.getDotTag(), 0);
  EXPECT_EQ(g->gate1.radioButton.getDotTag(), 0);
  keys({kDown});
  ASSERT_EQ(pCurrentFormDisplay, &g->gateStartField);
  // 5 ms, then 2 ms, each ended with the time termination menu's "ms".
  keys({kSelect, keyOf('5')});
  EXPECT_EQ(current(), MENU_myTimeTerminationMenu);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_traceSystem) << "the entry ends back in the form's menu";
  ASSERT_TRUE(eventually([] { return !popUp_isShown(); }));
  keys({kRight});
  ASSERT_EQ(pCurrentFormDisplay, &g->gateLengthField);
  keys({kSelect, keyOf('2'), kSoft3});
  const std::vector<std::string> a = ask(
      {"SENS1:SWE2:OFFS:TIME?", "SENS1:SWE2:TIME?", "SENS1:SWE1:OFFS:TIME?", "SENS1:SWE1:TIME?", "SYST:ERR?"});
  EXPECT_DOUBLE_EQ(std::atof(a[0].c_str()), 5e-3) << a[0];
  EXPECT_DOUBLE_EQ(std::atof(a[1].c_str()), 2e-3) << a[1];
  EXPECT_NE(std::atof(a[2].c_str()), 5e-3) << "gate 1 keeps its start: " << a[2];
  EXPECT_NE(std::atof(a[3].c_str()), 2e-3) << "gate 1 keeps its length: " << a[3];
  EXPECT_EQ(a[4], "+0,\"No error\"");
}

}  // namespace
