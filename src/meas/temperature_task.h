// The sensor temperature task ("CHAU"/"CHBU", one per channel): while an EEPROM sensor is
// connected it reads the sensor temperature now and then and regenerates the sensor's TC tables
// for it in small steps, one step per 5 Hz tick of the channel's 10 Hz hook.
#pragma once

class Channel;
struct sensor;

// The task's wait for its next tick. A stop (sensor disconnected) gives the channel's
// calibrationSem and restarts the calling task; with the TC updates switched off by the
// diagnostics the wait goes on.
void wait_for_timer_or_death(Channel* channel);
// The same for the table stages that take a sensor. Only the channel's temperature task waits:
// any other caller (a connection regenerating the tables at once) returns at once.
void wait_for_timer_or_death(sensor* s);
