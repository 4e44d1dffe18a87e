// The screen manager's forms on a test screen: which window has the focus, which field is named,
// what is visible after each form of create, show and hide; and the manager's operations while
// a screen has no collection.
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/tests/tamsel_fixture.h"

using namespace tamseltest;

namespace {

// Form A runs the screen's open and draw once each, yet leaves the window hidden, so a later show
// has content ready.
TEST_F(TamselTest, CreateFormADrawsIntoTheHiddenWindow) {
  TestScreen s;
  tamsel::createFormA(&s, window);
  EXPECT_EQ(s.getParentWindow(), window);
  EXPECT_EQ(s.opens, 1);
  EXPECT_EQ(s.draws, 1);
  EXPECT_EQ(isVisible(window), 0);
}

// Form B records only the parent window. The screen still has to be opened by whichever show form
// follows.
TEST_F(TamselTest, CreateFormBOnlyBindsTheWindow) {
  TestScreen s;
  tamsel::createFormB(&s, window);
  EXPECT_EQ(s.getParentWindow(), window);
  EXPECT_EQ(s.opens, 0);
  EXPECT_EQ(s.draws, 0);
}

// Each show form leaves the screen current and visible with its default field named and focused.
struct ShowCase {
  const char* name;
  // The lambdas in the table capture nothing, so they convert to this plain function pointer.
  void (*show)(TestScreen*, INT16);
  int opens;  // opens done by the show itself
};
// The A rows expect 0 opens because they rely on the one createFormA did; C and D open the screen
// themselves.
const ShowCase showCases[] = {
    {"A", [](TestScreen* s, INT16 w) { tamsel::showFormA(s, w); }, 0},
    {"A with explicit default", [](TestScreen* s, INT16 w) { tamsel::showFormA(s, w, true); }, 0},
    {"C", [](TestScreen* s, INT16 w) { tamsel::showFormC(s, w); }, 1},
    {"D", [](TestScreen* s, INT16 w) { tamsel::showFormD(s, w); }, 1},
    {"D without field focus", [](TestScreen* s, INT16 w) { tamsel::showFormD(s, w, false); }, 1},
};

TEST_F(TamselTest, EachShowFormMakesTheScreenCurrentVisibleAndFocused) {
  for (const ShowCase& c : showCases) {
    SCOPED_TRACE(c.name);
    // Both globals outlive a row, and the next row's screen may land at the same stack address, so
    // a stale pointer could pass the checks below.
    pCurrentWindow = nullptr;
    pCurrentFormDisplay = nullptr;
    TestScreen s;
    tamsel::createFormA(&s, window);
    // The baseline leaves out createFormA's own open: for form C the count goes from 1 to 2, a
    // difference of 1.
    const int opens = s.opens;
    c.show(&s, window);
    EXPECT_TRUE(isCurrentWindow(&s));
    EXPECT_EQ(pCurrentFormDisplay, &s.field);
    EXPECT_GE(s.field.gets, 1);
    EXPECT_NE(isVisible(window), 0);
    EXPECT_EQ(s.opens - opens, c.opens);
    // Hiding while the screen still exists clears pCurrentFormDisplay, which would otherwise point
    // into a destroyed object on the next pass.
    tamsel::hideFormA(window);
  }
}

TEST_F(TamselTest, HideFormAKeepsTheScreenCurrentAndForgetsTheFieldAfterItsLoseFocus) {
  TestScreen s;
  tamsel::createFormA(&s, window);
  tamsel::showFormA(&s, window);
  const int losses = s.field.losses;
  tamsel::hideFormA(window);
  EXPECT_EQ(isVisible(window), 0);
  EXPECT_TRUE(isCurrentWindow(&s)) << "hiding does not move the focus";
  EXPECT_EQ(pCurrentFormDisplay, nullptr);
  EXPECT_EQ(s.field.losses, losses + 1);
  // Hiding again repeats the steps without a field.
  tamsel::hideFormA(window);
  // The first hide already cleared pCurrentFormDisplay, so no field is left to notify and the
  // count stays at losses + 1.
  EXPECT_EQ(s.field.losses, losses + 1);
}

TEST_F(TamselTest, HideFormBForgetsTheFieldWithoutTellingIt) {
  TestScreen s;
  tamsel::createFormB(&s, window);
  // Form D fits after createFormB because it does the open that form B leaves out.
  tamsel::showFormD(&s, window);
  const int losses = s.field.losses;
  tamsel::hideFormB(window);
  EXPECT_EQ(isVisible(window), 0);
  EXPECT_TRUE(isCurrentWindow(&s));
  EXPECT_EQ(pCurrentFormDisplay, nullptr);
  EXPECT_EQ(s.field.losses, losses);
}

TEST_F(TamselTest, RemoveCurrentScreenHidesOnlyTheCurrentWindow) {
  TamselDisplays t;
  pCurrentWindow = nullptr;
  // The flag is compared with its earlier value, so the check holds whatever state the fixture
  // left the window in.
  const INT16 before = isShow(window);
  t.removeCurrentScreen();  // no current window: nothing
  EXPECT_EQ(isShow(window), before);

  TestScreen s;
  tamsel::createFormA(&s, window);
  tamsel::showFormA(&s, window);
  CFormKeyHandler* field = pCurrentFormDisplay;
  t.removeCurrentScreen();
  EXPECT_EQ(isVisible(window), 0);
  // Unlike hideFormA and hideFormB, this path leaves pCurrentFormDisplay set.
  EXPECT_EQ(pCurrentFormDisplay, field) << "the focused field stays named";
  EXPECT_TRUE(isCurrentWindow(&s));
}

TEST_F(TamselTest, WithoutCollectionsTheOperationsLeaveTheCurrentScreen) {
  TamselDisplays t;
  EXPECT_NE(t.inputSettingsScreen, nullptr) << "linked";
  EXPECT_NE(t.smallTraceSetupScreen, nullptr) << "linked, without a collection";
  EXPECT_NE(t.systemRemoteInterfacesScreen, nullptr) << "linked, without a collection";
  EXPECT_NE(t.smallCCDFScreen, nullptr) << "linked, without a collection";
  TestScreen s;
  tamsel::createFormA(&s, window);
  tamsel::showFormA(&s, window);
  EXPECT_EQ(t.tamselNumericField(), 0);
  t.statusSmallCCDFWindow(static_cast<triggerRunStop_t>(2));
  t.updateSmallCCDFWindow(CHANNEL_B);
  t.RestartNetwork();
  // True means the refresh took the manager's lock and ran its cycle; false would mean another
  // task held it.
  EXPECT_TRUE(t.updateScreens());
  EXPECT_TRUE(isCurrentWindow(&s));
  EXPECT_EQ(pCurrentFormDisplay, &s.field);
}

TEST_F(TamselTest, RefreshAndHandOverBeforeConstructionReturnAtOnce) {
  // Both globals must be null before the two free functions run, as they are called here with no
  // manager or parameter object to reach.
  tamselDisplays = nullptr;
  powerAppParams = nullptr;
  tamsel_updateScreens();
  PowerAppParams_UpdateMeas(0, "1.00 dBm");
  PowerAppParams p;
  EXPECT_EQ(systemComms, p.systemRemoteInterfacesParams);
  EXPECT_EQ(p.UpdateMeas(0, nullptr), 0);
}

}  // namespace
