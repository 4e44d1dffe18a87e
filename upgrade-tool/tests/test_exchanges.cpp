// The VISA exchanges against a recording stand-in of the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_visa.h"
#include "upgrade-tool/exchanges.h"

namespace {

const std::string kRes = "TCPIP0::10.1.2.3::INSTR";

struct Exchanges : ::testing::Test {
  FakeVisa visa;
  std::string out, err;
  std::vector<int> pauses;
  VisaExchanges x{visa, [this](const std::string& s) { out += s; }, [this](const std::string& s) { err += s; },
                  [this](int ms) {
                    pauses.push_back(ms);
                    visa.calls.push_back("pause " + std::to_string(ms));
                  }};
  std::filesystem::path file;

  void SetUp() override { answerAsMeter(visa); }
  void TearDown() override {
    if (!file.empty()) std::filesystem::remove(file);
  }
  std::string image(size_t size) {
    file = std::filesystem::temp_directory_path() /
           ("quillport-image-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::ofstream f(file, std::ios::binary);
    for (size_t i = 0; i < size; ++i) f.put(static_cast<char>(i * 7 + 3));
    return file.string();
  }
};

struct IdnCase {
  const char* reply;
  bool ok;
  bool dual;
  const char *model, *family, *product;
};

const IdnCase kIdn[] = {
    {"Quantrel Technologies,Q7732A,123,A2.06.01\n", true, true, "Q7732", "Q773x", "Q7732"},
    {"Morvane Technologies,Q7732,1,2\n", true, true, "Q7732", "Q773x", "Q7732"},
    {"Quantrel Technologies,Q7731A,1,2\n", true, false, "Q7731", "Q773x", "Q7732"},
    {"Morvane Technologies,Q7731\n", true, false, "Q7731", "Q773x", "Q7732"},
    {"Quantrel Technologies,Q5540,1,2\n", true, true, "Q5540", "Q554x", "Q5540"},
    {"Quantrel Technologies,Q5541,1,2\n", false, false, "", "", ""},
    {"quantrel technologies,Q7732\n", false, false, "", "", ""},
    {"Other Maker,Q7732\n", false, false, "", "", ""},
    {"Quantrel Technologies,Q773\n", false, false, "", "", ""},
};

TEST_F(Exchanges, IdentityRepliesGiveTheNamesOrFail) {
  for (const IdnCase& c : kIdn) {
    SCOPED_TRACE(c.reply);
    visa.replies["*IDN?\n"] = c.reply;
    std::string reply;
    Identity id;
    EXPECT_EQ(x.identityCheck(kRes, reply, id), c.ok);
    EXPECT_EQ(reply, c.reply);
    if (c.ok) {
      EXPECT_EQ(id.dual, c.dual);
      EXPECT_EQ(id.model, c.model);
      EXPECT_EQ(id.family, c.family);
      EXPECT_EQ(id.product, c.product);
    }
  }
}

TEST_F(Exchanges, IdentityCheckIsOneLockedConnection) {
  std::string reply;
  Identity id;
  ASSERT_TRUE(x.identityCheck(kRes, reply, id));
  const std::vector<std::string> expected = {
      "openDefaultRM", "open " + kRes + " 0 0", "lock 1 0", "set TMO_VALUE 2000", "get INTF_TYPE",
      "set TERMCHAR_EN 1", "write *IDN?\n", "read 255", "unlock", "close vi", "close rm"};
  EXPECT_EQ(visa.calls, expected);
}

TEST_F(Exchanges, TerminationCharacterOnlyOnTcpip) {
  visa.intf = 1;  // GPIB
  std::string reply;
  Identity id;
  visa.replies["*IDN?\n"] = "Quantrel Technologies,Q7732A,1,2\n";
  x.identityCheck(kRes, reply, id);
  EXPECT_TRUE(visa.matching("set TERMCHAR_EN").empty());
}

TEST_F(Exchanges, LockedResourceFailsAtOnceWithoutWriting) {
  visa.lockStatus = VI_ERROR_TMO;
  std::string reply;
  Identity id;
  EXPECT_FALSE(x.identityCheck(kRes, reply, id));
  EXPECT_EQ(err, "update: Device locked by another process.\n");
  EXPECT_TRUE(visa.writes().empty());
  EXPECT_EQ(visa.calls.back(), "close rm");
}

TEST_F(Exchanges, OpenAndLockFailuresPrintTheStatusLine) {
  visa.openStatus = VI_ERROR_RSRC_NFOUND;
  EXPECT_EQ(x.transferImage(kRes, "HPAP", image(10), false), 1);
  EXPECT_EQ(err, "update: viOpen failed\nVISA error: " + std::to_string(VI_ERROR_RSRC_NFOUND) + " - status " +
                     std::to_string(VI_ERROR_RSRC_NFOUND) + "\n");
  visa.openStatus = VI_SUCCESS;
  visa.lockStatus = VI_ERROR_IO;
  err.clear();
  EXPECT_FALSE(x.startUpdate(kRes, false));
  EXPECT_EQ(err.rfind("update: viLock failed\nVISA error: ", 0), 0u) << err;
  EXPECT_TRUE(visa.writes().empty());
}

TEST_F(Exchanges, BoardRevisionsAskBoardBOnlyWhenDual) {
  visa.replies["DIAG:HW:DAP:REV?\n"] = "1\n";
  visa.replies["DIAG2:HW:DAP:REV?\n"] = "0\n";
  int a = 5, b = 5;
  EXPECT_TRUE(x.boardRevisions(kRes, false, a, b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(visa.writes(), std::vector<std::string>{"write DIAG:HW:DAP:REV?\n"});
  EXPECT_TRUE(x.boardRevisions(kRes, true, a, b));
  EXPECT_EQ(b, 0);
  EXPECT_EQ(visa.writes().back(), "write DIAG2:HW:DAP:REV?\n");
}

TEST_F(Exchanges, BoardRevisionThatIsNoNumberReadsZeroAndFails) {
  visa.replies["DIAG:HW:DAP:REV?\n"] = "1\n";
  visa.replies["DIAG2:HW:DAP:REV?\n"] = "HARDWARE NOT PRESENT\n";
  int a = 3, b = 3;
  EXPECT_FALSE(x.boardRevisions(kRes, true, a, b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(err, "update: illegal board revision reported 'HARDWARE NOT PRESENT\n'\n");
  visa.replies.erase("DIAG:HW:DAP:REV?\n");  // no answer: a time-out leaves the revision
  a = 7;
  err.clear();
  EXPECT_FALSE(x.boardRevisions(kRes, true, a, b));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(err, "Command timed out!\n");
}

TEST_F(Exchanges, UpdateStartAndEndTextsGoOutWhole) {
  EXPECT_TRUE(x.startUpdate(kRes, true));
  x.endUpdate(kRes, true);
  EXPECT_TRUE(x.startUpdate(kRes, false));
  x.endUpdate(kRes, false);
  const std::vector<std::string> expected = {
      "write *cls\n", "write DIAG:UPD2:STARt\n", "write :SYST:ERR?\n", "write DIAG:UPD2:END\n",
      "write *cls\n", "write DIAG:UPD:STARt\n",  "write :SYST:ERR?\n", "write DIAG:UPD:END\n"};
  EXPECT_EQ(visa.writes(), expected);
  // Start waits up to 120 s with the termination character; end sets neither.
  EXPECT_EQ(visa.matching("set ").size(), 4u);
  EXPECT_EQ(visa.matching("set TMO_VALUE 120000").size(), 2u);
}

TEST_F(Exchanges, StartDrainsEveryQueuedError) {
  visa.once[":SYST:ERR?\n"] = {"-113,\"Undefined header\"\n", "-222,\"Data out of range\"\n"};
  EXPECT_TRUE(x.startUpdate(kRes, false));
  EXPECT_EQ(err, "update: SCPI error - -113,\"Undefined header\"\nupdate: SCPI error - -222,\"Data out of range\"\n");
  EXPECT_EQ(visa.matching("write :SYST:ERR?").size(), 3u);
}

TEST_F(Exchanges, RebootPausesFourSecondsBeforeTheCommand) {
  x.reboot(kRes);
  const std::vector<std::string> expected = {"openDefaultRM", "open " + kRes + " 0 0", "lock 1 0", "pause 4000",
                                             "write DIAG:HW:HOST:REBoot\n", "unlock", "close vi", "close rm"};
  EXPECT_EQ(visa.calls, expected);
}

TEST_F(Exchanges, ImageGoesAsOneBlockInPiecesOf4096) {
  std::string path = image(1234567);
  ASSERT_EQ(x.transferImage(kRes, "D1BRM2", path, true), 0) << err;
  const std::vector<std::string> texts = {"write DIAG:SCPI:DEBUG ON\n", "write *cls\n",
                                          "write DIAG:UPD2:SSIZ? D1BRM2\n",
                                          "write DIAG:UPD2:INIT? D1BRM2,1234567,1234567\n",
                                          "write :SYST:ERR?\n",
                                          "write \n",
                                          "write :SYST:ERR?\n",
                                          "write DIAG:UPD2:DONE\n"};
  EXPECT_EQ(visa.writes(), texts);
  // The second form's header is one character longer than the plain form's 24.
  ASSERT_EQ(visa.pieceSizes.size(), 302u);
  EXPECT_EQ(visa.pieceSizes[301], 1696u);
  EXPECT_EQ(visa.block.substr(0, 25), "DIAG:UPD2:BLOC? #71234567");
  std::ifstream f(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(visa.block.substr(25), data);
  // The end indicator is off for the pieces and on for the newline.
  auto it = std::find(visa.calls.begin(), visa.calls.end(), "set SEND_END_EN 0");
  ASSERT_NE(it, visa.calls.end());
  EXPECT_EQ(*(it + 1), "piece 4096");
  auto on = std::find(visa.calls.begin(), visa.calls.end(), "set SEND_END_EN 1");
  ASSERT_NE(on, visa.calls.end());
  EXPECT_EQ(*(on - 1), "piece 1696");
  EXPECT_EQ(*(on + 1), "write \n");
  EXPECT_EQ(out, "Sending file, please wait.\nBytes sent = 1234592.\nProgramming flash, please wait.\n");
  // The INIT? waits up to 120 s.
  auto tmo = std::find(visa.calls.begin(), visa.calls.end(), "set TMO_VALUE 120000");
  auto init = std::find(visa.calls.begin(), visa.calls.end(), "write DIAG:UPD2:INIT? D1BRM2,1234567,1234567\n");
  EXPECT_LT(tmo, init);
}

TEST_F(Exchanges, PlainHeaderIs24Characters) {
  ASSERT_EQ(x.transferImage(kRes, "D1BRM", image(1234567), false), 0) << err;
  EXPECT_EQ(visa.block.substr(0, 24), "DIAG:UPD:BLOC? #71234567");
  EXPECT_EQ(visa.block.size(), 24u + 1234567u);
  ASSERT_EQ(visa.pieceSizes.size(), 302u);
  for (size_t i = 0; i < 301; ++i) ASSERT_EQ(visa.pieceSizes[i], 4096u) << i;
  EXPECT_EQ(visa.pieceSizes[301], 1695u);
  auto on = std::find(visa.calls.begin(), visa.calls.end(), "set SEND_END_EN 1");
  ASSERT_NE(on, visa.calls.end());
  EXPECT_EQ(*(on + 1), "write \n");
}

TEST_F(Exchanges, InitThatNeverAnswersTimesOutAndEndsTheImage) {
  visa.replies.erase("DIAG:UPD:INIT?");
  EXPECT_EQ(x.transferImage(kRes, "HPAP", image(100), false), 1);
  EXPECT_EQ(err, "Command timed out!\n");
  EXPECT_TRUE(visa.pieceSizes.empty());
  EXPECT_EQ(visa.writes().back(), "write DIAG:UPD:DONE\n");
  EXPECT_EQ(out, "\nUpdate failed.  Please re-run the application.\n");
  EXPECT_EQ(visa.calls.back(), "close rm");
}

struct FailCase {
  const char* name;
  std::map<std::string, std::deque<std::string>> once;  // the answers given once, by text sent
  const char* err;
  bool blockSent;
};

TEST_F(Exchanges, FailuresAfterInitEndTheImageWithDone) {
  const FailCase cases[] = {
      {"init refuses", {{"DIAG:UPD:INIT?", {"-1\n"}}}, "", false},
      {"init refuses, its error still drained",
       {{"DIAG:UPD:INIT?", {"-221\n"}}, {":SYST:ERR?\n", {"-221,\"Settings conflict\"\n"}}},
       "update: SCPI error - -221,\"Settings conflict\"\n", false},
      {"init no number", {{"DIAG:UPD:INIT?", {"what\n"}}}, "update: illegal error return 'what\n'\n", false},
      {"error after init", {{":SYST:ERR?\n", {"-200,\"Execution error\"\n"}}},
       "update: SCPI error - -200,\"Execution error\"\n", false},
      {"block refused", {{"<block>\n", {"1\n"}}}, "", true},
      {"error after programming", {{":SYST:ERR?\n", {"+0,\"No error\"\n", "-300,\"Device error\"\n"}}},
       "update: SCPI error - -300,\"Device error\"\n", true},
  };
  std::string path = image(5000);
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    visa.calls.clear();
    visa.pieceSizes.clear();
    visa.once = c.once;
    err.clear();
    out.clear();
    EXPECT_EQ(x.transferImage(kRes, "HPAP", path, false), 1);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(!visa.pieceSizes.empty(), c.blockSent);
    EXPECT_EQ(visa.writes().back(), "write DIAG:UPD:DONE\n");
    EXPECT_NE(out.find("\nUpdate failed.  Please re-run the application.\n"), std::string::npos);
  }
}

TEST_F(Exchanges, UnreadableOrEmptyFileSendsNothing) {
  EXPECT_EQ(x.transferImage(kRes, "HPAP", "/nonexistent/host.bin", false), 1);
  EXPECT_EQ(err, "update: can't open file '/nonexistent/host.bin'\n");
  err.clear();
  std::string path = image(0);
  EXPECT_EQ(x.transferImage(kRes, "HPAP", path, false), 1);
  EXPECT_EQ(err, "update: file '" + path + "' length is 0\n");
  EXPECT_TRUE(visa.calls.empty());
}

TEST_F(Exchanges, SectorSizeThatIsNoNumberIsReportedAndTheImageStillGoes) {
  visa.replies["DIAG:UPD:SSIZ?"] = "none\n";
  EXPECT_EQ(x.transferImage(kRes, "FPAP", image(10), false), 0);
  EXPECT_EQ(err, "update: illegal sector size reported 'none\n'\n");
  EXPECT_EQ(visa.pieceSizes.size(), 1u);
}

}  // namespace
