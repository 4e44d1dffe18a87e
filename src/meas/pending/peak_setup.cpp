// Goes when the peak set-up is built (acquisition and trigger set-up, mode change, trace).
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

void Channel::channel_setup_DSP_for_PELLIN_PEAK(int, int, int) { pending_called("channel_setup_DSP_for_PELLIN_PEAK"); }
// The DSP path of channel_setup_DSP_interrupts_and_running (the CW path is built).
void Channel::channel_runDSPPath(int) { pending_called("channel_setup_DSP_interrupts_and_running: DSP path"); }
void Channel::channel_setUpPeakTriggerParams(int, int, int) { pending_called("channel_setUpPeakTriggerParams"); }
void Channel::channel_setUpMeasurentWindows(double, double, int, bool) {
  pending_called("channel_setUpMeasurentWindows");
}
void Channel::CalculateTraceTransitionPoints(int) { pending_called("CalculateTraceTransitionPoints"); }
void Channel::channel_makeSureDSPandFPGAareStopped() { pending_called("channel_makeSureDSPandFPGAareStopped"); }
void Channel::channel_setAutoRangingLevels() { pending_called("channel_setAutoRangingLevels"); }
void Channel::channel_setInternalTrigLevels() { pending_called("channel_setInternalTrigLevels"); }
