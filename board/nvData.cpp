#include "board/nvData.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "board/LanManager.h"
#include "board/hostName.h"
#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/netbios.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "platform/bus.h"
#include "platform/fioLib.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

SEM_ID nvRamSem = nullptr;
std::atomic<int> currentLanStatus{0};
std::atomic<int> dhcpLeaseRenewalFailed{0};
int restartNetworkPriority = 100;
int restartNetworkStackSize = 10000;

namespace {

std::mutex settingMutex;
std::string factoryPassword = "quantrel";
std::atomic<int> resolvedHostname{0};

constexpr const char* kModelNumber = "Q7732A";
constexpr const char* kModelNumbers[] = {"Q7732A", "Q7731A", "Q7732B", "Q7731B"};
constexpr UINT32 kBootRom = 0xFFFF0000;

char defaultHostnameBuf[HOSTNAME_LEN];
char curHostnameBuf[HOSTNAME_LEN];
char productSerialBuf[NV_PRODUCT_SERIAL_SIZE + 1];
char boardSerialBuf[NV_BOARD_SERIAL_SIZE + 1];
char bootromRevisionBuf[40];
char hardwareRevisionBuf[16];
char passwordBuf[NV_WEB_PASSWORD_SIZE + 1];

int halfSecondTicks() { return sysClkRateGet() / 2 + 1; }

UINT32 dnsNumber(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const UINT32 a = ipAddrStringToInt(text);
  return a == 0xFFFFFFFF ? 0 : a;
}

const char* onOff(int state) { return state == 1 ? "ON" : "OFF"; }

}  // namespace

void nvFactoryPasswordSet(const char* password) {
  std::lock_guard g(settingMutex);
  factoryPassword = std::string(password ? password : "").substr(0, NV_WEB_PASSWORD_SIZE);
}

const char* nvFactoryPasswordGet() {
  std::lock_guard g(settingMutex);
  return factoryPassword.c_str();
}

const char* nvModelNumber() { return kModelNumber; }

void nvLockInit() {
  if (nvRamSem == nullptr) nvRamSem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
}
void nvInitData() { nvLockInit(); }
void nvLock() { semTake(nvRamSem, WAIT_FOREVER); }
void nvUnlock() { semGive(nvRamSem); }
void nvSaveData() {}
void nvCorruptChecksum() {}

char* getDefaultHostname() {
  std::snprintf(defaultHostnameBuf, sizeof defaultHostnameBuf, "%s",
                lanManager ? lanManager->GetCurHostname() : "");
  return defaultHostnameBuf;
}

UINT32 getDefaultIPAddress() {
  unsigned char mac[6] = {};
  getNvMACAddress(mac);
  const UINT32 address = 0xC0A80000u | (UINT32(mac[4]) << 8) | mac[5];
  taskPrintf("defaultAddress %x\n", address);
  return address;
}

void nvResetDataDefaults() {
  setDHCPState(1);
  // The option byte as a whole: AutoIP, NetBIOS, media sense, keep-alive, dynamic DNS, DHCP.
  char options = char(NV_LAN_OPTIONS_DEFAULT);
  ppmcNvWrite(&options, 1, NV_LAN_OPTIONS);
  setIPAddress(getDefaultIPAddress());
  setSubnetMask(0xFFFF0000);
  setDefaultGateway(0);
  // The name in use now; without one (LAN down) the stored name stays.
  const char* name = getDefaultHostname();
  if (name[0] != '\0') setHostname(name);
  setDomainName("");
  setDNSServer(0);
  setDNSServer2(0);
  setDNSServer3(0);
  setGPIBAddress(10);
  setPassword(nvFactoryPasswordGet());
  char description[NV_FRIENDLY_NAME_SIZE + 1];
  getNVFriendlyName(description);
  bool replace = description[0] == '\0';
  for (const char* model : kModelNumbers)
    if (std::strncmp(description, model, 6) == 0) replace = true;
  if (replace) {
    char text[80];
    std::snprintf(text, sizeof text, "Quantrel %s (%.32s)", kModelNumber, getNvProductSerialNumber());
    setNVFriendlyName(text);
  }
}

