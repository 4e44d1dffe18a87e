// The form field of an enumerated parameter and its pop-up list of choices.
//
// The field shows the parameter's current choice like a text field; the select key gives the
// focus to its dialog, which opens at (90, 50) of its parent window and lists the choices under
// a title bar with the parameter's name. In the open dialog up and down move the highlight with
// wrap-around, select sets the parameter to the highlighted choice and home leaves it; either
// gives the focus back to the field, which closes the dialog. While open the dialog is
// pCurrentFormDisplay and pCurrentEnumPopup. Every key rebuilds the whole dialog window.
//
// Choice i (from 0) has label i of a table of 9 and the value firstValue + i. At most the 9
// labels of the table are kept and shown: a larger count is taken as 9.
#pragma once
#include "gui/objects/noxscalar.h"
#include "gui/widgets/textualObj.h"
#include "src/display/sarvek/display.h"

class CSarvekPopupEnumObjFormDisplay;

class CSarvekPopupEnumObjDialog : public CFormKeyHandler {
 public:
  static constexpr int kMaxChoices = 9;

  CSarvekPopupEnumObjDialog() = default;
  explicit CSarvekPopupEnumObjDialog(CSarvekPopupEnumObjFormDisplay* parentField);
  // Leaves no focus global pointing at the dialog.
  ~CSarvekPopupEnumObjDialog() override;

  // Keeps the count (at most 9), the enumeration object that contains `obj` and the label
  // pointers; the highlight goes to the current value, which is returned.
  virtual int setpData(CNoxBaseObj* obj, char* (*labels)[9], int count);
  virtual int setpData(CNoxBaseObj* obj, char* (*labels)[9], int count, int first);
  // Rebuilds the dialog window (see the file comment); its tag, 0 when it could not be made.
  virtual int draw();
  // The window the dialog opens in and the font of its texts (cell height from the font).
  virtual void setData(short parent, short fontId);
  virtual void setHeightWidth(int h, int w);
  virtual void setWidth(int w);
  virtual void setHeight(int h);
  // The border's four point lists from the present size.
  virtual void setBoxLines();
  virtual void setAutoHeightWidth();
  // Grows only: the widest of the present width, the name and the labels.
  virtual void setAutoWidth();
  // One row per choice and the title row.
  virtual void setAutoHeight();
  virtual void evaluateValue(bool evaluate);

  int onGetFocus() override;
  // Closes the dialog; pCurrentEnumPopup becomes null.
  int onLoseFocus() override;
  int onNavRightKeyPress() override;
  int onNavLeftKeyPress() override;
  int onNavUpKeyPress() override;
  int onNavDownKeyPress() override;
  int onNavHomeKeyPress() override;
  int onSelectKeyPress() override;

  int StrWidth(const char* s);
  CSarvekPopupEnumObjFormDisplay* Parent();

  int getSelectedValue() const { return selectedValue; }
  INT16 getDialogTag() const { return dialogTag; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }

 protected:
  CNoxEnumObj* pEnumObj = nullptr;
  char* choiceLabels[kMaxChoices] = {};
  int numChoices = 0;
  int firstValue = 0;
  short font = 0;
  short parentTag = 0;
  int selectedValue = 0;
  const char* title = nullptr;
  int cellHeight = 0;
  int height = 0;
  int width = 0;
  INT16 dialogTag = 0;
  CSarvekPopupEnumObjFormDisplay* pParentField = nullptr;
  DsPoint outerTopLeftLine[3] = {};
  DsPoint innerTopLeftLine[6] = {};
  DsPoint outerBottomRightLine[3] = {};
  DsPoint innerBottomRightLine[6] = {};
  INT16 innerTopLeftTag = 0;
  INT16 outerTopLeftTag = 0;
  INT16 innerBottomRightTag = 0;
  INT16 outerBottomRightTag = 0;
  INT16 titleTag = 0;
};

class CSarvekPopupEnumObjFormDisplay : public CTextualObjFormDisplay {
 public:
  CSarvekPopupEnumObjFormDisplay();
  ~CSarvekPopupEnumObjFormDisplay() override;
  CSarvekPopupEnumObjFormDisplay(const CSarvekPopupEnumObjFormDisplay&) = delete;
  CSarvekPopupEnumObjFormDisplay& operator=(const CSarvekPopupEnumObjFormDisplay&) = delete;

  using CTextualObjFormDisplay::setpData;
  // Binds the field as a text field and hands the labels to the dialog. `obj` is the parameter
  // part of a CNoxEnumObj.
  virtual void setpData(CNoxBaseObj* obj, char* (*labels)[9], int count);
  virtual void setpData(CNoxBaseObj* obj, char* (*labels)[9], int count, int first);
  virtual void setDialogData(short parent, short fontId);
  virtual void setHeightWidth(int h, int w);
  virtual void setAutoHeightWidth();
  virtual void evaluateValue(bool evaluate);

  // Gives the focus to the dialog, which opens it; the field loses the focus.
  int onSelectKeyPress() override;

  CSarvekPopupEnumObjDialog* dialog() { return pDialog; }

 protected:
  CNoxEnumObj* pEnumObj = nullptr;
  CSarvekPopupEnumObjDialog* pDialog = nullptr;
  int numChoices = 0;
};
