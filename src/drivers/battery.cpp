#include "src/drivers/battery.h"

Battery_Tag* const battery = nullptr;
const int battery_process_pid = 0;
