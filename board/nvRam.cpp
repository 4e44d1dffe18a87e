#include "board/nvRam.h"

#include <cstring>
#include <string>

#include "board/boardLog.h"
#include "board/eepromLib.h"
#include "board/secretDigest.h"

namespace {

constexpr int NV_DEVICE = 0;

bool rangeValid(int len, int offset) {
  return offset >= 0 && len >= 0 && offset <= NV_RAM_SIZE - len;
}

int readField(char* buf, int len, int offset, int width) {
  if (buf == nullptr || len < 0 || len > width) return -1;
  return ppmcNvRead(buf, len, offset);
}

// Text fields: read up to the terminator (the bytes after it come back as 0).
int readTextField(char* buf, int len, int offset, int width) {
  if (buf == nullptr || len < 0 || len > width) return -1;
  int done = 0;
  if (eepromReadText(NV_DEVICE, offset, reinterpret_cast<unsigned char*>(buf), len, &done) != 0) {
    boardLog("sysNvRamGet: eepromRead failed, offset=%d, data=0x%x\n", offset + done,
             done > 0 ? unsigned(UINT8(buf[done - 1])) : 0u);
    return -1;
  }
  buf[len] = 0;
  return 0;
}

// Binary fields: exactly `len` bytes.
int writeField(char* buf, int len, int offset, int width) {
  if (buf == nullptr || len < 0 || len > width) return -1;
  return ppmcNvWrite(buf, len, offset);
}

// Text fields: `len` bytes, then a terminator when that leaves room in the field.
int writeTextField(char* buf, int len, int offset, int width) {
  if (buf == nullptr || len < 0 || len > width) return -1;
  if (ppmcNvWrite(buf, len, offset) != 0) return -1;
  if (len < width) {
    char zero[1] = {0};
    return ppmcNvWrite(zero, 1, offset + len);
  }
  return 0;
}

UINT32 getLong(int offset) {
  char b[5];
  if (sysNvRamGet(b, 4, offset) != 0) return 0xFFFFFFFFu;
  return (UINT32(UINT8(b[0])) << 24) | (UINT32(UINT8(b[1])) << 16) | (UINT32(UINT8(b[2])) << 8) |
         UINT32(UINT8(b[3]));
}

int setLong(int offset, UINT32 value) {
  char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return sysNvRamSet(b, 4, offset);
}

int getOption(UINT8 bit) {
  char b[2];
  if (sysNvRamGet(b, 1, NV_LAN_OPTIONS) != 0) return -1;
  return (UINT8(b[0]) & bit) ? 1 : 0;
}

int setOption(UINT8 bit, int on) {
  char b[2];
  if (sysNvRamGet(b, 1, NV_LAN_OPTIONS) != 0) return -1;
  UINT8 v = UINT8(b[0]) & UINT8(~bit);
  if (on) v |= bit;
  b[0] = char(v);
  return sysNvRamSet(b, 1, NV_LAN_OPTIONS);
}

// Buffers handed back to callers: one per task, so two tasks never share one.
thread_local char domainNameBuf[NV_DOMAIN_NAME_SIZE + 1];
thread_local char webPasswordBuf[NV_WEB_PASSWORD_SIZE + 1];

std::string webPasswordDigest(const char* password) {
  std::string kept(password, strnlen(password, NV_WEB_PASSWORD_SIZE));
  if (kept.empty()) return std::string();
  return nvSecretDigestHex(kept, NV_WEB_PASSWORD_SIZE);
}

}  // namespace

int sysNvRamGet(char* buf, int len, int offset) {
  if (buf == nullptr || !rangeValid(len, offset)) return -1;
  // One sequential read of the whole run.
  int done = 0;
  if (eepromReadBlock(NV_DEVICE, offset, reinterpret_cast<unsigned char*>(buf), len, &done) != 0) {
    boardLog("sysNvRamGet: eepromRead failed, offset=%d, data=0x%x\n", offset + done,
             done > 0 ? unsigned(UINT8(buf[done - 1])) : 0u);
    return -1;
  }
  buf[len] = 0;
  return 0;
}

int sysNvRamSet(char* buf, int len, int offset) {
  if (buf == nullptr || !rangeValid(len, offset)) return -1;
  for (int i = 0; i < len; ++i) {
    unsigned char stored;
    if (eepromRead(NV_DEVICE, offset + i, &stored) != 0) return -1;
    unsigned char value = UINT8(buf[i]);
    if (stored == value) continue;
    if (eepromWrite(NV_DEVICE, offset + i, value) != 0) {
      boardLog("sysNvRamSet: eepromWrite failed, offset=%d, data=0x%x\n", offset + i, value);
      return -1;
    }
  }
  return 0;
}

