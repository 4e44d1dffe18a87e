// The front-panel task on the real display object, toolkit, simulated LCD and simulated front
// panel (its processor on the host board's second UART, the panel driver and assembly), with a
// small engine description of its own (one hard key bound to a recording routine): the
// missing-handle ends, the window table and the termination labels on the node tree, the ready
// hand-shake, the trace forms' parameter sets, keys pressed on the panel reaching the engine's key
// dispatch only once the keyboard is released, and the front-panel group's signal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxbase.h"
#include "platform/interrupts.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/host/hostBoard.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/fifo.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/StringEditScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/traceForms/TraceFormParams.h"
#include "src/display/traceForms/TraceForms.h"
#include "src/drivers/kbdDrv.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/fpanelDrv.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

// ---- a small engine description: hard key 0x47 runs one routine ----
std::atomic<int> boundRuns{0};
void boundRoutine(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { ++boundRuns; }
void executeHook(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ActionFn routine) {
  routine(fp, nullptr, menu, nullptr, nullptr, nullptr);
}
uint32_t execRetHook(Fp2_Handle*, Fp2_MenuHandle*, Fp2_ExecRetFn) { return 0; }
int version320(const void*) { return 320; }
const Fp2_OpNode boundList = {nullptr, fp2_opExecute, {.action = {boundRoutine}}};
const Fp2_KeyBinding bindings[] = {{0x47, nullptr, &boundList}};
const char* const names[] = {"afhandle", "hapreporter", "mcat",      "semeval", "scum",
                             "scpi",     "menuHandle",  "fp2Handle", "Fp2_Handle"};
const Fp2_ControlInfo controlInfo = {{version320, nox_infoFail}, names, 9, executeHook, execRetHook,
                                     bindings, 1, nullptr, 0, nullptr, nullptr};
// The task checks only that an evaluator and an active-function object were published (the
// manager opens no front-panel evaluator yet; this description has no active functions).
Fp2_AFHandle* const someAF = reinterpret_cast<Fp2_AFHandle*>(&boundRuns);
Se_Handle* const someSe = reinterpret_cast<Se_Handle*>(&boundRuns);

// Never freed: the panel driver's task and FPAN run until the program ends.
sim::LcdController* lcd = nullptr;
sim::HostBoard* board = nullptr;
sim::FrontPanel* panel = nullptr;
FrontPanelIfaceAssembly* assembly = nullptr;
int fpanTask = 0;

class FplpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    lcd = new sim::LcdController;
    ASSERT_EQ(lcd->map(), OK);
    // The front panel as hardware start-up leaves it: assembly 2 of the hardware manager.
    sysClockConfigSet(SysClockConfig{});
    board = new sim::HostBoard(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    panel = new sim::FrontPanel(board->uart(1));
    sysSerialHwInit();
    sysSerialHwInit2();
    assembly = new FrontPanelIfaceAssembly;
    ASSERT_EQ(assembly->GetHardwareStatus(), FrontPanelIfaceAssembly::kStatusReady);
    ASSERT_NE(hwManager, nullptr);
    hwManager->AddHardware({HardwareManager::FRONT_PANEL, assembly});
    splashDispSyncSemaphore = nullptr;
    fp2Handle = fp2_open(memMgrHandle, &controlInfo, 1, nullptr);
    ASSERT_NE(fp2Handle, nullptr);
    fp2Handle->enable(fp2Handle, 1);
    afHandle = someAF;
    if (semevalHandle == nullptr) semevalHandle = someSe;
  }
  static void TearDownTestSuite() {
    if (fpanTask > 0 && taskIdVerify(fpanTask) == OK) {
      taskDelete(fpanTask);
      taskWaitEnd(fpanTask, 2 * sysClkRateGet());
    }
    fpanTask = 0;
    // The panel's driver task and model threads end before the program does.
    if (assembly != nullptr) {
      FPD drv = assembly->GetFPDrvHandle();
      if (drv != nullptr) drv->setKeyCallback(drv, nullptr);
      fpanelDrv_delete(drv);
    }
    intDisable(UART0_INT_VEC);
    intDisable(UART1_INT_VEC);
    delete panel;
    panel = nullptr;
    delete board;
    board = nullptr;
  }
  // "FPAN" as the root task starts it, then the ready hand-shake.
  static void startTask() {
    if (fpanTask != 0) return;
    fpanTask = taskSpawnFn("FPAN", 140, 0, 12000, [] { fplp_process(); });
    ASSERT_NE(fpanTask, ERROR);
    ASSERT_EQ(semTake(processReadySemaphore, 20 * sysClkRateGet()), OK) << "FPAN gives ready";
  }
  static const DsNode& node(int16_t tag) { return dsNodePool[tag]; }
  static bool hidden(int16_t tag) { return (node(tag).flags & DsFlag::hidden) != 0; }
};

