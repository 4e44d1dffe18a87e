#include "src/meas/calibrator.h"

#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "framework/istate/isvector.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/debug.h"

CalibratorInst* calibrator = nullptr;

void calibrator_startUp() {
  if (calibrator == nullptr) calibrator = new CalibratorInst;
}

CalibratorInst::CalibratorInst() {
  ledCode = 'A';
  if (hwManager != nullptr) {
    auto* fp = dynamic_cast<FrontPanelIfaceAssembly*>(
        hwManager->GetHardware(HardwareManager::FRONT_PANEL));
    if (fp != nullptr && fp->GetHardwareStatus() != 0 && fp->GetHardwareStatus() != 1) fpDrv = fp->GetFPDrvHandle();
    motherboard = dynamic_cast<MotherboardAssembly*>(
        hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  }
  if (fpDrv == nullptr || motherboard == nullptr)
    meas_debugPrint("!!!!!!!!!!!!!!!  Failed to construct the Calibrator Properly!!!!!!!!!!!!!!!!\n");
  initialise();
}

void CalibratorInst::apply(bool state) {
  if (motherboard != nullptr && motherboard->GetRefCalibratorHandle() != nullptr)
    motherboard->GetRefCalibratorHandle()->Write(static_cast<UINT16>(state ? 0xFFFF : 0));
  if (fpDrv != nullptr) {
    const unsigned char codes[1] = {ledCode};
    if (state)
      fpDrv->ledOn(fpDrv, codes, 1);
    else
      fpDrv->ledOff(fpDrv, codes, 1);
  }
  isOn = state;
}

void CalibratorInst::on() { apply(true); }
void CalibratorInst::off() { apply(false); }

void CalibratorInst::initialise() {
  uint8_t state = 0;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_outp_rosc_state, &state, 0, nox_BOOLEAN);
  if (state == 1)
    on();
  else
    off();
}
