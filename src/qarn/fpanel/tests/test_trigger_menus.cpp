// The trigger and acquisition menus through the engine's key stream on the simulated bench: a
// Pellin sensor on channel A in peak mode, channel B empty, the display task cycling. The keys
// run on the test's thread as the front-panel task runs them; a LAN client reads back what the
// presses set.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "src/display/disp.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

namespace {

using namespace panelrig;

constexpr int16_t kTriggerKey = 0x46;
int dispTask = 0;

const std::string kNoError = "+0,\"No error\"";

// The channel task has handled every event sent before.
void quiesce(int ch) {
  Channel* c = channels[ch];
  ASSERT_EQ(eventSend(c->taskId.load(), PAUSE_EVENT), OK);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }, 20000));
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }, 20000));
}

// What the LAN client reads back, one answer per query.
std::vector<std::string> ask(const std::vector<std::string>& queries) {
  NoxSocketsRemote sockets(noxManager);
  EXPECT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = lanQueries(sockets.Port(), queries);
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  std::string all;
  for (const std::string& a : answers) all += a + "\n";
  EXPECT_EQ(answers.size(), queries.size()) << all;
  answers.resize(queries.size());
  return answers;
}

class TriggerMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    // The termination window as the front-panel task makes it, hidden until an entry shows it.
    terminationWindow = sarvek_createWindow(fpWindows->root, 243, 1, 75, 238);
    sarvek_hide(terminationWindow);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(softKeyDisplay), nullptr);
    fp2Handle->enable(fp2Handle, 0);   // every redraw draws every key
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    plugPeakPellin(0);
    ASSERT_FALSE(HasFatalFailure());
    peakRig()->bay->unplug(1);
    ASSERT_TRUE(eventually([] { return channels[1]->sensorRecord->kind.load() == SENSOR_KIND_NONE; }, 10000));
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  // Channel A continuously triggered by its own input, level set by hand at -10 dBm.
  void SetUp() override {
    menuHandle->reset(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    ASSERT_EQ(trigger_acquisitionModeChange(0, 1), hap_OK);
    quiesce(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(scpiSet("TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO OFF;:TRIG:SEQ1:LEV -10"), kNoError);
    // The channel task takes the triggered mode on the sensor's peak path in its own time.
    ASSERT_TRUE(eventually([] { return fpanel_isTriggerSettingsValid(); }, 20000)) << "A triggered";
  }
  void TearDown() override {
    if (afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY) != nullptr) restorePopUpArea();
    afHandle->fpa_clearAF(afHandle);
    sarvek_hide(terminationWindow);
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  // Sets through the LAN client; the error code SYST:ERR? answers after it.
  static std::string scpiSet(const std::string& commands) {
    const std::vector<std::string> a = ask({commands + ";*OPC?", "SYST:ERR?"});
    return a[1];
  }
  static int number(const std::string& answer) { return answer.empty() ? -1 : std::stoi(answer); }

  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // Soft key n (1 to 6) of the current menu, drawn afresh; text "(none)" when its label list
  // drew nothing.
  static SoftKey label(int n) {
    {
      std::lock_guard<std::mutex> hold(softKeysLock);
      softKeys.erase(static_cast<int16_t>(n - 1));
    }
    // The test's pass is left out while another task's pass runs (one at a time): a key not
    // drawn is looked for again for a while before it counts as drawing nothing.
    for (int round = 0; round < 100; ++round) {
      fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
      fp2Handle->service(fp2Handle);
      {
        std::lock_guard<std::mutex> hold(softKeysLock);
        if (softKeys.count(static_cast<int16_t>(n - 1)) != 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> hold(softKeysLock);
    auto it = softKeys.find(static_cast<int16_t>(n - 1));
    return it != softKeys.end() ? it->second : SoftKey{0, "(none)"};
  }
  // Typed on the keypad into the open entry: its digit, point and minus-or-backspace codes.
  static void type(const std::string& digits) {
    for (char d : digits) afHandle->fpa_key(afHandle, d == '.' ? 16 : d == '-' ? 24 : d - '0', 0);
  }
  // A press that opens an entry leaves it: the saved value is put back.
  void cancelEntry() {
    if (entryAF() == nullptr) return;
    keys({kSoft1});
    afHandle->fpa_clearAF(afHandle);
  }

  static inline Script script;
};

// The table of trigger cases: channel A's source (channel A, the external input, source 6 which
// no key chooses) and level mode. For each: which settings keys are greyed, what they show, which
// presses open an entry or a menu and which change nothing, and what the LAN client reads back.
TEST_F(TriggerMenus, SettingsKeysFollowTheSourceAndTheLevelMode) {
  const struct {
    const char* setup;      // LAN commands
    int32_t source;         // IST_trig_source of channel A afterwards
    bool autoLevel;
    const char* sourceText;  // the Source key's value
    uint32_t mode;          // colour of the Mode key
    bool modeOpens;         // the Mode key opens the level-mode menu
    bool levelShown;        // the Level key has a label
    uint32_t level;         // its colour
    bool levelOpens;        // the Level key opens the dBm entry of the trigger level
    bool hysteresisOpens;   // the hysteresis key opens the dB entry
    const char* sourAnswer;
  } cases[] = {
      {"TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO OFF", 0, false, "Source\n Ch.A", 1, true, true, 1, true, true, "INT1"},
      {"TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO ON", 0, true, "Source\n Ch.A", 1, true, true, 9, false, false, "INT1"},
      {"TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO OFF;:TRIG:SEQ1:SOUR EXT", 2, false, "Source\n Ext", 9, false, false, 0, false, false, "EXT"},
      {"TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO OFF", 1, false, "Source\n Ch.B", 1, true, true, 1, true, true, "INT2"},
      {"TRIG:SEQ1:SOUR INT1;:TRIG:SEQ1:LEV:AUTO OFF", 6, false, "Source\n DUMMY", 9, true, true, 1, true, true, "INT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    menuHandle->reset(menuHandle);
    ASSERT_EQ(scpiSet(c.setup), kNoError);
    if (readEnum(IST_trig_source, 0) != c.source) {
      // Channel B's input and source 6 with no sensor on channel B: no command reaches them.
      writeEnum(IST_trig_source, 0, c.source);
    }
    keys({kTriggerKey});
    ASSERT_EQ(current(), MENU_TriggerMenu);
    EXPECT_EQ(label(2).colour, 1u) << "Settings";
    keys({kSoft2});
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu);
    EXPECT_EQ(label(2).text, c.sourceText);
    EXPECT_EQ(label(2).colour, 1u);
    const std::string modeText = std::string("Mode\n") + (c.autoLevel ? " AutoLvl" : " Norm");
    EXPECT_EQ(label(3).text, modeText);
    EXPECT_EQ(label(3).colour, c.mode) << "Mode";
    const SoftKey level = label(4);
    if (c.levelShown) {
      EXPECT_EQ(level.text.rfind("Level\n", 0), 0u) << level.text;
      EXPECT_EQ(level.colour, c.level);
    } else {
      EXPECT_TRUE(level.text == "(none)" || level.text.empty()) << level.text;
    }
    EXPECT_EQ(label(5).colour, 1u) << "Delay: the Pellin sensor's trigger is its own";

    keys({kSoft3});
    EXPECT_EQ(current(), c.modeOpens ? MENU_TriggerModeMenu : MENU_TriggerSettingsMenu);
    if (c.modeOpens) {
      EXPECT_EQ(label(2).colour, c.mode);
      EXPECT_EQ(label(3).colour, c.mode);
      keys({kSoft1});
    }
    keys({kSoft4});
    if (c.levelOpens) {
      EXPECT_EQ(current(), MENU_dbmTerminationMenu);
      ASSERT_NE(entryAF(), nullptr);
      EXPECT_EQ(*entryAF(), AFUN_trigLevel);
      EXPECT_EQ(entryInstance(), 1);
      cancelEntry();
    } else {
      EXPECT_EQ(current(), MENU_TriggerSettingsMenu) << "Level";
      EXPECT_EQ(entryAF(), nullptr);
    }
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu);
    // Delay opens for every source here: the external input too, the sensor being on its peak path.
    keys({kSoft5});
    EXPECT_EQ(current(), MENU_secTerminationMenu) << "Delay";
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_trigDelay);
    cancelEntry();
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu);

    keys({kSoft6});
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu2);
    EXPECT_EQ(label(4).colour, c.hysteresisOpens ? 1u : 9u) << "Hysteresis";
    EXPECT_EQ(label(3).colour, 1u) << "Holdoff";
    keys({kSoft4});
    if (c.hysteresisOpens) {
      EXPECT_EQ(current(), MENU_dbTerminationMenu);
      ASSERT_NE(entryAF(), nullptr);
      EXPECT_EQ(*entryAF(), AFUN_trigHysteresis);
      cancelEntry();
    } else {
      EXPECT_EQ(current(), MENU_TriggerSettingsMenu2);
      EXPECT_EQ(entryAF(), nullptr);
    }
    keys({kSoft3});
    EXPECT_EQ(current(), MENU_secTerminationTrigHoldoffMenu) << "Holdoff";
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_trigHoldoff);
    EXPECT_EQ(label(2).text, "s");
    EXPECT_EQ(label(2).colour, 9u) << "s refuses a hold-off";
    EXPECT_EQ(label(3).text, "ms");
    keys({kSoft2});
    EXPECT_EQ(current(), MENU_secTerminationTrigHoldoffMenu) << "the refused s keeps the menu";
    keys({kSoft1});
    afHandle->fpa_clearAF(afHandle);
    EXPECT_EQ(current(), MENU_TriggerSettingsMenu2) << "Cancel";

    const std::vector<std::string> a = ask({"TRIG:SEQ1:SOUR?", "TRIG:SEQ1:LEV?", "TRIG:SEQ1:LEV:AUTO?"});
    EXPECT_EQ(a[0], c.sourAnswer);
    EXPECT_NEAR(std::stod(a[1]), -10.0, 0.05) << a[1] << ": the presses changed no level";
    EXPECT_EQ(number(a[2]), c.autoLevel ? 1 : 0);
  }
}

