// The display task and the measurement screen on the real toolkit and the simulated LCD. The
// fixture plays the root and front-panel tasks: it spawns "DISP", calls display_create (with a
// splash semaphore that nobody gives), attaches the display observer and, for the tests of the
// running task, sends START_EVENT. Readings are published as the calculate task publishes them:
// IST_final_measurement, then the calculate subject's window-result topic.
//
// The first tests drive the dispatcher directly while the task still waits for its start
// event; the later ones run against the task itself (10 ms cycles).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "generated/params/istate_params.h"
#include "gui/graphics/fonts.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/splashSync.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/meas_env.h"
#include "src/nox/fpengine_slots.h"

// An active-function object whose entry-role query, which the pop-up step asks, lets a test queue
// a message while that step runs.
static std::function<void()> onShowStep;
static const Fp2_AFPtr* entryOfShowStep(Fp2_AFHandle*, uint8_t) {
  if (onShowStep) {
    auto f = onShowStep;
    onShowStep = nullptr;
    f();
  }
  return nullptr;
}
static HapCode entryLock(Fp2_AFHandle*) { return hap_OK; }
// An active-function object whose entry role holds `entryRecord` (null: none).
static const Fp2_AFPtr* entryRecord = nullptr;
static const Fp2_AFPtr* entryOfRecord(Fp2_AFHandle*, uint8_t role) {
  return role == FP2_ROLE_ENTRY ? entryRecord : nullptr;
}

namespace {

using lcdprobe::Box;
using lcdprobe::Frame;

sim::LcdController* lcd = nullptr;
int dispTask = 0;
bool started = false;
long createTicks = -1;

class DisplayScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (display != nullptr) return;
    measTestEnvironment(false);
    lcd = new sim::LcdController;  // never freed: the display task runs until the program ends
    ASSERT_EQ(lcd->map(), OK);
    displayCycleTicks = 1;
    popUpFirstClearWaitTicks = 20;
    popUpRetryClearWaitTicks = 10;
    // Root task: "DISP" first; it gives processReadySemaphore and waits for its start event.
    dispTask = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
    ASSERT_NE(dispTask, ERROR);
    display_process_pid = dispTask;
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
    // Front-panel task: display_create with a splash that never releases the panel.
    splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    displaySplashSyncTimeoutTicks = 20;
    const ULONG before = tickGet();
    display_struct* d = display_create(memMgrHandle);
    createTicks = static_cast<long>(tickGet() - before);
    ASSERT_NE(d, nullptr);
    display = d;
    d->initialise(d);
    d->observerHook(d);
  }
  // The display task stops before the program's static objects go.
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    ASSERT_NE(display, nullptr);
    for (int w = 0; w < 4; ++w) {
      writeState<uint16_t>(IST_disp_wind_res_uint16, w, nox_U16, 4);
      writeEnum(IST_meas_units, w, 0);
      writeBool(IST_calc_rel_state, w, false);
      writeEnum(IST_calc_measMode, 2 * w, 0);
    }
    writeEnum(IST_sense_speed, 0, 0);
    writeEnum(IST_sense_speed, 1, 0);
    writeBool(IST_QR_state, 0, false);
  }
  static void start() {
    if (started) return;
    started = true;
    // Upper frame numeric, lower frame analog; the task places them when it starts.
    fpWindows->windowFormat[0] = 0;
    fpWindows->windowFormat[1] = 1;
    writeEnum(IST_fpUnits, 1, 1);
    writeState<double>(IST_disp_wind_met_low, 1, nox_F64, 0.0);
    writeState<double>(IST_disp_wind_met_upp, 1, nox_F64, 1e-2);
    ASSERT_GT(dispTask, 0);
    eventSend(dispTask, START_EVENT);
    waitCycles(2);
  }
  static void waitCycles(uint32_t n) { lcdprobe::waitCycles(n); }
  // The stack depth, read under the manager's lock.
  static int depth() {
    semTake(popUpMgr->lock, WAIT_FOREVER);
    const int d = popUpMgr->depth;
    semGive(popUpMgr->lock);
    return d;
  }
  static void publish(int position, double watts) {
    writeState<double>(IST_final_measurement, position, nox_F64, watts);
    Calculate* c = calc_instance();
    calc_topic topic{0, c->windows[position]};
    c->subj->notify(c->subj, 0, &topic);
  }
  static Frame frame() { return lcdprobe::shown(*lcd); }
  static UINT8 at(const Frame& f, int x, int y) { return lcdprobe::at(f, x, y); }
  static Box boxOf(INT16 tag) { return lcdprobe::boxOf(tag); }
  static Box upperFrame() { return boxOf(measWnd_frame(0)); }
  static Box lowerFrame() { return boxOf(measWnd_frame(1)); }
  static bool same(const Frame& a, const Frame& b, Box r) {
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        if (at(a, x, y) != at(b, x, y)) return false;
    return true;
  }
  // Where the text stands in `ink` inside the box, every ink pixel of the text and no other
  // inside its extent unless `exact` is false.
  static std::pair<int, int> findText(const Frame& f, Box r, const char* text, int font, UINT8 ink,
                                      bool exact = true) {
    return lcdprobe::findText(f, r, text, font, ink, exact);
  }
  static void savePng(const char* name) {
    if (const char* dir = std::getenv("TESS_DISPLAY_PNG_DIR")) lcd->savePng(std::string(dir) + "/" + name);
  }
};

