#include "src/display/tamselScreens/SystemRemoteInterfacesAutoIpScreen.h"

#include "generated/params/istate_params.h"
#include "generated/fpanel/fpanel.h"

SystemRemoteInterfacesAutoIpScreen::SystemRemoteInterfacesAutoIpScreen(SystemRemoteInterfacesParameters* p) {
  setpData(p);
}

void SystemRemoteInterfacesAutoIpScreen::setpData(SystemRemoteInterfacesParameters* p) {
  pData = p;
  if (p != nullptr) hostNameField.setpData(static_cast<CNoxBaseObj*>(&p->hostName));
}

int SystemRemoteInterfacesAutoIpScreen::layout() {
  CSarvekBaseFormWindow::layout();
  TextualDisplayLayout(titleText, "Network - AutoIP", 75, 6);
  TextualObjDisplayLayout(hostNameField, 15, 100, 31);
  hostNameField.setW(100);
  return 0;
}

int SystemRemoteInterfacesAutoIpScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&hostNameField);
  return setDefaultFormObject();
}

int SystemRemoteInterfacesAutoIpScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &hostNameField;
  return 1;
}

int SystemRemoteInterfacesAutoIpScreen::draw() { return CSarvekBaseFormWindow::draw(); }

void SystemRemoteInterfacesAutoIpScreen::synchronizeParameters() { CSarvekBaseFormWindow::draw(); }

int SystemRemoteInterfacesAutoIpScreen::onEvent(int event) {
  if (pCurrentFormDisplay == &hostNameField)
    return openEditor(IST_lanHostNameStr, &MENU_EditLanName, &AFUN_lanHostNameStr, false);
  return event;
}
