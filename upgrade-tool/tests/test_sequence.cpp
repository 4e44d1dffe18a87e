// The upgrade sequence against the recording VISA stand-in and a recording report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_visa.h"
#include "recording_report.h"
#include "upgrade-tool/scripted.h"
#include "upgrade-tool/sequence.h"

namespace {

TEST(Resource, TypedAddressBecomesInstrResource) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3", "TCPIP0::10.1.2.3::INSTR"},
      {"meter-7", "TCPIP0::meter-7::INSTR"},
      {"TCPIP0::10.1.2.3::INSTR", "TCPIP0::10.1.2.3::INSTR"},
      {"TCPIP::127.0.0.1::5025::SOCKET", "TCPIP::127.0.0.1::5025::SOCKET"},
      {"GPIB0::13::INSTR", "GPIB0::13::INSTR"},
  };
  for (const auto& [in, res] : cases) EXPECT_EQ(normaliseResource(in), res);
}

TEST(Resource, MotherboardRevisionsFromTheInformationRecord) {
  std::string fw, hw;
  motherboardRevisions("Hardware Revision,3,Firmware Revision,0102,x", fw, hw);
  EXPECT_EQ(fw, "0102");
  EXPECT_EQ(hw, "3");
  motherboardRevisions("NO HARDWARE INFORMATION", fw, hw);
  EXPECT_EQ(fw, "");
  EXPECT_EQ(hw, "");
  motherboardRevisions("Firmware Revision,01", fw, hw);
  EXPECT_EQ(fw, "01");
}

TEST(Options, HelpScriptedAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    bool ok, help, scripted;
    const char* error;
  };
  const Case cases[] = {
      {{}, true, false, false, ""},
      {{"--help"}, true, true, false, ""},
      {{"-h"}, true, true, false, ""},
      {{"--host", "10.0.0.5", "--help"}, true, true, false, ""},
      {{"--release", "/r", "--resource", "10.1.2.3", "--yes"}, true, false, true, ""},
      {{"--verbose"}, false, false, false, "unknown option '--verbose'"},
      {{"--release"}, false, false, false, "option '--release' needs a value"},
      {{"--release", "/r"}, false, false, true, "scripted mode needs --release DIR and --resource RES"},
  };
  for (const Case& c : cases) {
    ScriptOptions opt;
    std::string error;
    EXPECT_EQ(c.ok, parseScriptOptions(c.args, opt, error)) << c.args.size();
    EXPECT_EQ(c.help, opt.help);
    EXPECT_EQ(c.scripted, opt.scripted);
    EXPECT_EQ(c.error, error);
  }
  EXPECT_NE(std::string::npos, std::string(kQuillportUsage).find("--release DIR --resource RES"));
}

struct Sequence : ::testing::Test {
  FakeVisa visa;
  std::string out, err;
  std::vector<int> pauses;
  VisaExchanges x{visa, [this](const std::string& s) { out += s; }, [this](const std::string& s) { err += s; },
                  [this](int ms) { pauses.push_back(ms); }};
  RecordingReport rep;
  UpgradeSequence seq{x, rep, [this](int ms) { pauses.push_back(ms); }};
  std::filesystem::path dir;

  void SetUp() override {
    answerAsMeter(visa);
    dir = std::filesystem::temp_directory_path() /
          ("quillport-seq-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    for (const char* f : {"host/Q7732Tessaduo.bin", "host/Q7732Tessaline.bin", "host/Q7732RecoveryApp.bin",
                          "host/vxWorksBootROM.bin", "dap/DSPApp.img", "dap/DSPBootROM.img", "dap/DSPBootROM2.img",
                          "dap/FPGAApp.img", "dap/FPGAApp2.img", "dap/FPGARec.img", "dap/FPGARec2.img",
                          "fpanel/FPanel.hex", "mb/MB.img"}) {
      std::filesystem::create_directories((dir / f).parent_path());
      std::ofstream(dir / f) << f;
    }
    seq.releaseDirectory = dir.string() + "/";
    seq.resource = "10.1.2.3";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void select(std::initializer_list<Image> images) {
    for (Image i : images) seq.release.flags[i] = 1;
  }
  // The image tags sent, in order.
  std::vector<std::string> inits() const {
    std::vector<std::string> tags;
    for (const auto& w : visa.writes()) {
      size_t p = w.find(":INIT? ");
      if (p != std::string::npos) tags.push_back(w.substr(11, p - 11) + " " + w.substr(p + 7, w.find(',') - p - 7));
    }
    return tags;
  }
};

