#include "src/drivers/battery.h"

battery_struct* battery = nullptr;
const int battery_process_pid = 0;