TEST_F(FplpTest, AMissingHandleEndsTheTaskBeforeItIsReady) {
  struct Case {
    Se_Handle* se;
    Fp2_Handle* fp;
    Fp2_AFHandle* af;
    const char* message;
  } cases[] = {
      {nullptr, fp2Handle, someAF, "se_open() failed."},
      {semevalHandle, nullptr, someAF, "fp2_open() failed."},
      {semevalHandle, fp2Handle, nullptr, "Get AF Handle failed."},
  };
  Se_Handle* const se = semevalHandle;
  Fp2_Handle* const fp = fp2Handle;
  for (const Case& c : cases) {
    semevalHandle = c.se;
    fp2Handle = c.fp;
    afHandle = c.af;
    LogCapture log;
    EXPECT_EQ(fplp_process(), 1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.message;
    EXPECT_NE(semTake(processReadySemaphore, NO_WAIT), OK) << "start-up does not go on";
    EXPECT_EQ(display, nullptr) << "nothing is built";
  }
  semevalHandle = se;
  fp2Handle = fp;
  afHandle = someAF;
}

TEST_F(FplpTest, BuildsTheWindowTableUnderTheFrontPanelRoot) {
  startTask();
  ASSERT_NE(display, nullptr);
  ASSERT_NE(fpWindows, nullptr);
  // A window as the toolkit makes it, for the fields the task leaves unchanged.
  const int16_t plain = sarvek_createWindow(fpWindows->root, 0, 0, 10, 10);
  struct Row {
    const char* name;
    int16_t tag;
    int x, y, width, height;
    bool hidden;
    int background;  // -1: as made
    int anchor;      // -1: as made
  } rows[] = {
      {"intGatesTraceWindow", intGatesTraceWindow, 0, 0, 320, 240, true, 17, 4},
      {"inputSettingsWindow", inputSettingsWindow, 1, 16, 236, 208, true, 16, 4},
      {"textualGatesSetupWindow", textualGatesSetupWindow, 1, 16, 236, 208, true, 16, 4},
      {"offsetWindow", offsetWindow, 1, 16, 236, 208, true, 16, 4},
      {"acqTraceSetupWindow", acqTraceSetupWindow, 1, 16, 236, 208, true, 16, 4},
      {"measSelectWindow", measSelectWindow, 0, 0, 320, 240, true, 17, 4},
      {"stringEditWindow", stringEditWindow, 0, 0, 320, 240, true, 16, 4},
      {"systemRemoteInterfacesWindow", systemRemoteInterfacesWindow, 1, 16, 236, 208, true, 16, 4},
      {"systemRemoteInterfacesDhcpWindow", systemRemoteInterfacesDhcpWindow, 1, 16, 236, 208, true, 16, 4},
      {"systemRemoteInterfacesAutoIpWindow", systemRemoteInterfacesAutoIpWindow, 1, 16, 236, 208, true, 16, 4},
      {"systemRemoteInterfacesManualWindow", systemRemoteInterfacesManualWindow, 1, 16, 236, 208, true, 16, 4},
      {"measSetupWindow", measSetupWindow, 1, 16, 236, 208, true, 16, 4},
      {"measConfigWindow", measConfigWindow, 1, 16, 236, 208, true, 16, 4},
      {"tamselWindow", tamselWindow, 0, 0, 244, 240, false, -1, -1},
      {"commsTamselWindow", commsTamselWindow, 0, -40, 244, 240, false, -1, 4},
      {"graphTamselWindow", graphTamselWindow, 0, 110, 244, 110, true, 1, 4},
      {"fullWidthSingleGraphWindow", fullWidthSingleGraphWindow, 0, 110, 320, 110, true, 1, 4},
      {"gateControlWindow", gateControlWindow, 0, 110, 320, 110, true, 1, 4},
      {"traceControlWindow", traceControlWindow, 0, 110, 320, 110, true, 1, 4},
      {"triggerControlWindow", triggerControlWindow, 0, 110, 320, 110, true, 1, 4},
      {"terminationWindow", terminationWindow, 243, 1, 75, 238, true, 8, 4},
      {"timeTerminationWindow", timeTerminationWindow, 243, 1, 75, 238, true, 8, 4},
  };
  const DsNode* root = &node(fpWindows->root);
  const DsNode* previous = nullptr;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_GT(r.tag, 0);
    const DsNode& n = node(r.tag);
    EXPECT_EQ(n.parent, root);
    // Placed where a window made with the row's numbers (and anchor) is placed.
    const int16_t ref = sarvek_createWindow(fpWindows->root, static_cast<INT16>(r.x),
                                            static_cast<INT16>(r.y), static_cast<INT16>(r.width),
                                            static_cast<INT16>(r.height));
    if (r.anchor >= 0) sarvek_setAnchor(ref, r.anchor);
    EXPECT_EQ(n.x, node(ref).x);
    EXPECT_EQ(n.y, node(ref).y);
    sarvek_destroyObject(ref);
    EXPECT_EQ(n.dx, r.width);
    EXPECT_EQ(n.dy, r.height);
    EXPECT_EQ(hidden(r.tag), r.hidden);
    EXPECT_EQ(n.background, r.background < 0 ? node(plain).background : r.background);
    EXPECT_EQ(n.anchor, r.anchor < 0 ? node(plain).anchor : r.anchor);
    // Created in table order, one after the other: the root keeps its children in that order.
    if (previous != nullptr) {
      EXPECT_EQ(previous->next, &n);
    }
    previous = &n;
  }
  sarvek_destroyObject(plain);
}