void nvResetData(int reboot) {
  nvLock();
  nvResetDataDefaults();
  nvSaveData();
  if (reboot) {
    taskDelay(halfSecondTicks());
    instrReboot();
    return;  // the board restarts with the new values; the semaphore stays taken
  }
  nvUnlock();
}

void factoryDefaultsTask() { nvResetData(1); }

int startSetFactoryDefaultsTask() {
  const int tid = taskSpawnFn("factoryDefaultsTask", 110, 0, 16000, [] { factoryDefaultsTask(); });
  return tid == ERROR ? -1 : tid;
}

void rebootTask() {
  nvLock();
  taskDelay(halfSecondTicks());
  instrReboot();
}

int startRebootTask() {
  const int tid = taskSpawnFn("rebootTask", 110, 0, 16000, [] { rebootTask(); });
  return tid == ERROR ? -1 : tid;
}

void instrReboot() { boardReset(); }

int startRestartNetworkTask() {
  taskPrintf("startRestartNetworkTask: Restarting Network ... \n");
  const int tid = taskSpawnFn("tNetReStart", restartNetworkPriority, 0, restartNetworkStackSize,
                              [] { LanManagerRestartNetwork(); });
  if (tid == ERROR) {
    taskPrintf("Could not create thread to restart network!\n");
    return -1;
  }
  return tid;
}

void changeLanStatusState(int state) {
  switch (state) {
    case 1:
      currentLanStatus = 1;
      taskPrintf("LAN Status = Fault\n");
      break;
    case 0:
      if (dhcpLeaseRenewalFailed.exchange(0) != 0 && ipConfigMethod != 4) break;
      currentLanStatus = 0;
      taskPrintf("LAN Status = No Fault\n");
      break;
    case 3:
      if (currentLanStatus == 1)
        taskPrintf("LAN Status = Fault\n");
      else
        taskPrintf("LAN Status = No Fault\n");
      break;
    default:
      break;
  }
}

void setDHCPLeaseRenewalFail() { dhcpLeaseRenewalFailed = 1; }

void PrintLANSettings() {
  char ip[IP_ADDR_STRING_LEN], mask[IP_ADDR_STRING_LEN], gateway[IP_ADDR_STRING_LEN];
  ipAddrIntToString(getCurIPAddress(), ip);
  ipAddrIntToString(getCurSubnetMask(), mask);
  ipAddrIntToString(getCurDefaultGateway(), gateway);
  std::string dns1 = ppmcGetCurDNSServer(), dns2 = ppmcGetCurDNSServer2(),
              dns3 = ppmcGetCurDNSServer3();
  taskPrintf("\n************** CURRENT LAN CONFIG INFO *************\n");
  taskPrintf("Current IP address: %s\n", ip);
  taskPrintf("Current Subnet:     %s\n", mask);
  taskPrintf("Default Gateway:    %s\n", gateway);
  taskPrintf("DNS Server(s):      %s:%s:%s\n", dns1.c_str(), dns2.c_str(), dns3.c_str());
  taskPrintf("DHCP State:         %s\n", onOff(getNvDHCPState()));
  taskPrintf("Auto IP State:      %s\n", onOff(getNvAutoIPState()));
  taskPrintf("Static State:       %s\n\n", onOff(getNvStaticState()));
  taskPrintf("Host Name:          %s\n", getCurHostname());
  taskPrintf("Domain Name:        %s\n", getCurDomainName());
  taskPrintf("***************************************************\n\n");
}

int StartLAN() {
  PrintLANSettings();
  return 1;
}

void resetResolvedHostname() { resolvedHostname = 0; }
int getResolvedHostname() { return resolvedHostname; }

