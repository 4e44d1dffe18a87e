#include "gui/widgets/eventHandler.h"

#include "gui/widgets/sarvekDisplay.h"

void CEventHandler::setpParentEventHandler(IEventHandler* parent) { pParentEventHandler = parent; }

int CEventHandler::handleEvent(int event) {
  const int result = onEvent(event);
  if (result != 0 && pParentEventHandler != nullptr)
    return pParentEventHandler->handleEvent(result);
  return result;
}

int CFormKeyHandler::onEvent(int event) {
  switch (event) {
    case EV_RIGHT: onNavRightKeyPress(); return 0;
    case EV_LEFT: onNavLeftKeyPress(); return 0;
    case EV_UP: onNavUpKeyPress(); return 0;
    case EV_DOWN: onNavDownKeyPress(); return 0;
    case EV_SELECT: onSelectKeyPress(); return 0;
    default: return event;
  }
}

int CFormKeyHandler::setFocus() {
  if (pCurrentFormDisplay != nullptr && pCurrentFormDisplay != this)
    pCurrentFormDisplay->onLoseFocus();
  pCurrentFormDisplay = this;
  pCurrentEventHandler = this;
  const int accepted = onGetFocus();
  setpParentEventHandler(pCurrentWindow != nullptr ? pCurrentWindow->eventHandler() : nullptr);
  return accepted;
}

int CFormKeyHandler::onNavRightKeyPress() { return onNavKeyPress(DIR_RIGHT); }
int CFormKeyHandler::onNavLeftKeyPress() { return onNavKeyPress(DIR_LEFT); }
int CFormKeyHandler::onNavUpKeyPress() { return onNavKeyPress(DIR_UP); }
int CFormKeyHandler::onNavDownKeyPress() { return onNavKeyPress(DIR_DOWN); }
int CFormKeyHandler::onNavHomeKeyPress() { return onNavKeyPress(DIR_HOME); }

int CFormKeyHandler::onNavKeyPress(int direction) {
  if (direction < 0 || direction >= kDirections) return 0;
  // The links in one direction form a chain that may end in a loop. `slow` trails the walk at
  // half its pace: meeting it again means the walk is going round a loop of refusing items.
  CFormKeyHandler* candidate = neighbours[direction];
  CFormKeyHandler* slow = candidate;
  bool advanceSlow = false;
  while (candidate != nullptr) {
    if (candidate == this) break;
    if (candidate->setFocus() != 0) return 0;
    candidate = candidate->neighbours[direction];
    if (advanceSlow) slow = slow->neighbours[direction];
    advanceSlow = !advanceSlow;
    if (candidate != nullptr && candidate == slow) {
      candidate = this;
      break;
    }
  }
  // Back where it started: this item is offered the focus like every other candidate (also
  // when it still holds it) and keeps it whatever it answers, which ends the walk.
  if (candidate == this) setFocus();
  return 0;
}

void CFormKeyHandler::setRightDisplay(CFormKeyHandler* item) { neighbours[DIR_RIGHT] = item; }
void CFormKeyHandler::setLeftDisplay(CFormKeyHandler* item) { neighbours[DIR_LEFT] = item; }
void CFormKeyHandler::setUpDisplay(CFormKeyHandler* item) { neighbours[DIR_UP] = item; }
void CFormKeyHandler::setDownDisplay(CFormKeyHandler* item) { neighbours[DIR_DOWN] = item; }
void CFormKeyHandler::setHomeDisplay(CFormKeyHandler* item) { neighbours[DIR_HOME] = item; }

void callEventHandler(int event) {
  if (pCurrentEventHandler != nullptr) pCurrentEventHandler->handleEvent(event);
}
