// The "Network - AutoIP" screen: the host name, whose Select opens the name editor.
#pragma once
#include "src/display/tamselScreens/ASystemRemoteInterfacesScreen.h"

class SystemRemoteInterfacesAutoIpScreen : public ASystemRemoteInterfacesScreen {
 public:
  explicit SystemRemoteInterfacesAutoIpScreen(SystemRemoteInterfacesParameters* p);
  ~SystemRemoteInterfacesAutoIpScreen() override = default;

  virtual void setpData(SystemRemoteInterfacesParameters* p);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Select on the host name opens the name editor without remembering the old name (0).
  int onEvent(int event) override;
  void synchronizeParameters();

  CTextualObjFormDisplay hostNameField;
};
