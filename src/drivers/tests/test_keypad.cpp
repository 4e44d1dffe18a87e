// The keypad glue on the front-panel driver and the simulated panel: the panel's start-up
// commands, the lock rules, the full FIFO of the keypad and of the remote senders, the repeat
// flag, the SCPI sender's wait for the reader and the web entry without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/logging.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/disp.h"
#include "src/display/fifo.h"
#include "src/drivers/kbdDrv.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/tests/log_capture.h"

namespace {

// Status events reported through the SCPI status reporter (from any task).
std::mutex reportedMutex;
std::vector<HapCode> reported;
uint8_t recordReport(HapReporter*, HapCode code) {
  std::lock_guard g(reportedMutex);
  reported.push_back(code);
  return 0;
}
int keyPressReports() {
  std::lock_guard g(reportedMutex);
  int n = 0;
  for (HapCode c : reported) n += c == HAP_STAT_DEV_FOURTEEN_EVENT;
  return n;
}

class FakeServer : public NoxRemote {
 public:
  explicit FakeServer(NoxManager* manager) : NoxRemote(manager) {}
  bool IsRemote() override { return remote; }
  bool remote = false;
};

void destroy(fp_Keyboard* k) {
  if (k == nullptr) return;
  k->kbd->head.vectors->close(&k->kbd->head);
  k->keyFifo->close(k->keyFifo);
  delete k->remote;
  delete k;
}

class KeypadTest : public FpanelFixture {
 protected:
  bool startsDriver() override { return false; }
  void SetUp() override {
    FpanelFixture::SetUp();
    mm = os_memMgrOpen();
    {
      std::lock_guard g(reportedMutex);
      reported.clear();
    }
    status.reporter.report = recordReport;
    savedStatus = hrScpiHandle;
    hrScpiHandle = &status;
    SetC1PrintfLogThresholdLevel(3);
  }
  void TearDown() override {
    if (reader.joinable()) reader.join();
    if (assembly && assembly->GetFPDrvHandle())
      assembly->GetFPDrvHandle()->setKeyCallback(assembly->GetFPDrvHandle(), nullptr);
    destroy(k);
    hwManager = nullptr;
    if (assembly) drv = assembly->GetFPDrvHandle();
    assembly.reset();
    manager.reset();
    hrScpiHandle = savedStatus;
    SetC1PrintfLogThresholdLevel(1);
    mm->close(mm);
    FpanelFixture::TearDown();
  }
  // The front-panel assembly at index 2 of a hardware manager, then the keyboard.
  void createWithPanel(const std::function<void()>& beforeKeyboard = {}) {
    assembly = std::make_unique<FrontPanelIfaceAssembly>();
    ASSERT_EQ(assembly->GetHardwareStatus(), FrontPanelIfaceAssembly::kStatusReady);
    manager = std::make_unique<HardwareManager>(HardwareManager::NoBoards{});
    manager->AddHardware({HardwareManager::FRONT_PANEL, assembly.get()});
    hwManager = manager.get();
    panel->clearReceived();
    if (beforeKeyboard) beforeKeyboard();
    k = keyboard_create(mm);
    ASSERT_NE(k, nullptr);
  }
  // The keyboard as the root task leaves it at the end of start-up, with the key semaphore's
  // creation pass used up by the reader's first read.
  void released() {
    k->clearKeyFifo(k);
    k->unlock(k);
    k->clearBusy(k);
    ASSERT_EQ(read(), KBD_NO_KEY);
  }
  // The host's command frames (their function codes) without the error-status queries.
  std::vector<int> commands() {
    std::vector<int> codes;
    for (const std::string& l : panel->received())
      if (!l.empty() && UINT8(l[0]) != 0xA2) codes.push_back(UINT8(l[0]));
    return codes;
  }
  int16_t read() { return k->kbd->head.getChar(&k->kbd->head); }
  bool signalled() { return semTake(k->kbd->keySem, NO_WAIT) == OK; }
  std::vector<int> waiting() {
    std::vector<int> codes;
    for (char c = 0; k->keyFifo->takeOut(k->keyFifo, &c);) codes.push_back(UINT8(c));
    for (int c : codes) k->keyFifo->putIn(k->keyFifo, static_cast<char>(c));
    return codes;
  }
  static bool logged(LogCapture& log, const std::string& text, int ms = 1000) {
    return eventually([&] { return log.text().find(text) != std::string::npos; }, ms);
  }

