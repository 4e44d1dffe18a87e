// Rebuilds of static texts and check boxes in one task while another walks the display list
// under the display-list lock: the walker never sees a display half rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/graphics/fonts.h"
#include "gui/widgets/checkBox.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

TEST(WidgetThreads, RendererNeverSeesAHalfBuiltTextOrCheckBox) {
  if (fontTable[0] == nullptr) display_cacheFonts(0);
  ensureDisplayMutex();
  RecordingDriver::install();
  ASSERT_EQ(resetDisplay(320, 240), 1);
  INT16 screen = createWindow(1, 0, 0, 320, 240);
  setAnchor(screen, LEFT_TOP);
  CTextDisplay text;
  text.setpParentWindow(&screen);
  text.setText("12.5 dBm");
  CSarvekCheckBoxDisplay box;
  box.setpParentWindow(&screen);
  box.setPos(100, 100);
  box.setState(true);
  text.draw();

  std::atomic<bool> stop{false};
  std::thread painter([&] {
    for (int i = 0; i < 2000; ++i) {
      text.draw();
      box.setState(true);
    }
    stop = true;
  });
  int walks = 0, torn = 0;
  while (!stop) {
    lockDisplay();
    int texts = 0, boxes = 0;
    for (const DsNode* n = dsNodePool[screen].child; n != nullptr; n = n->next) {
      if (n->dsClass == DS_TEXT) ++texts;
      if (n->dsClass != DS_WINDOW) continue;
      int parts = 0;
      for (const DsNode* c = n->child; c != nullptr; c = c->next) ++parts;
      if (parts == 3) ++boxes;  // two bevels and the tick
    }
    torn += texts != 1 || boxes != 1;
    ++walks;
    unlockDisplay();
    std::this_thread::yield();
  }
  painter.join();
  EXPECT_GT(walks, 0);
  EXPECT_EQ(torn, 0);
  RecordingDriver::uninstall();
}

}  // namespace
