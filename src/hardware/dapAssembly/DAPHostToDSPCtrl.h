// The host side of one acquisition board's DSP link: sends messages to the DSP (short ones
// through the dual-port memory, long ones through the link FIFO), receives the DSP's messages
// and status words on the tasks "tDSPRxMsg" and "tDSPStatus", runs the board's DSP interrupt
// and the measurement-complete callback, and boots the DSP from the board flash.
//
// Callers serialise on the board lock (a recursive mutex of the assembly); an exchange holds it
// from its request to its reply. The receive task never takes it. A reply is awaited at most
// the reply time-out (5 s unless set); a wait that expires fails as a failed receive.
#pragma once
#include "platform/msgq.h"
#include "platform/semaphores.h"
#include "src/hardware/dapAssembly/DAPLinkFifoCtrl.h"
#include "src/hardware/dapAssembly/DAPMsg.h"
#include "src/hardware/dapAssembly/DMAChannel.h"

#include <atomic>
#include <memory>

class DAPAssembly;

class DAPHostToDSPCtrl {
 public:
  using MeasCompleteClbk = void (*)(void* argument);

  static constexpr UINT32 VIRPT_RAISE = 0x00040014;
  static constexpr UINT32 DSP_BUSY_MASK = 0x4101410;
  static constexpr UINT32 DSP_READY_FOR_FIFO = 0x10;
  static constexpr UINT32 FIFO_END_WORD = 0xDEADBEEF;
  static constexpr UINT32 WARM_SIGNATURE = 0x5741524D;
  static constexpr UINT32 CAUSE_MEAS_COMPLETE = 0x1, CAUSE_MESSAGE = 0x2, CAUSE_STATUS = 0x4;
  static constexpr UINT32 DSP_STATUS_UNKNOWN = 0, DSP_STATUS_HOST_MSG_INVALID = 1;
  static constexpr UINT32 BOOT_FLAG_NO_DSP_A = 0x2000, BOOT_FLAG_NO_DSP_B = 0x4000;

  // The error counters, in the order they are shown.
  struct ErrorCounters {
    UINT32 virpt, virptRetry, readyForMsg, readyForDMA, abortDMA, fifo, receive;
  };

  explicit DAPHostToDSPCtrl(DAPAssembly* board);
  // Stops the two tasks and frees what Initialise made (the firmware never destroys it).
  ~DAPHostToDSPCtrl();
  DAPHostToDSPCtrl(const DAPHostToDSPCtrl&) = delete;
  DAPHostToDSPCtrl& operator=(const DAPHostToDSPCtrl&) = delete;

  bool Initialise();
  // Takes ownership of `msg` and always frees it.
  bool SendMessage(DAPMsg* msg);
  // Request in, reply of type `expected` out; on false the caller owns nothing.
  bool RPCSendMessage(DAPMsg*& msg, DAPMsg::MsgType expected);
  bool ReceiveMessage(DAPMsg*& msg);
  unsigned long WaitDSPMeasComplete();
  void SignalDSPMeasComplete();
  void CancelWaitDSPMeasComplete();
  bool RegisterMeasCompleteClbk(MeasCompleteClbk callback, void* argument, MeasCompleteClbk* previous = nullptr,
                                void** previousArgument = nullptr);
  UINT32 GetDSPProcessingState();
  void EnableInterrupt();
  void DisableInterrupt();
  bool ClearInterrupt();
  bool InstallInterruptHandler();
  bool CallDSPVIRPT();
  bool WaitVIRPTISRDone(unsigned long count);
  bool WaitDSPReadyForMessage(unsigned long polls);
  bool WaitDSPReadyForDMA(unsigned long polls);
  void AbortDSPHostDMA();
  bool DMAToDSP(UINT32* data, unsigned long count);
  bool DMAFromDSP(UINT32* data, unsigned long count);

  // Boot loading and images.
  bool LoadImageFromFlash();
  void SoftReset();
  bool SelfTestSDRAM();
  bool CopyImageToFlash(const char* fileName, unsigned long sector);
  // `length` bounds the checked range (the image file's size). Needs no link: the board's own
  // image update checks with it too.
  static bool ValidateImage(unsigned char* image, unsigned long sector, unsigned long length);

  // Task entries (FUNCPTR shape); the first argument is the controller.
  static int ReceiveMessageTaskW(_Vx_usr_arg_t controller, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                 _Vx_usr_arg_t);
  static int StatusTaskW(_Vx_usr_arg_t controller, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                         _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t);
  static void InterruptHandlerW(_Vx_usr_arg_t channel);

  ErrorCounters GetErrorCounters() const;
  DAPLinkFifoCtrl* GetLinkFifo() { return linkFifo.get(); }
  DAPDMAChannel* GetDMAChannel() { return dma.get(); }
  // Reply time-out of exchanges and receives, in milliseconds (all controllers).
  static void SetReplyTimeout(unsigned long ms) { replyTimeoutMs = ms; }
  static unsigned long GetReplyTimeout() { return replyTimeoutMs; }

 private:
  // Run for as long as the controller lives.
  void ReceiveMessageTask();
  void StatusTask();
  void InterruptHandler();
  bool VirptPending();
  UINT32 ReadReg(int msgReg);
  void WriteReg(int msgReg, UINT32 value);
  UINT32 ReadField(const char* key);
  void WriteField(const char* key, UINT32 value);
  int ReplyTicks() const;

  static std::atomic<unsigned long> replyTimeoutMs;

  DAPAssembly* board;
  std::atomic<UINT32> waiting{0};
  SEM_ID semDSPMsgSendSync = nullptr;
  SEM_ID semDSPMeasCompleteSync = nullptr;
  MSG_Q_ID msgQDSPRxMsg = nullptr;
  MSG_Q_ID msgQDSPStatusMsg = nullptr;
  int taskDSPRxMsg = 0;
  int taskDSPStatusMsg = 0;
  std::atomic<UINT32> errVirpt{0}, errVirptRetry{0}, errReadyForMsg{0}, errReadyForDMA{0}, errAbortDMA{0},
      errFifo{0}, errReceive{0};
  std::unique_ptr<DAPLinkFifoCtrl> linkFifo;
  UINT32 fifoDataPort = 0xFFFFFFFF;
  UINT32 dpRamAddr = 0xFFFFFFFF;
  UINT32 dpRamLimit = 0x200;
  std::unique_ptr<DAPDMAChannel> dma;
  std::atomic<MeasCompleteClbk> measCompleteClbk;
  std::atomic<void*> measCompleteArg{nullptr};
  bool interruptInstalled = false;
  std::atomic<bool> stopping{false};
};
