// The USB descriptor set of the instrument, laid out for the SX2's descriptor download: device,
// device qualifier, high-speed configuration, full-speed configuration, then the strings. Also
// the small helpers the USB layers share.
#include "src/usb/usbdesc.h"

#include "framework/memmgr.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbll_sx2.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

uint8_t descriptorTable[USB_DESCRIPTOR_TABLE_BYTES] = {};
// Number of valid bytes in descriptorTable; 0 means there is no usable set, whatever the table
// still holds.
int32_t nDescriptorBytes = 0;

namespace {

// USB descriptors are little-endian whatever the CPU: 0x0200 is stored as 00 02.
void putLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

constexpr const char* kInterfaceName = "tmc488";
constexpr size_t kWorkAreaBytes = 256;

}  // namespace

// A null manager means the C heap. A block has to go back through memoryFree with the same manager
// it came from.
void* memoryAllocate(MemMgr* memMgr, size_t size) {
  return memMgr ? memMgr->allocate(memMgr, size) : std::malloc(size);
}

void memoryFree(MemMgr* memMgr, void* block) {
  if (memMgr) memMgr->release(memMgr, block);
  else std::free(block);
}

uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

// Widens each character to two bytes with a zero high byte and adds no terminator, so destination
// needs twice the text length. A null text gives length 0.
void s2unicode(uint8_t* destination, const char* text, int32_t* length) {
  int32_t n = 0;
  for (; text && text[n]; ++n) {
    destination[2 * n] = static_cast<uint8_t>(text[n]);
    destination[2 * n + 1] = 0;
  }
  *length = 2 * n;
}

// Drops every high byte, so characters above 255 are not preserved. An odd count rounds up: 5
// bytes give 3 characters, and out needs one more place for the terminator.
void unicode2s(const uint8_t* unicode, int32_t byteCount, char* out) {
  int32_t i = 0;
  for (; 2 * i < byteCount; ++i) out[i] = static_cast<char>(unicode[2 * i]);
  out[i] = 0;
}

int32_t buildDeviceDescriptor(uint8_t* d, const UsbProductData* pd, uint8_t iManufacturer,
                              uint8_t iProduct, uint8_t iSerialNumber) {
  d[0] = 18;
  d[1] = 1;
  putLe16(d + 2, pd->bcdUSB);
  d[4] = 0;
  d[5] = 0;
  d[6] = 0;
  d[7] = 64;
  putLe16(d + 8, pd->idVendor);
  putLe16(d + 10, pd->idProduct);
  putLe16(d + 12, pd->bcdDevice);
  // A string index of 0 means no string in USB, and this instrument requires all three. On 73 the
  // descriptor is left half filled and must not be used.
  if (iManufacturer == 0) return 73;
  d[14] = iManufacturer;
  if (iProduct == 0) return 73;
  d[15] = iProduct;
  if (iSerialNumber == 0) return 73;
  d[16] = iSerialNumber;
  d[17] = 1;
  return 0;
}

int32_t buildDevQualDescriptor(uint8_t* d, const UsbProductData* pd) {
  d[0] = 10;
  d[1] = 6;
  putLe16(d + 2, pd->bcdUSB);
  d[4] = 0;
  d[5] = 0;
  d[6] = 0;
  d[7] = 64;
  d[8] = 1;
  d[9] = 0;
  return 0;
}

int32_t buildConfigDescriptor(uint8_t* d, uint16_t wTotalLength, uint8_t bNumInterfaces,
                              uint8_t iConfiguration, const UsbProductData* pd) {
  d[0] = 9;
  d[1] = 2;
  putLe16(d + 2, wTotalLength);
  d[4] = bNumInterfaces;
  d[5] = pd->bConfigurationValue;
  d[6] = iConfiguration;
  // Bit 7 is set in every configuration descriptor, as USB requires. A self-powered device without
  // remote wakeup gets 0xC0.
  d[7] = static_cast<uint8_t>(0x80 | ((pd->selfPowered & 0xFF) ? 0x40 : 0) |
                              ((pd->remoteWakeup & 0xFF) ? 0x20 : 0));
  d[8] = pd->bMaxPower;
  return 0;
}

int32_t buildIntfDescriptor(uint8_t* d, uint8_t bInterfaceNumber, uint8_t bAlternateSetting,
                            uint8_t bNumEndpoints, uint8_t iInterface, const UsbProductData* pd) {
  d[0] = 9;
  d[1] = 4;
  d[2] = bInterfaceNumber;
  d[3] = bAlternateSetting;
  d[4] = bNumEndpoints;
  d[5] = pd->bInterfaceClass;
  d[6] = pd->bInterfaceSubClass;
  d[7] = pd->bInterfaceProtocol;
  d[8] = iInterface;
  return 0;
}

int32_t buildEndpointDescriptor(uint8_t* d, uint8_t number, uint8_t directionIn, uint8_t type,
                                uint8_t synchronisation, uint8_t usage, uint16_t wMaxPacketSize,
                                uint8_t bInterval) {
  d[0] = 7;
  d[1] = 5;
  // Bit 7 is the direction and the low four bits the number: endpoint 6 IN becomes 0x86.
  d[2] = static_cast<uint8_t>((directionIn ? 0x80 : 0) | (number & 0x0F));
  d[3] = static_cast<uint8_t>(usage << 4 | synchronisation << 2 | type);
  putLe16(d + 4, wMaxPacketSize);
  d[6] = bInterval;
  return 0;
}