TEST_F(FplpTest, BuildsTheApplicationParametersThenTheScreenManagerBeforeItIsReady) {
  startTask();
  ASSERT_NE(powerAppParams, nullptr);
  EXPECT_NE(tamselDisplays, nullptr);
  EXPECT_EQ(systemComms, powerAppParams->systemRemoteInterfacesParams);
}

TEST_F(FplpTest, BuildsTheStringEditScreenWithItsStringPublishedAndNeverShowsIt) {
  startTask();
  ASSERT_NE(testNameScreen, nullptr);
  EXPECT_EQ(pCurrentStringObj, testNameScreen->stringObj());
  EXPECT_STREQ(testNameScreen->stringObj()->getName(), "Name: ");
  EXPECT_TRUE(hidden(stringEditWindow));
  EXPECT_FALSE(isCurrentWindow(testNameScreen));
  // Nothing of it is drawn or focused: no key, soft key or field has a node.
  EXPECT_NE(pCurrentFormDisplay, testNameScreen->key('Q'));
  for (const CSarvekAlphaButtonDisplay& k : testNameScreen->keys) EXPECT_EQ(k.frame.getFrameTag(), 0);
  for (const CSarvekButtonDisplay& b : testNameScreen->softKeys) EXPECT_EQ(b.frame.getFrameTag(), 0);
  EXPECT_EQ(testNameScreen->textField.valueText.getTextTag(), 0);
  EXPECT_EQ(testNameScreen->cursorBlock.getFrameTag(), 0);
}

TEST_F(FplpTest, CreatesAndOpensTheFourTraceFormParameterSetsInTheirOrder) {
  startTask();
  ASSERT_NE(fwTraceParams, nullptr);
  ASSERT_NE(gateParameters, nullptr);
  ASSERT_NE(traceParameters, nullptr);
  ASSERT_NE(triggerParameters, nullptr);
  // Opened: bound to their parameters and named through the catalogue.
  EXPECT_EQ(gateParameters->gateNumber.getIstate(), &IST_traceCtrl_gateNoEnum);
  EXPECT_STREQ(traceParameters->xReference.getLabel(), "X Ref:");
  EXPECT_STREQ(triggerParameters->triggerLevel.getName(), "Level");
  EXPECT_EQ(fwTraceParams->peak.get(), 238.0);
  // Each open() registered its first member before the next set's: the coupling registry keeps
  // the order in which the sets were opened.
  auto entry = [](CNoxBaseObj* object) {
    for (int i = 0; i < kIstateListSize; ++i)
      if (istateObjList[i] == object) return i;
    return -1;
  };
  const int order[] = {entry(&fwTraceParams->gateNumber), entry(&gateParameters->gateNumber),
                       entry(&traceParameters->gateNumber), entry(&triggerParameters->gateStart)};
  EXPECT_GE(order[0], 0);
  for (int i = 1; i < 4; ++i) EXPECT_GT(order[i], order[i - 1]) << i;
}

