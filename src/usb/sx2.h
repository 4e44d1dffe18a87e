// The SX2 chip driver's full interface: the host-CPU record, module state, the start-up table
// and the routines beyond those the low level calls (usbll_sx2.h).
#pragma once
#include "platform/msgq.h"
#include "platform/semaphores.h"
#include "src/usb/usbll_sx2.h"

#include <cstdint>

using Sx2NotifyHook = int32_t (*)(int32_t);

struct Sx2HostCpu {
  void (*outWord)(UINT32 address, UINT16 value);
  UINT16 (*inWord)(UINT32 address);
  UINT32 fifoAddress[4];  // EP2, EP4, EP6, EP8
  UINT32 commandAddress;
  int32_t (*waitReady)();
  void (*wakeupHook)();
  void (*resetHook)();
  uint8_t (*fifoFlagHook)(int32_t fifo);
  void (*packetEnd)(int32_t fifo);
  Sx2IntHook isrHook;
  int32_t (*close)();
  Sx2NotifyHook notifyHook[4];  // selectors 1, 2, 4, 8
  UINT32 baseAddress;
  uint32_t width;
  uint32_t interruptVector;
  uint32_t readyPollLimit;
  volatile uint32_t readPending;  // 0x8000 a task waits for register data, 0x4000 an interrupt
  SEM_ID readSemaphore;
  MSG_Q_ID messageQueue;
  volatile uint32_t readyFlag;
  uint32_t busActivity;
};

extern Sx2HostCpu hostCpu;
extern uint16_t sx2IntCause;
extern uint8_t sx2IntEnableShadow;
extern uint32_t sx2initialized;
extern uint32_t myMaxSpinCount;
extern uint32_t myMaxWaitReadIdx;
extern std::atomic<uint32_t> sx2PersistRounds;  // clearing rounds of the last interrupt (inspection)
// {register, value}; value 0xFFFF skipped, register 0xFFFF ends the table.
extern const uint16_t sx2Regs[][2];

int32_t sx2HostCpuInit();
int32_t sx2HostCpuClose();
int32_t ppmc405WaitReady();
int32_t sx2WriteNibbles(uint8_t value);
int32_t sx2Configure(const uint16_t (*table)[2]);
int32_t sx2GetDescriptor(uint8_t* buffer, int32_t length);
int32_t sx2GetEp0Data(uint8_t* buffer, int32_t count, int32_t useCount);
uint8_t sx2GetFifoStatus(int32_t fifo, int32_t kind);
int32_t sx2SetPktend(int32_t fifo, int32_t mode);
int32_t sx2Wakeup();
int32_t sx2Reset();
Sx2IntHook sx2GetIntHook();
int32_t sx2SetNotifyHook(int32_t selector, Sx2NotifyHook hook);
Sx2NotifyHook sx2GetNotifyHook(int32_t selector);
int32_t sx2ReadFifo(int32_t fifo, uint8_t* buffer, int32_t length);
int32_t sx2WriteFifo(int32_t fifo, const uint8_t* buffer, int32_t length);
void sx2Isr(_Vx_usr_arg_t);
