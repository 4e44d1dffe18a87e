#include "board/LanManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "board/hostName.h"
#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/netbios.h"
#include "board/nvData.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "platform/logger.h"
#include "platform/net/netif.h"
#include "platform/shell.h"
#include "platform/wdbLib.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

LanManager* lanManager = nullptr;

namespace {

_Vx_usr_arg_t arg(const char* text) { return reinterpret_cast<_Vx_usr_arg_t>(text); }
const char* onOff(int state) { return state == 1 ? "ON" : "OFF"; }
// A stored address the NVRAM could not give counts as none.
unsigned int stored(UINT32 a) { return a == 0xFFFFFFFF ? 0u : a; }
unsigned int dnsNumber(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const UINT32 a = ipAddrStringToInt(text);
  return a == 0xFFFFFFFF ? 0 : a;
}
std::string dotted(unsigned int a) {
  char b[IP_ADDR_STRING_LEN];
  ipAddrIntToString(a, b);
  return b;
}
// One per task: a look-up by one caller never blanks the name another was given.
thread_local char curHostnameBuf[HOSTNAME_LEN];
// The link partner's ability word (MII register 5).
UINT16 linkPartner() {
  UINT16 v = 0;
  return sysEmacMiiRead(0, 5, &v) == 0 ? v : 0;
}

}  // namespace

LanManager::LanManager() : lock(semBCreate(SEM_Q_FIFO, SEM_FULL)) {
  GetCurDHCPState();
  GetCurAutoIPState();
  GetCurStaticState();
  bootParamsCtrl = new (std::nothrow) BootParamsCtrl;
  if (bootParamsCtrl == nullptr) logMsg("LanManager(): Failed to create a BootParamsCtrl.\n");
  if (taskSpawnFn("tLanMgrStart", LAN_MGR_START_TASK_PRIORITY, 0, LAN_MGR_START_TASK_STACK_SIZE,
                  [this] { LanManagerStartNetworkTask(this); }) == ERROR)
    logMsg("LanManager(): Failed to spawn a task.\n");
}

LanManager::~LanManager() {
  delete bootParamsCtrl;
  if (lock != nullptr) semDelete(lock);
}

void LanManager::LanManagerStartNetworkTask(LanManager* manager) { manager->StartNetworkTask(); }
void LanManager::LanManagerRestartNetworkTask(LanManager* manager) { manager->RestartNetworkTask(); }
void LanManager::LanManagerEventListener(int code) {
  if (lanManager != nullptr) lanManager->EventListener(code);
}

void LanManager::StartNetworkTask() {
  logMsg("StartNetworkTask: Starting network ....\n");
  nvInitData();
  resetResolvedHostname();
  logMsg("StartNetworkTask: Register LAN event listener ....\n");
  registerNetworkEventListener(LanManagerEventListener);
  sysBootParamsLoad(&bootParams);
  deferredNetworkStart(&netStatus, &bootParams, 1, stored(ppmcGetNvDNSServer2()),
                       stored(ppmcGetNvDNSServer3()));
  logMsg("StartNetworkTask: StartLAN() ....\n");
  StartLAN();
  Notify(NetworkStartComplete() ? EVENT_NETWORK_INITIALISED : EVENT_NETWORK_INITIALISATION_FAILED);
  logMsg("StartNetworkTask: Starting network is completed ....\n");
}

bool LanManager::RestartNetwork() {
  Lock();
  const int status = LanStatus();
  if (status == 1 || status == 2) {
    logMsg("LanManager(): Network restart ignored.\n");
    Unlock();
    return true;
  }
  // The status goes to "started" before the task runs, so a second request meanwhile is ignored.
  const int before = netStatusRead(&netStatus);
  updateNetStatus(&netStatus, 0);
  if (taskSpawnFn("tLanMgrRestart", LAN_MGR_RESTART_TASK_PRIORITY, 0, LAN_MGR_RESTART_TASK_STACK_SIZE,
                  [this] { LanManagerRestartNetworkTask(this); }) == ERROR) {
    updateNetStatus(&netStatus, before);
    logMsg("LanManager(): Failed to spawn a task.\n");
    Unlock();
    return false;
  }
  initError = 0;
  Unlock();
  return true;
}

