// Trigger routing on the motherboard: the acquisition boards' trigger input, the trigger output
// source, the calibration-line drive, the trigger input termination, the trigger source and edge,
// the output synchronisation, chop and external-trigger synchronisation, and the CW trigger
// status. Each setter is a read-modify-write of a write-only shadow; callers on different tasks
// must not change fields of one register at the same moment.
#pragma once
#include <memory>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"

class MotherboardTriggerControl {
 public:
  // The FPGA base (0x40000000). Brings the routing to its power-up state.
  explicit MotherboardTriggerControl(UINT32 base);
  virtual ~MotherboardTriggerControl();
  MotherboardTriggerControl(const MotherboardTriggerControl&) = delete;
  MotherboardTriggerControl& operator=(const MotherboardTriggerControl&) = delete;

  // Selectors: the caller's codes map to field values; unknown codes take the default.
  void calDacTrigDacSel(long mode);
  void trigSelect(long source);
  void trigOutSelect(UINT16 source);
  void MADTrigInSelect(long input);
  // Writes and logs only when the field changes.
  void trigOutSync(UINT16 mode);

  long getTrigSelect();
  UINT16 getTrigOutSelect();
  long getMADTrigInSelect();
  bool get50OhmTrigInputImpedence();
  bool getCWTrigStatus();  // a live hardware read

  void enable50OhmTrigInputImpedence(bool on);
  void setEdge(UINT8 edge);
  void trigChSyncSelect(UINT16 select);
  void enableChopSync(UINT8 on);
  void enablePeakCwExtTrigSync(UINT8 on);
  void toggleTrigOut();

 private:
  using Field = MaskedAddressHandle<UINT16>;
  static UINT16 get(Field& f);

  std::unique_ptr<MemMapAddress> configAddr_, statusAddr_, syncAddr_;
  std::unique_ptr<Field> madTrigIn_, trigOut_, calDrive_, term50_, source_, configPulse_, edge_;
  std::unique_ptr<Field> cwTrigStatus_;
  std::unique_ptr<Field> outSync_, chSync_, outToggle_, chopSync_, extTrigSync_;
};
