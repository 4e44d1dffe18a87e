// The manager's questions to its remote servers: the remote state and the GPIB address.
#include <atomic>

#include "framework/logging.h"
#include "framework/scpi/scpi.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

void NoxManager::SetRemoteServers(NoxRemote* gpib, NoxRemote* telnet, NoxRemote* sockets,
                                  NoxRemote* vxi11, NoxRemote* usb) {
  gpibRemote_ = gpib;
  telnetRemote_ = telnet;
  socketsRemote_ = sockets;
  vxi11Remote_ = vxi11;
  usbRemote_ = usb;
}

bool NoxManager::isRemote() {
  for (NoxRemote* server : {gpibRemote_, telnetRemote_, socketsRemote_, vxi11Remote_, usbRemote_})
    if (server != nullptr && server->IsRemote()) return true;
  return false;
}

bool NoxManager::GetGpibAddress(int32_t* address) {
  NoxRemoteConnection* connection =
      gpibRemote_ != nullptr ? gpibRemote_->GetGpibRemoteConnection() : nullptr;
  Scpi_Handle* parser = connection != nullptr ? GetScpiLpHandle(connection) : nullptr;
  auto* stream =
      parser != nullptr ? static_cast<Drvr_Handle*>(parser->getHandle(parser, "inStream")) : nullptr;
  if (stream == nullptr || stream->vectors == nullptr) return false;
  const Drvr_CtrlBlock request = {ios_get_address, 0};
  const Drvr_Word value = stream->vectors->status(stream, &request);
  *address = static_cast<int16_t>(value);
  return true;
}

namespace {

bool notBuilt(std::atomic<bool>& logged, const char* name) {
  if (!logged.exchange(true)) corvid1_printf(1, "%s: not built yet\n", name);
  return false;
}

std::atomic<bool> returnToLocalLogged{false};
std::atomic<bool> setGpibAddressLogged{false};

}  // namespace

bool NoxManager::returnToLocal() { return notBuilt(returnToLocalLogged, "NoxManager::returnToLocal"); }

bool NoxManager::SetGpibAddress(int32_t) {
  return notBuilt(setGpibAddressLogged, "NoxManager::SetGpibAddress");
}
