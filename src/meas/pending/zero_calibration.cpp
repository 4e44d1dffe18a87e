// Goes when zero and calibration are built (with the sensor temperature task).
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_doZero(int) { pending_called("channel_doZero"); }
void Channel::channel_doCalibrate() { pending_called("channel_doCalibrate"); }
void Channel::doQuickQuiggleCalibrate() { pending_called("doQuickQuiggleCalibrate"); }
void Channel::peakGenerateActualZero(bool) { pending_called("peakGenerateActualZero"); }
void Channel::generateQuiggleV2P(bool) { pending_called("generateQuiggleV2P"); }
