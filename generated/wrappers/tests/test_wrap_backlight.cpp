// The backlight mode through the evaluator: stored, shown and announced to the display task only
// on battery power; on AC power or without a battery option nothing changes and the command
// still answers no error. A stand-in display task counts the battery events it receives.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "generated/commands/tests/chain_fixture.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/drivers/battery.h"
#include "src/meas/display_port.h"

namespace {

// The display's side as the backlight command reaches it: its table in the display port.
int display_process_pid = 0;
int backlightUpdates = 0;
const DisplayPort* displaySide() {
  static DisplayPort port = [] {
    DisplayPort p{};
    p.backlightUpdate = [] { ++backlightUpdates; };
    p.displayTask = [] { return display_process_pid; };
    return p;
  }();
  return &port;
}

constexpr UINT32 kBatteryEvent = 0x4000;
constexpr UINT32 kMarker = 0x1;  // sent by the test after a command: all before it has arrived
constexpr UINT32 kStop = 0x2;

// A task that receives events like the display task and counts the battery events.
class StandInDisplay {
 public:
  StandInDisplay() {
    tid_ = taskSpawnFn("DISP", 160, 0, 9000, [this] { run(); });
  }
  ~StandInDisplay() {
    eventSend(tid_, kStop);
    taskWaitEnd(tid_, 1000);
  }
  int tid() const { return tid_; }
  // The battery events received up to now: everything sent before this call has arrived.
  int batteryEvents() {
    std::unique_lock<std::mutex> l(m_);
    const int want = markers_ + 1;
    eventSend(tid_, kMarker);
    EXPECT_TRUE(cv_.wait_for(l, std::chrono::seconds(30), [&] { return markers_ >= want; }));
    return battery_;
  }

 private:
  void run() {
    for (;;) {
      UINT32 got = 0;
      if (eventReceive(kBatteryEvent | kMarker | kStop, EVENTS_WAIT_ANY, 100, &got) != OK) continue;
      std::lock_guard<std::mutex> l(m_);
      if (got & kBatteryEvent) ++battery_;
      if (got & kMarker) ++markers_;
      cv_.notify_all();
      if (got & kStop) return;
    }
  }
  int tid_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  int battery_ = 0, markers_ = 0;
};

class BacklightMode : public ChainFixture {
 protected:
  battery_struct option{};
  void SetUp() override {
    openChain();
    ASSERT_FALSE(HasFatalFailure());
    istateHandle = is;
    displayPort_install(displaySide());
    backlightUpdates = 0;
    display_process_pid = 0;
  }
  void TearDown() override {
    battery = nullptr;
    display_process_pid = 0;
    displayPort_install(nullptr);
    istateHandle = nullptr;
    ChainFixture::TearDown();
  }
  HapCode setMode(int32_t mode) {
    Scpi_ParmValue v{};
    v.kind = se_dtEnum;
    v.lead.enumValue = mode;
    Scpi_ParmValue* parms[] = {&v};
    const Se_Fop r{FCOD_backlightMode, 0, nullptr, 1, parms};
    return se->evaluate(se, &r, nullptr, nullptr, 1);
  }
  int32_t queryMode() {
    Scpi_ParmValue answer{};
    Scpi_ParmValue* results[] = {&answer};
    Se_Fop r{FCOD_backlightMode, 1, nullptr, 0, nullptr};
    r.resultCount = 1;
    EXPECT_EQ(se->evaluate(se, &r, results, nullptr, 1), hap_OK);
    return answer.lead.enumValue;
  }
  int32_t stored() {
    int32_t v = -1;
    is->get(is, IST_backlight_mode, &v, 0, nox_ENUM);
    return v;
  }
};

TEST_F(BacklightMode, NothingChangesWithoutABatteryOrOnACPower) {
  StandInDisplay disp;
  display_process_pid = disp.tid();
  const int32_t before = stored();
  for (bool fitted : {false, true}) {
    SCOPED_TRACE(fitted ? "on AC power" : "no battery option");
    option.usingBattery = 0;
    battery = fitted ? &option : nullptr;
    EXPECT_EQ(setMode(before + 2), hap_OK);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(queryMode(), before);
    EXPECT_EQ(backlightUpdates, 0);
    EXPECT_EQ(disp.batteryEvents(), 0);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(BacklightMode, OnBatteryPowerTheModeIsStoredAndTheDisplayToldOncePerCommand) {
  StandInDisplay disp;
  display_process_pid = disp.tid();
  option.usingBattery = 1;
  battery = &option;
  EXPECT_EQ(setMode(2), hap_OK);
  EXPECT_EQ(stored(), 2);
  EXPECT_EQ(queryMode(), 2);
  EXPECT_EQ(backlightUpdates, 1);
  EXPECT_EQ(disp.batteryEvents(), 1);
  EXPECT_EQ(setMode(1), hap_OK);
  EXPECT_EQ(queryMode(), 1);
  EXPECT_EQ(backlightUpdates, 2);
  EXPECT_EQ(disp.batteryEvents(), 2);
  // Back on AC power the last mode set on battery stays in force.
  option.usingBattery = 0;
  EXPECT_EQ(setMode(3), hap_OK);
  EXPECT_EQ(queryMode(), 1);
  EXPECT_EQ(disp.batteryEvents(), 2);
  EXPECT_TRUE(errors().empty());
}

TEST_F(BacklightMode, NoEventBeforeTheDisplayTaskExists) {
  // A task id of 0 would address the caller itself.
  option.usingBattery = 1;
  battery = &option;
  eventClear();
  EXPECT_EQ(setMode(2), hap_OK);
  EXPECT_EQ(stored(), 2);
  EXPECT_EQ(backlightUpdates, 1);
  UINT32 pending = 0;
  eventReceive(kBatteryEvent, EVENTS_WAIT_ANY | EVENTS_FETCH, NO_WAIT, &pending);
  EXPECT_EQ(pending & kBatteryEvent, 0u);
}

}  // namespace
