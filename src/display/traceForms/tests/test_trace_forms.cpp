// The trace forms and sample graphs through the menu description and the key stream, with the
// display task on the simulated LCD: each trace-system key shows its form, the arrow keys follow
// the focus links, the gate buttons and "Capture", the trigger fields in reach by source and mode
// (also after a remote source change), and what the two sample graphs draw and show.
#include "src/display/traceForms/tests/trace_forms_bench.h"

namespace {

using namespace panelrig;
using namespace traceformstest;

// One row per form for the key test. The window is held by the address of its tag and the items by
// callables, so both are read when the row is used, not when it is built. `highlighted` is the
// index of the form's own label in the selector strip.
struct FormRow {
  const char* name;
  int16_t key;
  int16_t* window;
  std::function<CFormKeyHandler*()> defaultItem;
  std::function<CTraceFormSelector*()> selector;
  int highlighted;
};

// The gate row stands last because workingSystem() already leaves the gate form up: in this order
// each of the three keys really changes the form.
std::vector<FormRow> formRows() {
  return {
      {"trace", kSoft3, &traceControlWindow, [] { return &traceControlForm->yScaleField; },
       [] { return &traceControlForm->selector; }, 1},
      {"trigger", kSoft4, &triggerControlWindow, [] { return &triggerControlForm->modeField; },
       [] { return &triggerControlForm->selector; }, 2},
      {"gate", kSoft2, &gateControlWindow, [] { return &gateControlForm->gate1; },
       [] { return &gateControlForm->selector; }, 0},
  };
}

TEST_F(TraceForms, EachTraceSystemKeyShowsItsFormInPlaceOfTheOneUpAndFocusesItsDefaultItem) {
  workingSystem();
  EXPECT_TRUE(shown(gateControlWindow));
  EXPECT_EQ(focus(), &gateControlForm->gate1);
  EXPECT_EQ(fpWindows->measWindowsShown, 0) << "the measurement windows are hidden";
  EXPECT_TRUE(hidden(fpWindows->softkeyColumn)) << "the front-panel window the form covers is hidden";
  int16_t* previous = &gateControlWindow;
  for (const FormRow& r : formRows()) {
    SCOPED_TRACE(r.name);
    keys({r.key});
    EXPECT_TRUE(shown(*r.window));
    // In the present order the two windows differ in each round. The guard matters if the row of
    // the form already up is put first: its window must then stay shown.
    if (previous != r.window) {
      EXPECT_TRUE(hidden(*previous)) << "the form that was up is hidden";
    }
    EXPECT_EQ(focus(), r.defaultItem());
    EXPECT_EQ(fpWindows->measWindowsShown, 0);
    // The strip: this form's label on 16 in pen 1, the other two on 1 in pen 8.
    CTraceFormSelector* s = r.selector();
    // The tag is asserted before it indexes dsNodePool, since 0 is a valid index and a label never
    // made would be read as node 0. The parent check then shows that the label is linked into the
    // display tree.
    for (int i = 0; i < CTraceFormSelector::kLabels; ++i) {
      ASSERT_NE(s->labelWindow(i), 0);
      EXPECT_EQ(dsNodePool[s->labelWindow(i)].parent != nullptr, true);
      EXPECT_EQ(backgroundOf(s->labelWindow(i)), i == r.highlighted ? 16 : 1) << i;
      EXPECT_EQ(penOf(s->labelText(i)), i == r.highlighted ? 1 : 8) << i;
      EXPECT_TRUE(shown(s->labelWindow(i)));
    }
    previous = r.window;
  }
}

TEST_F(TraceForms, TheKeyOfTheFormUpChangesNothing) {
  workingSystem();
  keys({kSoft3});
  // Two downs take the focus off yScaleField, the item the form opens on. Opening the form again
  // would put the focus back there, so the same key pressed twice can be told from a reopening.
  keys({kDown, kDown});
  ASSERT_EQ(focus(), &traceControlForm->xScaleField);
  const int nodes = nodesInUse();
  keys({kSoft3});
  EXPECT_EQ(focus(), &traceControlForm->xScaleField) << "the form is not opened again";
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_TRUE(shown(traceControlWindow));
}

TEST_F(TraceForms, LeavingRestoresTheMeasurementWindowsAndTheFrontPanelWindow) {
  workingSystem();
  // The trigger form is brought up before leaving, so that the return below can tell "opens on the
  // gate form" from "opens on the form left".
  keys({kSoft4});
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_tamselTraceExamples);
  for (int16_t w : {gateControlWindow, traceControlWindow, triggerControlWindow}) EXPECT_TRUE(hidden(w));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_TRUE(shown(fpWindows->softkeyColumn));
  EXPECT_EQ(focus(), nullptr);
  // Coming back shows the gate form again, not the one left.
  workingSystem();
  EXPECT_TRUE(shown(gateControlWindow));
  EXPECT_TRUE(hidden(triggerControlWindow));
  EXPECT_EQ(focus(), &gateControlForm->gate1);
}

