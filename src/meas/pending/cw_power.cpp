// Goes when the sensor connection set-up and the connection and disconnection are built.
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

void Channel::channel_sensorChange() { pending_called("channel_sensorChange"); }

void sensor_WSeriesInitialise(sensor*) { pending_called("sensor_WSeriesInitialise"); }
void QXT330X_sensorInitialise(sensor*) { pending_called("QXT330X_sensorInitialise"); }
uint16_t sensor_readEeprom(sensor*) {
  pending_called("sensor_readEeprom");
  return 2;   // the read failed: nothing was read
}
