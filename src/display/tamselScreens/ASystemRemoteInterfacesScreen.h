// The base of the four remote-interface form screens: the collection they share, the parent
// window id, the layout helpers of their texts and fields, and the opening of an editor for the
// focused field (the state remembered for Cancel, the editor's menu, its active function).
//
// Tasks: keys and Select run in the front-panel task; draws in the task that asks the screen
// manager for them. No lock of its own.
#pragma once
#include "gui/widgets/checkBox.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"

// The front-panel records, as the engine's description defines them.
struct Fp2_AFData;
struct Fp2_MenuData;
using Fp2_AFPtr = const Fp2_AFData*;
using Fp2_MenuPtr = const Fp2_MenuData*;
struct Is_IdStruct;

class ASystemRemoteInterfacesScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  ASystemRemoteInterfacesScreen();
  explicit ASystemRemoteInterfacesScreen(SystemRemoteInterfacesParameters* p);
  ~ASystemRemoteInterfacesScreen() override = default;

  void setParentWindow(short id);
  INT16 getParentWindow() override { return parentWindow; }

  static void TextualDisplayLayout(CTextDisplay& text, const char* s, int x, int y);
  static void TextualObjDisplayLayout(CTextualObjDisplay& d, int xLabel, int xValue, int y);
  static void CheckBoxFormDisplayLayout(CCheckBoxFormDisplay* c, int xLabel, int xBox, int y);
  static void SetNavLUDR(CFormKeyHandler* item, CFormKeyHandler* left, CFormKeyHandler* up, CFormKeyHandler* down,
                         CFormKeyHandler* right);

  SystemRemoteInterfacesParameters* pData = nullptr;

 protected:
  // Remembers the state value for Cancel (unless saveState is false), switches to `menu` and
  // activates `afun` with all roles on the record's own sub-operands. Returns 0 (consumed).
  int openEditor(const Is_IdStruct* istate, const Fp2_MenuPtr* menu, const Fp2_AFPtr* afun, bool saveState = true);

  INT16 parentWindow = 0;
};
