// The battery option's status, the debug switch and the zero DAC-update flag through the real
// parser, evaluator and state vector on a scripted connection.
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "generated/commands/tests/chain_fixture.h"
#include "generated/params/istate_params.h"
#include "src/drivers/battery.h"

namespace {

class DiagState : public ChainFixture {
 protected:
  void SetUp() override {
    openChain();
    ASSERT_FALSE(HasFatalFailure());
    istateHandle = is;
    battery = nullptr;
  }
  void TearDown() override {
    battery = nullptr;
    istateHandle = nullptr;
    ChainFixture::TearDown();
  }
  std::vector<int> errorNumbers() {
    std::vector<int> v;
    for (const Error& e : errors()) v.push_back(e.number);
    return v;
  }
  uint8_t dacUpdateFlag() {
    uint8_t v = 0xFF;
    is->get(is, IST_diag_zero_dtd, &v, 0, nox_BOOLEAN);
    return v;
  }
  static constexpr const char* kAll = "DIAG:BATT?;BATT:ABS?;CAP?;CHAR?;TIME?^";
};

TEST_F(DiagState, BatteryQueriesWithoutABatteryObjectAnswerNoBatteryFitted) {
  EXPECT_EQ(run(kAll), "+0;+1;+0;+0;+65535$");
  EXPECT_EQ(run("DIAG:BATT:FITTED?^"), "+0$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

int runTimeUnknown(battery_struct*) { return -1; }
int runTime95(battery_struct*) { return 95; }

TEST_F(DiagState, BatteryQueriesReadTheInstalledObject) {
  struct Case {
    battery_struct option;
    const char* answers;
  } cases[] = {
      {{0, 1, 0, 1234, runTime95}, "+1;+0;+0;+1234;+95$"},
      {{1, 1, 1, 65535, runTimeUnknown}, "+1;+0;+1;+65535;+65535$"},
      {{0, 0, 0, 0, runTimeUnknown}, "+0;+1;+0;+0;+65535$"},
      {{0, 0, 0, 7, nullptr}, "+0;+1;+0;+7;+65535$"},
  };
  for (Case& c : cases) {
    battery = &c.option;
    EXPECT_EQ(run(kAll), c.answers) << c.answers;
  }
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(DiagState, DacUpdateFlagIsWrittenAndReadInTheState) {
  EXPECT_EQ(run("DIAG:MET:BOAR:DAC:UPD?^"), "0$");
  EXPECT_EQ(run("DIAG:MET:BOAR:DAC:UPD ON^"), "");
  EXPECT_EQ(dacUpdateFlag(), 1);
  EXPECT_EQ(run("DIAG:MET:BOAR:DAC:UPD?^"), "1$");
  EXPECT_EQ(run("DIAG:MET:BOAR:DAC:UPD 0^"), "");
  EXPECT_EQ(dacUpdateFlag(), 0);
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
  run("DIAG:MET:BOAR:DAC:UPD 1,2^");   // wrong count: refused, the flag unchanged
  EXPECT_EQ(errorNumbers(), std::vector<int>{-108});
  EXPECT_EQ(dacUpdateFlag(), 0);
}

TEST_F(DiagState, DebugSwitchChangesNothing) {
  EXPECT_EQ(run("DIAG:DEBUG ON^DIAG:DEBUG OFF^"), "");
  EXPECT_EQ(dacUpdateFlag(), 0);
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
  run("DIAG:DEBUG?^");   // no query form
  EXPECT_EQ(errorNumbers().size(), 1u);
}

}  // namespace
