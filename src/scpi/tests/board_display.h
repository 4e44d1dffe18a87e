// The display task on the board environment's LCD, started as the root task starts it, for the
// tests of handlers that work on the display's windows: once per program, ended before the
// program's static objects go.
#pragma once
#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/meas/tests/board_env.h"

inline int boardDisplayTask = 0;

class BoardDisplayStopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { lcdprobe::stopDisplay(boardDisplayTask); }
};

inline void startBoardDisplay() {
  if (display != nullptr) return;
  sim::LcdController* lcd = boardEnvironment().lcd;
  ASSERT_NE(nullptr, lcd);
  lcd->setReportedMemSize(sim::LCD_MEM_SIZE);  // the whole display memory, as after the splash
  displayCycleTicks = 2;
  lcdprobe::startDisplayTask(boardDisplayTask, 20);
  ASSERT_NE(nullptr, display);
  ::testing::AddGlobalTestEnvironment(new BoardDisplayStopAtEnd);
  eventSend(boardDisplayTask, START_EVENT);
  lcdprobe::waitCycles(2);
}

// Both CCDF graph windows hidden and put back as the CCDF menus' reset leaves them (scale 50 dB,
// the Gaussian and reference curves off), marker 1 selected. Under the layout lock, as the menus
// change the windows while the display task draws them.
inline void closeCcdfWindows() {
  DisplayLayoutGuard layout;
  MarkerCCDFWnd* mw = display->ccdfMarkerWnd;
  FullGraphCCDFWnd* fw = display->ccdfFullWnd;
  mw->hide(mw, 0);
  fw->hide(fw, 0);
  mw->resetCcdfDisplay(mw, fw);
  mw->setActiveMarker(mw, 0);
}
