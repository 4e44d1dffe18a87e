/*
 * Builds the graph screens, binds their widgets to the parameter sets and wires the arrow-key
 * links between their fields. traceForms_create() makes each set, opens it and hands it to its
 * form, whose constructor binds through setpData(). layout() gives positions, colours and links;
 * registerDisplays() names the parent window, registers the widgets and picks the field that first
 * holds the cursor. The forms keep pointers into the sets, so a set must outlive its form. The
 * trigger form also observes its source and mode, and rewires links and colours under linksLock_
 * when they change.
 */
#include "src/display/traceForms/TraceForms.h"

#include <cstdlib>

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/sarvek.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/fpanel/fplp.h"

// Null until traceForms_create() has run, so code that can run earlier must test them.
CTamselSampleGraph* tamselGraph = nullptr;
CFullWidthTamselSampleGraph* fullWidthTrace = nullptr;
GateControlScreen* gateControlForm = nullptr;
TraceControlScreen* traceControlForm = nullptr;
TriggerControlScreen* triggerControlForm = nullptr;

namespace {

constexpr INT16 kBandTop = 110;  // the screen row the band windows start at
constexpr INT16 kFont = 2;
constexpr INT16 kCaptionBackground = 3856;
// The same pen as field() gives, so a field that comes back into reach looks like its neighbours
// again.
constexpr INT16 kReachable = 8;
constexpr INT16 kOutOfReach = 16;

// Layout code is written in whole-screen rows, while the widgets want rows inside the band window:
// 117 becomes 7. A row above the band would turn negative.
INT16 row(int screenRow) { return static_cast<INT16>(screenRow - kBandTop); }

// Without a manager the object gets null handles, so the forms have to be constructed after the
// manager.
void setNox(CNoxBaseObj& o) { o.setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr); }

void text(CTextDisplay& t, int x, int y, INT16 font = kFont) {
  t.setPos(static_cast<INT16>(x), row(y));
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  t.setFont(font);
}

void caption(CTextDisplay& t, const char* s, int x, int y) {
  t.setText(s);
  text(t, x, y);
  t.setBackground(kCaptionBackground);
  t.setTextColor(1);
}

// A field: label on 16, both texts in colour 1, highlighted 13, plain 8.
void field(CTextualObjFormDisplay& f, INT16 width, int labelX, int labelY, int valueX, int valueY) {
  f.setW(width);
  text(f.labelText, labelX, labelY);
  f.labelText.setBackground(16);
  f.labelText.setTextColor(1);
  text(f.valueText, valueX, valueY);
  f.valueText.setTextColor(1);
  f.setHiBackgroundPen(13);
  f.setLoBackgroundPen(8);
}

// A readout: its caption, then its value on 16 in colour 1.
void readout(CTextualObjDisplay& r, int labelX, int labelY, int valueX, int valueY) {
  text(r.labelText, labelX, labelY);
  text(r.valueText, valueX, valueY);
  r.valueText.setBackground(16);
  r.valueText.setTextColor(1);
}

void frame(CSarvek3DFrame& f, int x, int y, int w, int h) {
  f.setPos(static_cast<INT16>(x), row(y));
  f.setW(static_cast<INT16>(w));
  f.setH(static_cast<INT16>(h));
  f.setFrameColors(10, 10);
}

// Label and button are placed separately; the callers put the button right of the label's start
// and two rows lower, for example 119 against 117.
void radio(CRadioButtonFormDisplay& b, const char* label, int x, int y, int buttonX, int buttonY) {
  b.labelText.setText(label);
  text(b.labelText, x, y);
  b.radioButton.setPos(static_cast<INT16>(buttonX), row(buttonY));
}

// Left, right, up, down; null leaves the link as it is.
void links(CFormKeyHandler& item, CFormKeyHandler* left, CFormKeyHandler* right, CFormKeyHandler* up,
           CFormKeyHandler* down) {
  // Sets only the item's own links. The way back has to be given in the other field's row of the
  // table.
  if (left != nullptr) item.setLeftDisplay(left);
  if (right != nullptr) item.setRightDisplay(right);
  if (up != nullptr) item.setUpDisplay(up);
  if (down != nullptr) item.setDownDisplay(down);
}

// The plain pen too, so that the field keeps the colour through its redraws.
void reachColours(CTextualObjFormDisplay& f, INT16 colour) {
  f.valueText.setBackground(colour);
  f.setLoBackgroundPen(colour);
  f.fieldFrame.setBackground(colour);
}

const char* const kSelectorTexts[CTraceFormSelector::kLabels] = {"Gate\nControl", "Trace\nControl",
                                                                  "Trigger\nControl"};

}  // namespace

