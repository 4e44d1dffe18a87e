// A form screen on the simulated LCD: a title, a panel, a text field bound to a float
// parameter, a disabled field, a check box bound to a boolean and two radio items on one
// integer, linked for the navigation keys. Keys arrive as the front-panel actions deliver them;
// values change through the evaluator and come back through the coupling registry.
#include <cstdio>
#include <cstring>

#include "gui/objects/noxscalar.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/tests/widget_fixture.h"

using namespace widgettest;
using namespace noxtest;

namespace {

const double gainUpper[] = {1e6};
const double gainLower[] = {-1e6};
sefix::Ops gainOps(se_anySetF64, se_queryF64);
// The comma expression calls limits() during static initialisation and yields true, which sets the
// range -1e6 to 1e6 without a set-up function. It stands after gainOps because objects in one
// source file are initialised in the order of their definitions.
const bool gainLimited = (gainOps.limits(gainUpper, gainLower), true);
sefix::NodeCode gainCode(IST_linear_editing_value, gainOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_gain = &gainCode.body;

sefix::Ops rcalOps(se_anySetBool, se_queryBool);
sefix::NodeCode rcalCode(IST_cal_rcal, rcalOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_rcal = &rcalCode.body;

sefix::Ops channelOps(se_anySetI32, se_queryI32);
sefix::NodeCode channelCode(IST_ist_channel, channelOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_channel = &channelCode.body;

// The order matches the numbers that SetUp() gives the bodies: gain 0, rcal 1, channel 2. A new
// record needs an entry here, its number there and a higher count in formTable.
const Se_FcodeBodyS* const formRecords[] = {&gainCode.body, &rcalCode.body, &channelCode.body};
const Se_FcodeTable formTable = {0, 3, nullptr, formRecords, nullptr};

const Fp2_AFData gainRecord = {"AFUN_gain"};
const Fp2_AFPtr AFUN_gain = &gainRecord;
const Fp2_MenuData gainMenuRecord = {"MENU_gain"};
const Fp2_MenuData* const MENU_gain = &gainMenuRecord;
const char* const gainTexts[] = {"Gain"};
const Mcat_MessageNode MESS_gain = {nullptr, 0, gainTexts};
const char* const rcalTexts[] = {"Rcal"};
const Mcat_MessageNode MESS_rcal = {nullptr, 0, rcalTexts};

// The engine's format operation for the gain: its value with two decimals.
Is_Handle* formatState = nullptr;
// Takes no notice of the record or its arguments: the value comes from the state engine through
// formatState, which SetUp() has to set before a field formats its text. A gain of 1.5 becomes
// "1.50".
HapCode formatGain(Fp2_AFHandle*, const Fp2_AFPtr*, char* out, int, const uint8_t*, ...) {
  double v = 0;
  formatState->get(formatState, IST_linear_editing_value, &v, 0, IST_linear_editing_value->type);
  std::sprintf(out, "%.2f", v);
  return hap_OK;
}

// The screen under test. Its items are public so that the tests can reach their tags and texts
// directly.
class TestForm : public CSarvekBaseFormWindow {
 public:
  CTextualObjFormDisplay field, disabledField;
  CCheckBoxFormDisplay check;
  CRadioButtonFormDisplay radio1, radio2;
  // The item that setDefaultFormObject() gives the focus to; the text field unless a test points
  // it elsewhere.
  CFormKeyHandler* defaultItem = &field;

  int layout() override {
    CSarvekBaseFormWindow::layout();
    titleText.setText("Input set-up");
    panelFrame.setPos(10, 30);
    panelFrame.setW(300);
    panelFrame.setH(200);
    place(field, 50);
    place(disabledField, 80);
    check.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    check.labelText.setPos(20, 110);
    check.checkBox.setPos(120, 110);
    radio1.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    radio1.labelText.setPos(20, 140);
    radio1.labelText.setText("One");
    radio1.radioButton.setPos(120, 140);
    radio2.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    radio2.labelText.setPos(200, 140);
    radio2.labelText.setText("Two");
    radio2.radioButton.setPos(280, 140);
    CFormKeyHandler* row[] = {&field, &disabledField, &check, &radio1, &radio2};
    // Links neighbours in both directions but leaves the ends open: the field has no left link and
    // radio2 no right one. For i = 2 the check box gets radio1 on its right and disabledField on
    // its left. The disabled field is part of the chain, so passing over it is the work of the key
    // handling and not of these links.
    for (int i = 0; i < 5; ++i) {
      if (i < 4) row[i]->setRightDisplay(row[i + 1]);
      if (i > 0) row[i]->setLeftDisplay(row[i - 1]);
      row[i]->setHomeDisplay(&field);
    }
    return 0;
  }
  int registerDisplays() override {
    // The base class registers first, so whatever it adds stands before the five items in the
    // list.
    CSarvekBaseFormWindow::registerDisplays();
    registerDisplay(&field);
    registerDisplay(&disabledField);
    registerDisplay(&check);
    registerDisplay(&radio1);
    return registerDisplay(&radio2);
  }
  int setDefaultFormObject() override { return defaultItem->setFocus(); }

 private:
  // Label and value share one y and are placed by their left top corners, at x 20 and x 120. The
  // box gets no position here because it follows a left-anchored value.
  static void place(CTextualObjFormDisplay& f, INT16 y) {
    f.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    f.labelText.setPos(20, y);
    f.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
    f.valueText.setPos(120, y);
  }
};

// The keys as the front-panel actions deliver them.
void selectKey() {
  // The window sees the key first, and a result of 0 means that it has consumed it; otherwise, or
  // without a current window, the key goes to the current item. pCurrentFormDisplay must not be
  // null at that point.
  if (pCurrentWindow == nullptr || pCurrentWindow->onEvent(EV_SELECT) != 0)
    pCurrentFormDisplay->onSelectKeyPress();
}

class Form : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    gainCode.body.number = 0;
    rcalCode.body.number = 1;
    channelCode.body.number = 2;
    openEvaluator(&formTable);
    formatState = is;
    af.ops.fpa_formatAF = formatGain;
    put<double>(IST_linear_editing_value, 1.5);
    // Channel 1 makes radio1 the item that starts with the dot.
    put<int32_t>(IST_ist_channel, 1);
    for (CNoxBaseObj* o : {static_cast<CNoxBaseObj*>(&gain), static_cast<CNoxBaseObj*>(&setter)}) {
      o->setNoxHandles(&handles);
      o->setIstate(&IST_linear_editing_value);
      o->setFcode(&FCOD_gain);
    }
    gain.setAfun(&AFUN_gain);
    gain.setEditMenu(&MENU_gain);
    gain.setLabelMess(&MESS_gain);
    setter.setAfun(&AFUN_gain);
    rcal.setNoxHandles(&handles);
    rcal.setIstate(&IST_cal_rcal);
    rcal.setFcode(&FCOD_rcal);
    rcal.setLabelMess(&MESS_rcal);
    channel.setNoxHandles(&handles);
    channel.setIstate(&IST_ist_channel);
    channel.setFcode(&FCOD_channel);
    spare.setEnabled(false);
    form.field.setpData(&gain);
    form.disabledField.setpData(&spare);
    form.check.setpData(&rcal, &rcal);
    // The last argument is the channel value the item stands for: selecting radio2 writes 2, and
    // an item shows its dot while the channel holds its value.
    form.radio1.setpData(&channel, &channel, 1);
    form.radio2.setpData(&channel, &channel, 2);
    form.setpParentWindow(&screen);
    // Counted before open(), so that a test can compare it with the count after close() and find
    // nodes left behind.
    emptyScreenNodes = nodesInUse();
    form.open();
    form.setFocus();
    form.draw();
  }
  void TearDown() override {
    form.close();
    WidgetTest::TearDown();
  }
  // The rectangle of a field's box, and of a check box's or radio button's inside.
  static Box boxArea(CTextualObjFormDisplay& f) { return boxOf(f.fieldFrame.getFrameTag()); }
  // Takes one pixel off each side so that the border is not counted: a box 12 wide at x 120 gives
  // an inside 10 wide from x 121.
  Box checkInside() {
    const Box b = boxOf(form.check.checkBox.getFrameTag());
    return {b.x + 1, b.y + 1, b.w - 2, b.h - 2};
  }
  // A square of 4 by 4 pixels inside the button at (x, y). For the button at (120, 140) it covers
  // x 124 to 127 and y 144 to 147, where the dot lies.
  static Box dotArea(int x, int y) { return {x + 4, y + 4, 4, 4}; }

  // Two objects on the same state. The field shows gain, while the tests write through setter, so
  // a new value reaches the field by way of the evaluator and the state's signal and not by a
  // direct call.
  CNoxFloat64Obj gain, setter;
  CNoxFloat64Obj spare;  // never bound: disabled
  CNoxBooleanObj rcal;
  CNoxInt32Obj channel;
  // Declared after the parameter objects and therefore destroyed before them, so the displays do
  // not outlive the objects they are bound to.
  TestForm form;
  int emptyScreenNodes = 0;
};

TEST_F(Form, DrawingShowsTitlePanelAndFocusesTheDefaultItem) {
  EXPECT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&form.field));
  EXPECT_EQ(pCurrentWindow, &form);
  const Frame f = render();
  EXPECT_GT(count(f, 5, boxArea(form.field)), 0);  // focus highlight behind the value
  EXPECT_EQ(count(f, 5, boxArea(form.disabledField)), 0);
  EXPECT_EQ(count(f, 5, checkInside()), 0);
  EXPECT_GT(count(f, 1, boxOf(form.titleText.getTextTag())), 0);
  const Box title = boxOf(form.titleText.getTextTag());
  EXPECT_EQ(title.y, 10);
  // The title is centred on x 160. Halving an odd width drops half a pixel, hence the tolerance of
  // 1.
  EXPECT_NEAR(title.x + title.w / 2, 160, 1);
  // The panel starts at (10, 30) and is 300 by 200, so (10, 100) lies on its left edge and (100,
  // 30) on its top edge.
  EXPECT_EQ(at(f, 10, 100), 10);  // the panel's light bevel
  EXPECT_EQ(at(f, 100, 30), 10);
  // The value reads through the format active function, the label through its message.
  EXPECT_STREQ(form.field.valueText.getText(), "1.50");
  EXPECT_STREQ(form.field.labelText.getText(), "Gain");
  EXPECT_GT(count(f, 1, boxOf(form.field.labelText.getTextTag())), 0);
  // A form window draws no focus frame: title, panel and items only.
  EXPECT_EQ(form.onGetFocus(), 1);
  // Unlike the base window, whose onLoseFocus() clears pCurrentWindow, the form window stays
  // current.
  form.onLoseFocus();
  EXPECT_EQ(pCurrentWindow, &form);
  EXPECT_EQ(af.count("select"), 0);  // focus alone starts no editing
}

