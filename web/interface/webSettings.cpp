// The instrument information and the web LAN-settings layer over the NV data layer and the LAN
// manager.
#include "web/interface/webSettings.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/LanManager.h"
#include "board/eepromLib.h"
#include "board/nvData.h"
#include "board/nvRam.h"
#include "board/secretDigest.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/fioLib.h"
#include "platform/netsock.h"
#include "src/diag/sysdiag.h"
#include "web/interface/webSession.h"

namespace {
std::atomic<bool> applyRequired{false};
std::once_flag msgTableOnce;
char msgTable[2][37];
std::mutex settingsLock;
std::string olderDefaultPassword = "qtpower";
constexpr int kWebServerHostByte = 511;
constexpr size_t kDescriptionMax = 40;
constexpr size_t kManufacturerMax = 49;
std::mutex descriptionLock;
std::string description;  // empty until first read

// Erased NVRAM reads as 0xFF bytes: such a text was never stored.
bool erased(const std::string& text) { return text.find('\xFF') != std::string::npos; }

std::string cut(const std::string& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

// Stores through `set` only when `now` differs, and then marks the renewal.
template <typename T, typename Set>
void storeMarked(const T& stored, const T& value, Set set) {
  if (stored == value) return;
  set(value);
  applyRequired.store(true);
}

void setAddress(const std::string& text, UINT32 (*get)(), int (*set)(UINT32)) {
  const auto quad = ipStringToQuad(text);
  if (!quad) return;
  storeMarked<UINT32>(get(), ipStringToInteger(*quad), set);
}
}  // namespace

void initInstMsgTable() {
  std::call_once(msgTableOnce, [] {
    std::snprintf(msgTable[0], sizeof msgTable[0], "Normal");
    std::snprintf(msgTable[1], sizeof msgTable[1], "Error");
  });
}
std::string getInstLxiStatus() {
  initInstMsgTable();
  return msgTable[0];
}
std::string getInstDescriptionTitle() { return " K Line Power Meter"; }
std::string getInstDescription() {
  std::lock_guard<std::mutex> guard(descriptionLock);
  if (description.empty()) description = getInstDescriptionTitle();
  return description;
}
std::string setInstDescription(const char* format, ...) {
  char text[kDescriptionMax + 1] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(descriptionLock);
  description = text;
  return description;
}
std::string getWebNvFriendlyName() { return nvModelNumber(); }
std::string getInstName() { return std::string(nvModelNumber()) + " Power Meter"; }
// The maker *IDN? names: the alternate text while its switch is on.
std::string getManufacturerString() {
  uint8_t on = 0;
  char text[64] = {};
  if (istateHandle != nullptr &&
      istateHandle->lockedGet(istateHandle, IST_using_alternate_manufacString, &on, 0, nox_BOOLEAN) == hap_OK &&
      on != 0 &&
      istateHandle->lockedGet(istateHandle, IST_alternate_manufacString, text, 0, nox_STRING) == hap_OK)
    return cut(text, kManufacturerMax);
  return "Quantrel Technologies";
}

std::string getInstHostname() {
  if (lanManager == nullptr) return {};
  std::string text;
  lanManager->GetCurHostname(&text);
  return text;
}
std::string getInstDomainName() {
  if (lanManager == nullptr) return {};
  std::string text;
  lanManager->GetCurDomainName(&text);
  return text;
}
std::string getInstFullHostname() {
  const std::string host = getInstHostname();
  return host.empty() ? "<em> </em>" : host + getInstDomainName();
}
std::string getInstFirmwareRevision() {
  char b[32] = {};
  version_getVersion(b);
  return b;
}
std::string getInstMacAdd() {
  if (lanManager == nullptr) return {};
  std::string text;
  lanManager->GetCurMACAddress(&text);
  return text;
}
std::string getInstDateTime() {
  char date[32] = {}, time[32] = {};
  version_getDate(date);
  version_getTime(time);
  std::string t = time;
  const size_t colon = t.rfind(':');
  if (colon != std::string::npos) t.resize(colon);
  return std::string(date) + " " + t;
}
bool LanMgrRestartNetwork() { return lanManager != nullptr && lanManager->RestartNetwork(); }
bool InstGetIdent() { return lanManager != nullptr && lanManager->LanGetIdent(); }
void InstSetIdent(bool on) {
  if (lanManager != nullptr) lanManager->LanSetIdent(on ? 1 : 0);
}

std::optional<std::array<uint8_t, 4>> ipStringToQuad(const std::string& text) {
  std::array<uint8_t, 4> quad{};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) return std::nullopt;
    quad[size_t(i)] = static_cast<uint8_t>(std::strtoul(text.substr(start, dot - start).c_str(), nullptr, 10) & 0xFF);
    start = dot + 1;
  }
  return quad;
}
uint32_t ipStringToInteger(const std::array<uint8_t, 4>& q) {
  return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
}
std::string ipIntegerToString(uint32_t a) {
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return b;
}

