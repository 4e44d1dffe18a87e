// Displays, windows, events and focus: registration, the focus frame on the LCD, key dispatch,
// the parent chain and the focus walk through neighbours.
#include <string>
#include <vector>

#include "gui/widgets/tests/widget_fixture.h"

using namespace widgettest;

namespace {

// A display that records what the window asks of it.
struct SpyDisplay : CSarvekBaseDisplay {
  std::vector<std::string> calls;
  int note(const char* what) {
    calls.emplace_back(what);
    return 0;
  }
  int draw() override { return note("draw"); }
  int reDraw() override { return note("reDraw"); }
  int open() override { return note("open"); }
  int close() override { return note("close"); }
  int hide() override { return note("hide"); }
  int show() override { return note("show"); }
  int raise() override { return note("raise"); }
  int n(const std::string& what) const {
    int k = 0;
    for (const std::string& c : calls) k += c == what;
    return k;
  }
};

struct TestWindow : CSarvekBaseWindow {
  std::vector<SpyDisplay*> toRegister;
  int registerDisplays() override {
    int r = 0;
    for (SpyDisplay* d : toRegister) r = registerDisplay(d);
    return r;
  }
  int layout() override { return 0; }
  INT16 frame() const { return frameTag; }
};

using Windows = WidgetTest;

TEST_F(Windows, ParentPointerAndItsValidity) {
  SpyDisplay d;
  EXPECT_EQ(d.getParentWindow(), 0);
  EXPECT_FALSE(d.isParentValid());
  INT16 tag = 0;
  d.setpParentWindow(&tag);
  EXPECT_FALSE(d.isParentValid());
  tag = screen;
  EXPECT_TRUE(d.isParentValid());
  EXPECT_EQ(d.getParentWindow(), screen);
  EXPECT_EQ(d.getpParentWindow(), &tag);
}

TEST_F(Windows, FocusFrameIsThickInTheFocusColourAndThinOtherwise) {
  INT16 tagA = sarvek_createWindow(screen, 10, 10, 100, 60);
  INT16 tagB = sarvek_createWindow(screen, 150, 10, 100, 60);
  TestWindow a, b;
  a.setpParentWindow(&tagA);
  b.setpParentWindow(&tagB);
  a.open();
  b.open();
  b.draw();  // not current: thin frame
  a.setFocus();
  a.draw();
  EXPECT_EQ(pCurrentWindow, &a);
  EXPECT_TRUE(isCurrentWindow(&a));
  EXPECT_EQ(pCurrentEventHandler, a.eventHandler());
  Frame f = render();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at(f, 10 + i, 40), 21) << i;
  EXPECT_NE(at(f, 13, 40), 21);
  EXPECT_EQ(at(f, 150, 40), 8);
  EXPECT_NE(at(f, 151, 40), 8);
  // The focus moves: the frames swap.
  b.setFocus();
  f = render();
  EXPECT_EQ(at(f, 11, 40), at(f, 50, 40));  // thin: the second column is the fill
  EXPECT_EQ(at(f, 10, 40), 8);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at(f, 150 + i, 40), 21) << i;
  EXPECT_EQ(pCurrentWindow, &b);
  // setFocus on the current window: thin, then thick again; still one frame node, still current.
  const int nodes = nodesInUse();
  b.setFocus();
  EXPECT_EQ(pCurrentWindow, &b);
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_EQ(at(render(), 152, 40), 21);
  // Drawing a window that is not current clears pCurrentWindow.
  a.draw();
  EXPECT_EQ(pCurrentWindow, nullptr);
}

TEST_F(Windows, WithoutAValidParentDisplaysDrawButNoFrameIsMade) {
  SpyDisplay d;
  TestWindow w;
  w.toRegister = {&d};
  INT16 none = 0;
  for (INT16* parent : {static_cast<INT16*>(nullptr), &none}) {
    w.setpParentWindow(parent);
    w.open();
    d.calls.clear();
    const int nodes = nodesInUse();
    w.draw();
    EXPECT_EQ(d.n("draw"), 1);
    EXPECT_EQ(w.frame(), 0);
    EXPECT_EQ(w.onGetFocus(), 1);
    EXPECT_EQ(d.n("raise"), 1);
    EXPECT_EQ(nodesInUse(), nodes);
  }
}

TEST_F(Windows, ListHoldsEachDisplayOnceAndRefusesThe65th) {
  std::vector<SpyDisplay> spies(CSarvekBaseWindow::kMaxDisplays + 1);
  TestWindow w;
  w.setpParentWindow(&screen);
  for (int i = 0; i < CSarvekBaseWindow::kMaxDisplays; ++i)
    EXPECT_EQ(w.registerDisplay(&spies[i]), 1) << i;
  EXPECT_EQ(w.registerDisplay(&spies[3]), 1);  // already in: the same entry
  SpyDisplay& extra = spies.back();
  EXPECT_EQ(w.registerDisplay(&extra), 0);
  EXPECT_EQ(extra.getpParentWindow(), nullptr);
  w.draw();
  for (int i = 0; i < CSarvekBaseWindow::kMaxDisplays; ++i) {
    EXPECT_EQ(spies[i].n("draw"), 1) << i;
    EXPECT_EQ(spies[i].getpParentWindow(), &screen);
  }
  EXPECT_TRUE(extra.calls.empty());
  // Closed, the list is empty: a new display finds room.
  w.close();
  EXPECT_EQ(w.registerDisplay(&extra), 1);
}

