// The least of the remote-interface services the SERVice commands ask for, until the
// remote-interface settings collection is built: the default host name. It records its call with
// the display calls of display_nb.h ("presetHostname").
#pragma once
#include <cstdint>

namespace nox_nb {
// The default host name "Q-Q7732A-" and the last five characters of the product serial number
// ("?????" when it cannot be read), written to IST_lanHostNameStr and handed to the LAN manager.
// Returns the LAN manager's result (0 success, -1 failure; -1 without a LAN manager).
int PresetHostname();
}  // namespace nox_nb
