/*
 * Releases the interrupt lock, then enables interrupt 30 when asked.
 */
#include "src/usb/usbirq.h"

#include "platform/interrupts.h"

std::atomic<uint8_t> needToEnableIrq5{0};

void usb_intUnlock(int key) {
  intUnlock(key);
  if (needToEnableIrq5) intEnable(USB_IRQ5_VECTOR);
}
