// The descriptor set builder and the helpers the USB layers share (memory, texts, min3).
#pragma once
#include <cstddef>
#include <cstdint>

struct MemMgr;
struct UsbProductData;

constexpr int32_t USB_DESCRIPTOR_TABLE_BYTES = 2048;

// malloc/free when memMgr is null, else the memory manager's allocate/release.
void* memoryAllocate(MemMgr* memMgr, size_t size);
void memoryFree(MemMgr* memMgr, void* block);
uint32_t min3(uint32_t a, uint32_t b, uint32_t c);
// 8-bit text to UTF-16LE (no terminator); *length := 2 x the text length.
void s2unicode(uint8_t* destination, const char* text, int32_t* length);

// Each writes one descriptor at d; 0, or 73 where a build stops early.
int32_t buildDeviceDescriptor(uint8_t* d, const UsbProductData* pd, uint8_t iManufacturer,
                              uint8_t iProduct, uint8_t iSerialNumber);
int32_t buildDevQualDescriptor(uint8_t* d, const UsbProductData* pd);
int32_t buildConfigDescriptor(uint8_t* d, uint16_t wTotalLength, uint8_t bNumInterfaces,
                              uint8_t iConfiguration, const UsbProductData* pd);
int32_t buildIntfDescriptor(uint8_t* d, uint8_t bInterfaceNumber, uint8_t bAlternateSetting,
                            uint8_t bNumEndpoints, uint8_t iInterface, const UsbProductData* pd);
int32_t buildEndpointDescriptor(uint8_t* d, uint8_t number, uint8_t directionIn, uint8_t type,
                                uint8_t synchronisation, uint8_t usage, uint16_t wMaxPacketSize,
                                uint8_t bInterval);
int32_t buildOtherSpeedDescriptor(uint8_t* d, uint16_t wTotalLength, uint8_t bNumInterfaces,
                                  uint8_t bConfigurationValue, uint8_t iConfiguration,
                                  uint32_t selfPowered, uint32_t remoteWakeup, uint8_t bMaxPower);
int32_t buildStringDescriptor0(uint8_t* d);
int32_t buildStringDescriptor(uint8_t* d);
