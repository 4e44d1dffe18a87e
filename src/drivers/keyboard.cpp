#include "src/drivers/keyboard.h"

#include <new>

#include "framework/logging.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/fifo.h"
#include "src/drivers/kbdDrv.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/scpi/status_init.h"

namespace {

constexpr const char* kSource = "src/drivers/keyboard";
constexpr int kKeypadRetryTicks = 2;
constexpr unsigned char kArrowKeys[] = {0x61, 0x60, 0x5D, 0x5E};

std::atomic<fp_Keyboard*> currentKeyboard{nullptr};

// ---- the FIFO, one access at a time ----
class FifoAccess {
 public:
  explicit FifoAccess(fp_Keyboard* k) : k_(k) { semTake(k_->kbd->fifoLock, WAIT_FOREVER); }
  ~FifoAccess() { semGive(k_->kbd->fifoLock); }
  FifoAccess(const FifoAccess&) = delete;
  FifoAccess& operator=(const FifoAccess&) = delete;
  bool put(uint8_t code) { return k_->keyFifo->putIn(k_->keyFifo, static_cast<char>(code)) != 0; }
  bool take(uint8_t* code) {
    char c = 0;
    if (k_->keyFifo->takeOut(k_->keyFifo, &c) == 0) return false;
    *code = static_cast<uint8_t>(c);
    return true;
  }
  void clear() { k_->keyFifo->clear(k_->keyFifo); }

 private:
  fp_Keyboard* k_;
};

bool put(fp_Keyboard* k, uint8_t code) { return FifoAccess(k).put(code); }

// Put for a remote sender: 0x41 and 0x62 empty a full FIFO and are put again.
bool remotePut(fp_Keyboard* k, uint8_t code) {
  FifoAccess fifo(k);
  if (fifo.put(code)) return true;
  if (code != KEY_DISPLACING && code != KEY_ALWAYS) return false;
  fifo.clear();
  return fifo.put(code);
}

void saveKeycodeOp(remoteKbd* r, uint8_t code) { remoteKbd_saveKeycode(r, code); }
void saveKeycodeNoWaitOp(remoteKbd* r, uint8_t code) { remoteKbd_saveKeycodeNoWait(r, code); }

void fail(UINT32 result, const char* message) {
  if (result != 0) corvid1_printf(1, "%s", message);
}

}  // namespace

fp_Keyboard* keyboard_current() { return currentKeyboard.load(); }

void keyboard_initialise(fp_Keyboard* k) {
  k->repeat = 0;
  keyboard_flush(k);
}

void keyboard_flush(fp_Keyboard* k) { FifoAccess(k).clear(); }
void keyboard_lock(fp_Keyboard* k) { k->locked = 1; }
void keyboard_unlock(fp_Keyboard* k) {
  if (noxManager != nullptr && noxManager->isRemote()) return;
  k->locked = 0;
}
void keyboard_setBusy(fp_Keyboard* k) { k->busy = 1; }
void keyboard_clearBusy(fp_Keyboard* k) { k->busy = 0; }

fp_Keyboard* keyboard_create(MemMgr* mm) {
  // 1, 2
  fp_Keyboard* k = new (std::nothrow) fp_Keyboard{};
  remoteKbd* r = new (std::nothrow) remoteKbd{};
  if (k == nullptr || r == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    delete k;
    delete r;
    return nullptr;
  }
  k->locked = 1;
  k->busy = 1;
  r->keyboard = k;
  r->saveKeycode = saveKeycodeOp;
  r->saveKeycodeNoWait = saveKeycodeNoWaitOp;
  k->remote = r;
  // 3
  k->kbd = kbd_open(mm);
  // 4
  k->initialise = keyboard_initialise;
  k->clearKeyFifo = keyboard_flush;
  k->lock = keyboard_lock;
  k->unlock = keyboard_unlock;
  k->setBusy = keyboard_setBusy;
  k->clearBusy = keyboard_clearBusy;
  // 5
  k->keyFifo = fifo_open(mm, 1);
  if (k->kbd == nullptr || k->keyFifo == nullptr) {
    handle_assert_error("keyboard device and key FIFO", kSource, __LINE__);
    return nullptr;
  }
  k->kbd->keyFifo = k->keyFifo;
  currentKeyboard = k;
  // 6, 7
  keyboard_startFrontPanel(k);
  return k;
}

