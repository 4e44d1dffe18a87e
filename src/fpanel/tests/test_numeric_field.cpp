// A digit key starts field entry only in a numeric field: a focused field that is not numeric
// starts none.
#include <gtest/gtest.h>

#include "framework/fpanel/fp2.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"

namespace {

class Field : public CFormKeyHandler {
 public:
  int onSelectKeyPress() override { return ++selects; }
  int onGetFocus() override { return 1; }
  int onLoseFocus() override { return 0; }
  int selects = 0;
};

TEST(NumericField, NonNumericFocusedFieldStartsNoEntry) {
  Field field;
  CFormKeyHandler* savedForm = pCurrentFormDisplay;
  TamselDisplays* savedTamsel = tamselDisplays;
  pCurrentFormDisplay = &field;
  tamselDisplays = nullptr;   // no set-up screen shows a numeric field
  activateNumericField();
  EXPECT_EQ(field.selects, 0);
  pCurrentFormDisplay = savedForm;
  tamselDisplays = savedTamsel;
}

}  // namespace