// From an item, one arrow key, the item that has the focus after.
struct Step {
  // Both ends are callables returning the item, and a step names its own starting item, so the
  // steps of a list need not follow on from each other.
  std::function<CFormKeyHandler*()> from;
  int16_t key;
  std::function<CFormKeyHandler*()> to;
  const char* what;
};

// A free function outside the fixture, so it is handed the fixture and a pointer to its public
// keys() rather than calling it as a test body does.
void walk(TraceForms* t, void (TraceForms::*keys)(std::vector<int16_t>), const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The focus is set directly before each key, so a step that fails does not lead the following
    // ones astray.
    s.from()->setFocus();
    (t->*keys)({s.key});
    // Read from the global because the fixture's focus() is protected and out of reach here.
    EXPECT_EQ(pCurrentFormDisplay, s.to());
  }
}

TEST_F(TraceForms, TheArrowKeysFollowEachFormsFocusLinks) {
  GateControlScreen* g = gateControlForm;
  TraceControlScreen* tr = traceControlForm;
  TriggerControlScreen* tg = triggerControlForm;
  workingSystem();
  // The links are not symmetric, so each direction needs its own step: down from gate 4 leads to
  // the gate length, but up from the gate length leads to Capture, not back to gate 4.
  walk(this, &TraceForms::keys,
       {{[g] { return &g->gate4; }, kDown, [g] { return &g->gateLengthField; }, "4 down: gate length"},
        {[g] { return &g->gate1; }, kDown, [g] { return &g->gateStartField; }, "1 down: gate start"},
        {[g] { return &g->gate3; }, kDown, [g] { return &g->gateStartField; }, "3 down: gate start"},
        {[g] { return &g->gate1; }, kLeft, [g] { return &g->capture; }, "1 left: Capture"},
        {[g] { return &g->capture; }, kRight, [g] { return &g->gate1; }, "Capture right: 1"},
        {[g] { return &g->gateStartField; }, kUp, [g] { return &g->gate1; }, "gate start up: 1"},
        {[g] { return &g->gateLengthField; }, kUp, [g] { return &g->capture; }, "gate length up: Capture"},
        {[g] { return &g->gateLengthField; }, kDown, [g] { return &g->capture; }, "gate length down: Capture"}});
  keys({kSoft3});
  walk(this, &TraceForms::keys,
       {{[tr] { return &tr->xReferenceField; }, kDown, [tr] { return &tr->yScaleField; }, "field 4 down: 1"},
        {[tr] { return &tr->yScaleField; }, kUp, [tr] { return &tr->xReferenceField; }, "field 1 up: 4"},
        {[tr] { return &tr->yReferenceField; }, kRight, [tr] { return &tr->xScaleField; }, "field 2 right: 3"}});
  // Internal source, mode 1: level and hysteresis out of reach.
  keys({kSoft4});
  // SetUp() stored source 0 and mode 1, so right from the delay passes over the level field and
  // lands on the holdoff. With mode 0 the same key stops at the level.
  walk(this, &TraceForms::keys,
       {{[tg] { return &tg->slopeField; }, kRight, [tg] { return &tg->modeField; }, "slope right: mode"},
        {[tg] { return &tg->modeField; }, kDown, [tg] { return &tg->extButton; }, "mode down: Ext"},
        {[tg] { return &tg->delayField; }, kRight, [tg] { return &tg->holdoffField; }, "delay right: holdoff"},
        {[tg] { return &tg->outputField; }, kRight, [tg] { return &tg->intButton; }, "output right: Int"},
        {[tg] { return &tg->intButton; }, kUp, [tg] { return &tg->outputField; }, "Int up: output"}});
  keys({kSoft1});
  // The full-width graph from the examples menu.
  CFullWidthTamselSampleGraph* f = fullWidthTrace;
  // The same key means something else in each menu: here in the examples menu kSoft3 opens the
  // full-width graph, while in the trace-system menu above it brought up the trace form. Hence the
  // kSoft1 first.
  keys({kSoft3});
  EXPECT_TRUE(shown(fullWidthSingleGraphWindow));
  EXPECT_EQ(focus(), &f->gateNumberField);
  walk(this, &TraceForms::keys,
       {{[f] { return &f->gateLengthField; }, kDown, [f] { return &f->gateNumberField; }, "gate length down: number"},
        {[f] { return &f->xReferenceField; }, kDown, [f] { return &f->yScaleField; }, "X ref down: Y scale"},
        {[f] { return &f->yReferenceField; }, kLeft, [f] { return &f->gateStartField; }, "Y ref left: gate start"},
        {[f] { return &f->yScaleField; }, kRight, [f] { return &f->gateStartField; }, "Y scale right: gate start"},
        {[f] { return &f->xScaleField; }, kRight, [f] { return &f->gateLengthField; }, "X scale right: length"}});
}

