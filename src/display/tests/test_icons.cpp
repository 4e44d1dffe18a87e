// Animated icons: the cycle with its blank step, one restarted icon per (type, window), and the
// refused types and windows.
#include <gtest/gtest.h>

#include "src/display/iconfactory.h"
#include "src/display/tests/assert_capture.h"

namespace {

// A code of 0 is the blank step, third in both sequences. The cycle is four steps long, so the
// fifth call must give the first code again, 0x22 for type 0 and 0x24 for type 1.
TEST(IconTest, CycleShowsTheSequenceThenABlankThenStartsAgain) {
  struct Case {
    int type;
    char seq[5];
  } cases[] = {{0, {0x22, 0x23, 0, 0x27, 0x22}}, {1, {0x24, 0x25, 0, 0x26, 0x24}}};
  for (const Case& c : cases) {
    animatedIcon* icon = iconFactory_createIcon(c.type, 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->frame, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(icon->next(icon), c.seq[i]) << "type " << c.type << " step " << i;
  }
}

TEST(IconTest, AskingAgainRestartsTheSameIcon) {
  animatedIcon* first = iconFactory_createIcon(0, 2);
  first->next(first);
  first->next(first);
  // Two steps have moved the icon off its start, so frame 0 and the code 0x22 below can only come
  // from the restart. The earlier pointer sees that restart too.
  animatedIcon* again = iconFactory_createIcon(0, 2);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->frame, 0);
  EXPECT_EQ(again->next(again), 0x22);
  EXPECT_NE(iconFactory_createIcon(1, 2), first) << "another type, another icon";
  EXPECT_NE(iconFactory_createIconForTraceCtrl(0, 2), first) << "the trace-control table is its own";
}

// The trace-control table already refuses window 3, and type 2 is refused by both tables.
TEST(IconTest, UnknownTypeOrWindowRaisesAssertionZero) {
  struct Case {
    bool trace;
    int type, window;
  } cases[] = {{false, 2, 0}, {false, 0, 4}, {false, -1, 0}, {true, 0, 3}, {true, 2, 1}};
  for (const Case& c : cases) {
    animatedIcon* got = reinterpret_cast<animatedIcon*>(1);
    const std::string a = disptest::assertionOf([&] {
      got = c.trace ? iconFactory_createIconForTraceCtrl(c.type, c.window) : iconFactory_createIcon(c.type, c.window);
    });
    EXPECT_EQ(a, "0") << c.type << "," << c.window;
  }
}

}  // namespace
