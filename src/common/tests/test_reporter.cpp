// The reporter: error lines, storing before the manager exists, the replay into the manager's
// tee (so stored happenings reach the SCPI error queue), and direct reporting afterwards.
// The stored table lives for the whole process, so the storing test comes last.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "framework/status/shr.h"
#include "framework/status/tee.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "framework/istate/isvector.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr_table.h"
#include "generated/catalogues/mcat.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/common/Reporter.h"
#include "src/utils/tests/log_capture.h"

namespace {

Reporter* theReporter() {
  if (reporter == nullptr) reporter = new Reporter;
  return reporter;
}

std::string readError(HrScpiHandle* h) {
  int16_t n = 0;
  char text[200];
  h->readError(h, sizeof text, &n, text);
  return std::to_string(n) + "," + text;
}

TEST(ReporterText, ErrorLinesAndPassThroughCodes) {
  Reporter* r = theReporter();
  {
    TestLogCapture log;
    EXPECT_EQ(r->ReportError(hap_hapReported, "a.cpp", 1), hap_hapReported);
    EXPECT_EQ(r->ReportError(hap_OK, "a.cpp", 1), hap_OK);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos);
  }
  const int before = GetNumStoredHaps();
  {
    TestLogCapture log;
    EXPECT_EQ(r->ReportError(HAP_SETTINGS_CONFLICT, "src/hardware/Dap.cpp", 77), hap_hapReported);
    EXPECT_TRUE(log.has("ERROR 114 at src/hardware/Dap.cpp:77: Settings conflict.\r\n"));
    // A code without an SCPI error text.
    r->ReportError(HAP_STAT_DEV_ONE_COND_SET, "b.cpp", 2);
    EXPECT_TRUE(log.has("ERROR 2 at b.cpp:2.\r\n"));
  }
  EXPECT_EQ(GetNumStoredHaps(), before + 2);
  EXPECT_STREQ(r->GetHrHapErrorText(HAP_SETTINGS_CONFLICT), "Settings conflict");
  EXPECT_EQ(Reporter::EnableInternalHappenings(), hap_OK);
  EXPECT_EQ(Reporter::showInternalHaps, 1);
  EXPECT_EQ(Reporter::DisableInternalHappenings(), hap_OK);
  EXPECT_EQ(Reporter::showInternalHaps, 0);
}

// A reporter that always fails, to stand for a tee output that cannot report.
uint8_t failReport(HapReporter*, HapCode) { return 1; }
uint8_t failList(HapReporter*, HapCode, const char*, va_list) { return 1; }
uint8_t failMsgList(HapReporter*, HapCode, const Mcat_MessageNode*, va_list) { return 1; }
HapReporter failing = {NOX_HEAD(nullptr, nullptr), failReport, hr_reportTextGather, failList,
                       hr_reportMessageGather, failMsgList};

std::atomic<int> taskResults{0};
int reportFromTask(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                   _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  for (int i = 0; i < 5; ++i)
    if (reporter->ReportHappening(HAP_HARDWARE_MISSING) == hap_hapReported) ++taskResults;
  return 0;
}

int storeMcat(HapCode code, const Mcat_MessageNode* message, ...) {
  va_list args;
  va_start(args, message);
  const int stored = StoreHappeningMcat(code, message, args);
  va_end(args);
  return stored;
}

// A catalogue message is stored with its English text as the format; one the instrument's table
// does not hold, with an empty text.
TEST(ReporterStoreMcat, EnglishTextOfTheInstrumentsTableFormatsTheStoredText) {
  ASSERT_EQ(Reporter::storingHappenings, 1);
  const int base = GetNumStoredHaps();
  ASSERT_EQ(storeMcat(HAP_PARAMETER_ERROR, MESS_key_anaMax, "dBm"), 1);
  EXPECT_STREQ(GetStoredHapStr(base), "Max\ndBm");
  ASSERT_EQ(storeMcat(HAP_PARAMETER_ERROR, MESS_AFUN_linear_editing), 1);
  EXPECT_STREQ(GetStoredHapStr(base + 1), " hello ");   // not one of its variants
  static const uint8_t map[52] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static const char* const texts[] = {"not in the table"};
  const Mcat_MessageNode stranger = {map, MESS_key_anaMax->identifier, texts};
  ASSERT_EQ(storeMcat(HAP_PARAMETER_ERROR, &stranger), 1);
  EXPECT_STREQ(GetStoredHapStr(base + 2), "");
  EXPECT_EQ(GetStoredHap(base + 2), HAP_PARAMETER_ERROR);
}

