// The base of assemblies on the processor's PCI bus: finds one instance of a device by vendor
// and device id, maps its BARs to processor addresses and manages its interrupt line (26..29,
// the processor's IRQ1..IRQ4 wired to PCI INTA#..INTD#). Console messages go to standard output.
#pragma once
#include "platform/vxtypes.h"
#include "src/hardware/Hardware.h"

class PCIHardware : public Hardware {
 public:
  enum BaseAddressRegister { BAR0 = 0, BAR1, BAR2, BAR3, BAR4, BAR5 };

  struct PCIBARConfig {
    UINT32 address;  // PCI address to program
    int space;       // 0 memory, 1 I/O
  };

  // A device the platform's auto-configuration set up.
  PCIHardware(unsigned short vendorId, unsigned short deviceId, long instance);
  // A device whose BARs this object programs itself.
  PCIHardware(unsigned short vendorId, unsigned short deviceId, const PCIBARConfig* config,
              unsigned char barCount, long instance);

  bool ShowInfo() override;
  bool WriteInfo(std::string values) override;

  void InitInstance();
  bool FindHardware(long instance);
  bool GetHardwarePresent() const { return present_; }
  bool Initialise() { return true; }
  // false for a board that was not found, or a BAR outside 0-5 or outside the bridge windows.
  bool MapBAR(BaseAddressRegister bar);
  // The BAR's processor address; 0xFFFFFFFF when not mapped.
  UINT32 GetPLBAddress(BaseAddressRegister bar) const;
  bool Configure(const PCIBARConfig* config, unsigned char barCount, long instance);

  // Reads the line register; false (line left at 0xFF) for a board that was not found.
  bool GetInterruptLine();
  bool AddInterruptHandler(VOIDFUNCPTR routine, int argument);
  bool EnableInterrupt();
  bool DisableInterrupt();
  bool ClearInterrupt();

  unsigned short GetBusNo() const { return busNo_; }
  unsigned short GetDeviceNo() const { return deviceNo_; }
  unsigned short GetFunctionNo() const { return funcNo_; }
  unsigned char GetInterruptLineValue() const { return interruptLine_; }
  unsigned char GetRevisionId() const { return revisionId_; }

 protected:
  struct BarEntry {
    UINT32 mapped;
    UINT32 pciAddress;
    UINT32 localAddress;
  };

 private:
  void ReadRevisionId();

  bool configuredByPlatform_;
  unsigned short busNo_ = 0;
  unsigned short deviceNo_ = 0;
  unsigned short funcNo_ = 0;
  unsigned short vendorId_;
  unsigned short deviceId_;
  long instance_;
  BarEntry bars_[6];
  unsigned char interruptLine_ = 0xFF;
  unsigned char revisionId_ = 0;
  bool present_ = false;
};
