// The one way the USB layers leave a processor interrupt lock: intUnlock with the saved key,
// then, when the low level has masked the bulk-IN FIFO-empty interrupt and asks for it back
// (needToEnableIrq5), intEnable(30). Callable from tasks and interrupt routines.
#pragma once
#include <atomic>
#include <cstdint>

// Interrupt 30: the SX2's bulk-IN FIFO-empty flag on external interrupt 5.
constexpr int USB_IRQ5_VECTOR = 30;

// Set by the low level and the DMA code when interrupt 30 must be enabled again as soon as the
// current critical section ends; cleared by the interrupt's own routine.
extern std::atomic<uint8_t> needToEnableIrq5;

void usb_intUnlock(int key);