TEST_F(Sequence, EveryImageInOrderThenEndAndReboot) {
  seq.release.flags.fill(1);
  seq.release.mbVersion = "0102";
  rep.answers = {true};
  EXPECT_TRUE(seq.run()) << err;
  const std::vector<std::string> expected = {
      "UPD HPAP",  "UPD HREC",  "UPD HBRM",  "UPD D1DSP", "UPD D1BRM", "UPD D1FAP", "UPD D1FRC",
      "UPD D2DSP", "UPD D2BRM", "UPD D2FAP", "UPD D2FRC", "UPD FPAP",  "UPD MBAP"};
  EXPECT_EQ(inits(), expected);
  EXPECT_EQ(seq.resource, "TCPIP0::10.1.2.3::INSTR");
  EXPECT_EQ(rep.log,
            "Upgrading firmware for Q773x\r\nHost Application upgrade...successful\r\n"
            "Host Recovery Application upgrade...successful\r\nHost BootROM upgrade...successful\r\n"
            "DAP DSP Application upgrade...successful\r\nDAP DSP BootROM upgrade...successful\r\n"
            "DAP FPGA Application upgrade...successful\r\nDAP FPGA Recovery Application upgrade...successful\r\n"
            "DAP2 DSP Application upgrade...successful\r\nDAP2 DSP BootROM upgrade...successful\r\n"
            "DAP2 FPGA Application upgrade...successful\r\nDAP2 FPGA Recovery Application upgrade...successful\r\n"
            "Front Panel upgrade...successful\r\nMotherboard upgrade...successful\r\n");
  // Range n + d + 1 = 9 + 4 + 1; one step before the images and one per image.
  EXPECT_EQ(rep.high, 0);
  EXPECT_EQ(rep.steps, 14);
  EXPECT_EQ(rep.boxes.back(), "information|Complete|Upgrade complete.\nInstrument will be power cycled on pressing OK");
  auto w = visa.writes();
  EXPECT_EQ(w[w.size() - 2], "write DIAG:UPD:END\n");
  EXPECT_EQ(w.back(), "write DIAG:HW:HOST:REBoot\n");
  EXPECT_EQ(pauses, std::vector<int>{4000});
  EXPECT_EQ(rep.cursorOn, 1);
  EXPECT_GE(rep.cursorOff, 1);
}

TEST_F(Sequence, RevisionOneBoardUsesTheSecondFormAndItsFiles) {
  visa.replies["DIAG2:HW:DAP:REV?\n"] = "1\n";
  select({DBRM, DFAP, DFRC, DDSP, FPAP});
  EXPECT_TRUE(seq.run()) << err;
  const std::vector<std::string> expected = {"UPD D1DSP",   "UPD D1BRM",   "UPD D1FAP",   "UPD D1FRC", "UPD2 D2DSP",
                                             "UPD2 D2BRM2", "UPD2 D2FAP2", "UPD2 D2FRC2", "UPD2 FPAP"};
  EXPECT_EQ(inits(), expected);
  EXPECT_NE(visa.block.find("dap/DSPBootROM2.img"), std::string::npos);
  EXPECT_NE(visa.block.find("dap/DSPBootROM.img"), std::string::npos);
  EXPECT_EQ(visa.matching("write DIAG:UPD2:STARt").size(), 1u);
  EXPECT_EQ(visa.matching("write DIAG:UPD2:END").size(), 1u);
}