void LanManager::RestartNetworkTask() {
  logMsg("RestartNetworkTask(): Restarting network.\n");
  Notify(EVENT_NETWORK_RESTARTING);
  resetResolvedHostname();
  restartNetwork(&netStatus, stored(ppmcGetNvDNSServer2()), stored(ppmcGetNvDNSServer3()));
  const int step = sysClkRateGet() / 60 > 0 ? sysClkRateGet() / 60 : 1;
  for (;;) {
    const int s = netStatusRead(&netStatus);
    if (s < 0 || s == 4) break;
    taskDelay(step);
  }
  Notify(NetworkStartComplete() ? EVENT_NETWORK_RESTARTED : EVENT_NETWORK_INITIALISATION_FAILED);
  logMsg("RestartNetworkTask(): Restart network is completed.\n");
}

bool LanManager::NetworkStartComplete() {
  const int status = netStatusRead(&netStatus);
  if (status < 0) {
    changeLanStatusState(1);
    Notify(EVENT_LAN_FAULT);
    switch (status) {
      case -3:
        initError = 3;
        logMsg("LanManager: Invalid or duplicate IP address\n");
        Notify(EVENT_LAN_FAULT_IP);
        break;
      case -4:
        initError = 4;
        logMsg("LanManager: Failed to create thread for network configuration.\n");
        break;
      case -2:
        initError = 2;
        logMsg("LanManager: Failed to attach IP interface.\n");
        break;
      case -1:
        initError = 1;
        logMsg("LanManager: IBM emac not initialized.\n");
        break;
      default:
        logMsg("LanManager: Unknown status.\n");
        break;
    }
    return false;
  }
  changeLanStatusState(0);
  Notify(EVENT_LAN_NO_FAULT);
  const int method = IPConfigMethod();
  if (method == 2 || method == 3) Notify(EVENT_LAN_FAULT_DHCP);
  networkStarted = 1;
  logMsg("NetworkStartComplete(): Web server is running.\n");
  if ((bootParams.flags & BOOT_FLAG_DEVELOPMENT) && !wdbStarted) {
    usrWdbInit();
    wdbStarted = 1;
  }
  logMsg("NetworkStartComplete(): Network is running.\n");
  return true;
}

void LanManager::EventListener(int code) {
  switch (code) {
    case 1:
      logMsg("LanManager: IP conflict. Attempting to obtain a new IP address.\n");
      changeLanStatusState(1);
      Notify(EVENT_AUTO_IP_ADDRESS_CONFLICT);
      Notify(EVENT_LAN_FAULT_IP);
      RestartNetwork();
      break;
    case 2:
      logMsg("LanManager: A NetBIOS hostname conflict (device has no NetBIOS hostname).\n");
      break;
    case 3:
      logMsg("LanManager: Failed to register hostname through NetBIOS.\n");
      break;
    case 4:
      logMsg("LanManager: A NetBIOS scope was detected on the network. NetBIOS naming may not work properly.\n");
      break;
    case 5:
      logMsg("LanManager: Network has been disconnected.\n");
      Notify(EVENT_NETWORK_DISCONNECTED);
      changeLanStatusState(1);
      Notify(EVENT_LAN_FAULT);
      break;
    case 6:
      logMsg("LanManager: Network has been reconnected.\n");
      Notify(EVENT_NETWORK_RECONNECTED);
      RestartNetwork();
      break;
    case 7:
      logMsg("LanManager: DHCP lease renewal failed.\n");
      Notify(EVENT_DHCP_LEASE_RENEW_FAILED);
      changeLanStatusState(1);
      Notify(EVENT_LAN_FAULT_DHCP);
      break;
    case 8:
      logMsg("DHCP lease renewal contained new parameters!\n");
      RestartNetwork();
      break;
    case 9:
      logMsg("Starting LAN Identify\n");
      changeLanStatusState(2);
      Notify(EVENT_LAN_IDENTIFY_START);
      break;
    case 10:
      logMsg("Ending LAN Identify\n");
      changeLanStatusState(3);
      Notify(EVENT_LAN_IDENTIFY_END);
      break;
    default:
      logMsg("Unknown LAN Event\n");
      break;
  }
}

