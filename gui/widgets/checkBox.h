// Check boxes and radio buttons: the box and disc drawings and the form items bound to a
// boolean value, to an integer value (one radio item per choice) and to one element of a
// boolean array chosen by an index object.
//
// Coordinates are device pixels from the top-left corner of the node drawn in, y downwards.
// Every drawing destroys and re-creates its nodes; close() leaves none behind. The check box
// holds display_dl_sem for its whole drawing; the radio button relies on each node operation's.
//
// Form items observe their object from setpData (or open) until close. The focus makes the box
// background hiBackgroundPen and activates the object (editing starts on the front panel);
// losing it restores loBackgroundPen and deactivates the object. A disabled object draws the box
// on background 16 and refuses the focus. The select key changes the value; the change comes
// back through the object's notification and the item's reDraw.
#pragma once
#include "gui/objects/array.h"
#include "gui/objects/noxscalar.h"
#include "gui/objects/obj.h"
#include "gui/widgets/textDisplay.h"

// A 12 x 12 bevelled box with a tick in tickColor while state is set.
class CSarvekCheckBoxDisplay : public CSarvek3DFrame {
 public:
  CSarvekCheckBoxDisplay();
  int draw() override;
  // Stores the state and draws.
  virtual void setState(bool on);
  virtual void setColour(INT16 colour);
  ~CSarvekCheckBoxDisplay() override = default;

 protected:
  INT32 state = 0;
  INT16 tickColor = 1;
};

// A disc of 12 pixels drawn straight into the parent window at (x, y): its inside in
// backgroundColor, the ring and, while selected, the dot in colour 1.
class CSarvekRadioButtonDisplay : public CSarvekBoxDisplay {
 public:
  int draw() override;
  int reDraw() override;
  // Does nothing.
  int open() override;
  // Destroys fill, ring and dot.
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;

  // Stores the state and draws.
  virtual void setState(bool on);

  INT16 getDotTag() const { return dotTag; }
  ~CSarvekRadioButtonDisplay() override = default;

 protected:
  INT32 state = 0;
  INT16 ringTag = 0;
  INT16 dotTag = 0;
  INT16 fillTag = 0;
};

// What the three form items share: a label, a box of type Box, the pens and the focus.
template <class Box>
class CBoxFormItem : public CSarvekBaseDisplay, public CFormKeyHandler {
 public:
  static constexpr int kLabelSize = 256;

  // Disabled colour, the label, then the box in the shown state.
  int draw() override;
  // The box only, in the colour of the item's state.
  int reDraw() override;
  // Attaches to the object (again is harmless), plain colours, no focus.
  int open() override;
  int close() override;
  int hide() override;
  int show() override;
  int raise() override;
  // To the item, its label and its box.
  void setpParentWindow(INT16* parent) override;

  int onGetFocus() override;
  int onLoseFocus() override;

  CTextDisplay labelText;
  ~CBoxFormItem() override = default;

 protected:
  explicit CBoxFormItem(bool labelFromObject);
  void bind(CBaseObj* obj);
  bool disabled() { return pObj != nullptr && !static_cast<IObj*>(pObj)->getEnabled(); }
  virtual bool shownState() = 0;

  Box box;
  INT16 loBackgroundPen = 8;
  INT16 hiBackgroundPen = 5;
  INT16 labelBackground = 16;
  CBaseObj* pObj = nullptr;

 private:
  // Check-box items show the object's label (copied) and reset its colour on open; the radio
  // item shows the text its owner set.
  bool labelFromObject_;
  char labelCopy_[kLabelSize] = {};
};

class CCheckBoxFormDisplay : public CBoxFormItem<CSarvekCheckBoxDisplay> {
 public:
  CCheckBoxFormDisplay();
  using CBoxFormItem::open;
  // Stores both and attaches to the object.
  virtual void setpData(CBaseObj* obj, IScalar<bool>* value);
  virtual int open(CBaseObj* obj, IScalar<bool>* value);
  // Inverts the value.
  int onSelectKeyPress() override;

  CSarvekCheckBoxDisplay& checkBox = box;

 protected:
  bool shownState() override;
  IScalar<bool>* pValue = nullptr;
};

class CRadioButtonFormDisplay : public CBoxFormItem<CSarvekRadioButtonDisplay> {
 public:
  CRadioButtonFormDisplay();
  using CBoxFormItem::open;
  // Stores all three and attaches to the object; the button stands for `buttonValue`.
  virtual void setpData(CBaseObj* obj, IScalar<int32_t>* value, int32_t buttonValue);
  virtual int open(CBaseObj* obj, IScalar<int32_t>* value, int32_t buttonValue);
  // Sets the value to the button's.
  int onSelectKeyPress() override;

  CSarvekRadioButtonDisplay& radioButton = box;

 protected:
  bool shownState() override;
  int32_t buttonValue = 0;
  IScalar<int32_t>* pValue = nullptr;
};

class CScrollingCheckBoxFormDisplay : public CBoxFormItem<CSarvekCheckBoxDisplay> {
 public:
  CScrollingCheckBoxFormDisplay();
  using CBoxFormItem::open;
  virtual void setpData(CBaseObj* obj, IArray<bool>* array, CNoxInt32Obj* indexObj);
  virtual int open(CBaseObj* obj, IArray<bool>* array, CNoxInt32Obj* indexObj);
  // Inverts element IndexValue() of the array.
  int onSelectKeyPress() override;
  // The index object's value; 0 without one.
  int32_t IndexValue();

  CSarvekCheckBoxDisplay& checkBox = box;

 protected:
  bool shownState() override;
  IArray<bool>* pArray = nullptr;
  CNoxInt32Obj* pIndexObj = nullptr;
};
