// The "Remote Interfaces" screen: the GPIB address (edited from Select), the USB address, the
// three LAN addressing-method check boxes (Select toggles the focused one) and the running LAN
// settings and status texts.
#pragma once
#include "src/display/tamselScreens/ASystemRemoteInterfacesScreen.h"

class SystemRemoteInterfacesScreen : public ASystemRemoteInterfacesScreen {
 public:
  explicit SystemRemoteInterfacesScreen(SystemRemoteInterfacesParameters* p);
  ~SystemRemoteInterfacesScreen() override = default;

  virtual void setpData(SystemRemoteInterfacesParameters* p);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  // The group frames on the first draw, then the form's draw.
  int draw() override;
  // Select on the GPIB address opens its editor (0); anything else: the event unchanged.
  int onEvent(int event) override;
  // Reloads the collection from the LAN layer, then draws.
  void synchronizeParameters();

  CTextDisplay gpibTitle, usbTitle, networkTitle;
  CTextualObjFormDisplay gpibAddressField;
  CTextualObjDisplay usbAddress;
  CCheckBoxFormDisplay dhcpCheck, autoIpCheck, manualCheck;
  CTextualObjDisplay macAddress, ipAddress, subnetMask, defaultGateway, hostName, domainName, lanStatus,
      networkStatus;
  // GPIB, USB and Network group frames and the separator line; 0 until the first draw.
  INT16 frameTags[4] = {};
};