// ---- start-up ----

TEST_F(DisplayScreenTest, DisplayCreateGoesOnWhenTheSplashNeverReleasesThePanel) {
  EXPECT_GE(createTicks, 20) << "the bounded wait ran out";
  EXPECT_LT(createTicks, 10 * sysClkRateGet());
  EXPECT_NE(display_dl_sem, nullptr);
  EXPECT_NE(popUpMgr, nullptr);
  EXPECT_EQ(display->measWnd[0], display->dummyWnd) << "the dummy window holds every position";
  EXPECT_EQ(display->finalMeasArmed.load(), 1);
}

TEST_F(DisplayScreenTest, TaskDrawsNothingBeforeItsStartEvent) {
  const uint32_t cycles = displayCycles.load();
  taskDelay(5);
  EXPECT_EQ(displayCycles.load(), cycles);
}

// ---- dispatcher, driven directly ----

TEST_F(DisplayScreenTest, PopUpEventTakesTheMessagesQueuedWhenItStarts) {
  for (int i = 0; i < 3; ++i) requestPopUp(0, "message");
  static Fp2_AFHandle entryQuery{};
  entryQuery.fpa_getAF = entryOfShowStep;
  entryQuery.fpa_lock = entryLock;
  entryQuery.fpa_unlock = entryLock;
  Fp2_AFHandle* const engine = afHandle;
  afHandle = &entryQuery;
  onShowStep = [] { requestPopUp(0, "late"); };
  display_dispatch(POPUP_EVENT);
  afHandle = engine;
  EXPECT_EQ(popUpMgr->depth, 3);
  EXPECT_EQ(popUpMgr->fifo->count, 1) << "the fourth waits for the next event";
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(popUpMgr->depth, 4);
  for (int i = 0; i < 4; ++i) restorePopUpArea();
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(popUpMgr->depth, 0);
  EXPECT_EQ(popUpMgr->popUpShown.load(), 0);
}

TEST_F(DisplayScreenTest, FiveRequestsShowFourAndEleventhMessageIsDropped) {
  for (int i = 0; i < 5; ++i) requestPopUp(0, "stacked");
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(popUpMgr->depth, 4) << "four POPUP_WNDs; the fifth finds none free";
  EXPECT_EQ(popUpMgr->top(popUpMgr), popUpMgr->popUpWnds[3]) << "the last on top";
  popUpMgr->reset(popUpMgr);
  EXPECT_EQ(popUpMgr->depth, 0);
  for (int i = 0; i < 11; ++i) requestPopUp(3, "queued");
  EXPECT_EQ(popUpMgr->fifo->count, POPUP_FIFO_CAPACITY);
  popUpMgr->reset(popUpMgr);
  EXPECT_EQ(popUpMgr->fifo->count, 0);
}

TEST_F(DisplayScreenTest, RequestTextsAreSubstitutedAndCut) {
  requestPopUp(0, "lower limit exceeded; no change.");
  requestPopUp(0, "value clipped to upper limit.");
  requestPopUp(0, std::string(120, 'x').c_str());
  popUpMsg m;
  ASSERT_EQ(popUpMgr->fifo->pop(popUpMgr->fifo, &m), 1);
  EXPECT_STREQ(m.text, "Lower limit exceeded;\n no change.");
  EXPECT_EQ(m.font, 99);
  ASSERT_EQ(popUpMgr->fifo->pop(popUpMgr->fifo, &m), 1);
  EXPECT_STREQ(m.text, "Value clipped to upper limit.");
  ASSERT_EQ(popUpMgr->fifo->pop(popUpMgr->fifo, &m), 1);
  EXPECT_EQ(std::strlen(m.text), 95u);
}

