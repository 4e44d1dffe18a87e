// Goes when the user tables and frequency change are built (with auto-scale).
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_setUpAutoScaleParams() { pending_called("channel_setUpAutoScaleParams"); }
void Channel::channel_changeFrequency(double) { pending_called("channel_changeFrequency"); }
