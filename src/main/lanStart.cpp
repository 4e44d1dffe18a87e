// What start-up says about the LAN: the remote interfaces the manager started and the progress of
// the address configuration.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "framework/logging.h"
#include "manager/NoxManager.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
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

void reportRemoteInterfaces() {
  if (auto* host = hwManager != nullptr ? dynamic_cast<HostProcessorAssembly*>(
                                              hwManager->GetHardware(HardwareManager::HOST))
                                        : nullptr) {
    unsigned char address = 0;
    host->ReadGPIBAddress(&address);
    if (noxGpibRemote != nullptr)
      logMsg("Tessaline: GPIB remote interface at address %d\n", address);
  }
  if (noxVxi11Remote != nullptr && noxVxi11Remote->Driver() != nullptr)
    logMsg("Tessaline: VXI-11 remote interface running\n");
  if (lanSocketPort() != 0 && lanTelnetPort() != 0) return;
  std::fprintf(stderr, "tessaline: cannot serve SCPI on %s (socket port %d, telnet port %d)\n",
               startupSettings.bind.c_str(), lanSocketPort(), lanTelnetPort());
  if (startupSettings.exitWithoutLan) {
    logFlush();
    std::_Exit(1);
  }
}

std::string (*readyServicesExtra)() = nullptr;

std::string readyServices() {
  const char* bind = startupSettings.bind.c_str();
  char part[160];
  std::snprintf(part, sizeof part, "SCPI raw socket on %s:%d, telnet on %s:%d", bind, lanSocketPort(), bind,
                lanTelnetPort());
  std::string out = part;
  if (noxVxi11Remote != nullptr && noxVxi11Remote->Driver() != nullptr)
    out += ", VXI-11 \"inst0\" and \"qxib7,13\" through the port mapper on 127.0.0.1:111";
  if (noxGpibRemote != nullptr) {
    unsigned char address = 0;
    if (auto* host = hwManager != nullptr ? dynamic_cast<HostProcessorAssembly*>(
                                                hwManager->GetHardware(HardwareManager::HOST))
                                          : nullptr)
      host->ReadGPIBAddress(&address);
    std::snprintf(part, sizeof part, ", GPIB at address %d", address);
    out += part;
  }
  if (readyServicesExtra != nullptr) out += readyServicesExtra();
  return out;
}

int lanSocketPort() { return noxSocketsRemote != nullptr ? noxSocketsRemote->Port() : 0; }
int lanTelnetPort() { return noxTelnetRemote != nullptr ? noxTelnetRemote->Port() : 0; }

namespace {
std::atomic<bool> lanManagerWatched{false};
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

void watchLanManagerProgress() {
  if (lanManager == nullptr || lanManagerWatched.exchange(true)) return;
  watchProgress([] { return lanManager->GetNetStatus(); });
}
