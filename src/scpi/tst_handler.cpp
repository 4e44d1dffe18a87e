// *TST?: the instrument self test run from a SCPI connection. Compiled with the self test it
// runs, which reaches the display and the front panel.
#include "src/scpi/tst_handler.h"

#include "framework/happenings.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"

HapCode tst_q(uint16_t* out) {
  fp_Keyboard* const keyboard = display != nullptr ? display->keyboard : nullptr;
  if (keyboard != nullptr) keyboard->setBusy(keyboard);
  const int result = selfTest_instrumentQuery();
  if (out != nullptr) *out = result == 0 ? 0 : 1;
  if (keyboard != nullptr) {
    keyboard->clearKeyFifo(keyboard);
    keyboard->clearBusy(keyboard);
  }
  return hap_OK;
}
