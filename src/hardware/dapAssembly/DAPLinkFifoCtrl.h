// The board FPGA's host/DSP link FIFO: its direction, enable and empty status. DSP-to-host
// transfers use the processor's DMA controller when the FPGA supports it (revision & 0x7F above
// 1), with the FPGA swapping the received bytes.
#pragma once
#include "platform/vxtypes.h"

class DAPAssembly;
class AddressHandle;

class DAPLinkFifoCtrl {
 public:
  static constexpr UINT32 STATUS_EMPTY = 0x10;
  static constexpr UINT32 STATUS_FULL = 0x20;
  static constexpr UINT32 STATUS_HALF_FULL = 0x40;
  static constexpr unsigned long RECEIVE = 0;
  static constexpr unsigned long TRANSMIT = 1;
  static constexpr unsigned long DISABLE_CMD = 0;
  static constexpr unsigned long ENABLE_CMD = 1;
  static constexpr unsigned long NOT_SET = 0xFFFFFFFF;

  explicit DAPLinkFifoCtrl(DAPAssembly* board);

  // Wait (sleeping in ticks) for the empty bit to clear or to set; false when it does not
  // within `ms`.
  bool WaitNotEmpty(unsigned long ms);
  bool WaitEmpty(unsigned long ms);
  // Waits up to 200 ms for the FIFO to empty, then disables it and sets the direction; false
  // (nothing changed) when it stays full.
  bool SetDirection(unsigned long direction);

  unsigned long GetDirection() const { return direction; }
  UINT32 GetStatus() const;
  bool GetDMAFlag() const { return dmaFlag != 0; }
  void SetEnable(unsigned long command);
  UINT32 ReadFifo();

 private:
  bool WaitFor(unsigned long ms, bool empty);

  DAPAssembly* board;
  unsigned long direction = NOT_SET;
  unsigned long dmaFlag = 0;
  UINT32 statusAddr;
};
