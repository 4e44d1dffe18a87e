// The display port without a display, with a table that fills only some entries, and with a
// table replaced by another.
#include <gtest/gtest.h>

#include <atomic>

#include "src/meas/display_port.h"

namespace {

class DisplayPortTest : public ::testing::Test {
 protected:
  // The installed tables are global to the process, so they are taken out after each test, even a
  // failed one, and no test sees the table of another.
  void TearDown() override {
    displayPort_install(nullptr);
    displayPort_installScreens(nullptr);
  }
};

// Every query answers its neutral value, and no operation reaches anything.
TEST_F(DisplayPortTest, WithoutADisplayEachQueryAnswersItsNeutralValue) {
  // Installing null puts the port in the state without a display, whatever ran before.
  displayPort_install(nullptr);
  displayPort_installScreens(nullptr);
  EXPECT_EQ(displayPort_frameWindowKind(0), 0);
  EXPECT_EQ(displayPort_frameWindowKind(1), 0);
  EXPECT_EQ(displayPort_slotWindowKind(2), 0);
  EXPECT_EQ(displayPort_frameChannel(0), 0) << "A above";
  EXPECT_EQ(displayPort_frameChannel(1), 1) << "B below";
  EXPECT_EQ(displayPort_frameFormat(1), 0);
  EXPECT_EQ(displayPort_displayFormat(), 0);
  EXPECT_FALSE(displayPort_measurementWindowsHidden());
  EXPECT_FALSE(displayPort_popUpShown());
  EXPECT_EQ(displayPort_tagsWindowChannel(), -1);
  EXPECT_EQ(displayPort_gtcsWindowChannel(), -1);
  for (int v = 0; v < 4; ++v) EXPECT_FALSE(displayPort_ccdfViewShown(v)) << v;
  EXPECT_FALSE(displayPort_inputSelectRequest(3, 0));
  EXPECT_FALSE(displayPort_inputSettingsCurrent());
  EXPECT_FALSE(displayPort_returnToLocal()) << "the caller returns to local itself";
  EXPECT_EQ(displayPort_secureErase(), -1) << "nothing erased";
  EXPECT_EQ(displayPort_presetHostname(), -1);
  EXPECT_EQ(displayPort_registerPageTag(), -1);
  EXPECT_EQ(displayPort_entryPrefixCode(), 13) << "no prefix";
  EXPECT_EQ(displayPort_resetPendingFlag(), nullptr) << "no display task to wait for";
  EXPECT_EQ(displayPort_keyboard(), nullptr);
  EXPECT_EQ(displayPort_acqTraceSetupUnits(0), -1);
  EXPECT_EQ(displayPort_hiddenTableMenu(true), nullptr);
  EXPECT_EQ(displayPort_activeWindow(), -1) << "no window";
  EXPECT_EQ(displayPort_editedParameter(), nullptr) << "no entry";
  EXPECT_EQ(displayPort_editedElement(), 0);
  EXPECT_EQ(displayPort_oldMeasMode(0), -1) << "no set-up screen";
  EXPECT_EQ(displayPort_entryRecord(EntryRecord::anaMax), nullptr);
  EXPECT_EQ(displayPort_unitsSuffix(3), nullptr);
  EXPECT_EQ(displayPort_sensorCalTablesMenu(), nullptr);
  // Operations are safe to call.
  displayPort_setEntryPrefixCode(5);
  displayPort_setFrameChannel(1, 0);
  displayPort_saveCurrentIState(nullptr, 1);
  displayPort_drawTraceSetupField(2);
  displayPort_setCondition(15, 0);
  displayPort_requestPopUp(2, " Presetting instrument ");
  displayPort_redrawTopPopUp(nullptr);
  displayPort_hideMeasurementWindows(-1);
  displayPort_redrawMessage(0, nullptr, nullptr);
  displayPort_refreshInputSettingsWindow();
}

// The table's functions capture nothing, so they leave the arguments they received in these
// variables. The value -1 means that no call has come through.
std::atomic<int> lastItem{-1};
std::atomic<int> lastPosition{-1};
std::atomic<int> lastCcdfView{-1};

// A table that fills a few entries only: the others behave as without a display.
const DisplayPort kPartial = [] {
  // The empty braces clear every entry, and those not assigned below stay null, which the port
  // takes as left out.
  DisplayPort p{};
  p.markWindowItem = [](int position, int item) {
    lastPosition = position;
    lastItem = item;
  };
  // Swaps the channels against the neutral answer, 0 for frame 0 and 1 for frame 1, so a reply
  // from the table cannot be mistaken for the default.
  p.frameChannel = [](int frame) { return frame == 0 ? 1 : 0; };
  // Only frame 1 gives 4. An unbounded frame such as -3 would give 2, which is how the bounding
  // shows in the test.
  p.frameWindowKind = [](int frame) { return frame == 1 ? 4 : 2; };
  p.slotWindowKind = [](int position) {
    lastPosition = position;
    return position == 3 ? 4 : 1;
  };
  p.ccdfViewShown = [](int view) {
    lastCcdfView = view;
    return true;
  };
  p.inputSelectRequest = [](int32_t function, int window) { return function == 5 && window == 2; };
  p.acqTraceSetupUnits = [](int channel) {
    lastPosition = channel;
    return 1;
  };
  p.setFrameChannel = [](int frame, int feed) {
    lastPosition = frame;
    lastItem = feed;
  };
  p.oldMeasMode = [](int line) {
    lastPosition = line;
    return 2;
  };
  p.entryRecord = [](EntryRecord r) {
    // The function returns the address of this pointer, which is itself null. That address differs
    // from the neutral nullptr, and being static it stays valid after the return.
    static const Fp2_AFData* const record = nullptr;
    lastItem = static_cast<int>(r);
    return &record;
  };
  p.unitsSuffix = [](int units) {
    lastItem = units;
    // Null is also the neutral answer here, so only lastItem shows whether the table was reached.
    return static_cast<const Fp2_SuffixData*>(nullptr);
  };
  return p;
}();

TEST_F(DisplayPortTest, AnInstalledTableAnswersAndTheEntriesItLeavesOutStayNeutral) {
  displayPort_install(&kPartial);
  // The port keeps the pointer it was given and does not copy the table, so a table must live as
  // long as it is installed.
  EXPECT_EQ(displayPort_installed(), &kPartial);
  displayPort_markWindowItem(3, 5);
  EXPECT_EQ(lastPosition.load(), 3);
  EXPECT_EQ(lastItem.load(), 5);
  EXPECT_EQ(displayPort_frameChannel(0), 1);
  EXPECT_EQ(displayPort_frameChannel(1), 0);
  EXPECT_EQ(displayPort_frameWindowKind(1), 4);
  EXPECT_TRUE(displayPort_inputSelectRequest(5, 2));
  // Here the false comes from the table itself, which accepts only function 5 with window 2.
  EXPECT_FALSE(displayPort_inputSelectRequest(5, 1));
  // Left out: neutral.
  EXPECT_FALSE(displayPort_popUpShown());
  EXPECT_EQ(displayPort_tagsWindowChannel(), -1);
  EXPECT_EQ(displayPort_frameFormat(0), 0);
  // An operation left out of the table is skipped, just as a query left out falls back to its
  // default.
  displayPort_setCondition(17, 1);
}

// A frame outside 0..1 is taken as the lower frame; a CCDF view outside 0..3 is none and does
// not reach the table.
TEST_F(DisplayPortTest, OutOfRangeFramesAndViewsAreBoundedBeforeTheTable) {
  displayPort_install(&kPartial);
  EXPECT_EQ(displayPort_frameChannel(7), 0) << "as frame 1";
  EXPECT_EQ(displayPort_frameWindowKind(-3), 4) << "as frame 1";
  // A position outside 0..3 holds no window and does not reach the table.
  lastPosition = -1;
  EXPECT_EQ(displayPort_slotWindowKind(4), 0);
  EXPECT_EQ(displayPort_slotWindowKind(-1), 0);
  EXPECT_EQ(lastPosition.load(), -1);
  // The last valid position does get through, which shows that the recorder works and that the
  // bound is not one too tight.
  EXPECT_EQ(displayPort_slotWindowKind(3), 4);
  EXPECT_EQ(lastPosition.load(), 3);
  lastCcdfView = -1;
  EXPECT_FALSE(displayPort_ccdfViewShown(4));
  EXPECT_FALSE(displayPort_ccdfViewShown(-1));
  EXPECT_EQ(lastCcdfView.load(), -1);
  EXPECT_TRUE(displayPort_ccdfViewShown(3));
  EXPECT_EQ(lastCcdfView.load(), 3);
  // The trace set-up form has channels 0 and 1 only.
  lastPosition = -1;
  EXPECT_EQ(displayPort_acqTraceSetupUnits(2), -1);
  EXPECT_EQ(displayPort_acqTraceSetupUnits(-1), -1);
  EXPECT_EQ(lastPosition.load(), -1);
  EXPECT_EQ(displayPort_acqTraceSetupUnits(1), 1);
  EXPECT_EQ(lastPosition.load(), 1);
  // Frames and set-up lines 0 and 1, records of the list and units 0..3 only.
  lastPosition = -1;
  // Setting is stricter than asking: frame 2 is dropped and not taken as the lower frame,
  // otherwise lastPosition would no longer be -1.
  displayPort_setFrameChannel(2, 1);
  EXPECT_EQ(displayPort_oldMeasMode(2), -1);
  EXPECT_EQ(displayPort_oldMeasMode(-1), -1);
  EXPECT_EQ(lastPosition.load(), -1);
  EXPECT_EQ(displayPort_oldMeasMode(1), 2);
  EXPECT_EQ(lastPosition.load(), 1);
  lastItem = -1;
  // The enumerator count stands one past the last record, so it tests the upper bound, and the
  // cast -1 the lower one.
  EXPECT_EQ(displayPort_entryRecord(EntryRecord::count), nullptr);
  EXPECT_EQ(displayPort_entryRecord(static_cast<EntryRecord>(-1)), nullptr);
  EXPECT_EQ(displayPort_unitsSuffix(4), nullptr);
  EXPECT_EQ(lastItem.load(), -1);
  EXPECT_NE(displayPort_entryRecord(EntryRecord::fpUnits), nullptr);
  EXPECT_EQ(lastItem.load(), static_cast<int>(EntryRecord::fpUnits));
}

// These start at zero, so the 1 found later must have come through the screens table.
std::atomic<int> rangeFlags[2];

TEST_F(DisplayPortTest, TheScreensTableIsInstalledApartFromTheDisplays) {
  // Static because the port still holds the pointer when TearDown runs, after the locals of the
  // test body are gone. The second and fourth entries are null and so left out.
  static const ScreenPort screens = {[] { return true; }, nullptr,
                                     [](int channel, int flag) { rangeFlags[channel & 1] = flag; }, nullptr};
  displayPort_install(nullptr);
  displayPort_installScreens(&screens);
  EXPECT_TRUE(displayPort_inputSettingsCurrent());
  displayPort_setInputSettingsRangeFlag(1, 1);
  EXPECT_EQ(rangeFlags[1].load(), 1);
  displayPort_refreshInputSettingsWindow();   // left out: nothing
  displayPort_removeCurrentScreen();          // left out: nothing
  // The screens table does not stand in for the display table: a display query stays neutral while
  // only screens are installed.
  EXPECT_EQ(displayPort_tagsWindowChannel(), -1) << "no display table";
}

}  // namespace
