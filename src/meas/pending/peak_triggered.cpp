// Goes when the peak and triggered measurement is built (gated results, triggered measurement,
// range and speed change).
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

uint8_t Channel::channel_doPeakMeasurement() {
  pending_called("channel_doPeakMeasurement");
  return 0;
}
void Channel::channel_doPeakRepeatMeasurement(int) { pending_called("channel_doPeakRepeatMeasurement"); }
void Channel::channel_doTrigger() { pending_called("channel_doTrigger"); }
void Channel::channel_speedChange() { pending_called("channel_speedChange"); }