TEST_F(Form, NavigationKeysSkipTheDisabledItem) {
  // The steps run in one sequence: each starts at the item where the step before left the focus,
  // so a row cannot be moved or removed alone. The first one leaves the field, meets the disabled
  // field and ends on the check box.
  const struct {
    const char* key;
    int (CFormKeyHandler::*press)();
    CFormKeyHandler* expected;
  } steps[] = {
      {"right", &CFormKeyHandler::onNavRightKeyPress, &form.check},
      {"left", &CFormKeyHandler::onNavLeftKeyPress, &form.field},
      {"right", &CFormKeyHandler::onNavRightKeyPress, &form.check},
      {"right", &CFormKeyHandler::onNavRightKeyPress, &form.radio1},
      {"right", &CFormKeyHandler::onNavRightKeyPress, &form.radio2},
      {"right", &CFormKeyHandler::onNavRightKeyPress, &form.radio2},  // end of the row
      {"home", &CFormKeyHandler::onNavHomeKeyPress, &form.field},
      {"up", &CFormKeyHandler::onNavUpKeyPress, &form.field},  // no link up
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    (pCurrentFormDisplay->*s.press)();
    EXPECT_EQ(pCurrentFormDisplay, s.expected);
  }
  // The same through the key codes of onEvent.
  EXPECT_EQ(pCurrentFormDisplay->onEvent(EV_RIGHT), 0);
  // The last step of the table left the focus on the field, so one key to the right reaches the
  // check box again.
  EXPECT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&form.check));
  const Frame f = render();
  EXPECT_GT(count(f, 5, checkInside()), 0);
  // The field's background has gone from 5, the focus highlight, to 8, the colour of an enabled
  // item without the focus.
  EXPECT_EQ(count(f, 5, boxArea(form.field)), 0);
  EXPECT_GT(count(f, 8, boxArea(form.field)), 0);
}

