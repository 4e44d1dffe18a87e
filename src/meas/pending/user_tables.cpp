// Goes when auto-scale is built.
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_setUpAutoScaleParams() { pending_called("channel_setUpAutoScaleParams"); }
