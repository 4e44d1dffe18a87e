/*
 * Binds four-part address fields to a shared parameter object, places them in a grid and turns the
 * focused field into a call of its editor. setpData ties each field to its number object, so an
 * edit or a redraw works on that object and the screen keeps no values of its own. layout sets
 * positions and the focus links, while registerDisplays decides which fields are drawn and puts
 * the focus on the first one. onEvent then finds the focused field in a table that it fills on its
 * first call.
 */
#include "src/display/tamselScreens/SystemRemoteInterfacesManualScreen.h"

#include "generated/params/istate_params.h"
#include "generated/fpanel/fpanel.h"

namespace {

// The columns step by 28 and layout sets a field width of 25, so neighbouring octets keep a gap of
// 3.
constexpr int kColumnX[4] = {111, 139, 167, 195};
// The third row sits 50 below the second instead of 20, which makes room for the caption that
// layout puts at y 81.
constexpr int kRowY[3] = {31, 51, 101};
constexpr int kDnsRowY[3] = {126, 146, 166};

}  // namespace

SystemRemoteInterfacesManualScreen::SystemRemoteInterfacesManualScreen(SystemRemoteInterfacesParameters* p) {
  setpData(p);
}

// Null changes pData alone and leaves the field bindings as they were.
void SystemRemoteInterfacesManualScreen::setpData(SystemRemoteInterfacesParameters* p) {
  pData = p;
  if (p == nullptr) return;
  // This order gives octetField's rows their meaning and must match the first three rows of the
  // tables in onEvent.
  CNoxInt32Obj* rows[3] = {p->ipAddress, p->subnetMask, p->defaultGateway};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      octetField[r][c].setpData(static_cast<CNoxBaseObj*>(&rows[r][c]));
      dnsField[r][c].setpData(static_cast<CNoxBaseObj*>(&p->dnsServer[r][c]));
    }
}

// The focus links add size minus one instead of subtracting, so no index goes below zero: left of
// column 0 is (0 + 3) % 4 = 3, and up from row 0 is (0 + 2) % 3 = 2.
int SystemRemoteInterfacesManualScreen::layout() {
  CSarvekBaseFormWindow::layout();
  TextualDisplayLayout(titleText, "Network - Manual", 70, 6);
  TextualDisplayLayout(optionalText, "The following settings are optional:", 15, 81);
  static const char* const numbers[3] = {"1", "2", "3"};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      TextualObjDisplayLayout(octetField[r][c], 15, kColumnX[c], kRowY[r]);
      octetField[r][c].setW(25);
      TextualObjDisplayLayout(dnsField[r][c], 15, kColumnX[c], kDnsRowY[r]);
      dnsField[r][c].setW(25);
    }
    TextualDisplayLayout(dnsNumber[r], numbers[r], 98, kDnsRowY[r]);
  }
  // Left and right along a row, up and down along a column, wrapping at both ends.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      SetNavLUDR(&octetField[r][c], &octetField[r][(c + 3) % 4], &octetField[(r + 2) % 3][c],
                 &octetField[(r + 1) % 3][c], &octetField[r][(c + 1) % 4]);
  return 0;
}

int SystemRemoteInterfacesManualScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  // Registration follows the screen from top to bottom, so the gateway row waits until the caption
  // has been registered.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) registerDisplay(&octetField[r][c]);
  registerDisplay(&optionalText);
  for (int c = 0; c < 4; ++c) registerDisplay(&octetField[2][c]);
  return setDefaultFormObject();
}

int SystemRemoteInterfacesManualScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &octetField[0][0];
  return 1;
}

int SystemRemoteInterfacesManualScreen::draw() { return CSarvekBaseFormWindow::draw(); }

// A redraw is enough here, because setpData bound the fields to the parameter objects and there is
// no copy to refresh.
void SystemRemoteInterfacesManualScreen::synchronizeParameters() { CSarvekBaseFormWindow::draw(); }

// Compares addresses, so the item must be the field object itself; null gives false.
bool SystemRemoteInterfacesManualScreen::isNumericField(const CFormKeyHandler* item) const {
  if (item == nullptr) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (item == &octetField[r][c] || item == &dnsField[r][c]) return true;
  return false;
}