TEST_F(Form, FloatChangeRedrawsTheValueTextInPlace) {
  const Box area = boxArea(form.field);
  const Frame before = render();
  // Tags and node count are noted before the change. Finding them the same afterwards is the sign
  // that the notification went through reDraw(), which updates nodes in place, and not through
  // draw(), which makes them afresh.
  const INT16 valueTag = form.field.valueText.getTextTag();
  const INT16 labelTag = form.field.labelText.getTextTag();
  const int nodes = nodesInUse();
  setter.set(3.25);  // evaluated; the state's signal couples it to the field's object
  EXPECT_EQ(read<double>(IST_linear_editing_value), 3.25);
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_EQ(form.field.valueText.getTextTag(), valueTag);
  EXPECT_EQ(form.field.labelText.getTextTag(), labelTag);
  EXPECT_STREQ(form.field.valueText.getText(), "3.25");
  const Frame after = render();
  EXPECT_NE(region(after, area), region(before, area));
  // The label does not depend on the value, so its pixels must not change.
  EXPECT_EQ(region(after, boxOf(labelTag)), region(before, boxOf(labelTag)));
  EXPECT_GT(count(after, 5, area), 0);  // still focused
  // The pixels equal those of a form drawn afresh with the new value.
  form.draw();
  EXPECT_EQ(region(render(), area), region(after, area));
}

