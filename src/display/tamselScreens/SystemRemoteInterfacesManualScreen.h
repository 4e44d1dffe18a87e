// The "Network - Manual" screen: IP address, subnet mask and default gateway, four octet fields
// each in a grid that wraps both ways; Select on an octet opens its editor. The DNS server rows
// are built, bound and placed but not registered, so they are never drawn nor reached.
#pragma once
#include "src/display/tamselScreens/ASystemRemoteInterfacesScreen.h"

class SystemRemoteInterfacesManualScreen : public ASystemRemoteInterfacesScreen {
 public:
  explicit SystemRemoteInterfacesManualScreen(SystemRemoteInterfacesParameters* p);
  ~SystemRemoteInterfacesManualScreen() override = default;

  virtual void setpData(SystemRemoteInterfacesParameters* p);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Select on an octet (or DNS octet) field opens its editor (0); anything else: the event.
  int onEvent(int event) override;
  void synchronizeParameters();
  // 1 when the item is one of the address or DNS octet fields.
  bool isNumericField(const CFormKeyHandler* item) const;

  CTextDisplay optionalText;
  // Rows: IP address, subnet mask, default gateway.
  CTextualObjFormDisplay octetField[3][4];
  CTextualObjFormDisplay dnsField[3][4];
  CTextDisplay dnsNumber[3];

 private:
  struct Editor {
    const CFormKeyHandler* item;
    const Is_IdStruct* istate;
    const Fp2_AFPtr* afun;
  };
  Editor editors_[24] = {};
  bool editorsBuilt_ = false;
};
