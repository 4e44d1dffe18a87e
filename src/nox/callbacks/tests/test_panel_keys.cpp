// Keys pressed on the simulated front-panel microcontroller reach the engine's key loop through
// the front-panel driver, the keypad glue and the keyboard device, and edit the active function
// with its real discipline: typed digits and a terminator set the value through the evaluator,
// the step key steps the digit under the cursor, a knob count in the key stream turns it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "framework/fpanel/tests/fp_fixture.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/host/hostBoard.h"
#include "src/display/fifo.h"
#include "src/drivers/kbdDrv.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/fpanelDrv.h"

namespace {

using namespace fpfix;

// The panel's key codes bound to the engine: digits and the point as keypad codes of the
// discipline, the up arrow as one step up, select as the megahertz terminator, and one code (no
// panel key) that takes the next code of the stream as a knob count. Ascending codes.
constexpr uint8_t kKey5 = 0x54, kKey1 = 0x57, kKey2 = 0x58, kPoint = 0x5C, kUp = 0x5D,
                  kSelect = 0x5F, kUnbound = 0x4F, kKnobCount = 0x70;
const Fp2_OpNode type5 = {nullptr, fp2_opKey, {.key = {0, 5}}};
const Fp2_OpNode type1 = {nullptr, fp2_opKey, {.key = {0, 1}}};
const Fp2_OpNode type2 = {nullptr, fp2_opKey, {.key = {0, 2}}};
const Fp2_OpNode typePoint = {nullptr, fp2_opKey, {.key = {0, 16}}};
const Fp2_OpNode stepUp = {nullptr, fp2_opStepKey, {.count = {1}}};
const Fp2_OpNode megahertz = {nullptr, fp2_opTermKey, {.term = {6, nullptr}}};
const Fp2_OpNode knobCount = {nullptr, fp2_opKnob, {}};
const Fp2_KeyBinding panelBindings[] = {
    {kKey5, nullptr, &type5},     {kKey1, nullptr, &type1}, {kKey2, nullptr, &type2},
    {kPoint, nullptr, &typePoint}, {kUp, nullptr, &stepUp}, {kSelect, nullptr, &megahertz},
    {kKnobCount, nullptr, &knobCount},  // the next code in the stream is a knob count
};
const Fp2_ControlInfo panelInfo = {{fpfix::version320, nox_infoFail}, names, 9, executeHook, execRetHook,
                                   panelBindings, 7, menuSystems, 1, &afInfo, menuInfos};

// Codes the key loop has read from the keyboard device, counted before each is handled.
std::atomic<int> codesRead{0};
int countCode(int16_t, void*) {
  ++codesRead;
  return 0;
}

uint8_t ignoreReport(HapReporter*, HapCode) { return 0; }

template <class P>
bool eventually(P pred, int ms = 2000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class PanelKeysTest : public EngineFixture {
 protected:
  static void SetUpTestSuite() { freshPlatform(); }

  void SetUp() override {
    EngineFixture::SetUp();
    // The engine again, on the panel's bindings, with the same handles.
    fp->head.close(fp);
    fp = fp2_open(mm, &panelInfo, 1, nullptr);
    ASSERT_NE(fp, nullptr);
    af = static_cast<Fp2_AFHandle*>(fp->getHandle(fp, "afhandle"));
    menu = static_cast<Fp2_MenuHandle*>(fp->getHandle(fp, "menuHandle"));
    ASSERT_NE(af, nullptr);
    fp->registerHandle(fp, "mcat", mcat);
    fp->registerHandle(fp, "semeval", se);
    fp->registerHandle(fp, "scum", scum);
    fp->registerHandle(fp, "hapreporter", rec);
    fp->registerFunction(fp, "keyPress", reinterpret_cast<Nox_Function>(countCode), nullptr);
    fp->enable(fp, 1);
    codesRead = 0;

    // The host board with the panel model on its second UART, the front-panel assembly and the
    // keyboard, left as the root task leaves it at the end of start-up.
    fpanelDrvWaitSet(150);
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    panel = std::make_unique<sim::FrontPanel>(board->uart(1), sim::FrontPanel::Settings{});
    sysSerialHwInit();
    sysSerialHwInit2();
    status.reporter.report = ignoreReport;
    savedStatus = hrScpiHandle;
    hrScpiHandle = &status;
    assembly = std::make_unique<FrontPanelIfaceAssembly>();
    ASSERT_EQ(assembly->GetHardwareStatus(), FrontPanelIfaceAssembly::kStatusReady);
    manager = std::make_unique<HardwareManager>(HardwareManager::NoBoards{});
    manager->AddHardware({HardwareManager::FRONT_PANEL, assembly.get()});
    hwManager = manager.get();
    keyboard = keyboard_create(mm);
    ASSERT_NE(keyboard, nullptr);
    keyboard->clearKeyFifo(keyboard);
    keyboard->unlock(keyboard);
    keyboard->clearBusy(keyboard);
    Drvr_Handle* device = &keyboard->kbd->head;
    ASSERT_EQ(device->getChar(device), KBD_NO_KEY);  // the semaphore's creation pass

    loop = std::thread([this, device] { loopResult = fp->run(fp, device); });
  }

  void TearDown() override {
    if (loop.joinable()) {
      fp->stop(fp);
      keyboard->remote->saveKeycodeNoWait(keyboard->remote, kUnbound);
      loop.join();
    }
    if (assembly && assembly->GetFPDrvHandle())
      assembly->GetFPDrvHandle()->setKeyCallback(assembly->GetFPDrvHandle(), nullptr);
    if (keyboard) {
      keyboard->kbd->head.vectors->close(&keyboard->kbd->head);
      keyboard->keyFifo->close(keyboard->keyFifo);
      delete keyboard->remote;
      delete keyboard;
    }
    hwManager = nullptr;
    FPD drv = assembly ? assembly->GetFPDrvHandle() : nullptr;
    assembly.reset();
    manager.reset();
    hrScpiHandle = savedStatus;
    fpanelDrv_delete(drv);
    intDisable(UART0_INT_VEC);
    intDisable(UART1_INT_VEC);
    panel.reset();
    board.reset();
    fpanelDrvWaitSet(0);
    EngineFixture::TearDown();
  }

  // One press and release on the panel; returns once the key loop has read the code, so that the
  // keypad's one-code FIFO is free for the next key.
  void press(uint8_t code) {
    const int before = codesRead.load();
    panel->press(code);
    panel->release(code);
    ASSERT_TRUE(eventually([&] { return codesRead.load() > before; })) << "key " << int(code);
  }
  // The edited value, read under the state's lock while the key loop may be setting it.
  double value() {
    double v = 0;
    EXPECT_EQ(is->lockedGet(is, &IST_scale, &v, 0, IST_scale.type), hap_OK);
    return v;
  }
  bool valueBecomes(double v) {
    return eventually([&] { return value() == v; });
  }

  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::FrontPanel> panel;
  std::unique_ptr<FrontPanelIfaceAssembly> assembly;
  std::unique_ptr<HardwareManager> manager;
  fp_Keyboard* keyboard = nullptr;
  HrScpiHandle status{};
  HrScpiHandle* savedStatus = nullptr;
  std::thread loop;
  HapCode loopResult = hap_OK;
};

TEST_F(PanelKeysTest, TypedOnThePanelAndTerminatedInMegahertz) {
  ASSERT_EQ(af->fpa_selectAF(af, &AFUN_freq, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  for (uint8_t code : {kKey1, kKey2, kPoint, kKey5}) press(code);
  EXPECT_EQ(value(), 2.0) << "nothing is set before the terminator";
  press(kSelect);
  EXPECT_TRUE(valueBecomes(12.5e6)) << value();
  // The edit has ended: the next typed digits start a new line.
  for (uint8_t code : {kKey2, kKey5}) press(code);
  press(kSelect);
  EXPECT_TRUE(valueBecomes(25e6)) << value();
  EXPECT_EQ(codesRead.load(), 8);
}

TEST_F(PanelKeysTest, UpArrowStepsTheDigitUnderTheCursor) {
  ASSERT_EQ(af->fpa_selectAF(af, &AFUN_freq, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  // The cursor starts on the ones digit of the value 2.
  press(kUp);
  EXPECT_TRUE(valueBecomes(3.0)) << value();
  press(kUp);
  press(kUp);
  EXPECT_TRUE(valueBecomes(5.0)) << value();
}

TEST_F(PanelKeysTest, KeysWhileTheKeyboardIsLockedNeverReachTheEngine) {
  ASSERT_EQ(af->fpa_selectAF(af, &AFUN_freq, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  keyboard->lock(keyboard);
  panel->press(kUp);
  panel->release(kUp);
  ASSERT_TRUE(eventually([&] { return keyboard->lastKey.load() == kUp; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(codesRead.load(), 0);
  EXPECT_EQ(value(), 2.0);
  keyboard->clearKeyFifo(keyboard);
  keyboard->unlock(keyboard);
  press(kUp);
  EXPECT_TRUE(valueBecomes(3.0)) << value();
}

TEST_F(PanelKeysTest, AKnobCountInTheKeyStreamTurnsTheDigitUnderTheCursor) {
  ASSERT_EQ(af->fpa_selectAF(af, &AFUN_freq, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  // Sent as the remote keyboard sends codes; the count is read by the binding, not the loop.
  keyboard->remote->saveKeycodeNoWait(keyboard->remote, kKnobCount);
  ASSERT_TRUE(eventually([&] { return codesRead.load() == 1; }));
  keyboard->remote->saveKeycodeNoWait(keyboard->remote, 3);
  EXPECT_TRUE(valueBecomes(5.0)) << value();
  EXPECT_EQ(codesRead.load(), 1);
  press(kUp);
  EXPECT_TRUE(valueBecomes(6.0)) << value();
}

}  // namespace