TEST_F(Form, SelectStartsEditingAndLeavingTheFieldEndsIt) {
  selectKey();
  ASSERT_EQ(af.count("select"), 1);
  EXPECT_EQ(af.calls.back().record, "AFUN_gain");
  EXPECT_EQ(af.calls.back().roles, FP2_ROLES_ALL);
  EXPECT_EQ(menu.calls, std::vector<std::string>{"open MENU_gain"});
  EXPECT_EQ(af.count("pop"), 0);
  // Moving away ends the editing that select began: the selected level is popped and the menu goes
  // back to the previous one, which leaves no level open.
  pCurrentFormDisplay->onNavRightKeyPress();
  EXPECT_EQ(af.count("pop"), 1);
  EXPECT_EQ(menu.calls, (std::vector<std::string>{"open MENU_gain", "previous"}));
  EXPECT_TRUE(af.levels.empty());
}

TEST_F(Form, CheckBoxShowsItsTickOnlyWhenSetAndToggles) {
  // Starts from a cleared box, so that the first select sets it and the second clears it.
  put<uint8_t>(IST_cal_rcal, 0);
  pCurrentFormDisplay->onNavRightKeyPress();
  ASSERT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&form.check));
  // Counts the nodes directly under the check box's frame. The tag is read again on each call, so
  // the count stays right even if the frame has been made anew. It is 2 for a cleared box and 3
  // for a set one: the tick is a node that exists only while the value is set.
  auto children = [&] {
    int n = 0;
    for (const DsNode* c = dsNodePool[form.check.checkBox.getFrameTag()].child; c; c = c->next) ++n;
    return n;
  };
  EXPECT_EQ(count(render(), 1, checkInside()), 0);
  EXPECT_EQ(children(), 2);
  selectKey();
  EXPECT_EQ(read<uint8_t>(IST_cal_rcal), 1);
  EXPECT_EQ(children(), 3);
  const Frame ticked = render();
  EXPECT_GT(count(ticked, 1, checkInside()), 10);
  EXPECT_EQ(at(ticked, boxOf(form.check.checkBox.getFrameTag()).x + 3,
               boxOf(form.check.checkBox.getFrameTag()).y + 6),
            1);
  selectKey();
  EXPECT_EQ(read<uint8_t>(IST_cal_rcal), 0);
  EXPECT_EQ(count(render(), 1, checkInside()), 0);
}

TEST_F(Form, SelectingRadioItemTwoSetsTheValueAndMovesTheDot) {
  Frame f = render();
  EXPECT_GT(count(f, 1, dotArea(120, 140)), 0);
  EXPECT_EQ(count(f, 1, dotArea(280, 140)), 0);
  // Three presses are enough for four links, because the first passes over the disabled field:
  // check box, radio1, radio2.
  for (int i = 0; i < 3; ++i) pCurrentFormDisplay->onNavRightKeyPress();
  ASSERT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&form.radio2));
  selectKey();
  EXPECT_EQ(read<int32_t>(IST_ist_channel), 2);
  // Both radio items are bound to the same channel object, so the change to 2 also reaches radio1,
  // which gives up its dot node; a dot tag of 0 means that there is none.
  EXPECT_EQ(form.radio1.radioButton.getDotTag(), 0);
  EXPECT_NE(form.radio2.radioButton.getDotTag(), 0);
  f = render();
  EXPECT_EQ(count(f, 1, dotArea(120, 140)), 0);
  EXPECT_GT(count(f, 1, dotArea(280, 140)), 0);
}

