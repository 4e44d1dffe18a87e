// The instrument manager's remote servers: created and started at construction, the LAN ones
// stopped and started again around a network restart.
#include <new>

#include "board/LanManager.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxGpibRemote.h"
#include "manager/servers/NoxLanServers.h"
#include "manager/servers/NoxUsbRemote.h"
#include "manager/servers/NoxVxi11Remote.h"
#include "platform/netsock.h"
#include "platform/shell.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"

namespace {

constexpr UINT32 gpibChipBase = 0x60000010;
constexpr long fixedTelnetPort = 23;

HostProcessorAssembly* hostBoard() {
  return hwManager != nullptr
             ? dynamic_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
             : nullptr;
}

template <typename Server>
Server* as(NoxRemote* server) {
  return dynamic_cast<Server*>(server);
}

}  // namespace

void NoxManager::deleteServers() {
  // Each server stops its connections in its destructor.
  for (NoxRemote** server : {&telnetRemote_, &socketsRemote_, &vxi11Remote_, &gpibRemote_, &usbRemote_}) {
    delete *server;
    *server = nullptr;
  }
}

const NoxRemoteStarts* noxRemoteStarts() {
  static const NoxRemoteStarts starts = {
      [](NoxManager* m) { return m->startLan(); },   [](NoxManager* m) { return m->stopLan(); },
      [](NoxManager* m) { return m->startGpib(); },  [](NoxManager* m) { m->stopGpib(); },
      [](NoxManager* m) { return m->startUsb(); },   [](NoxManager* m) { m->stopUsb(); },
      [](NoxManager* m) { m->deleteServers(); }};
  return &starts;
}

namespace {
// A console command that runs the routine and answers 0.
template <void (*Routine)()>
int shellRun(const std::vector<std::string>&, int fd) {
  Routine();
  return shellAnswer(fd, 0);
}
}  // namespace

void noxRemoteShellCommandsAdd() {
  shellCommandAdd("SocketsRemoteGoToLocal", shellRun<SocketsRemoteGoToLocal>,
                  "raw-socket connections to local");
  shellCommandAdd("SocketsRemoteIsRemote", shellRun<SocketsRemoteIsRemote>,
                  "log the raw-socket server's remote state");
  shellCommandAdd("TelnetRemoteGoToLocal", shellRun<TelnetRemoteGoToLocal>,
                  "telnet connections to local");
  shellCommandAdd("TelnetRemoteIsRemote", shellRun<TelnetRemoteIsRemote>,
                  "log the telnet server's remote state");
  shellCommandAdd("Vxi11RemoteGoToLocal", shellRun<Vxi11RemoteGoToLocal>,
                  "the VXI-11 connection to local");
  shellCommandAdd("Vxi11RemoteIsRemote",
                  [](const std::vector<std::string>&, int fd) {
                    return shellAnswer(fd, Vxi11RemoteIsRemote());
                  },
                  "log the VXI-11 remote state");
  shellCommandAdd("GpibRemoteGoToLocal", shellRun<GpibRemoteGoToLocal>,
                  "the GPIB connection to local");
  shellCommandAdd("GpibRemoteIsRemote", shellRun<GpibRemoteIsRemote>, "log the GPIB remote state");
  shellCommandAdd("UsbRemoteShowInfo", shellRun<UsbRemoteShowInfo>,
                  "log the USB identity, connection and speed");
  shellCommandAdd("UsbRemoteShowStats", shellRun<UsbRemoteShowStats>, "log the USB packet counts");
  shellCommandAdd("UsbRemoteGoToLocal", shellRun<UsbRemoteGoToLocal>, "the USB connection to local");
  shellCommandAdd("UsbRemoteIsRemote", shellRun<UsbRemoteIsRemote>, "log the USB remote state");
}