void keyboard_startFrontPanel(fp_Keyboard*) {
  // 1, 2
  if (hwManager == nullptr) return;
  auto* assembly = dynamic_cast<FrontPanelIfaceAssembly*>(hwManager->GetHardware(HardwareManager::FRONT_PANEL));
  if (assembly == nullptr) return;
  FPD drv = assembly->GetFPDrvHandle();
  if (drv == nullptr) return;
  // 3 to 12
  drv->setKeyCallback(drv, fpanelDrvKeyEvent);
  fail(drv->lcdVccOn(drv), "fpanelDrv->lcdVccOn() failed\n");
  fail(drv->enableLvds(drv), "fpanelDrv->enableLvds() failed\n");
  fail(drv->displayDutyCycle(drv, 80), "fpanelDrv->displayDutyCycle() failed\n");
  fail(drv->backlightOn(drv), "fpanelDrv->backlightOn() failed\n");
  unsigned char powerOnKey = 0;
  if (drv->powerOnKey(drv, &powerOnKey) != 0)
    corvid1_printf(1, "fpanelDrv->powerOnKey() failed\n");
  else
    corvid1_printf(3, "Power on key = %d\n", powerOnKey);
  if (drv->enableAllKeys(drv) != 0)
    corvid1_printf(1, "fpanelDrv->enableAllKeys() failed\n");
  else
    corvid1_printf(3, "All keys enabled\n");
  if (drv->enableKeyClicks(drv) != 0)
    corvid1_printf(1, "fpanelDrv->enableKeyClicks() failed\n");
  else
    corvid1_printf(3, "Key clicks enabled\n");
  if (drv->enableKeyRepeat(drv, kArrowKeys, 4) != 0)
    corvid1_printf(1, "fpanelDrv->enableKeyRepeat() failed\n");
  else
    corvid1_printf(3, "Key repeat enabled on Tervan arrow keys\n");
  drv->keyRepeatRate(drv, 100);
}

void fpanelDrvKeyEvent(unsigned int event, unsigned int code) {
  // 1
  if (event != KEYPAD_EVENT_PRESS && event != KEYPAD_EVENT_REPEAT) {
    corvid1_printf(1, "fpanelDrvKeyEvent: event not key press %d %d\n", event, code);
    return;
  }
  fp_Keyboard* k = currentKeyboard.load();
  // 2, 3
  status_report(STATUS_KEY_PRESSED);
  if (k == nullptr) return;
  const uint8_t key = static_cast<uint8_t>(code & 0xFF);
  k->lastKey = key;
  // 4, 5
  const bool stored = put(k, key);
  if (k->locked && key != KEY_ALWAYS) {
    corvid1_printf(1, "KEYBOARD DISABLED\n");
    return;
  }
  // 6
  k->repeat = event == KEYPAD_EVENT_REPEAT ? 1 : 0;
  // 7: the reader has not come for the waiting code; give it two ticks, then replace it.
  if (!stored) {
    taskDelay(kKeypadRetryTicks);
    FifoAccess fifo(k);
    if (!fifo.put(key)) {
      uint8_t lost = 0;
      fifo.take(&lost);
      corvid1_printf(1, "REMOTE_KEYPRESS_EVENT: Keycode fifo full, keypress lost = %d\n", lost);
      fifo.put(key);
    }
  }
  // 8
  semGive(k->kbd->keySem);
}

void remoteKbd_saveKeycode(remoteKbd* r, uint8_t code) {
  fp_Keyboard* k = r->keyboard;
  // 1 to 3
  const bool stored = remotePut(k, code);
  status_report(STATUS_KEY_PRESSED);
  // 4
  if (!stored) {
    corvid1_printf(1, "remoteKbd_saveKeycode: ERROR - keycode_fifo full, keypress lost = %d\n", code);
    return;
  }
  // 5: no lock is held while the sender waits for the reader.
  k->kbd->senderWaiting = 1;
  semGive(k->kbd->keySem);
  semTake(k->kbd->releaseSem, WAIT_FOREVER);
}

void remoteKbd_saveKeycodeNoWait(remoteKbd* r, uint8_t code) {
  fp_Keyboard* k = r->keyboard;
  const bool stored = remotePut(k, code);
  status_report(STATUS_KEY_PRESSED);
  if (!stored) {
    corvid1_printf(1, "remoteKbd_saveKeycodeNoWait: ERROR - keycode_fifo full, keypress lost = %d\n", code);
    return;
  }
  if (!k->locked) semGive(k->kbd->keySem);
}

void RemoteKbdSaveKeycodeNoWait(uint8_t code) {
  display_struct* d = display;
  if (d == nullptr || d->keyboard == nullptr) {
    corvid1_printf(1, "RemoteKbdSaveKeycodeNoWait: ERROR - display pointer is NULL\n");
    return;
  }
  d->keyboard->remote->saveKeycodeNoWait(d->keyboard->remote, code);
}