TEST_F(DisplayScreenTest, EditKindWhileTheEditWindowIsUpIsDropped) {
  requestPopUp(11, "Name");
  requestPopUp(11, "Again");
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(popUpMgr->depth, 1);
  EXPECT_EQ(popUpMgr->top(popUpMgr), popUpMgr->editPopUpWnd);
  EXPECT_EQ(popUpMgr->top(popUpMgr)->messageKind, 11);
  restorePopUpArea();
  restorePopUpArea();  // a clear with nothing shown does nothing
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(popUpMgr->depth, 0);
}

TEST_F(DisplayScreenTest, FrequencyAndBatteryEventsWaitForTheLastPopUp) {
  requestPopUp(2, "Zeroing");
  display_dispatch(POPUP_EVENT);
  display_dispatch(FREQ_INFO_A_EVENT | BATTERY_EVENT);
  EXPECT_EQ(freqInfoDeferredA.load(), 1);
  EXPECT_EQ(freqInfoDeferredB.load(), 0);
  EXPECT_EQ(batteryDeferred.load(), 1);
  restorePopUpArea();
  display_dispatch(POPUP_EVENT);
  EXPECT_EQ(freqInfoDeferredA.load(), 0) << "done by the clear step";
  EXPECT_EQ(batteryDeferred.load(), 0);
}

TEST_F(DisplayScreenTest, ResetEventDropsTheCyclesBitsAndAnswersTheHandshake) {
  while (semTake(resetSemaphore, NO_WAIT) == OK) {
  }
  struct Counter : measWnd {
    int updates = 0;
  };
  Counter probe;
  static_cast<measWnd&>(probe) = *display->dummyWnd;
  probe.kind = MEASWND_NUMERIC;
  probe.update = [](measWnd* w, double, uint8_t) { ++static_cast<Counter*>(w)->updates; };
  measWnd* saved = display->measWnd[1];
  display->measWnd[1] = &probe;
  display->resetPending = 1;
  display_dispatch(WINDOW1_EVENT);
  EXPECT_EQ(probe.updates, 0) << "reset pending without its event: the cycle's bits are dropped";
  display_dispatch(RESET_EVENT | WINDOW1_EVENT);
  EXPECT_EQ(probe.updates, 0) << "the reset drops the other bits of its cycle";
  EXPECT_EQ(display->resetPending.load(), 0);
  EXPECT_EQ(semTake(resetSemaphore, NO_WAIT), OK) << "the resetting task resumes";
  display_dispatch(WINDOW1_EVENT);
  EXPECT_EQ(probe.updates, 1);
  probe.kind = MEASWND_TRACE;
  display_dispatch(WINDOW1_EVENT);
  EXPECT_EQ(probe.updates, 1) << "a trace window is redrawn by the trace events only";
  display->measWnd[1] = saved;
}

TEST_F(DisplayScreenTest, ObserverTurnsNotificationsIntoEventBits) {
  // The observer sends to the display task, which still waits for its start event: the bits
  // stay in its mailbox, where they can be looked at.
  Calculate* c = calc_instance();
  for (int w = 0; w < 4; ++w) {
    calc_topic t{0, c->windows[w]};
    display->observer->update(display->observer, c->subj, 0, &t);
  }
  EXPECT_EQ(disptest::assertionOf([&] {
              window bogus{};
              bogus.number = 4;
              calc_topic t{0, &bogus};
              display->observer->update(display->observer, c->subj, 0, &t);
            }),
            "NOX_FALSE");
  EXPECT_EQ(disptest::assertionOf([&] { display->observer->update(display->observer, nullptr, 3, nullptr); }),
            "NOX_FALSE");
}

