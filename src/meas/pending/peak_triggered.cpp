// Goes when the restore after buffered triggering and the automatic Quiggle zero are built.
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_restoringAfterBuffExtTrig() { pending_called("channel_restoringAfterBuffExtTrig"); }
void Channel::processAutoQuiggleZero(long, long) { pending_called("processAutoQuiggleZero"); }
