// IPv4 address conversions. Addresses are 32-bit unsigned values, most significant byte first
// (192.168.1.2 is 0xC0A80102).
#pragma once
#include "platform/vxtypes.h"

constexpr int IP_ADDR_STRING_LEN = 16;  // "255.255.255.255" and its terminator

// Dotted decimal into `buf` (at least IP_ADDR_STRING_LEN bytes).
void ipAddrIntToString(UINT32 addr, char* buf);
// Dotted decimal "a.b.c.d" (each 0..255) to the address; 0xFFFFFFFF for text that is not one.
UINT32 ipAddrStringToInt(const char* text);
// "%08x" into `buf` (at least 9 bytes).
void ipAddrIntToHexString(UINT32 addr, char* buf);
// Eight hex digits, two per byte, most significant first. A character other than 0-9, a-f
// (upper case is accepted too) counts as 0; a text shorter than 8 digits ends early as if zeros
// followed.
UINT32 ipAddrHexStringToInt(const char* text);
// '0'-'9' to 0-9, 'a'-'f' and 'A'-'F' to 10-15, anything else 0.
int hexCharToInt(char c);
void ipAddrIntToChars(UINT32 addr, unsigned char bytes[4]);
UINT32 ipAddrCharsToInt(const unsigned char bytes[4]);