TEST_F(DisplayScreenTest, MarkWindowItemRefusesItemsAndPositionsOutOfRange) {
  struct Case {
    int position, item;
    const char* assertion;
  } cases[] = {{0, 11, "item < NUMBER_OF_WINDOW_ITEM_UPDATES"},
               {4, 0, "window < NUMBER_OF_WINDOWS"},
               {-1, 2, "window < NUMBER_OF_WINDOWS"},
               {3, 10, ""}};
  for (const Case& c : cases) {
    display->itemUpdates[3] = 0;
    EXPECT_EQ(disptest::assertionOf([&] { display_markWindowItem(display, c.position, c.item); }), c.assertion)
        << c.position << "," << c.item;
  }
  EXPECT_EQ(display->itemUpdates[3].load(), 1u << 10);
  display->itemUpdates[3] = 0;
}

TEST_F(DisplayScreenTest, MeasurementSideRequestsReachTheDisplayObject) {
  display->itemUpdates[2] = 0;
  displayPort_markWindowItem(2, 5);
  EXPECT_EQ(display->itemUpdates[2].load(), 1u << 5);
  display->itemUpdates[2] = 0;
  EXPECT_FALSE(displayPort_popUpShown());
  requestPopUp(6, "Attention");
  display_dispatch(POPUP_EVENT);
  EXPECT_TRUE(displayPort_popUpShown()) << "the windows hold their conditions back";
  popUpMgr->reset(popUpMgr);
  EXPECT_FALSE(displayPort_popUpShown());
}

TEST_F(DisplayScreenTest, InfoUpdateSequenceAfterCancel) {
  display->initialise(display);
  display_cancelInfoUpdate(display);
  EXPECT_EQ(display->finalMeasIdle.load(), 1);
  display_postInfoUpdate(display, IST_acquisitionMode);
  EXPECT_EQ(display->finalMeasIdle.load(), 0) << "a post resets the sequence";
  EXPECT_EQ(display->infoPending.load(), 1);
  EXPECT_EQ(display->pendingIst.load(), IST_acquisitionMode);
  display_cancelInfoUpdate(display);
  EXPECT_EQ(display->infoPending.load(), 0);
  EXPECT_EQ(display->pendingIst.load(), nullptr);
  display->initialise(display);
}

TEST_F(DisplayScreenTest, WaitAllPopUpsClearFromTheDisplayTaskIsAnAssertion) {
  const int saved = display_process_pid;
  requestPopUp(2, "busy");
  display_dispatch(POPUP_EVENT);
  const std::string a = disptest::assertionOf([] {
    display_process_pid = taskIdSelf();
    popUpMgr->waitAllPopUpsClear(popUpMgr);
  });
  display_process_pid = saved;
  EXPECT_EQ(a, "taskIdSelf() != display_process_pid");
  popUpMgr->reset(popUpMgr);
}

TEST_F(DisplayScreenTest, InitialColumnTextOfChannelsWithoutSensors) {
  char text[260];
  display_buildInitialColumnText(text, sizeof text);
  EXPECT_STREQ(text, "\n  Channel A\nSns: No Sensor\n\n  Channel B\nSns: No Sensor\n");
}

// Channel B as an object without its task (the fixture runs none); its sensor record as it was
// when the test ends.
struct ChannelBObject {
  Channel* const saved = channels[1];
  sensor* s;
  int32_t kind;
  sensor_type_t type;
  sensor_identity_t identity;
  ChannelBObject() {
    static Channel* const object = new Channel(CHANNEL_B);
    channels[1] = object;
    s = static_cast<sensor*>(object->sensorRecord);
    kind = s->kind.load();
    type = s->type.load();
    identity = s->identity;
  }
  ~ChannelBObject() {
    s->identity = identity;
    s->kind = kind;
    s->type = type;
    channels[1] = saved;
  }
};

// A sensor with an EEPROM names itself by its own model text (all 16 characters when it fills
// them); an analog sensor by its type.
TEST_F(DisplayScreenTest, InitialColumnSensorTextIsTheSensorsModel) {
  ChannelBObject b;
  sensor* s = b.s;
  struct Case {
    int32_t kind;
    sensor_type_t type;
    const char* model;
    const char* line;
  } cases[] = {
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, "S6021A", "Sns: S6021A\n"},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, "Q1234567890ABCDE", "Sns: Q1234567890ABCDE\n"},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, "", "Sns: \n"},
      {SENSOR_KIND_ANALOG, SENSOR_T330X_B, "ignored", "Sns: T330xB\n"},
      {SENSOR_KIND_NONE, SENSOR_PELLIN, "S6021A", "Sns: No Sensor\n"},
  };
  for (const Case& c : cases) {
    s->kind = c.kind;
    s->type = c.type;
    std::snprintf(s->identity.model, sizeof s->identity.model, "%s", c.model);
    char text[260];
    display_buildInitialColumnText(text, sizeof text);
    EXPECT_NE(std::string(text).find("  Channel B\n" + std::string(c.line)), std::string::npos) << c.model << text;
  }
}