int32_t buildOtherSpeedDescriptor(uint8_t* d, uint16_t wTotalLength, uint8_t bNumInterfaces,
                                  uint8_t bConfigurationValue, uint8_t iConfiguration,
                                  uint32_t selfPowered, uint32_t remoteWakeup, uint8_t bMaxPower) {
  d[0] = 9;
  d[1] = 7;
  putLe16(d + 2, wTotalLength);
  d[4] = bNumInterfaces;
  d[5] = bConfigurationValue;
  d[6] = iConfiguration;
  // A device with neither its own supply nor a bus power figure is refused.
  if (selfPowered == 0 && bMaxPower == 0) return 73;
  d[7] = static_cast<uint8_t>((selfPowered ? 0x40 : 0) | (remoteWakeup ? 0x20 : 0));
  d[8] = bMaxPower;
  return 0;
}

int32_t buildStringDescriptor0(uint8_t* d) {
  d[0] = 4;
  d[1] = 3;
  return 0;
}

int32_t buildStringDescriptor(uint8_t* d) {
  d[0] = 2;
  d[1] = 3;
  return 0;
}

int32_t generateDescriptors(MemMgr* memMgr, const void* productData) {
  const auto* pd = static_cast<const UsbProductData*>(productData);
  // Cleared first, so a failure further down leaves the set marked as absent.
  nDescriptorBytes = 0;
  // The texts as UTF-16LE: serial number, manufacturer, product, interface. The driver has
  // refused texts a string descriptor cannot hold (more than 126 characters).
  uint8_t text[4][kWorkAreaBytes];
  int32_t textBytes[4] = {};
  const char* const sources[4] = {pd->serialNumber, pd->manufacturer, pd->product, kInterfaceName};
  for (int i = 0; i < 4; ++i) {
    const size_t n = sources[i] ? std::strlen(sources[i]) : 0;
    // Keeps s2unicode within its 256-byte row. It runs before the allocation, so returning here
    // leaks nothing.
    if (2 * n > kWorkAreaBytes - 2) return 0;
    s2unicode(text[i], sources[i], &textBytes[i]);
  }
  // The set is built in a work block and copied at the end, so a failed build does not leave
  // descriptorTable half overwritten.
  auto* work = static_cast<uint8_t*>(memoryAllocate(memMgr, USB_DESCRIPTOR_TABLE_BYTES));
  if (!work) return 0;
  std::memset(work, 0, USB_DESCRIPTOR_TABLE_BYTES);

  int32_t n = 0;
  bool failed = buildDeviceDescriptor(work, pd, 1, 2, 3) != 0;
  n += 18;
  failed = failed || buildDevQualDescriptor(work + n, pd) != 0;
  n += 10;
  // Both speeds share one layout and differ in the bulk packet size. The 39 bytes are 9 for the
  // configuration, 9 for the interface and 7 for each of three endpoints, so the blocks start at
  // offsets 28 and 67 and the strings at 106.
  for (uint16_t bulkPacket : {uint16_t{512}, uint16_t{64}}) {
    if (failed) break;
    failed = buildConfigDescriptor(work + n, 39, 1, 0, pd) != 0 ||
             buildIntfDescriptor(work + n + 9, 0, 0, 3, 4, pd) != 0 ||
             buildEndpointDescriptor(work + n + 18, 2, 0, 2, 0, 0, bulkPacket, 0) != 0 ||
             buildEndpointDescriptor(work + n + 25, 6, 1, 2, 0, 0, bulkPacket, 0) != 0 ||
             buildEndpointDescriptor(work + n + 32, 8, 1, 3, 0, 0, 2, 1) != 0;
    n += 39;
  }
  if (failed) {
    memoryFree(memMgr, work);
    return 0;
  }
  // String descriptor 0 lists the languages; the one entry is 0x0409, US English.
  static const uint8_t kLanguages[4] = {4, 3, 0x09, 0x04};
  std::memcpy(work + n, kLanguages, 4);
  n += 4;
  // The position in this list sets the string index, starting at 1. It has to match the 1, 2, 3
  // given to buildDeviceDescriptor and the 4 given to buildIntfDescriptor, or the host shows the
  // wrong text.
  for (int i : {1, 2, 0, 3}) {  // manufacturer, product, serial number, interface
    // The length byte includes the two header bytes: tmc488 takes 12 bytes of text and gets 14.
    work[n] = static_cast<uint8_t>(2 + textBytes[i]);
    work[n + 1] = 3;
    std::memcpy(work + n + 2, text[i], static_cast<size_t>(textBytes[i]));
    n += 2 + textBytes[i];
  }
  // With three texts of 126 characters n reaches 110 + 3 * 254 + 14 = 886, so
  // USB_DESCRIPTOR_TABLE_BYTES must not be smaller than that.
  std::memcpy(descriptorTable, work, static_cast<size_t>(n));
  nDescriptorBytes = n;
  memoryFree(memMgr, work);
  return n;
}
