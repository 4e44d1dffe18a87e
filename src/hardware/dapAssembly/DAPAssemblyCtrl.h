// The controller of one acquisition board: its trigger control, acquisition control and DSP
// link over the board's assembly. Runs, pauses, resumes and aborts the DSP's measurement
// processing and runs the board self tests that need the DSP or the flash (echo, SDRAM, flash
// identity, ZBT RAM).
//
// The controller of each channel can be found by the channel number (the board's own self test
// uses it); the latest one built for a channel is the one found.
#pragma once
#include "platform/semaphores.h"
#include "src/hardware/dapAssembly/DAPAcqCtrl.h"
#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"
#include "src/hardware/dapAssembly/DAPTriggerCtrl.h"

class DAPAssembly;

class DAPAssemblyCtrl {
 public:
  static constexpr DAPMsg::MsgType HOST_MSG_DIAG_ACQ_REQ = 0x4006;
  static constexpr unsigned long ZBT_SAMPLES = 0x100000;

  explicit DAPAssemblyCtrl(DAPAssembly* assembly);
  ~DAPAssemblyCtrl();
  DAPAssemblyCtrl(const DAPAssemblyCtrl&) = delete;
  DAPAssemblyCtrl& operator=(const DAPAssemblyCtrl&) = delete;

  bool PreInitialise();
  bool PostInitialise();
  bool Run();
  bool Abort();
  bool Pause();
  bool Resume();
  bool WaitMeasComplete();
  void CancelWaitMeasComplete();
  bool SelfTestEcho(unsigned long value, unsigned long* echoed);
  bool SelfTestSDRAM();
  bool SelfTestFlash();
  bool SelfTestZBTRAM();
  static void ZBTRAMTestComplete(DAPAssemblyCtrl* controller);

  // The controller of channel 0 or 1, null when none exists.
  static DAPAssemblyCtrl* ForChannel(long channel);
  // The board this controller drives.
  DAPAssembly* GetAssembly() const { return assembly; }

  DAPTriggerCtrl trigger;
  DAPAcqCtrl acquisition;
  DAPHostToDSPCtrl link;

 private:
  bool Send(DAPMsg::MsgType type);
  static void ZBTRAMTestCompleteClbk(void* controller);

  SEM_ID zbtSem;
  DAPAssembly* assembly;
};
