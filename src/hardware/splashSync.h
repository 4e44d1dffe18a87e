// The splash display's start semaphore: created empty by the splash display when it starts, and
// given by the hardware once the display has power, its link and its backlight. Null while no
// splash display runs; giving it is then nothing.
#pragma once
#include "platform/semaphores.h"

extern SEM_ID splashDispSyncSemaphore;