TEST_F(FplpTest, BuildsTheSampleGraphsAndTheTraceFormsOnTheirSetsAndShowsNone) {
  startTask();
  ASSERT_NE(tamselGraph, nullptr);
  ASSERT_NE(fullWidthTrace, nullptr);
  ASSERT_NE(gateControlForm, nullptr);
  ASSERT_NE(traceControlForm, nullptr);
  ASSERT_NE(triggerControlForm, nullptr);
  EXPECT_EQ(fullWidthTrace->pParams, fwTraceParams);
  EXPECT_EQ(gateControlForm->pParams, gateParameters);
  EXPECT_EQ(traceControlForm->pParams, traceParameters);
  EXPECT_EQ(triggerControlForm->pParams, triggerParameters);
  // The fixed trace set-ups.
  EXPECT_EQ(gateControlForm->traceData.yArray.getSize(), 260);
  EXPECT_EQ(gateControlForm->traceData.getStop(), 260.0);
  EXPECT_EQ(traceControlForm->traceData.yArray.getSize(), 234);
  EXPECT_EQ(triggerControlForm->traceData.getStop(), 240.0);
  EXPECT_EQ(fullWidthTrace->traceData.yArray.getSize(), 234);
  // The trigger form was built after its set was opened: its own source object comes after the
  // set's members in the coupling registry.
  auto entry = [](CNoxBaseObj* object) {
    for (int i = 0; i < kIstateListSize; ++i)
      if (istateObjList[i] == object) return i;
    return -1;
  };
  EXPECT_GT(entry(&triggerControlForm->channelSource), entry(&triggerParameters->xReferencePosition));
  EXPECT_GE(entry(&triggerParameters->xReferencePosition), 0);
  // Built, not shown: no strip made, the band windows hidden.
  EXPECT_EQ(gateControlForm->selector.labelWindow(0), 0);
  EXPECT_EQ(traceControlForm->selector.labelWindow(0), 0);
  EXPECT_EQ(triggerControlForm->selector.labelWindow(0), 0);
  for (int16_t w : {graphTamselWindow, fullWidthSingleGraphWindow, gateControlWindow, traceControlWindow,
                    triggerControlWindow})
    EXPECT_TRUE(hidden(w));
}

TEST_F(FplpTest, TheTerminationColumnsCarryTheirFourLabels) {
  startTask();
  struct Label {
    const char* name;
    int16_t tag;
    int16_t window;
    int x, y;
    const char* text;
  } labels[] = {
      {"enter", fplp::enter, terminationWindow, 40, 45, "Enter"},
      {"my_s", fplp::my_s, timeTerminationWindow, 40, 45, "ms"},
      {"ms", fplp::ms, timeTerminationWindow, 40, 85, "us"},
      {"us", fplp::us, timeTerminationWindow, 40, 125, ""},
  };
  for (const Label& l : labels) {
    SCOPED_TRACE(l.name);
    ASSERT_GT(l.tag, 0);
    // The same text drawn afresh at the row's place, for the place and the text the node holds.
    const int16_t reference = sarvek_drawTextFont(l.window, static_cast<INT16>(l.x),
                                                  static_cast<INT16>(l.y), l.text, 4, 4, 2);
    const DsNode& n = node(l.tag);
    EXPECT_EQ(n.parent, &node(l.window));
    EXPECT_EQ(n.x, node(reference).x);
    EXPECT_EQ(n.y, node(reference).y);
    EXPECT_EQ(n.font, 2);
    EXPECT_EQ(n.pen, 1);
    EXPECT_EQ(n.anchor, 4);
    EXPECT_EQ(n.refAnchor, 4);
    EXPECT_EQ(textCache[l.tag].length, textCache[reference].length);
    EXPECT_EQ(textCache[l.tag].crc, textCache[reference].crc);
    sarvek_destroyObject(reference);
  }
}