// ---- readouts, gate fields and the selector strip

int CGateTimeField::onSelectKeyPress() {
  // Selecting the field starts its edit function for the channel and gate chosen at this moment;
  // both are read at the key press, not when the field is bound.
  const Fp2_AFPtr* afun = pNoxObj != nullptr ? pNoxObj->getEditAfun() : nullptr;
  // Without an edit function, a function handle or a bound gate number there is no gate to
  // address, so the base class handles the key.
  if (afun == nullptr || afHandle == nullptr || gateNumber == nullptr) return CTextualObjFormDisplay::onSelectKeyPress();
  const int channel = fpanel_inputSettingsCh() != 0 ? 1 : 0;
  const int gate = gateNumber->get();
  // The engine keeps the record's address: the record itself, never a copy.
  const uint8_t mode = FP2_USE_SOPC;
  // The last two arguments are one-based: channel 1 with gate index 2 is passed as 2 and 3. A gate
  // index outside 0 to 3 falls back to gate 1.
  afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &mode, 2, channel + 1, (gate >= 0 && gate < 4 ? gate : 0) + 1);
  return 0;
}

// The label is the bound sample's name, so layout() only has to place it. An unbound readout gets
// an empty label, not a null one.
const char* CSampleReadout::buildLabelString() { return pObj != nullptr ? pObj->getName() : ""; }

// The windows are kept between openings: the first call creates them, later calls show them again.
// The highlighted entry therefore counts only at creation, which works because each form has its
// own selector and passes a fixed index.
void CTraceFormSelector::open(INT16 window, int highlighted) {
  // Tops and heights belong together and leave two rows between the boxes: 116 + 35 = 151 with the
  // next at 153, then 153 + 35 = 188 with the next at 190.
  static constexpr INT16 kY[kLabels] = {116, 153, 190};
  static constexpr INT16 kH[kLabels] = {35, 35, 30};
  for (int i = 0; i < kLabels; ++i) {
    if (windows_[i] != 0) {
      sarvek_show(windows_[i]);
      continue;
    }
    const bool on = i == highlighted;
    windows_[i] = sarvek_createWindow(window, 255, row(kY[i]), 65, kH[i]);
    sarvek_background(windows_[i], on ? 16 : 1);
    texts_[i] = sarvek_drawTextFont(windows_[i], 10, 0, kSelectorTexts[i], LEFT_TOP, LEFT_TOP, kFont);
    sarvek_pen(texts_[i], on ? 1 : 8);
  }
}

// ---- what the forms share

CTraceFormScreen::CTraceFormScreen() {
  setNox(*this);
  xAxis.setAxisColor(4);
  yAxis.setAxisColor(4);
}

void CTraceFormScreen::bindGraph(CTraceFormParams* p) {
  // The setpData() callers have already tested p for null. Each scale is passed twice, so both
  // arguments of a pair name the same object, and the trace display is then given these two axes.
  yAxis.setpData(&p->yReference, &p->yReference, &p->yScalePerDiv, &p->yScalePerDiv, &p->yReferencePosition,
                 &p->yReferencePosition);
  xAxis.setpData(&p->xReference, &p->xReference, &p->xScalePerDiv, &p->xScalePerDiv, &p->xReferencePosition,
                 &p->xReferencePosition);
  traceDisplay.setpData(&traceData, &xAxis, &yAxis);
}

void CTraceFormScreen::padGraph() {
  // Axes and trace take the same padding so that the curve lines up with its axes; change them
  // together. The markers differ only in the last value, 14 instead of 5.
  yAxis.setWindowPad(5, 5, 5, 5);
  xAxis.setWindowPad(5, 5, 5, 5);
  traceDisplay.setWindowPad(5, 5, 5, 5);
  markerDisplay1.setWindowPad(5, 5, 5, 14);
  markerDisplay2.setWindowPad(5, 5, 5, 14);
}

// ---- gate control

GateControlScreen::GateControlScreen(gateParams* params) {
  traceData.setStart(0.0);
  traceData.setStop(260.0);
  traceData.setSize(260);
  setpData(params);
  // "Capture" stands for gate 4 as "4" does: both show selected for gate 4.
  CRadioButtonFormDisplay* buttons[] = {&gate1, &gate2, &gate3, &gate4, &capture};
  // The buttons carry zero-based gate indices, as CGateTimeField expects: "3" stands for index 2,
  // which a key press on a time field passes on as gate 3.
  const int32_t values[] = {0, 1, 2, 3, 3};
  // The buttons are tied here to the constructor's set; a later setpData() does not rebind them.
  for (int i = 0; i < 5; ++i)
    if (params != nullptr) buttons[i]->open(&params->gateNumber, &params->gateNumber, values[i]);
  markerDisplay1.open(1);
  markerDisplay2.open(2);
}