TEST_F(Sequence, SingleChannelMeterGetsNoBoardBQueryOrImage) {
  visa.replies["*IDN?\n"] = "Quantrel Technologies,Q7731A,1,2\n";
  select({HPAP, DDSP});
  rep.answers = {true};
  EXPECT_TRUE(seq.run());
  EXPECT_EQ(inits(), (std::vector<std::string>{"UPD HPAP", "UPD D1DSP"}));
  EXPECT_TRUE(visa.matching("write DIAG2").empty());
  EXPECT_NE(visa.block.find("host/Q7732Tessaline.bin"), std::string::npos);
}

TEST_F(Sequence, SavedStatesWarningAnsweredNoSendsNoUpdateCommand) {
  select({HPAP, FPAP});
  rep.answers = {false};
  EXPECT_FALSE(seq.run());
  EXPECT_EQ(rep.boxes, std::vector<std::string>{"warning|Instrument saved state(s) will be erased.\nDo you want to proceed?"});
  for (const auto& w : visa.writes()) EXPECT_EQ(w.find("UPD"), std::string::npos) << w;
  EXPECT_EQ(rep.cursorOff, 1);
}

TEST_F(Sequence, NothingSelectedDoesNothing) {
  EXPECT_FALSE(seq.run());
  EXPECT_TRUE(visa.calls.empty());
  EXPECT_TRUE(rep.boxes.empty());
}

TEST_F(Sequence, StopsThatLeaveTheMeterAlone) {
  struct Case {
    const char* name;
    const char* query;
    const char* reply;
    const char* hostVersion;
    const char* resource;
    const char* box;
  };
  const Case cases[] = {
      {"empty resource", "", "", "01", "", "error|Error|Please select VISA instrument or \nenter IP address."},
      {"not a meter", "*IDN?\n", "Other,Q1\n", "01", "10.1.2.3",
       "error|Error|Unable to find K-Line instrument.\nPlease make sure your\ninstrument is connected."},
      {"revision 1 and host 00", "DIAG:HW:DAP:REV?\n", "1\n", "00", "10.1.2.3",
       "error|Error|Upgrade not allowed for this firmware revision."},
      {"old motherboard", "DIAG:HW:INFO? MBOARD\n", "Hardware Revision,1,Firmware Revision,0101\n", "01", "10.1.2.3",
       "error|Error|This Firmware Upgrade application only works for Motherboard Rev 2 and above.\n"
       "Please Contact Quantrel Technologies."},
      {"no motherboard record", "DIAG:HW:INFO? MBOARD\n", "NO HARDWARE INFORMATION\n", "01", "10.1.2.3",
       "error|Error|This Firmware Upgrade application only works for Motherboard Rev 2 and above.\n"
       "Please Contact Quantrel Technologies."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVisa v;
    answerAsMeter(v);
    if (*c.query) v.replies[c.query] = c.reply;
    VisaExchanges ex{v, [](const std::string&) {}, [](const std::string&) {}, [](int) {}};
    RecordingReport r;
    UpgradeSequence s{ex, r, [](int) {}};
    s.releaseDirectory = seq.releaseDirectory;
    s.resource = c.resource;
    s.release.flags[FPAP] = 1;
    s.release.hostVersion = c.hostVersion;
    EXPECT_FALSE(s.run());
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes.back(), c.box);
    for (const auto& w : v.writes()) EXPECT_EQ(w.find("UPD"), std::string::npos) << w;
  }
}