// The offset formatter of the active-function object: what it was asked and what it answers.
struct OffsetFormat {
  const Fp2_AFPtr* record = nullptr;
  int mode = 0, subopMode = 0, count = 0, instance = 0;
  const char* text = "";
  HapCode result = hap_OK;
};
OffsetFormat offsetFormat;
HapCode formatOffset(Fp2_AFHandle*, const Fp2_AFPtr* record, char* out, int mode, const uint8_t* subopMode, ...) {
  offsetFormat.record = record;
  offsetFormat.mode = mode;
  offsetFormat.subopMode = *subopMode;
  va_list args;
  va_start(args, subopMode);
  offsetFormat.count = va_arg(args, int);
  offsetFormat.instance = va_arg(args, int);
  va_end(args);
  std::strcpy(out, offsetFormat.text);
  return offsetFormat.result;
}

// The offset line of a channel with a sensor and its offset on: the formatter's text, cut to
// seven characters and "dB" when longer than nine; nothing when the formatter refuses.
TEST_F(DisplayScreenTest, InitialColumnOffsetIsTheFormattersText) {
  ChannelBObject b;
  sensor* s = b.s;
  s->kind = SENSOR_KIND_ANALOG;
  s->type = SENSOR_T330X_B;
  writeBool(IST_sense_corr_gain2_state, 1, true);
  static Fp2_AFHandle formatter{};
  formatter.fpa_formatAF = formatOffset;
  Fp2_AFHandle* const engine = afHandle;
  afHandle = &formatter;
  struct Case {
    const char* formatted;
    HapCode result;
    const char* line;
  } cases[] = {
      {"1.500dB", hap_OK, "\nOfs: 1.500dB\n"},
      {"-12.345dB", hap_OK, "\nOfs: -12.345dB\n"},        // nine: whole
      {"-12.3456dB", hap_OK, "\nOfs: -12.345dB\n"},       // ten: seven and "dB"
      {"1.50000000dB", hap_OK, "\nOfs: 1.50000dB\n"},
      {"9.99dB", hap_fail, "\nOfs: \n"},
  };
  for (const Case& c : cases) {
    offsetFormat = OffsetFormat{};
    offsetFormat.text = c.formatted;
    offsetFormat.result = c.result;
    char text[260];
    display_buildInitialColumnText(text, sizeof text);
    const std::string all = text;
    EXPECT_NE(all.find("  Channel B\nSns: T330xB" + std::string(c.line)), std::string::npos) << c.formatted << all;
    EXPECT_EQ(offsetFormat.record, &AFUN_Offset);
    EXPECT_EQ(offsetFormat.mode, FP2_FORMAT_EXTERNAL);
    EXPECT_EQ(offsetFormat.subopMode, FP2_USE_SOPC);
    EXPECT_EQ(offsetFormat.count, 1);
    EXPECT_EQ(offsetFormat.instance, 2) << "channel B is instance 2";
  }
  afHandle = engine;
  writeBool(IST_sense_corr_gain2_state, 1, false);
}

// ---- the running task ----

TEST_F(DisplayScreenTest, ReadingOfWindowZeroAppearsInTheUpperFrame) {
  start();
  publish(0, 1.2345e-3);
  waitCycles(3);
  const Frame f = frame();
  savePng("reading.png");
  const auto value = findText(f, upperFrame(), "1.235", 0, 1);
  const auto unit = findText(f, upperFrame(), "mW", 3, 1);
  EXPECT_GE(value.first, 0) << "the value in font 0";
  EXPECT_GE(unit.first, 0) << "the unit in font 3";
  EXPECT_GT(unit.first, value.first) << "the unit right of the value";
  EXPECT_LT(findText(f, lowerFrame(), "1.235", 0, 1).first, 0) << "not in the lower frame";
}

