#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"

#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <new>

namespace {
enum MsgReg { MSGR0 = 0, MSGR1, MSGR2, MSGR3, MSGR4 };

void doNothing(void*) {}

// The controller whose board sits on each channel; the interrupt argument is the channel.
std::atomic<DAPHostToDSPCtrl*> controllerOfChannel[2];

// An assertion that names its text, as the link reports its failures.
void reportAssertion(const char* text) { handle_assert_error(text, __FILE__, __LINE__); }
}  // namespace

std::atomic<unsigned long> DAPHostToDSPCtrl::replyTimeoutMs{5000};

DAPHostToDSPCtrl::DAPHostToDSPCtrl(DAPAssembly* b) : board(b), measCompleteClbk(doNothing) {}

DAPHostToDSPCtrl::~DAPHostToDSPCtrl() {
  const long ch = board->GetChannelNo() == 0 ? 0 : 1;
  DAPHostToDSPCtrl* self = this;
  const int key = intLock();  // waits out a running interrupt handler
  controllerOfChannel[ch].compare_exchange_strong(self, nullptr);
  intUnlock(key);
  // The receive task may hold a message: let it finish and end by itself.
  stopping = true;
  if (semDSPMsgSendSync) semGive(semDSPMsgSendSync);
  const UINT32 wake = 0;
  if (msgQDSPStatusMsg) msgQSend(msgQDSPStatusMsg, reinterpret_cast<const char*>(&wake), sizeof wake, NO_WAIT, MSG_PRI_URGENT);
  for (int tid : {taskDSPRxMsg, taskDSPStatusMsg}) {
    if (tid == 0 || tid == ERROR) continue;
    // A transfer in progress ends by itself (no kernel call would stop it).
    if (!taskIsSuspended(tid) && taskWaitEnd(tid, 120 * sysClkRateGet()) == OK) continue;
    taskDelete(tid);
    taskWaitEnd(tid, 2 * sysClkRateGet());
  }
  if (msgQDSPRxMsg) {
    DAPMsg* m = nullptr;
    while (msgQReceive(msgQDSPRxMsg, reinterpret_cast<char*>(&m), sizeof m, NO_WAIT) == int(sizeof m)) delete m;
    msgQDelete(msgQDSPRxMsg);
  }
  if (msgQDSPStatusMsg) msgQDelete(msgQDSPStatusMsg);
  if (semDSPMsgSendSync) semDelete(semDSPMsgSendSync);
  if (semDSPMeasCompleteSync) semDelete(semDSPMeasCompleteSync);
}

UINT32 DAPHostToDSPCtrl::ReadReg(int r) { return busRead32(board->GetDSPMessageRegAddr(r)); }

void DAPHostToDSPCtrl::WriteReg(int r, UINT32 value) { busWrite32(board->GetDSPMessageRegAddr(r), value); }

UINT32 DAPHostToDSPCtrl::ReadField(const char* key) {
  UINT32 v = 0;
  if (AddressHandle* h = board->GetField(key)) h->Read(v);
  return v;
}

void DAPHostToDSPCtrl::WriteField(const char* key, UINT32 value) {
  if (AddressHandle* h = board->GetField(key)) h->Write(value);
}

int DAPHostToDSPCtrl::ReplyTicks() const {
  const unsigned long ticks = (replyTimeoutMs.load() * static_cast<unsigned long>(sysClkRateGet()) + 999) / 1000;
  return ticks == 0 ? 1 : int(ticks);
}

DAPHostToDSPCtrl::ErrorCounters DAPHostToDSPCtrl::GetErrorCounters() const {
  return {errVirpt, errVirptRetry, errReadyForMsg, errReadyForDMA, errAbortDMA, errFifo, errReceive};
}

