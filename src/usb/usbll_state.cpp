// The low level's shared state, read and changed by the class layer under the interrupt lock.
#include "src/usb/usbll.h"

uint8_t bulkOutTransferInProgress = 0;
uint8_t bulkInTransferInProgress = 0;
uint8_t rxAbortClearFlag = 0;
uint8_t txAbortFlag = 0;
uint8_t inHighSpeedConfig = 0;
uint8_t dmaChan0Active = 0;
int32_t nFifoBytesToDrain = 0;
uint8_t needToCopyHeader = 0;
uint8_t uncopiedBulkOutHeader[12] = {};
uint8_t currentBulkOutHeaderWithOTS[12] = {};
int32_t currentBohWithOtsRxTokBufPos = 0;
int32_t currentBohWithOtsBufPos = 0;
uint8_t currentSendDevDepMsg[12] = {};
volatile uint8_t hostCpuBusActivity = 0;