TEST_F(TraceForms, CaptureChoosesGateFourAndBothButtonsShowIt) {
  GateControlScreen* g = gateControlForm;
  workingSystem();
  // Left goes from gate 1, the default item, to Capture, and select presses it.
  keys({kLeft, kSelect});
  ASSERT_EQ(focus(), &g->capture);
  // The stored gate counts from 0, so gate 4 is 3. SetUp() stored 0, so the 3 can come only from
  // the key. A button is taken as chosen when its dot has a tag other than 0, and here both gate 4
  // and Capture must have one.
  EXPECT_EQ(readEnum(IST_traceCtrl_gateNoEnum, 0), 3);
  EXPECT_NE(g->gate4.radioButton.getDotTag(), 0);
  EXPECT_NE(g->capture.radioButton.getDotTag(), 0);
  for (CRadioButtonFormDisplay* b : {&g->gate1, &g->gate2, &g->gate3}) EXPECT_EQ(b->radioButton.getDotTag(), 0);
}

// Reaches item `to` from `from` with one key: under the form's lock, as the key handling reads.
bool reaches(CFormKeyHandler* from, int16_t key, CFormKeyHandler* to, TraceForms* t,
             void (TraceForms::*keys)(std::vector<int16_t>)) {
  // Returns the result instead of expecting it, because the callers also check that a field can
  // not be reached. They hold linksLock() around the call; keys run on the test's own thread and
  // the mutex is recursive, so key handling can take it again without blocking.
  from->setFocus();
  (t->*keys)({key});
  return pCurrentFormDisplay == to;
}