std::string onOff(int on) { return on ? "ON" : "OFF"; }
int getWebNvDHCPStateInt() { return getNvDHCPState(); }
int getWebNvAutoIPStateInt() { return getNvAutoIPState(); }
int getWebNvStaticStateInt() { return getNvStaticState(); }
int getWebNvDynamicDNSStateInt() { return getNvDynamicDNSState(); }
int getWebNvDNSOverrideStateInt() { return getNvDNSOverrideState(); }
int getWebNvNetBIOSStateInt() { return getNvNetBIOSState(); }
int getWebNvMediaSenseStateInt() { return getNvMediaSenseState(); }
int getWebNvKeepAliveStateInt() { return getNvKeepAliveState(); }
std::string getWebNvDHCPState() { return onOff(getNvDHCPState()); }
std::string getWebNvAutoIPState() { return onOff(getNvAutoIPState()); }
std::string getWebNvStaticState() { return onOff(getNvStaticState()); }
std::string getWebNvDynamicDNSState() { return onOff(getNvDynamicDNSState()); }
std::string getWebNvDNSOverrideState() { return getNvDNSOverrideState() ? "USE STATIC" : "USE DHCP"; }
std::string getWebNvNetBIOSState() { return onOff(getNvNetBIOSState()); }
std::string getWebCurNetBIOSState() { return onOff(getCurNetBIOSState()); }
std::string getWebNvMediaSenseState() { return onOff(getNvMediaSenseState()); }
std::string getWebCurMediaSenseState() { return onOff(getCurMediaSenseState()); }
std::string getWebNvKeepAliveState() { return onOff(getNvKeepAliveState()); }
// An erased NVRAM holds no time (it reads -1): the services then use their own idle time.
std::string getWebNvKeepAliveValue() {
  const int seconds = getNvKeepAliveValue();
  return std::to_string(seconds >= 0 ? seconds : NET_KEEPALIVE_DEFAULT_SECONDS);
}

void setWebDHCPState(int on) { storeMarked(getNvDHCPState(), on & 0xFF, setDHCPState); }
void setWebAutoIPState(int on) { storeMarked(getNvAutoIPState(), on & 0xFF, setAutoIPState); }
void setWebStaticState(int on) { storeMarked(getNvStaticState(), on & 0xFF, setStaticState); }
void setWebDynamicDNSState(int on) { storeMarked(getNvDynamicDNSState(), on & 0xFF, setDynamicDNSState); }
void setWebDNSOverrideState(int on) { storeMarked(getNvDNSOverrideState(), on & 0xFF, setDNSOverrideState); }
void setWebNetBIOSState(int on) {
  if (getNvNetBIOSState() != (on & 0xFF)) setNetBIOSState(on & 0xFF);
}
void setWebMediaSenseState(int on) {
  if (getNvMediaSenseState() != (on & 0xFF)) setMediaSenseState(on & 0xFF);
}
void setWebKeepAliveState(int on) { setKeepAliveState(on & 0xFF); }
void setWebKeepAliveValue(int seconds) { setKeepAliveValue(seconds); }
void setDHCPManual() {
  setWebDHCPState(0);
  setWebAutoIPState(0);
  setWebStaticState(1);
}
void setDHCPAuto() {
  setWebDHCPState(1);
  setWebAutoIPState(1);
  setWebStaticState(1);
}

std::string getWebNvIPAddress() { return ipIntegerToString(getNvIPAddress()); }
std::string getWebCurIPAddress() { return ipIntegerToString(getCurIPAddress()); }
std::string getWebNvSubnetMask() { return ipIntegerToString(getNvSubnetMask()); }
std::string getWebCurSubnetMask() { return ipIntegerToString(getCurSubnetMask()); }
std::string getWebNvDefaultGateway() { return ipIntegerToString(getNvDefaultGateway()); }
std::string getWebCurDefaultGateway() { return ipIntegerToString(getCurDefaultGateway()); }
std::string getWebNvDNSServer() { return ipIntegerToString(getNvDNSServer()); }
std::string getWebNvDNSServer2() { return ipIntegerToString(getNvDNSServer2()); }
std::string getWebNvDNSServer3() { return ipIntegerToString(getNvDNSServer3()); }
std::string getWebCurDNSServer() { return ipIntegerToString(getCurDNSServer()); }
std::string getWebCurDNSServer2() { return ipIntegerToString(getCurDNSServer2()); }
std::string getWebCurDNSServer3() { return ipIntegerToString(getCurDNSServer3()); }
std::string getWebCurDNSServers() {
  const char* s = getCurDNSServers();
  return s ? s : "";
}
void setWebIPAddress(const std::string& q) { setAddress(q, getNvIPAddress, setIPAddress); }
void setWebSubnetMask(const std::string& q) { setAddress(q, getNvSubnetMask, setSubnetMask); }
void setWebDefaultGateway(const std::string& q) { setAddress(q, getNvDefaultGateway, setDefaultGateway); }
void setWebDNSServer(const std::string& q) { setAddress(q, getNvDNSServer, setDNSServer); }
void setWebDNSServer2(const std::string& q) { setAddress(q, getNvDNSServer2, setDNSServer2); }
void setWebDNSServer3(const std::string& q) { setAddress(q, getNvDNSServer3, setDNSServer3); }

