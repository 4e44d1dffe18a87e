// The manager's questions to its remote servers: the remote state, the way back to local and the
// GPIB address.
#include "framework/logging.h"
#include "framework/scpi/scpi.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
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

Drvr_Handle* NoxManager::gpibStream() {
  NoxRemoteConnection* connection =
      gpibRemote_ != nullptr ? gpibRemote_->GetGpibRemoteConnection() : nullptr;
  Scpi_Handle* parser = connection != nullptr ? GetScpiLpHandle(connection) : nullptr;
  auto* stream =
      parser != nullptr ? static_cast<Drvr_Handle*>(parser->getHandle(parser, "inStream")) : nullptr;
  return stream != nullptr && stream->vectors != nullptr ? stream : nullptr;
}

bool NoxManager::GetGpibAddress(int32_t* address) {
  Drvr_Handle* stream = gpibStream();
  if (stream == nullptr) return false;
  const Drvr_CtrlBlock request = {ios_get_address, 0};
  const Drvr_Word value = stream->vectors->status(stream, &request);
  *address = static_cast<int16_t>(value);
  return true;
}

bool NoxManager::SetGpibAddress(int32_t address) {
  // The bus has 31 addresses; anything else would reach the chip and the NVRAM cut to a byte.
  if (address < 0 || address > 30) return false;
  Drvr_Handle* stream = gpibStream();
  if (stream == nullptr) return false;
  const Drvr_CtrlBlock request = {ioc_set_address, address};
  stream->vectors->control(stream, &request);
  auto* host = hwManager != nullptr
                   ? dynamic_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                   : nullptr;
  if (host == nullptr) {
    corvid1_printf(1, "NoxManager::SetGpibAddress(): Could not get HostProcessorAssembly object.\n");
    return false;
  }
  host->WriteGPIBAddress(static_cast<unsigned char>(address));
  return true;
}

void NoxManager::returnToLocal() {
  for (NoxRemote* server : {gpibRemote_, telnetRemote_, socketsRemote_, vxi11Remote_, usbRemote_})
    if (server != nullptr) server->GoToLocal();
  noxRunHook(noxRemoteHooks().localMode);
}
