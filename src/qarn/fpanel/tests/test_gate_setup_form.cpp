// The gate set-up form on the simulated bench, with the instrument's menu description on the
// engine and the display task on the simulated LCD: which row perpetual gating greys and how the
// arrow keys skip it, the title of the settings channel, Select and the keypad opening a gate's
// own entry after saving the edited element, and the time-gating records' instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tamselScreens/TextGatesSetupScreen.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/form_bench.h"
#include "src/qarn/fpanel/timeGating.h"

namespace {

using namespace panelrig;

int dispTask = 0;

constexpr int32_t kSingle = 0, kContinuous = 1, kFreeRun = 2;

// The text colour a text display draws with.
struct TextColour : CTextDisplay {
  static INT16 of(CTextDisplay& t) { return t.*(&TextColour::textColor); }
};
bool greyed(CTextualObjFormDisplay& f) {
  return TextColour::of(f.labelText) == 9 && TextColour::of(f.valueText) == 9;
}
bool normal(CTextualObjFormDisplay& f) {
  return TextColour::of(f.labelText) == 1 && TextColour::of(f.valueText) == 1;
}

class GateForm : public FormBench {
 protected:
  static void SetUpTestSuite() {
    startFormBench(dispTask, {&textualGatesSetupWindow}, false, [] { ASSERT_NE(screen(), nullptr); });
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    toInitialMenu();
    for (int ch = 0; ch < 2; ++ch) {
      perpetual(ch, {0, 0, 0, 0});
      writeEnum(IST_acquisitionMode, ch, kFreeRun);
      // Automatic averaging off: the channel task then leaves the averaging count alone, which
      // the input settings form (built beside this one) shows and would format meanwhile.
      writeState<uint8_t>(IST_sense_average_count_auto, ch, nox_BOOLEAN, 0);
    }
    useChannel(0);
    menuHandle->openMenu(menuHandle, MENU_tamselGatesMenu);
    ASSERT_EQ(current(), MENU_tamselGatesMenu);
  }
  void TearDown() override {
    afHandle->fpa_clearAF(afHandle);
    // An entry's pop-up the display task drew after the case cleared its active function.
    restorePopUpArea();
    {
      KeyInHand key;  // the form formats its fields as it hides, as under a key
      tamselDisplays->hideTextualGatesSetupWindow();
    }
    for (int ch = 0; ch < 2; ++ch) {
      perpetual(ch, {0, 0, 0, 0});
      if (plugged[ch]) unplugSensor(ch);
    }
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  static TextGatesSetupScreen* screen() { return tamselDisplays->textGatesSetupScreen; }
  static std::vector<int16_t> entrySuffixes() {
    const int16_t* s = afHandle->fpa_getSubOps(afHandle, FP2_ROLE_ENTRY);
    if (s == nullptr) return {};
    return {s[0], s[1]};
  }
  // A Pellin sensor in peak mode on channel ch: the form is reached only with a sensor on the
  // peak path, and the gates refuse a setting without one. The manager's lock keeps the display
  // and channel tasks' sensor checks off the form while the sensor comes and goes.
  static void plugPeakSensor(int ch) {
    Guard g(tamsel_lock());
    plugged[ch] = true;
    plugPeakPellin(ch);
  }
  static void unplugSensor(int ch) {
    Guard g(tamsel_lock());
    plugged[ch] = false;
    unplugRigSensor(ch);
  }
  static void perpetual(int ch, std::vector<int32_t> states) {
    for (int g = 0; g < 4; ++g) writeEnum(fpanel_perpetualGateState(ch, g), 0, states[g]);
  }
  // Field g of a column: 0 start, 1 length.
  static CTextualObjFormDisplay* field(int column, int gate) {
    return column == 0 ? &screen()->startField[gate] : &screen()->lengthField[gate];
  }
  // The fields a key visits from `from` until it comes back (at most nine).
  std::vector<CFormKeyHandler*> walk(CFormKeyHandler* from, int16_t key) {
    std::vector<CFormKeyHandler*> seen;
    from->setFocus();
    for (int i = 0; i < 9; ++i) {
      seen.push_back(static_cast<CFormKeyHandler*>(pCurrentFormDisplay));
      keys({key});
      if (pCurrentFormDisplay == from) break;
    }
    return seen;
  }

  static inline bool plugged[2] = {false, false};
};

// Perpetual gating on a triggered acquisition greys the first gate it holds and takes that row out
// of every arrow path; the focus starts on gate 1 start, or gate 2 start when gate 1 is held. In
// free run the form is the normal one. The states are read for the settings channel.
TEST_F(GateForm, PerpetualGatingGreysItsGateAndTheArrowsSkipIt) {
  const struct {
    const char* name;
    int ch;
    std::vector<int32_t> states;  // perpetual states of the settings channel's gates
    std::vector<int32_t> otherStates;  // those of the other channel
    int32_t mode;
    int greyedGate;  // -1: none
    int focusGate;   // the start field that has the focus after the show
    std::vector<int> down;  // the gates Down visits in the start column from the focus
  } cases[] = {
      {"gate 1, continuous", 0, {1, 0, 0, 0}, {0, 0, 0, 0}, kContinuous, 0, 1, {1, 2, 3}},
      {"gate 3, single", 0, {0, 0, 1, 0}, {0, 0, 0, 0}, kSingle, 2, 0, {0, 1, 3}},
      {"gates 2 and 4: the lower one", 0, {0, 1, 0, 1}, {0, 0, 0, 0}, kContinuous, 1, 0, {0, 2, 3}},
      {"gate 1 in free run", 0, {1, 0, 0, 0}, {0, 0, 0, 0}, kFreeRun, -1, 0, {0, 1, 2, 3}},
      {"gate 4 on channel B", 1, {0, 0, 0, 1}, {1, 0, 0, 0}, kSingle, 3, 0, {0, 1, 2}},
      {"only the other channel's gate 1", 0, {0, 0, 0, 0}, {1, 0, 0, 0}, kContinuous, -1, 0, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useChannel(c.ch);
    perpetual(c.ch, c.states);
    perpetual(1 - c.ch, c.otherStates);
    writeEnum(IST_acquisitionMode, c.ch, c.mode);
    writeEnum(IST_acquisitionMode, 1 - c.ch, kContinuous);
    tamselDisplays->showTextualGatesSetupWindow();
    ASSERT_TRUE(isCurrentWindow(screen()));
    EXPECT_EQ(pCurrentFormDisplay, field(0, c.focusGate)) << "the focus starts here";
    for (int g = 0; g < 4; ++g) {
      for (int column : {0, 1}) {
        SCOPED_TRACE("gate " + std::to_string(g + 1) + (column == 0 ? " start" : " length"));
        if (g == c.greyedGate) {
          EXPECT_TRUE(greyed(*field(column, g)));
        } else {
          EXPECT_TRUE(normal(*field(column, g)));
        }
      }
    }
    std::vector<CFormKeyHandler*> down;
    for (int g : c.down) down.push_back(field(0, g));
    EXPECT_EQ(walk(field(0, c.focusGate), kDown), down) << "Down in the start column";
    std::vector<CFormKeyHandler*> up = {down.front()};
    up.insert(up.end(), down.rbegin(), down.rend() - 1);
    EXPECT_EQ(walk(field(0, c.focusGate), kUp), up) << "Up goes round the other way";
    std::vector<CFormKeyHandler*> right;
    for (int g : c.down) {
      right.push_back(field(0, g));
      right.push_back(field(1, g));
    }
    EXPECT_EQ(walk(field(0, c.focusGate), kRight), right) << "Right in reading order";
    std::vector<CFormKeyHandler*> left = {right.front()};
    left.insert(left.end(), right.rbegin(), right.rend() - 1);
    EXPECT_EQ(walk(field(0, c.focusGate), kLeft), left);
    tamselDisplays->hideTextualGatesSetupWindow();
  }
}

// The title names the channel whose gates the fields show (IST_ist_channel) at every show. The
// perpetual states are the input settings channel's, the acquisition that decides whether they
// apply is the shown channel's: with the two apart, B's perpetual gate 2 greys its row only while
// A's acquisition is triggered.
TEST_F(GateForm, TheTitleAndTheAcquisitionAreThoseOfTheShownChannel) {
  for (int ch : {1, 0}) {
    useChannel(ch);
    tamselDisplays->showTextualGatesSetupWindow();
    EXPECT_EQ(std::string(screen()->titleText.getText()), ch == 0 ? "Channel A Gate Setup" : "Channel B Gate Setup");
    tamselDisplays->hideTextualGatesSetupWindow();
  }
  writeEnum(IST_inputSettingsChannel, 0, 1);
  writeState<int32_t>(IST_ist_channel, 0, nox_I32, 0);
  perpetual(1, {0, 1, 0, 0});
  const struct {
    int32_t modeA, modeB;
    bool greyed;
  } cases[] = {{kFreeRun, kContinuous, false}, {kContinuous, kFreeRun, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modeA);
    writeEnum(IST_acquisitionMode, 0, c.modeA);
    writeEnum(IST_acquisitionMode, 1, c.modeB);
    tamselDisplays->showTextualGatesSetupWindow();
    EXPECT_EQ(std::string(screen()->titleText.getText()), "Channel A Gate Setup");
    EXPECT_EQ(greyed(screen()->startField[1]), c.greyed) << "channel B's perpetual gate 2";
    tamselDisplays->hideTextualGatesSetupWindow();
  }
}

// Select on a gate field saves the element the entry edits (channel x 4 + gate - 1), brings the
// expanded-time termination menu and opens that gate's own record with the suffixes channel + 1
// and gate; a digit typed on the field does the same. Cancel leaves the gate as it was.
TEST_F(GateForm, SelectOpensTheGatesOwnEntryAfterSavingItsElement) {
  const struct {
    const char* name;
    int ch;
    int column;
    int gate;
    const Fp2_AFPtr* af;
    const Is_IdStruct* parameter;
    uint16_t element;
    bool byDigit;
  } cases[] = {
      {"channel B gate 3 length", 1, 1, 2, &AFUN_timeGatingLength3, IST_sense_timeGatingLength, 6, false},
      {"channel A gate 1 start", 0, 0, 0, &AFUN_timeGatingStart1, IST_sense_timeGatingStart, 0, false},
      {"channel B gate 4 start", 1, 0, 3, &AFUN_timeGatingStart4, IST_sense_timeGatingStart, 7, false},
      {"channel A gate 2 length by a digit", 0, 1, 1, &AFUN_timeGatingLength2, IST_sense_timeGatingLength, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useChannel(c.ch);
    const double saved = 0.000125 * (c.element + 1);
    writeState<double>(c.parameter, c.element, nox_F64, saved);
    tamselDisplays->showTextualGatesSetupWindow();
    menuHandle->openMenu(menuHandle, MENU_tamselGatesMenu);
    field(c.column, c.gate)->setFocus();
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
    keys({c.byDigit ? keyOf('5') : kSelect});
    EXPECT_EQ(current(), MENU_secTempTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), *c.af);
    EXPECT_EQ(entrySuffixes(), (std::vector<int16_t>{static_cast<int16_t>(c.ch + 1), static_cast<int16_t>(c.gate + 1)}));
    EXPECT_EQ(fpWindows->editIst, c.parameter);
    EXPECT_EQ(fpWindows->editIndex, c.element);
    EXPECT_DOUBLE_EQ(fpWindows->savedReal, saved);
    // Digits typed, then Cancel: the entry ends and the gate keeps its value.
    keys({keyOf('7'), kSoft1});
    EXPECT_EQ(entryAF(), nullptr) << "the entry ended";
    EXPECT_DOUBLE_EQ(readState<double>(c.parameter, c.element, nox_F64, -1.0), saved);
    ASSERT_TRUE(eventually(popUpsSettled, 30000));
    tamselDisplays->hideTextualGatesSetupWindow();
  }
}

// On a channel with a sensor on the peak path, an entry ended by its unit key sets the gate it
// opened, and the field shows the new value.
TEST_F(GateForm, AnEntryEndedByItsUnitSetsTheGate) {
  const struct {
    const char* name;
    int ch;
    int column;
    int gate;
    const Is_IdStruct* parameter;
    int16_t unitKey;
    double expected;
  } cases[] = {
      {"channel A gate 1 start in us", 0, 0, 0, IST_sense_timeGatingStart, kSoft4, 25e-6},
      {"channel B gate 2 length in ms", 1, 1, 1, IST_sense_timeGatingLength, kSoft3, 25e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plugPeakSensor(c.ch);
    ASSERT_FALSE(HasFatalFailure());
    useChannel(c.ch);
    const uint16_t element = static_cast<uint16_t>(c.ch * 4 + c.gate);
    writeState<double>(c.parameter, element, nox_F64, 1e-6);
    tamselDisplays->showTextualGatesSetupWindow();
    menuHandle->openMenu(menuHandle, MENU_tamselGatesMenu);
    field(c.column, c.gate)->setFocus();
    const std::string before = field(c.column, c.gate)->buildString();
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up before the entry";
    // Until the entry pop-up shows, a digit opens the focused field's entry afresh.
    keys({kSelect, keyOf('2')});
    ASSERT_TRUE(eventually([] { return popUp_isShown(); })) << "the entry pop-up";
    keys({keyOf('5'), c.unitKey});
    EXPECT_EQ(entryAF(), nullptr) << "the entry ended";
    EXPECT_NEAR(readState<double>(c.parameter, element, nox_F64, -1.0), c.expected, c.expected * 1e-9);
    EXPECT_NE(std::string(field(c.column, c.gate)->buildString()), before) << "the field follows the gate";
    ASSERT_TRUE(eventually(popUpsSettled, 30000));
    tamselDisplays->hideTextualGatesSetupWindow();
    unplugSensor(c.ch);
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Select on no field or on a field of another screen is not the form's.
TEST_F(GateForm, SelectOffTheGateFieldsIsPassedOn) {
  tamselDisplays->showTextualGatesSetupWindow();
  CTextualObjFormDisplay stranger;
  for (CFormKeyHandler* item : {static_cast<CFormKeyHandler*>(nullptr), static_cast<CFormKeyHandler*>(&stranger)}) {
    pCurrentFormDisplay = item;
    EXPECT_EQ(screen()->onEvent(7), 7);
    EXPECT_EQ(entryAF(), nullptr);
    EXPECT_EQ(current(), MENU_tamselGatesMenu);
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
  }
  pCurrentFormDisplay = nullptr;
}

// A form made while perpetual gating already holds has its fields in place and styled at once.
TEST_F(GateForm, AFormMadeUnderPerpetualGatingIsPlaced) {
  perpetual(0, {0, 1, 0, 0});
  writeEnum(IST_acquisitionMode, 0, kContinuous);
  Guard g(tamsel_lock());
  TextGatesSetupScreen made(powerAppParams->textGatesParams);
  made.setParentWindow(textualGatesSetupWindow);
  made.layout();
  for (int gate = 0; gate < 4; ++gate) {
    SCOPED_TRACE(gate + 1);
    const INT16 y = static_cast<INT16>(35 + 25 * gate);
    EXPECT_EQ(made.startField[gate].labelText.getX(), 5);
    EXPECT_EQ(made.startField[gate].labelText.getY(), y);
    EXPECT_EQ(made.startField[gate].valueText.getX(), 77);
    EXPECT_EQ(made.startField[gate].valueText.getY(), y - 2);
    EXPECT_EQ(made.lengthField[gate].labelText.getX(), 131);
    EXPECT_EQ(made.lengthField[gate].valueText.getX(), 183);
    EXPECT_EQ(made.lengthField[gate].getW(), 52);
    EXPECT_EQ(greyed(made.startField[gate]), gate == 1);
  }
  EXPECT_EQ(pCurrentFormDisplay, &made.startField[0]);
  pCurrentFormDisplay = nullptr;
}

// The numbered records take their gate from the record; the gate window's records follow the
// window's focused field (two fields a gate) even while the window is hidden, and keep afunEdit
// while they are open. Every record takes the settings channel.
TEST_F(GateForm, TimeGatingRecordsTakeTheirChannelAndGate) {
  ASSERT_NE(display->gateWnd, nullptr);
  dataEntryWnd* grid = display->gateWnd->grid;
  const uint16_t item = grid->currentItem;
  const struct {
    const Fp2_AFPtr* af;
    int ch;
    uint16_t gateItem;
    int16_t gate;
    bool followsEdit;
  } cases[] = {
      {&AFUN_timeGatingStart3, 1, 0, 3, false},  {&AFUN_timeGatingLength1, 0, 6, 1, false},
      {&AFUN_mytimeGatingStart, 0, 0, 1, true},  {&AFUN_mytimeGatingStart, 1, 3, 2, true},
      {&AFUN_mytimeGatingLength, 0, 5, 3, true}, {&AFUN_mytimeGatingLength, 1, 7, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ch) + " " + std::to_string(c.gateItem));
    useChannel(c.ch);
    grid->currentItem = c.gateItem;
    const uint8_t tables = FP2_USE_TABLES;
    ASSERT_EQ(afHandle->fpa_selectAF(afHandle, c.af, FP2_ROLES_ALL, &tables), hap_OK);
    EXPECT_EQ(entrySuffixes(), (std::vector<int16_t>{static_cast<int16_t>(c.ch + 1), c.gate}));
    EXPECT_EQ(afunEdit.load(), c.followsEdit ? 1 : 0);
    if (c.followsEdit) {
      EXPECT_EQ(afHandle->fpa_getAFUserWord(afHandle, c.af), AFUN_EDIT_HANDLE);
    }
    afHandle->fpa_clearAF(afHandle);
    EXPECT_EQ(afunEdit.load(), 0) << "left";
  }
  grid->currentItem = item;
}

}  // namespace

// The channel and the gate numbers are set through their function codes as the form's objects
// set them: the channel takes 0 and 1 and is held within them, each gate number stays pinned to
// its row's gate. Each formats its value through its active function.
TEST_F(GateForm, ChannelAndGateNumbersSetThroughTheirCodes) {
  TextGatesParamCollection* p = powerAppParams->textGatesParams;
  ASSERT_NE(p, nullptr);
  const struct {
    const char* name;
    CNoxInt32Obj* object;
    const Is_IdStruct* parameter;
    int32_t value;
    int32_t stored;
  } cases[] = {
      {"channel B", &p->channel, IST_ist_channel, 1, 1},
      {"channel A", &p->channel, IST_ist_channel, 0, 0},
      {"channel past B", &p->channel, IST_ist_channel, 5, 1},
      {"channel below A", &p->channel, IST_ist_channel, -3, 0},
      {"gate 1 asked for 3", &p->gateOneIndex, IST_ist_markerOneIndex, 3, 1},
      {"gate 2 asked for 1", &p->gateTwoIndex, IST_ist_markerTwoIndex, 1, 2},
      {"gate 3 asked for 4", &p->gateThreeIndex, IST_ist_markerThreeIndex, 4, 3},
      {"gate 4 asked for 4", &p->gateFourIndex, IST_ist_markerFourIndex, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.object->set(c.value);
    EXPECT_EQ(readState<int32_t>(c.parameter, 0, nox_I32, -1), c.stored);
    EXPECT_EQ(c.object->get(), c.stored);
    EXPECT_EQ(std::string(c.object->getString()), std::to_string(c.stored)) << "formatted by its active function";
  }
  // The input settings channel formats as the channel letter.
  for (int ch : {1, 0}) {
    useChannel(ch);
    EXPECT_EQ(p->inputSettingsChannel.get(), ch);
    EXPECT_EQ(std::string(p->inputSettingsChannel.getString()), ch == 0 ? "A" : "B");
  }
  useChannel(0);
}
