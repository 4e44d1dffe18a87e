#include "src/display/tamselScreens/SystemRemoteInterfacesDhcpScreen.h"

#include "generated/params/istate_params.h"
#include "generated/fpanel/fpanel.h"

namespace {

constexpr int kColumnX[4] = {111, 139, 167, 195};
constexpr int kDnsRowY[3] = {131, 151, 171};

}  // namespace

SystemRemoteInterfacesDhcpScreen::SystemRemoteInterfacesDhcpScreen(SystemRemoteInterfacesParameters* p) {
  setpData(p);
}

void SystemRemoteInterfacesDhcpScreen::setpData(SystemRemoteInterfacesParameters* p) {
  pData = p;
  if (p == nullptr) return;
  hostNameField.setpData(static_cast<CNoxBaseObj*>(&p->hostName));
  domainNameField.setpData(static_cast<CNoxBaseObj*>(&p->domainName));
  dnsManualCheck.setpData(&p->dnsManualSetup, &p->dnsManualSetup);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) dnsField[r][c].setpData(static_cast<CNoxBaseObj*>(&p->dnsServer[r][c]));
}

int SystemRemoteInterfacesDhcpScreen::layout() {
  CSarvekBaseFormWindow::layout();
  TextualDisplayLayout(titleText, "Network - DHCP", 75, 6);
  TextualDisplayLayout(optionalText, "All of these settings are optional", 15, 31);
  TextualObjDisplayLayout(hostNameField, 15, 100, 56);
  hostNameField.setW(100);
  TextualObjDisplayLayout(domainNameField, 15, 100, 81);
  domainNameField.setW(130);
  CheckBoxFormDisplayLayout(&dnsManualCheck, 15, 121, 111);
  static const char* const numbers[3] = {"1", "2", "3"};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      TextualObjDisplayLayout(dnsField[r][c], 15, kColumnX[c], kDnsRowY[r]);
      dnsField[r][c].setW(25);
    }
    TextualDisplayLayout(dnsNumber[r], numbers[r], 98, kDnsRowY[r]);
  }
  SetNavLUDR(&hostNameField, &hostNameField, &hostNameField, &domainNameField, &hostNameField);
  SetNavLUDR(&domainNameField, &domainNameField, &hostNameField, &hostNameField, &domainNameField);
  recolourDns(pData != nullptr && pData->DnsManualSetupIsSet());
  return 0;
}

int SystemRemoteInterfacesDhcpScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&optionalText);
  registerDisplay(&hostNameField);
  registerDisplay(&domainNameField);
  return setDefaultFormObject();
}

int SystemRemoteInterfacesDhcpScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &hostNameField;
  return 1;
}

int SystemRemoteInterfacesDhcpScreen::draw() { return CSarvekBaseFormWindow::draw(); }

void SystemRemoteInterfacesDhcpScreen::synchronizeParameters() { CSarvekBaseFormWindow::draw(); }

// The DNS widgets are not registered: no drawn field is linked to them, so the focus never
// reaches a widget that is not on the screen.
void SystemRemoteInterfacesDhcpScreen::recolourDns(bool on) {
  for (auto& row : dnsField)
    for (CTextualObjFormDisplay& f : row) ChangeFormContextColor(&f, on);
  for (CTextDisplay& n : dnsNumber) {
    n.setTextColor(on ? 1 : 9);
    n.draw();
  }
}

void SystemRemoteInterfacesDhcpScreen::updateDnsManualSetup(bool on) {
  recolourDns(on);
  // Redrawn only while one of its fields has the focus, and that field kept: a change made
  // while the screen is hidden or another one is in use must not name a field of this one.
  CFormKeyHandler* focused = pCurrentFormDisplay;
  if (!isCurrentWindow(this) || (focused != &hostNameField && focused != &domainNameField)) return;
  CSarvekBaseFormWindow::draw();
  pCurrentFormDisplay = focused;
}

void SystemRemoteInterfacesDhcpScreen::ChangeFormContextColor(CTextualObjFormDisplay* field, bool on) {
  if (on)
    ChangeFormColor(field, 1, 8);
  else
    ChangeFormColor(field, 9, 16);
}

void SystemRemoteInterfacesDhcpScreen::ChangeFormColor(CTextualObjFormDisplay* field, short textColour,
                                                       short background) {
  field->labelText.setTextColor(textColour);
  field->valueText.setTextColor(textColour);
  field->setLoBackgroundPen(background);
  field->valueText.setBackground(background);
  field->fieldFrame.setBackground(background);
  field->draw();
}

int SystemRemoteInterfacesDhcpScreen::onEvent(int event) {
  if (pCurrentFormDisplay == &hostNameField)
    return openEditor(IST_lanHostNameStr, &MENU_EditLanName, &AFUN_lanHostNameStr);
  if (pCurrentFormDisplay == &domainNameField)
    return openEditor(IST_lanDomainNameStr, &MENU_EditLanName, &AFUN_lanDomainNameStr);
  if (!editorsBuilt_) {
    const Is_IdStruct* const istates[3][4] = {
        {IST_LAN_DNS1_IP_addr1, IST_LAN_DNS1_IP_addr2, IST_LAN_DNS1_IP_addr3, IST_LAN_DNS1_IP_addr4},
        {IST_LAN_DNS2_IP_addr1, IST_LAN_DNS2_IP_addr2, IST_LAN_DNS2_IP_addr3, IST_LAN_DNS2_IP_addr4},
        {IST_LAN_DNS3_IP_addr1, IST_LAN_DNS3_IP_addr2, IST_LAN_DNS3_IP_addr3, IST_LAN_DNS3_IP_addr4}};
    const Fp2_AFPtr* const afuns[3][4] = {
        {&AFUN_LAN_DNS1_IP_addr1, &AFUN_LAN_DNS1_IP_addr2, &AFUN_LAN_DNS1_IP_addr3, &AFUN_LAN_DNS1_IP_addr4},
        {&AFUN_LAN_DNS2_IP_addr1, &AFUN_LAN_DNS2_IP_addr2, &AFUN_LAN_DNS2_IP_addr3, &AFUN_LAN_DNS2_IP_addr4},
        {&AFUN_LAN_DNS3_IP_addr1, &AFUN_LAN_DNS3_IP_addr2, &AFUN_LAN_DNS3_IP_addr3, &AFUN_LAN_DNS3_IP_addr4}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) editors_[r * 4 + c] = {&dnsField[r][c], istates[r][c], afuns[r][c]};
    editorsBuilt_ = true;
  }
  for (const Editor& e : editors_)
    if (pCurrentFormDisplay == e.item) return openEditor(e.istate, &MENU_enterCancelTerminationMenu, e.afun);
  return event;
}
