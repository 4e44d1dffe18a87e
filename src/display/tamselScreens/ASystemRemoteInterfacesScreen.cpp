/*
 * Gives the remote-interface screens their common text and field settings, their focus links and
 * one way to open an editor. The layout helpers are static and only set properties of the objects
 * passed in; nothing is drawn by them. openEditor reaches the menu and active-function engines
 * through the handles the constructor took from the manager, and opens nothing when there are
 * none.
 */
#include "src/display/tamselScreens/ASystemRemoteInterfacesScreen.h"

#include "framework/fpanel/fp2modes.h"
#include "manager/NoxManager.h"
#include "src/nox/fpengine_slots.h"
#include "src/display/editing.h"

ASystemRemoteInterfacesScreen::ASystemRemoteInterfacesScreen() {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
}

ASystemRemoteInterfacesScreen::ASystemRemoteInterfacesScreen(SystemRemoteInterfacesParameters* p)
    : ASystemRemoteInterfacesScreen() {
  pData = p;
}

void ASystemRemoteInterfacesScreen::setParentWindow(short id) {
  // The id is stored first because the base is given the address of this member, not the value.
  parentWindow = id;
  setpParentWindow(&parentWindow);
}

void ASystemRemoteInterfacesScreen::TextualDisplayLayout(CTextDisplay& text, const char* s, int x, int y) {
  text.setText(s);
  text.setFont(2);
  text.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  text.setBackground(16);
  text.setTextColor(1);
  text.setParentAnchor(LEFT_TOP);
  text.setObjAnchor(LEFT_TOP);
}

void ASystemRemoteInterfacesScreen::TextualObjDisplayLayout(CTextualObjDisplay& d, int xLabel, int xValue, int y) {
  d.labelText.setPos(static_cast<INT16>(xLabel), static_cast<INT16>(y));
  d.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  d.labelText.setFont(2);
  d.labelText.setTextColor(1);
  d.labelText.setBackground(16);
  d.valueText.setPos(static_cast<INT16>(xValue), static_cast<INT16>(y));
  d.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  d.valueText.setTextColor(1);
  d.valueText.setFont(2);
}

// The box sits one pixel above the label's line: y = 20 puts the label at 20 and the box at 19.
void ASystemRemoteInterfacesScreen::CheckBoxFormDisplayLayout(CCheckBoxFormDisplay* c, int xLabel, int xBox, int y) {
  c->labelText.setPos(static_cast<INT16>(xLabel), static_cast<INT16>(y));
  c->labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  c->labelText.setFont(2);
  c->labelText.setTextColor(1);
  c->labelText.setBackground(16);
  c->checkBox.setPos(static_cast<INT16>(xBox), static_cast<INT16>(y - 1));
}

void ASystemRemoteInterfacesScreen::SetNavLUDR(CFormKeyHandler* item, CFormKeyHandler* left, CFormKeyHandler* up,
                                               CFormKeyHandler* down, CFormKeyHandler* right) {
  item->setLeftDisplay(left);
  item->setUpDisplay(up);
  item->setDownDisplay(down);
  item->setRightDisplay(right);
}

int ASystemRemoteInterfacesScreen::openEditor(const Is_IdStruct* istate, const Fp2_MenuPtr* menu,
                                              const Fp2_AFPtr* afun, bool saveState) {
  // Saved before the menu and the active function change, so that Cancel has the value from before
  // the edit. This happens even if the handles turn out to be missing.
  if (saveState) display_saveCurrentIState(istate, nullptr, 0);
  INoxHandles* h = getNoxHandles();
  if (h == nullptr) return 0;
  // Menu and function are independent: a null one is skipped and the other is still opened.
  if (menu != nullptr)
    if (Fp2_MenuHandle* m = h->Fp2Menu())
      if (Fp2_MenuOps* ops = fp2_menuOps(m)) ops->openMenu(m, *menu);
  if (afun != nullptr)
    if (Fp2_AFHandle* af = h->Fp2AF())
      if (Fp2_AFOps* ops = fp2_afOps(af)) {
        // The engine keeps the record's address: the record itself, never a copy.
        const uint8_t mode = FP2_USE_TABLES;
        ops->fpa_selectAF(af, afun, FP2_ROLES_ALL, &mode);
      }
  return 0;
}
