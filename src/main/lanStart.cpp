// The raw-socket and telnet servers of the LAN, until the instrument manager starts its servers
// itself.
#include <cstdio>
#include <cstdlib>

#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/logger.h"
#include "src/main/startup.h"

namespace {
NoxSocketsRemote* sockets = nullptr;
NoxTelnetRemote* telnet = nullptr;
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
  const long socketsError = sockets->Start(0, startupSettings.socketPort, 1, -1);
  const long telnetError = telnet->Start(0, telnetPort, 1, -1);
  noxManager->SetRemoteServers(nullptr, telnet, sockets, nullptr, nullptr);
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