void LanManager::Notify(unsigned int event) {
  Lock();
  currentEvent = event;
  previousEvent = GetEvent();
  if (holdEvents)
    storedEvents.push_back(event);
  else
    LanSubject::Notify(event);
  Unlock();
}

void LanManager::ProcessStoredEvents() {
  Lock();
  holdEvents = 0;
  while (!storedEvents.empty()) {
    const unsigned int e = storedEvents.front();
    storedEvents.pop_front();
    LanSubject::Notify(e);
  }
  Unlock();
}

void LanManager::Lock() { semTake(lock, WAIT_FOREVER); }
void LanManager::Unlock() { semGive(lock); }

int LanManager::GetNetStatus() const { return netStatusRead(&netStatus); }

int LanManager::LanStatus() const {
  const int s = GetNetStatus();
  if (s < 0) return 0;
  if (s == 4) return 3;
  if (s == 0 || s == 1) return 1;
  if (s == 2 || s == 3) return 2;
  return 0;
}

int LanManager::IPConfigMethod() const { return ipConfigMethod; }

const char* LanManager::IPConfigMethod(IP_Config method) {
  static const char* const texts[] = {"Not ready", "Static", "DHCP rollover to static",
                                      "DHCP rollover to auto IP", "DHCP", "Auto IP",
                                      "Auto IP rollover to static",
                                      "DHCP rollover to auto IP rollover to static"};
  return method >= 0 && method <= 7 ? texts[method] : texts[0];
}

LanManager::Ethernet_Speed LanManager::EthernetSpeed() const {
  const UINT16 w = linkPartner();
  if (w & 0x180) return SPEED_100;
  if (w & 0x60) return SPEED_10;
  return SPEED_UNKNOWN;
}

LanManager::Ethernet_Mode LanManager::EthernetMode() const {
  const UINT16 w = linkPartner();
  if (w & 0x140) return MODE_FULL;
  if (w & 0xA0) return MODE_HALF;
  return MODE_UNKNOWN;
}

const char* LanManager::EthernetSpeed(Ethernet_Speed speed) {
  return speed == SPEED_100 ? "100 Mbps" : speed == SPEED_10 ? "10 Mbps" : "Unknown";
}
const char* LanManager::EthernetMode(Ethernet_Mode mode) {
  return mode == MODE_FULL ? "Full Duplex" : mode == MODE_HALF ? "Half Duplex" : "Unknown";
}

bool LanManager::GetStats(const char* name, IP_Stats* stats) const {
  if (name == nullptr || stats == nullptr) return false;
  std::string prefix = name;
  while (!prefix.empty() && prefix.back() >= '0' && prefix.back() <= '9') prefix.pop_back();
  ifnet i{};
  if (!netIfSnapshot(&i) || std::strncmp(i.name, prefix.c_str(), prefix.size()) != 0) return false;
  const bool emac = std::strncmp(i.name, "emac", 4) == 0;
  stats->speed = emac ? EthernetSpeed() : 0;
  stats->mode = emac ? EthernetMode() : 0;
  stats->packetsReceived = static_cast<unsigned int>(i.ipackets);
  stats->receiveErrors = static_cast<unsigned int>(i.ierrors);
  stats->multicastReceived = static_cast<unsigned int>(i.imcasts);
  return true;
}

const char* LanManager::GetDeviceName() const { return ppmcGetNetworkDevice(); }
void LanManager::GetDeviceName(std::string* name) const { *name = GetDeviceName(); }

void LanManager::LanSetIdent(int on) { Notify(on ? EVENT_LAN_IDENTIFY_START : previousEvent); }

