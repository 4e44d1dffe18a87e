// Stand-in of the channel's measurement path, sensor control latch and CW engine until the
// measurement-path work builds them. Every operation does nothing.
#pragma once
#include <cstdint>

#include "src/meas/meastypes.h"

class Channel;
struct sensor;
namespace nox_nb {
class dspInterface;
class DAPAssemblyCtrl;
}

class cwProcessingChannel {
 public:
  void setUpTimer(unsigned long ms);
  void setRestartCWFilter();
  void setPellinV2PTable(const void* table);
  uint32_t processingMode = 0;
};

class cwProcessing {
 public:
  cwProcessing();
  cwProcessingChannel* getChannel(int channel) { return &channels_[channel & 1]; }

 private:
  cwProcessingChannel channels_[2];
};
extern cwProcessing* cwStuff;

class MeasPath {
 public:
  explicit MeasPath(Channel* channel);
  void EnableMeasInterrupt();
  void DisableMeasInterrupt();
  void ClearMaxRadcHold();
  void ClearOverRange();
  void DisableOverRangeInterrupt();
  void SetSensorRange(sensor_range_t range, m_mode_t mode);
  bool PendingSensorChange();
  bool isInternalTrigger();
  void EnableSensorChangeInterrupt();
  void DisableSensorChangeInterrupt();

  uint16_t interruptFlags = 0;          // bit 0: measurement interrupt wanted on the peak path
  float invGainRatio = 0.03212335333f;
  float gainRatio = 31.13f;
  Channel* channel;
  cwProcessingChannel* cwChannel;
  nox_nb::DAPAssemblyCtrl* dap;         // null: no acquisition board
  nox_nb::dspInterface* dsp;
};

class SensorControl {
 public:
  void initialise(sensor* record);
  void initSensorLatch(int mode);
  void upwardsOf500MHz(bool on);
  bool isUpwardsOf500MHz() const { return upwards_; }

 private:
  bool upwards_ = false;
};
