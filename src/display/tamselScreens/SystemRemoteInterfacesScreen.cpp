/*
 * Builds the main remote-interfaces form: binds its fields to the parameter collection, places
 * them, chains the focus between the four selectable items and adds the group frames. setpData
 * hands the fields pointers into the collection, which must therefore outlive the screen. layout
 * sets positions and navigation, registerDisplays attaches the fields to the form and picks the
 * first focus, and draw adds the lines once before the form draws itself.
 */
#include "src/display/tamselScreens/SystemRemoteInterfacesScreen.h"

#include "generated/params/istate_params.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "generated/fpanel/fpanel.h"

namespace {

// The group frames, their top lines open for the group titles, and the separator.
const DsPoint gpibFrame[] = {{7, 20}, {3, 20}, {3, 45}, {92, 45}, {92, 20}, {91, 20}};
// The path starts at x 101, runs left, down, right and up, and ends at x 182; the gap between 101
// and 182 holds the title placed at x 105.
const DsPoint usbFrame[] = {{101, 20}, {96, 20}, {96, 45}, {232, 45}, {232, 20}, {182, 20}};
const DsPoint networkFrame[] = {{8, 54}, {3, 54}, {3, 207}, {232, 207}, {232, 54}, {55, 54}};
// Lies between the check boxes at y 62 and the first text row at y 79.
const DsPoint separator[] = {{3, 77}, {232, 77}};

}  // namespace

SystemRemoteInterfacesScreen::SystemRemoteInterfacesScreen(SystemRemoteInterfacesParameters* p) {
  setpData(p);
}

// A null p is stored, but the fields keep their earlier binding; synchronizeParameters then skips
// the reload.
void SystemRemoteInterfacesScreen::setpData(SystemRemoteInterfacesParameters* p) {
  pData = p;
  if (p == nullptr) return;
  gpibAddressField.setpData(static_cast<CNoxBaseObj*>(&p->gpibAddress));
  usbAddress.setpData(&p->usbAddressStr);
  dhcpCheck.setpData(&p->dhcp, &p->dhcp);
  autoIpCheck.setpData(&p->autoIp, &p->autoIp);
  manualCheck.setpData(&p->manual, &p->manual);
  macAddress.setpData(&p->macAddressStr);
  ipAddress.setpData(&p->ipAddressStr);
  subnetMask.setpData(&p->subnetMaskStr);
  defaultGateway.setpData(&p->defaultGatewayStr);
  hostName.setpData(&p->hostNameStr);
  domainName.setpData(&p->domainNameStr);
  lanStatus.setpData(&p->lanStatusStr);
  networkStatus.setpData(&p->networkStatusStr);
}

int SystemRemoteInterfacesScreen::layout() {
  CSarvekBaseFormWindow::layout();
  TextualDisplayLayout(titleText, "Remote Interfaces", 70, 2);
  TextualDisplayLayout(gpibTitle, "GPIB (IEEE-488)", 9, 15);
  TextualObjDisplayLayout(gpibAddressField, 10, 68, 28);
  TextualDisplayLayout(usbTitle, "USB address", 105, 15);
  TextualObjDisplayLayout(usbAddress, 100, 100, 28);
  TextualDisplayLayout(networkTitle, "Network", 10, 49);
  CheckBoxFormDisplayLayout(&dhcpCheck, 10, 45, 62);
  CheckBoxFormDisplayLayout(&autoIpCheck, 80, 120, 62);
  CheckBoxFormDisplayLayout(&manualCheck, 160, 205, 62);
  // The rows are 13 apart from 79 to 144; the status lines at 183 and 196 still fit in the frame,
  // which ends at 207.
  struct Row {
    CTextualObjDisplay* text;
    int y;
  } rows[] = {{&macAddress, 79},      {&ipAddress, 92},  {&subnetMask, 105}, {&defaultGateway, 118},
              {&hostName, 131},       {&domainName, 144}, {&lanStatus, 183}, {&networkStatus, 196}};
  for (const Row& r : rows) TextualObjDisplayLayout(*r.text, 8, 100, r.y);

  // The check boxes form a ring from left to right; up or down from each leads to the GPIB
  // address, and from there to the DHCP box.
  SetNavLUDR(&gpibAddressField, &gpibAddressField, &dhcpCheck, &dhcpCheck, &gpibAddressField);
  SetNavLUDR(&dhcpCheck, &manualCheck, &gpibAddressField, &gpibAddressField, &autoIpCheck);
  SetNavLUDR(&autoIpCheck, &dhcpCheck, &gpibAddressField, &gpibAddressField, &manualCheck);
  SetNavLUDR(&manualCheck, &autoIpCheck, &gpibAddressField, &gpibAddressField, &dhcpCheck);
  return 0;
}

int SystemRemoteInterfacesScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&gpibTitle);
  registerDisplay(&gpibAddressField);
  registerDisplay(&usbTitle);
  registerDisplay(&usbAddress);
  registerDisplay(&networkTitle);
  registerDisplay(&dhcpCheck);
  registerDisplay(&autoIpCheck);
  registerDisplay(&manualCheck);
  for (CTextualObjDisplay* d : {&macAddress, &ipAddress, &subnetMask, &defaultGateway, &hostName, &domainName,
                                &networkStatus, &lanStatus})
    registerDisplay(d);
  return setDefaultFormObject();
}

int SystemRemoteInterfacesScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &gpibAddressField;
  return 1;
}

int SystemRemoteInterfacesScreen::draw() {
  // The first tag stands for all four lines. Without a parent window it stays 0, so a later draw
  // tries again.
  if (frameTags[0] == 0 && parentWindow != 0) {
    const struct {
      const DsPoint* points;
      short count;
    } lines[] = {{gpibFrame, 6}, {usbFrame, 6}, {networkFrame, 6}, {separator, 2}};
    for (int i = 0; i < 4; ++i) {
      frameTags[i] = drawLines(parentWindow, lines[i].points, lines[i].count);
      sarvek_pen(frameTags[i], 9);
    }
  }
  return CSarvekBaseFormWindow::draw();
}

int SystemRemoteInterfacesScreen::onEvent(int event) {
  if (pCurrentFormDisplay == &gpibAddressField)
    return openEditor(IST_qxibAddress, &MENU_enterCancelTerminationMenu, &AFUN_getAddress);
  return event;
}

void SystemRemoteInterfacesScreen::synchronizeParameters() {
  if (pData != nullptr) pData->Preset();
  // Goes straight to the base draw, so the frames are left to this class's own draw.
  CSarvekBaseFormWindow::draw();
}
