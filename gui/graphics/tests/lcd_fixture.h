// A simulated LCD controller mapped at the board's addresses, the fonts installed and the driver
// opened and reset; shown() renders nothing itself: it waits for the controller's next refresh
// and reads the frame it shows.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/graphics/fonts.h"
#include "gui/graphics/s1d13a04.h"
#include "platform/lcdhal.h"
#include "sim/lcd/lcdController.h"

class LcdFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fontTable[0] == nullptr) display_cacheFonts(0);
  }
  void SetUp() override {
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
  }
  void TearDown() override {
    display_driver = nullptr;
    lcd_.reset();
  }
  // Opens and resets the driver: frame A shown, drawing into frame B.
  void openAndReset() {
    ASSERT_EQ(open_s1d13a04(), 0);
    initDisplayDriver();
  }
  // The frame drawn since the last swap, once shown.
  std::vector<UINT8> swapAndShow() {
    drawingComplete();
    lcd_->waitRefresh();
    return lcd_->shownIndices();
  }
  std::vector<UINT8> shown() {
    lcd_->waitRefresh();
    return lcd_->shownIndices();
  }
  static UINT8 at(const std::vector<UINT8>& f, int x, int y) {
    return f[static_cast<size_t>(y) * sim::LcdController::kWidth + x];
  }
  static int count(const std::vector<UINT8>& f, UINT8 colour) {
    int n = 0;
    for (UINT8 v : f) n += v == colour;
    return n;
  }
  std::unique_ptr<sim::LcdController> lcd_;
};
