// The cal-factor and offset table menus through the engine's key stream on the simulated bench,
// with the display task on the simulated LCD and the table files in a fresh data directory:
// a full table refuses Insert and keeps its file, a duplicate name brings its notice with the
// keyboard locked and the name entry again, digits never reach a name, the lists return to the
// menu they were opened from, the on/off and linearity keys follow the sensor plugged on the
// bench's sensor bay, and an edited point is in the file a new store reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/platform.h"
#include "sim/sensors/sensorBay.h"
#include "sim/sensors/sensorModel.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/display/disp.h"
#include "src/display/fifo.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "src/fpanel/fplp.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/table_pages.h"
#include "src/meas/tests/cw_rig.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/nox/callbacks/FpKeyFilter.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/channel_events.h"

namespace {

using namespace panelrig;

int dispTask = 0;

// Soft-key labels as the engine hands them to the key display: position, colour, text.
struct Label {
  int16_t position;
  uint32_t colour;
  std::string text;
};
std::mutex labelLock;
std::vector<Label> labels;
void keyDisplay(int16_t position, uint32_t, uint32_t, uint32_t attr4, uint32_t, const char* text, void*, void*) {
  std::lock_guard<std::mutex> g(labelLock);
  labels.push_back({position, attr4, text ? text : ""});
}

std::filesystem::path tableFile(const char* dir, int table) {
  char name[8];
  std::snprintf(name, sizeof name, "%02d", table);
  return std::filesystem::path(platformDataDir()) / "tffs" / "save" / dir / name;
}
std::vector<uint8_t> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The two table kinds behind their menus.
enum class Kind { Cal, Offset };
const char* dirOf(Kind k) { return k == Kind::Cal ? "cfTables" : "fdoTables"; }

// Table `t` of the store gets `points` frequencies from 50 MHz up in 10 MHz steps and `values`
// values (the cal-factor store's reference value counts as one of them), saved at once.
void fill(Kind k, unsigned short t, int points, int values) {
  std::vector<double> hz, ratios;
  for (int i = 0; i < points; ++i) hz.push_back(50e6 + 10e6 * i);
  for (int i = 0; i < values; ++i) ratios.push_back(0.95 + 0.001 * i);
  if (k == Kind::Cal) {
    cfTable->select(t);
    cfTable->newFrequencies(hz.data(), static_cast<unsigned short>(points));
    cfTable->newCfs(ratios.data(), static_cast<unsigned short>(values));
    cfTable->select(INVALID_TABLE_NUM);
  } else {
    fdoTable->select(t);
    fdoTable->newFrequencies(hz.data(), static_cast<unsigned short>(points));
    fdoTable->newOffsets(ratios.data(), static_cast<unsigned short>(values));
    fdoTable->select(INVALID_TABLE_NUM);
  }
}
// Values that match `points` frequencies.
int matching(Kind k, int points) { return k == Kind::Cal ? points + 1 : points; }

std::string nameOf(Kind k, unsigned short t) {
  unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
  if (k == Kind::Cal)
    cfTable->getName(t, name);
  else
    fdoTable->getName(t, name);
  return reinterpret_cast<const char*>(name);
}
void rename(Kind k, unsigned short t, const char* name) {
  unsigned char n[USER_TABLE_NAME_BYTES] = {};
  std::snprintf(reinterpret_cast<char*>(n), sizeof n, "%s", name);
  ASSERT_EQ(k == Kind::Cal ? cfTable->changeName(t, n) : fdoTable->changeName(t, n), 0);
}

// What each kind's menus are.
struct Menus {
  int16_t listKey;     // the tables menu's key that opens the list
  Fp2_MenuPtr list, editor, nameEntry;
};
Menus menusOf(Kind k) {
  if (k == Kind::Cal)
    return {kSoft2, MENU_SensorCalTablesMenu, MENU_EditCalTableMenu, MENU_EditCalTable_ChangeNameTerminationMenu};
  return {kSoft3, MENU_FDOTablesMenu, MENU_EditFDOTableMenu, MENU_EditFDOTable_ChangeNameTerminationMenu};
}

const sensor* recordOf(int ch) { return channels[ch]->sensorRecord; }

// The error queue's entries, oldest first, taken off the queue.
std::vector<std::string> errors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

class TableMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fresh data directory of this program's own: the table files start from nothing.
    char dir[] = "/tmp/tess-table-menus-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    PlatformConfig config;
    config.dataDir = dir;
    ASSERT_EQ(platformInit(config), OK);
    cwBench();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    offsetWindow = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(offsetWindow);
    sarvek_background(offsetWindow, 16);
    sarvek_setAnchor(offsetWindow, 4);
    afHandle->fpa_registerFunction(afHandle, "AFDisplay", reinterpret_cast<Nox_Function>(AFDisplayCallback), nullptr);
    userTables_startUp();
    // The interval object's tick conversion, as the root task makes it: the timed notices last
    // as long as on the instrument.
    if (pit == nullptr) pit = pit_create();
    ASSERT_NE(pit, nullptr);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() {
    lcdprobe::stopDisplay(dispTask);
    std::error_code ec;
    std::filesystem::remove_all(platformDataDir(), ec);
  }

