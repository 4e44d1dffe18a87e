// DMA channels 2 and 3 of the processor's DMA controller, programmed through its device-control
// registers (board/sysLib.h).
//
// DMAChannel picks the channel's status masks and register routines; DAPDMAChannel moves 32-bit
// words between host memory and an acquisition board's link FIFO, in pieces of at most 65536
// words, and wakes its waiter when the whole transfer has completed. Addresses are 32-bit bus
// addresses (the memory side comes from bus memory).
#pragma once
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

#include <atomic>

class DMAChannel {
 public:
  enum Channel { CHANNEL_2 = 0, CHANNEL_3 = 1 };
  // Channel priority field (control bits 24..25).
  enum ChannelPriority : unsigned long {
    PRIORITY_LOW = 0x00,
    PRIORITY_MEDIUM_LOW = 0x40,
    PRIORITY_MEDIUM_HIGH = 0x80,
    PRIORITY_HIGH = 0xC0
  };

  static constexpr UINT32 SG_DESCR_COUNT_MASK = 0x0000FFFF;

  explicit DMAChannel(Channel channel);
  virtual ~DMAChannel();
  DMAChannel(const DMAChannel&) = delete;
  DMAChannel& operator=(const DMAChannel&) = delete;

  // Interrupt vector 7 (channel 0) or 8 (channel 1); -1 for another channel number. The argument
  // is the platform's interrupt argument, wide enough for an object pointer.
  int SetInterruptHandler(VOIDFUNCPTR handler, _Vx_usr_arg_t argument);
  int EnableInterrupt();
  int DisableInterrupt();
  // Takes the channel lock without waiting: OK, or ERROR while it is taken.
  STATUS Lock();
  STATUS Unlock();
  // Sleep mode of the whole controller; `idle` is the idle-time count (bits 31..27 of DMASLP).
  static void ConfigureSleepMode(bool enable, unsigned char idle);

 protected:
  using GetFn = UINT32 (*)();
  using SetFn = void (*)(UINT32);

  Channel channel;
  // DMASR bits of this channel.
  UINT32 csMask = 0;   // terminal count reached
  UINT32 tsMask = 0;   // end of transfer
  UINT32 riMask = 0;   // error
  UINT32 irMask = 0;   // internal request pending
  UINT32 erMask = 0;   // external request pending
  UINT32 cbMask = 0;   // channel busy
  UINT32 sgMask = 0;   // scatter/gather status
  // DMASGC bits.
  UINT32 ssgMask = 0;  // start scatter/gather
  UINT32 emMask = 0;   // scatter/gather enable mask
  // DMAPOL bits.
  UINT32 reqPolMask = 0;
  UINT32 ackPolMask = 0;
  UINT32 eotPolMask = 0;

  GetFn getCR = nullptr, getCT = nullptr, getDA = nullptr, getSA = nullptr, getSG = nullptr;
  SetFn setCR = nullptr, setCT = nullptr, setDA = nullptr, setSA = nullptr, setSG = nullptr;
  GetFn getSR = nullptr, getSGC = nullptr, getPOL = nullptr;
  SetFn setSR = nullptr, setSGC = nullptr, setPOL = nullptr;

  SEM_ID m_lockSem = nullptr;

 private:
  int vector() const;
};

class DAPDMAChannel : public DMAChannel {
 public:
  static UINT32 CR_REG_TO_DSP;
  static UINT32 CR_REG_FROM_DSP;

  DAPDMAChannel(DMAChannel::Channel channel, DMAChannel::ChannelPriority priority);
  ~DAPDMAChannel() override;

  // `count` words from the fixed FIFO port `source` to memory at `destination`. True.
  bool DMAFromDSP(unsigned long source, unsigned long destination, unsigned long count);
  // `count` words from memory at `source` to the fixed FIFO port `destination`. True.
  bool DMAToDSP(unsigned long source, unsigned long destination, unsigned long count);
  // OK when the whole transfer completed within `ticks`, else ERROR.
  STATUS WaitDMAComplete(long ticks);
  // DMASR as the last error interrupt saw it; 0 until one.
  UINT32 GetLastError() const { return lastError; }

  static void IntHandler(DAPDMAChannel* channel);

 private:
  static void IntEntry(_Vx_usr_arg_t channel);
  void Start(UINT32 control, unsigned long source, unsigned long destination, unsigned long count,
             unsigned long memory);
  void LoadCount(unsigned long count);

  SEM_ID m_completionSem = nullptr;
  // Shared with the interrupt handler.
  std::atomic<UINT32> lastError{0};
  std::atomic<UINT32> remaining{0};
};
