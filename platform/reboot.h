// Reboot.
// reboot runs every hook in the order added, then restarts the firmware: by default the process
// re-executes itself with its original arguments. platformSetRebootAction replaces that (tests).
#pragma once
#include "platform/vxtypes.h"

constexpr int BOOT_NORMAL = 0x00;
constexpr int BOOT_NO_AUTOBOOT = 0x01;
constexpr int BOOT_CLEAR = 0x02;
constexpr int BOOT_QUICK_AUTOBOOT = 0x04;

using REBOOT_HOOK = void (*)(int startType);

STATUS rebootHookAdd(REBOOT_HOOK hook);
// Does not return unless the action installed by platformSetRebootAction does.
STATUS reboot(int startType);
void platformSetRebootAction(void (*action)(int startType));