bool DAPHostToDSPCtrl::Initialise() {
  linkFifo = std::make_unique<DAPLinkFifoCtrl>(board);
  TESS_ASSERT(linkFifo != NULL);
  dpRamAddr = board->GetDPRamBaseAddr();
  dpRamLimit = 0x200;
  semDSPMsgSendSync = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  TESS_ASSERT(semDSPMsgSendSync != NULL);
  semDSPMeasCompleteSync = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  TESS_ASSERT(semDSPMeasCompleteSync != NULL);
  // The queues carry message pointers: one pointer per slot.
  msgQDSPRxMsg = msgQCreate(50, int(sizeof(DAPMsg*)), MSG_Q_FIFO);
  TESS_ASSERT(msgQDSPRxMsg != NULL);
  taskDSPRxMsg = taskSpawn("tDSPRxMsg", 120, 0, 4000, ReceiveMessageTaskW,
                           reinterpret_cast<_Vx_usr_arg_t>(this));
  TESS_ASSERT(taskDSPRxMsg != ERROR);
  msgQDSPStatusMsg = msgQCreate(50, 4, MSG_Q_FIFO);
  TESS_ASSERT(msgQDSPStatusMsg != NULL);
  taskDSPStatusMsg = taskSpawn("tDSPStatus", 150, 0, 6000, StatusTaskW,
                               reinterpret_cast<_Vx_usr_arg_t>(this));
  TESS_ASSERT(taskDSPStatusMsg != ERROR);
  if (!LoadImageFromFlash()) return false;
  fifoDataPort = board->GetBar1Addr() + 0x50;
  if (!InstallInterruptHandler()) return false;
  EnableInterrupt();
  dma = std::make_unique<DAPDMAChannel>(board->GetChannelNo() == 0 ? DMAChannel::CHANNEL_2 : DMAChannel::CHANNEL_3,
                                        DMAChannel::PRIORITY_HIGH);
  TESS_ASSERT(dma != NULL);
  return true;
}

bool DAPHostToDSPCtrl::WaitDSPReadyForMessage(unsigned long n) {
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) {
    if (busRead32(board->GetBar0Addr() + 0x04) == 0) done = true;
    else sysUsDelay(1);
  }
  if (!done) {
    corvid1_printf(1, "DAPHostToDSPCtrl::WaitDSPReadyForMessage(): Timeout waiting for VIRPT done.\n");
    ++errVirpt;
    return false;
  }
  UINT32 status = 0;
  for (unsigned long i = 0; i < n; ++i) {
    status = ReadField("DSP DMASTAT");
    if ((status & DSP_BUSY_MASK) == 0) return true;
    sysUsDelay(1);
  }
  corvid1_printf(1, "DAPHostToDSPCtrl::WaitDSPReadyForMessage(): Timeout waiting for DSP DMAs (0x%08X).\n",
                 unsigned(status));
  AbortDSPHostDMA();
  ++errReadyForMsg;
  return false;
}

bool DAPHostToDSPCtrl::VirptPending() { return ReadField("vector interrupt pending") != 0; }

bool DAPHostToDSPCtrl::CallDSPVIRPT() {
  WriteField("DSP VIRPT", VIRPT_RAISE);
  if (!VirptPending()) return true;
  for (int round = 0; round < 2; ++round) {
    sysUsDelay(10);
    if (!VirptPending()) return true;
    WriteField("DSP VIRPT", VIRPT_RAISE);
    const bool pending = VirptPending();
    ++errVirptRetry;
    if (!pending) break;
  }
  return !VirptPending();
}

