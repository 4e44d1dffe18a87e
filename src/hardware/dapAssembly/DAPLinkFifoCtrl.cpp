#include "src/hardware/dapAssembly/DAPLinkFifoCtrl.h"

#include "platform/bus.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

DAPLinkFifoCtrl::DAPLinkFifoCtrl(DAPAssembly* b) : board(b), statusAddr(b->GetBar1Addr() + 0x40) {
  if ((board->GetRevisionId() & 0x7F) > 1) {
    dmaFlag = 1;
    board->WriteControlField("DSP Link Fifo RX Byte Swap", 1);
  }
}

UINT32 DAPLinkFifoCtrl::GetStatus() const { return busRead32(statusAddr); }

bool DAPLinkFifoCtrl::WaitFor(unsigned long ms, bool empty) {
  const unsigned long t = static_cast<unsigned long>(sysClkRateGet());
  unsigned long polls = (t * ms + 999) / 1000;
  const int sleep = int((t + 999) / 1000);
  while (((GetStatus() & STATUS_EMPTY) != 0) != empty) {
    if (polls == 0) return false;
    taskDelay(sleep);
    --polls;
  }
  return true;
}

bool DAPLinkFifoCtrl::WaitNotEmpty(unsigned long ms) { return WaitFor(ms, false); }

bool DAPLinkFifoCtrl::WaitEmpty(unsigned long ms) { return WaitFor(ms, true); }

bool DAPLinkFifoCtrl::SetDirection(unsigned long d) {
  if (!WaitEmpty(200)) return false;
  SetEnable(DISABLE_CMD);
  board->WriteControlField("DSP Link Fifo Direction", UINT32(d));
  direction = d;
  return true;
}

void DAPLinkFifoCtrl::SetEnable(unsigned long command) {
  board->WriteControlField("DSP Link Fifo Ctrl", UINT32(command));
}

UINT32 DAPLinkFifoCtrl::ReadFifo() {
  UINT32 v = 0;
  if (AddressHandle* h = board->GetField("DSP Link Fifo")) h->Read(v);
  return v;
}
