// The measurement configuration collection's range check after an entry, on the instrument state
// with a pop-up manager of the test's own (no display task takes its messages): which entries are
// refused with which pop-up, what is put back, and that the refusal's wait holds no lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "generated/params/istate_params.h"
#include "src/display/popupmgr.h"
#include "src/display/tamselScreens/MeasConfigParameters.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

popUpMgr_t manager{};

// The pop-up texts queued since the last call ("" for a clear).
std::vector<std::string> popUps() {
  std::vector<std::string> out;
  popUpMsg m{};
  while (manager.fifo->pop(manager.fifo, &m) == 1) out.push_back(m.header == 0 ? m.text : "");
  return out;
}

double ref(const Is_IdStruct* d, int ch) { return readState<double>(d, ch, nox_F64, -1.0); }

class MeasConfigRange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    manager.fifo = popUpFifo_create(POPUP_FIFO_CAPACITY);
  }
  void SetUp() override {
    saved = popUpMgr;
    popUpMgr = &manager;
    MeasConfigParameters::refusalTicks = 1;
    params.open();
    popUps();
  }
  void TearDown() override {
    popUps();
    popUpMgr = saved;
  }
  void setRefs(int ch, double r1, double r2) {
    writeState<double>(IST_meas_config_ref1_val, ch, nox_F64, r1);
    writeState<double>(IST_meas_config_ref2_val, ch, nox_F64, r2);
  }
  popUpMgr_t* saved = nullptr;
  MeasConfigParameters params;
};

TEST_F(MeasConfigRange, RefusedEntriesShowTheirPopUpAndPutTheStoredValueBack) {
  const char* const outOfRange = "value out of range \nprevious value retained";
  const struct {
    const char* name;
    int which;
    double r1, r2;        // after the entry
    const char* popUp;    // null: accepted
    double endR1, endR2;  // afterwards (stored before the entry: 0.2, 0.8)
  } cases[] = {
      {"ref 1 above 1", 1, 1.2, 0.8, outOfRange, 0.2, 0.8},
      {"ref 1 below 0", 1, -0.1, 0.8, outOfRange, 0.2, 0.8},
      {"ref 1 equal to ref 2", 1, 0.8, 0.8, "Error ref1 >= ref2 \nprevious value retained", 0.2, 0.8},
      {"ref 1 above ref 2", 1, 0.85, 0.8, "Error ref1 >= ref2 \nprevious value retained", 0.2, 0.8},
      {"ref 1 at 0", 1, 0.0, 0.8, nullptr, 0.0, 0.8},
      {"ref 2 above 1", 2, 0.2, 1.5, outOfRange, 0.2, 0.8},
      {"ref 2 equal to ref 1", 2, 0.2, 0.2, "Error ref2 <= ref1 \nprevious value retained", 0.2, 0.8},
      {"ref 2 at 1", 2, 0.2, 1.0, nullptr, 0.2, 1.0},
      {"duration field: nothing tested", 0, 1.2, 0.1, nullptr, 1.2, 0.1},
  };
  for (int ch = 0; ch < 2; ++ch)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ch ? " on B" : " on A"));
      setRefs(ch, 0.2, 0.8);
      setRefs(1 - ch, 0.3, 0.7);
      params.storeCurrentRefPoints(ch);
      setRefs(ch, c.r1, c.r2);
      popUps();
      params.setValuesWithinRange(ch, c.which);
      const std::vector<std::string> shown = popUps();
      if (c.popUp != nullptr)
        EXPECT_EQ(shown, (std::vector<std::string>{c.popUp, ""})) << "shown, then cleared after the wait";
      else
        EXPECT_TRUE(shown.empty());
      EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, ch), c.endR1);
      EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, ch), c.endR2);
      EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 1 - ch), 0.3) << "the other channel untouched";
      EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 1 - ch), 0.7);
    }
}

// The task that made the entry waits out the pop-up; meanwhile another task gets the state and the
// screen manager at once.
TEST_F(MeasConfigRange, TheRefusalWaitHoldsNoLock) {
  // Three seconds: the checks below run within the wait even on a loaded host.
  MeasConfigParameters::refusalTicks = 300;
  setRefs(0, 0.2, 0.8);
  params.storeCurrentRefPoints(0);
  setRefs(0, 1.2, 0.8);
  std::atomic<bool> done{false};
  std::thread entry([&] {
    params.setValuesWithinRange(0, 1);
    done = true;
  });
  // The refusal's pop-up is asked for just before the put-back, an unlocked write of the entry's
  // task: reference 1 is read once that task is done.
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& t : popUps()) shown.push_back(t);
    return !shown.empty();
  }, 10000)) << "the refusal is shown";
  EXPECT_EQ(shown.front(), "value out of range \nprevious value retained");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 0), 0.8);
  {
    std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
    EXPECT_TRUE(g.owns_lock());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.0) << "the wait's three seconds";
  EXPECT_FALSE(done.load()) << "the entry's task is still waiting";
  entry.join();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.2) << "put back";
  EXPECT_EQ(popUps().back(), "");
}

}  // namespace