void GateControlScreen::setpData(gateParams* p) {
  pParams = p;
  // A null set is remembered but unbinds nothing: the widgets keep whatever they were bound to
  // before.
  if (p == nullptr) return;
  bindGraph(p);
  gateStartField.setpData(&p->gateStart);
  // The field gets the gate number object, not its value, because it must read the current gate at
  // each key press.
  gateStartField.gateNumber = &p->gateNumber;
  power1Readout.setpData(&p->power1);
  gateLengthField.setpData(&p->gateLength);
  gateLengthField.gateNumber = &p->gateNumber;
  power2Readout.setpData(&p->power2);
  marker1.setpData(&traceData, &p->gateStart, &p->gateStart, &p->power1, &p->power1);
  marker2.setpData(&traceData, &p->gateLength, &p->gateLength, &p->power2, &p->power2);
  deltaTimeReadout.setpData(&p->deltaTime);
  averageReadout.setpData(&p->average);
  peakReadout.setpData(&p->peak);
  peakToAverageReadout.setpData(&p->peakToAverage);
}

int GateControlScreen::layout() {
  padGraph();
  gatesCaption.setText("Gates:");
  text(gatesCaption, 5, 117);
  radio(gate1, "1", 50, 117, 60, 119);
  radio(gate2, "2", 80, 117, 90, 119);
  radio(gate3, "3", 110, 117, 120, 119);
  radio(gate4, "4", 140, 117, 150, 119);
  radio(capture, "Capture", 170, 117, 225, 119);
  field(gateStartField, 50, 33, 137, 73, 137);
  field(gateLengthField, 50, 148, 137, 188, 137);
  caption(mkrCaption, "Mkr", 2, 146);
  caption(caption1, "1", 22, 137);
  caption(caption2, "2", 138, 137);
  readout(power1Readout, 25, 157, 72, 157);
  readout(power2Readout, 141, 157, 187, 157);
  readout(deltaTimeReadout, 39, 177, 65, 177);
  readout(averageReadout, 150, 177, 190, 177);
  readout(peakReadout, 22, 197, 65, 197);
  readout(peakToAverageReadout, 130, 197, 190, 197);
  // The first frame encloses the other two. The second ends at 114 + 18 = 132, the row where the
  // third begins.
  frame(frame1, 1, 114, 253, 99);
  frame(frame2, 1, 114, 253, 18);
  frame(frame3, 1, 132, 253, 40);
  // The five buttons form a ring for left and right. Down leads from gates 1 to 3 to the start
  // field, but from gate 4 and Capture to the length field, which lies below them.
  links(gate1, &capture, &gate2, &gateLengthField, &gateStartField);
  links(gate2, &gate1, &gate3, &gateLengthField, &gateStartField);
  links(gate3, &gate2, &gate4, &gateLengthField, &gateStartField);
  links(gate4, &gate3, &capture, &gateLengthField, &gateLengthField);
  links(capture, &gate4, &gate1, &gateLengthField, &gateLengthField);
  links(gateStartField, &gateLengthField, &gateLengthField, &gate1, &gateLengthField);
  // Up and down both go to Capture, whose own up and down lead back here, so vertical keys
  // alternate between the two once this field is reached.
  links(gateLengthField, &gateStartField, &gateStartField, &capture, &capture);
  return 0;
}

int GateControlScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&gateControlWindow);
  // The casts are needed because a braced list must hold a single type, and frames and caption are
  // of different classes.
  for (CSarvekBaseDisplay* d : {static_cast<CSarvekBaseDisplay*>(&frame1), static_cast<CSarvekBaseDisplay*>(&frame2),
                                static_cast<CSarvekBaseDisplay*>(&frame3), static_cast<CSarvekBaseDisplay*>(&gatesCaption)})
    registerDisplay(d);
  for (CRadioButtonFormDisplay* b : {&gate1, &gate2, &gate3, &gate4, &capture}) registerDisplay(b);
  registerDisplay(&yAxis);
  registerDisplay(&xAxis);
  registerDisplay(&traceDisplay);
  registerDisplay(&markerDisplay1);
  registerDisplay(&markerDisplay2);
  registerDisplay(&mkrCaption);
  registerDisplay(&gateStartField);
  registerDisplay(&power1Readout);
  registerDisplay(&caption1);
  registerDisplay(&gateLengthField);
  registerDisplay(&power2Readout);
  registerDisplay(&caption2);
  for (CSampleReadout* r : {&deltaTimeReadout, &averageReadout, &peakReadout, &peakToAverageReadout})
    registerDisplay(r);
  // Each registration puts the form back on its default field, whichever field was current before.
  setDefaultFormObject();
  // Uses the parent window, so it has to stay after setpParentWindow().
  selector.open(getParentWindow(), 0);
  return 1;
}

int GateControlScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &gate1;
  return 1;
}

// ---- trace control

TraceControlScreen::TraceControlScreen(TraceParams* params) {
  setpData(params);
  traceData.setStart(0.0);
  traceData.setStop(240.0);
  traceData.setSize(234);
  markerDisplay1.open(1);
  markerDisplay2.open(2);
}

void TraceControlScreen::setpData(TraceParams* p) {
  pParams = p;
  if (p == nullptr) return;
  bindGraph(p);
  marker1.setpData(&traceData, &p->gateStart, &p->gateStart, &p->power1, &p->power1);
  marker2.setpData(&traceData, &p->gateLength, &p->gateLength, &p->power2, &p->power2);
  // These fields work on the very objects bindGraph() gave to the axes, so an edited value is also
  // the one the graph is scaled with.
  yScaleField.setpData(&p->yScalePerDiv);
  yReferenceField.setpData(&p->yReference);
  xScaleField.setpData(&p->xScalePerDiv);
  xReferenceField.setpData(&p->xReference);
}

int TraceControlScreen::layout() {
  padGraph();
  CTextualObjFormDisplay* fields[] = {&yScaleField, &yReferenceField, &xScaleField, &xReferenceField};
  // Four rows, 20 apart: 137, 157, 177 and 197.
  for (int i = 0; i < 4; ++i) field(*fields[i], 35, 62, 137 + 20 * i, 156, 137 + 20 * i);
  for (int i = 0; i < 4; ++i) {
    CTextualObjFormDisplay* next = fields[(i + 1) % 4];
    // Adding 3 modulo 4 steps back by one without a negative index: for field 0 the previous is 3
    // and the next is 1. Left acts as up and right as down.
    CTextualObjFormDisplay* previous = fields[(i + 3) % 4];
    links(*fields[i], previous, next, previous, next);
  }
  return 0;
}

int TraceControlScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&traceControlWindow);
  registerDisplay(&yAxis);
  registerDisplay(&xAxis);
  registerDisplay(&traceDisplay);
  registerDisplay(&markerDisplay1);
  registerDisplay(&markerDisplay2);
  for (CTextualObjFormDisplay* f : {&yScaleField, &yReferenceField, &xScaleField, &xReferenceField}) registerDisplay(f);
  setDefaultFormObject();
  selector.open(getParentWindow(), 1);
  return 1;
}

int TraceControlScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &yScaleField;
  return 1;
}

// ---- trigger control

TriggerControlScreen::TriggerControlScreen(TriggerParams* params) {
  setpData(params);
  if (params != nullptr) {
    intButton.open(&params->triggerSource, &params->triggerSource, kInternal);
    extButton.open(&params->triggerSource, &params->triggerSource, kExternal);
  }
  traceData.setStart(0.0);
  traceData.setStop(240.0);
  traceData.setSize(234);
  traceDisplay.open(&traceData, &xAxis, &yAxis);
  markerDisplay1.open(1);
  markerDisplay2.open(2);
  // The form's own view of the source, kept apart from the triggerSource member the buttons use.
  // Both are observed, but externalSource() reads this one alone.
  setNox(channelSource);
  channelSource.setIstate(&IST_trig_source);
  if (params != nullptr) {
    // Attached only after setpData() has filled pParams, since update() returns at once without
    // it.
    params->triggerSource.attach(this);
    params->triggerMode.attach(this);
  }
  channelSource.attach(this);
  // The mode field starts as the source allows.
  modeAccess_ = !externalSource();
}

TriggerControlScreen::~TriggerControlScreen() {
  // The set can outlive the form, so it must not keep a pointer to a destroyed observer.
  channelSource.detach(this);
  if (pParams != nullptr) {
    pParams->triggerSource.detach(this);
    pParams->triggerMode.detach(this);
  }
}

void TriggerControlScreen::setpData(TriggerParams* p) {
  // Moves axes, fields and markers to p, but neither the source buttons nor the observer
  // attachments, which the constructor ties to its own argument. The destructor detaches from
  // pParams, so passing another set later means moving the attachments as well.
  pParams = p;
  if (p == nullptr) return;
  bindGraph(p);
  modeField.setpData(&p->triggerMode);
  levelField.setpData(&p->triggerLevel);
  delayField.setpData(&p->triggerDelay);
  slopeField.setpData(&p->triggerSlope);
  holdoffField.setpData(&p->triggerHoldoff);
  hysteresisField.setpData(&p->triggerHysteresis);
  outputField.setpData(&p->triggerOutput);
  marker1.setpData(&traceData, &p->gateStart, &p->gateStart, &p->power1, &p->power1);
  marker2.setpData(&traceData, &p->gateLength, &p->gateLength, &p->power2, &p->power2);
}

