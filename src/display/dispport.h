// The display's operations and facts as the measurement side reaches them (src/meas/display_port.h).
#pragma once

// Installs the display's table; display_create runs it once the display object exists.
void display_installPort();
