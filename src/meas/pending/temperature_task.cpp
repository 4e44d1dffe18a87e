// Goes with the sensor temperature task.
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

void wait_for_timer_or_death(sensor*) { pending_called("wait_for_timer_or_death"); }
