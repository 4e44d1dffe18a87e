// The backlight mode: a front-panel setting that exists only while the instrument runs on its
// battery. The command stores the mode itself, through the instrument's state handle, and only
// on battery power; on AC power (or without a battery option) it changes nothing.
#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "src/drivers/battery.h"
#include "src/meas/display_port.h"

namespace {
// The display task's battery event: it redraws the battery status.
constexpr UINT32 kBatteryEvent = 0x4000;
}  // namespace

void backlightMode(int32_t mode) {
  if (battery == nullptr || battery->usingBattery == 0 || istateHandle == nullptr) return;
  istateHandle->set(istateHandle, IST_backlight_mode, &mode, 0, nox_ENUM);
  displayPort_backlightUpdate();
  // Before the display task exists its id is 0, which would address the caller itself.
  if (const int task = displayPort_displayTask(); task != 0) eventSend(task, kBatteryEvent);
}

void backlightMode_q(int32_t* mode) {
  if (istateHandle == nullptr || mode == nullptr) return;
  istateHandle->get(istateHandle, IST_backlight_mode, mode, 0, nox_ENUM);
}
