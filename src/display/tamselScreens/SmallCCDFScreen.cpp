/*
 * Lays out and runs the small CCDF panel: two editable level fields, each beside the result looked
 * up from it, with two sample counts below. The fields and texts are bound to a
 * SmallCCDFParamCollection, whose traceChannel picks the channel shown. Select goes through
 * onEvent to openEntry, which starts an entry for the input-settings channel. Fresh results come
 * the other way, through updatescreen and showResults into the collection's texts.
 */
#include "src/display/tamselScreens/SmallCCDFScreen.h"

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/smallCCDFTexts.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"

namespace {

int inputSettingsChannel() { return fpanel_inputSettingsCh() != 0 ? 1 : 0; }

// Labels pass true and get background 16; value texts pass false and keep the background they
// have.
void textAt(CTextDisplay& t, int x, int y, bool background) {
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  if (background) t.setBackground(16);
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  t.setFont(2);
  t.setTextColor(1);
}

void fieldLayout(CScrollingTextualObjFormDisplay& f, int labelX, int labelY, int valueX, int valueY) {
  textAt(f.labelText, labelX, labelY, true);
  textAt(f.valueText, valueX, valueY, false);
  f.fieldFrame.setFrameColors(8, 1);
  f.setW(55);
}

void resultLayout(CTextualObjDisplay& d, int labelX, int labelY, int valueX, int valueY) {
  textAt(d.labelText, labelX, labelY, true);
  textAt(d.valueText, valueX, valueY, false);
}

// Opens the level's entry for channel ch with its unit menu, recorded for Cancel.
int openEntry(const Is_IdStruct* parameter, const Fp2_MenuPtr* menu, const Fp2_AFPtr* afun, int ch) {
  // The current value is recorded before the entry opens, while it is still the one Cancel has to
  // bring back.
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(ch));
  if (menu != nullptr && menuHandle != nullptr) menuHandle->openMenu(menuHandle, *menu);
  if (afun != nullptr && afHandle != nullptr) {
    // The engine keeps the record's address: the record itself, never a copy.
    const uint8_t use = FP2_USE_SOPC;
    // The channel is passed counting from one here, so ch 0 goes in as 1, while the save above
    // takes it from zero.
    afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &use, 1, ch + 1);
  }
  return 0;
}

}  // namespace

SmallCCDFScreen::SmallCCDFScreen(SmallCCDFParamCollection* params) {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(params);
}

// With null, pParams is cleared and the bindings below are skipped; draw and showResults test
// pParams before using it.
void SmallCCDFScreen::setpData(SmallCCDFParamCollection* params) {
  pParams = params;
  if (params == nullptr) return;
  dBField.setpData(&params->xscaledB, &params->xscaledB, static_cast<CBaseObj*>(&params->xscaledB),
                   &params->traceChannel);
  percentField.setpData(&params->yscalePer, &params->yscalePer, static_cast<CBaseObj*>(&params->yscalePer),
                        &params->traceChannel);
  probText.setpData(&params->probString);
  powerText.setpData(&params->powerString);
  sampleCountText.setpData(&params->sampleCountString);
  elapsedCountText.setpData(&params->elapsedCountString);
}

int SmallCCDFScreen::layout() {
  CSarvekBaseFormWindow::layout();
  // Each row pairs a level with the opposite quantity: the percent field at x 74 has the power
  // text at x 135 beside it, and the dB field below has the probability text.
  fieldLayout(percentField, 50, 5, 74, 4);
  // With two fields, Up and Down both lead to the other one, so the focus wraps from either end.
  percentField.setUpDisplay(&dBField);
  percentField.setDownDisplay(&dBField);
  resultLayout(powerText, 123, 5, 135, 6);
  fieldLayout(dBField, 50, 22, 74, 21);
  dBField.setUpDisplay(&percentField);
  dBField.setDownDisplay(&percentField);
  resultLayout(probText, 123, 22, 135, 23);
  sampleCountLabel.setText("Sample Count");
  textAt(sampleCountLabel, 53, 38, true);
  resultLayout(sampleCountText, 128, 38, 135, 38);
  elapsedCountLabel.setText("Elapsed Count");
  textAt(elapsedCountLabel, 53, 50, true);
  resultLayout(elapsedCountText, 128, 50, 135, 50);
  return 0;
}

int SmallCCDFScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  // The two level fields are also passed as form objects, unlike the texts and labels, which are
  // registered for display alone.
  registerDisplay(&dBField, &dBField);
  registerDisplay(&percentField, &percentField);
  registerDisplay(&powerText);
  registerDisplay(&probText);
  registerDisplay(&sampleCountLabel);
  registerDisplay(&elapsedCountLabel);
  registerDisplay(&sampleCountText);
  registerDisplay(&elapsedCountText);
  return setDefaultFormObject();
}

int SmallCCDFScreen::setDefaultFormObject() {
  // onEvent compares this pointer with the two fields, so Select works on the percent field before
  // any key has moved the focus.
  pCurrentFormDisplay = &percentField;
  return 1;
}

int SmallCCDFScreen::draw() {
  // The channel index is brought up to date first, so that the form draws the entries of the
  // active window's channel.
  if (pParams != nullptr) pParams->synch();
  return CSarvekBaseFormWindow::draw();
}

void SmallCCDFScreen::synchronizeParameters() {
  powerText.draw();
  probText.draw();
  sampleCountText.draw();
  elapsedCountText.draw();
  // Calls the base draw directly and so skips synch(): the channel selection stays as it was.
  CSarvekBaseFormWindow::draw();
}

int SmallCCDFScreen::onEvent(int code) {
  // The edit goes to the input-settings channel, the same one whose texts the collection's
  // update() rewrites afterwards, and not to the channel traceChannel selects.
  const int ch = inputSettingsChannel();
  if (pCurrentFormDisplay == &dBField)
    return openEntry(IST_ccdf_xscaledB, &MENU_dbTerminationMenu, &AFUN_afun_ccdf_xscaledB, ch);
  if (pCurrentFormDisplay == &percentField)
    return openEntry(IST_ccdf_yscalePer, &MENU_percentTerminationMenu, &AFUN_afun_ccdf_yscalePer, ch);
  return code;
}

void SmallCCDFScreen::updatescreen(channel_t channel) {
  if (channel != CHANNEL_A && channel != CHANNEL_B) return;
  const int ch = channel == CHANNEL_A ? 0 : 1;
  // resultsOf may wait for a valid measurement and finishes before any text is written. A caller
  // that must not wait at this point can build the results earlier and call showResults itself.
  showResults(ch, smallCCDF::resultsOf(ch));
}

void SmallCCDFScreen::showResults(int ch, const smallCCDF::Results& r) {
  // The range is tested before the cast below, where -1 would become a huge unsigned index.
  if (pParams == nullptr || (ch != 0 && ch != 1)) return;
  const unsigned e = static_cast<unsigned>(ch);
  pParams->powerString.setString(r.power, e);
  pParams->probString.setString(r.probability, e);
  pParams->sampleCountString.setString(r.requested, e);
  pParams->elapsedCountString.setString(r.collected, e);
}
