// Bound text displays: the label and value of a value object in two static texts, the boxed
// text field of a form, and lists of array elements around the array's current element.
//
// A display attaches to its subject in open() and detaches in close(); between the two every
// notification redraws the value text in place (the label stays). Label and value are shown
// from bounded copies held by the display, so a text in an object's shared static buffer may
// change under it without changing what the display shows.
//
// The form versions box the value in a 3-D frame whose width only grows, and show the focus by
// the box and value background: hiBackgroundPen with the focus, loBackgroundPen without, 16
// while the bound object is disabled (a disabled field refuses the focus). The select key
// starts editing the bound object (activate); losing the focus ends it (deactivate).
#pragma once
#include "gui/objects/array.h"
#include "gui/objects/noxbase.h"
#include "gui/objects/noxscalar.h"
#include "gui/widgets/textDisplay.h"

class CTextualObjDisplay : public CSarvekBaseDisplay {
 public:
  static constexpr int kLabelSize = 256;
  static constexpr int kValueSize = 3000;

  CTextualObjDisplay();

  int draw() override;
  // The value text only, rebuilt in place.
  int reDraw() override;
  // Attaches to the subject (none: nothing).
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;
  // Gives the pointer to both texts; the display's own pointer stays unset.
  void setpParentWindow(INT16* parent) override;

  virtual void setpData(IObj* obj, ISubject* subject);
  // The object's IObj part and the object as subject.
  virtual void setpData(CBaseObj* obj);
  virtual int open(CBaseObj* obj);
  virtual int open(IObj* obj, ISubject* subject);
  // The object's value, name and label text; "" without an object.
  virtual const char* buildString();
  virtual const char* buildNameString();
  virtual const char* buildLabelString();

  CTextDisplay labelText;
  CTextDisplay valueText;
  ~CTextualObjDisplay() override = default;

 protected:
  IObj* pObj = nullptr;
  ISubject* pSubject = nullptr;

 private:
  char labelCopy_[kLabelSize] = {};
  char valueCopy_[kValueSize] = {};
};

class CTextualObjFormDisplay : public CTextualObjDisplay, public CFormKeyHandler {
 public:
  CTextualObjFormDisplay();

  // Disabled colours, label and value, then the box around the value and the value raised
  // above it.
  int draw() override;
  // Background for the state (disabled, focused, plain), the value text in place, the box.
  int reDraw() override;
  using CTextualObjDisplay::open;
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  void setpParentWindow(INT16* parent) override;

  using CTextualObjDisplay::setpData;
  virtual void setpData(CNoxBaseObj* obj);
  virtual void setpData(CNoxBaseObj* nox, IObj* obj, ISubject* subject);
  // The least width of the box.
  virtual void setW(INT16 value);
  virtual INT16 getW();
  virtual void setHiBackgroundPen(INT16 colour);
  virtual void setLoBackgroundPen(INT16 colour);

  // Refused (0) without an object or while it is disabled.
  int onGetFocus() override;
  // Plain colours, redrawn, then the object's deactivate().
  int onLoseFocus() override;
  // The object's activate(): editing starts on the front panel.
  int onSelectKeyPress() override;

  CSarvek3DFrame fieldFrame;
  ~CTextualObjFormDisplay() override = default;

 protected:
  void setFieldBackground(INT16 colour);

  INT16 loBackgroundPen = 8;
  INT16 hiBackgroundPen = 5;
  INT16 width = 0;
  CNoxBaseObj* pNoxObj = nullptr;
};

// Rows of an array object: `lines` elements from startIndex, scrolled so that the current
// element is always shown. The rows that fit textBuffer (2999 characters) are kept, in order.
class CScrollingTextualObjDisplay : public CTextualObjDisplay {
 public:
  static constexpr int kTextBufferSize = 3000;

  CScrollingTextualObjDisplay();
  // Stored without the checks of setStartIndex and setLines.
  CScrollingTextualObjDisplay(int firstRow, int rows);

  using CTextualObjDisplay::setpData;
  virtual void setpData(IArrayObj* array, IObj* indexObj, ISubject* subject);
  // Stored only for 0 or more.
  void setStartIndex(int index);
  // Stored only for 1 to 25.
  void setLines(int count);
  int getStartIndex() const { return startIndex; }

  // Row cur (the current element) ends without a line end; every other row ends with "\n".
  const char* buildString() override;
  const char* buildNameString() override;
  const char* buildLabelString() override;
  ~CScrollingTextualObjDisplay() override = default;

 protected:
  IArrayObj* pArrayObj = nullptr;
  IObj* pIndexObj = nullptr;
  int lines = 10;
  int startIndex = 0;
  char textBuffer[kTextBufferSize] = {};
};

// The form version: boxed, focusable, governed by pIndexObj (enabled state and activation).
// Until setpData has bound an index object it draws nothing and refuses the focus.
class CScrollingTextualObjFormDisplay : public CScrollingTextualObjDisplay, public CFormKeyHandler {
 public:
  CScrollingTextualObjFormDisplay();
  CScrollingTextualObjFormDisplay(int firstRow, int rows);

  int draw() override;
  using CTextualObjDisplay::open;
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  void setpParentWindow(INT16* parent) override;

  using CScrollingTextualObjDisplay::setpData;
  // Binds as the base does, then first row and row count from the range object's minimum and
  // maximum, through setStartIndex and setLines.
  virtual void setpData(IArrayObj* array, IObj* indexObj, ISubject* subject, CNoxInt32Obj* range);
  virtual void setW(INT16 value);
  virtual INT16 getW();
  virtual void setHiBackgroundPen(INT16 colour);
  virtual void setLoBackgroundPen(INT16 colour);
  // Stored; the drawing does not read them.
  void setRHSFlag(bool flag) { rhsFlag = flag; }
  void setLHSFlag(bool flag) { lhsFlag = flag; }

  int onGetFocus() override;
  int onLoseFocus() override;
  // The index object's activate().
  int onSelectKeyPress() override;

  CSarvek3DFrame fieldFrame;
  ~CScrollingTextualObjFormDisplay() override = default;

 protected:
  void setFieldBackground(INT16 colour);

  CNoxInt32Obj* pRangeObj = nullptr;
  INT16 loBackgroundPen = 8;
  INT16 hiBackgroundPen = 5;
  INT16 width = 0;
  bool rhsFlag = false;
  bool lhsFlag = false;
};