  void SetUp() override {
    fp2Handle->registerFunction(fp2Handle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    if (current() != MENU_initial_menu) menuHandle->openMenu(menuHandle, MENU_initial_menu);
    afHandle->fpa_clearAF(afHandle);
    for (Kind k : {Kind::Cal, Kind::Offset}) {
      fill(k, 0, 3, matching(k, 3));
      rename(k, 0, "First");
      rename(k, 1, "Second");
    }
    for (int ch = 0; ch < 2; ++ch) writeEnum(IST_sense_v2p_override, ch, 0);
    if (readBool(IST_cf_tableOnOffChA, 0)) {
      writeBool(IST_cf_tableOnOffChA, 0, false);
      cfTable->tableOnOff(CHANNEL_A);
    }
    std::lock_guard<std::mutex> g(labelLock);
    labels.clear();
  }
  void TearDown() override {
    cfTable->allDone();
    fdoTable->allDone();
    {
      // No form stays current: the display's refresh leaves the offset form alone, as before
      // the form was first shown. Hiding the form draws it through the panel's evaluator, which
      // the display task's cycle uses: the task waits between cycles meanwhile.
      lcdprobe::holdDisplay(dispTask);
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      tamselDisplays->hideOffsetWindow();
      pCurrentWindow = nullptr;
      pCurrentFormDisplay = nullptr;
      taskResume(dispTask);
    }
    if (afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY) != nullptr) restorePopUpArea();
    afHandle->fpa_clearAF(afHandle);
    EXPECT_TRUE(eventually(popUpsSettled, 10000)) << "no pop-up left";
  }

  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // System, Tables, then the list of the kind: its first table is highlighted.
  void toList(Kind k) {
    keys({kSystem, kSoft3});
    ASSERT_EQ(current(), MENU_TablesMenu);
    keys({menusOf(k).listKey});
    ASSERT_EQ(current(), menusOf(k).list);
  }
  // The points editor of the first table, its cursor on the name field.
  void toEditor(Kind k) {
    toList(k);
    ASSERT_FALSE(HasFatalFailure());
    keys({kSoft2});
    ASSERT_EQ(current(), menusOf(k).editor);
  }
  // The last label drawn at a position (0-based) once every label is drawn afresh.
  // The label drawn at the position by a full redraw pass of the test's own. The pass is left out
  // while the display's pass or a key is in hand (the engine runs one at a time): it is tried again.
  static Label labelAt(int16_t position) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(labelLock);
        labels.clear();
      }
      const uint8_t changedOnly = std::atomic_ref<uint8_t>(fp2Handle->enabled).load();
      fp2Handle->enable(fp2Handle, 0);
      fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
      fp2Handle->service(fp2Handle);
      fp2Handle->enable(fp2Handle, changedOnly);
      {
        std::lock_guard<std::mutex> g(labelLock);
        Label last{-1, 0, ""};
        for (const Label& l : labels)
          if (l.position == position) last = l;
        if (last.position == position || std::chrono::steady_clock::now() > deadline) return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // True once the shown pop-up's message starts with `text` on the glass.
  static bool promptShows(const char* text) {
    return eventually(
        [text] {
          popUpWnd* w = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
          if (w == nullptr) return false;
          const INT16 font = dsNodePool[w->messageText].font;
          const UINT8 ink = static_cast<UINT8>(dsNodePool[w->messageText].pen);
          return lcdprobe::shows(lcdprobe::shown(*boardEnvironment().lcd), lcdprobe::Box{0, 0, 320, 240}, text, font,
                                 ink);
        },
        10000);
  }

  // The sensor on channel ch's front connector, detected and in its sensor mode, with the
  // channel task done with the change.
  static void plug(int ch, std::shared_ptr<const sim::SensorModel> model, int32_t kind, sensor_type_t type) {
    {
      // The screen manager's lock keeps the display and channel tasks' screen refreshes off the
      // forms while the channel changes its sensor.
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      plugLocked(ch, std::move(model), kind, type);
    }
    if (HasFatalFailure()) return;
    // The sensor change ends after the mode is set (the windows' annotation); a handshake after
    // it leaves the channel task quiet while the keys drive the panel.
    ASSERT_EQ(scpi_sendEventToChannelAndWait(channels[ch], OFFSET_EVENT), OK);
  }
  static void plugLocked(int ch, std::shared_ptr<const sim::SensorModel> model, int32_t kind, sensor_type_t type) {
    cwBench().bay->unplug(ch);
    ASSERT_TRUE(eventually([ch] { return recordOf(ch)->kind.load() == SENSOR_KIND_NONE; }, 10000));
    writeEnum(IST_sense_sensorMode, ch, 999);
    cwBench().bay->plug(ch, 0, std::move(model));
    // An unplug the channel task takes late is still pending as it reads the new sensor: it
    // drops that read and detects the sensor again.
    ASSERT_TRUE(eventually([&] { return recordOf(ch)->kind.load() == kind && recordOf(ch)->type.load() == type; },
                           60000))
        << "detected as kind " << recordOf(ch)->kind.load() << " type " << recordOf(ch)->type.load();
    ASSERT_TRUE(eventually([ch] {
      const int32_t mode = readEnum(IST_sense_sensorMode, ch);
      return (mode == 0 || mode == 1) && channels[ch]->measMode.load() == mode;
    }, 60000)) << "the sensor mode requested and running";
  }
  static std::shared_ptr<const sim::SensorModel> wseries(sim::WSeriesFamily family, int minorRevision) {
    sim::WSeriesSensor s(family);
    s.minorRevision = minorRevision;
    return std::make_shared<sim::WSeriesModel>(s, "SIMT0000001");
  }

  static inline Script script;
};

