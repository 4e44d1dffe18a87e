#include "board/ipAddr.h"

#include <cstdio>

void ipAddrIntToString(UINT32 addr, char* buf) {
  std::snprintf(buf, IP_ADDR_STRING_LEN, "%u.%u.%u.%u", unsigned(addr >> 24), unsigned((addr >> 16) & 0xFF),
                unsigned((addr >> 8) & 0xFF), unsigned(addr & 0xFF));
}

UINT32 ipAddrStringToInt(const char* text) {
  if (text == nullptr) return 0xFFFFFFFFu;
  UINT32 addr = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return 0xFFFFFFFFu;
      ++p;
    }
    if (*p < '0' || *p > '9') return 0xFFFFFFFFu;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + unsigned(*p - '0');
      if (++digits > 3 || value > 255) return 0xFFFFFFFFu;
      ++p;
    }
    addr = (addr << 8) | value;
  }
  return *p == 0 ? addr : 0xFFFFFFFFu;
}

void ipAddrIntToHexString(UINT32 addr, char* buf) { std::snprintf(buf, 9, "%08x", unsigned(addr)); }

int hexCharToInt(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

UINT32 ipAddrHexStringToInt(const char* text) {
  UINT32 addr = 0;
  bool ended = (text == nullptr);
  for (int i = 0; i < 8; ++i) {
    int digit = 0;
    if (!ended) {
      if (text[i] == 0)
        ended = true;
      else
        digit = hexCharToInt(text[i]);
    }
    addr = (addr << 4) | UINT32(digit);
  }
  return addr;
}

void ipAddrIntToChars(UINT32 addr, unsigned char bytes[4]) {
  bytes[0] = UINT8(addr >> 24);
  bytes[1] = UINT8(addr >> 16);
  bytes[2] = UINT8(addr >> 8);
  bytes[3] = UINT8(addr);
}

UINT32 ipAddrCharsToInt(const unsigned char bytes[4]) {
  return (UINT32(bytes[0]) << 24) | (UINT32(bytes[1]) << 16) | (UINT32(bytes[2]) << 8) |
         UINT32(bytes[3]);
}
