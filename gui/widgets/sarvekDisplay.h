// Displays and windows: the bases on which every widget stands, and the current-object globals.
//
// A display draws into one display-list window that it does not own: its owner hands it a
// pointer to the short holding that window's tag, and the display reads the tag through the
// pointer each time it draws, so a window destroyed and made again is picked up. Displays keep
// the tags of the nodes they own: draw() makes them afresh, reDraw() updates them in place where
// it can, close() destroys them; destructors release no nodes.
//
// A window (CSarvekBaseWindow) groups up to kMaxDisplays displays that open, draw, hide, show
// and raise together, and marks the keyboard focus with a frame along the inside edge of its
// display-list window: 3 pixels in focusFrameColor while it is pCurrentWindow, 1 pixel in
// unfocusFrameColor otherwise. A display that does not fit the full list is refused (logged).
//
// Everything runs in the caller's task; node operations take the display-list lock themselves.
#pragma once
#include "gui/objects/subject.h"
#include "gui/widgets/eventHandler.h"
#include "src/display/sarvek/display.h"

class IDisplay {
 public:
  // The int results pass on the last node operation's result and mean nothing to callers.
  virtual int draw() = 0;
  virtual int reDraw() = 0;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual int hide() = 0;
  virtual int show() = 0;
  virtual int raise() = 0;

 protected:
  ~IDisplay() = default;
};

// A display that redraws itself (reDraw) when a subject it is attached to notifies. Derived
// classes attach in open() and detach in close().
class CSarvekBaseDisplay : public IDisplay, public CSimpleObserver {
 public:
  virtual void setpParentWindow(INT16* parent);
  virtual INT16* getpParentWindow();
  // The tag the parent pointer refers to; 0 without a pointer.
  virtual INT16 getParentWindow();
  // A parent pointer that refers to a non-zero tag.
  virtual bool isParentValid();
  void update(ISubject* subject) override;
  ~CSarvekBaseDisplay() override = default;

 protected:
  INT16* pParentWindow = nullptr;
};

class IWindow {
 public:
  virtual int open() = 0;
  // 1 when the display is in the list afterwards, 0 when the list was full.
  virtual int registerDisplay(CSarvekBaseDisplay* display) = 0;
  virtual int registerDisplays() = 0;
  virtual int layout() = 0;
  virtual void setBackground(INT16 colour) = 0;
  virtual void setFrameColors(INT16 focusColour, INT16 unfocusColour) = 0;

 protected:
  ~IWindow() = default;
};

class CSarvekBaseWindow : public IWindow, public CSarvekBaseDisplay, public CEventHandler {
 public:
  static constexpr int kMaxDisplays = 64;

  // ---- IWindow ----
  // layout(), registerDisplays(), then open() of every display in list order.
  int open() override;
  // Takes the first entry that is free or already holds the display (a display registered twice
  // keeps one entry) and gives it the window's parent pointer.
  int registerDisplay(CSarvekBaseDisplay* display) override;
  // Store only; the next draw() applies them.
  void setBackground(INT16 colour) override;
  void setFrameColors(INT16 focusColour, INT16 unfocusColour) override;

  // ---- IDisplay ----
  // Background of the frame node, every display's draw(), then the focus frame.
  int draw() override;
  int reDraw() override;
  // Destroys the frame, closes every display and empties the list.
  int close() override;
  int hide() override;
  int show() override;
  // The parent window, the frame and every display to the top; the frame shown.
  int raise() override;

  // ---- events and focus ----
  // A plain window consumes no event.
  int onEvent(int event) override;
  // The current window loses the focus (also when it is this one); this one becomes current.
  int setFocus() override;
  // A fresh 3-pixel frame, then raise(). Returns 1.
  int onGetFocus() override;
  // A fresh 1-pixel frame; pCurrentWindow becomes null.
  int onLoseFocus() override;

  // The event-handler part, as the focus globals hold it.
  IEventHandler* eventHandler() { return static_cast<CEventHandler*>(this); }
  ~CSarvekBaseWindow() override = default;

 protected:
  INT16 frameTag = 0;
  CSarvekBaseDisplay* displays[kMaxDisplays] = {};
  INT16 backgroundColor = 16;
  INT16 focusFrameColor = 21;
  INT16 unfocusFrameColor = 8;

 private:
  // Destroys the frame node and draws it anew along the parent window's edge.
  void remakeFrame(INT16 width, INT16 colour);
};

class CSarvekPopupEnumObjDialog;
class CSimpleStringObj;

// The current objects, null at start; plain words read and written without a lock.
extern CSarvekBaseWindow* pCurrentWindow;
extern CFormKeyHandler* pCurrentFormDisplay;
extern CSarvekPopupEnumObjDialog* pCurrentEnumPopup;
extern CSimpleStringObj* pCurrentStringObj;
extern IEventHandler* pCurrentEventHandler;

bool isCurrentWindow(CSarvekBaseWindow* window);
