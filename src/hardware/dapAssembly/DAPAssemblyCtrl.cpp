/*
 * Steers one board's measurements by pairing the acquisition hardware with messages to the DSP,
 * and runs self tests of the DSP link, memories and flash. Each controller registers itself by
 * channel, which is how DAPAssembly::SelfTest finds it. A run begins with an abort that resets the
 * acquisition; completion comes back through the link, to a waiter or a registered callback. The
 * ZBT-RAM test borrows the live trigger and acquisition settings and puts them back afterwards.
 */
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"

#include "framework/logging.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <atomic>
#include <new>

namespace {
std::atomic<DAPAssemblyCtrl*> controllers[2];

size_t slot(long channel) { return channel == 0 ? 0 : 1; }
}  // namespace

DAPAssemblyCtrl::DAPAssemblyCtrl(DAPAssembly* a)
    : trigger(a), acquisition(a), link(a), zbtSem(semBCreate(SEM_Q_FIFO, SEM_EMPTY)), assembly(a) {
  controllers[slot(a->GetChannelNo())] = this;
}

// Clears the slot only if it still points here, so destroying an old controller leaves a newer one
// for the same channel registered.
DAPAssemblyCtrl::~DAPAssemblyCtrl() {
  DAPAssemblyCtrl* self = this;
  controllers[slot(assembly->GetChannelNo())].compare_exchange_strong(self, nullptr);
  if (zbtSem) semDelete(zbtSem);
}

DAPAssemblyCtrl* DAPAssemblyCtrl::ForChannel(long channel) {
  return (channel == 0 || channel == 1) ? controllers[slot(channel)].load() : nullptr;
}

bool DAPAssemblyCtrl::PreInitialise() { return link.Initialise(); }

bool DAPAssemblyCtrl::PostInitialise() {
  acquisition.Initialise();
  acquisition.SetLinkEnable(true);
  return true;
}

// Sends a message that carries no data. Once handed to the link it is not touched or deleted here,
// whatever SendMessage returns; only one that failed to build is deleted.
bool DAPAssemblyCtrl::Send(DAPMsg::MsgType type) {
  DAPMsg* m = new (std::nothrow) DAPMsg(type);
  if (m == nullptr || !m->Created()) {
    delete m;
    return false;
  }
  return link.SendMessage(m);
}

// The abort resets the acquisition and tells the DSP before the hardware runs again, and the start
// message goes last. If the abort cannot be sent, nothing is started.
bool DAPAssemblyCtrl::Run() {
  if (!Abort()) return false;
  acquisition.Run();
  return Send(0x1001);
}

bool DAPAssemblyCtrl::Abort() {
  acquisition.Reset();
  return Send(0x1004);
}

bool DAPAssemblyCtrl::Pause() { return Send(0x1002); }

bool DAPAssemblyCtrl::Resume() { return Send(0x1003); }

bool DAPAssemblyCtrl::WaitMeasComplete() { return link.WaitDSPMeasComplete() != 0; }

// Abort's result is ignored, so the wait is cancelled even when the DSP could not be told.
void DAPAssemblyCtrl::CancelWaitMeasComplete() {
  Abort();
  link.CancelWaitDSPMeasComplete();
}

// Message 0x4000 stores the value and 0x4001 asks for it back. The RPC leaves the 0x8000 reply in
// the same message, whose size is checked before data[0] is read and which is deleted here.
bool DAPAssemblyCtrl::SelfTestEcho(unsigned long value, unsigned long* echoed) {
  DAPMsg* store = new (std::nothrow) DAPMsg(0x4000);
  if (store == nullptr || !store->Created()) {
    delete store;
    return false;
  }
  store->data[0] = UINT32(value);
  if (!link.SendMessage(store)) return false;
  DAPMsg* m = new (std::nothrow) DAPMsg(0x4001);
  if (m == nullptr || !m->Created()) {
    delete m;
    return false;
  }
  if (!link.RPCSendMessage(m, 0x8000)) return false;
  if (m->size < 1) {
    delete m;
    return false;
  }
  if (echoed) *echoed = m->data[0];
  delete m;
  return true;
}

bool DAPAssemblyCtrl::SelfTestSDRAM() { return link.SelfTestSDRAM(); }

// Compares against the flash type chosen by IdentifyHardware. A type other than 0 or 1 has no
// expected IDs and passes; known also keeps the index within byType.
bool DAPAssemblyCtrl::SelfTestFlash() {
  DAPFlashDrv* flash = assembly->GetFlashDrvHandle();
  if (flash == nullptr) return false;
  const int type = flash->GetFlashType();
  const unsigned char manufacturer = flash->GetManufacturerID();
  struct Expected {
    unsigned char manufacturer, device;
  };
  const Expected byType[2] = {{0x01, 0x93}, {0x20, 0x7E}};
  const bool known = type == 0 || type == 1;
  if (known && manufacturer != byType[type].manufacturer) {
    corvid1_printf(3, "DAPAssemblyCtrl::SelfTestFlash(): Unexpected Manufacturer ID (expected 0x%02X, got 0x%02X.\n",
                   byType[type].manufacturer, manufacturer);
    return false;
  }
  const unsigned char device = flash->GetDeviceID();
  if (known && device != byType[type].device) {
    corvid1_printf(3, "DAPAssemblyCtrl::SelfTestFlash(): Unexpected Device ID (expected 0x%02X, got 0x%02X.\n",
                   byType[type].device, device);
    return false;
  }
  return true;
}

