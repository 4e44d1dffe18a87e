/*
 * Shows the trace set-up of one channel as a form and opens the matching menu or entry for the
 * focused field. setpData ties the fields to the collection's arrays, layout and registerDisplays
 * place and register them, and draw brings them up to date. The upper and lower limits share one
 * place on the form; changeReference decides by the units which of them is visible and reachable
 * with the keys. The channel is read from the state again on each draw and event rather than kept
 * here.
 */
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"

#include <mutex>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "framework/mcat.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/editing.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fpanel/fpanel.h"

namespace {

char kWatt[] = "Watt";
char kDbm[] = "dBm";

// The frame around the form, open at the top for the title.
const DsPoint traceBox[] = {{60, 10}, {6, 10}, {6, 140}, {231, 140}, {231, 10}, {188, 10}};

void openMenu(const Fp2_MenuPtr* m) {
  if (m != nullptr && menuHandle != nullptr) menuHandle->openMenu(menuHandle, *m);
}

// instance counts channels from 1, whereas saveState below takes them from 0: for channel B the
// callers pass 2 here and 1 there.
void openEntry(const Fp2_AFPtr* afun, int instance) {
  if (afun == nullptr || afHandle == nullptr) return;
  // The engine keeps the record's address: the record itself, never a copy.
  const uint8_t mode = FP2_USE_SOPC;
  afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &mode, 1, instance);
}

void saveState(const Is_IdStruct* parameter, int ch) {
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(ch));
}

bool dBmUnits(int ch) { return fpanel_traceUnits(ch) == 1; }

void textLayout(CTextDisplay& t, const char* text, int x, int y, anchorPt objectAnchor) {
  if (text != nullptr) t.setText(text);
  t.setFont(2);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setBackground(16);
  t.setTextColor(1);
  t.setAnchors(LEFT_TOP, objectAnchor);
}

// A field's name centred over x, its value (80 wide, framed 8 and 1) from (valueX, valueY).
template <class F>
void fieldLayout(F& f, int nameX, int nameY, int valueX, int valueY) {
  textLayout(f.labelText, nullptr, nameX, nameY, CENTER_TOP);
  f.valueText.setPos(static_cast<INT16>(valueX), static_cast<INT16>(valueY));
  f.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.valueText.setFont(2);
  f.valueText.setTextColor(1);
  f.fieldFrame.setFrameColors(8, 1);
  f.setW(80);
}

// Left and right lead back to the item itself, so only up and down move through the form.
void links(CFormKeyHandler& item, CFormKeyHandler* up, CFormKeyHandler* down) {
  item.setUpDisplay(up);
  item.setDownDisplay(down);
  item.setLeftDisplay(&item);
  item.setRightDisplay(&item);
}

}  // namespace

// The position in the list is the units value, 0 for Watt and 1 for dBm, so the order must be
// kept.
char* AcqTraceSetupScreen::traceUnitsStrings[10] = {kWatt, kDbm};

AcqTraceSetupScreen::AcqTraceSetupScreen() = default;

AcqTraceSetupScreen::AcqTraceSetupScreen(AcqTraceSetupParamCollection* c) {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(c);
}

void AcqTraceSetupScreen::setpData(AcqTraceSetupParamCollection* c) {
  pData = c;
  if (c == nullptr) return;
  const struct {
    CScrollingTextualObjFormDisplay* field;
    CNoxFloat64ArrayObj* array;
  } bindings[] = {{&traceStartField, &c->traceStart},
                  {&traceMaxField, &c->traceMax},
                  {&traceMinField, &c->traceMin},
                  {&xScaleDivField, &c->xScaleDiv},
                  {&yScaleDivField, &c->yScaleDiv}};
  for (const auto& b : bindings) {
    b.field->setpData(b.array, b.array, static_cast<CBaseObj*>(b.array));
    b.field->setStartIndex(0);
    b.field->setLines(1);
  }
  unitsField.setpData(&c->traceUnits, reinterpret_cast<char* (*)[9]>(&traceUnitsStrings[0]), 2);
  unitsField.evaluateValue(true);
}

