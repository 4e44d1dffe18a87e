/*
 * Exercises the front-panel assembly against the simulated panel: bring-up, identity, self-test
 * and firmware update. Constructing the assembly also creates and initialises the driver, so panel
 * faults are set before build() to disturb bring-up, or after it to disturb a later operation.
 * Checks look at what the assembly returns or logs and at what the panel model received or now
 * holds. The driver outlives the assembly, so its handle is fetched before the assembly is
 * destroyed and deleted afterwards.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"

namespace {

std::string eofOnlyImage() { return ":00000001FF\r\n"; }

class FpanelAssembly : public FpanelFixture {
 protected:
  bool startsDriver() override { return false; }
  void TearDown() override {
    if (assembly) drv = assembly->GetFPDrvHandle();
    assembly.reset();
    FpanelFixture::TearDown();
  }
  void build() { assembly = std::make_unique<FrontPanelIfaceAssembly>(); }
  int sentCount(UINT8 code) {
    int n = 0;
    // The cast matters where char is signed: 0xA4 would otherwise read as -92 and never match. The
    // empty check comes first because an empty line has no code byte.
    for (const std::string& l : panel->received()) n += !l.empty() && UINT8(l[0]) == code;
    return n;
  }
  std::vector<Hardware::SelfTestEntry> entries() {
    std::vector<Hardware::SelfTestEntry> e;
    assembly->GetSelfTestInfo(&e);
    return e;
  }
  std::unique_ptr<FrontPanelIfaceAssembly> assembly;
};

TEST_F(FpanelAssembly, ComesUpWithTheDisplayOnAndItsInformation) {
  // Created empty, so the NO_WAIT take below succeeds only if bring-up has given it.
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  build();
  EXPECT_EQ(FrontPanelIfaceAssembly::kStatusReady, assembly->GetHardwareStatus());
  EXPECT_EQ(OK, semTake(splashDispSyncSemaphore, NO_WAIT));
  semDelete(splashDispSyncSemaphore);
  splashDispSyncSemaphore = nullptr;
  EXPECT_TRUE(panel->lcdSupply());
  EXPECT_TRUE(panel->lvds());
  EXPECT_TRUE(panel->backlight());
  EXPECT_EQ(80, panel->dutyCycle());
  std::string info;
  ASSERT_TRUE(assembly->GetInfo(&info));
  EXPECT_EQ("Name,Front Panel Assembly,Part Number,Q6227-61001,Serial Number,GB45000123A,"
            "Firmware Revision,1.07",
            info);
  std::string rev;
  EXPECT_TRUE(assembly->GetVersionString(rev, 0));
  EXPECT_EQ("1.07", rev);
  EXPECT_EQ(-1, assembly->GetSectorSize());
}

TEST_F(FpanelAssembly, InitIsTriedTwice) {
  struct Case {
    int badReplies;
    int status;
  } cases[] = {{1, FrontPanelIfaceAssembly::kStatusReady}, {2, FrontPanelIfaceAssembly::kStatusDriverFailed}};
  for (const Case& c : cases) {
    panel->clearReceived();
    // Set before build(), which already runs init. One bad reply spoils the first attempt and the
    // second succeeds; two spoil both. Either way 0x80 goes out twice, so the second row also
    // proves there is no third attempt.
    panel->setMalformedReplies(c.badReplies);
    LogCapture capture;
    build();
    EXPECT_EQ(c.status, assembly->GetHardwareStatus());
    EXPECT_EQ(2, sentCount(0x80));
    const bool failed = capture.text().find("CreateFPDrv() failed.") != std::string::npos;
    EXPECT_EQ(c.badReplies == 2, failed);
    // The next pass builds another assembly, so this driver is deleted here; clearing drv keeps
    // TearDown from deleting it again.
    drv = assembly->GetFPDrvHandle();
    assembly.reset();
    fpanelDrv_delete(drv);
    drv = nullptr;
  }
}

TEST_F(FpanelAssembly, SilentPanelLeavesADriverAndAnUnknownVersion) {
  panel->setSilent(true);
  build();
  EXPECT_EQ(FrontPanelIfaceAssembly::kStatusDriverFailed, assembly->GetHardwareStatus());
  EXPECT_NE(nullptr, assembly->GetFPDrvHandle());
  std::string rev = "x";
  EXPECT_TRUE(assembly->GetVersionString(rev, 0));
  EXPECT_EQ("????", rev);
  EXPECT_FALSE(assembly->ReadInfo());
}

TEST_F(FpanelAssembly, WriteInfoSendsExactlyOneSerialNumber) {
  build();
  panel->clearReceived();
  LogCapture capture;
  EXPECT_FALSE(assembly->WriteInfo("GB1,GB2"));
  EXPECT_TRUE(panel->received().empty());
  EXPECT_NE(std::string::npos, capture.text().find("Incorrect number of values (expected 1, got 2)."));
  // Only the first 11 characters are sent, which with the NUL fill the 12-byte serialNumber field.
  ASSERT_TRUE(assembly->WriteInfo("US98765432Z-extra"));
  EXPECT_EQ("US98765432Z", panel->serial());
  std::string info;
  assembly->GetInfo(&info);
  EXPECT_NE(std::string::npos, info.find("Serial Number,US98765432Z")) << info;
  // A short serial is sent as it is; the panel's record then no longer parses.
  EXPECT_FALSE(assembly->WriteInfo("SHORT"));
  EXPECT_EQ("SHORT", panel->serial());
}

// The rows probe the edges of the accepted ranges: a 12.3 V supply passes and 12.31 V fails, while
// 11.6 V, a 2.3 V reference and 0.3809 V at the thermistor still pass.
TEST_F(FpanelAssembly, SelfTestLimitsTable) {
  build();
  struct Case {
    float supply, ref, therm;
    const char* keypad;
    int logic;
    const char* failing;  // entry expected to fail, or null
    const char* text;
  } cases[] = {
      {12.3f, 2.5f, 1.0f, "0", 1, nullptr, ""},
      {11.6f, 2.3f, 0.3809f, "0", 1, nullptr, ""},
      {12.31f, 2.5f, 1.0f, "0", 1, "12V Supply", "12.310 V"},
      {12.0f, 2.71f, 1.0f, "0", 1, "A2D Ref Voltage", "2.710 V"},
      {12.0f, 2.5f, 1.7f, "0", 1, "Thermistor Voltage", "1.700 V"},
      {12.0f, 2.5f, 1.0f, "ROW2COL5", 1, "Keypad Matrix", "ROW2COL5"},
      {12.0f, 2.5f, 1.0f, "0", 0, "Keypad Interrupt Logic", ""},
  };
  for (const Case& c : cases) {
    panel->setVoltages(c.supply, c.ref, c.therm);
    panel->setKeypadResult(c.keypad, c.logic);
    EXPECT_EQ(c.failing == nullptr, assembly->SelfTest()) << c.supply;
    const auto e = entries();
    // Five again on each pass, so a run replaces the earlier entries instead of adding to them.
    ASSERT_EQ(5u, e.size());
    for (const auto& entry : e) {
      const bool shouldFail = c.failing && entry.testName == c.failing;
      EXPECT_EQ(!shouldFail, entry.passed) << entry.testName;
      if (shouldFail) {
        EXPECT_EQ(c.text, entry.text);
      }
    }
  }
  EXPECT_EQ(FrontPanelIfaceAssembly::kStatusSelfTestFailed, assembly->GetHardwareStatus());
}

TEST_F(FpanelAssembly, SelfTestWithoutAnswersFailsEveryEntry) {
  build();
  panel->setSilent(true);
  EXPECT_FALSE(assembly->SelfTest());
  const auto e = entries();
  // Order counts here. The logic entry is named "Keypad Int Logic" when the panel does not answer,
  // not "Keypad Interrupt Logic" as after a reply.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"12V Supply", "Comms"}, {"A2D Ref Voltage", "Comms"}, {"Keypad Matrix", "Comms"},
      {"Keypad Int Logic", "Comms"}, {"Thermistor Voltage", "FP Comms"}};
  ASSERT_EQ(expected.size(), e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(expected[i].first, e[i].testName);
    EXPECT_FALSE(e[i].passed);
    EXPECT_EQ(expected[i].second, e[i].text);
  }
}

TEST_F(FpanelAssembly, UpdateInitChecksTheImageAndTheLeftOverBuffer) {
  build();
  LogCapture capture;
  EXPECT_EQ(hap_fail, assembly->UpdateInit(DiagUpdateImage(18), 100, 100));
  EXPECT_NE(std::string::npos, capture.text().find("unknown fpanel image (18)."));
  EXPECT_EQ(hap_illegalParmValue, assembly->UpdateInit(DiagUpdateImage(17), 100, 200));
  EXPECT_EQ(hap_OK, assembly->UpdateInit(DiagUpdateImage(17), 100, 100));
  // The buffer from the call above is still held, so this one is refused, but it also releases
  // that buffer: the next call succeeds.
  EXPECT_EQ(HAP_settingsConflict, assembly->UpdateInit(DiagUpdateImage(17), 100, 100));
  EXPECT_NE(std::string::npos, capture.text().find("blockData is non-zero."));
  EXPECT_EQ(hap_OK, assembly->UpdateInit(DiagUpdateImage(17), 100, 100));
  EXPECT_TRUE(assembly->UpdateDone(true));
  // Equal sizes pass the size check, so -8 gets as far as the allocation and fails there. No
  // conflict is reported, since UpdateDone released the buffer.
  EXPECT_EQ(hap_outOfMemory, assembly->UpdateInit(DiagUpdateImage(17), -8, -8));
}

// Stands in for the update command: fills the one block the assembly allocated and says how much
// of it arrived.
struct ImageFeeder : FrontPanelIfaceAssembly {
  void fill(const std::string& image, long received) {
    // The copy is unchecked: UpdateInit must have allocated at least image.size() bytes. The whole
    // image is copied even when less is reported as received, so the leftover bytes look valid.
    std::memcpy(blockBuffer, image.data(), image.size());
    receivedCount = received;
  }
};

TEST_F(FpanelAssembly, ImageSeventeenIsDownloadedWholeOrNotAtAll) {
  assembly = std::make_unique<ImageFeeder>();
  auto* feeder = static_cast<ImageFeeder*>(assembly.get());
  // The record's bytes 04+01+02+03+04 make 0x0E, hence checksum F2. It takes 21 characters and the
  // end record 13, so the last row reports 21 of 34 received.
  const std::string good = ":0400000001020304F2\r\n" + eofOnlyImage();
  struct Case {
    std::string image;
    long missing;  // bytes of the image that never arrived
    HapCode result;
    long percent;
    bool complete;
  } cases[] = {
      {good, 0, hap_OK, 100, true},
      {":0400000001020304F2\n" + eofOnlyImage(), 0, hap_fail, 0, false},
      {":0400000001020304F2\r\n", 0, hap_fail, 0, false},
      // The block stopped after the first record: what follows in the buffer never arrived.
      {good, long(eofOnlyImage().size()), hap_fail, 0, false},
  };
  for (const Case& c : cases) {
    panel->clearReceived();
    const long n = long(c.image.size());
    ASSERT_EQ(hap_OK, assembly->UpdateInit(DiagUpdateImage(17), n, n));
    feeder->fill(c.image, n - c.missing);
    // Starts at -1 so that the expected 0 shows a refused block still writes the percentage.
    long percent = -1;
    EXPECT_EQ(c.result, assembly->UpdateBlock(&percent)) << c.image;
    EXPECT_EQ(c.percent, percent);
    // A refused image never starts a download.
    EXPECT_EQ(c.complete ? 1 : 0, sentCount(FUNC_FW_DOWNLOAD));
    if (c.complete) {
      EXPECT_TRUE(panel->downloadComplete());
    }
    // Ends the update before the next pass, whose UpdateInit would report a conflict on a buffer
    // still held.
    EXPECT_FALSE(assembly->UpdateDone(false));
  }
}

}  // namespace
