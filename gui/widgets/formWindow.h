// Form windows: the base of every form screen. A window with a title text, a bevelled panel and
// form items that take the focus in turn.
//
// A screen derives from it and supplies layout (calling this layout first, then placing the
// title, the panel and its items and linking them for navigation), registerDisplays (this one
// first, so panel and title lie beneath the items) and setDefaultFormObject (the focus to the
// first item). Drawing ends with setDefaultFormObject, so a drawn form has its default item
// focused. A form window shows no focus frame of its own and keeps pCurrentWindow when it loses
// the focus.
#pragma once
#include "gui/widgets/checkBox.h"
#include "gui/widgets/textualObj.h"

class CSarvekBaseFormWindow : public CSarvekBaseWindow {
 public:
  // Frame colours 0 and 0; the title centred at the top, 10 pixels down, font 2, on 16 in 1.
  int layout() override;
  // The panel, then the title.
  int registerDisplays() override;
  int registerDisplay(CSarvekBaseDisplay* display) override;
  // Registers the display, then makes this window the parent handler of `handler`, so keys the
  // item does not consume go on to the window.
  virtual int registerDisplay(CSarvekBaseDisplay* display, IEventHandler* handler);
  virtual int registerDisplay(CTextualObjFormDisplay* display);
  virtual int registerDisplay(CCheckBoxFormDisplay* display);
  virtual int registerDisplay(CRadioButtonFormDisplay* display);
  virtual int setDefaultFormObject() = 0;

  // The window's draw, then setDefaultFormObject (its result).
  int draw() override;
  // 1, drawing nothing.
  int onGetFocus() override;
  // Nothing.
  int onLoseFocus() override;

  CTextDisplay titleText;
  CSarvek3DFrame panelFrame;
  ~CSarvekBaseFormWindow() override = default;
};