int TriggerControlScreen::layout() {
  // Held for the whole rewiring, so update() cannot interleave. It has to be recursive because
  // noModeNav() and noModeAccess() take it again.
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  padGraph();
  sourceCaption.setText("Trigger Source:");
  text(sourceCaption, 5, 117);
  radio(intButton, "Int", 110, 117, 130, 119);
  radio(extButton, "Ext", 150, 117, 170, 119);
  field(slopeField, 50, 5, 137, 50, 137);
  field(modeField, 50, 110, 137, 180, 137);
  field(delayField, 50, 5, 157, 50, 157);
  field(levelField, 50, 110, 157, 180, 157);
  field(holdoffField, 50, 5, 177, 50, 177);
  field(hysteresisField, 50, 110, 177, 180, 177);
  field(outputField, 50, 5, 197, 50, 197);
  links(intButton, &extButton, &extButton, &outputField, &slopeField);
  // The down link to hysteresisField lasts only until noModeNav() below, which points both up and
  // down at modeField.
  links(extButton, &intButton, &intButton, &modeField, &hysteresisField);
  links(modeField, &slopeField, &slopeField, &extButton, &extButton);
  links(slopeField, &modeField, &modeField, &intButton, &delayField);
  // The side links are left out of the table because they depend on the trigger mode; noModeNav()
  // fills them in below.
  links(delayField, nullptr, nullptr, &slopeField, &holdoffField);
  links(holdoffField, nullptr, nullptr, &delayField, &outputField);
  links(outputField, &holdoffField, &intButton, &holdoffField, &intButton);
  // Must follow the table, because it replaces some of its links. Level and hysteresis start out
  // of reach; they get links of their own from modeNav(), which is called from update().
  noModeNav();
  // The table links slope and mode; an external source keeps the mode field skipped.
  if (!modeAccess_) noModeAccess();
  return 0;
}

int TriggerControlScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&triggerControlWindow);
  registerDisplay(&yAxis);
  registerDisplay(&xAxis);
  registerDisplay(&traceDisplay);
  registerDisplay(&sourceCaption);
  registerDisplay(&intButton);
  registerDisplay(&extButton);
  registerDisplay(&modeField);
  registerDisplay(&levelField);
  registerDisplay(&markerDisplay1);
  registerDisplay(&markerDisplay2);
  for (CTextualObjFormDisplay* f : {&slopeField, &holdoffField, &hysteresisField, &outputField, &delayField})
    registerDisplay(f);
  setDefaultFormObject();
  selector.open(getParentWindow(), 2);
  return 1;
}

int TriggerControlScreen::setDefaultFormObject() {
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // The cursor starts on the mode field, or on Ext while modeAccess_ is false.
  pCurrentFormDisplay = modeAccess_ ? static_cast<CFormKeyHandler*>(&modeField) : &extButton;
  return 1;
}

bool TriggerControlScreen::externalSource() {
  // Reads the form's own object instead of the parameter set, so the answer does not depend on
  // pParams.
  return channelSource.get() == kExternal;
}

bool TriggerControlScreen::modeReachable() {
  // The lock keeps a caller from seeing the flag halfway through an update(); the answer may still
  // be outdated once it is returned.
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  return modeAccess_;
}

void TriggerControlScreen::noModeNav() {
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // Takes level and hysteresis out of the key paths: Ext and mode link to each other vertically,
  // while delay and holdoff link sideways to the fields above and below them. The two fields keep
  // their own links, so a cursor still standing on one is moved by keepFocusInReach().
  extButton.setUpDisplay(&modeField);
  extButton.setDownDisplay(&modeField);
  modeField.setUpDisplay(&extButton);
  modeField.setDownDisplay(&extButton);
  delayField.setRightDisplay(&holdoffField);
  delayField.setLeftDisplay(&slopeField);
  holdoffField.setRightDisplay(&outputField);
  holdoffField.setLeftDisplay(&delayField);
  // Only sets the colours; redrawFields() puts them on the screen.
  reachColours(levelField, kOutOfReach);
  reachColours(hysteresisField, kOutOfReach);
  levelReachable_ = false;
}