TEST(ReporterStore, StoresUntilReplayThenReportsThroughTheTee) {
  Reporter* r = theReporter();
  ASSERT_EQ(Reporter::storingHappenings, 1);
  const int base = GetNumStoredHaps();
  ASSERT_LT(base, 10);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT), hap_hapReported);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT, "%s", std::string(50, 'x').c_str()),
            hap_hapReported);
  EXPECT_STREQ(GetStoredHapStr(base + 1), std::string(39, 'x').c_str());
  EXPECT_EQ(r->ReportHappening(HAP_PARAMETER_ERROR, "%d%% of %s", 100, "it"), hap_hapReported);
  EXPECT_STREQ(GetStoredHapStr(base + 2), "100% of it");
  EXPECT_EQ(GetStoredHap(base + 2), HAP_PARAMETER_ERROR);
  // Several tasks store at once; none is lost.
  taskResults = 0;
  int t1 = taskSpawn("tRep1", 100, 0, 16384, reportFromTask);
  int t2 = taskSpawn("tRep2", 100, 0, 16384, reportFromTask);
  taskWaitEnd(t1, 500);
  taskWaitEnd(t2, 500);
  EXPECT_EQ(taskResults.load(), 10);
  // Fill the table: the extra one is lost and fails.
  while (GetNumStoredHaps() < MAX_STORED_HAPS) ASSERT_EQ(r->ReportHappening(hap_OK), hap_hapReported);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT), hap_fail);

  // No manager yet: the replay refuses and the reporter keeps storing.
  {
    TestLogCapture log;
    r->ReportStoredHappenings();
    EXPECT_TRUE(log.has("FAULT: Reporter::ReportStoredHappenings():Invalid NoxManager object"));
  }
  EXPECT_EQ(Reporter::storingHappenings, 1);

  TestHardware hw;
  wipeSave();
  noxManager = new NoxManager(&inst_shr, &inst_hihr, &inst_istate, nullptr, &testtables::rl,
                              nullptr, &testtables::mcat, nullptr, nullptr, nullptr);
  HrScpiHandle* shr = noxManager->GetGlobalHrScpiHandle();
  ASSERT_NE(shr, nullptr);
  r->ReportStoredHappenings();
  EXPECT_EQ(Reporter::storingHappenings, 0);
  EXPECT_EQ(GetNumStoredHaps(), MAX_STORED_HAPS);   // the table stays
  // The stored ones, in order, with their texts (a "%" shown as itself); hap_OK is skipped.
  for (int i = 0; i < base; ++i)
    if (r->GetHrHapErrorText(GetStoredHap(i)) != nullptr) readError(shr);   // earlier tests' ones
  EXPECT_EQ(readError(shr), "-221,Settings conflict");
  EXPECT_EQ(readError(shr), "-221,Settings conflict;" + std::string(39, 'x'));
  EXPECT_EQ(readError(shr), "-220,Parameter error;100% of it");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(readError(shr), "-241,Hardware missing");
  EXPECT_EQ(readError(shr), "0,No error");   // the stored hap_OK entries were skipped

  // From now on reports go straight to the tee.
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT, "live %d", 3), hap_hapReported);
  EXPECT_EQ(readError(shr), "-221,Settings conflict;live 3");
  EXPECT_EQ(GetNumStoredHaps(), MAX_STORED_HAPS);
  // A tee whose output fails makes the report fail.
  Hr_TeeHandle* tee = noxManager->GetHrTeeHandle();
  tee->setReporter(tee, 1, &failing);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT), hap_fail);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT, "x"), hap_fail);
  tee->setReporter(tee, 1, &shr->reporter);

  // A second replay while tasks report directly: every report reaches the tee.
  taskResults = 0;
  t1 = taskSpawn("tRep1", 100, 0, 16384, reportFromTask);
  t2 = taskSpawn("tRep2", 100, 0, 16384, reportFromTask);
  r->ReportStoredHappenings();
  taskWaitEnd(t1, 500);
  taskWaitEnd(t2, 500);
  EXPECT_EQ(taskResults.load(), 10);
  EXPECT_EQ(Reporter::storingHappenings, 0);
  delete noxManager;
  noxManager = nullptr;
}

}  // namespace