void DAPAssemblyCtrl::ZBTRAMTestComplete(DAPAssemblyCtrl* controller) { semGive(controller->zbtSem); }

void DAPAssemblyCtrl::ZBTRAMTestCompleteClbk(void* controller) {
  ZBTRAMTestComplete(static_cast<DAPAssemblyCtrl*>(controller));
}

// Captures the test source, fetches the samples by RPC and checks that they form an unbroken
// 14-bit ramp. Failures do not return early but fall through to the restore at the end.
bool DAPAssemblyCtrl::SelfTestZBTRAM() {
  // The settings the test borrows.
  const DAPTriggerCtrl::TriggerType type = trigger.GetType();
  const unsigned short decimation = acquisition.GetDecimation();
  const bool randomised = acquisition.GetRandomisedDecimation();
  const bool autoRange = acquisition.GetMeterAutoRange();
  // These getters return the counts as last given, before any halving for meter auto-range, so
  // they can be put back unchanged.
  const unsigned long preTrig = acquisition.GetPreTrigCount();
  const unsigned long postTrig = acquisition.GetPostTrigCount();
  const unsigned long size = acquisition.GetAcqSize(0);
  const bool gainOffset = acquisition.GetGainOffsetCorrEnable();
  const double holdoff = trigger.GetHoldoffDuration();
  const bool master = trigger.GetTriggerMaster();
  const bool trigRunning = trigger.GetRunTrig();

  trigger.SetType(1);
  acquisition.SetDecimation(0, false);
  acquisition.SetMeterAutoRange(true);
  acquisition.SetPreTrigCount(0x80000);
  acquisition.SetPostTrigCount(0x80000);
  acquisition.SetAcqSize(ZBT_SAMPLES, 0);
  acquisition.EnableGainOffsetCorr(false);
  trigger.SetHoldoffDuration(0.0);
  trigger.SetTriggerMaster(false);

  bool result = false;
  DAPHostToDSPCtrl::MeasCompleteClbk previous = nullptr;
  void* previousArg = nullptr;
  DAPMsg* request = new (std::nothrow) DAPMsg(HOST_MSG_DIAG_ACQ_REQ);
  if (request == nullptr || !request->Created()) {
    delete request;
    corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): HOST_MSG_DIAG_ACQ_REQ = null\n");
  } else {
    request->data[0] = ZBT_SAMPLES;
    if (!link.SendMessage(request)) {
      corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): SendMessage() failed.\n");
    } else {
      acquisition.SetTestSrcEnable(true);
      // Registered before the run so that an early completion is not missed; the previous callback
      // goes back on each path below.
      link.RegisterMeasCompleteClbk(ZBTRAMTestCompleteClbk, this, &previous, &previousArg);
      semTake(zbtSem, NO_WAIT);  // discard an old give
      trigger.Run();
      if (!Run()) {
        link.RegisterMeasCompleteClbk(previous, previousArg);
        corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): Run() failed.\n");
      } else if (semTake(zbtSem, 2 * sysClkRateGet()) != OK) {
        link.RegisterMeasCompleteClbk(previous, previousArg);
        corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): waiting for results timeout.\n");
      } else {
        link.RegisterMeasCompleteClbk(previous, previousArg);
        DAPMsg* m = new (std::nothrow) DAPMsg(0x4007);
        if (m == nullptr || !m->Created() || !link.RPCSendMessage(m, 0x8003)) {
          if (m == nullptr || !m->Created()) delete m;
          corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): waiting for results timeout.\n");
        } else {
          // A reply shorter than the capture fails the test.
          result = m->size >= ZBT_SAMPLES;
          if (!result)
            corvid1_printf(1, "DAPAssemblyCtrl::SelfTestZBTRAM(): ZBT-RAM reply holds %lu words, expected %lu.\n",
                           m->size, ZBT_SAMPLES);
          // The ramp may start anywhere, so the first sample serves only as the reference; the
          // mask keeps the low 14 bits.
          int prev = result ? int(m->data[0] & 0x3FFF) : 0;
          for (unsigned long i = 1; result && i < ZBT_SAMPLES; ++i) {
            const int curr = int(m->data[i] & 0x3FFF);
            // The ramp wraps at 14 bits: after 5 comes 6, after 0x3FFF comes -1 + 1 = 0.
            const int expected = (prev == 0x3FFF ? -1 : prev) + 1;
            if (curr != expected) {
              corvid1_printf(1,
                             "DAPAssemblyCtrl::SelfTestZBTRAM(): ZBT-RAM self-test failed at index %d (currSample = "
                             "%d, prevSample = %d).\n",
                             int(i), curr, prev);
              result = false;
            }
            prev = curr;
          }
          delete m;
        }
      }
    }
  }

  // Reached on success and failure alike. The trigger is stopped only if it was idle before the
  // test, and the counts follow meter auto-range in the same order as at setup.
  acquisition.SetTestSrcEnable(false);
  if (!trigRunning) trigger.Stop();
  trigger.SetType(type);
  acquisition.SetDecimation(decimation, randomised);
  acquisition.SetMeterAutoRange(autoRange);
  acquisition.SetPreTrigCount(preTrig);
  acquisition.SetPostTrigCount(postTrig);
  acquisition.SetAcqSize(size, 0);
  acquisition.EnableGainOffsetCorr(gainOffset);
  trigger.SetHoldoffDuration(holdoff);
  trigger.SetTriggerMaster(master);
  return result;
}