int AcqTraceSetupScreen::layout() {
  CSarvekBaseFormWindow::layout();
  textLayout(titleText, "Trace Setup", 120, 5, CENTER_TOP);
  fieldLayout(traceStartField, 50, 32, 95, 30);
  fieldLayout(xScaleDivField, 50, 52, 95, 50);
  textLayout(xDivText, "/ Div", 187, 52, CENTER_TOP);
  fieldLayout(traceMaxField, 50, 77, 95, 75);
  // Same place as the upper limit, so only one of the two may be visible at a time.
  fieldLayout(traceMinField, 50, 77, 95, 75);
  fieldLayout(yScaleDivField, 50, 97, 95, 95);
  textLayout(yDivText, "/ Div", 187, 97, CENTER_TOP);
  fieldLayout(unitsField, 50, 122, 95, 120);

  links(traceStartField, &unitsField, &xScaleDivField);
  links(xScaleDivField, &traceStartField, &traceMaxField);
  links(traceMaxField, &xScaleDivField, &yScaleDivField);
  // Both limits lead to the same neighbours, but the neighbours point to the upper limit until
  // changeReference relinks them.
  links(traceMinField, &xScaleDivField, &yScaleDivField);
  links(yScaleDivField, &traceMaxField, &unitsField);
  links(unitsField, &yScaleDivField, &traceStartField);
  return 0;
}

int AcqTraceSetupScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&traceStartField, &traceStartField);
  registerDisplay(&xScaleDivField, &xScaleDivField);
  registerDisplay(&xDivText);
  registerDisplay(&traceMaxField, &traceMaxField);
  registerDisplay(&traceMinField, &traceMinField);
  registerDisplay(&yScaleDivField, &yScaleDivField);
  registerDisplay(&yDivText);
  registerDisplay(&unitsField);
  // The id is passed by value here, so parentWindow must be set before the displays are
  // registered; the base above gets the member's address instead.
  unitsField.setDialogData(parentWindow, 2);
  unitsField.setHeightWidth(50, 60);
  return setDefaultFormObject();
}

int AcqTraceSetupScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &traceStartField;
  return 1;
}

int AcqTraceSetupScreen::istChannel() const {
  int32_t ch = 0;
  if (Is_Handle* is = stateHandle()) is->get(is, IST_ist_channel, &ch, 0, nox_I32);
  return ch != 0 ? 1 : 0;
}

int AcqTraceSetupScreen::draw() {
  // The frame is made on the first draw that has a parent window; once boxTag is set, later draws
  // skip this.
  if (boxTag == 0 && parentWindow != 0) {
    boxTag = drawLines(parentWindow, traceBox, 6);
    sarvek_pen(boxTag, 9);
  }
  const int n = istChannel();
  titleText.setText(n != 0 ? "Trace Setup: Channel B" : "Trace Setup: Channel A");
  // The order matters: synch picks the active functions that fit the units, the base draw then
  // shows both limits, and changeReference comes last to hide one of them.
  if (pData != nullptr) pData->synch();
  CSarvekBaseFormWindow::draw();
  changeReference(getUnits(n));
  return 0;
}

// The form window's draw shows every registered field: the limit that is not the reference is
// hidden again.
void AcqTraceSetupScreen::synchronizeParameters() {
  CSarvekBaseFormWindow::draw();
  changeReference(getUnits(istChannel()));
}

int AcqTraceSetupScreen::getUnits(int ch) { return pData != nullptr ? pData->traceUnits.get(ch) : 0; }

// Units 1 (dBm) show the upper limit and hide the lower one, units 0 (Watt) the reverse. The level
// per division is redrawn too, since its unit changes with them.
void AcqTraceSetupScreen::changeReference(long units) {
  CScrollingTextualObjFormDisplay& shown = units != 0 ? traceMaxField : traceMinField;
  CScrollingTextualObjFormDisplay& hidden = units != 0 ? traceMinField : traceMaxField;
  // A focused limit that goes hands the focus to the default field first: losing the focus
  // draws the field.
  if (pCurrentFormDisplay == &hidden) {
    hidden.onLoseFocus();
    setDefaultFormObject();
    // The default field becomes the current one in any case, but is told of the focus only while
    // this form is the current window.
    if (isCurrentWindow(this)) pCurrentFormDisplay->onGetFocus();
  }
  hidden.hide();
  shown.show();
  // Both neighbours are relinked, so that down from the time per division and up from the level
  // per division reach the visible limit, not the hidden one.
  xScaleDivField.setDownDisplay(&shown);
  yScaleDivField.setUpDisplay(&shown);
  shown.draw();
  yScaleDivField.draw();
}

