#include "gui/widgets/formWindow.h"

int CSarvekBaseFormWindow::layout() {
  setFrameColors(0, 0);
  titleText.setpParentWindow(getpParentWindow());
  titleText.setAnchors(CENTER_TOP, CENTER_TOP);
  titleText.setPos(0, 10);
  titleText.setFont(2);
  titleText.setBackground(16);
  titleText.setTextColor(1);
  return 0;
}

int CSarvekBaseFormWindow::registerDisplays() {
  registerDisplay(&panelFrame);
  return registerDisplay(&titleText);
}

int CSarvekBaseFormWindow::registerDisplay(CSarvekBaseDisplay* display) {
  return CSarvekBaseWindow::registerDisplay(display);
}

int CSarvekBaseFormWindow::registerDisplay(CSarvekBaseDisplay* display, IEventHandler* handler) {
  const int result = registerDisplay(display);
  if (handler != nullptr) handler->setpParentEventHandler(eventHandler());
  return result;
}

// The item's display part and its key-handler part.
int CSarvekBaseFormWindow::registerDisplay(CTextualObjFormDisplay* display) {
  return registerDisplay(display, display != nullptr ? static_cast<CFormKeyHandler*>(display)
                                                     : nullptr);
}

int CSarvekBaseFormWindow::registerDisplay(CCheckBoxFormDisplay* display) {
  return registerDisplay(display, display != nullptr ? static_cast<CFormKeyHandler*>(display)
                                                     : nullptr);
}

int CSarvekBaseFormWindow::registerDisplay(CRadioButtonFormDisplay* display) {
  return registerDisplay(display, display != nullptr ? static_cast<CFormKeyHandler*>(display)
                                                     : nullptr);
}

int CSarvekBaseFormWindow::draw() {
  CSarvekBaseWindow::draw();
  return setDefaultFormObject();
}

int CSarvekBaseFormWindow::onGetFocus() { return 1; }

int CSarvekBaseFormWindow::onLoseFocus() { return 0; }