void LanManager::ShowInfo() {
  std::string mac;
  GetCurMACAddress(&mac);
  const char* star = "*************************************\n";
  logMsg(star);
  logMsg("Network device:   %s\n", arg(GetDeviceName()));
  logText(("MAC addr:         " + mac + "\n").c_str());
  logMsg("IP config method: %s\n", arg(IPConfigMethod(static_cast<IP_Config>(IPConfigMethod()))));
  logText((std::string("Hostname:         ") + GetCurHostname() + "\n").c_str());
  logText(("IP:               " + dotted(GetCurIPAddress()) + "\n").c_str());
  logText(("Subnet mask:      " + dotted(GetCurSubnetMask()) + "\n").c_str());
  logText(("Gateway:          " + dotted(GetCurDefaultGateway()) + "\n").c_str());
  logText(("DNS Server 1:     " + dotted(GetCurDNSServer()) + "\n").c_str());
  logText(("DNS Server 2:     " + dotted(GetCurDNSServer2()) + "\n").c_str());
  logText(("DNS Server 3:     " + dotted(GetCurDNSServer3()) + "\n").c_str());
  logMsg("\n");
  logMsg("DHCP:             %s\n", arg(onOff(GetCurDHCPState())));
  logMsg("NetBIOS:          %s\n", arg(onOff(GetCurNetBIOSState())));
  logMsg("Media sense:      %s\n", arg(onOff(GetCurMediaSenseState())));
  logMsg("Auto IP:          %s\n", arg(onOff(GetCurAutoIPState())));
  logMsg("Keep Alive:       %s\n", arg(onOff(GetCurKeepAliveState())));
  logMsg("Keep Alive value: %d\n", ppmcGetNvKeepAliveValue());
  logMsg("Dynamic DNS:      %s\n", arg(onOff(GetCurDynamicDNSState())));
  logMsg("DNS Override:     %s\n", arg(onOff(GetCurDNSOverrideState())));
  logMsg(star);
}

void LanManager::ShowStats() {
  ifnet i{};
  if (!netIfSnapshot(&i) || std::strcmp(i.name, "lo") == 0) return;
  const bool emac = std::strncmp(i.name, "emac", 4) == 0;
  const char* star = "**************************\n";
  logMsg(star);
  logMsg("Interface:   %s\n", arg(i.name));
  logMsg("\n");
  logMsg("Speed:       %s\n", arg(emac ? EthernetSpeed(EthernetSpeed()) : "unknown"));
  logMsg("Mode:        %s\n", arg(emac ? EthernetMode(EthernetMode()) : "unknown"));
  auto block = [](const char* title, unsigned long total, unsigned long errors, unsigned long multi) {
    logMsg("\n");
    logMsg(title);
    logMsg("Total:       %d\n", _Vx_usr_arg_t(total));
    logMsg("Errors:      %d\n", _Vx_usr_arg_t(errors));
    logMsg("Unicast:     %d\n", _Vx_usr_arg_t(multi));
    logMsg("Non unicast: %d\n", _Vx_usr_arg_t(total - multi));
  };
  block("Packets IN:\n", i.ipackets, i.ierrors, i.imcasts);
  block("Packets OUT:\n", i.opackets, i.oerrors, i.omcasts);
  logMsg(star);
}

unsigned int LanManager::GetCurIPAddress() {
  if (!dhcpOrAutoIp()) return GetNvIPAddress();
  return LanStatus() == 3 ? ppmcGetCurIPAddress() : 0;
}
unsigned int LanManager::GetCurSubnetMask() {
  if (!dhcpOrAutoIp()) return GetNvSubnetMask();
  return LanStatus() == 3 ? ppmcGetCurSubnetMask() : 0;
}
unsigned int LanManager::GetCurDefaultGateway() {
  if (!dhcpOrAutoIp()) return GetNvDefaultGateway();
  return LanStatus() == 3 ? ppmcGetCurDefaultGateway() : 0;
}
const char* LanManager::GetCurDomainName() {
  if (!dhcpOrAutoIp()) return GetNvDomainName();
  return LanStatus() == 3 ? ppmcGetCurDomainName() : "";
}
void LanManager::GetCurIPAddress(std::string* t) { IpAddrIntToString(GetCurIPAddress(), t); }
void LanManager::GetCurSubnetMask(std::string* t) { IpAddrIntToString(GetCurSubnetMask(), t); }
void LanManager::GetCurDefaultGateway(std::string* t) { IpAddrIntToString(GetCurDefaultGateway(), t); }
void LanManager::GetCurDomainName(std::string* t) { *t = GetCurDomainName(); }

