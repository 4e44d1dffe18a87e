// Goes when the restore after buffered triggering is built.
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_restoringAfterBuffExtTrig() { pending_called("channel_restoringAfterBuffExtTrig"); }