void TriggerControlScreen::modeNav() {
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // Brings level and hysteresis into the vertical ring: down runs from Ext to mode, level,
  // hysteresis and back to Ext. The links from Ext down to mode and from mode up to Ext are not
  // set here but relied on, as noModeNav() left them.
  extButton.setUpDisplay(&hysteresisField);
  hysteresisField.setDownDisplay(&extButton);
  hysteresisField.setUpDisplay(&levelField);
  hysteresisField.setLeftDisplay(&holdoffField);
  hysteresisField.setRightDisplay(&holdoffField);
  modeField.setDownDisplay(&levelField);
  levelField.setUpDisplay(&modeField);
  levelField.setDownDisplay(&hysteresisField);
  levelField.setLeftDisplay(&delayField);
  levelField.setRightDisplay(&delayField);
  // Sideways, delay pairs with level and holdoff with hysteresis, the fields that share the rows
  // 157 and 177.
  delayField.setLeftDisplay(&levelField);
  delayField.setRightDisplay(&levelField);
  holdoffField.setLeftDisplay(&hysteresisField);
  holdoffField.setRightDisplay(&hysteresisField);
  reachColours(levelField, kReachable);
  reachColours(hysteresisField, kReachable);
  levelReachable_ = true;
}

void TriggerControlScreen::modeAccess() {
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // Reverses noModeAccess(). The way back, from modeField sideways to slopeField, comes from
  // layout() and is not touched by the rewiring methods.
  slopeField.setLeftDisplay(&modeField);
  slopeField.setRightDisplay(&modeField);
  reachColours(modeField, kReachable);
  modeAccess_ = true;
}

void TriggerControlScreen::noModeAccess() {
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // Sends the slope field's side keys to delay and Int instead of mode. The cleared flag also
  // makes setDefaultFormObject() and keepFocusInReach() choose Ext.
  slopeField.setRightDisplay(&delayField);
  slopeField.setLeftDisplay(&intButton);
  reachColours(modeField, kOutOfReach);
  modeAccess_ = false;
}

void TriggerControlScreen::redrawFields() {
  // Fields of a closed form hold no nodes; they are drawn with its next opening.
  if (!isParentValid() || displays[0] == nullptr) return;
  // These three are the fields whose colours the rewiring methods change; the others need no
  // redraw.
  modeField.draw();
  levelField.draw();
  hysteresisField.draw();
}

void TriggerControlScreen::keepFocusInReach() {
  // Runs under the lock held by update(), after the reach flags have their new values, since it
  // compares the current field with them.
  CFormKeyHandler* f = pCurrentFormDisplay;
  const bool lost = (f == &modeField && !modeAccess_) ||
                    ((f == &levelField || f == &hysteresisField) && !levelReachable_);
  // A closed form has no cursor to move; registerDisplays() picks the default field at the next
  // opening.
  if (!lost || displays[0] == nullptr) return;
  // With the cursor on level, a change to mode 1 under an internal source moves it to the mode
  // field, while a change to an external source moves it to Ext.
  CFormKeyHandler* to = modeAccess_ ? static_cast<CFormKeyHandler*>(&modeField) : &extButton;
  to->setFocus();
}

void TriggerControlScreen::update(ISubject* subject) {
  if (pParams == nullptr) return;
  std::lock_guard<std::recursive_mutex> g(linksLock_);
  // Read afresh for each notification. A source change can arrive through either source object,
  // and since the links are set from channelSource both times, a repeated notice gives the same
  // links.
  const bool external = externalSource();
  const int32_t mode = pParams->triggerMode.get();
  // The casts turn each member's address into that of its ISubject base, which is the address the
  // notification carries.
  if (subject == static_cast<ISubject*>(&pParams->triggerSource) || subject == static_cast<ISubject*>(&channelSource)) {
    if (external) {
      noModeNav();
      noModeAccess();
    } else {
      modeAccess();
      // With mode 1 the level and hysteresis fields stay as they are, already out of reach; only
      // mode 0 opens them.
      if (mode == 0) modeNav();
    }
  } else if (subject == static_cast<ISubject*>(&pParams->triggerMode)) {
    // Mode 1 closes level and hysteresis under either source. Mode 0 opens them only under an
    // internal source; under an external one nothing is rewired, and the source branch above calls
    // modeNav() once the source is internal again. Other modes leave the links alone.
    if (mode == 1)
      noModeNav();
    else if (mode == 0 && !external)
      modeNav();
  } else {
    return;
  }
  // Comes after the rewiring because it tests the flags set there, and before the redraw, which
  // shows the new colours.
  keepFocusInReach();
  redrawFields();
}

// ---- the short sample graph