// Recomputes nothing: the call only writes the two limits to the debug log.
void AcqTraceSetupScreen::updateYScaleDiv() {
  if (pData != nullptr) pData->initialiseParameters();
}

bool AcqTraceSetupScreen::isNumericField(const CFormKeyHandler* item) const {
  return item != nullptr && (item == &traceStartField || item == &traceMaxField || item == &traceMinField ||
                             item == &xScaleDivField || item == &yScaleDivField);
}

// Start and the two per-division fields hand the event back after opening their menu; the limits
// return 0. For start and time per division the state is saved and only a menu is opened here,
// while the other fields also activate an entry function chosen by the units.
int AcqTraceSetupScreen::onEvent(int event) {
  const int n = istChannel();
  const CFormKeyHandler* item = pCurrentFormDisplay;
  if (item == &traceStartField) {
    saveState(IST_sense_traceStart, n);
    openMenu(&MENU_secTempTerminationMenu);
    return event;
  }
  if (item == &xScaleDivField) {
    saveState(IST_sense_traceXScaleDiv, n);
    openMenu(&MENU_stepSecTerminationMenu);
    return event;
  }
  if (item == &yScaleDivField) {
    if (dBmUnits(n)) {
      openMenu(&MENU_dBStepTempTerminationMenu);
      openEntry(&AFUN_traceYScaleDiv_dB, n + 1);
    } else {
      openMenu(&MENU_stepWattsTerminationMenu);
      openEntry(&AFUN_traceYScaleDiv_W, n + 1);
    }
    return event;
  }
  if (item == &traceMaxField) {
    if (dBmUnits(n)) {
      openMenu(&MENU_dBmTempTerminationMenu);
      openEntry(&AFUN_traceMax_dBm, n + 1);
    } else {
      // In Watt the upper limit is edited through the linear editing function, and AFUN_traceMax_W
      // is used only for the suffix. State and suffix are set up for this parameter before that
      // function is activated; the menu is opened last.
      saveState(IST_sens_trac_lim_upp, n);
      display_setAFunSuffix(&AFUN_traceMax_W, 1, IST_sens_trac_lim_upp, static_cast<uint16_t>(n));
      if (afHandle != nullptr && afHandle->mcat != nullptr && afHandle->mcat->setLanguage != nullptr)
        afHandle->mcat->setLanguage(afHandle->mcat, static_cast<int8_t>(mcat_language1));
      openEntry(&AFUN_afun_linear_editing_WOnly, n + 1);
      openMenu(&MENU_wattsTerminationMenu);
    }
    return 0;
  }
  if (item == &traceMinField) {
    if (dBmUnits(n)) {
      openMenu(&MENU_dBmTempTerminationMenu);
      openEntry(&AFUN_traceMin_dBm, n + 1);
    } else {
      openMenu(&MENU_wattsTempTerminationMenu);
      openEntry(&AFUN_traceMin_W, n + 1);
    }
    return 0;
  }
  // Reached with the units field focused or with no focus at all: the event goes back unchanged.
  return event;
}

void acqTraceSetup_drawField(int field) {
  TamselDisplays* t = tamselDisplays;
  AcqTraceSetupScreen* s = t != nullptr ? t->acqTraceSetupScreen : nullptr;
  // Goes through the collection instead of drawing the field directly, so that the draw runs under
  // the manager's lock and a hidden limit stays hidden.
  if (s != nullptr && s->pData != nullptr) s->pData->requestFieldDraw(field);
}

bool tamsel_acqTraceSetupIsCurrent() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr && tamsel::isCurrent(t->acqTraceSetupScreen);
}

int tamsel_acqTraceSetupGetUnits(int ch) {
  TamselDisplays* t = tamselDisplays;
  AcqTraceSetupScreen* s = t != nullptr ? t->acqTraceSetupScreen : nullptr;
  // -1 stands for a missing screen, so a caller can tell it from 0, Watt. A screen without a
  // collection also gives 0.
  return s != nullptr ? s->getUnits(ch) : -1;
}
