// The front-panel interface board: owns the panel driver, brings the display up (LCD supply,
// LVDS link, duty cycle, backlight), reads the panel's information record, runs its self test
// and programs the panel's own firmware as update image 17 (one block holding the whole image).
#pragma once
#include <string>

#include "src/hardware/Hardware.h"
#include "src/hardware/UpdateManager.h"
#include "src/hardware/frontpanel/fpanelDrv.h"

class FrontPanelIfaceAssembly : public Hardware, public UpdateManager {
 public:
  static constexpr int kStatusDriverFailed = 1;
  static constexpr int kStatusSelfTestFailed = 2;
  static constexpr int kStatusReady = 3;
  static constexpr int kImage = 17;

  FrontPanelIfaceAssembly();
  // Leaves the driver and its task alone; only an update's block buffer is released.
  ~FrontPanelIfaceAssembly() override { UpdateDone(false); }

  bool SelfTest() override;
  bool ReadInfo() override;
  bool WriteInfo(std::string values) override;
  bool GetVersionString(std::string& text, long which) override;

  HapCode UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) override;
  HapCode UpdateBlock(long* percentDone) override;
  bool UpdateDone(bool success) override;
  long GetSectorSize() override;

  bool CreateFPDrv();
  FPD GetFPDrvHandle() { return fpanelDrv; }
  int GetHardwareStatus() const { return assemblyStatus; }

 private:
  FPD fpanelDrv = nullptr;
  fpanelInfoRecord infoRecord{};
  bool infoValid = false;
  long blockSize = 0;
  long imageSize = 0;
  bool noStart = false;
  int assemblyStatus = 0;
};
