// The internal power reference: its output and front-panel LED. One instance (`calibrator`),
// created at start-up and never freed. No lock: callers are serialised by the channel
// calibration lock or only toggle the state.
#pragma once
#include <atomic>
#include <cstdint>

struct fpanelDrv;
class MotherboardAssembly;

class CalibratorInst {
 public:
  CalibratorInst();
  CalibratorInst(const CalibratorInst&) = delete;
  CalibratorInst& operator=(const CalibratorInst&) = delete;

  // Register 0xFFFF and LED on; without a motherboard only the state changes.
  void on();
  void off();
  // Applies IST_outp_rosc_state: exactly 1 switches on.
  void initialise();

  std::atomic<bool> isOn{false};
  fpanelDrv* fpDrv = nullptr;
  MotherboardAssembly* motherboard = nullptr;
  uint8_t ledCode = 'A';

 private:
  void apply(bool on);
};

extern CalibratorInst* calibrator;
// The root task's step: creates `calibrator` once.
void calibrator_startUp();
