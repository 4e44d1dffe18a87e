#include "src/display/tamselScreens/SmallTraceSetupScreen.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"

namespace {

int inputSettingsChannel() { return fpanel_inputSettingsCh() != 0 ? 1 : 0; }
int unitsOf(int ch) { return fpanel_traceUnits(ch); }

void openMenu(const Fp2_MenuPtr* m) {
  if (m != nullptr && menuHandle != nullptr) menuHandle->openMenu(menuHandle, *m);
}

// The engine keeps the record's address: the record itself, never a copy.
void openEntry(const Fp2_AFPtr* afun, int ch) {
  if (afun == nullptr || afHandle == nullptr) return;
  const uint8_t use = FP2_USE_SOPC;
  afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &use, 1, ch + 1);
}

void saveState(const Is_IdStruct* parameter, int ch) {
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(ch));
}

// Label at x 2 on background 16, value at x 45, both LEFT_TOP, font 2, text colour 1, 70 wide.
void fieldLayout(CScrollingTextualObjFormDisplay& f, int labelY, int valueY) {
  f.labelText.setPos(2, static_cast<INT16>(labelY));
  f.labelText.setBackground(16);
  f.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.labelText.setFont(2);
  f.labelText.setTextColor(1);
  f.valueText.setPos(45, static_cast<INT16>(valueY));
  f.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.valueText.setFont(2);
  f.valueText.setTextColor(1);
  f.fieldFrame.setFrameColors(8, 1);
  f.setW(70);
}

void links(CFormKeyHandler& item, CFormKeyHandler* up, CFormKeyHandler* down) {
  item.setUpDisplay(up);
  item.setDownDisplay(down);
  item.setLeftDisplay(&item);
  item.setRightDisplay(&item);
}

SmallTraceSetupScreen* panel() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr ? t->smallTraceSetupScreen : nullptr;
}

}  // namespace

SmallTraceSetupScreen::SmallTraceSetupScreen(SmallTraceSetupParamCollection* params) {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(params);
}

void SmallTraceSetupScreen::setpData(SmallTraceSetupParamCollection* params) {
  pParams = params;
  if (params == nullptr) return;
  const struct {
    CScrollingTextualObjFormDisplay* field;
    CNoxFloat64ArrayObj* array;
  } bindings[] = {{&startField, &params->traceStart},
                  {&xScaleField, &params->traceXScaleDiv},
                  {&maxField, &params->traceMax},
                  {&minField, &params->traceMin},
                  {&yScaleField, &params->traceYScaleDiv}};
  for (const auto& b : bindings)
    b.field->setpData(b.array, b.array, static_cast<CBaseObj*>(b.array), &params->traceChannel);
}

int SmallTraceSetupScreen::layout() {
  CSarvekBaseFormWindow::layout();
  fieldLayout(startField, 0, 0);
  fieldLayout(xScaleField, 17, 16);
  fieldLayout(maxField, 34, 32);
  fieldLayout(minField, 34, 32);
  fieldLayout(yScaleField, 49, 48);
  links(startField, &yScaleField, &xScaleField);
  links(xScaleField, &startField, &maxField);
  links(maxField, &xScaleField, &yScaleField);
  links(minField, &xScaleField, &yScaleField);
  links(yScaleField, &maxField, &startField);
  return 0;
}

int SmallTraceSetupScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  for (CScrollingTextualObjFormDisplay* f : {&startField, &xScaleField, &maxField, &minField, &yScaleField})
    registerDisplay(f, f);
  return setDefaultFormObject();
}

int SmallTraceSetupScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &startField;
  return 1;
}

int SmallTraceSetupScreen::draw() {
  if (pParams != nullptr) pParams->synch();
  CSarvekBaseFormWindow::draw();
  changeReference(unitsOf(inputSettingsChannel()));
  return 0;
}

void SmallTraceSetupScreen::changeReference(long unit) {
  CScrollingTextualObjFormDisplay& shown = unit != 0 ? maxField : minField;
  CScrollingTextualObjFormDisplay& hidden = unit != 0 ? minField : maxField;
  // The focus may not stay on a hidden field: it goes to the limit taking its place (losing the
  // focus redraws the field, so it is hidden after).
  const bool moveFocus = pCurrentFormDisplay == &hidden;
  if (moveFocus) hidden.onLoseFocus();
  hidden.hide();
  shown.show();
  xScaleField.setDownDisplay(&shown);
  yScaleField.setUpDisplay(&shown);
  if (moveFocus) {
    pCurrentFormDisplay = &shown;
    if (isCurrentWindow(this)) shown.onGetFocus();
  }
  shown.draw();
  yScaleField.draw();
}

bool SmallTraceSetupScreen::isNumericField(const CFormKeyHandler* item) const {
  return item != nullptr && (item == &startField || item == &xScaleField || item == &maxField || item == &minField ||
                             item == &yScaleField);
}

int SmallTraceSetupScreen::onEvent(int code) {
  const int ch = inputSettingsChannel();
  const bool dBm = unitsOf(ch) == 1;
  const CFormKeyHandler* item = pCurrentFormDisplay;
  if (item == &startField) {
    saveState(IST_sense_traceStart, ch);
    openMenu(&MENU_secTempTerminationMenu);
    return code;
  }
  if (item == &xScaleField) {
    saveState(IST_sense_traceXScaleDiv, ch);
    openMenu(&MENU_stepSecTerminationMenu);
    return code;
  }
  if (item == &yScaleField) {
    saveState(IST_sense_traceYScaleDiv, ch);
    openMenu(dBm ? &MENU_dBStepTempTerminationMenu : &MENU_stepWattsTerminationMenu);
    openEntry(dBm ? &AFUN_traceYScaleDiv_dB : &AFUN_traceYScaleDiv_W, ch);
    return 0;
  }
  if (item == &maxField) {
    openMenu(dBm ? &MENU_dBmTempTerminationMenu : &MENU_wattsTempTerminationMenu);
    openEntry(dBm ? &AFUN_traceMax_dBm : &AFUN_traceMax_W, ch);
    return 0;
  }
  if (item == &minField) {
    openMenu(dBm ? &MENU_dBmTempTerminationMenu : &MENU_wattsTempTerminationMenu);
    openEntry(dBm ? &AFUN_traceMin_dBm : &AFUN_traceMin_W, ch);
    return 0;
  }
  return code;
}

bool tamsel_smallTraceSetupIsCurrent() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr && tamsel::isCurrent(t->smallTraceSetupScreen);
}

void tamsel_smallTraceSetupChangeReference(long units) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  if (SmallTraceSetupScreen* s = panel()) s->changeReference(units);
}

void tamsel_smallTraceSetupHome() {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  SmallTraceSetupScreen* s = panel();
  if (s == nullptr || !isCurrentWindow(s)) return;
  s->setDefaultFormObject();
  tamsel::focusFormItem();
}

void tamsel_smallTraceSetupDefaultField() {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  if (SmallTraceSetupScreen* s = panel()) s->setDefaultFormObject();
}

void tamsel_synchronizeSmallTraceSetupWindow() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return;
  // The caller may hold the state lock, which a task holding the manager may be waiting for.
  std::unique_lock<std::recursive_mutex> g = tamsel_tryLock(std::chrono::milliseconds(200));
  if (!g.owns_lock()) {
    corvid1_printf(2, "TamselDisplays: busy, small trace panel left to its next draw\n");
    return;
  }
  t->synchronizeSmallTraceSetupWindow();
}
