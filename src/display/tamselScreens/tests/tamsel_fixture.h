// A form screen for the screen manager's forms on the simulated LCD: a window of the measurement
// area, hidden as the front-panel task makes it, and a form whose one field counts its focus.
#pragma once
#include "gui/widgets/formWindow.h"
#include "gui/widgets/tests/widget_fixture.h"
#include "src/display/tamselScreens/TamselDisplays.h"

namespace tamseltest {

struct Field : CFormKeyHandler {
  int gets = 0, losses = 0;
  int onSelectKeyPress() override { return 0; }
  int onGetFocus() override { return ++gets, 1; }
  int onLoseFocus() override { return ++losses, 0; }
};

class TestScreen : public CSarvekBaseFormWindow {
 public:
  Field field;
  int draws = 0, opens = 0;
  void setParentWindow(short window) {
    windowId = window;
    setpParentWindow(&windowId);
  }
  int open() override { return ++opens, CSarvekBaseFormWindow::open(); }
  int draw() override { return ++draws, CSarvekBaseFormWindow::draw(); }
  int setDefaultFormObject() override { return field.setFocus(); }

 private:
  INT16 windowId = 0;
};

class TamselTest : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window = sarvek_createWindow(screen, 1, 16, 236, 208);
    sarvek_hide(window);
    sarvek_background(window, 16);
    sarvek_setAnchor(window, 4);
  }
  INT16 window = 0;
};

}  // namespace tamseltest