bool DAPHostToDSPCtrl::SendMessage(DAPMsg* msg) {
  const DAPMsg::MsgType type = msg->type;
  const unsigned long size = msg->size;
  board->Lock();
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (!WaitDSPReadyForMessage(1000)) continue;
    corvid1_printf(4, "DAPHostToDSPCtrl::SendMessage(): id=0x%08X,size=%d\n", unsigned(type), int(size));
    const unsigned long wanted = size > dpRamLimit ? DAPLinkFifoCtrl::TRANSMIT : DAPLinkFifoCtrl::RECEIVE;
    if (wanted != linkFifo->GetDirection()) {
      if (!linkFifo->SetDirection(wanted)) {
        corvid1_printf(1, "DAPHostToDSPCtrl::SendMessage(): linkFifo->SetDirection() failed.\n");
        delete msg;
        ++errFifo;
        board->Unlock();
        reportAssertion("SetFifoDirection");
        return false;
      }
    } else {
      linkFifo->SetEnable(DAPLinkFifoCtrl::DISABLE_CMD);
    }
    linkFifo->SetEnable(DAPLinkFifoCtrl::ENABLE_CMD);
    WriteReg(MSGR0, type);
    WriteReg(MSGR1, UINT32(size));
    if (size > dpRamLimit) {
      sent = CallDSPVIRPT() && DMAToDSP(msg->data, size);
    } else {
      busWriteBlock32(dpRamAddr, msg->data, size);
      sent = CallDSPVIRPT();
    }
  }
  delete msg;
  board->Unlock();
  if (!sent) {
    corvid1_printf(1, "DAPHostToDSPCtrl::SendMessage(id=%08X, size=%d) failed\n", unsigned(type), int(size));
    reportAssertion("SendMessageToDSP");
  }
  return sent;
}

bool DAPHostToDSPCtrl::WaitDSPReadyForDMA(unsigned long n) {
  UINT32 status = 0;
  for (unsigned long i = 0; i < n; ++i) {
    status = ReadField("DSP DMASTAT");
    if (status & DSP_READY_FOR_FIFO) return true;
    sysUsDelay(1);
  }
  corvid1_printf(1, "DAPHostToDSPCtrl::WaitDSPReadyForDMA(): Timeout waiting for DSP DMAs (0x%08X).\n",
                 unsigned(status));
  AbortDSPHostDMA();
  ++errReadyForDMA;
  return false;
}

bool DAPHostToDSPCtrl::DMAToDSP(UINT32* data, unsigned long count) {
  if (!WaitDSPReadyForDMA(1000)) return false;
  busWriteRepeat32(fifoDataPort, data, count);
  busWrite32(fifoDataPort, FIFO_END_WORD);
  for (int i = 0; i < 10; ++i) {
    if ((linkFifo->GetStatus() & DAPLinkFifoCtrl::STATUS_EMPTY) && (ReadField("DSP DMASTAT") & DSP_BUSY_MASK) == 0)
      return true;
    sysUsDelay(1);
  }
  corvid1_printf(1, "DAPHostToDSPCtrl::DMAToDSP:\nDSP data overrun\n");
  AbortDSPHostDMA();
  return false;
}

void DAPHostToDSPCtrl::AbortDSPHostDMA() {
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i) {
    if (busRead32(board->GetBar0Addr() + 0x04) == 0) done = true;
    else sysUsDelay(1);
  }
  if (!done) {
    corvid1_printf(1, "DAPHostToDSPCtrl::AbortDSPHostDMA(): Timeout waiting for VIRPT done.\n");
    ++errVirpt;
    return;
  }
  WriteReg(MSGR0, 0x1007);
  WriteReg(MSGR1, 0);
  CallDSPVIRPT();
  ++errAbortDMA;
}

bool DAPHostToDSPCtrl::DMAFromDSP(UINT32* data, unsigned long count) {
  if (!linkFifo->WaitNotEmpty(10)) {
    corvid1_printf(1, "DAPHostToDSPCtrl::DMAFromDSP(): Timed out waiting on Link FIFO not empty.\n");
    return false;
  }
  (void)busRead32(fifoDataPort);  // the leading word
  if (!linkFifo->GetDMAFlag() || !dma) {
    busReadRepeat32(fifoDataPort, data, count);
    return true;
  }
  dma->DMAFromDSP(fifoDataPort, busMemBusAddress(data), count);
  if (dma->WaitDMAComplete(sysClkRateGet()) != OK) {
    corvid1_printf(1, "DMA from DSP timeout()\n");
    if (dma->GetLastError() != 0) corvid1_printf(1, "DMA error = %d\n", int(dma->GetLastError()));
    return false;
  }
  return true;
}