// The hysteresis is held as a ratio (what the LAN client sets and reads) and shown and typed in
// dB: its key shows 10·log10 of the ratio, a value typed on the keypad and ended by the dB key is
// stored as the ratio it stands for, clipped to the 0 to 3 dB the instrument allows, and Cancel
// puts back exactly the ratio before the entry.
TEST_F(TriggerMenus, HysteresisIsShownAndTypedInDecibels) {
  const auto held = [] { return readState<double>(IST_trig_hysteresis, 0, nox_F64, -1.0); };
  const auto page2 = [this] {
    menuHandle->reset(menuHandle);
    keys({kTriggerKey, kSoft2, kSoft6});
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu2);
  };
  ASSERT_EQ(scpiSet("TRIG:SEQ1:HYST 1.5848932"), kNoError);
  page2();
  EXPECT_EQ(label(4).text, "Hysteresis\n 2.00 dB") << "the LAN client's ratio in dB";
  const struct {
    const char* typed;  // ended by the dB key
    double ratio;       // held afterwards
    const char* label;
    const char* lan;    // TRIG:SEQ1:HYST? afterwards
  } cases[] = {{"1.5", std::pow(10.0, 0.15), "Hysteresis\n 1.50 dB", "+1.41253754E+000"},
               {"0", 1.0, "Hysteresis\n 0.00 dB", "+1.00000000E+000"},
               {"9", 1.9952723, "Hysteresis\n 3.00 dB", "+1.99527230E+000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    page2();
    keys({kSoft4});
    ASSERT_EQ(current(), MENU_dbTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    type(c.typed);
    keys({kSoft2});
    EXPECT_EQ(entryAF(), nullptr) << "the dB key ends the entry";
    afHandle->fpa_clearAF(afHandle);
    EXPECT_NEAR(held(), c.ratio, 1e-9);
    EXPECT_EQ(ask({"TRIG:SEQ1:HYST?"})[0], c.lan);
    page2();
    EXPECT_EQ(label(4).text, c.label);
  }
  ASSERT_EQ(scpiSet("TRIG:SEQ1:HYST 1.2345678"), kNoError);
  const double before = held();
  page2();
  keys({kSoft4});
  ASSERT_NE(entryAF(), nullptr);
  type("2");
  cancelEntry();
  EXPECT_EQ(held(), before) << "Cancel puts the ratio back exactly";
  ASSERT_EQ(scpiSet("TRIG:SEQ1:HYST 1"), kNoError);
}

// The source menu: Ext sets the triggered channel's source, Ch.A channel A's; Ch.B is greyed
// without a sensor on channel B and its press changes nothing. The mode menu sets the level mode.
// A level typed on the keypad and ended by the dBm key is that level in dBm, as the LAN client
// reads it back; Cancel of a second entry leaves it.
TEST_F(TriggerMenus, ALevelTypedInDbmIsTheLevelTheLanClientReads) {
  const struct {
    const char* digits;
    double dbm;
  } cases[] = {{"-5", -5.0}, {"2.5", 2.5}, {"-22", -22.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    keys({kTriggerKey});
    keys({kSoft2});
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu);
    keys({kSoft4});
    ASSERT_EQ(current(), MENU_dbmTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    type(c.digits);
    keys({kSoft2});
    EXPECT_EQ(entryAF(), nullptr) << "the dBm key ends the entry";
    afHandle->fpa_clearAF(afHandle);
    const std::vector<std::string> a = ask({"TRIG:SEQ1:LEV?"});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NEAR(std::stod(a[0]), c.dbm, 1e-6);
    menuHandle->reset(menuHandle);
  }
  keys({kTriggerKey});
  keys({kSoft2});
  keys({kSoft4});
  ASSERT_NE(entryAF(), nullptr);
  type("7");
  cancelEntry();
  const std::vector<std::string> a = ask({"TRIG:SEQ1:LEV?"});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NEAR(std::stod(a[0]), -22.0, 1e-6) << "Cancel keeps the level";
}

// The Level key shows the level set by hand in dBm to one place, though the state holds it in W:
// typed on the keypad or set by the LAN client.
TEST_F(TriggerMenus, LevelKeyShowsTheLevelInDbm) {
  const struct {
    const char* setup;  // LAN commands, or none
    const char* typed;  // keypad digits ended by the dBm key, or none
    double dbm;
    const char* label;
  } cases[] = {{"TRIG:SEQ1:LEV -10", nullptr, -10.0, "Level\n-10.0 dBm"},
               {nullptr, "-3.5", -3.5, "Level\n-3.5 dBm"},
               {"TRIG:SEQ1:LEV 7.25", nullptr, 7.25, "Level\n 7.3 dBm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup != nullptr ? c.setup : c.typed);
    if (c.setup != nullptr) {
      ASSERT_EQ(scpiSet(c.setup), kNoError);
    }
    menuHandle->reset(menuHandle);
    keys({kTriggerKey, kSoft2});
    ASSERT_EQ(current(), MENU_TriggerSettingsMenu);
    if (c.typed != nullptr) {
      keys({kSoft4});
      ASSERT_EQ(current(), MENU_dbmTerminationMenu);
      type(c.typed);
      keys({kSoft2});
      afHandle->fpa_clearAF(afHandle);
      ASSERT_EQ(current(), MENU_TriggerSettingsMenu);
    }
    const double watts = readState<double>(IST_trig_level, 0, nox_F64, 0.0);
    EXPECT_NEAR(watts, std::pow(10.0, c.dbm / 10.0) / 1000.0, 1e-12) << "the state holds W";
    const SoftKey shown = label(4);
    EXPECT_EQ(shown.text, c.label);
    EXPECT_EQ(shown.colour, 1u);
  }
}

TEST_F(TriggerMenus, SourceAndModeChoicesSetWhatTheLanClientReads) {
  keys({kTriggerKey, kSoft2, kSoft2});
  ASSERT_EQ(current(), MENU_TriggerSourceMenu);
  EXPECT_EQ(label(2).text, " Ext");
  EXPECT_EQ(label(2).colour, 1u);
  EXPECT_EQ(label(3).text, "\x1b&dB Ch.A\x1b&d@") << "the source now, drawn inverted";
  EXPECT_EQ(label(3).colour, 1u);
  EXPECT_EQ(label(4).text, " Ch.B");
  EXPECT_EQ(label(4).colour, 9u) << "no sensor on channel B";
  keys({kSoft4});
  EXPECT_EQ(current(), MENU_TriggerSourceMenu) << "Ch.B does nothing";
  EXPECT_EQ(ask({"TRIG:SEQ1:SOUR?"})[0], "INT1");
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_TriggerSettingsMenu);
  EXPECT_EQ(label(2).text, "Source\n Ext");
  EXPECT_EQ(ask({"TRIG:SEQ1:SOUR?"})[0], "EXT");
  keys({kSoft2, kSoft3});
  EXPECT_EQ(current(), MENU_TriggerSettingsMenu);
  EXPECT_EQ(ask({"TRIG:SEQ1:SOUR?"})[0], "INT1");

  keys({kSoft3, kSoft3});
  EXPECT_EQ(current(), MENU_TriggerSettingsMenu) << "the mode key goes back";
  EXPECT_EQ(label(3).text, "Mode\n AutoLvl");
  EXPECT_EQ(label(4).colour, 9u) << "the automatic level, greyed";
  EXPECT_EQ(number(ask({"TRIG:SEQ1:LEV:AUTO?"})[0]), 1);
  keys({kSoft3, kSoft2});
  EXPECT_EQ(label(3).text, "Mode\n Norm");
  EXPECT_EQ(label(4).colour, 1u);
  EXPECT_EQ(number(ask({"TRIG:SEQ1:LEV:AUTO?"})[0]), 0);
}

// A code that no key binds (the web front panel may post any byte) is left to the active
// function as source 3, which this instrument's entries do not take: the level entry stays empty
// and its dBm key keeps the level.
TEST_F(TriggerMenus, CodesNoKeyBindsDoNotTypeIntoAnEntry) {
  keys({kTriggerKey, kSoft2, kSoft4});
  ASSERT_EQ(current(), MENU_dbmTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  keys({'7', '5'});
  char line[FP2_TEXT_MAX + 1] = "";
  const uint8_t tables = FP2_USE_TABLES;
  afHandle->fpa_formatAF(afHandle, entryAF(), line, FP2_FORMAT_DISPLAY, &tables);
  EXPECT_EQ(std::string(line).find("75"), std::string::npos) << line;
  keys({kSoft2});
  afHandle->fpa_clearAF(afHandle);
  const std::vector<std::string> a = ask({"TRIG:SEQ1:LEV?"});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NEAR(std::stod(a[0]), -10.0, 1e-6) << "the level set by hand stays";
  menuHandle->reset(menuHandle);
}

// Slope and Output step on each press; their labels show the new state.
TEST_F(TriggerMenus, SlopeAndOutputStepOnEachPress) {
  ASSERT_EQ(scpiSet("TRIG:SEQ1:SLOP POS;:OUTP:TRIG OFF"), kNoError);
  keys({kTriggerKey, kSoft2, kSoft6});
  ASSERT_EQ(current(), MENU_TriggerSettingsMenu2);
  EXPECT_EQ(label(2).text, "Slope\n\x1b&dB +\x1b&d@  -");
  keys({kSoft2});
  EXPECT_EQ(label(2).text, "Slope\n + \x1b&dB -\x1b&d@");
  EXPECT_EQ(label(5).text, "Output\n\x1b&dB Off \x1b&d@  On ");
  keys({kSoft5});
  EXPECT_EQ(label(5).text, "Output\n Off  \x1b&dB On \x1b&d@");
  std::vector<std::string> a = ask({"TRIG:SEQ1:SLOP?", "OUTP:TRIG?"});
  EXPECT_EQ(a[0], "NEG");
  EXPECT_EQ(number(a[1]), 1);
  keys({kSoft2, kSoft5});
  a = ask({"TRIG:SEQ1:SLOP?", "OUTP:TRIG?"});
  EXPECT_EQ(a[0], "POS");
  EXPECT_EQ(number(a[1]), 0);
}

// Each acquisition mode of channel A through its menu: the key goes back and the Acqn A label
// and INIT:CONT? follow. Channel B has no sensor: its key is greyed and opens nothing, and a
// mode chosen in its menu changes nothing and stays there.
TEST_F(TriggerMenus, AcquisitionModesOfEachChannel) {
  const struct {
    int16_t key;
    int32_t mode;
    const char* text;
    int cont;
  } cases[] = {{kSoft2, 0, "Acqn A\\f7&\\f2\n Sing Trig\\f7'", 0},
               {kSoft3, 1, "Acqn A\\f7&\\f2\n Cont Trig\\f7'", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    menuHandle->reset(menuHandle);
    keys({kTriggerKey, kSoft3});
    ASSERT_EQ(current(), MENU_TrigAcquisitionChAMenu);
    EXPECT_EQ(label(2).colour, 1u);
    keys({c.key});
    EXPECT_EQ(current(), MENU_TriggerMenu);
    EXPECT_EQ(trigger_getAcquisitionMode(0), c.mode);
    EXPECT_EQ(label(3).text, c.text);
    EXPECT_EQ(number(ask({"INIT1:CONT?"})[0]), c.cont);
  }
  EXPECT_EQ(label(4).colour, 9u) << "Acqn B";
  keys({kSoft4});
  EXPECT_EQ(current(), MENU_TriggerMenu);
  const int32_t before = trigger_getAcquisitionMode(1);
  menuHandle->openMenu(menuHandle, MENU_TrigAcquisitionChBMenu);
  for (int16_t k : {kSoft2, kSoft3, kSoft4}) {
    keys({k});
    EXPECT_EQ(current(), MENU_TrigAcquisitionChBMenu);
    EXPECT_EQ(trigger_getAcquisitionMode(1), before);
  }
  EXPECT_EQ(label(4).colour, 0u) << "Free Run of channel B: no colour snippet";
}

// With channel A in free run no channel is triggered: Settings is greyed and opens nothing.
TEST_F(TriggerMenus, FreeRunGreysTheSettings) {
  keys({kTriggerKey, kSoft3, kSoft4});
  ASSERT_EQ(current(), MENU_TriggerMenu);
  ASSERT_EQ(trigger_getAcquisitionMode(0), 2);
  EXPECT_EQ(label(3).text, "Acqn A\\f7&\\f2\n Free Run\\f7'");
  EXPECT_EQ(label(2).colour, 9u);
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_TriggerMenu);
  EXPECT_EQ(number(ask({"INIT1:CONT?"})[0]), 1);
  EXPECT_EQ(label(5).colour, 9u) << "Statistical Settings: no Quiggle sensor";
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_TriggerMenu);
}

// The temporary trigger mode of the trigger control form: opening it shows the termination
// window and its Enter/Cancel menu; Enter hands the mode over, Cancel does not; both close it.
TEST_F(TriggerMenus, TemporaryTriggerModeEnterHandsTheModeOver) {
  for (bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "Enter" : "Cancel");
    menuHandle->reset(menuHandle);
    writeEnum(IST_lennTamselTempTrigMode, 0, 1);
    writeEnum(IST_triggerTempMode, 0, 0);
    keys({kTriggerKey});
    static const uint8_t sopc = FP2_USE_SOPC;
    afHandle->fpa_selectAF(afHandle, &AFUN_triggerModeTemp, FP2_ROLES_ALL, &sopc, 1, 1);
    EXPECT_EQ(current(), MENU_trigModeTerm);
    EXPECT_FALSE(hidden(terminationWindow));
    keys({enter ? kSoft2 : kSoft1});
    EXPECT_EQ(current(), MENU_TriggerMenu);
    EXPECT_TRUE(hidden(terminationWindow));
    EXPECT_EQ(readEnum(IST_lennTamselTempTrigMode, 0), enter ? 0 : 1);
  }
}

}  // namespace
