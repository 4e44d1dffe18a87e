// A key in hand for tests that drive forms, panels and menus directly from the test thread.
#pragma once
#include "framework/fpanel/fp2.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"

// While it lives the calling thread has a key in hand, as the front-panel task has while it runs
// a key: a redraw pass in progress ends first, other tasks' passes wait, the calling thread's own
// parameter changes re-couple at once and other tasks' couplings wait. At its end the pass that
// follows a key runs. For tests that drive forms and menus directly as the key routines do.
class KeyInHand {
 public:
  KeyInHand() : fp_(fp2Handle) {
    if (fp_ == nullptr) return;
    for (;;) {
      os_lockSemaphore(fp_->stateLock);
      if (!fp_->servicing && !fp_->busy) {
        fp_->busy = 1;
        fp_->busyTask = taskIdSelf();
        os_unlockSemaphore(fp_->stateLock);
        return;
      }
      os_unlockSemaphore(fp_->stateLock);
      taskDelay(1);
    }
  }
  ~KeyInHand() {
    if (fp_ == nullptr) return;
    os_lockSemaphore(fp_->stateLock);
    fp_->busy = 0;
    fp_->busyTask = 0;
    os_unlockSemaphore(fp_->stateLock);
    fp_->service(fp_);
  }
  KeyInHand(const KeyInHand&) = delete;
  KeyInHand& operator=(const KeyInHand&) = delete;

 private:
  Fp2_Handle* fp_;
};