TEST_F(DisplayScreenTest, DecibelReadingShowsExactlyTheFormattedText) {
  start();
  writeEnum(IST_meas_units, 0, 1);
  writeState<uint16_t>(IST_disp_wind_res_uint16, 0, nox_U16, 3);
  const double watts = 1e-5;  // -20 dBm
  publish(0, watts);
  waitCycles(3);
  char text[32], unit[32];
  fetchPowerReading(watts, 0, text, unit);
  EXPECT_STREQ(text, "-20.00");
  const Frame f = frame();
  EXPECT_GE(findText(f, upperFrame(), text, 0, 1).first, 0);
  EXPECT_GE(findText(f, upperFrame(), unit, 3, 1).first, 0);
}

TEST_F(DisplayScreenTest, PopUpShownThenClearedRestoresTheScreen) {
  start();
  publish(0, 2.5e-3);
  waitCycles(3);
  const Frame before = frame();
  requestPopUp(0, "Sensor\nmissing");
  waitCycles(3);
  const Frame shown = frame();
  savePng("popup.png");
  const Box box = boxOf(popUpMgr->popUpWnds[0]->frame);
  EXPECT_FALSE(same(before, shown, box)) << "the pop-up is drawn";
  EXPECT_GE(findText(shown, box, "ERROR", 2, 1).first, 0) << "the error title";
  publish(0, 7.5e-3);  // no update while the pop-up is shown
  waitCycles(3);
  EXPECT_LT(findText(frame(), upperFrame(), "7.500", 0, 1).first, 0);
  restorePopUpArea();
  waitCycles(3);
  const Frame after = frame();
  EXPECT_TRUE(same(before, after, box)) << "the screen under the pop-up is back";
  publish(0, 7.5e-3);
  waitCycles(3);
  EXPECT_GE(findText(frame(), upperFrame(), "7.500", 0, 1).first, 0) << "the next update draws";
}

// The entry's record chooses the window and the symbol of an entry pop-up. With neither trace
// set-up screen current, a trace set-up entry finds no window and is dropped, which still answers
// the entry's request, so that the next entry asks again; the CCDF scale entry takes the scale
// symbol in the ordinary pop-up, other kinds keep their own window and symbol.
TEST_F(DisplayScreenTest, EntryRecordChoosesThePopUpWindowAndSymbol) {
  start();
  static Fp2_AFHandle entryHolder{};
  entryHolder.fpa_getAF = entryOfRecord;
  entryHolder.fpa_lock = entryLock;
  entryHolder.fpa_unlock = entryLock;
  Fp2_AFHandle* const engine = afHandle;
  afHandle = &entryHolder;
  const struct {
    const char* name;
    const Fp2_AFPtr* record;
    int32_t kind;
    int window;  // -1 none, else the window kind
    const char* symbol;
  } cases[] = {
      {"Y scale dB, entry", &AFUN_traceYScaleDiv_dB, 4, -1, nullptr},
      {"trace start, entry", &AFUN_traceStart, 4, -1, nullptr},
      {"CCDF scale, entry", &AFUN_CCDFtraceCtrl_ScaleDiv, 4, POPUP_WND, "&"},
      {"trigger level, entry", &AFUN_trigLevel, 4, POPUP_WND, "$"},
      {"no entry, entry", nullptr, 4, POPUP_WND, "$"},
      {"X scale, kind 5", &AFUN_traceXScaleDiv, 5, POPUP_WND, "%"},
      {"trace start, text entry", &AFUN_traceStart, 11, EDIT_POPUP_WND, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entryRecord = c.record;
    popUpMgr->entryRequested = 1;   // as the entry's display callback leaves it
    requestPopUp(c.kind, " Title ");
    waitCycles(3);
    ASSERT_EQ(popUpMgr->fifo->count, 0) << "the display task took the message";
    EXPECT_EQ(popUpMgr->entryRequested.load(), 0) << "the request is answered, shown or dropped";
    popUpWnd* w = popUpMgr->top(popUpMgr);
    if (c.window < 0) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, static_cast<uint32_t>(c.window));
    EXPECT_EQ(w->messageKind, c.kind);
    if (c.symbol != nullptr) {
      const Frame f = frame();
      const Box box = boxOf(w->frame);
      const UINT8 ink = static_cast<UINT8>(dsNodePool[w->symbolText].pen);
      EXPECT_GE(findText(f, box, c.symbol, 4, ink).first, 0) << c.symbol;
      for (const char* other : {"$", "%", "&"}) {
        if (std::strcmp(other, c.symbol) != 0) {
          EXPECT_LT(findText(f, box, other, 4, ink).first, 0) << other;
        }
      }
    }
    restorePopUpArea();
    waitCycles(3);
    EXPECT_EQ(depth(), 0);
  }
  entryRecord = nullptr;
  afHandle = engine;
}