bool NoxManager::startLan() {
  const RemoteOverrides& overrides = remoteOverrides();
  bool result = true;
  const int keepAlive = lanManager != nullptr ? lanManager->GetCurKeepAliveValue() : -1;
  // With keep-alive off (-1) the stack keeps the idle time it has.
  if (keepAlive >= 0) tcp_keepidle = 2 * keepAlive;

  if (telnetRemote_ == nullptr) telnetRemote_ = new (std::nothrow) NoxTelnetRemote(this);
  if (auto* telnet = as<NoxTelnetRemote>(telnetRemote_); telnet == nullptr) {
    corvid1_printf(1, "NoxManager::LanRemoteStart(): Could not create NoxTelnetRemote object.\n");
    result = false;
  } else {
    long port = overrides.telnetPort >= 0 ? overrides.telnetPort : fixedTelnetPort;
    if (istateHandle != nullptr) {
      uint16_t statePort = static_cast<uint16_t>(fixedTelnetPort);
      istateHandle->lockedGet(istateHandle, IST_syst_comm_telnet_portNo, &statePort, 0, nox_U16);
      port = statePort;
    }
    if (telnet->Start(keepAlive, port, 1, -1) == 0) {
      corvid1_printf(3, "NoxManager::LanRemoteStart(): Telnet remote interface running on port %d.\n",
                     static_cast<int>(telnet->Port()));
    } else {
      corvid1_printf(1, "NoxManager::LanRemoteStart(): Failed to start Telnet remote interface.\n");
      result = false;
    }
  }

  if (socketsRemote_ == nullptr) socketsRemote_ = new (std::nothrow) NoxSocketsRemote(this);
  if (auto* sockets = as<NoxSocketsRemote>(socketsRemote_); sockets == nullptr) {
    corvid1_printf(1, "NoxManager::LanRemoteStart(): Could not create NoxSocketsRemote object.\n");
    result = false;
  } else if (sockets->Start(keepAlive, overrides.socketPort, 1, -1) == 0) {
    corvid1_printf(3, "NoxManager::LanRemoteStart(): Sockets remote interface running on port %d.\n",
                   static_cast<int>(sockets->Port()));
  } else {
    corvid1_printf(1, "NoxManager::LanRemoteStart(): Failed to start Sockets remote interface.\n");
    result = false;
  }

  if (!overrides.vxi11) return result;
  if (vxi11Remote_ == nullptr) vxi11Remote_ = new (std::nothrow) NoxVxi11Remote(this);
  if (auto* vxi11 = as<NoxVxi11Remote>(vxi11Remote_); vxi11 == nullptr) {
    corvid1_printf(1, "NoxManager::LanRemoteStart(): Could not create NoxVxi11Remote object.\n");
    result = false;
  } else if (vxi11->Start("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4, keepAlive, -1, -1) == 0) {
    corvid1_printf(3, "NoxManager::LanRemoteStart(): VXI-11 remote interface running:\n"
                      "\tDevice Names = qxib7 or inst0\n\tLogical Units (LU) = %d or %d.\n"
                      "\tEmulated GP-IB address = %d.\n", 7, 8, 13);
  } else {
    corvid1_printf(1, "NoxManager::LanRemoteStart(): Failed to start VXI-11 remote interface.\n");
    result = false;
  }
  return result;
}

bool NoxManager::stopLan() {
  bool result = true;
  auto stopped = [&result](long status, const char* name) {
    if (status == 0) {
      corvid1_printf(3, "NoxManager::LanRemoteStop(): %s remote interface stopped.\n", name);
    } else {
      corvid1_printf(1, "NoxManager::LanRemoteStop(): Failed to stop %s remote interface.\n", name);
      result = false;
    }
  };
  if (auto* telnet = as<NoxTelnetRemote>(telnetRemote_)) stopped(telnet->Stop(), "Telnet");
  if (auto* sockets = as<NoxSocketsRemote>(socketsRemote_)) stopped(sockets->Stop(), "Sockets");
  if (auto* vxi11 = as<NoxVxi11Remote>(vxi11Remote_)) stopped(vxi11->Stop(), "VXI-11");
  return result;
}

bool NoxManager::startGpib() {
  if (gpibRemote_ == nullptr) gpibRemote_ = new (std::nothrow) NoxGpibRemote(this, gpibChipBase);
  auto* gpib = as<NoxGpibRemote>(gpibRemote_);
  if (gpib == nullptr) {
    corvid1_printf(1, "NoxManager::GpibRemoteStart(): Could not create NoxGpibRemote object.\n");
    return false;
  }
  HostProcessorAssembly* host = hostBoard();
  if (host == nullptr) {
    corvid1_printf(1, "NoxManager::GpibRemoteStart(): Could not get HostProcessorAssembly object.\n");
    return false;
  }
  unsigned char address = 0;
  host->ReadGPIBAddress(&address);  // the default address when the stored one is unusable
  gpib->Start(address, 256, 512);
  corvid1_printf(3, "NoxManager::GpibRemoteStart(): GPIB remote interface running at address %d.\n",
                 static_cast<int>(address));
  return true;
}

void NoxManager::stopGpib() {
  if (auto* gpib = as<NoxGpibRemote>(gpibRemote_)) gpib->Stop();
}

bool NoxManager::startUsb() {
  HostProcessorAssembly* host = hostBoard();
  if (host == nullptr || !host->UsbPresent()) {
    corvid1_printf(1, "NoxManager::UsbRemoteStart(): Missing USB hardware !!!.\n");
    return false;
  }
  if (usbRemote_ == nullptr) usbRemote_ = new (std::nothrow) NoxUsbRemote(this);
  auto* usb = as<NoxUsbRemote>(usbRemote_);
  if (usb == nullptr) {
    corvid1_printf(1, "NoxManager::UsbRemoteStart(): Could not create NoxUsbRemote object.\n");
    return false;
  }
  usb->Start(0x8000, 0x8000);
  corvid1_printf(3, "NoxManager::UsbRemoteStart(): USB remote interface running.\n");
  return true;
}

void NoxManager::stopUsb() {
  HostProcessorAssembly* host = hostBoard();
  if (host == nullptr || !host->UsbPresent()) {
    corvid1_printf(1, "NoxManager::UsbRemoteStop(): Missing USB hardware !!!.\n");
    return;
  }
  if (auto* usb = as<NoxUsbRemote>(usbRemote_)) usb->Stop();
}