bool DAPHostToDSPCtrl::RPCSendMessage(DAPMsg*& msg, DAPMsg::MsgType expected) {
  board->Lock();
  DAPMsg* request = msg;
  msg = nullptr;
  if (!SendMessage(request)) {
    board->Unlock();
    return false;
  }
  for (;;) {
    if (!ReceiveMessage(msg)) {
      msg = nullptr;
      board->Unlock();
      return false;
    }
    if (msg->type == expected) {
      board->Unlock();
      return true;
    }
    corvid1_printf(1, "DAPHostToDSPCtrl::RPCSendMessage(): Unexpected DSP message type: was 0x%08X, expected 0x%08X.\n",
                   unsigned(msg->type), unsigned(expected));
    delete msg;
    msg = nullptr;
    if (msgQNumMsgs(msgQDSPRxMsg) <= 0) {
      board->Unlock();
      return false;
    }
  }
}

bool DAPHostToDSPCtrl::ReceiveMessage(DAPMsg*& msg) {
  DAPMsg* m = nullptr;
  if (msgQReceive(msgQDSPRxMsg, reinterpret_cast<char*>(&m), sizeof m, ReplyTicks()) != int(sizeof m)) {
    const bool timedOut = errnoGet() == S_objLib_OBJ_TIMEOUT;
    corvid1_printf(1, "DAPHostToDSPCtrl::ReceiveMessage(): msgQReceive() error.\n");
    // A reply that never comes fails the exchange; only a broken queue is an assertion.
    if (!timedOut) reportAssertion("ReceiveDSPMessageMsgQ");
    return false;
  }
  msg = m;
  return true;
}

unsigned long DAPHostToDSPCtrl::WaitDSPMeasComplete() {
  waiting = 1;
  semTake(semDSPMeasCompleteSync, WAIT_FOREVER);
  return waiting.exchange(0);
}

void DAPHostToDSPCtrl::SignalDSPMeasComplete() {
  if (waiting) semGive(semDSPMeasCompleteSync);
}

void DAPHostToDSPCtrl::CancelWaitDSPMeasComplete() {
  UINT32 expected = 1;
  if (waiting.compare_exchange_strong(expected, 0)) semGive(semDSPMeasCompleteSync);
}

bool DAPHostToDSPCtrl::RegisterMeasCompleteClbk(MeasCompleteClbk callback, void* argument, MeasCompleteClbk* previous,
                                                void** previousArgument) {
  // The interrupt handler reads the pair: change it with the interrupt shut out.
  const int key = intLock();
  if (previous) *previous = measCompleteClbk;
  if (previousArgument) *previousArgument = measCompleteArg;
  measCompleteClbk = callback;
  measCompleteArg = argument;
  intUnlock(key);
  return true;
}

UINT32 DAPHostToDSPCtrl::GetDSPProcessingState() { return ReadReg(MSGR4); }

void DAPHostToDSPCtrl::EnableInterrupt() { board->WriteControlField("DSP Interrupt Control", 1); }

void DAPHostToDSPCtrl::DisableInterrupt() { board->WriteControlField("DSP Interrupt Control", 0); }

bool DAPHostToDSPCtrl::ClearInterrupt() {
  board->WriteControlField("DSP Interrupt Control", 0);
  board->WriteControlField("DSP Interrupt Control", 1);
  return board->ClearInterrupt();
}

bool DAPHostToDSPCtrl::InstallInterruptHandler() {
  const long ch = board->GetChannelNo() == 0 ? 0 : 1;
  controllerOfChannel[ch] = this;
  if (interruptInstalled) return true;
  interruptInstalled = board->AddInterruptHandler(InterruptHandlerW, int(ch));
  return interruptInstalled;
}