unsigned int LanManager::GetCurDNSServer() {
  if (dhcpState == 1) return LanStatus() == 3 ? dnsNumber(ppmcGetCurDNSServer()) : 0;
  return GetNvDNSServer();
}
unsigned int LanManager::GetCurDNSServer2() {
  if (dhcpState == 1) return LanStatus() == 3 ? dnsNumber(ppmcGetCurDNSServer2()) : 0;
  return GetNvDNSServer2();
}
unsigned int LanManager::GetCurDNSServer3() {
  if (dhcpState == 1) return LanStatus() == 3 ? dnsNumber(ppmcGetCurDNSServer3()) : 0;
  return GetNvDNSServer3();
}
void LanManager::GetCurDNSServer(std::string* t) { IpAddrIntToString(GetCurDNSServer(), t); }
void LanManager::GetCurDNSServer2(std::string* t) { IpAddrIntToString(GetCurDNSServer2(), t); }
void LanManager::GetCurDNSServer3(std::string* t) { IpAddrIntToString(GetCurDNSServer3(), t); }

const char* LanManager::GetCurHostname() {
  curHostnameBuf[0] = '\0';
  if (LanStatus() == 3) ppmcGetCurHostname(curHostnameBuf);
  return curHostnameBuf;
}
void LanManager::GetCurHostname(std::string* t) { *t = GetCurHostname(); }
bool LanManager::HostnameExists() { return ppmcHostnameExists() == 1; }
int LanManager::GetCurKeepAliveValue() {
  return ppmcGetNvKeepAliveState() == 1 ? ppmcGetNvKeepAliveValue() : -1;
}
void LanManager::GetCurMACAddress(std::string* t) {
  char b[NV_ENET_ADDR_SIZE + 1] = {};
  ppmcNvMacRead(b, NV_ENET_ADDR_SIZE);
  char text[18];
  auto u = [&](int i) { return static_cast<unsigned char>(b[i]); };
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", u(0), u(1), u(2), u(3), u(4), u(5));
  *t = text;
}

unsigned int LanManager::GetNvIPAddress() { return ppmcGetNvIPAddress(); }
unsigned int LanManager::GetNvSubnetMask() { return ppmcGetNvSubnetMask(); }
unsigned int LanManager::GetNvDefaultGateway() { return ppmcGetNvDefaultGateway(); }
const char* LanManager::GetNvHostname() { return ppmcGetNvHostname(); }
const char* LanManager::GetNvDomainName() { return ppmcGetNvDomainName(); }
unsigned int LanManager::GetNvDNSServer() { return ppmcGetNvDNSServer(); }
unsigned int LanManager::GetNvDNSServer2() { return ppmcGetNvDNSServer2(); }
unsigned int LanManager::GetNvDNSServer3() { return ppmcGetNvDNSServer3(); }
void LanManager::GetNvIPAddress(std::string* t) { IpAddrIntToString(GetNvIPAddress(), t); }
void LanManager::GetNvSubnetMask(std::string* t) { IpAddrIntToString(GetNvSubnetMask(), t); }
void LanManager::GetNvDefaultGateway(std::string* t) { IpAddrIntToString(GetNvDefaultGateway(), t); }
void LanManager::GetNvHostname(std::string* t) { *t = GetNvHostname(); }
void LanManager::GetNvDomainName(std::string* t) { *t = GetNvDomainName(); }
void LanManager::GetNvDNSServer(std::string* t) { IpAddrIntToString(GetNvDNSServer(), t); }
void LanManager::GetNvDNSServer2(std::string* t) { IpAddrIntToString(GetNvDNSServer2(), t); }
void LanManager::GetNvDNSServer3(std::string* t) { IpAddrIntToString(GetNvDNSServer3(), t); }
int LanManager::SetIPAddress(unsigned int a) { return ppmcSetIPAddress(a); }
int LanManager::SetSubnetMask(unsigned int m) { return ppmcSetSubnetMask(m); }
int LanManager::SetDefaultGateway(unsigned int a) { return ppmcSetDefaultGateway(a); }
int LanManager::SetHostname(const char* n) { return ppmcSetHostname(n); }
int LanManager::SetDomainName(const char* n) { return ppmcSetDomainName(n); }
int LanManager::SetDNSServer(unsigned int a) { return ppmcSetDNSServer(a); }
int LanManager::SetDNSServer2(unsigned int a) { return ppmcSetDNSServer2(a); }
int LanManager::SetDNSServer3(unsigned int a) { return ppmcSetDNSServer3(a); }
int LanManager::SetKeepAliveValue(int s) { return ppmcSetKeepAliveValue(s); }

