// The least of the display and remote-interface services the SERVice commands ask for, until the
// display task and the remote-interface settings collection are built: the long-cable indicator,
// the secure erase of the flash file system with its re-initialised stores, and the default host
// name. Each records its call with the display calls of display_nb.h ("cableLengthSel",
// "secureErase", "presetHostname").
#pragma once
#include <cstdint>

namespace nox_nb {
// The "LCB" indicator on when option is 1, off otherwise (through the front-panel indicators
// once they exist).
void display_cableLengthSel(int option);
// Erases the flash file system (zeros, ones, format), rebuilds the save directories and
// re-initialises the saved-state directory and the user tables; a failure is reported to the
// SCPI reporter as hap_storageFault ("Secure Erase failed" for the erase). 1 when all succeeded.
uint8_t SecureEraseRequest();
// The default host name "Q-Q7732A-" and the last five characters of the product serial number
// ("?????" when it cannot be read), written to IST_lanHostNameStr and handed to the LAN manager.
// Returns the LAN manager's result (0 success, -1 failure; -1 without a LAN manager).
int PresetHostname();
}  // namespace nox_nb