int SystemRemoteInterfacesManualScreen::onEvent(int event) {
  // Filled once: the istate pointers are copied as they stand at the first event, so they must be
  // set by then, while the afun entries are addresses.
  if (!editorsBuilt_) {
    const Is_IdStruct* const istates[6][4] = {
        {IST_mime_SystemHardkey_comms_lanIP1Address, IST_mime_SystemHardkey_comms_lanIP2Address,
         IST_mime_SystemHardkey_comms_lanIP3Address, IST_mime_SystemHardkey_comms_lanIP4Address},
        {IST_mime_SystemHardkey_comms_subnetMaskIP1Address, IST_mime_SystemHardkey_comms_subnetMaskIP2Address,
         IST_mime_SystemHardkey_comms_subnetMaskIP3Address, IST_mime_SystemHardkey_comms_subnetMaskIP4Address},
        {IST_mime_SystemHardkey_comms_defaultGatewayIP1Address, IST_mime_SystemHardkey_comms_defaultGatewayIP2Address,
         IST_mime_SystemHardkey_comms_defaultGatewayIP3Address, IST_mime_SystemHardkey_comms_defaultGatewayIP4Address},
        {IST_LAN_DNS1_IP_addr1, IST_LAN_DNS1_IP_addr2, IST_LAN_DNS1_IP_addr3, IST_LAN_DNS1_IP_addr4},
        {IST_LAN_DNS2_IP_addr1, IST_LAN_DNS2_IP_addr2, IST_LAN_DNS2_IP_addr3, IST_LAN_DNS2_IP_addr4},
        {IST_LAN_DNS3_IP_addr1, IST_LAN_DNS3_IP_addr2, IST_LAN_DNS3_IP_addr3, IST_LAN_DNS3_IP_addr4}};
    const Fp2_AFPtr* const afuns[6][4] = {
        {&AFUN_mime_SystemHardkey_comms_lanIP1Address, &AFUN_mime_SystemHardkey_comms_lanIP2Address,
         &AFUN_mime_SystemHardkey_comms_lanIP3Address, &AFUN_mime_SystemHardkey_comms_lanIP4Address},
        {&AFUN_mime_SystemHardkey_comms_subnetMaskIP1Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP2Address,
         &AFUN_mime_SystemHardkey_comms_subnetMaskIP3Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP4Address},
        {&AFUN_mime_SystemHardkey_comms_defaultGatewayIP1Address,
         &AFUN_mime_SystemHardkey_comms_defaultGatewayIP2Address,
         &AFUN_mime_SystemHardkey_comms_defaultGatewayIP3Address,
         &AFUN_mime_SystemHardkey_comms_defaultGatewayIP4Address},
        {&AFUN_LAN_DNS1_IP_addr1, &AFUN_LAN_DNS1_IP_addr2, &AFUN_LAN_DNS1_IP_addr3, &AFUN_LAN_DNS1_IP_addr4},
        {&AFUN_LAN_DNS2_IP_addr1, &AFUN_LAN_DNS2_IP_addr2, &AFUN_LAN_DNS2_IP_addr3, &AFUN_LAN_DNS2_IP_addr4},
        {&AFUN_LAN_DNS3_IP_addr1, &AFUN_LAN_DNS3_IP_addr2, &AFUN_LAN_DNS3_IP_addr3, &AFUN_LAN_DNS3_IP_addr4}};
    // Flattens six rows of four into the 24 entries. Row 4, column 2 becomes entry 18 and belongs
    // to dnsField[1][2].
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 4; ++c)
        editors_[r * 4 + c] = {r < 3 ? &octetField[r][c] : &dnsField[r - 3][c], istates[r][c], afuns[r][c]};
    editorsBuilt_ = true;
  }
  // The focused field alone selects the entry; the event value matters just as the result when no
  // entry matches.
  for (const Editor& e : editors_)
    if (pCurrentFormDisplay == e.item) return openEditor(e.istate, &MENU_enterCancelTerminationMenu, e.afun);
  return event;
}