int ppmcNvRead(char* buf, int len, int offset) { return sysNvRamGet(buf, len, offset); }

int ppmcNvWrite(char* buf, int len, int offset) {
  if (!rangeValid(len, offset)) return -1;
  return sysNvRamSet(buf, len, offset);
}

int ppmcNvProjectRead(char* buf, int len, int offset) {
  if (offset < 0 || !rangeValid(len, NV_PROJECT_BASE + offset)) return -1;
  return ppmcNvRead(buf, len, NV_PROJECT_BASE + offset);
}

int ppmcNvProjectWrite(char* buf, int len, int offset) {
  if (offset < 0 || !rangeValid(len, NV_PROJECT_BASE + offset)) return -1;
  return ppmcNvWrite(buf, len, NV_PROJECT_BASE + offset);
}

int ppmcCheckProtected(int len, int offset) {
  // Writable only when the whole range lies in one open area, so a long write that starts in one
  // never spills into the protected bytes after it.
  struct Area {
    int begin, end;
  };
  static constexpr Area open[] = {{267, 270}, {290, 293}, {339, 512}};
  if (len < 0) return 1;
  for (const Area& a : open)
    if (offset >= a.begin && offset <= a.end && len <= a.end - offset) return 0;
  return 1;
}

int ppmcNvMacRead(char* buf, int len) { return readField(buf, len, NV_ENET_ADDR, NV_ENET_ADDR_SIZE); }
int ppmcNvSerialNumRead(char* buf, int len) {
  return readTextField(buf, len, NV_BOARD_SERIAL, NV_BOARD_SERIAL_SIZE);
}
int ppmcNvGpibAdrRead(char* buf, int len) { return readField(buf, len, NV_GPIB_ADDR, NV_GPIB_ADDR_SIZE); }
int ppmcNvGpibAdrWrite(char* buf, int len) {
  return writeField(buf, len, NV_GPIB_ADDR, NV_GPIB_ADDR_SIZE);
}
int ppmcNvFriendlyNameRead(char* buf, int len) {
  return readTextField(buf, len, NV_FRIENDLY_NAME, NV_FRIENDLY_NAME_SIZE);
}
int ppmcNvFriendlyNameWrite(char* buf, int len) {
  return writeTextField(buf, len, NV_FRIENDLY_NAME, NV_FRIENDLY_NAME_SIZE);
}
int ppmcNvProductSerialNumberRead(char* buf, int len) {
  return readTextField(buf, len, NV_PRODUCT_SERIAL, NV_PRODUCT_SERIAL_SIZE);
}
int ppmcNvProductSerialNumberKeptRead(char* buf, int len) {
  if (buf == nullptr || len < 0 || len > NV_PRODUCT_SERIAL_SIZE) return -1;
  if (eepromKeptText(NV_DEVICE, NV_PRODUCT_SERIAL, reinterpret_cast<unsigned char*>(buf), len) == 0) {
    buf[len] = 0;
    return 0;
  }
  return ppmcNvProductSerialNumberRead(buf, len);
}
int ppmcNvProductSerialNumberWrite(char* buf, int len) {
  return writeTextField(buf, len, NV_PRODUCT_SERIAL, NV_PRODUCT_SERIAL_SIZE);
}

#define PROJECT_FIELD(Name, Off, Width, Writer, Reader)                          \
  int Name##Read(char* buf, int len) {                                           \
    return Reader(buf, len, NV_PROJECT_BASE + (Off), (Width));                   \
  }                                                                              \
  int Name##Write(char* buf, int len) {                                          \
    return Writer(buf, len, NV_PROJECT_BASE + (Off), (Width));                   \
  }

PROJECT_FIELD(ppmcNvProductAssyInfo, NV_PRJ_ASSY_INFO, NV_PRJ_ASSY_INFO_SIZE, writeTextField,
              readTextField)
PROJECT_FIELD(ppmcNvProductOptionString, NV_PRJ_OPTION_STRING, NV_PRJ_OPTION_STRING_SIZE,
              writeTextField, readTextField)
PROJECT_FIELD(ppmcNvAlternateManufacturerState, NV_PRJ_ALT_MANUF_STATE, 1, writeField, readField)
PROJECT_FIELD(ppmcNvAlternateManufacturerString, NV_PRJ_ALT_MANUF_STRING,
              NV_PRJ_ALT_MANUF_STRING_SIZE, writeTextField, readTextField)
PROJECT_FIELD(ppmcNvAlternateModelState, NV_PRJ_ALT_MODEL_STATE, 1, writeField, readField)
PROJECT_FIELD(ppmcNvAlternateModelString, NV_PRJ_ALT_MODEL_STRING, NV_PRJ_ALT_MODEL_STRING_SIZE,
              writeTextField, readTextField)