void DAPHostToDSPCtrl::InterruptHandlerW(_Vx_usr_arg_t channel) {
  if (channel != 0 && channel != 1) return;
  if (DAPHostToDSPCtrl* c = controllerOfChannel[channel]) c->InterruptHandler();
}

void DAPHostToDSPCtrl::InterruptHandler() {
  if (ReadField("DSP Interrupt Status") != 1) return;
  const UINT32 cause = ReadReg(MSGR3);
  WriteReg(MSGR3, 0);
  if (cause & CAUSE_MESSAGE) semGive(semDSPMsgSendSync);
  if (cause & CAUSE_MEAS_COMPLETE) measCompleteClbk.load()(measCompleteArg.load());
  if (cause & CAUSE_STATUS) {
    const UINT32 status = ReadReg(MSGR2);
    msgQSend(msgQDSPStatusMsg, reinterpret_cast<const char*>(&status), sizeof status, NO_WAIT, MSG_PRI_NORMAL);
  }
  ClearInterrupt();
}

int DAPHostToDSPCtrl::ReceiveMessageTaskW(_Vx_usr_arg_t controller, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                          _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                          _Vx_usr_arg_t, _Vx_usr_arg_t) {
  reinterpret_cast<DAPHostToDSPCtrl*>(controller)->ReceiveMessageTask();
  return 0;
}

int DAPHostToDSPCtrl::StatusTaskW(_Vx_usr_arg_t controller, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                  _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                  _Vx_usr_arg_t) {
  reinterpret_cast<DAPHostToDSPCtrl*>(controller)->StatusTask();
  return 0;
}

void DAPHostToDSPCtrl::ReceiveMessageTask() {
  for (;;) {
    semTake(semDSPMsgSendSync, WAIT_FOREVER);
    if (stopping) return;
    const UINT32 type = ReadReg(MSGR0);
    const UINT32 size = ReadReg(MSGR1);
    DAPMsg* msg = new (std::nothrow) DAPMsg(type, size);
    if (msg == nullptr || !msg->Created()) {
      corvid1_printf(1,
                     "DAPHostToDSPCtrl::ReceiveMessageTask(): Could not allocate memory for message.  type = 0x%08X, "
                     "size = %d.\n",
                     unsigned(type), int(size));
      delete msg;
      reportAssertion("DmaFromDSPOutOfMemory");
      continue;
    }
    corvid1_printf(4, "DAPHostToDSPCtrl::ReceiveMessageTask(): id=0x%08X,size=%d\n", unsigned(type), int(size));
    if (size > 0 && size <= dpRamLimit) {
      busReadBlock32(dpRamAddr, msg->data, size);
    } else if (size > dpRamLimit && !DMAFromDSP(msg->data, size)) {
      corvid1_printf(1, "DAPHostToDSPCtrl::ReceiveMessageTask(): DMAFromDSP() failed.\n");
      delete msg;
      ++errReceive;
      reportAssertion("DmaFromDSP");
      continue;
    }
    msgQSend(msgQDSPRxMsg, reinterpret_cast<const char*>(&msg), sizeof msg, WAIT_FOREVER, MSG_PRI_NORMAL);
  }
}

void DAPHostToDSPCtrl::StatusTask() {
  for (;;) {
    UINT32 status = 0;
    if (msgQReceive(msgQDSPStatusMsg, reinterpret_cast<char*>(&status), sizeof status, WAIT_FOREVER) !=
        int(sizeof status)) {
      corvid1_printf(1, "DAPHostToDSPCtrl::StatusTask(): msgQReceive() error.\n");
      continue;
    }
    if (stopping) return;
    if (status == DSP_STATUS_UNKNOWN)
      corvid1_printf(1, "DAPHostToDSPCtrl::StatusTask(): DSP status = DSP_STATUS_UNKNOWN.\n");
    else if (status == DSP_STATUS_HOST_MSG_INVALID)
      corvid1_printf(1, "DAPHostToDSPCtrl::StatusTask(): DSP status = DSP_STATUS_HOST_MSG_INVALID.\n");
  }
}
