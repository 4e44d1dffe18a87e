// The LAN manager: starts and restarts the network in its own tasks, turns the address
// configuration's network events into LAN events for the observers of its subject (held back
// until ProcessStoredEvents, then delivered in order), and gives typed access to the stored and
// current LAN settings. Observers run with the manager lock and then the subject lock held.
#pragma once
#include <list>
#include <string>
#include "board/LanSubject.h"
#include "board/nvBootParams.h"
#include "platform/semaphores.h"

class LanManager : public LanSubject {
 public:
  static constexpr int LAN_MGR_START_TASK_PRIORITY = 100;
  static constexpr int LAN_MGR_START_TASK_STACK_SIZE = 10000;
  static constexpr int LAN_MGR_RESTART_TASK_PRIORITY = 100;
  static constexpr int LAN_MGR_RESTART_TASK_STACK_SIZE = 10000;

  enum IP_Config { NOT_READY = 0, STATIC = 1, DHCP_ROLLOVER_STATIC = 2, DHCP_ROLLOVER_AUTOIP = 3,
                   DHCP = 4, AUTOIP = 5, AUTOIP_ROLLOVER_STATIC = 6,
                   DHCP_ROLLOVER_AUTOIP_ROLLOVER_STATIC = 7 };
  enum Ethernet_Speed { SPEED_UNKNOWN = 0, SPEED_100 = 1, SPEED_10 = 2 };
  enum Ethernet_Mode { MODE_UNKNOWN = 0, MODE_FULL = 1, MODE_HALF = 2 };
  struct IP_Stats {
    unsigned int speed, mode, packetsReceived, receiveErrors, multicastReceived;
  };

  // Spawns "tLanMgrStart", which starts the network.
  LanManager();
  ~LanManager() override;

  static void LanManagerStartNetworkTask(LanManager* manager);
  static void LanManagerRestartNetworkTask(LanManager* manager);
  static void LanManagerEventListener(int code);
  void StartNetworkTask();
  void RestartNetworkTask();
  void EventListener(int code);
  // Ignored (true) while a start or restart runs; false when the task cannot be spawned.
  bool RestartNetwork();
  void ProcessStoredEvents();
  void Notify(unsigned int event) override;
  bool NetworkStartComplete();
  void Lock();
  void Unlock();

  // 0 fault, 1 starting, 2 configuring, 3 up.
  int LanStatus() const;
  int GetInitError() const { return initError; }
  int GetNetStatus() const;
  int IPConfigMethod() const;
  static const char* IPConfigMethod(IP_Config method);
  Ethernet_Speed EthernetSpeed() const;
  Ethernet_Mode EthernetMode() const;
  static const char* EthernetSpeed(Ethernet_Speed speed);
  static const char* EthernetMode(Ethernet_Mode mode);
  bool GetStats(const char* name, IP_Stats* stats) const;
  const char* GetDeviceName() const;
  void GetDeviceName(std::string* name) const;
  BootParamsCtrl* GetBootParamsCtrlHandle() { return bootParamsCtrl; }
  bool LanGetIdent() const { return currentEvent == EVENT_LAN_IDENTIFY_START; }
  void LanSetIdent(int on);
  void ShowInfo();
  void ShowStats();

  unsigned int GetCurIPAddress();
  unsigned int GetCurSubnetMask();
  unsigned int GetCurDefaultGateway();
  const char* GetCurDomainName();
  void GetCurIPAddress(std::string* text);
  void GetCurSubnetMask(std::string* text);
  void GetCurDefaultGateway(std::string* text);
  void GetCurDomainName(std::string* text);
  unsigned int GetCurDNSServer();
  unsigned int GetCurDNSServer2();
  unsigned int GetCurDNSServer3();
  void GetCurDNSServer(std::string* text);
  void GetCurDNSServer2(std::string* text);
  void GetCurDNSServer3(std::string* text);
  // Empty unless the LAN is up; the text stays valid in the calling task until its next call.
  const char* GetCurHostname();
  void GetCurHostname(std::string* text);
  bool HostnameExists();
  int GetCurKeepAliveValue();
  void GetCurMACAddress(std::string* text);

  unsigned int GetNvIPAddress();
  unsigned int GetNvSubnetMask();
  unsigned int GetNvDefaultGateway();
  const char* GetNvHostname();
  const char* GetNvDomainName();
  unsigned int GetNvDNSServer();
  unsigned int GetNvDNSServer2();
  unsigned int GetNvDNSServer3();
  void GetNvIPAddress(std::string* text);
  void GetNvSubnetMask(std::string* text);
  void GetNvDefaultGateway(std::string* text);
  void GetNvHostname(std::string* text);
  void GetNvDomainName(std::string* text);
  void GetNvDNSServer(std::string* text);
  void GetNvDNSServer2(std::string* text);
  void GetNvDNSServer3(std::string* text);
  int SetIPAddress(unsigned int addr);
  int SetSubnetMask(unsigned int mask);
  int SetDefaultGateway(unsigned int addr);
  int SetHostname(const char* name);
  int SetDomainName(const char* name);
  int SetDNSServer(unsigned int addr);
  int SetDNSServer2(unsigned int addr);
  int SetDNSServer3(unsigned int addr);
  int SetKeepAliveValue(int seconds);

  int GetCurDHCPState();
  int GetCurAutoIPState();
  int GetCurStaticState();
  int SetDHCPState(int on);
  int SetAutoIPState(int on);
  int SetStaticState(int on);
  int GetCurKeepAliveState();
  int GetCurDynamicDNSState();
  int GetCurDNSOverrideState();
  int GetCurMediaSenseState();
  int GetCurNetBIOSState();
  int SetKeepAliveState(int on);
  int SetDynamicDNSState(int on);
  int SetDNSOverrideState(int on);
  int SetMediaSenseState(int on);
  int SetNetBIOSState(int on);
  void StartMediaSense();
  void StopMediaSense();
  int StartNetBios();
  int StopNetBios();

  static void IpAddrIntToString(unsigned int addr, char* text);
  static void IpAddrIntToString(unsigned int addr, std::string* text);
  static unsigned int IpAddrStringToInt(const char* text);
  static unsigned int IpAddrStringToInt(const std::string& text);

 private:
  bool dhcpOrAutoIp() const { return dhcpState == 1 || autoIPState == 1; }

  SEM_ID lock;
  int dhcpState = 0, autoIPState = 0, staticState = 0;
  int netStatus = 0;
  int networkStarted = 0;
  int wdbStarted = 0;
  int initError = 0;
  int holdEvents = 1;
  std::list<unsigned int> storedEvents;
  unsigned int previousEvent = 0, currentEvent = 0;
  BootParamsCtrl* bootParamsCtrl = nullptr;
  BootParams bootParams{};
};

extern LanManager* lanManager;

// Shell commands; nothing while lanManager is null.
bool LanManagerRestartNetwork();
void LanManagerShowInfo();
void LanManagerShowStats();
// Adds the three to the console.
void lanManagerShellCommandsAdd();
