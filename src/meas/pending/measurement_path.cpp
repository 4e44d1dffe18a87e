// Goes when the channel measurement path is built.
#include "src/meas/pending/measurement_path.h"

#include "src/meas/board_nb.h"
#include "src/meas/channel.h"
#include "src/meas/pending/pending.h"

// MeasPath's constructor reads this pointer once, so it has to be set before a channel's path is
// built; otherwise that path starts with a null cwChannel.
cwProcessing* cwStuff = nullptr;

cwProcessing::cwProcessing() { pending_called("cwProcessing"); }

void cwProcessingChannel::setUpTimer(unsigned long) { pending_called("cwProcessingChannel::setUpTimer"); }
void cwProcessingChannel::setRestartCWFilter() { pending_called("cwProcessingChannel::setRestartCWFilter"); }
void cwProcessingChannel::setPellinV2PTable(const void*) {
  pending_called("cwProcessingChannel::setPellinV2PTable");
}

// c must not be null, as its channel number picks the CW channel, the board and the DSP interface.
// Members are initialised in the order the class declares them, so dap has to stay declared ahead
// of dsp, which receives it; the other order would hand over an indeterminate pointer.
MeasPath::MeasPath(Channel* c)
    : channel(c),
      cwChannel(cwStuff != nullptr ? cwStuff->getChannel(c->channel) : nullptr),
      dap(nox_nb::hardwareDap(c->channel)),
      dsp(new nox_nb::dspInterface(dap, c->channel)) {
  pending_called("MeasPath::MeasPath");
}

void MeasPath::EnableMeasInterrupt() { pending_called("MeasPath::EnableMeasInterrupt"); }
void MeasPath::DisableMeasInterrupt() { pending_called("MeasPath::DisableMeasInterrupt"); }
void MeasPath::ClearMaxRadcHold() { pending_called("MeasPath::ClearMaxRadcHold"); }
void MeasPath::ClearOverRange() { pending_called("MeasPath::ClearOverRange"); }
void MeasPath::DisableOverRangeInterrupt() { pending_called("MeasPath::DisableOverRangeInterrupt"); }
void MeasPath::SetSensorRange(sensor_range_t, m_mode_t) { pending_called("MeasPath::SetSensorRange"); }
bool MeasPath::PendingSensorChange() {
  pending_called("MeasPath::PendingSensorChange");
  return false;
}
bool MeasPath::isInternalTrigger() {
  pending_called("MeasPath::isInternalTrigger");
  return false;
}

void MeasPath::EnableSensorChangeInterrupt() { pending_called("MeasPath::EnableSensorChangeInterrupt"); }
void MeasPath::DisableSensorChangeInterrupt() { pending_called("MeasPath::DisableSensorChangeInterrupt"); }

void SensorControl::initialise(sensor*) { pending_called("SensorControl::initialise"); }
void SensorControl::initSensorLatch(int) { pending_called("SensorControl::initSensorLatch"); }
// Remembers the side of 500 MHz last asked for, so isUpwardsOf500MHz() answers with it; before the
// first call it answers false.
void SensorControl::upwardsOf500MHz(bool on) {
  pending_called("SensorControl::upwardsOf500MHz");
  upwards_ = on;
}