TEST_F(DisplayScreenTest, QrStateHoldsTheScreenBack) {
  start();
  publish(0, 1e-3);
  waitCycles(3);
  writeBool(IST_QR_state, 0, true);
  publish(0, 3e-3);
  waitCycles(3);
  EXPECT_LT(findText(frame(), upperFrame(), "3.000", 0, 1).first, 0) << "not flushed";
  writeBool(IST_QR_state, 0, false);
  waitCycles(3);
  EXPECT_GE(findText(frame(), upperFrame(), "3.000", 0, 1).first, 0);
}

TEST_F(DisplayScreenTest, FastModeDefersItemUpdatesButNotReadings) {
  start();
  writeEnum(IST_sense_speed, 1, 2);
  display_markWindowItem(display, 1, 5);
  publish(1, 4e-3);
  waitCycles(3);
  EXPECT_EQ(display->itemUpdates[1].load(), 1u << 5) << "items wait while a channel is fast";
  EXPECT_GE(findText(frame(), lowerFrame(), "4.000mW", 1, 1).first, 0) << "the reading is drawn";
  writeEnum(IST_sense_speed, 1, 0);
  waitCycles(3);
  EXPECT_EQ(display->itemUpdates[1].load(), 0u);
}

TEST_F(DisplayScreenTest, ResetHandshakeWithTheTask) {
  start();
  while (semTake(resetSemaphore, NO_WAIT) == OK) {
  }
  display->resetPending = 1;
  display_sendSignal(RESET_EVENT);
  EXPECT_EQ(semTake(resetSemaphore, 30 * sysClkRateGet()), OK);
  EXPECT_EQ(display->resetPending.load(), 0);
}

TEST_F(DisplayScreenTest, CycleWakesAboutEveryPeriod) {
  start();
  displayCycleTicks = 10;
  waitCycles(1);
  const auto t0 = std::chrono::steady_clock::now();
  waitCycles(5);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  displayCycleTicks = 1;
  EXPECT_GE(ms, 450.0) << "five cycles of 100 ms";
  EXPECT_LT(ms, 1500.0);
}

TEST_F(DisplayScreenTest, WaitAllPopUpsClearAsksForClearsUntilTheStackIsEmpty) {
  start();
  requestPopUp(2, "busy one");
  requestPopUp(2, "busy two");
  waitCycles(3);
  ASSERT_EQ(depth(), 2);
  const auto t0 = std::chrono::steady_clock::now();
  popUpMgr->waitAllPopUpsClear(popUpMgr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(depth(), 0);
  EXPECT_GE(ms, 290.0) << "the first wait (20 ticks) and one retry (10 ticks) ran out";
}

TEST_F(DisplayScreenTest, AnalogNeedleAtTheUpperLimitAndOverRange) {
  start();
  anlgWnd* a = static_cast<anlgWnd*>(display->anlgWnd[1]);
  ASSERT_EQ(display->measWnd[1], a) << "the lower frame is analog";
  auto needleX = [&] {
    return anchorPoint(tagToPtr(a->needle), CENTER_BOTTOM).x - anchorPoint(tagToPtr(a->mainView), LEFT_BOTTOM).x;
  };
  // A scale of 0 to 10 mW: the needle is placed by its bottom centre.
  publish(1, 1e-2);
  waitCycles(3);
  EXPECT_EQ(needleX(), 221) << "17 + 200 + 4";
  EXPECT_TRUE(isShow(a->needle));
  EXPECT_GE(findText(frame(), lowerFrame(), "10.00mW", 1, 1).first, 0);
  publish(1, 5e-3);
  waitCycles(3);
  EXPECT_EQ(needleX(), 121) << "half way";
  publish(1, 1.001e-2);
  waitCycles(3);
  EXPECT_EQ(needleX(), 117) << "the range text sits in the middle";
  const Frame f = frame();
  savePng("analog.png");
  // Inverse video: the glyphs in the view's grey on a black box (the box's own edge pixels are
  // grey too, so only the glyphs are matched).
  EXPECT_GE(findText(f, lowerFrame(), "OVER RANGE", 2, 16, false).first, 0) << "above the 10 mW scale";
  EXPECT_GE(findText(f, lowerFrame(), "10.01mW", 1, 1).first, 0) << "the reading above the scale";
}

}  // namespace
