/*
 * Keeps a window's displays in one fixed list and marks the keyboard focus with a frame node.
 * open() has registerDisplays() fill the list, the drawing calls then walk it past free entries,
 * and close() empties it for the next open(). Focus changes go through setFocus(), which updates
 * the shared current-object globals around the virtual onLoseFocus() and onGetFocus(). The base
 * versions of those two destroy and redraw the frame, so a copy of frameTag does not outlive a
 * focus change or a draw().
 */
#include "gui/widgets/sarvekDisplay.h"

#include "framework/logging.h"
#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/dsGraph.h"

CSarvekBaseWindow* pCurrentWindow = nullptr;
CFormKeyHandler* pCurrentFormDisplay = nullptr;
CSarvekPopupEnumObjDialog* pCurrentEnumPopup = nullptr;
CSimpleStringObj* pCurrentStringObj = nullptr;
IEventHandler* pCurrentEventHandler = nullptr;

bool isCurrentWindow(CSarvekBaseWindow* window) { return window == pCurrentWindow; }

// ---- CSarvekBaseDisplay

void CSarvekBaseDisplay::setpParentWindow(INT16* parent) { pParentWindow = parent; }
INT16* CSarvekBaseDisplay::getpParentWindow() { return pParentWindow; }
INT16 CSarvekBaseDisplay::getParentWindow() { return pParentWindow != nullptr ? *pParentWindow : 0; }
bool CSarvekBaseDisplay::isParentValid() { return pParentWindow != nullptr && *pParentWindow != 0; }
void CSarvekBaseDisplay::update(ISubject*) { reDraw(); }

// ---- CSarvekBaseWindow

int CSarvekBaseWindow::open() {
  layout();
  int result = registerDisplays();
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) result = d->open();
  return result;
}

int CSarvekBaseWindow::registerDisplay(CSarvekBaseDisplay* display) {
  if (display == nullptr) return 0;
  for (CSarvekBaseDisplay*& entry : displays) {
    // The list fills from the front and close() clears it whole, so the first free entry also
    // proves that the display is not further on.
    if (entry == nullptr || entry == display) {
      entry = display;
      display->setpParentWindow(getpParentWindow());
      return 1;
    }
  }
  corvid1_printf(1, "CSarvekBaseWindow::registerDisplay(): list of %d displays full, display not "
                 "registered\n", kMaxDisplays);
  return 0;
}

void CSarvekBaseWindow::setBackground(INT16 colour) { backgroundColor = colour; }

void CSarvekBaseWindow::setFrameColors(INT16 focusColour, INT16 unfocusColour) {
  focusFrameColor = focusColour;
  unfocusFrameColor = unfocusColour;
}

int CSarvekBaseWindow::draw() {
  int result = ds::background(frameTag, backgroundColor);
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) result = d->draw();
  if (isCurrentWindow(this))
    onGetFocus();
  else
    onLoseFocus();
  return result;
}

int CSarvekBaseWindow::reDraw() {
  int result = 0;
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) result = d->reDraw();
  return result;
}

int CSarvekBaseWindow::close() {
  int result = destroyObject(frameTag);
  frameTag = 0;
  for (CSarvekBaseDisplay*& d : displays) {
    if (d == nullptr) continue;
    result = d->close();
    d = nullptr;
  }
  return result;
}

int CSarvekBaseWindow::hide() {
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) d->hide();
  return ds::hide(frameTag);
}

int CSarvekBaseWindow::show() {
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) d->show();
  return tamsel::show(frameTag);
}

int CSarvekBaseWindow::raise() {
  dsRaise(getParentWindow());
  dsRaise(frameTag);
  // Displays come after the frame because each raise moves its node to the end of the drawing
  // order: raised last, they lie above the frame.
  for (CSarvekBaseDisplay* d : displays)
    if (d != nullptr) d->raise();
  return tamsel::show(frameTag);
}

int CSarvekBaseWindow::onEvent(int event) { return event; }

int CSarvekBaseWindow::setFocus() {
  // The old window has to lose the focus before the assignment below: the base onLoseFocus() sets
  // pCurrentWindow to null and would wipe out the new pointer.
  if (pCurrentWindow != nullptr) pCurrentWindow->onLoseFocus();
  pCurrentWindow = this;
  pCurrentEventHandler = eventHandler();
  onGetFocus();
  return 1;
}

void CSarvekBaseWindow::remakeFrame(INT16 width, INT16 colour) {
  destroyObject(frameTag);
  frameTag = 0;
  // Without a parent tag the old frame is gone already and frameTag stays 0.
  if (!isParentValid()) return;
  frameTag = drawVarFrame(getParentWindow(), width);
  ds::pen(frameTag, colour);
}

int CSarvekBaseWindow::onGetFocus() {
  remakeFrame(3, focusFrameColor);
  raise();
  return 1;
}

int CSarvekBaseWindow::onLoseFocus() {
  remakeFrame(1, unfocusFrameColor);
  pCurrentWindow = nullptr;
  return 0;
}