std::string getWebNvHostname() {
  const char* s = getNvHostname();
  return cut(s ? s : "", 35);
}
std::string getWebCurHostname() {
  const char* s = getCurHostname();
  const std::string host = cut(s ? s : "", 35);
  if (host.empty()) return "&nbsp;&nbsp;<em>Not Known</em>";
  if (std::isdigit(static_cast<unsigned char>(host[0]))) return " ";
  return host;
}
void setWebHostname(const std::string& name) {
  const char* s = getNvHostname();
  if (std::strncmp(s ? s : "", name.c_str(), 36) == 0) return;
  setHostname(cut(name, 35).c_str());
  applyRequired.store(true);
}
std::string getWebNvDomainName() {
  const char* s = getNvDomainName();
  const std::string text = s ? s : "";
  return erased(text) ? std::string() : text;
}
std::string getWebCurDomainName() {
  const char* s = getCurDomainName();
  return s ? s : "";
}
void setWebDomainName(const std::string& name) {
  if (getWebNvDomainName() == name) return;
  applyRequired.store(true);
  setDomainName(name.c_str());
}
std::string getWebFullyQualifiedHostname() {
  const char* s = getCurHostname();
  const std::string host = s ? s : "";
  if (host.empty()) return "&nbsp;&nbsp;<em>Not Known</em>";
  return cut(host + getWebCurDomainName(), 255);
}
std::string getWebHostnameOrIP() {
  const char* s = getCurHostname();
  return s && *s ? std::string(s) : getWebCurIPAddress();
}

std::string getWebNvGPIBAddress() { return std::to_string(getNvGPIBAddress()); }
void setWebGPIBAddress(int address) { setGPIBAddress(address & 0xFF); }
bool checkWebPassword(const std::string& candidate) {
  if (candidate.size() > 10) return false;
  // A field that holds no digest (an NVRAM never set) stands for the factory default.
  char field[NV_WEB_PASSWORD_SIZE + 1] = {};  // the read ends the text with a zero
  bool digest = sysNvRamGet(field, NV_WEB_PASSWORD_SIZE, NV_WEB_PASSWORD) == 0;
  for (int i = 0; i < NV_WEB_PASSWORD_SIZE; ++i) {
    const char c = field[i];
    digest = digest && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  if (!digest) return !candidate.empty() && nvSecretEqual(candidate, nvFactoryPasswordGet());
  return checkNvPassword(candidate.c_str()) == 1;
}
bool webPasswordAttempt(const std::string& candidate) {
  if (!checkWebPassword(candidate)) {
    webPasswordThrottle().failed();
    return false;
  }
  webPasswordThrottle().passed();
  return true;
}
void setWebPassword(const std::string& password) {
  if (setPassword(cut(password, 10).c_str()) == 0) webSessionClear();
}
bool isDefaultPassword() { return checkWebPassword(nvFactoryPasswordGet()); }
std::string getlcPasswd(const std::string& text) {
  std::string s = cut(text, 10);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}
std::string getPWMsg() {
  std::string older;
  {
    std::lock_guard<std::mutex> guard(settingsLock);
    older = olderDefaultPassword;
  }
  // The digest cannot be lower-cased; the older default is checked as it is.
  if (!older.empty() && checkWebPassword(getlcPasswd(older)))
    return "<em>The password is still the factory default.</em>";
  return {};
}
void webOlderDefaultPasswordSet(const std::string& password) {
  std::lock_guard<std::mutex> guard(settingsLock);
  olderDefaultPassword = cut(password, 10);
}
std::string getWebNvProductSerialNumber() {
  const char* s = getNvProductSerialNumber();
  return cut(s ? s : "", 15);
}
std::string getWebNvMACAddress() {
  unsigned char m[6] = {};
  if (getNvMACAddress(m) != 0) return {};
  char b[24];
  std::snprintf(b, sizeof b, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}
std::string getWebNv_FriendlyName() {
  char b[64] = {};
  getNVFriendlyName(b);
  if (!erased(b)) return b;
  std::snprintf(b, sizeof b, "Quantrel %s (%.32s)", nvModelNumber(), getNvProductSerialNumber());
  return b;
}
void setWebNv_FriendlyName(const std::string& text) { setNVFriendlyName(cut(text, 40).c_str()); }

bool isApplyRequired() { return applyRequired.load(); }
void setApplyRequired(bool flag) { applyRequired.store(flag); }

void showString(std::string (*function)()) {
  if (function == nullptr) return;
  taskPrintf("%s\n", function().c_str());
}

void setWebServerRunningOnLegacy() { eepromWrite(0, kWebServerHostByte, 31); }
void setWebServerRunningOnR7350() { eepromWrite(0, kWebServerHostByte, 0); }
int getWebServerRunningOnLegacy() {
  unsigned char v = 0;
  return eepromRead(0, kWebServerHostByte, &v) == 0 && v == 31 ? 1 : 0;
}
