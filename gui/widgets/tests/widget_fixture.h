// Widgets on the simulated LCD: the controller mapped, the fonts installed, the display list
// reset for 320 x 240 and a full-screen window (anchored at its top-left corner) for the widgets
// to draw into; render() flushes the display list and reads the frame the controller shows. The
// state vector, evaluator and stand-in front-panel engine of the bound-object tests come with it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/graphics/fonts.h"
#include "gui/graphics/s1d13a04.h"
#include "gui/objects/tests/nox_fixture.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/semaphores.h"
#include "sim/lcd/lcdController.h"
#include "src/display/sarvek/sarvek.h"

namespace widgettest {

using Frame = std::vector<UINT8>;

struct Box {
  int x, y, w, h;
};

class WidgetTest : public noxtest::NoxFixture {
 protected:
  static void SetUpTestSuite() {
    if (fontTable[0] == nullptr) display_cacheFonts(0);
  }
  void SetUp() override {
    NoxFixture::SetUp();
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
    if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
    ASSERT_EQ(open_s1d13a04(), 0);
    ASSERT_EQ(sarvek_resetDisplay(), 1);
    pCurrentWindow = nullptr;
    pCurrentFormDisplay = nullptr;
    pCurrentEventHandler = nullptr;
    screen = sarvek_createWindow(1, 0, 0, 320, 240);
    ASSERT_NE(screen, 0);
    sarvek_setAnchor(screen, LEFT_TOP);
    sarvek_background(screen, 16);
  }
  void TearDown() override {
    pCurrentWindow = nullptr;
    pCurrentFormDisplay = nullptr;
    pCurrentEventHandler = nullptr;
    display_driver = nullptr;
    lcd_.reset();
    NoxFixture::TearDown();
  }
  Frame render() {
    sarvek_flushSync();
    lcd_->waitRefresh();
    return lcd_->shownIndices();
  }
  static UINT8 at(const Frame& f, int x, int y) {
    return f[static_cast<size_t>(y) * sim::LcdController::kWidth + x];
  }
  static int count(const Frame& f, UINT8 colour, Box b) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) n += at(f, x, y) == colour;
    return n;
  }
  static Frame region(const Frame& f, Box b) {
    Frame out;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) out.push_back(at(f, x, y));
    return out;
  }
  // The device rectangle a node covers.
  static Box boxOf(INT16 tag) {
    const DsNode* n = &dsNodePool[tag];
    return {n->x, n->y, n->dx, n->dy};
  }
  static int nodesInUse() { return MAX_DS_NODE - availDsNodes; }

  std::unique_ptr<sim::LcdController> lcd_;
  INT16 screen = 0;
};

}  // namespace widgettest
