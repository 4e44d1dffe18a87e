// Parameter collections with the instrument manager: the handle bundle comes from the manager,
// and a change on a disabled field reaches the SCPI error queue as a settings conflict.
#include <gtest/gtest.h>

#include <string>

#include "framework/istate/isvector.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"
#include "gui/objects/trace.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "src/common/Reporter.h"

namespace {

// A concrete collection: one bound member it follows.
class TestCollection : public CNoxParamCollection {
 public:
  void update(ISubject*) override {}
};

// The manager, and the reporter replaying into its tee, once for the process.
class NoxCollection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hardware = new TestHardware;
    wipeSave();
    if (reporter == nullptr) reporter = new Reporter;
    noxManager = new NoxManager(&inst_shr, &inst_hihr, &inst_istate, nullptr, &testtables::rl,
                                nullptr, &testtables::mcat, nullptr, nullptr, nullptr);
    reporter->ReportStoredHappenings();
  }
  void SetUp() override {
    shr = noxManager->GetGlobalHrScpiHandle();
    ASSERT_NE(shr, nullptr);
    while (readError() != "0,No error") {
    }
  }
  std::string readError() {
    int16_t n = 0;
    char text[200] = {};
    shr->readError(shr, sizeof text, &n, text);
    return std::to_string(n) + "," + text;
  }

  static TestHardware* hardware;
  HrScpiHandle* shr = nullptr;
};
TestHardware* NoxCollection::hardware = nullptr;

TEST_F(NoxCollection, OpenTakesTheManagersBundle) {
  TestCollection c;
  EXPECT_EQ(c.getNoxHandles(), nullptr);
  c.open();
  EXPECT_EQ(c.getNoxHandles(), noxManager->getNoxHandles());
  EXPECT_STREQ(c.getString(), "nothing here yet");
  c.reSyncCollection();
}

TEST_F(NoxCollection, DisabledFieldIsRefusedWithASettingsConflict) {
  TestCollection c;
  c.open();
  CNoxFloat64Obj member;
  member.setNoxHandles(c.getNoxHandles());
  member.setIstate(&IST_linear_editing_value);
  c.attachTo(&member);
  EXPECT_TRUE(c.preupdate(&member));
  EXPECT_EQ(readError(), "0,No error");
  member.setEnabled(false);
  EXPECT_FALSE(c.preupdate(&member));
  EXPECT_EQ(readError(), "-221,Settings conflict;Not applicable in current mode");
  EXPECT_EQ(readError(), "0,No error");  // reported once
}

TEST_F(NoxCollection, PreupdateByKindOfSubject) {
  TestCollection c;
  c.open();
  CSimpleObj<int32_t> plain;
  CSimpleSubject other;
  CSimpleTraceData<float> trace;
  EXPECT_TRUE(c.preupdate(nullptr));
  EXPECT_TRUE(c.preupdate(&plain));
  EXPECT_TRUE(c.preupdate(&other));
  EXPECT_TRUE(c.preupdate(static_cast<CSimpleSubject*>(&trace)));
  EXPECT_EQ(readError(), "0,No error");
  plain.setEnabled(false);
  EXPECT_FALSE(c.preupdate(&plain));
  EXPECT_EQ(readError(), "-221,Settings conflict;Not applicable in current mode");
}

TEST_F(NoxCollection, ConflictTextIsNeverAFormat) {
  TestCollection c;
  c.ReportSettingsConflict("100%s %d sure");
  EXPECT_EQ(readError(), "-221,Settings conflict;100%s %d sure");
}

}  // namespace