// Insert on a table of 80 points: the full-table notice, no frequency entry, the editor menu,
// and the table's file as it was, byte for byte.
TEST_F(TableMenus, InsertOnAFullTableShowsTheNoticeAndLeavesTheFileAsItWas) {
  for (Kind k : {Kind::Cal, Kind::Offset}) {
    SCOPED_TRACE(dirOf(k));
    fill(k, 0, USER_TABLE_MAX_POINTS, matching(k, USER_TABLE_MAX_POINTS));
    const std::vector<uint8_t> before = bytesOf(tableFile(dirOf(k), 0));
    ASSERT_FALSE(before.empty());
    toEditor(k);
    std::atomic<bool> sawNotice{false};
    std::thread watcher([&] { sawNotice = promptShows("Table is full."); });
    keys({kSoft3});
    watcher.join();
    EXPECT_TRUE(sawNotice) << "the full-table notice";
    EXPECT_EQ(current(), menusOf(k).editor);
    EXPECT_EQ(entryAF(), nullptr) << "no frequency entry";
    const unsigned short n = k == Kind::Cal ? cfTable->getNumFrequencies(0) : fdoTable->getNumFrequencies(0);
    EXPECT_EQ(n, USER_TABLE_MAX_POINTS);
    EXPECT_EQ(bytesOf(tableFile(dirOf(k), 0)), before);
    keys({kSoft1});
    TearDown();
    SetUp();
  }
}

