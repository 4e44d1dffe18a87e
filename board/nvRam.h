// The host board's 1 KB NVRAM (EEPROM device 0): byte access, the byte map and the typed
// accessors of the board, LAN and product fields.
//
// Multi-byte numbers are stored most significant byte first. Text fields are plain bytes,
// zero-terminated when shorter than the field. Every call returns 0 on success and -1 on failure
// unless stated; a failure part-way through a write is reported as -1 (the bytes before the
// failing one stay written). Reads store a zero byte after the last byte read, so a read buffer
// needs one byte more than the length read. Not callable from interrupt context.
#pragma once
#include "platform/vxtypes.h"

constexpr int NV_RAM_SIZE = 1024;
constexpr int NV_PROJECT_BASE = 512;

// Byte map (absolute offsets) and widths.
constexpr int NV_BOOT_LINE = 0, NV_BOOT_LINE_SIZE = 255;
constexpr int NV_ENET_ADDR = 256, NV_ENET_ADDR_SIZE = 6;
constexpr int NV_BOOT_VALID = 264, NV_BOOT_VALID_SIZE = 2;
constexpr int NV_BOOT_MODE = 266;
constexpr int NV_BOARD_BYTES = 267, NV_BOARD_BYTES_SIZE = 3;
constexpr int NV_BOOT_TABLE = 270, NV_BOOT_TABLE_SIZE = 16;
constexpr int NV_LAN_SPEED = 290;
constexpr int NV_GPIB_ADDR = 292, NV_GPIB_ADDR_SIZE = 1;
constexpr int NV_BOARD_SERIAL = 307, NV_BOARD_SERIAL_SIZE = 32;
constexpr int NV_FRIENDLY_NAME = 339, NV_FRIENDLY_NAME_SIZE = 40;
constexpr int NV_PRODUCT_SERIAL = 379, NV_PRODUCT_SERIAL_SIZE = 32;
constexpr int NV_LAN_OPTIONS = 417;
constexpr int NV_DNS_SERVER1 = 418;
constexpr int NV_AUTOIP_ADDR = 422;
constexpr int NV_DOMAIN_NAME = 426, NV_DOMAIN_NAME_SIZE = 48;
constexpr int NV_KEEPALIVE_TIME = 474;
constexpr int NV_WEB_PASSWORD = 478, NV_WEB_PASSWORD_SIZE = 10;
constexpr int NV_DNS_SERVER2 = 488;
constexpr int NV_DNS_SERVER3 = 492;
constexpr int NV_WEB_SERVER_HOST = 511;
// Project area, offsets relative to NV_PROJECT_BASE.
constexpr int NV_PRJ_ASSY_INFO = 0, NV_PRJ_ASSY_INFO_SIZE = 80;
constexpr int NV_PRJ_OPTION_STRING = 80, NV_PRJ_OPTION_STRING_SIZE = 32;
constexpr int NV_PRJ_ALT_MANUF_STATE = 112;
constexpr int NV_PRJ_ALT_MANUF_STRING = 113, NV_PRJ_ALT_MANUF_STRING_SIZE = 50;
constexpr int NV_PRJ_ALT_MODEL_STATE = 163;
constexpr int NV_PRJ_ALT_MODEL_STRING = 164, NV_PRJ_ALT_MODEL_STRING_SIZE = 20;

// LAN option bits of NV_LAN_OPTIONS; the factory default is NV_LAN_OPTIONS_DEFAULT.
constexpr UINT8 NV_OPT_AUTOIP = 0x01;
constexpr UINT8 NV_OPT_NETBIOS = 0x02;
constexpr UINT8 NV_OPT_MEDIA_SENSE = 0x04;
constexpr UINT8 NV_OPT_KEEPALIVE = 0x08;
constexpr UINT8 NV_OPT_DYNAMIC_DNS = 0x10;
constexpr UINT8 NV_OPT_DNS_OVERRIDE = 0x20;
constexpr UINT8 NV_OPT_DHCP = 0x40;
constexpr UINT8 NV_OPT_STATIC = 0x80;
constexpr UINT8 NV_LAN_OPTIONS_DEFAULT = 0x5F;

// Byte access: -1, without any bus traffic, when offset < 0, len < 0 or offset + len > 1024.
int sysNvRamGet(char* buf, int len, int offset);
// Writes only the bytes that differ from the stored ones.
int sysNvRamSet(char* buf, int len, int offset);
int ppmcNvRead(char* buf, int len, int offset);
int ppmcNvWrite(char* buf, int len, int offset);
// Offsets relative to 512; -1 when the absolute range leaves 0..1024.
int ppmcNvProjectRead(char* buf, int len, int offset);
int ppmcNvProjectWrite(char* buf, int len, int offset);
// 0 when all of [offset, offset + len) may be written from outside (board bytes 267-269, LAN speed
// and GPIB address 290-292, the LAN and web fields 339-511), 1 when any byte of it is protected
// or len is negative.
int ppmcCheckProtected(int len, int offset);