TEST_F(Sequence, SameMotherboardVersionIsSkippedAndTheRangeIsShorter) {
  select({FPAP, MBAP});
  seq.release.mbVersion = "0101";
  int high = -1;
  struct Spy : RecordingReport {
    int* high;
    void setProgressRange(int l, int h) override {
      RecordingReport::setProgressRange(l, h);
      if (h) *high = h;
    }
  } spy;
  spy.high = &high;
  UpgradeSequence s{x, spy, [](int) {}};
  s.releaseDirectory = seq.releaseDirectory;
  s.resource = "10.1.2.3";
  s.release = seq.release;
  EXPECT_TRUE(s.run());
  EXPECT_EQ(high, 2);  // n = 1 after the skip, d = 0
  EXPECT_EQ(inits(), std::vector<std::string>{"UPD FPAP"});
  EXPECT_EQ(spy.log, "Upgrading firmware for Q773x\r\nFront Panel upgrade...successful\r\n"
                     "Motherboard upgrade...skipped (New version already installed)\r\n");
  EXPECT_EQ(s.release.flags[MBAP], 0);
}

TEST_F(Sequence, FailedImageDoesNotStopTheRestAndIsReported) {
  select({HREC, FPAP, MBAP});
  std::filesystem::remove(dir / "host/Q7732RecoveryApp.bin");
  EXPECT_FALSE(seq.run());
  EXPECT_EQ(inits(), (std::vector<std::string>{"UPD FPAP", "UPD MBAP"}));
  EXPECT_EQ(rep.log, "Upgrading firmware for Q773x\r\nHost Recovery Application upgrade...FAILED!\r\n"
                     "Front Panel upgrade...successful\r\nMotherboard upgrade...successful\r\n");
  EXPECT_EQ(rep.boxes.back(), "error|Error|Upgrade failed!\nPlease re-run the upgrade application.");
  EXPECT_EQ(visa.writes().back(), "write DIAG:UPD:END\n");
  EXPECT_TRUE(pauses.empty());
}

TEST_F(Sequence, MotherboardFailureIsLoggedWithItsOwnText) {
  select({MBAP});
  visa.once["DIAG:UPD:INIT?"] = {"5\n"};
  EXPECT_FALSE(seq.run());
  EXPECT_EQ(rep.log, "Upgrading firmware for Q773x\r\nMotherboard upgrade...FAILED! \r\n");
}

TEST_F(Sequence, MotherboardOverGpibRestartsTheHostAfterItsImage) {
  select({MBAP});
  seq.resource = "GPIB0::13::INSTR";
  rep.answers = {true, true};
  EXPECT_TRUE(seq.run());
  EXPECT_EQ(seq.release.flags[HPAP], 1);
  EXPECT_EQ(inits(), (std::vector<std::string>{"UPD HPAP", "UPD MBAP"}));
  EXPECT_EQ(rep.log, "Upgrading firmware for Q773x\r\nHost Application upgrade...successful\r\n"
                     "Requires Reboot...successful\r\nDetecting instrument again...successful\r\n"
                     "Motherboard upgrade...successful\r\n");
  EXPECT_EQ(visa.matching("write DIAG:UPD:STARt").size(), 2u);
  EXPECT_EQ(visa.matching("write DIAG:HW:HOST:REBoot").size(), 2u);
  EXPECT_EQ(pauses, (std::vector<int>{4000, 5000, 5000, 4000}));
  EXPECT_EQ(rep.boxes[0], "warning|This MB upgrade requires Host Upgrade.\nInstrument saved state(s) will be erased.\nDo you want to proceed?");
}

TEST_F(Sequence, MeterThatDoesNotComeBackAfterTheHostRestartStops) {
  select({MBAP});
  seq.resource = "GPIB0::13::INSTR";
  rep.answers = {true, true};
  visa.once["*IDN?\n"] = {"Quantrel Technologies,Q7732A,1,2\n"};
  visa.replies.erase("*IDN?\n");
  EXPECT_FALSE(seq.run());
  EXPECT_EQ(visa.matching("write *IDN?").size(), 31u);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 2000), 30);
  EXPECT_EQ(rep.boxes.back(), "error|Error|Unable to find Q773x instrument.\nPlease make sure your\ninstrument is connected.");
  EXPECT_TRUE(visa.matching("write DIAG:UPD:INIT? MBAP").empty());
}

}  // namespace
