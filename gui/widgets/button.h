// Push buttons of the form screens, and the keys of the on-screen keyboard.
//
// A button is a bevelled body (a 3-D frame) with a label, and a form item: it shows the focus
// with highlight colours and on the select key shows a pressed bevel (its two bevel colours
// swapped) and runs its screen's callback. A momentary button renders the pressed look at once,
// keeps it for 17 ticks (blocking the calling task), runs the callback and restores the normal
// look; a latched button runs the callback and keeps the pressed look until it is drawn again.
// Without a callback the look still changes.
//
// A keyboard key (CSarvekAlphaButtonDisplay) appends its label to its string on the select key
// (refused once the string is full), shows the focus whatever the highlight switch says and
// centres a one-character label in its body.
//
// Every field not set at construction starts zeroed; screens set what they use before drawing.
#pragma once
#include "gui/objects/obj.h"
#include "gui/widgets/textDisplay.h"
#include "manager/NoxHandles.h"

class CSarvekButtonDisplay : public CSarvekBaseDisplay, public CFormKeyHandler {
 public:
  enum ButtonType : int32_t { MOMENTARY_BUTTON = 0, LATCHED_BUTTON = 1 };
  using Callback = int (*)(CSarvekButtonDisplay* button);
  static constexpr int kPressedTicks = 17;

  CSarvekButtonDisplay();
  // The values go into the fields of the same names only.
  CSarvekButtonDisplay(Callback cb, const char* text, ButtonType type, short w, short h, short x,
                       short y);
  CSarvekButtonDisplay(Callback cb, const char* text, ButtonType type, short w, short h, short x,
                       short y, short background, short c1, short c2, short text_colour);

  // Frame, label, then the label raised above the body.
  int draw() override;
  int reDraw() override;
  // Does nothing.
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;
  // The button, its frame and its label.
  void setpParentWindow(INT16* parent) override;

  virtual const char* getLabel();
  virtual void setDimensions(short w, short h);
  virtual void setPosition(short x, short y);
  virtual void setTextPosition(short x, short y);
  virtual void setText(const char* text);
  virtual void setTextColor(short colour);
  virtual void setBackgroundColor(short colour);
  // Normal look: left and top edges in c1, bottom and right edges in c2.
  virtual void setColors(short background, short c1, short c2, short text);
  virtual void setHighlightColors(short on, short off);
  virtual void highlightEnable(bool enable);
  virtual void setpData(const char* text, Callback cb);
  virtual void setpData(const char* text, Callback cb, const Fp2_AFPtr* afun);
  virtual void setAnchors(anchorPt anchor);
  virtual void setFont(short fontId);
  virtual void setButtonUse(ButtonType type);
  virtual const Fp2_AFPtr* getEditAFUN();
  virtual const Fp2_AFPtr* getFormatAFUN();

  // Never refuses (1).
  int onGetFocus() override;
  int onLoseFocus() override;
  // The pressed look and the callback (see the file comment); the callback's result, 0 without.
  int onSelectKeyPress() override;

  CSarvek3DFrame frame;
  CTextDisplay labelText;
  ~CSarvekButtonDisplay() override = default;

 protected:
  void setBackgrounds(short colour);
  // The focus shown or taken away in `colour` (none: the backgrounds stay), drawn, label raised.
  int showFocus(bool focused, const short* colour);

  short highlightOffColor = 16;
  short highlightColor = 5;
  const char* label = nullptr;
  Callback callback = nullptr;
  short width = 0, height = 0;
  short posX = 0, posY = 0;
  short textX = 0, textY = 0;
  short backgroundColor = 0;
  short frameColor1 = 0, frameColor2 = 0;
  short textColor = 0;
  short font = 0;
  int32_t highlightEnabled = 0;
  ButtonType buttonType = MOMENTARY_BUTTON;
  const Fp2_AFPtr* formatAfun = nullptr;
  const Fp2_AFPtr* editAfun = nullptr;
};

class CSarvekAlphaButtonDisplay : public CSarvekButtonDisplay {
 public:
  CSarvekAlphaButtonDisplay() = default;
  CSarvekAlphaButtonDisplay(CSimpleStringObj* string, const char* text, short w, short h, short x,
                            short y);
  CSarvekAlphaButtonDisplay(CSimpleStringObj* string, const char* text, short w, short h, short x,
                            short y, short background, short c1, short c2, short text_colour);

  // Moves the body, then centres the label's first character in it: set the dimensions and the
  // font first.
  void setPosition(short x, short y) override;
  using CSarvekButtonDisplay::setpData;
  virtual void setpData(const char* text, CSimpleStringObj* string);

  int onGetFocus() override;
  int onLoseFocus() override;
  // Appends the label to the string; no pressed look, no callback.
  int onSelectKeyPress() override;

  ~CSarvekAlphaButtonDisplay() override = default;

 protected:
  CSimpleStringObj* pString = nullptr;
};