TEST_F(Windows, CloseEmptiesTheListUntilOpenRegistersAgain) {
  SpyDisplay d1, d2;
  TestWindow w;
  w.toRegister = {&d1, &d2};
  w.setpParentWindow(&screen);
  w.open();
  EXPECT_EQ(d1.n("open"), 1);
  w.setFocus();
  w.draw();
  ASSERT_NE(w.frame(), 0);
  const INT16 frame = w.frame();
  w.close();
  EXPECT_EQ(w.frame(), 0);
  EXPECT_EQ(queryClass(frame), DS_NONE);
  EXPECT_EQ(d1.n("close"), 1);
  EXPECT_EQ(d2.n("close"), 1);
  d1.calls.clear();
  d2.calls.clear();
  w.draw();
  EXPECT_EQ(d1.n("draw"), 0);
  w.open();
  w.draw();
  EXPECT_EQ(d1.n("draw"), 1);
  EXPECT_EQ(d2.n("draw"), 1);
}

TEST_F(Windows, HideShowAndRaiseReachEveryDisplayAndTheFrame) {
  SpyDisplay d;
  TestWindow w;
  w.toRegister = {&d};
  INT16 tag = sarvek_createWindow(screen, 0, 0, 50, 50);
  w.setpParentWindow(&tag);
  w.open();
  w.setFocus();
  const INT16 later = sarvek_createWindow(screen, 0, 0, 10, 10);
  w.hide();
  EXPECT_EQ(d.n("hide"), 1);
  EXPECT_EQ(isShow(w.frame()), 0);
  w.show();
  EXPECT_EQ(d.n("show"), 1);
  EXPECT_EQ(isShow(w.frame()), -1);  // shown
  // Raising puts the parent window last among its siblings.
  EXPECT_EQ(dsNodePool[tag].next, &dsNodePool[later]);
  w.raise();
  EXPECT_EQ(dsNodePool[tag].next, nullptr);
  EXPECT_GE(d.n("raise"), 1);
}

// ---- events and focus

struct SpyItem : CFormKeyHandler {
  std::string name;
  bool accepts = true;
  std::vector<std::string>* log = nullptr;
  explicit SpyItem(std::string n = "") : name(std::move(n)) {}
  void note(const std::string& what) {
    if (log != nullptr) log->push_back(name + "." + what);
  }
  int onGetFocus() override {
    note("get");
    hasFocus = accepts ? 1 : 0;
    return accepts ? 1 : 0;
  }
  int onLoseFocus() override {
    note("lose");
    hasFocus = 0;
    return 0;
  }
  int onSelectKeyPress() override {
    note("select");
    return 0;
  }
  int focused() const { return hasFocus; }
  IEventHandler* parent() const { return pParentEventHandler; }
};

// An item whose key operations only record that they ran.
struct KeySpy : SpyItem {
  using SpyItem::SpyItem;
  int onNavRightKeyPress() override {
    note("right");
    return 0;
  }
  int onNavLeftKeyPress() override {
    note("left");
    return 0;
  }
  int onNavUpKeyPress() override {
    note("up");
    return 0;
  }
  int onNavDownKeyPress() override {
    note("down");
    return 0;
  }
};

