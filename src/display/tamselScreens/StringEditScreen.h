// The on-screen keyboard: a one-line text field over a typewriter grid of 37 character keys (the
// digit row, the three letter rows and a dash), with which a short name is typed by the arrow
// keys and Select. It edits one string object of its own, published in pCurrentStringObj, which
// takes at most 15 characters; every accepted character moves the cursor block behind the text.
//
// The window is stringEditWindow (the whole display), which the front-panel task makes hidden.
// The screen is not one of the screen manager's: nothing shows it or makes it current, so it is
// built once at start-up and stays hidden.
//
// Tasks: built in the front-panel task; keys and Select would run there too. No lock of its own.
#pragma once
#include "gui/objects/noxbase.h"
#include "gui/objects/obj.h"
#include "gui/widgets/button.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"

class StringEditScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  static constexpr int kKeys = 37;
  static constexpr int kSoftKeys = 6;
  // The key characters, in the order of `keys`: the digits, the letters, the dash.
  static constexpr char kKeyChars[kKeys + 1] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-";

  // The field shows the string object's name as its label.
  class TextField : public CTextualObjDisplay {
   public:
    const char* buildLabelString() override { return buildNameString(); }
  };

  // Builds the members and the string object "Name: ", publishes it in pCurrentStringObj and
  // binds the widgets (setpData).
  StringEditScreen();
  // Members in reverse order; the string object stays (this screen no longer observes it).
  ~StringEditScreen() override;

  virtual void setpData();
  int layout() override;
  // Parent window stringEditWindow, then soft keys 1 to 4, the entry frame, the cursor block, the
  // text field, the keys "A" to "-" and "0" to "9"; then the default key.
  int registerDisplays() override;
  // The form window's draw.
  int draw() override;
  // pCurrentFormDisplay becomes the key "Q"; no focus handler runs. Returns 0.
  int setDefaultFormObject() override;
  // 1 for every event: Select always goes on to the focused key.
  int onEvent(int event) override;
  // The string changed: the cursor block moves behind its text.
  void update(ISubject* subject) override;

  // The soft-key buttons' press: counts the presses and logs the count at level 2.
  static int callback(CSarvekButtonDisplay* button);

  // The key of character c (one of kKeyChars), else null.
  CSarvekAlphaButtonDisplay* key(char c);
  CSimpleStringObj* stringObj() const { return text; }

  TextField textField;
  CSarvekAlphaButtonDisplay keys[kKeys];
  CSarvekButtonDisplay softKeys[kSoftKeys];
  CSarvek3DFrame entryFrame;
  CSarvek3DFrame cursorBlock;

 private:
  void linkKeys();

  CSimpleStringObj* text = nullptr;
};

// The one screen, built by the front-panel task.
extern StringEditScreen* testNameScreen;
