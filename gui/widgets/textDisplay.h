// Static text and bevelled frames: the plain displays that form items, buttons and form windows
// are built from.
//
// CTextDisplay owns at most one text node under its parent window. It shows the text it is given
// by pointer (not copied: the string must outlive the display). draw() rebuilds the node;
// reDraw() replaces only its characters, keeping position, font and colours.
//
// CSarvek3DFrame owns one window node holding two 3-point line nodes: the left and top edges in
// topLeftColor, the bottom and right edges in bottomRightColor; swapping the two turns a raised
// frame into a sunken one. x = -1 means "cover the whole parent window".
//
// Both rebuilds hold display_dl_sem for their whole run (the lock is re-entrant), so rendering
// never sees them half built. With a parent tag of 0 a draw changes nothing and keeps the node
// it had. Plain setters only store; the *Now setters also apply the value to an existing node.
#pragma once
#include "gui/widgets/sarvekDisplay.h"

class CTextDisplay : public CSarvekBaseDisplay {
 public:
  // ---- IDisplay ----
  int draw() override;
  int reDraw() override;
  // Does nothing.
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;

  virtual void setX(INT16 value);
  virtual void setY(INT16 value);
  virtual INT16 getX();
  virtual INT16 getY();
  virtual void setPos(INT16 xPos, INT16 yPos);
  virtual void setText(const char* value);
  virtual void setParentAnchor(anchorPt anchor);
  virtual void setObjAnchor(anchorPt anchor);
  virtual void setAnchors(anchorPt parent, anchorPt obj);
  virtual void setFont(INT16 value);
  virtual INT16 getFont();
  virtual void setFontNow(INT16 value);
  virtual void setBackground(INT16 colour);
  virtual void setTextColor(INT16 colour);
  virtual void setTextColorNow(INT16 colour);
  virtual INT16 getTextTag();

  // The point of the text node placed at the position (read by the boxed fields).
  anchorPt getObjAnchor() const { return objAnchor; }
  const char* getText() const { return text; }
  ~CTextDisplay() override = default;

 protected:
  anchorPt objAnchor = LEFT_BOTTOM;
  const char* text = nullptr;
  INT16 x = 0;
  INT16 y = 0;
  anchorPt parentAnchor = LEFT_BOTTOM;
  INT16 font = 2;
  INT32 enhancement = 0;
  INT16 backgroundColor = 16;
  INT16 textColor = 1;
  INT16 textTag = 0;
};

// Position, size and colours of a bevelled drawing (the frame, and the radio button, which keeps
// them but draws with x and y only). The setters store; the next draw applies them.
class CSarvekBoxDisplay : public CSarvekBaseDisplay {
 public:
  virtual void setX(INT16 value);
  virtual void setY(INT16 value);
  virtual void setW(INT16 value);
  virtual void setH(INT16 value);
  virtual void setPos(INT16 xPos, INT16 yPos);
  virtual void setBackground(INT16 colour);
  // bottomRightColor = a, topLeftColor = b.
  virtual void setFrameColors(INT16 a, INT16 b);
  ~CSarvekBoxDisplay() override = default;

 protected:
  INT16 x = -1;
  INT16 y = -1;
  INT16 w = -1;
  INT16 h = -1;
  INT16 backgroundColor = 16;
  INT16 topLeftColor = 10;
  INT16 bottomRightColor = 8;
};

class CSarvek3DFrame : public CSarvekBoxDisplay {
 public:
  int draw() override;
  // Draws afresh.
  int reDraw() override;
  // Does nothing.
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;

  INT16 getFrameTag() const { return frameTag; }
  ~CSarvek3DFrame() override = default;

 protected:
  // The frame's window node and its two bevels; the caller holds display_dl_sem.
  void drawFrameNodes();

  INT16 frameTag = 0;
};
