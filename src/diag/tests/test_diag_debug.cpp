// The debug-log threshold, the message-queue placeholders, the self-test mode lines, the module's
// debug print and the host-address check of the boot parameters, without the boards.
#include <gtest/gtest.h>

#include <string>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/diag/diag_debug.h"
#include "src/diag/diag_misc.h"
#include "src/hardware/tests/log_capture.h"

namespace {

class DiagDebugTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = GetC1PrintfLogThresholdLevel(); }
  void TearDown() override { SetC1PrintfLogThresholdLevel(saved); }
  int saved = 1;
};

TEST_F(DiagDebugTest, LogLevelMnemonicsSetAndAnswerTheThreshold) {
  // Mnemonic values in order ALL, NONE, FATAL, FAULT, WARNING, INFO, DEBUG.
  const struct {
    int32_t mnemonic;
    int threshold;
    int32_t answer;
  } cases[] = {{0, 4, 6}, {1, 0, 2}, {2, 0, 2}, {3, 1, 3}, {4, 2, 4}, {5, 3, 5}, {6, 4, 6}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mnemonic);
    ASSERT_EQ(DiagDebugLogLevelCmd(k.mnemonic), hap_OK);
    EXPECT_EQ(GetC1PrintfLogThresholdLevel(), k.threshold);
    int32_t out = -1;
    ASSERT_EQ(DiagDebugLogLevelQuery(&out), hap_OK);
    EXPECT_EQ(out, k.answer);
    out = -1;
    ASSERT_EQ(DiagDebugMsgQLogLevelQuery("tCHA", &out), hap_OK);
    EXPECT_EQ(out, k.answer) << "a queue answers the global threshold";
  }
}

TEST_F(DiagDebugTest, OutOfRangeLevelsAreRefused) {
  SetC1PrintfLogThresholdLevel(3);
  for (int32_t bad : {-1, 7, 1000}) {
    EXPECT_EQ(DiagDebugLogLevelCmd(bad), hap_illegalParmValue) << bad;
    EXPECT_EQ(GetC1PrintfLogThresholdLevel(), 3) << "threshold unchanged";
  }
  // A threshold no mnemonic names has no answer.
  SetC1PrintfLogThresholdLevel(5);
  int32_t out = 99;
  EXPECT_EQ(DiagDebugLogLevelQuery(&out), hap_fail);
  EXPECT_EQ(out, 99);
  // The queue level command changes nothing.
  SetC1PrintfLogThresholdLevel(2);
  EXPECT_EQ(DiagDebugMsgQLogLevelCmd("tCHA", 6), hap_OK);
  EXPECT_EQ(GetC1PrintfLogThresholdLevel(), 2);
}

TEST_F(DiagDebugTest, MessageQueueListAnswersOneWhateverItIsGiven) {
  for (auto [value, kind] : {std::pair<uint8_t, Se_DataType>{0, se_dtDef}, {0, Se_DataType(0)}, {1, Se_DataType(0)}}) {
    uint8_t out = 0;
    EXPECT_EQ(DiagDebugMsgQListQuery(value, kind, &out), hap_OK);
    EXPECT_EQ(out, 1);
  }
}

TEST_F(DiagDebugTest, SelfTestModeLinesAtLevelFour) {
  SetC1PrintfLogThresholdLevel(4);
  {
    LogCapture log;
    EXPECT_EQ(DiagSelfTestModeCmd(), hap_OK);
    EXPECT_EQ(DiagSelfTestEndCmd(), hap_OK);
    EXPECT_EQ(RemoteResultsFormatDefBlockFloat32(), hap_OK);
    const std::string text = log.text();
    EXPECT_NE(text.find("DiagSelfTestModeCmd\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DiagSelfTestEndCmd\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RemoteResultsFormatDefBlockFloat32\r\n"), std::string::npos) << text;
  }
  SetC1PrintfLogThresholdLevel(3);
  LogCapture log;
  EXPECT_EQ(DiagSelfTestModeCmd(), hap_OK);
  EXPECT_EQ(RemoteResultsBuildDefBlockFloat32(), hap_OK);
  EXPECT_EQ(log.text().find("DiagSelfTestModeCmd"), std::string::npos);
}

TEST_F(DiagDebugTest, ModuleDebugPrintNeedsThresholdTwo) {
  SetC1PrintfLogThresholdLevel(1);
  {
    LogCapture log;
    EXPECT_EQ(diag_debugPrint("Read: %x\n", 0xab), 0);
    EXPECT_EQ(log.text().find("Read: ab"), std::string::npos);
  }
  SetC1PrintfLogThresholdLevel(2);
  LogCapture log;
  EXPECT_EQ(diag_debugPrint("Read: %x\n", 0xab), 0);
  EXPECT_NE(log.text().find("Read: ab\r\n"), std::string::npos);
}

// The host address is checked before the boot line is reached: without a LAN manager a good
// address still fails (never a false success), a bad one is an illegal value.
TEST_F(DiagDebugTest, HostAddressMustBeADottedQuad) {
  for (const char* good : {"10.1.2.3", "0.0.0.0", "255.255.255.255", "001.2.3.4"})
    EXPECT_EQ(DiagBootParHostIPCmd(nullptr, good), hap_fail) << good;
  for (const char* bad : {"", "10.1.2", "10.1.2.3.4", "10.1.2.256", "1000.1.2.3", "10..2.3", "10.1.2.3 ",
                          " 10.1.2.3", "a.b.c.d", "10.1.2.-3", "host"})
    EXPECT_EQ(DiagBootParHostIPCmd(nullptr, bad), hap_illegalParmValue) << '"' << bad << '"';
  EXPECT_EQ(DiagBootParHostIPCmd(nullptr, nullptr), hap_illegalParmValue);
}

TEST_F(DiagDebugTest, WithoutTheirManagersNothingPretendsToWork) {
  const char* out = "unset";
  EXPECT_EQ(DiagBootParPasswordQuery(nullptr, &out), hap_OK);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(DiagBootParPasswordCmd(nullptr, "x"), hap_fail);
  EXPECT_EQ(DiagBootParHostNameCmd(nullptr, "host"), hap_fail);
  EXPECT_EQ(DiagSCPIDebugCmd(1), hap_fail);
  int32_t word = 7;
  EXPECT_EQ(DiagSelfTestPPMCSelfTestQuery(nullptr, &word), HAP_HARDWARE_MISSING);
  EXPECT_EQ(word, 7);
  uint8_t byte = 0;
  const Nox_IntAlignStruct two{{2, 1, 1, 1}};
  EXPECT_EQ(DiagSensEepromReadQuery(nullptr, &two, 0, &byte), HAP_HARDWARE_MISSING);
  EXPECT_EQ(DiagSensEepromWriteCmd(nullptr, &two, 1, 0), HAP_HARDWARE_MISSING);
}

TEST_F(DiagDebugTest, HelpHeadersPattern) {
  Nox_Block b{};
  ASSERT_EQ(DiagHelpHeadersQuery(&b), hap_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.length), "DIAG*, DIAGNOSTIC*");
}

}  // namespace