// Below 80 points Insert opens the frequency entry over the insert termination menu.
TEST_F(TableMenus, InsertBelowEightyPointsOpensTheFrequencyEntry) {
  const struct {
    Kind kind;
    Fp2_MenuPtr entryMenu;
  } cases[] = {{Kind::Cal, MENU_EditCalTable_FreqTerminationMenu}, {Kind::Offset, MENU_EditFDOTable_FreqTerminationMenu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(dirOf(c.kind));
    fill(c.kind, 0, USER_TABLE_MAX_POINTS - 1, matching(c.kind, USER_TABLE_MAX_POINTS - 1));
    toEditor(c.kind);
    keys({kSoft3});
    EXPECT_EQ(current(), c.entryMenu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_editTableFreq);
    keys({kSoft1});
    EXPECT_EQ(current(), menusOf(c.kind).editor) << "Cancel";
    TearDown();
    SetUp();
  }
}

// The first table's name "First" less its first character is "irst", the second table's name:
// the notice for 3 s with the keyboard locked, a key pressed meanwhile dropped, then the name
// entry again with the name as stored.
TEST_F(TableMenus, ADuplicateNameShowsTheNoticeWithTheKeyboardLockedThenTheEntryStartsAgain) {
  for (Kind k : {Kind::Cal, Kind::Offset}) {
    SCOPED_TRACE(dirOf(k));
    rename(k, 1, "irst");
    toEditor(k);
    keys({kSoft2});
    ASSERT_EQ(current(), menusOf(k).nameEntry);
    ASSERT_NE(entryAF(), nullptr);
    ASSERT_EQ(*entryAF(), AFUN_editTableName);
    const std::vector<uint8_t> before = bytesOf(tableFile(dirOf(k), 0));
    fp_Keyboard* kb = display->keyboard;
    ASSERT_NE(kb, nullptr);
    kb->unlock(kb);

    std::atomic<bool> done{false}, sawLock{false}, sawNotice{false};
    std::thread presser([&] {
      if (!eventually([&] { return kb->locked.load() == 1 || done.load(); }, 10000)) return;
      sawLock = kb->locked.load() == 1;
      // Cancel, were it not dropped, would leave the entry. Pressed at once: the lock lasts 3 s.
      remoteKbd_saveKeycodeNoWait(kb->remote, static_cast<uint8_t>(kSoft1));
      sawNotice = promptShows(" Duplicate name ");
    });
    const auto started = std::chrono::steady_clock::now();
    keys({kSoft4, kSoft2});  // Delete Char, Enter
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    done = true;
    presser.join();
    EXPECT_TRUE(sawLock) << "the keyboard is locked during the notice";
    EXPECT_TRUE(sawNotice);
    EXPECT_GE(seconds, 2.5) << "12 waits of 250 ms";
    EXPECT_EQ(kb->locked.load(), 0) << "the lock is released";
    EXPECT_EQ(kb->keyFifo->count, 0u) << "the key pressed meanwhile is dropped";
    EXPECT_EQ(current(), menusOf(k).nameEntry) << "the name entry starts again";
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_editTableName);
    char entry[USER_TABLE_NAME_BYTES + 1] = {};
    istateHandle->lockedGet(istateHandle, IST_editTableName, entry, 0, nox_STRING);
    EXPECT_STREQ(entry, "First") << "the entry starts from the stored name";
    EXPECT_EQ(nameOf(k, 0), "First") << "the duplicate was not stored";
    EXPECT_EQ(bytesOf(tableFile(dirOf(k), 0)), before);
    keys({kSoft1});
    EXPECT_EQ(current(), menusOf(k).editor);
    TearDown();
    SetUp();
  }
}

// The keypad's digits do not reach a name; a fresh name is stored and the editor comes back.
TEST_F(TableMenus, DigitsAreDroppedDuringANameEntryAndAFreshNameIsStored) {
  for (Kind k : {Kind::Cal, Kind::Offset}) {
    SCOPED_TRACE(dirOf(k));
    toEditor(k);
    keys({kSoft2, keyOf('5'), keyOf('1'), kSoft4, kSoft2});  // digits, Delete Char, Enter
    EXPECT_EQ(current(), menusOf(k).editor);
    EXPECT_EQ(nameOf(k, 0), "irst");
    std::vector<uint8_t> file = bytesOf(tableFile(dirOf(k), 0));
    const std::string stored(file.begin() + 2, file.begin() + 6);
    EXPECT_EQ(stored, "irst") << "the file holds the new name";
    TearDown();
    SetUp();
  }
}