TEST_F(Form, BoxOfALeftTopFieldSurroundsTheValueAndNeverShrinks) {
  const DsNode* value = &dsNodePool[form.field.valueText.getTextTag()];
  const Box box = boxArea(form.field);
  EXPECT_EQ(value->x, 120);
  // The box starts 3 pixels left of the value and is 6 wider, which leaves 3 on each side. A value
  // 30 wide at x 120 covers 120 to 149 and its box 117 to 152.
  EXPECT_EQ(box.x, value->x - 3);
  EXPECT_EQ(box.y, value->y - 3);
  EXPECT_EQ(box.w, value->dx + 6);
  EXPECT_EQ(box.h, value->dy + 2);
  EXPECT_EQ(form.field.getW(), box.w);
  setter.set(123456.5);
  // The width is measured when the field is drawn, hence the draw() after each new value.
  form.field.draw();
  const INT16 wide = form.field.getW();
  EXPECT_GT(wide, box.w);
  setter.set(2.0);
  form.field.draw();
  // "2.00" needs less room than the long value before it, but the field keeps the largest width it
  // has had.
  EXPECT_EQ(form.field.getW(), wide);
  EXPECT_EQ(boxArea(form.field).w, wide);
}

TEST_F(Form, DisabledFieldStaysGreyAndRefusesTheFocus) {
  CTextualObjFormDisplay& d = form.disabledField;
  EXPECT_EQ(queryBackground(d.fieldFrame.getFrameTag()), 16);
  EXPECT_EQ(queryBackground(d.valueText.getTextTag()), 16);
  EXPECT_EQ(d.setFocus(), 0);
  // The refusal shows in the result 0; pCurrentFormDisplay has moved to the disabled field all the
  // same. The checks below therefore run with a field that is current and disabled at once.
  EXPECT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&d));
  spare.setEnabled(false);  // notifies
  // The redraw has to choose grey 16 although the field is current, since being disabled outranks
  // the highlight.
  EXPECT_EQ(queryBackground(d.fieldFrame.getFrameTag()), 16);
  EXPECT_EQ(queryBackground(d.valueText.getTextTag()), 16);
  // Enabled again, it takes the focus with the highlight.
  spare.setEnabled(true);
  // Enabling alone brings colour 8. The highlight 5 comes only with the setFocus() that follows.
  EXPECT_EQ(queryBackground(d.valueText.getTextTag()), 8);
  EXPECT_EQ(d.setFocus(), 1);
  EXPECT_EQ(queryBackground(d.valueText.getTextTag()), 5);
}

TEST_F(Form, DisabledCheckBoxDrawsGreyAndIsPassedOver) {
  rcal.setEnabled(false);
  form.draw();
  EXPECT_EQ(queryBackground(form.check.checkBox.getFrameTag()), 16);
  pCurrentFormDisplay->onNavRightKeyPress();  // past the disabled field and the box
  EXPECT_EQ(pCurrentFormDisplay, static_cast<CFormKeyHandler*>(&form.radio1));
}

TEST_F(Form, CloseLeavesNoNodeAndReopenDrawsTheSame) {
  const Frame before = render();
  form.close();
  EXPECT_EQ(nodesInUse(), emptyScreenNodes);
  // There is no setFocus() after reopening: open() and draw() alone must bring back the same
  // pixels, highlight included.
  form.open();
  form.draw();
  EXPECT_EQ(render(), before);
}

// Two displays over objects that format into one shared buffer keep their own texts.
TEST_F(Form, DisplaysKeepTheirOwnCopyOfTheValue) {
  CSimpleObj<float> a, b;
  a.set(1.0f);
  b.set(2.0f);
  CTextualObjDisplay da, db;
  da.setpParentWindow(&screen);
  db.setpParentWindow(&screen);
  da.open(&a);
  db.open(&b);
  da.draw();
  db.draw();
  EXPECT_STREQ(da.valueText.getText(), a.getString());
  b.set(7.0f);  // db redraws; da's text stays its own
  // This check has to come before the next getString(). If the displays kept pointers to the
  // shared buffer, both texts would be equal here, while the comparison below would still pass
  // because getString() has just put a's text back into the buffer.
  EXPECT_STRNE(da.valueText.getText(), db.valueText.getText());
  std::string expected = a.getString();
  EXPECT_EQ(std::string(da.valueText.getText()), expected);
  // Closed by hand because the destructors release no nodes.
  da.close();
  db.close();
}

}  // namespace