TEST_F(FplpTest, PanelKeysReachTheEngineOnlyOnceTheKeyboardIsReleased) {
  startTask();
  fp_Keyboard* k = display->keyboard;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->locked.load(), 1) << "locked through start-up";
  EXPECT_TRUE(panel->keyEnabled(0x47)) << "the keyboard started the panel's keys";
  // The engine's first read takes the key semaphore's initial token; a key the reader found
  // there would be read at once, so the start-up key waits until the engine blocks.
  // The engine back in its reader with nothing queued (a remote code finding the one-code FIFO
  // still full would be dropped).
  auto readerIdle = [&] {
    kbdDrv* d = k->kbd;
    semTake(d->fifoLock, WAIT_FOREVER);
    const bool empty = d->keyFifo->count == 0;
    semGive(d->fifoLock);
    return empty && semWaiterCount(d->keySem) == 1;
  };
  ASSERT_TRUE(eventually([&] { return semWaiterCount(k->kbd->keySem) == 1; })) << "FPAN waits for a key";
  auto press = [](UINT8 key) {
    panel->press(key);
    panel->release(key);
  };
  // During start-up: the key is refused and waits, unsignalled, for the release's flush.
  LogCapture log;
  press(0x47);
  ASSERT_TRUE(eventually([&] { return log.text().find("KEYBOARD DISABLED") != std::string::npos; }));
  EXPECT_EQ(k->lastKey.load(), 0x47);
  taskDelay(10);
  EXPECT_EQ(boundRuns.load(), 0);
  // The root task's release, then the same key again.
  k->clearKeyFifo(k);
  k->unlock(k);
  k->clearBusy(k);
  taskDelay(10);
  EXPECT_EQ(boundRuns.load(), 0) << "the key pressed during start-up is gone";
  press(0x47);
  EXPECT_TRUE(eventually([] { return boundRuns.load() == 1; })) << "the bound op list ran";
  // A key the description does not bind reaches the dispatch too and runs nothing.
  press(0x48);
  ASSERT_TRUE(eventually([&] { return k->lastKey.load() == 0x48; }));
  ASSERT_TRUE(eventually(readerIdle)) << "FPAN read 0x48";
  k->remote->saveKeycodeNoWait(k->remote, 0x47);
  EXPECT_TRUE(eventually([] { return boundRuns.load() == 2; }));
  // Remote bytes that are no key of the engine are dropped there; the loop goes on.
  for (int code : {0xFF, 0x06, 0x00}) k->remote->saveKeycodeNoWait(k->remote, static_cast<uint8_t>(code));
  press(0x47);
  EXPECT_TRUE(eventually([] { return boundRuns.load() == 3; }));
  EXPECT_EQ(taskIdVerify(fpanTask), OK) << "FPAN stays in the key loop";
}

// Counts the updates of the object it observes.
struct Counter : CSimpleObserver {
  void update(ISubject*) override { ++updates; }
  std::atomic<int> updates{0};
};

TEST_F(FplpTest, AFrontPanelGroupChangeLeavesEveryUpdatePendingAndTellsItsObjects) {
  startTask();
  // FPAN's first pass through its key loop (the key semaphore's initial token) holds a key and
  // then runs a redraw pass; the changes come once it waits in its reader again.
  ASSERT_TRUE(eventually([] { return semWaiterCount(display->keyboard->kbd->keySem) == 1; }))
      << "FPAN waits for a key";
  CNoxBaseObj bound;
  bound.setIstate(&IST_calc_gain_state);
  Counter counter;
  counter.attachTo(&bound);
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"NVRAM part", [] { writeBool(IST_calc_gain_state, 1, true); }},
      {"RAM part", [] { writeEnum(IST_feedCombination, 0, 1); }},
  };
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_FETCH);
    c.change();
    EXPECT_EQ(fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_FETCH), FP2_SERVICE_ALL);
    if (std::strcmp(c.name, "NVRAM part") == 0) ++expected;
    EXPECT_EQ(counter.updates.load(), expected);
  }
  counter.detachFrom(&bound);
}

}  // namespace
