#include "src/display/tamselScreens/TextGatesSetupScreen.h"

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/trigger.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"

namespace {

const char* const kTitles[2] = {"Channel A Gate Setup", "Channel B Gate Setup"};

// The frame around the form, open at the top for the title.
const DsPoint gateScreenBox[] = {{60, 10}, {2, 10}, {2, 150}, {234, 150}, {234, 10}, {182, 10}};

// Free run: perpetual gating does not apply.
constexpr int32_t kFreeRun = 2;

void debugLine(const char* text) { corvid1_printf(2, "%s", text); }

void textLayout(CTextDisplay& t, int x, int y) {
  t.setFont(2);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setAnchors(LEFT_TOP, LEFT_TOP);
}

void fieldLayout(CTextualObjFormDisplay& f, int labelX, int labelY, int valueX, int valueY) {
  textLayout(f.labelText, labelX, labelY);
  textLayout(f.valueText, valueX, valueY);
  f.setW(52);
}

}  // namespace

TextGatesSetupScreen::TextGatesSetupScreen(TextGatesParamCollection* c) {
  tempChannel = 0;
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(c);
  boxTag = 0;
}

void TextGatesSetupScreen::setpData(TextGatesParamCollection* c) {
  pData = c;
  if (c == nullptr) return;
  CNoxFloat64TwoDArrayObj* starts[4] = {&c->gate1Start, &c->gate2Start, &c->gate3Start, &c->gate4Start};
  CNoxFloat64TwoDArrayObj* lengths[4] = {&c->gate1Length, &c->gate2Length, &c->gate3Length, &c->gate4Length};
  for (int g = 0; g < 4; ++g) {
    startField[g].setpData(static_cast<CNoxBaseObj*>(starts[g]));
    lengthField[g].setpData(static_cast<CNoxBaseObj*>(lengths[g]));
  }
}

int TextGatesSetupScreen::istChannel() const {
  int32_t ch = 0;
  if (Is_Handle* is = stateHandle()) is->get(is, IST_ist_channel, &ch, 0, nox_I32);
  return ch;
}

bool TextGatesSetupScreen::perpetualCondition() const {
  // The perpetual states are the input settings channel's; the acquisition that decides is that
  // of the channel whose gates the fields show.
  if (!fpanel_isAnyPerpetualGateStateActive()) return false;
  return trigger_getAcquisitionMode(istChannel() != 0 ? 1 : 0) != kFreeRun;
}

void TextGatesSetupScreen::placeFields() {
  for (int g = 0; g < 4; ++g) {
    const int y = 35 + 25 * g;
    fieldLayout(startField[g], 5, y, 77, y - 2);
    fieldLayout(lengthField[g], 131, y, 183, y - 2);
  }
}

void TextGatesSetupScreen::styleRow(int gate, bool greyed) {
  const INT16 text = greyed ? 9 : 1, background = greyed ? 16 : 8;
  for (CTextualObjFormDisplay* f : {&startField[gate], &lengthField[gate]}) {
    f->labelText.setTextColor(text);
    f->labelText.setBackground(16);
    f->valueText.setTextColor(text);
    f->valueText.setBackground(background);
    f->setLoBackgroundPen(background);
    f->fieldFrame.setBackground(background);
    if (greyed)
      f->fieldFrame.setFrameColors(8, 1);
    else
      f->fieldFrame.setFrameColors(9, 9);
  }
}

void TextGatesSetupScreen::linkRows(int skip) {
  int rows[4];
  int n = 0;
  for (int g = 0; g < 4; ++g)
    if (g != skip) rows[n++] = g;
  // Reading order: start, length of each row in turn, wrapping at both ends.
  CFormKeyHandler* order[8];
  for (int i = 0; i < n; ++i) {
    order[2 * i] = &startField[rows[i]];
    order[2 * i + 1] = &lengthField[rows[i]];
  }
  const int count = 2 * n;
  for (int i = 0; i < count; ++i) {
    order[i]->setRightDisplay(order[(i + 1) % count]);
    order[i]->setLeftDisplay(order[(i + count - 1) % count]);
  }
  // Columns: from row to row, wrapping between the last and the first.
  for (int i = 0; i < n; ++i) {
    const int down = rows[(i + 1) % n], up = rows[(i + n - 1) % n];
    startField[rows[i]].setDownDisplay(&startField[down]);
    startField[rows[i]].setUpDisplay(&startField[up]);
    lengthField[rows[i]].setDownDisplay(&lengthField[down]);
    lengthField[rows[i]].setUpDisplay(&lengthField[up]);
  }
}