#undef PROJECT_FIELD

UINT32 ppmcGetNvDNSServer() { return getLong(NV_DNS_SERVER1); }
UINT32 ppmcGetNvDNSServer2() { return getLong(NV_DNS_SERVER2); }
UINT32 ppmcGetNvDNSServer3() { return getLong(NV_DNS_SERVER3); }
int ppmcSetDNSServer(UINT32 addr) { return setLong(NV_DNS_SERVER1, addr); }
int ppmcSetDNSServer2(UINT32 addr) { return setLong(NV_DNS_SERVER2, addr); }
int ppmcSetDNSServer3(UINT32 addr) { return setLong(NV_DNS_SERVER3, addr); }
int ppmcGetNvKeepAliveValue() { return int(getLong(NV_KEEPALIVE_TIME)); }
int ppmcSetKeepAliveValue(int seconds) { return setLong(NV_KEEPALIVE_TIME, UINT32(seconds)); }

char* ppmcGetNvDomainName() {
  if (sysNvRamGet(domainNameBuf, NV_DOMAIN_NAME_SIZE, NV_DOMAIN_NAME) != 0) domainNameBuf[0] = 0;
  return domainNameBuf;
}

int ppmcSetDomainName(const char* text) {
  if (text == nullptr) return -1;
  char field[NV_DOMAIN_NAME_SIZE] = {};
  std::memcpy(field, text, strnlen(text, NV_DOMAIN_NAME_SIZE));
  std::memcpy(domainNameBuf, field, NV_DOMAIN_NAME_SIZE);
  domainNameBuf[NV_DOMAIN_NAME_SIZE] = 0;
  return sysNvRamSet(field, NV_DOMAIN_NAME_SIZE, NV_DOMAIN_NAME);
}

char* ppmcGetNvWebPassword() {
  if (sysNvRamGet(webPasswordBuf, NV_WEB_PASSWORD_SIZE, NV_WEB_PASSWORD) != 0)
    webPasswordBuf[0] = 0;
  return webPasswordBuf;
}

int ppmcSetWebPassword(const char* password) {
  if (password == nullptr) return -1;
  std::string digest = webPasswordDigest(password);
  char field[NV_WEB_PASSWORD_SIZE] = {};
  std::memcpy(field, digest.data(), digest.size());
  return sysNvRamSet(field, NV_WEB_PASSWORD_SIZE, NV_WEB_PASSWORD);
}

int ppmcCheckWebPassword(const char* candidate) {
  if (candidate == nullptr) return 0;
  char stored[NV_WEB_PASSWORD_SIZE + 1];
  if (sysNvRamGet(stored, NV_WEB_PASSWORD_SIZE, NV_WEB_PASSWORD) != 0) return 0;
  // A candidate longer than the field can never be the stored password.
  if (std::strlen(candidate) > size_t(NV_WEB_PASSWORD_SIZE)) return 0;
  return nvSecretEqual(stored, webPasswordDigest(candidate)) ? 1 : 0;
}

int ppmcGetNvAutoIPState() { return getOption(NV_OPT_AUTOIP); }
int ppmcSetAutoIPState(int on) { return setOption(NV_OPT_AUTOIP, on); }
int ppmcGetNvNetBIOSState() { return getOption(NV_OPT_NETBIOS); }
int ppmcSetNetBIOSState(int on) { return setOption(NV_OPT_NETBIOS, on); }
int ppmcGetNvMediaSenseState() { return getOption(NV_OPT_MEDIA_SENSE); }
int ppmcSetMediaSenseState(int on) { return setOption(NV_OPT_MEDIA_SENSE, on); }
int ppmcGetNvKeepAliveState() { return getOption(NV_OPT_KEEPALIVE); }
int ppmcSetKeepAliveState(int on) { return setOption(NV_OPT_KEEPALIVE, on); }
int ppmcGetNvDynamicDNSState() { return getOption(NV_OPT_DYNAMIC_DNS); }
int ppmcSetDynamicDNSState(int on) { return setOption(NV_OPT_DYNAMIC_DNS, on); }
int ppmcGetNvDNSOverrideState() { return getOption(NV_OPT_DNS_OVERRIDE); }
int ppmcSetDNSOverrideState(int on) { return setOption(NV_OPT_DNS_OVERRIDE, on); }
int ppmcGetNvDHCPState() { return getOption(NV_OPT_DHCP); }
int ppmcSetDHCPState(int on) { return setOption(NV_OPT_DHCP, on); }
int ppmcGetNvStaticState() { return getOption(NV_OPT_STATIC); }
int ppmcSetStaticState(int on) { return setOption(NV_OPT_STATIC, on); }