namespace {

// The box follows the value's anchored side: 3 pixels out on the left, or ending 2 pixels past
// a right-anchored value; a value anchored in its centre leaves the box where its owner put it.
TEST_F(Form, BoxSideFollowsTheValueAnchor) {
  CSimpleObj<float> v;
  v.set(42.0f);
  const struct {
    anchorPt anchor;
    bool fromLeft;  // else from the right, or (centre) at the owner's x
  } cases[] = {{LEFT_TOP, true}, {LEFT_BOTTOM, true}, {RIGHT_TOP, false}, {RIGHT_BOTTOM, false},
               {CENTER_TOP, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(anchorName(c.anchor));
    // A new field for each anchor, since a used one would bring along its earlier width.
    CTextualObjFormDisplay f;
    f.setpParentWindow(&screen);
    f.setpData(nullptr, static_cast<IObj*>(&v), static_cast<ISubject*>(&v));
    f.valueText.setAnchors(LEFT_TOP, c.anchor);
    f.valueText.setPos(150, 60);
    // An x that the value's position does not lead to, so that finding 77 again shows that the
    // centred case left the box alone.
    f.fieldFrame.setX(77);
    f.open();
    f.draw();
    const Box value = boxOf(f.valueText.getTextTag());
    const Box box = boxOf(f.fieldFrame.getFrameTag());
    EXPECT_EQ(box.w, value.w + 6);
    // The right-hand case compares last columns. A value 30 wide at x 121 ends at column 150, so
    // its box, 36 wide, ends at 152 and starts at 117.
    if (c.anchor == CENTER_TOP)
      EXPECT_EQ(box.x, 77);
    else if (c.fromLeft)
      EXPECT_EQ(box.x, value.x - 3);
    else
      EXPECT_EQ(box.x + box.w - 1, value.x + value.w - 1 + 2);
    // The value lies above its box.
    EXPECT_EQ(dsNodePool[f.valueText.getTextTag()].next, nullptr);
    f.close();
    EXPECT_EQ(f.fieldFrame.getFrameTag(), 0);
  }
}

}  // namespace

namespace {

// Hiding an item hides every node it owns; showing brings them all back; the window does both
// for all its items.
TEST_F(Form, HideAndShowReachEveryPartOfEachItem) {
  // The tags are read once, when the table is built, which works because hide() and show() keep
  // the nodes. radio1 is used and not radio2 because channel 1 gives it the dot.
  const struct {
    const char* name;
    IDisplay* item;
    std::vector<INT16> tags;
  } items[] = {
      {"field", &form.field,
       {form.field.labelText.getTextTag(), form.field.valueText.getTextTag(),
        form.field.fieldFrame.getFrameTag()}},
      {"check", &form.check, {form.check.labelText.getTextTag(), form.check.checkBox.getFrameTag()}},
      {"radio", &form.radio1,
       {form.radio1.labelText.getTextTag(), form.radio1.radioButton.getDotTag()}},
  };
  for (const auto& i : items) {
    SCOPED_TRACE(i.name);
    // Tag 0 stands for no node, so the checks below would say nothing about the item.
    for (INT16 t : i.tags) ASSERT_NE(t, 0);
    i.item->hide();
    for (INT16 t : i.tags) EXPECT_EQ(isShow(t), 0);
    i.item->show();
    for (INT16 t : i.tags) EXPECT_EQ(isShow(t), -1);
  }
  // Each item has been shown again by now, so the zeros that follow come from the window's own
  // hide().
  form.hide();
  EXPECT_EQ(isShow(form.titleText.getTextTag()), 0);
  EXPECT_EQ(isShow(form.panelFrame.getFrameTag()), 0);
  for (const auto& i : items)
    for (INT16 t : i.tags) EXPECT_EQ(isShow(t), 0);
  form.show();
  EXPECT_EQ(isShow(form.titleText.getTextTag()), -1);
  for (const auto& i : items)
    for (INT16 t : i.tags) EXPECT_EQ(isShow(t), -1);
}

}  // namespace