int TextGatesSetupScreen::layout() {
  CSarvekBaseFormWindow::layout();
  titleText.setFont(2);
  titleText.setPos(120, 5);
  titleText.setBackground(16);
  titleText.setTextColor(1);
  titleText.setAnchors(LEFT_TOP, CENTER_TOP);
  titleText.setText(kTitles[istChannel() != 0 ? 1 : 0]);
  // The fields are placed in either case, so a form created while perpetual gating holds shows
  // them in place at once.
  placeFields();
  if (perpetualCondition()) {
    updateForPerpetualGating();
    return 0;
  }
  for (int g = 0; g < 4; ++g) styleRow(g, false);
  for (int g = 0; g < 4; ++g) {
    startField[g].reDraw();
    lengthField[g].reDraw();
  }
  linkRows(-1);
  return 0;
}

void TextGatesSetupScreen::updateForPerpetualGating() {
  if (!perpetualCondition()) return;
  setPerpetualGateDefFormObj();
  const int p = fpanel_activePerpetualGateState();
  const int skip = p < 0 || p > 3 ? 3 : p;
  for (int g = 0; g < 4; ++g) styleRow(g, g == skip);
  for (int g = 0; g < 4; ++g) {
    startField[g].reDraw();
    lengthField[g].reDraw();
  }
  // The greyed row keeps its own links; no other row leads to it.
  linkRows(skip);
}

void TextGatesSetupScreen::setPerpetualGateDefFormObj() {
  const int p = fpanel_activePerpetualGateState();
  pCurrentFormDisplay = p == 0 ? &startField[1] : &startField[0];
}

int TextGatesSetupScreen::setDefaultFormObject() {
  if (perpetualCondition())
    setPerpetualGateDefFormObj();
  else
    pCurrentFormDisplay = &startField[0];
  return 1;
}

int TextGatesSetupScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  for (int g = 0; g < 4; ++g) {
    registerDisplay(&startField[g]);
    registerDisplay(&lengthField[g]);
  }
  return setDefaultFormObject();
}

int TextGatesSetupScreen::draw() {
  if (boxTag == 0 && parentWindow != 0) {
    boxTag = drawLines(parentWindow, gateScreenBox, 6);
    sarvek_pen(boxTag, 9);
  }
  titleText.setText(kTitles[istChannel() != 0 ? 1 : 0]);
  if (perpetualCondition())
    updateForPerpetualGating();
  else
    layout();
  return CSarvekBaseFormWindow::draw();
}

void TextGatesSetupScreen::synchronizeParameters() { CSarvekBaseFormWindow::draw(); }

bool TextGatesSetupScreen::isNumericField(const CFormKeyHandler* item) const {
  if (item == nullptr) return false;
  for (int g = 0; g < 4; ++g)
    if (item == &startField[g] || item == &lengthField[g]) return true;
  return false;
}

int TextGatesSetupScreen::onEvent(int event) {
  const Fp2_AFPtr* starts[4] = {&AFUN_timeGatingStart1, &AFUN_timeGatingStart2, &AFUN_timeGatingStart3,
                                &AFUN_timeGatingStart4};
  const Fp2_AFPtr* lengths[4] = {&AFUN_timeGatingLength1, &AFUN_timeGatingLength2, &AFUN_timeGatingLength3,
                                 &AFUN_timeGatingLength4};
  const int c = istChannel();
  for (int g = 0; g < 4; ++g) {
    const bool start = pCurrentFormDisplay == &startField[g];
    if (!start && pCurrentFormDisplay != &lengthField[g]) continue;
    debugLine(start ? "Gate start selected\n" : "Gate length selected\n");
    display_saveCurrentIState(start ? IST_sense_timeGatingStart : IST_sense_timeGatingLength, nullptr,
                              static_cast<uint16_t>(c * 4 + g));
    if (menuHandle != nullptr)
      menuHandle->openMenu(menuHandle, MENU_secTempTerminationMenu);
    const Fp2_AFPtr* afun = start ? starts[g] : lengths[g];
    if (afun != nullptr && afHandle != nullptr) {
      // The engine keeps the record's address: the record itself, never a copy.
      const uint8_t mode = FP2_USE_SOPC;
      afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &mode, 2, c + 1, g + 1);
    }
    return 0;
  }
  return event;
}
