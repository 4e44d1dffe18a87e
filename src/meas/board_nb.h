// The acquisition board as the channels reach it until the hardware start-up hands boards out:
// the hardware manager hands out none, so each channel sees an absent board that reads idle.
// The DSP command interface and board controls here do nothing.
#pragma once
#include <cstdint>

#include "src/meas/meastypes.h"

namespace nox_nb {

class DAPAssemblyCtrl {
 public:
  bool Run() { return false; }
  void Abort() {}
};

using MeasCompleteCallback = void (*)(void* argument);

class DAPHostToDSPCtrl {
 public:
  // An absent board never reports a finished measurement: nothing is installed.
  void RegisterMeasCompleteClbk(MeasCompleteCallback, void*, MeasCompleteCallback*, void**) {}
};

// The DSP command interface of one channel's board.
class dspInterface {
 public:
  dspInterface(DAPAssemblyCtrl* board, int32_t channel) : board_(board), channel_(channel) {}
  uint8_t continuousCapture = 0;   // first byte: the continuous-capture flag
  uint16_t displayWidth = 0;
  uint16_t displayHeight = 0;
  // 2 is idle; an absent board is always idle.
  int read_processingState() const { return 2; }
  void write_V2P_table(const void* table);
  void write_gainCorrections(float gain, uint32_t g0, uint32_t o0, uint32_t g1, uint32_t o1, bool mode);
  void write_sensorFreqRange(sensor_range_t range);
  void fetchDisplayTraceData(uint16_t width, uint16_t height, long* values, uint32_t* count, uint8_t flag);
  void SetGainOffsetCorr(float scale, uint32_t gain, uint32_t offset);
  DAPAssemblyCtrl* board() const { return board_; }
  DAPHostToDSPCtrl* hostToDsp() { return &hostToDsp_; }

 private:
  DAPAssemblyCtrl* board_;
  int32_t channel_;
  DAPHostToDSPCtrl hostToDsp_;
};

// The channel's board from the hardware manager; null (no board) until the hardware start-up.
inline DAPAssemblyCtrl* hardwareDap(int32_t) { return nullptr; }

}  // namespace nox_nb
