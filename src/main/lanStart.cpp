// The raw-socket and telnet servers of the LAN, until the instrument manager starts its servers
// itself.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxGpibRemote.h"
#include "manager/servers/NoxLanServers.h"
#include "manager/servers/NoxVxi11Remote.h"
#include "src/noxdrv/open.h"
#include "platform/logger.h"
#include "src/main/startup.h"
#include "board/LanManager.h"
#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/hostName.h"
#include "board/nvRam.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {
bool vxi11Running = false;
NoxSocketsRemote* sockets = nullptr;
NoxTelnetRemote* telnet = nullptr;
}  // namespace

namespace {

// The ports the servers served before a network restart, served again after it.
int socketsPortBefore = 0;
int telnetPortBefore = 0;
bool vxi11Before = false;

bool lanRemoteStop() {
  bool ok = true;
  auto stop = [&ok](NoxLanRemote* server, int& port, const char* name) {
    if (server == nullptr) return;
    port = server->Port();
    if (server->Stop() == 0) {
      corvid1_printf(3, "NoxManager::LanRemoteStop(): %s remote interface stopped.\n", name);
    } else {
      corvid1_printf(1, "NoxManager::LanRemoteStop(): Failed to stop %s remote interface.\n", name);
      ok = false;
    }
  };
  stop(telnet, telnetPortBefore, "Telnet");
  stop(sockets, socketsPortBefore, "Sockets");
  vxi11Before = noxVxi11Remote != nullptr && vxi11Running;
  if (vxi11Before) {
    vxi11Running = false;
    if (noxVxi11Remote->Stop() == 0) {
      corvid1_printf(3, "NoxManager::LanRemoteStop(): VXI-11 remote interface stopped.\n");
    } else {
      corvid1_printf(1, "NoxManager::LanRemoteStop(): Failed to stop VXI-11 remote interface.\n");
      ok = false;
    }
  }
  return ok;
}

bool lanRemoteStart() {
  bool ok = true;
  auto start = [&ok](NoxLanRemote* server, int port, const char* name) {
    if (server == nullptr || port == 0) return;
    if (server->Start(INET_KEEPALIVE_DEFAULT, port, 1, -1) == 0) {
      corvid1_printf(3, "NoxManager::LanRemoteStart(): %s remote interface running on port %d.\n", name, port);
    } else {
      corvid1_printf(1, "NoxManager::LanRemoteStart(): Failed to start %s remote interface.\n", name);
      ok = false;
    }
  };
  start(telnet, telnetPortBefore, "Telnet");
  start(sockets, socketsPortBefore, "Sockets");
  if (vxi11Before && !startVxi11Remote()) ok = false;
  return ok;
}

}  // namespace

bool startLanServers() {
  int telnetPort = startupSettings.telnetPort;
  if (telnetPort < 0) {
    uint16_t statePort = 23;
    if (istateHandle) istateHandle->lockedGet(istateHandle, IST_syst_comm_telnet_portNo, &statePort, 0, 5);
    telnetPort = statePort;
  }
  if (sockets == nullptr) sockets = new NoxSocketsRemote(noxManager);
  if (telnet == nullptr) telnet = new NoxTelnetRemote(noxManager);
  const long socketsError = sockets->Start(INET_KEEPALIVE_DEFAULT, startupSettings.socketPort, 1, -1);
  const long telnetError = telnet->Start(INET_KEEPALIVE_DEFAULT, telnetPort, 1, -1);
  noxManager->SetRemoteServers(noxGpibRemote, telnet, sockets, nullptr, nullptr);
  noxManager->SetLanRemoteControl(lanRemoteStart, lanRemoteStop);
  if (socketsError || telnetError) {
    std::fprintf(stderr, "tessaline: cannot serve SCPI on %s (socket port %d: error %ld, telnet "
                 "port %d: error %ld)\n", startupSettings.bind.c_str(), startupSettings.socketPort,
                 socketsError, telnetPort, telnetError);
    if (startupSettings.exitWithoutLan) {
      logFlush();
      std::_Exit(1);
    }
    return false;
  }
  return true;
}

int lanSocketPort() { return sockets ? sockets->Port() : 0; }
int lanTelnetPort() { return telnet ? telnet->Port() : 0; }

// The VXI-11 remote interface with the instrument manager's values, until the manager starts it.
bool startVxi11Remote() {
  if (noxVxi11Remote == nullptr) new NoxVxi11Remote(noxManager);
  const long error = noxVxi11Remote->Start("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4,
                                           INET_KEEPALIVE_DEFAULT, -1, -1);
  if (error != 0) {
    logMsg("Tessaline: the VXI-11 remote interface could not start (error %ld)\n", error);
    return false;
  }
  logMsg("Tessaline: VXI-11 remote interface running\n");
  vxi11Running = true;
  return true;
}

namespace {
int lanProgress = 0;
BootParams lanBootParams;
}  // namespace

namespace {

// Logs each new progress value until the run ends (up or failed).
void watchProgress(std::function<int()> status) {
  taskSpawnFn("tLanWatch", 200, 0, 10000, [status] {
    int last = -100;
    for (;;) {
      const int now = status();
      if (now != last) {
        char address[IP_ADDR_STRING_LEN] = "none";
        if (ifnet* i = ppmcGetNetworkInterface(); i && i->addr) ipAddrIntToString(i->addr, address);
        logMsg("Tessaline: LAN progress %d, method %d, address %s\n", now, ipConfigMethod.load(),
               reinterpret_cast<_Vx_usr_arg_t>(address));
        last = now;
      }
      if (now == NET_STATUS_UP) {
        // The name the meter is known by; a slow look-up shows on a later request.
        char name[HOSTNAME_LEN] = "";
        for (int i = 0; i < 5 && name[0] == '\0'; ++i) ppmcGetCurHostname(name);
        logMsg("Tessaline: LAN host name %s%s\n", reinterpret_cast<_Vx_usr_arg_t>(name),
               reinterpret_cast<_Vx_usr_arg_t>(ppmcGetCurDomainName()));
      }
      if (now == NET_STATUS_UP || now < 0) return;
      taskDelay(sysClkRateGet() / 10);
    }
  });
}

}  // namespace

void startLanAddressing() {
  copyBootParam(&lanBootParams, &sysBootParams);
  auto stored = [](UINT32 a) { return a == 0xFFFFFFFF ? 0u : a; };
  if (deferredNetworkStart(&lanProgress, &lanBootParams, 0, stored(ppmcGetNvDNSServer2()),
                           stored(ppmcGetNvDNSServer3())) != 0)
    return;
  watchProgress([] { return netStatusRead(&lanProgress); });
}

void watchLanManagerProgress() {
  if (lanManager == nullptr) return;
  watchProgress([] { return lanManager->GetNetStatus(); });
}