// Key 1 and Done of each list: to the tables menu when it was opened from there; to the offsets
// menu, with the offset form shown again, when the form's table button opened it.
TEST_F(TableMenus, TheListsReturnToTheMenuTheyWereOpenedFrom) {
  const struct {
    Kind kind;
    bool fromForm;
    int16_t key;
  } cases[] = {{Kind::Cal, false, kSoft5}, {Kind::Cal, false, kSoft1}, {Kind::Cal, true, kSoft5},
               {Kind::Cal, true, kSoft1},  {Kind::Offset, false, kSoft5}, {Kind::Offset, true, kSoft5},
               {Kind::Offset, true, kSoft1}};
  // The form names the offsets menu by the key filter's word for it.
  ASSERT_NE(keyFilter_menuWord(MENU_tamselOffsetsMenu), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(dirOf(c.kind)) + (c.fromForm ? " from the form" : " from the tables menu") +
                 (c.key == kSoft5 ? ", Done" : ", key 1"));
    if (c.fromForm) {
      menuHandle->openMenu(menuHandle, MENU_tamselOffsetsMenu);
      tamselDisplays->showOffsetWindow();
      if (c.kind == Kind::Cal)
        calFacCallback(&tamselDisplays->offsetScreen->cfTableButton);
      else
        fdoCallback(&tamselDisplays->offsetScreen->fdoTableButton);
      ASSERT_EQ(current(), menusOf(c.kind).list);
      EXPECT_FALSE(isVisible(offsetWindow));
    } else {
      toList(c.kind);
    }
    keys({c.key});
    EXPECT_EQ(current(), c.fromForm ? MENU_tamselOffsetsMenu : MENU_TablesMenu);
    EXPECT_EQ(isVisible(offsetWindow) != 0, c.fromForm) << "the offset form only when it opened the list";
    EXPECT_FALSE(tablepages::shown(tablepages::tableListPage)) << "the list is closed";
    TearDown();
    SetUp();
  }
}

// "A Table" of the cal-factor list: greyed and inert for a W-series sensor that keeps its own
// cal factors (table flag 0) whatever the table holds, and for a legacy sensor with a table whose
// lists differ; a legacy sensor with a complete table switches it on.
TEST_F(TableMenus, TheCalTableKeyIsGreyedAndInertWhereTheTableCannotApply) {
  const struct {
    const char* what;
    bool wseries;
    int values;  // of the table's 3 points' 4 values
    uint32_t colour;
    bool switches;
  } cases[] = {{"W-series sensor, complete table", true, 4, 9, false},
               {"legacy sensor, lists differ", false, 2, 9, false},
               {"legacy sensor, complete table", false, 4, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.wseries)
      plug(0, wseries(sim::WSeriesFamily::Vesk, 0), SENSOR_KIND_EEPROM, SENSOR_VESK);
    else
      plug(0, std::make_shared<sim::AnalogModel>(sim::SensorFamily::AnalogA), SENSOR_KIND_ANALOG, SENSOR_T330X_A);
    ASSERT_FALSE(HasFatalFailure());
    fill(Kind::Cal, 0, 3, c.values);
    toList(Kind::Cal);
    const Label key = labelAt(2);
    EXPECT_EQ(key.colour, c.colour);
    EXPECT_EQ(key.text.rfind("A Table\n", 0), 0u) << key.text;
    keys({kSoft3});
    EXPECT_EQ(readBool(IST_cf_tableOnOffChA, 0), c.switches);
    EXPECT_EQ(current(), MENU_SensorCalTablesMenu);
    TearDown();
    SetUp();
  }
}

