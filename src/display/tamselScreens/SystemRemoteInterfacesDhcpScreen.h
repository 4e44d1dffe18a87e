// The "Network - DHCP" screen: the host name and the domain name, whose Select opens the name
// editor. The DNS server rows and the "DNS: manual setup" check box are built, bound and placed
// but not registered, so they are never drawn; the manual-DNS flag only recolours them and
// links no drawn field to them.
#pragma once
#include "src/display/tamselScreens/ASystemRemoteInterfacesScreen.h"

class SystemRemoteInterfacesDhcpScreen : public ASystemRemoteInterfacesScreen {
 public:
  explicit SystemRemoteInterfacesDhcpScreen(SystemRemoteInterfacesParameters* p);
  ~SystemRemoteInterfacesDhcpScreen() override = default;

  virtual void setpData(SystemRemoteInterfacesParameters* p);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Select on the host name, the domain name or a DNS octet opens its editor (0); anything
  // else: the event unchanged.
  int onEvent(int event) override;
  void synchronizeParameters();

  // The DNS fields active (on) or greyed, the number texts likewise; then the screen redrawn
  // while one of its fields has the focus, that field kept.
  void updateDnsManualSetup(bool on);
  void ChangeFormContextColor(CTextualObjFormDisplay* field, bool on);
  void ChangeFormColor(CTextualObjFormDisplay* field, short textColour, short background);

  CTextDisplay optionalText;
  CTextualObjFormDisplay hostNameField;
  CTextualObjFormDisplay domainNameField;
  CCheckBoxFormDisplay dnsManualCheck;
  CTextualObjFormDisplay dnsField[3][4];
  CTextDisplay dnsNumber[3];

 private:
  void recolourDns(bool on);
  struct Editor {
    const CFormKeyHandler* item;
    const Is_IdStruct* istate;
    const Fp2_AFPtr* afun;
  };
  Editor editors_[12] = {};
  bool editorsBuilt_ = false;
};
