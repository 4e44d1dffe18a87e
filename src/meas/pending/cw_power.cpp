// Goes when plugging a sensor and reading CW power is built (CW chain and cycle, connection
// set-up, connection and disconnection, offset-dependent limits).
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

uint8_t Channel::channel_doMeasurement() {
  pending_called("channel_doMeasurement");
  return 0;
}
uint8_t Channel::channel_doPellinCWMeasurement() {
  pending_called("channel_doPellinCWMeasurement");
  return 0;
}
void Channel::channel_updateGateMeasurement() { pending_called("channel_updateGateMeasurement"); }
void Channel::channel_updateTrace() { pending_called("channel_updateTrace"); }