int getNvDHCPState() { return ppmcGetNvDHCPState(); }
int getNvAutoIPState() { return ppmcGetNvAutoIPState(); }
int getNvStaticState() { return ppmcGetNvStaticState(); }
int getNvDynamicDNSState() { return ppmcGetNvDynamicDNSState(); }
int getNvDNSOverrideState() { return ppmcGetNvDNSOverrideState(); }
int getNvNetBIOSState() { return ppmcGetNvNetBIOSState(); }
int getNvMediaSenseState() { return ppmcGetNvMediaSenseState(); }
int getNvKeepAliveState() { return ppmcGetNvKeepAliveState(); }
int setDHCPState(int on) { return ppmcSetDHCPState(on & 0xFF); }
int setAutoIPState(int on) { return ppmcSetAutoIPState(on & 0xFF); }
int setStaticState(int on) { return ppmcSetStaticState(on & 0xFF); }
int setDynamicDNSState(int on) { return ppmcSetDynamicDNSState(on & 0xFF); }
int setDNSOverrideState(int on) { return ppmcSetDNSOverrideState(on & 0xFF); }
int setKeepAliveState(int on) { return ppmcSetKeepAliveState(on & 0xFF); }

int setNetBIOSState(int on) {
  const int result = ppmcSetNetBIOSState(on & 0xFF);
  if (on & 0xFF)
    start_netbios();
  else
    stop_netbios();
  return result;
}

int setMediaSenseState(int on) {
  const int result = ppmcSetMediaSenseState(on & 0xFF);
  if (on & 0xFF)
    start_media_sense();
  else
    stop_media_sense();
  return result;
}

int getCurNetBIOSState() { return ppmcGetCurNetBIOSState(); }
int getCurMediaSenseState() { return ppmcGetCurMediaSenseState(); }
int getNvKeepAliveValue() { return ppmcGetNvKeepAliveValue(); }
int setKeepAliveValue(int seconds) { return ppmcSetKeepAliveValue(seconds); }

UINT32 getNvIPAddress() { return ppmcGetNvIPAddress(); }
UINT32 getNvSubnetMask() { return ppmcGetNvSubnetMask(); }
UINT32 getNvDefaultGateway() { return ppmcGetNvDefaultGateway(); }
UINT32 getCurIPAddress() { return ppmcGetCurIPAddress(); }
UINT32 getCurSubnetMask() { return ppmcGetCurSubnetMask(); }
UINT32 getCurDefaultGateway() { return ppmcGetCurDefaultGateway(); }
int setIPAddress(UINT32 addr) { return ppmcSetIPAddress(addr); }
int setSubnetMask(UINT32 mask) { return ppmcSetSubnetMask(mask); }
int setDefaultGateway(UINT32 addr) { return ppmcSetDefaultGateway(addr); }
UINT32 getNvDNSServer() { return ppmcGetNvDNSServer(); }
UINT32 getNvDNSServer2() { return ppmcGetNvDNSServer2(); }
UINT32 getNvDNSServer3() { return ppmcGetNvDNSServer3(); }
UINT32 getCurDNSServer() { return dnsNumber(ppmcGetCurDNSServer()); }
UINT32 getCurDNSServer2() { return dnsNumber(ppmcGetCurDNSServer2()); }
UINT32 getCurDNSServer3() { return dnsNumber(ppmcGetCurDNSServer3()); }
const char* getCurDNSServers() { return ppmcGetCurDNSServers(); }
int setDNSServer(UINT32 addr) { return ppmcSetDNSServer(addr); }
int setDNSServer2(UINT32 addr) { return ppmcSetDNSServer2(addr); }
int setDNSServer3(UINT32 addr) { return ppmcSetDNSServer3(addr); }

const char* getNvHostname() { return ppmcGetNvHostname(); }
char* getCurHostname() {
  ppmcGetCurHostname(curHostnameBuf);
  return curHostnameBuf;
}
int setHostname(const char* name) { return ppmcSetHostname(name); }
const char* getNvDomainName() { return ppmcGetNvDomainName(); }
const char* getCurDomainName() { return ppmcGetCurDomainName(); }
int setDomainName(const char* name) { return ppmcSetDomainName(name); }

const char* getNvPassword() {
  std::snprintf(passwordBuf, sizeof passwordBuf, "%s", ppmcGetNvWebPassword());
  return passwordBuf;
}
int checkNvPassword(const char* candidate) { return ppmcCheckWebPassword(candidate); }
int setPassword(const char* password) { return ppmcSetWebPassword(password); }

