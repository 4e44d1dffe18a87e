// The USB device both USBTMC fuzz entries drive: the USB driver opened once per process over the
// real low level, with the SX2 driver, DMA channels and descriptors of the stack's test doubles on
// the simulated USB, DMA and interrupt controllers (the message exchange off, so the class layer
// and the low level run alone). Each entry brings it back to idle before it starts.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/interrupts.h"
#include "sim/host/hostUsbController.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbdrv.h"

namespace usbfuzz {

struct Device {
  sim::SimUsbController& usb;
  Tmc488Interface* rec;
  UsbProductData* product;  // the driver's copy the class layer reads
};

// The device, idle: no transfer in either direction, nothing held off or stored, no endpoint
// halted, no split transaction, local state without remote enable, no input abort, empty
// interrupt-IN queue. Opened at the first call.
Device& idleDevice();

// What one SETUP packet (wire order) made the dispatcher do on EP0.
struct ControlReply {
  int32_t result = 0;
  int stalls = 0;      // EP0 stalls
  int answers = 0;     // data or status stages written
  std::vector<uint8_t> data;
};
ControlReply control(const uint8_t setup[8]);

// Reads a value under the processor interrupt lock, as the layers change it.
template <typename F>
auto locked(F read) -> decltype(read()) {
  const int key = intLock();
  auto v = read();
  intUnlock(key);
  return v;
}

}  // namespace usbfuzz