  MemMgr* mm = nullptr;
  fp_Keyboard* k = nullptr;
  std::unique_ptr<FrontPanelIfaceAssembly> assembly;
  std::unique_ptr<HardwareManager> manager;
  HrScpiHandle status{};
  HrScpiHandle* savedStatus = nullptr;
  std::thread reader;
};

TEST_F(KeypadTest, CreationStartsThePanelInOrderAndLeavesTheKeyboardLockedAndBusy) {
  LogCapture log;
  createWithPanel();
  EXPECT_EQ(commands(), (std::vector<int>{0x9E, 0x9C, 0x99, 0xA9, 0x84, 0x86, 0x8E, 0x8C, 0x8A}));
  EXPECT_TRUE(panel->lcdSupply());
  EXPECT_TRUE(panel->lvds());
  EXPECT_TRUE(panel->backlight());
  EXPECT_EQ(panel->dutyCycle(), 80);
  EXPECT_TRUE(panel->keyEnabled(0x47));
  EXPECT_TRUE(panel->keyClicks());
  for (UINT8 arrow : {0x61, 0x60, 0x5D, 0x5E}) EXPECT_TRUE(panel->repeatEnabled(arrow)) << arrow;
  EXPECT_FALSE(panel->repeatEnabled(0x5F));
  EXPECT_EQ(panel->repeatRate(), 10) << "100 ms";
  const std::string text = log.text();
  for (const char* line : {"Power on key = 127", "All keys enabled", "Key clicks enabled",
                           "Key repeat enabled on Tervan arrow keys"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(k->locked.load(), 1);
  EXPECT_EQ(k->busy.load(), 1);
  EXPECT_EQ(k->remote->keyboard, k);
  EXPECT_EQ(k->kbd->keyFifo, k->keyFifo);
  EXPECT_EQ(k->keyFifo->capacity, 1u);
}

TEST_F(KeypadTest, FailingCommandsAreLoggedAndTheRestStillRun) {
  LogCapture log;
  // Every status reply from now on carries an error: the plain commands fail, the power-on key
  // query (a request with its own reply) does not.
  createWithPanel([&] { panel->setStatusBits(0x01); });
  const std::string text = log.text();
  for (const char* line : {"fpanelDrv->lcdVccOn() failed", "fpanelDrv->enableLvds() failed",
                           "fpanelDrv->displayDutyCycle() failed", "fpanelDrv->backlightOn() failed",
                           "fpanelDrv->enableAllKeys() failed", "fpanelDrv->enableKeyClicks() failed",
                           "fpanelDrv->enableKeyRepeat() failed", "Power on key = 127"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("All keys enabled"), std::string::npos);
  EXPECT_EQ(commands(), (std::vector<int>{0x9E, 0x9C, 0x99, 0xA9, 0x84, 0x86, 0x8E, 0x8C, 0x8A}));
}

TEST_F(KeypadTest, WithoutThePanelAssemblyOnlyTheRemotePathsWork) {
  manager = std::make_unique<HardwareManager>(HardwareManager::NoBoards{});
  hwManager = manager.get();
  k = keyboard_create(mm);
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(commands().empty());
  released();
  k->remote->saveKeycodeNoWait(k->remote, 0x50);
  EXPECT_EQ(read(), 0x50);
}

TEST_F(KeypadTest, WhileLockedOnlyKey41FromTheKeypadIsSignalled) {
  createWithPanel();
  ASSERT_EQ(read(), KBD_NO_KEY);  // the creation pass
  LogCapture log;
  panel->press(0x47);
  panel->release(0x47);
  ASSERT_TRUE(logged(log, "KEYBOARD DISABLED"));
  EXPECT_EQ(k->lastKey.load(), 0x47);
  EXPECT_FALSE(signalled());
  EXPECT_EQ(waiting(), std::vector<int>{0x47}) << "stays until a flush";
  k->clearKeyFifo(k);
  panel->press(0x41);
  panel->release(0x41);
  ASSERT_TRUE(eventually([&] { return k->lastKey.load() == 0x41; }));
  EXPECT_EQ(read(), 0x41) << "signalled while locked";
  EXPECT_EQ(keyPressReports(), 2);
}

// The way back from remote: a key typed while locked waits unsignalled, Local replaces it after
// the two-tick retry and reaches the reader, and once unlocked the next key finds the FIFO free.
TEST_F(KeypadTest, LocalReplacesAKeyTypedWhileLockedAndTheNextKeyIsKept) {
  createWithPanel();
  released();
  k->lock(k);
  LogCapture log;
  panel->press(0x44);
  panel->release(0x44);
  ASSERT_TRUE(logged(log, "KEYBOARD DISABLED"));
  ASSERT_EQ(waiting(), std::vector<int>{0x44});
  EXPECT_FALSE(signalled());
  const ULONG before = tickGet();
  fpanelDrvKeyEvent(0xA5, 0x41);
  EXPECT_GE(tickGet() - before, 2u);
  EXPECT_TRUE(logged(log, "REMOTE_KEYPRESS_EVENT: Keycode fifo full, keypress lost = 68"));
  EXPECT_EQ(read(), 0x41);
  EXPECT_FALSE(signalled()) << "one pass for Local";
  k->clearKeyFifo(k);
  k->unlock(k);
  panel->press(0x44);
  panel->release(0x44);
  ASSERT_TRUE(eventually([&] { return signalled(); }));
  semGive(k->kbd->keySem);
  EXPECT_EQ(read(), 0x44);
  const std::string text = log.text();
  EXPECT_EQ(text.find("lost"), text.rfind("lost")) << "no key lost after Local: " << text;
  EXPECT_EQ(text.find("KEYBOARD DISABLED"), text.rfind("KEYBOARD DISABLED")) << text;
}

TEST_F(KeypadTest, UnlockIsRefusedWhileTheInstrumentIsRemote) {
  createWithPanel();
  ASSERT_TRUE(NoxInit());
  FakeServer gpib(noxManager);
  noxManager->SetRemoteServers(&gpib, nullptr, nullptr, nullptr, nullptr);
  gpib.remote = true;
  k->unlock(k);
  EXPECT_EQ(k->locked.load(), 1);
  gpib.remote = false;
  k->unlock(k);
  EXPECT_EQ(k->locked.load(), 0);
  k->lock(k);
  EXPECT_EQ(k->locked.load(), 1);
  noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, nullptr);
  delete noxManager;
  noxManager = nullptr;
  istateHandle = nullptr;
  memMgrHandle = nullptr;
}

TEST_F(KeypadTest, ASecondKeypadKeyWaitsTwoTicksThenReplacesTheUnreadFirst) {
  createWithPanel();
  released();
  LogCapture log;
  fpanelDrvKeyEvent(0xA5, 0x47);
  const ULONG before = tickGet();
  fpanelDrvKeyEvent(0xA5, 0x148);  // the low byte is the key
  EXPECT_GE(tickGet() - before, 2u);
  EXPECT_TRUE(logged(log, "REMOTE_KEYPRESS_EVENT: Keycode fifo full, keypress lost = 71"));
  EXPECT_EQ(k->lastKey.load(), 0x48);
  EXPECT_EQ(read(), 0x48);
  EXPECT_FALSE(signalled()) << "one pass for the one waiting code";
}

TEST_F(KeypadTest, ARemoteCodeFindingTheFifoFullDisplacesOnlyAs41Or62) {
  createWithPanel();
  released();
  struct Case {
    uint8_t code;
    bool wait;
    std::vector<int> after;
    const char* lost;
  } cases[] = {
      {0x62, false, {0x62}, nullptr},
      {0x41, false, {0x41}, nullptr},
      {0x50, false, {0x47}, "remoteKbd_saveKeycodeNoWait: ERROR - keycode_fifo full, keypress lost = 80"},
      {0x62, true, {0x62}, nullptr},
      {0x50, true, {0x47}, "remoteKbd_saveKeycode: ERROR - keycode_fifo full, keypress lost = 80"},
  };
  for (const Case& c : cases) {
    k->clearKeyFifo(k);
    fpanelDrvKeyEvent(0xA5, 0x47);
    LogCapture log;
    if (c.wait)
      k->remote->saveKeycode(k->remote, c.code);  // the release semaphore's pass: no wait
    else
      k->remote->saveKeycodeNoWait(k->remote, c.code);
    EXPECT_EQ(waiting(), c.after) << int(c.code);
    const std::string text = log.text();
    if (c.lost != nullptr)
      EXPECT_NE(text.find(c.lost), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("keypress lost"), std::string::npos) << text;
    // Give the release pass back for the next waiting case.
    k->kbd->senderWaiting = 0;
    semGive(k->kbd->releaseSem);
  }
  EXPECT_EQ(keyPressReports(), 10) << "every key event and every remote code";
}

TEST_F(KeypadTest, AnAutoRepeatSetsTheRepeatFlagAndTheNextPressClearsIt) {
  createWithPanel();
  released();
  struct Step {
    unsigned event;
    uint8_t repeat;
  } steps[] = {{0xA6, 1}, {0xA6, 1}, {0xA5, 0}, {0xA6, 1}};
  for (const Step& s : steps) {
    fpanelDrvKeyEvent(s.event, 0x61);
    EXPECT_EQ(k->repeat.load(), s.repeat) << s.event;
    EXPECT_EQ(read(), 0x61);
  }
  LogCapture log;
  fpanelDrvKeyEvent(0xA7, 3);  // a knob event
  EXPECT_TRUE(logged(log, "fpanelDrvKeyEvent: event not key press 167 3"));
  EXPECT_EQ(k->repeat.load(), 1);
  EXPECT_FALSE(signalled());
  EXPECT_EQ(keyPressReports(), 4);
}

TEST_F(KeypadTest, AKeypadKeyReachesTheReaderOnceReleased) {
  createWithPanel();
  released();
  reader = std::thread([this] { EXPECT_EQ(read(), 0x5E); });
  panel->press(0x5E);
  panel->release(0x5E);
  reader.join();
  EXPECT_EQ(k->repeat.load(), 0);
}

TEST_F(KeypadTest, TheFirstScpiKeyReturnsAtOnceASecondOnlyWhenTheReaderComesBack) {
  createWithPanel();
  released();
  SEM_ID handled = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  std::vector<int> read_;
  std::mutex m;
  std::atomic<bool> reading{false};
  reader = std::thread([&] {
    reading = true;
    for (int i = 0; i < 2; ++i) {
      const int code = read();
      {
        std::lock_guard g(m);
        read_.push_back(code);
      }
      if (i == 0) semTake(handled, WAIT_FOREVER);  // the engine handling the first key
    }
  });
  // As after start-up: the engine already waits for its next key.
  ASSERT_TRUE(eventually([&] { return reading.load(); }));
  taskDelay(5);
  k->remote->saveKeycode(k->remote, 0x50);  // returns: the release semaphore was full
  // The reader holds the first key before the second is sent (a loaded machine may be slow to
  // run it).
  ASSERT_TRUE(eventually([&] {
    std::lock_guard g(m);
    return read_.size() == 1;
  }));
  std::atomic<bool> secondBack{false};
  std::thread second([&] {
    k->remote->saveKeycode(k->remote, 0x51);
    secondBack = true;
  });
  taskDelay(10);
  EXPECT_FALSE(secondBack.load()) << "the reader is still handling the first key";
  // A code queued without waiting meanwhile leaves the waiting sender where it is.
  k->clearKeyFifo(k);
  k->remote->saveKeycodeNoWait(k->remote, 0x52);
  EXPECT_EQ(k->kbd->senderWaiting.load(), 1);
  taskDelay(5);
  EXPECT_FALSE(secondBack.load());
  semGive(handled);
  second.join();
  EXPECT_TRUE(secondBack.load());
  reader.join();
  EXPECT_EQ(read_, (std::vector<int>{0x50, 0x52}));
  semDelete(handled);
}

TEST_F(KeypadTest, TheThreeKindsOfWritersAndTheReaderShareTheFifo) {
  createWithPanel();
  released();
  std::atomic<bool> stop{false};
  std::atomic<int> got{0}, strange{0};
  reader = std::thread([&] {
    while (!stop) {
      const int c = read();
      if (c == KBD_NO_KEY) continue;
      ++got;
      if (c != 0x47 && c != 0x50 && c != 0x62) ++strange;
    }
  });
  std::thread keypad([&] {
    for (int i = 0; i < 40; ++i) fpanelDrvKeyEvent(0xA5, 0x47);
  });
  std::thread web([&] {
    for (int i = 0; i < 40; ++i) k->remote->saveKeycodeNoWait(k->remote, 0x50);
  });
  std::thread scpi([&] {
    for (int i = 0; i < 40; ++i) k->remote->saveKeycode(k->remote, 0x62);  // each waits for the reader
  });
  std::thread flusher([&] {
    for (int i = 0; i < 40; ++i) k->clearKeyFifo(k);
  });
  keypad.join();
  web.join();
  scpi.join();
  flusher.join();
  stop = true;
  k->remote->saveKeycodeNoWait(k->remote, 0x50);  // wakes the reader for its last look
  reader.join();
  EXPECT_GT(got.load(), 0);
  EXPECT_EQ(strange.load(), 0) << "only codes that were sent";
}

TEST_F(KeypadTest, TheWebEntryNeedsTheDisplay) {
  createWithPanel();
  released();
  LogCapture log;
  display_struct* saved = display;
  display = nullptr;
  RemoteKbdSaveKeycodeNoWait(0x50);
  EXPECT_TRUE(logged(log, "RemoteKbdSaveKeycodeNoWait: ERROR - display pointer is NULL"));
  EXPECT_FALSE(signalled());
  display_struct shown{};
  shown.keyboard = k;
  display = &shown;
  RemoteKbdSaveKeycodeNoWait(0x50);
  EXPECT_EQ(read(), 0x50);
  k->lock(k);
  RemoteKbdSaveKeycodeNoWait(0x51);
  EXPECT_FALSE(signalled()) << "locked: queued without a signal";
  EXPECT_EQ(waiting(), std::vector<int>{0x51});
  display = saved;
}

}  // namespace