int getNvGPIBAddress() {
  char b[2] = {};
  if (ppmcNvGpibAdrRead(b, 1) != 0) return -1;
  return static_cast<unsigned char>(b[0]);
}

int setGPIBAddress(int address) {
  char b = char(address & 0xFF);
  return ppmcNvGpibAdrWrite(&b, 1);
}

const char* getNvProductSerialNumber() {
  std::memset(productSerialBuf, 0, sizeof productSerialBuf);
  if (ppmcNvProductSerialNumberRead(productSerialBuf, NV_PRODUCT_SERIAL_SIZE) != 0 ||
      !std::isalnum(static_cast<unsigned char>(productSerialBuf[0])))
    std::strcpy(productSerialBuf, "None");
  return productSerialBuf;
}

int setNvProductSerialNumber(const char* text) {
  if (text == nullptr) return -1;
  char field[NV_PRODUCT_SERIAL_SIZE + 1] = {};
  std::strncpy(field, text, NV_PRODUCT_SERIAL_SIZE);
  return ppmcNvProductSerialNumberWrite(field, NV_PRODUCT_SERIAL_SIZE);
}

int getNvMACAddress(unsigned char mac[6]) {
  char b[NV_ENET_ADDR_SIZE + 1] = {};
  const int result = ppmcNvMacRead(b, NV_ENET_ADDR_SIZE);
  std::memcpy(mac, b, NV_ENET_ADDR_SIZE);
  return result;
}

const char* getNvBoardSerialNumber() {
  std::memset(boardSerialBuf, 0, sizeof boardSerialBuf);
  if (ppmcNvSerialNumRead(boardSerialBuf, NV_BOARD_SERIAL_SIZE) != 0) boardSerialBuf[0] = '\0';
  return boardSerialBuf;
}

int getNvLANSpeed() {
  char b[3] = {};
  if (ppmcNvRead(b, 2, NV_LAN_SPEED) != 0) return -1;
  return (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
}

int setLANSpeed(int speed) {
  char b[2] = {char((speed >> 8) & 0xFF), char(speed & 0xFF)};
  return ppmcNvWrite(b, 2, NV_LAN_SPEED);
}

int getCurLANSpeed() {
  UINT16 partner = 0;
  if (sysEmacMiiRead(0, 5, &partner) != 0) return 0;
  if (partner & 0x100) return 4;
  if (partner & 0x80) return 3;
  if (partner & 0x40) return 2;
  if (partner & 0x20) return 1;
  return 0;
}

char* getNVFriendlyName(char* buffer) {
  char b[NV_FRIENDLY_NAME_SIZE + 1] = {};
  if (ppmcNvFriendlyNameRead(b, NV_FRIENDLY_NAME_SIZE) != 0) b[0] = '\0';
  b[NV_FRIENDLY_NAME_SIZE] = '\0';
  std::strcpy(buffer, b);
  return buffer;
}

int setNVFriendlyName(const char* text) {
  if (text == nullptr) return -1;
  char field[NV_FRIENDLY_NAME_SIZE + 1] = {};
  std::memcpy(field, text, strnlen(text, NV_FRIENDLY_NAME_SIZE));
  return ppmcNvFriendlyNameWrite(field, NV_FRIENDLY_NAME_SIZE);
}

const char* getCurBootromRevision() {
  UINT32 at = kBootRom;
  // The leading text: at most 100 bytes with its terminator.
  for (int i = 0; i < 100; ++i, ++at)
    if (busRead8(at) == 0) break;
  ++at;
  int n = 0;
  for (; n < 39; ++n) {
    const UINT8 c = busRead8(at + UINT32(n));
    if (c == 0 || c == '\r') break;
    bootromRevisionBuf[n] = char(c);
  }
  bootromRevisionBuf[n] = '\0';
  return bootromRevisionBuf;
}

const char* getCurHardwareRevision() {
  std::snprintf(hardwareRevisionBuf, sizeof hardwareRevisionBuf, "%d",
                sysBoardCfgGetSet(busRead16(BOARD_CFG_ADDRESS)) & 0xF);
  return hardwareRevisionBuf;
}