CTamselSampleGraph::CTamselSampleGraph() {
  setNox(*this);
  // This graph takes no parameter set, so its axes go to the trace display without being bound to
  // any scales here.
  traceDisplay.open(&traceData, &xAxis, &yAxis);
}

int CTamselSampleGraph::layout() {
  yAxis.setWindowPad(0, 0, 0, 0);
  xAxis.setWindowPad(0, 0, 0, 0);
  traceDisplay.setWindowPad(0, 0, 0, 0);
  return 0;
}

int CTamselSampleGraph::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&graphTamselWindow);
  registerDisplay(&yAxis);
  registerDisplay(&xAxis);
  // Returns the result of the last registration; those of the two axes are dropped.
  return registerDisplay(&traceDisplay);
}

// ---- the full-width sample graph

const short CFullWidthTamselSampleGraph::kProfile[kPoints] = {
    6, 3, 7, 1, 2, 2, 6, 1, 4, 1, 2, 7, 7, 2, 4, 2, 7, 1, 2, 4,
    1, 7, 1, 4, 1, 3, 5, 7, 3, 2, 5, 3, 2, 4, 6, 2, 2, 1, 4, 8,
    7, 6, 8, 8, 6, 5, 4, 3, 4, 2, 5, 8, 6, 11, 12, 14, 16, 19, 23, 27,
    32, 36, 42, 47, 53, 60, 66, 73, 80, 88, 96, 104, 112, 121, 130, 126, 121, 117, 113, 110,
    108, 107, 104, 111, 109, 112, 111, 104, 106, 105, 108, 109, 110, 111, 109, 113, 112, 111, 113, 114,
    110, 107, 104, 111, 109, 112, 111, 104, 106, 105, 108, 109, 110, 111, 109, 113, 112, 111, 113, 114,
    110, 107, 104, 111, 109, 112, 111, 104, 106, 105, 108, 109, 110, 111, 109, 113, 112, 111, 113, 114,
    110, 107, 104, 111, 109, 112, 111, 104, 106, 105, 108, 109, 110, 111, 109, 113, 112, 111, 113, 114,
    110, 107, 105, 96, 90, 84, 79, 74, 69, 64, 60, 55, 51, 47, 43, 38, 34, 30, 26, 22,
    19, 15, 11, 7, 4, 1, 1, 8, 6, 2, 5, 2, 7, 6, 0, 1, 8, 5, 5, 5,
    7, 7, 1, 1, 4, 7, 1, 0, 4, 7, 4, 6, 5, 0, 7, 5, 2, 1, 7, 0,
    3, 4, 2, 3, 6, 6, 7, 1, 2, 7, 6, 8, 4, 2,
};

CFullWidthTamselSampleGraph::CFullWidthTamselSampleGraph(fullWidthTraceParams* params) {
  setNox(*this);
  xAxis.setAxisColor(17);
  yAxis.setAxisColor(17);
  setpData(params);
  gateNumberField.open();
  traceData.setStart(0.0);
  traceData.setStop(240.0);
  traceData.setSize(kPoints);
  // Scales the profile and adds noise of 0 to 7: the highest point, 130 at index 74, becomes 58.5
  // plus noise, so 58.5 to 65.5. The points are filled once here, so the noise does not change
  // from one drawing to the next.
  for (int i = 0; i < kPoints; ++i) traceData.setY(i, kProfile[i] * 0.45 + (std::rand() & 7));
  traceDisplay.open(&traceData, &xAxis, &yAxis);
}

void CFullWidthTamselSampleGraph::setpData(fullWidthTraceParams* p) {
  pParams = p;
  if (p == nullptr) return;
  yAxis.setpData(&p->yReference, &p->yReference, &p->yScalePerDiv, &p->yScalePerDiv, &p->yReferencePosition,
                 &p->yReferencePosition);
  xAxis.setpData(&p->xReference, &p->xReference, &p->xScalePerDiv, &p->xScalePerDiv, &p->xReferencePosition,
                 &p->xReferencePosition);
  gateNumberField.setpData(&p->gateNumber);
  gateStartField.setpData(&p->gateStart);
  gateLengthField.setpData(&p->gateLength);
  // As in the trace control form, the zoom fields share their objects with the axes bound above.
  yScaleField.setpData(&p->yScalePerDiv);
  yReferenceField.setpData(&p->yReference);
  xScaleField.setpData(&p->xScalePerDiv);
  xReferenceField.setpData(&p->xReference);
  power1Readout.setpData(&p->power1);
  power2Readout.setpData(&p->power2);
  deltaTimeReadout.setpData(&p->deltaTime);
  averageReadout.setpData(&p->average);
  peakReadout.setpData(&p->peak);
  peakToAverageReadout.setpData(&p->peakToAverage);
}

