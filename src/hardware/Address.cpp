#include "src/hardware/Address.h"

#include "platform/bus.h"

void MemMapAddress::VRead(UINT8& value) { value = busRead8(address_); }
void MemMapAddress::VRead(UINT16& value) { value = busRead16(address_); }
void MemMapAddress::VRead(UINT32& value) { value = busRead32(address_); }
void MemMapAddress::VRead(UINT64& value) {
  const UINT64 upper = busRead32(address_);
  const UINT64 lower = busRead32(address_ + 4);
  value = (upper << 32) | lower;
}

void MemMapAddress::VWrite(UINT8 value) { busWrite8(address_, value); }
void MemMapAddress::VWrite(UINT16 value) { busWrite16(address_, value); }
void MemMapAddress::VWrite(UINT32 value) { busWrite32(address_, value); }
void MemMapAddress::VWrite(UINT64 value) {
  busWrite32(address_, static_cast<UINT32>(value >> 32));
  busWrite32(address_ + 4, static_cast<UINT32>(value));
}

void MemMapAddress::VWrite(const UINT8* values, UINT16 count) {
  for (UINT16 i = 0; i < count; ++i) busWrite8(address_, values[i]);
}
void MemMapAddress::VWrite(const UINT16* values, UINT16 count) {
  for (UINT16 i = 0; i < count; ++i) busWrite16(address_, values[i]);
}
void MemMapAddress::VWrite(const UINT32* values, UINT16 count) {
  for (UINT16 i = 0; i < count; ++i) busWrite32(address_, values[i]);
}
void MemMapAddress::VWrite(const UINT64* values, UINT16 count) {
  for (UINT16 i = 0; i < count; ++i) VWrite(values[i]);
}