TEST(FormKeys, OnEventDispatchesTheKeyCodesAndPassesTheRest) {
  const struct {
    int code;
    int result;
    const char* call;  // "" for none
  } cases[] = {{3, 0, "right"}, {4, 0, "left"},  {5, 0, "up"}, {6, 0, "down"}, {7, 0, "select"},
               {0, 0, ""},      {1, 1, ""},      {2, 2, ""},   {8, 8, ""},     {-4, -4, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> log;
    KeySpy item("i");
    item.log = &log;
    EXPECT_EQ(item.onEvent(c.code), c.result);
    if (*c.call == '\0')
      EXPECT_TRUE(log.empty());
    else
      EXPECT_EQ(log, std::vector<std::string>{std::string("i.") + c.call});
  }
}

// A handler at the top of a chain that consumes one code and passes the others.
struct Consumer : CEventHandler {
  int consumes;
  std::vector<int> seen;
  explicit Consumer(int c) : consumes(c) {}
  int onEvent(int e) override {
    seen.push_back(e);
    return e == consumes ? 0 : e;
  }
  int setFocus() override { return 1; }
  int onGetFocus() override { return 1; }
  int onLoseFocus() override { return 0; }
};

TEST(FormKeys, HandleEventClimbsTheParentChain) {
  SpyItem item;
  EXPECT_EQ(item.handleEvent(9), 9);  // no parent: the code itself
  TestWindow window;                  // passes every code on
  Consumer top(9);
  item.setpParentEventHandler(window.eventHandler());
  window.setpParentEventHandler(&top);
  EXPECT_EQ(item.handleEvent(9), 0);   // consumed at the top
  EXPECT_EQ(item.handleEvent(12), 12);  // nobody wants it
  EXPECT_EQ(top.seen, (std::vector<int>{9, 12}));
  EXPECT_EQ(item.handleEvent(3), 0);  // the item's own key never climbs
  EXPECT_EQ(top.seen.size(), 2u);
  // callEventHandler reaches the handler that took the focus last.
  pCurrentEventHandler = nullptr;
  callEventHandler(9);
  item.setFocus();
  item.setpParentEventHandler(&top);
  callEventHandler(9);
  EXPECT_EQ(top.seen.size(), 3u);
  pCurrentFormDisplay = nullptr;
  pCurrentEventHandler = nullptr;
}

// A row of items linked to the right (and, for the ring cases, back to an earlier one).
struct WalkCase {
  const char* name;
  std::vector<bool> accepts;  // per item A, B, C, ...
  std::vector<int> right;     // right neighbour of each item, -1 for none
  int expectedCurrent;
  bool expectedFocus;  // hasFocus of the current item afterwards
  std::vector<std::string> expectedLog;
};

TEST(FormKeys, FocusWalkThroughNeighbours) {
  const WalkCase cases[] = {
      {"next accepts", {true, true}, {1, -1}, 1, true, {"A.lose", "B.get"}},
      {"skips a refusing item", {true, false, true}, {1, 2, -1}, 2, true,
       {"A.lose", "B.get", "B.lose", "C.get"}},
      {"last refuses and stays current", {true, false}, {1, -1}, 1, false, {"A.lose", "B.get"}},
      {"no neighbour", {true, true}, {-1, -1}, 0, true, {}},
      {"ring of refusers returns", {true, false, false}, {1, 2, 0}, 0, true,
       {"A.lose", "B.get", "B.lose", "C.get", "C.lose", "A.get"}},
      {"loop without the start ends", {true, false, false}, {1, 2, 1}, 0, true,
       {"A.lose", "B.get", "B.lose", "C.get", "C.lose", "B.get", "B.lose", "A.get"}},
      {"an item linked to itself takes the focus again", {true}, {0}, 0, true, {"A.get"}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    std::vector<SpyItem> items;
    for (size_t i = 0; i < c.accepts.size(); ++i) items.emplace_back(std::string(1, 'A' + i));
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].accepts = c.accepts[i];
      if (c.right[i] >= 0) items[i].setRightDisplay(&items[c.right[i]]);
    }
    pCurrentFormDisplay = nullptr;
    items[0].setFocus();
    for (SpyItem& i : items) i.log = &log;
    items[0].onNavRightKeyPress();
    EXPECT_EQ(log, c.expectedLog);
    EXPECT_EQ(pCurrentFormDisplay, &items[c.expectedCurrent]);
    EXPECT_EQ(items[c.expectedCurrent].focused(), c.expectedFocus ? 1 : 0);
  }
  pCurrentFormDisplay = nullptr;
  pCurrentEventHandler = nullptr;
}

TEST(FormKeys, EachNavigationKeyFollowsItsOwnLink) {
  SpyItem start("S"), right("R"), left("L"), up("U"), down("D"), home("H");
  start.setRightDisplay(&right);
  start.setLeftDisplay(&left);
  start.setUpDisplay(&up);
  start.setDownDisplay(&down);
  start.setHomeDisplay(&home);
  const struct {
    int (CFormKeyHandler::*key)();
    SpyItem* target;
  } cases[] = {{&CFormKeyHandler::onNavRightKeyPress, &right},
               {&CFormKeyHandler::onNavLeftKeyPress, &left},
               {&CFormKeyHandler::onNavUpKeyPress, &up},
               {&CFormKeyHandler::onNavDownKeyPress, &down},
               {&CFormKeyHandler::onNavHomeKeyPress, &home}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target->name);
    start.setFocus();
    (static_cast<CFormKeyHandler&>(start).*c.key)();
    EXPECT_EQ(pCurrentFormDisplay, c.target);
  }
  pCurrentFormDisplay = nullptr;
  pCurrentEventHandler = nullptr;
}

TEST(FormKeys, SetFocusOnTheCurrentItemGetsTheFocusAgainWithoutLosingIt) {
  std::vector<std::string> log;
  SpyItem a("A");
  TestWindow window;
  a.log = &log;
  pCurrentWindow = &window;
  EXPECT_EQ(a.setFocus(), 1);
  EXPECT_EQ(a.setFocus(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"A.get", "A.get"}));
  EXPECT_EQ(pCurrentFormDisplay, &a);
  EXPECT_EQ(pCurrentEventHandler, static_cast<IEventHandler*>(&a));
  EXPECT_EQ(a.parent(), window.eventHandler());  // the current window becomes its parent
  pCurrentWindow = nullptr;
  a.setFocus();
  EXPECT_EQ(a.parent(), nullptr);
  pCurrentFormDisplay = nullptr;
  pCurrentEventHandler = nullptr;
}

}  // namespace