int CFullWidthTamselSampleGraph::layout() {
  yAxis.setWindowPad(0, 0, 0, 0);
  xAxis.setWindowPad(0, 0, 0, 0);
  traceDisplay.setWindowPad(0, 0, 0, 0);
  field(gateNumberField, 50, 5, 117, 59, 117);
  field(gateStartField, 50, 12, 137, 59, 137);
  field(gateLengthField, 50, 12, 177, 59, 177);
  readout(power1Readout, 12, 157, 59, 157);
  readout(power2Readout, 12, 197, 59, 197);
  caption(caption1, "1", 2, 137);
  caption(caption2, "2", 2, 177);
  zoomCaption.setText("Zoom");
  // Placed by hand and not through caption(), so the font and colours stay as the widget has them.
  zoomCaption.setPos(150, row(117));
  zoomCaption.setAnchors(LEFT_TOP, LEFT_TOP);
  field(yScaleField, 35, 116, 137, 172, 137);
  field(yReferenceField, 35, 116, 157, 172, 157);
  field(xScaleField, 35, 116, 177, 172, 177);
  field(xReferenceField, 35, 116, 197, 172, 197);
  readout(deltaTimeReadout, 212, 137, 257, 137);
  readout(averageReadout, 212, 157, 257, 157);
  readout(peakReadout, 212, 177, 257, 177);
  readout(peakToAverageReadout, 212, 197, 259, 197);
  // Three columns side by side: the second frame ends at 112 + 98 = 210, where the third begins.
  frame(frame1, 1, 114, 110, 99);
  frame(frame2, 112, 114, 98, 99);
  frame(frame3, 210, 114, 111, 99);
  // The three gate fields form one vertical ring and the four zoom fields another; left and right
  // change between them. The way back need not be the same: right from the gate number goes to the
  // Y scale, but left from there goes to the gate start.
  links(gateNumberField, &yScaleField, &yScaleField, &gateLengthField, &gateStartField);
  links(gateStartField, &yScaleField, &yScaleField, &gateNumberField, &gateLengthField);
  links(gateLengthField, &xScaleField, &xScaleField, &gateStartField, &gateNumberField);
  // The two Y fields lead sideways to the gate start, the two X fields to the gate length.
  links(yScaleField, &gateStartField, &gateStartField, &xReferenceField, &yReferenceField);
  links(yReferenceField, &gateStartField, &gateStartField, &yScaleField, &xScaleField);
  links(xScaleField, &gateLengthField, &gateLengthField, &yReferenceField, &xReferenceField);
  links(xReferenceField, &gateLengthField, &gateLengthField, &xScaleField, &yScaleField);
  return 0;
}

int CFullWidthTamselSampleGraph::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&fullWidthSingleGraphWindow);
  registerDisplay(&yAxis);
  registerDisplay(&xAxis);
  registerDisplay(&traceDisplay);
  registerDisplay(&frame1);
  registerDisplay(&frame2);
  registerDisplay(&frame3);
  registerDisplay(&gateNumberField);
  registerDisplay(&gateStartField);
  registerDisplay(&power1Readout);
  registerDisplay(&caption1);
  registerDisplay(&gateLengthField);
  registerDisplay(&power2Readout);
  registerDisplay(&caption2);
  registerDisplay(&zoomCaption);
  for (CTextualObjFormDisplay* f : {&yScaleField, &yReferenceField, &xScaleField, &xReferenceField}) registerDisplay(f);
  for (CSampleReadout* r : {&deltaTimeReadout, &averageReadout, &peakReadout, &peakToAverageReadout})
    registerDisplay(r);
  return setDefaultFormObject();
}

int CFullWidthTamselSampleGraph::setDefaultFormObject() {
  pCurrentFormDisplay = &gateNumberField;
  return 1;
}

// Each set is opened before its form is built, because the form's constructor binds to the members
// and the trigger form already reads the source. To be called once, after the manager exists: a
// second call would replace the pointers while the first forms live on.
void traceForms_create() {
  tamselGraph = new CTamselSampleGraph();
  fwTraceParams = new fullWidthTraceParams();
  fwTraceParams->open();
  fullWidthTrace = new CFullWidthTamselSampleGraph(fwTraceParams);
  gateParameters = new gateParams();
  gateParameters->open();
  gateControlForm = new GateControlScreen(gateParameters);
  traceParameters = new TraceParams();
  traceParameters->open();
  traceControlForm = new TraceControlScreen(traceParameters);
  triggerParameters = new TriggerParams();
  triggerParameters->open();
  triggerControlForm = new TriggerControlScreen(triggerParameters);
}