int LanManager::GetCurDHCPState() { return dhcpState = ppmcGetNvDHCPState() == 1 ? 1 : 0; }
int LanManager::GetCurAutoIPState() { return autoIPState = ppmcGetNvAutoIPState() == 1 ? 1 : 0; }
int LanManager::GetCurStaticState() { return staticState = ppmcGetNvStaticState() == 1 ? 1 : 0; }
int LanManager::SetDHCPState(int on) {
  const int r = ppmcSetDHCPState(on);
  GetCurDHCPState();
  return r;
}
int LanManager::SetAutoIPState(int on) {
  const int r = ppmcSetAutoIPState(on);
  GetCurAutoIPState();
  return r;
}
int LanManager::SetStaticState(int on) {
  const int r = ppmcSetStaticState(on);
  GetCurStaticState();
  return r;
}
int LanManager::GetCurKeepAliveState() { return ppmcGetNvKeepAliveState(); }
int LanManager::GetCurDynamicDNSState() { return ppmcGetNvDynamicDNSState(); }
int LanManager::GetCurDNSOverrideState() { return ppmcGetNvDNSOverrideState(); }
int LanManager::GetCurMediaSenseState() { return ppmcGetNvMediaSenseState(); }
int LanManager::GetCurNetBIOSState() { return ppmcGetNvNetBIOSState(); }
int LanManager::SetKeepAliveState(int on) { return ppmcSetKeepAliveState(on); }
int LanManager::SetDynamicDNSState(int on) { return ppmcSetDynamicDNSState(on); }
int LanManager::SetDNSOverrideState(int on) { return ppmcSetDNSOverrideState(on); }
int LanManager::SetMediaSenseState(int on) { return ppmcSetMediaSenseState(on); }
int LanManager::SetNetBIOSState(int on) { return ppmcSetNetBIOSState(on); }
void LanManager::StartMediaSense() { start_media_sense(); }
void LanManager::StopMediaSense() { stop_media_sense(); }
int LanManager::StartNetBios() { return start_netbios(); }
int LanManager::StopNetBios() { return stop_netbios(); }

void LanManager::IpAddrIntToString(unsigned int a, char* t) { ipAddrIntToString(a, t); }
void LanManager::IpAddrIntToString(unsigned int a, std::string* t) { *t = dotted(a); }
unsigned int LanManager::IpAddrStringToInt(const char* t) { return ipAddrStringToInt(t); }
unsigned int LanManager::IpAddrStringToInt(const std::string& t) { return ipAddrStringToInt(t.c_str()); }

bool LanManagerRestartNetwork() { return lanManager != nullptr && lanManager->RestartNetwork(); }
void LanManagerShowInfo() {
  if (lanManager != nullptr) lanManager->ShowInfo();
}
void LanManagerShowStats() {
  if (lanManager != nullptr) lanManager->ShowStats();
}

void lanManagerShellCommandsAdd() {
  shellCommandAdd("LanManagerRestartNetwork", [](const std::vector<std::string>&, int fd) {
    return shellAnswer(fd, LanManagerRestartNetwork() ? 1 : 0);
  }, "restart the network");
  shellCommandAdd("LanManagerShowInfo", [](const std::vector<std::string>&, int fd) {
    LanManagerShowInfo();
    return shellAnswer(fd, 0);
  }, "log the LAN settings");
  shellCommandAdd("LanManagerShowStats", [](const std::vector<std::string>&, int fd) {
    LanManagerShowStats();
    return shellAnswer(fd, 0);
  }, "log the interface counters");
}
