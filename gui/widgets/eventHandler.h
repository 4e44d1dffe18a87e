// Key events and focus of the widget toolkit.
//
// An event is a signed 32-bit code; an operation that handles one returns 0 when it consumed it
// and the code (non-zero) when it did not, so the code can travel on to a parent handler. Form
// items give the codes 3 right, 4 left, 5 up, 6 down and 7 select a meaning; every other code
// passes through them.
//
// Form items (CFormKeyHandler) are linked to neighbours per direction (0 right, 1 left, 2 up,
// 3 down, 4 home). A navigation key walks the links until an item accepts the focus; items
// refuse while their bound object is disabled. The walk always ends: when it comes back round
// to the item it started from (an item linked to itself included), or runs into a loop of
// refusing items that does not contain that item, the starting item takes the focus again.
//
// No locks: the focus pointers (sarvekDisplay.h) are plain words used by the front-panel and
// the display task, as every caller of these classes expects.
#pragma once

class IEventHandler {
 public:
  virtual int onEvent(int event) = 0;
  virtual void setpParentEventHandler(IEventHandler* parent) = 0;
  // onEvent, then the parent chain for an event that was not consumed.
  virtual int handleEvent(int event) = 0;
  // Non-zero when the handler accepted the focus.
  virtual int setFocus() = 0;
  virtual int onGetFocus() = 0;
  virtual int onLoseFocus() = 0;

 protected:
  ~IEventHandler() = default;
};

class CEventHandler : public IEventHandler {
 public:
  void setpParentEventHandler(IEventHandler* parent) override;
  // The parent sees the result of onEvent when that is non-zero; the last result comes back.
  int handleEvent(int event) override;
  virtual ~CEventHandler() = default;

 protected:
  IEventHandler* pParentEventHandler = nullptr;
};

// Event codes and neighbour directions.
enum FormEvent : int { EV_RIGHT = 3, EV_LEFT = 4, EV_UP = 5, EV_DOWN = 6, EV_SELECT = 7 };
enum FormDirection : int { DIR_RIGHT = 0, DIR_LEFT = 1, DIR_UP = 2, DIR_DOWN = 3, DIR_HOME = 4 };

class CFormKeyHandler : public CEventHandler {
 public:
  static constexpr int kDirections = 5;

  // 3 to 6 call the matching navigation key, 7 the select key; each gives 0. Other codes come
  // back unchanged and call nothing.
  int onEvent(int event) override;
  // Takes the focus from the current form item (whose onLoseFocus runs unless it is this one),
  // becomes pCurrentFormDisplay and pCurrentEventHandler also when onGetFocus refuses, and takes
  // the current window as parent handler. Returns onGetFocus's result.
  int setFocus() override;

  virtual int onNavRightKeyPress();
  virtual int onNavLeftKeyPress();
  virtual int onNavUpKeyPress();
  virtual int onNavDownKeyPress();
  virtual int onNavHomeKeyPress();
  virtual int onSelectKeyPress() = 0;
  // The focus walk in one direction (see the file comment); a direction without a neighbour
  // changes nothing. Returns 0.
  virtual int onNavKeyPress(int direction);

  virtual void setRightDisplay(CFormKeyHandler* item);
  virtual void setLeftDisplay(CFormKeyHandler* item);
  virtual void setUpDisplay(CFormKeyHandler* item);
  virtual void setDownDisplay(CFormKeyHandler* item);
  virtual void setHomeDisplay(CFormKeyHandler* item);

 protected:
  CFormKeyHandler* neighbours[kDirections] = {};
  // 1 while the item shows the focus; kept by the items' onGetFocus and onLoseFocus.
  int hasFocus = 0;
};

// Hands the event to the handler that took the focus last (pCurrentEventHandler); nothing when
// there is none. The result is dropped.
void callEventHandler(int event);
