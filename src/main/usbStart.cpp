// Start of the USB remote interface, until the instrument manager starts it with the other
// remote interfaces.
#include "manager/NoxManager.h"
#include "manager/servers/NoxUsbRemote.h"
#include "platform/logger.h"
#include "src/main/neighbours.h"

namespace {
NoxUsbRemote* usbRemote = nullptr;
}

extern "C" bool UsbRemoteStart() {
  if (usbRemote == nullptr) usbRemote = new NoxUsbRemote(noxManager);
  const long error = usbRemote->Start(0x8000, 0x8000);
  if (error != 0) {
    logMsg("USB remote interface did not start (%ld)\n", error);
    return false;
  }
  logMsg("USB remote interface running\n");
  return true;
}
