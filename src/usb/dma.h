// The DMA channels' full interface: the module state beyond what the low level shares
// (usbll_sx2.h), the interrupt routines and a reset for tests.
#pragma once
#include "src/usb/usbll_sx2.h"

#include <cstdint>

struct DmaTxDone {
  Tmc488_TxDoneRoutine routine;
  void* argument;
  uint8_t valid;
};

extern int32_t dmaChan0TransfersInProgress;
extern int32_t dmaChan0pioBytes;
extern UINT32 dmaChan0PioDestAddr;
extern uint32_t* dmaChan0DevNull;
extern TmcRxCallbackRecord* parmsDmaChan0;
extern UINT32 flushAddr1, flushLen1, flushAddr2, flushLen2;
extern uint8_t bPioTimeout;
extern uint8_t* sgChan0d1;
extern uint8_t* sgChan0d2;
extern int32_t dmaChan1TransfersInProgress;
extern int32_t dmaChan1TotalTransfers;
extern int32_t dmaChan1TotalBytes;
extern UINT32 dmaChan1PioSrcAddr;
extern uint8_t dmaChan1TaskWaiting;
extern TmcSgList5* dmaChan1sgList;
extern uint8_t* sgChan1Desc;      // five descriptors, 20 bytes apart
extern uint8_t* pBulkInDmaBuffer;
extern DmaTxDone txDoneCallbackParms;
extern uint8_t abiDummyWriteStarted, clearDummyWrite, abiDummyMarker;
extern uint32_t dmaBusyWaitTimeouts;  // bounded busy-waits that gave up (inspection)

void isrDmaChan0(_Vx_usr_arg_t);
void isrDmaChan1(_Vx_usr_arg_t);
void isrBulkInEmptyFlag(_Vx_usr_arg_t);
void dmaResetState();