// Typed fields: -1 for a length below 0 or above the field width. A read of `len` bytes fills
// len + 1 bytes of `buf` (a text without terminator comes back cut at the width). A text field is
// read up to its terminator; the bytes of `buf` after it are 0. A text write
// shorter than its field also writes the terminating zero, so no older, longer text shows through.
int ppmcNvMacRead(char* buf, int len);
int ppmcNvSerialNumRead(char* buf, int len);
int ppmcNvGpibAdrRead(char* buf, int len);
int ppmcNvGpibAdrWrite(char* buf, int len);
int ppmcNvFriendlyNameRead(char* buf, int len);
int ppmcNvFriendlyNameWrite(char* buf, int len);
int ppmcNvProductSerialNumberRead(char* buf, int len);
int ppmcNvProductSerialNumberWrite(char* buf, int len);
// The same text as ppmcNvProductSerialNumberRead, from the EEPROM library's kept bytes when it
// has them all (eepromKeptText): every write of the field goes through that library, so the kept
// copy is current. For the identification query, answered on every request.
int ppmcNvProductSerialNumberKeptRead(char* buf, int len);
int ppmcNvProductAssyInfoRead(char* buf, int len);
int ppmcNvProductAssyInfoWrite(char* buf, int len);
int ppmcNvProductOptionStringRead(char* buf, int len);
int ppmcNvProductOptionStringWrite(char* buf, int len);
int ppmcNvAlternateManufacturerStateRead(char* buf, int len);
int ppmcNvAlternateManufacturerStateWrite(char* buf, int len);
int ppmcNvAlternateManufacturerStringRead(char* buf, int len);
int ppmcNvAlternateManufacturerStringWrite(char* buf, int len);
int ppmcNvAlternateModelStateRead(char* buf, int len);
int ppmcNvAlternateModelStateWrite(char* buf, int len);
int ppmcNvAlternateModelStringRead(char* buf, int len);
int ppmcNvAlternateModelStringWrite(char* buf, int len);

// Stored LAN settings. The getters return the stored value, or -1 (0xFFFFFFFF) when the NVRAM
// cannot be read; the setters return 0 or -1.
UINT32 ppmcGetNvDNSServer();
UINT32 ppmcGetNvDNSServer2();
UINT32 ppmcGetNvDNSServer3();
int ppmcSetDNSServer(UINT32 addr);
int ppmcSetDNSServer2(UINT32 addr);
int ppmcSetDNSServer3(UINT32 addr);
int ppmcGetNvKeepAliveValue();
int ppmcSetKeepAliveValue(int seconds);
// Text of the domain name in a buffer of the calling task (valid until its next call); "" when
// the NVRAM cannot be read.
char* ppmcGetNvDomainName();
// Stores at most 48 characters (all 48 bytes are written).
int ppmcSetDomainName(const char* text);

// The web password field holds a keyed digest of the password (empty when the password is
// empty), never the password. The getter returns the stored field (the digest) in a buffer of
// the calling task; the check compares a candidate against it. At most the first 10 characters
// of a password are kept, as the field is 10 bytes wide.
char* ppmcGetNvWebPassword();
int ppmcSetWebPassword(const char* password);
// 1 when `candidate` is the stored password, 0 when it is not or the NVRAM cannot be read.
int ppmcCheckWebPassword(const char* candidate);

// Option bits: getters 1 (set), 0 (clear) or -1 (NVRAM unreadable); setters return the result of
// the read-modify-write.
int ppmcGetNvAutoIPState();
int ppmcSetAutoIPState(int on);
int ppmcGetNvNetBIOSState();
int ppmcSetNetBIOSState(int on);
int ppmcGetNvMediaSenseState();
int ppmcSetMediaSenseState(int on);
int ppmcGetNvKeepAliveState();
int ppmcSetKeepAliveState(int on);
int ppmcGetNvDynamicDNSState();
int ppmcSetDynamicDNSState(int on);
int ppmcGetNvDNSOverrideState();
int ppmcSetDNSOverrideState(int on);
int ppmcGetNvDHCPState();
int ppmcSetDHCPState(int on);
int ppmcGetNvStaticState();
int ppmcSetStaticState(int on);