TEST_F(TraceForms, TheTriggerFieldsInReachFollowTheSourceAndTheMode) {
  TriggerControlScreen* t = triggerControlForm;
  workingSystem();
  keys({kSoft4});
  // The mode is in reach with source 0 whatever its value; the level and hysteresis need source 0
  // and mode 0 together. Source 2 therefore puts all three out of reach in both modes.
  struct Row {
    int32_t source, mode;
    bool modeReachable, levelReachable;
  } rows[] = {{0, 0, true, true}, {0, 1, true, false}, {2, 0, false, false}, {2, 1, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE("source " + std::to_string(r.source) + " mode " + std::to_string(r.mode));
    // The mode first, then the source: the source's update sets both.
    writeEnum(IST_lennTamselTempTrigMode, 0, r.mode);
    writeEnum(IST_trig_source, 0, r.source);
    ASSERT_TRUE(eventually([&] { return t->modeReachable() == r.modeReachable; }));
    // Held to the end of the round, so the colours and the links are read from one state of the
    // form. It is released before the next row is written, which lets that row's update in.
    std::lock_guard<std::recursive_mutex> g(t->linksLock());
    // Colours with the focus on neither field, then the links.
    t->intButton.setFocus();
    // A field in reach has background 8, one out of reach 16. For source 0 and mode 1 this gives 8
    // for the mode field and 16 for both the level and the hysteresis.
    const INT16 modeColour = r.modeReachable ? 8 : 16, levelColour = r.levelReachable ? 8 : 16;
    EXPECT_EQ(backgroundOf(t->modeField.valueText.getTextTag()), modeColour);
    EXPECT_EQ(backgroundOf(t->levelField.valueText.getTextTag()), levelColour);
    EXPECT_EQ(backgroundOf(t->hysteresisField.valueText.getTextTag()), levelColour);
    // Each field is approached by a right key from a neighbour whose link passes over it when it
    // is out of reach.
    EXPECT_EQ(reaches(&t->slopeField, kRight, &t->modeField, this, &TraceForms::keys), r.modeReachable);
    EXPECT_EQ(reaches(&t->delayField, kRight, &t->levelField, this, &TraceForms::keys), r.levelReachable);
    EXPECT_EQ(reaches(&t->holdoffField, kRight, &t->hysteresisField, this, &TraceForms::keys), r.levelReachable);
  }
}

TEST_F(TraceForms, ARemoteExternalSourceMovesTheFocusOffTheModeField) {
  TriggerControlScreen* t = triggerControlForm;
  workingSystem();
  keys({kSoft4});
  // The focus must start on the mode field, or its move to the Ext button below would prove
  // nothing.
  ASSERT_EQ(focus(), &t->modeField);
  // The command and its query travel in one message and only the query answers, so a[0] is the
  // source as read back. ask() sizes the answers to the queries, so a[0] exists even when no
  // answer came.
  const std::vector<std::string> a = ask({"TRIG1:SOUR EXT;:TRIG1:SOUR?"});
  EXPECT_EQ(a[0], "EXT");
  // Polled because the form need not have followed the change yet when ask() returns. The lock is
  // taken only afterwards, so that it does not hold up the update being waited for.
  ASSERT_TRUE(eventually([t] { return !t->modeReachable(); }));
  std::lock_guard<std::recursive_mutex> g(t->linksLock());
  EXPECT_EQ(focus(), &t->extButton);
  EXPECT_EQ(backgroundOf(t->modeField.valueText.getTextTag()), 16);
  EXPECT_FALSE(reaches(&t->slopeField, kRight, &t->modeField, this, &TraceForms::keys));
}

// The six readouts of a form or graph showing the sample readings, the two power readouts in
// `power`; `drawn`: each value text is on the screen.
template <typename Form>
void expectSampleReadouts(Form* g, const char* power, bool drawn) {
  // The forms and graphs passed in need no common base, only members with these names. The power
  // text is a parameter because the unit differs: "19.87 dBm" on the gate form, "19.87 w" on the
  // full-width graph.
  const struct {
    CSampleReadout* r;
    const char* label;
    const char* value;
  } rows[] = {{&g->power1Readout, "Power:", power}, {&g->power2Readout, "Power:", power},
              {&g->deltaTimeReadout, "\\f7)\\f2T:", "68.20 us"}, {&g->averageReadout, "Avg:", "37.90 mW"},
              {&g->peakReadout, "Peak:", "238.0 nW"}, {&g->peakToAverageReadout, "Pk-Avg:", "690.0 %"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_NE(r.r->valueText.getText(), nullptr);
    EXPECT_STREQ(r.r->labelText.getText(), r.label);
    EXPECT_STREQ(r.r->valueText.getText(), r.value);
    // With `drawn` false the tag is simply not checked; it does not claim that the text is off the
    // screen.
    if (drawn) {
      EXPECT_NE(r.r->valueText.getTextTag(), 0);
    }
  }
}

TEST_F(TraceForms, TheGateFormsReadoutsShowTheSampleReadingsInDbm) {
  GateControlScreen* g = gateControlForm;
  workingSystem();
  expectSampleReadouts(g, "19.87 dBm", false);
  EXPECT_STREQ(g->gateStartField.labelText.getText(), "Time:");
  EXPECT_STREQ(g->gateLengthField.labelText.getText(), "Time:");
}

TEST_F(TraceForms, OpenedAgainTheTriggerFormHasLevelAndHysteresisOutOfReach) {
  TriggerControlScreen* t = triggerControlForm;
  workingSystem();
  keys({kSoft4});
  writeEnum(IST_lennTamselTempTrigMode, 0, 0);
  // The delay field is the starting point for the right key below, and it keeps the focus off the
  // level field, whose plain colour is being waited for.
  t->delayField.setFocus();
  ASSERT_TRUE(eventually([t] {
    // Locked anew at each poll, so the update can get in between two polls. The tag is tested
    // first because backgroundOf() uses it as an index.
    std::lock_guard<std::recursive_mutex> g(t->linksLock());
    return t->levelField.valueText.getTextTag() != 0 && backgroundOf(t->levelField.valueText.getTextTag()) == 8;
  })) << "mode 0 with an internal source brings the level in reach";
  keys({kRight});
  EXPECT_EQ(focus(), &t->levelField);
  // Away to the gate form and back. The stored mode is still 0, yet right from the delay now skips
  // the level: opening the form does not by itself bring the field back in reach.
  keys({kSoft2, kSoft4});
  t->delayField.setFocus();
  keys({kRight});
  EXPECT_EQ(focus(), &t->holdoffField) << "until the next notification";
  t->slopeField.setFocus();
  keys({kRight});
  EXPECT_EQ(focus(), &t->modeField) << "the source still allows the mode";
}

// Pixels of colour `c` inside a band window of width `width` on the glass (rows 110 to 219).
int pixelsOf(const lcdprobe::Frame& f, int width, UINT8 c) {
  // The band in which the fixture creates its windows, from row 110 and 110 rows high; `width` is
  // 244 for the short graph and 320 for the full-width one.
  const lcdprobe::Box b{0, 110, width, 110};
  int n = 0;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) n += lcdprobe::at(f, x, y) == c;
  return n;
}

// The display list rendered now, as the glass shows it after two refreshes.
lcdprobe::Frame glass() {
  sarvek_flushSync();
  return lcdprobe::shown(*lcd);
}

TEST_F(TraceForms, TheShortGraphDrawsItsAxesInItsWindow) {
  keys({kSoft2});
  EXPECT_TRUE(shown(graphTamselWindow));
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  int registered = 0;
  // The casts give the list one element type, as the axes and the trace are different classes.
  for (CSarvekBaseDisplay* d : {static_cast<CSarvekBaseDisplay*>(&tamselGraph->yAxis),
                                static_cast<CSarvekBaseDisplay*>(&tamselGraph->xAxis),
                                static_cast<CSarvekBaseDisplay*>(&tamselGraph->traceDisplay)})
    registered += d->getParentWindow() == graphTamselWindow;
  EXPECT_EQ(registered, 3);
  EXPECT_TRUE(eventually([] { return pixelsOf(glass(), 244, 9) > 100; })) << "the grid lines of the unbound axes";
  keys({kSoft1});
  EXPECT_TRUE(hidden(graphTamselWindow));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

TEST_F(TraceForms, TheFullWidthGraphDrawsItsPulseAndShowsItsSixReadings) {
  CFullWidthTamselSampleGraph* g = fullWidthTrace;
  // The data is checked before the graph is opened, as it does not depend on the graph being
  // shown. Points 0 to 52 must stay below 11 as the floor before the pulse; from point 53 on only
  // the range 0 to 65.5 holds, and point 74 must exceed 58.
  for (int i = 0; i < CFullWidthTamselSampleGraph::kPoints; ++i) {
    const double y = g->traceData.yArray.get(i);
    EXPECT_GE(y, 0.0) << i;
    EXPECT_LE(y, 65.5) << i;
    if (i <= 52) {
      EXPECT_LT(y, 11.0) << i;
    }
  }
  EXPECT_GT(g->traceData.yArray.get(74), 58.0) << "the pulse's peak";
  keys({kSoft3});
  ASSERT_TRUE(shown(fullWidthSingleGraphWindow));
  EXPECT_TRUE(hidden(fpWindows->softkeyColumn));
  // One polyline of every point in pen 5, seen between the fields and frames drawn over it.
  const int16_t line = g->traceDisplay.getNodeTag();
  ASSERT_NE(line, 0);
  EXPECT_EQ(penOf(line), 5);
  // One visible pixel is enough, because how much of the line shows depends on what covers it.
  EXPECT_TRUE(eventually([] { return pixelsOf(glass(), 320, 5) > 0; })) << "the trace in pen 5";
  expectSampleReadouts(g, "19.87 w", true);
  keys({kSoft1});
  EXPECT_TRUE(hidden(fullWidthSingleGraphWindow));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_EQ(focus(), nullptr) << "no field of the hidden graph keeps the focus";
}

}  // namespace