// "A Linearity" sets " Dtyp" from "Atyp " and back for a legacy A-type sensor and a plain
// W-series sensor whose header's minor revision is not '2' or '3'; for the others it is greyed
// and changes nothing.
TEST_F(TableMenus, TheLinearityKeyTogglesOnlyForTheAllowedSensors) {
  const struct {
    const char* what;
    std::shared_ptr<const sim::SensorModel> model;
    int32_t kind;
    sensor_type_t type;
    bool allowed;
  } cases[] = {
      {"legacy A type", std::make_shared<sim::AnalogModel>(sim::SensorFamily::AnalogA), SENSOR_KIND_ANALOG,
       SENSOR_T330X_A, true},
      {"legacy B type", std::make_shared<sim::AnalogModel>(sim::SensorFamily::AnalogB), SENSOR_KIND_ANALOG,
       SENSOR_T330X_B, false},
      {"Tolvik, minor revision '0'", wseries(sim::WSeriesFamily::Tolvik, '0'), SENSOR_KIND_EEPROM, SENSOR_TOLVIK, true},
      {"Tolvik, minor revision '2'", wseries(sim::WSeriesFamily::Tolvik, '2'), SENSOR_KIND_EEPROM, SENSOR_TOLVIK,
       false},
      {"Tolvik, minor revision '3'", wseries(sim::WSeriesFamily::Tolvik, '3'), SENSOR_KIND_EEPROM, SENSOR_TOLVIK,
       false},
      {"Vesk", wseries(sim::WSeriesFamily::Vesk, 0), SENSOR_KIND_EEPROM, SENSOR_VESK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plug(0, c.model, c.kind, c.type);
    ASSERT_FALSE(HasFatalFailure());
    keys({kSystem, kSoft3});
    ASSERT_EQ(current(), MENU_TablesMenu);
    const Label before = labelAt(3);
    EXPECT_EQ(before.colour, c.allowed ? 1u : 9u);
    EXPECT_EQ(before.text.rfind("A Linearity\n", 0), 0u) << before.text;
    keys({kSoft4});
    EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), c.allowed ? 1 : 0) << "\" Dtyp\"";
    keys({kSoft4});
    EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), 0) << "\"Atyp \" again";
    EXPECT_EQ(current(), MENU_TablesMenu);
    TearDown();
    SetUp();
  }
}

// A point's frequency changed through Change and "MHz" is in the table's file: a store made
// afresh, as at the next start, reads it back.
TEST_F(TableMenus, AnEditedPointIsReadBackByANewStore) {
  for (Kind k : {Kind::Cal, Kind::Offset}) {
    SCOPED_TRACE(dirOf(k));
    toEditor(k);
    // Cal: name, reference, first point; offset: name, first point.
    std::vector<int16_t> down = k == Kind::Cal ? std::vector<int16_t>{kDown, kDown} : std::vector<int16_t>{kDown};
    keys(down);
    keys({kSoft2});
    ASSERT_EQ(current(), k == Kind::Cal ? MENU_EditCalTable_ChangeFreqTerminationMenu
                                        : MENU_EditFDOTable_ChangeFreqTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_editTableFreq);
    keys({keyOf('6'), keyOf('5'), kSoft3});  // 65 MHz: between the 60 and 70 MHz points
    EXPECT_EQ(current(), menusOf(k).editor);
    const uint32_t want[3] = {60000, 65000, 70000};
    if (k == Kind::Cal) {
      CfTable fresh;
      ASSERT_EQ(fresh.record(0)->numFreqs, 3);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(fresh.record(0)->points[i].freqKHz, want[i]) << i;
    } else {
      FdoTable fresh;
      ASSERT_EQ(fresh.record(0)->numFreqs, 3);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(fresh.record(0)->points[i].freqKHz, want[i]) << i;
    }
    TearDown();
    SetUp();
  }
}

// Delete whose save cannot be written (a directory where the table's file would be): the
// storage fault is reported and the editor stays usable.
TEST_F(TableMenus, AFailedSaveFromTheEditorIsReported) {
  for (Kind k : {Kind::Cal, Kind::Offset}) {
    SCOPED_TRACE(dirOf(k));
    for (int i = 0; i < 10 && !errors().empty(); ++i) {
    }
    std::filesystem::remove(tableFile(dirOf(k), 0));
    std::filesystem::create_directories(tableFile(dirOf(k), 0));
    toEditor(k);
    keys(k == Kind::Cal ? std::vector<int16_t>{kDown, kDown, kSoft4} : std::vector<int16_t>{kDown, kSoft4});
    EXPECT_EQ(errors(), std::vector<std::string>{"-320,Storage fault"});
    EXPECT_EQ(current(), menusOf(k).editor);
    std::filesystem::remove_all(tableFile(dirOf(k), 0));
    TearDown();
    SetUp();
  }
}

}  // namespace
