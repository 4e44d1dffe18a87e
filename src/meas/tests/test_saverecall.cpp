// The saved-state registers: the directory file (layout, checksum, refused files), names and
// flags, memory figures, and saving and recalling states through the real instrument manager,
// with the reset engine's channel steps recorded by test stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/diag/sysdiag.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/tests/fake_reset.h"
#include "src/meas/tests/meas_env.h"

namespace {

// The cable-length indicator requests the front-panel callback made of the display since the
// last look.
std::vector<int> takeCableIndicatorRequests() {
  // Calls under other names come out of the recorder with the wanted ones and are dropped here, so
  // a test that needs several kinds of display call must take the list itself.
  std::vector<int> out;
  for (const DisplayCall& c : displayDouble_takeCalls())
    if (c.name == "cableLengthSelected") out.push_back(c.a);
  return out;
}

using Bytes = std::vector<uint8_t>;
// The refresh hook is a plain function pointer with no argument, so the count has to live at file
// level. The test that installs the hook sets it to 0 first.
int measConfigRefreshes = 0;
void countMeasConfigRefresh() { ++measConfigRefreshes; }

// Reads the instrument's error queue until it answers number 0 and returns entries such as
// "-320,Storage fault". Reading removes the entries, so tests also call this just to discard
// reports they do not care about.
std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  // The bound of 40 reads keeps a queue that never reports empty from hanging the test.
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    // One byte less than the buffer is offered, so the zeroed last byte ends the text however long
    // the message is.
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

std::filesystem::path stateDir() { return std::filesystem::path(platformDataDir()) / "tffs" / "save" / "state"; }
std::filesystem::path directoryFile() { return stateDir() / "StateConfiguration"; }
// File names have two digits: register 3 is "03", register 15 is "15".
std::filesystem::path registerFile(int reg) {
  char name[8];
  std::snprintf(name, sizeof name, "%02d", reg);
  return stateDir() / name;
}
// A file that cannot be opened gives an empty vector, so a comparison with expected contents fails
// instead of throwing.
Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeFile(const std::filesystem::path& p, const Bytes& bytes) {
  // An output stream does not create folders, and the store's folder may not exist yet when a test
  // plants a file.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A directory file as the format defines it, independently of the code under test.
Bytes directoryImage(const std::string& revision, const Bytes& entries) {
  // The checksum is the 16-bit sum of the revision and entry bytes, wrapping at 65536, then
  // inverted. For the revision "A" (0x41) and no entries the sum is 0x0041, the inverse 0xFFBE,
  // and the file starts FF BE.
  uint16_t sum = 0;
  for (char c : revision) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  for (uint8_t b : entries) sum = static_cast<uint16_t>(sum + b);
  sum = static_cast<uint16_t>(~sum);
  // Nothing separates the parts: two checksum bytes, high byte first, then the revision without a
  // terminator, then the entries. With "A2.06.01" and 320 entry bytes the file has 330 bytes and
  // the entries start at offset 10.
  Bytes out(2 + revision.size() + entries.size());
  out[0] = static_cast<uint8_t>(sum >> 8);
  out[1] = static_cast<uint8_t>(sum);
  std::copy(revision.begin(), revision.end(), out.begin() + 2);
  std::copy(entries.begin(), entries.end(), out.begin() + 2 + static_cast<long>(revision.size()));
  return out;
}
// Entries with names "R0".."R19", the even ones used.
Bytes sampleEntries() {
  // 20 registers of 16 bytes: the name in bytes 0 to 14, the used flag in byte 15.
  Bytes e(320, 0);
  for (int r = 0; r < 20; ++r) {
    // The size 15 lets snprintf write 14 characters and the terminator at most, so it cannot reach
    // the flag byte.
    std::snprintf(reinterpret_cast<char*>(&e[r * 16]), 15, "R%d", r);
    e[r * 16 + 15] = r % 2 == 0 ? 1 : 0;
  }
  return e;
}

// A full 15-character name still ends in a zero, because the buffer has 16 bytes and starts
// cleared.
std::string nameOf(SaveRecall& s, int16_t reg) {
  char buffer[16] = {};
  s.getName(reg, buffer);
  return buffer;
}

// Each test gets an emptied store and its own SaveRecall built on it, while the instrument state
// belongs to the whole suite. SetUp therefore writes the address, language and frequency afresh; a
// test that changes other state has to put it back itself.
class SaveRecallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { measTestEnvironment(false); }
  void SetUp() override {
    wipeSave();
    SavRcl::RestoreDirs();
    writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 13);
    writeEnum(IST_lang_mode, 0, 0);
    writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
    // Old errors and recorded reset calls are discarded before the store is built, so whatever its
    // constructor reports is still there for the test to see.
    takeErrors();
    fakeReset_takeCalls();
    s = new SaveRecall(fakeReset_steps());
  }
  void TearDown() override {
    delete s;
    s = nullptr;
    // Some tests switch the language to 1; it goes back to 0 even when an assertion ended the test
    // early.
    writeEnum(IST_lang_mode, 0, 0);
  }
  SaveRecall* s = nullptr;
};

// The directory images in this file spell the same revision out. When the firmware's version text
// changes, this test tells that cause apart from a fault in the file format.
TEST_F(SaveRecallTest, RevisionTextIsTheFirmwares) {
  char revision[32] = {};
  version_getVersion(revision);
  EXPECT_STREQ(revision, "A2.06.01");
}

TEST_F(SaveRecallTest, MissingDirectoryGivesTheDefaultsWithoutAReportOrAFile) {
  for (int16_t r = 0; r < 11; ++r) {
    EXPECT_EQ(nameOf(*s, r), "State" + std::to_string(r));
    EXPECT_EQ(s->isUsed(r), 0);
  }
  // Register 19 is the last entry of the directory, beyond the eleven that the loop covers.
  EXPECT_EQ(s->isUsed(19), 0);
  EXPECT_TRUE(takeErrors().empty());
  EXPECT_FALSE(std::filesystem::exists(directoryFile()));
}

// The expected file is assembled byte by byte from the format, so a mistake shared by the store's
// writer and reader would still show.
TEST_F(SaveRecallTest, DirectoryFileHasTheLayoutAndReadsBack) {
  ASSERT_EQ(s->changeName(3, "MYSTATE"), 0);
  ASSERT_EQ(s->saveState(2), hap_OK);

  Bytes entries(320, 0);
  for (int r = 0; r < 20; ++r) std::snprintf(reinterpret_cast<char*>(&entries[r * 16]), 15, "State%d", r);
  // The whole name field is cleared before the new name goes in, because the comparison covers the
  // bytes behind the name too and they must be zero.
  std::memset(&entries[3 * 16], 0, 15);
  std::memcpy(&entries[3 * 16], "MYSTATE", 7);
  // The flag of register 2 is at entry offset 47, directly before the name of register 3 at 48.
  entries[2 * 16 + 15] = 1;
  EXPECT_EQ(readFile(directoryFile()), directoryImage("A2.06.01", entries));

  // A second store on the same files acts as a restart: it knows nothing but what the first one
  // wrote.
  SaveRecall again(fakeReset_steps());
  EXPECT_EQ(nameOf(again, 3), "MYSTATE");
  EXPECT_EQ(again.isUsed(2), 1);
  EXPECT_EQ(again.isUsed(3), 0);
  EXPECT_TRUE(takeErrors().empty());
}

TEST_F(SaveRecallTest, RefusedDirectoryFilesGiveTheDefaultsAndAConfigurationMemoryReport) {
  const Bytes good = directoryImage("A2.06.01", sampleEntries());
  Bytes flipped = good;
  // Offset 91 is the second character of entry 5: '5' becomes '4', so the entry still looks like a
  // proper name and the checksum has to catch it.
  flipped[2 + 8 + 5 * 16 + 1] ^= 0x01;
  Bytes badSum = good;
  badSum[0] ^= 0x80;
  // This image and the next carry correct checksums for their own contents, so the revision is the
  // only ground for refusing them.
  const Bytes otherRevision = directoryImage("A2.06.02", sampleEntries());
  const Bytes shorterRevision = directoryImage("A2.6.1", sampleEntries());
  // The dropped byte is register 19's flag, which is 0 as for every odd register here. The sum of
  // the remaining bytes still matches the stored checksum, so the missing length has to be
  // noticed.
  const Bytes truncated(good.begin(), good.end() - 1);
  // A file that ends after the checksum is reported as a wrong version, not as a storage fault: a
  // missing revision counts as a different one.
  const Bytes onlyTheSum(good.begin(), good.begin() + 2);
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"a flipped directory byte", flipped, "-315,Configuration memory lost;storage fault"},
      {"a flipped checksum bit", badSum, "-315,Configuration memory lost;storage fault"},
      {"another revision", otherRevision, "-315,Configuration memory lost;saved state version is not supported"},
      {"a shorter revision", shorterRevision, "-315,Configuration memory lost;saved state version is not supported"},
      {"a truncated directory", truncated, "-315,Configuration memory lost;storage fault"},
      {"no revision at all", onlyTheSum, "-315,Configuration memory lost;saved state version is not supported"},
  };
  {
    // The undamaged image is loaded first. Without this step the refusals below could just as well
    // come from an image that was built wrongly.
    writeFile(directoryFile(), good);
    SaveRecall loaded(fakeReset_steps());
    EXPECT_EQ(nameOf(loaded, 4), "R4");
    EXPECT_EQ(loaded.isUsed(4), 1);
    EXPECT_TRUE(takeErrors().empty()) << "the well-formed file is taken";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(directoryFile(), c.file);
    SaveRecall loaded(fakeReset_steps());
    EXPECT_EQ(takeErrors(), std::vector<std::string>{c.error});
    for (int16_t r = 0; r < 11; ++r) {
      EXPECT_EQ(nameOf(loaded, r), "State" + std::to_string(r));
      EXPECT_EQ(loaded.isUsed(r), 0);
    }
    EXPECT_EQ(readFile(directoryFile()), c.file) << "the file is not rewritten at start-up";
  }
}

// Unlike the start-up cases, the store here already holds entries when the bad file is read. The
// file must be checked completely before any of it replaces the directory in memory.
TEST_F(SaveRecallTest, RefusedFileLeavesTheDirectoryInMemoryAsItWas) {
  ASSERT_EQ(s->changeName(1, "KEEP"), 0);
  s->saveState(1);
  takeErrors();
  Bytes bad = directoryImage("A2.06.01", sampleEntries());
  bad[2 + 8 + 1 * 16] ^= 0x20;   // "R1" -> "r1": the stored checksum no longer matches
  writeFile(directoryFile(), bad);
  EXPECT_FALSE(s->Recall(SaveRecall::stateCfgName));
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"-315,Configuration memory lost;storage fault"});
  EXPECT_EQ(nameOf(*s, 1), "KEEP");
  EXPECT_EQ(s->isUsed(1), 1);
  // The planted file calls this register "R0", so a partly copied directory would show here.
  EXPECT_EQ(nameOf(*s, 0), "State0");
}

TEST_F(SaveRecallTest, AfterASecureEraseTheDirectoryIsTheDefaultAgain) {
  ASSERT_EQ(s->changeName(6, "GONE"), 0);
  s->saveState(6);
  // Taken after a save, when the register size is known; the figure is compared again once the
  // erase is over.
  const uint16_t available = s->getMemoryAvailable();
  saveRecall_afterSecureErase();   // before the store exists: nothing
  // The erase hook works through this global, which here only borrows the fixture's object. It
  // must be null again before TearDown deletes that object.
  saveRecall = s;
  wipeSave();   // what the erase leaves
  saveRecall_afterSecureErase();
  saveRecall = nullptr;
  EXPECT_EQ(nameOf(*s, 6), "State6");
  EXPECT_EQ(s->isUsed(6), 0);
  EXPECT_EQ(s->getMemoryAvailable(), available) << "the register size stays";
  EXPECT_TRUE(takeErrors().empty());
}

// changeName answers 0 when the name is taken over and -1 when registers 0 to 10 already hold it,
// the register's own entry included.
TEST_F(SaveRecallTest, NameRules) {
  EXPECT_EQ(s->changeName(4, "State2"), -1) << "another register's name";
  EXPECT_EQ(s->changeName(4, "State4"), -1) << "its own name";
  EXPECT_EQ(nameOf(*s, 4), "State4");
  EXPECT_EQ(s->changeName(4, "State12"), 0) << "registers 11 to 19 are not compared";
  EXPECT_EQ(nameOf(*s, 4), "State12");

  EXPECT_EQ(s->changeName(5, "ABCDEFGHIJKLMNOPQRST"), 0);
  EXPECT_EQ(nameOf(*s, 5), "ABCDEFGHIJKLMNO") << "cut to 15 characters";
  EXPECT_EQ(nameOf(*s, 6), "State6") << "the neighbour's entry is untouched";
  // The comparison uses the name as it would be stored: without "xyz" it equals the name register
  // 5 has just received.
  EXPECT_EQ(s->changeName(7, "ABCDEFGHIJKLMNOxyz"), -1) << "the same 15 characters";
  SaveRecall again(fakeReset_steps());
  EXPECT_EQ(nameOf(again, 5), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(again.isUsed(5), 0) << "a 15-character name does not run into the used flag";

  int16_t reg = -1;
  // The two lookups answer differently: getRegisterNumber gives 0 for found and -1 for not found,
  // isRegisterName gives 1 and 0.
  EXPECT_EQ(s->getRegisterNumber("State12", &reg), 0);
  EXPECT_EQ(reg, 4);
  EXPECT_EQ(s->getRegisterNumber("state3", &reg), -1) << "case-sensitive";
  EXPECT_EQ(s->isRegisterName("State3", &reg), 1);
  EXPECT_EQ(reg, 3);
  EXPECT_EQ(s->isRegisterName("State15", &reg), 0) << "register 15 is never found";
}

TEST_F(SaveRecallTest, UsedFreeAndMemoryFigures) {
  EXPECT_EQ(s->getSize(0), 0) << "free";
  EXPECT_EQ(s->getMemoryUsed(), 0);
  s->saveState(3);
  s->saveState(7);
  // The size comes from the packed state and not from the register number, so every used register
  // among these has the same size and a free one has 0.
  const uint16_t reg = s->getSize(3);
  ASSERT_GT(reg, 1000) << "the packed state region";
  EXPECT_EQ(s->getSize(7), reg);
  EXPECT_EQ(s->getSize(4), 0);
  // Eleven state images pass 32767 bytes: the figure is unsigned.
  EXPECT_EQ(s->getMemoryAvailable(), reg * 11);
  // Two registers are used, yet the available figure above still counts all eleven: it is the
  // total capacity and does not shrink as registers fill.
  EXPECT_EQ(s->getMemoryUsed(), reg * 2);

  writeEnum(IST_lang_mode, 0, 1);
  s->saveState(15);
  EXPECT_EQ(s->isUsed(15), 1);
  EXPECT_EQ(s->getMemoryUsed(), reg * 2) << "only registers 0 to 10 count";

  // Clearing resets the flag in the directory and writes the directory out, which the freshly
  // built store below confirms.
  s->clearRegister(3);
  EXPECT_EQ(s->isUsed(3), 0);
  EXPECT_TRUE(std::filesystem::exists(registerFile(3))) << "the register file stays";
  SaveRecall again(fakeReset_steps());
  EXPECT_EQ(again.isUsed(3), 0);
  EXPECT_EQ(again.isUsed(7), 1);
  EXPECT_EQ(again.isUsed(15), 1);
  EXPECT_TRUE(takeErrors().empty());
}

// Save, change, recall: the saved setting comes back, or, when the register's file has gone,
// the state stays; either way the GPIB address and the command language are kept and the
// measurement is stopped and restarted around it.
TEST_F(SaveRecallTest, RecallRestoresTheSavedStateAndKeepsAddressAndLanguage) {
  // Without its file the recall still answers hap_OK: the loss appears only in the error queue,
  // and the frequency stays at the 1e6 set after the save.
  struct Case {
    const char* what;
    bool removeFile;
    double frequency;
    std::vector<std::string> errors;
  } cases[] = {
      {"the register file", false, 2.5e9, {}},
      {"no register file", true, 1e6, {"-314,Save/recall memory lost;storage fault"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeState<double>(IST_conf_frequency, 0, nox_F64, 2.5e9);
    writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 7);
    writeEnum(IST_lang_mode, 0, 0);
    ASSERT_EQ(s->saveState(1), hap_OK);
    EXPECT_TRUE(std::filesystem::exists(registerFile(1)));
    EXPECT_TRUE(fakeReset_takeCalls().empty()) << "a save does not stop the measurement";
    if (c.removeFile) std::filesystem::remove(registerFile(1));

    // All three settings now differ from the saved ones (2.5e9, address 7, language 0), so the
    // checks below can tell a restored value from a kept one.
    writeState<double>(IST_conf_frequency, 0, nox_F64, 1e6);
    writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 22);
    writeEnum(IST_lang_mode, 0, 1);
    EXPECT_EQ(s->recallState(1), hap_OK);
    EXPECT_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0), c.frequency);
    EXPECT_EQ(readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0), 22);
    EXPECT_EQ(readEnum(IST_lang_mode, 0), 1);
    // The order matters: the measurement stops before the state is replaced and restarts last. The
    // sequence is the same when the register file is gone.
    EXPECT_EQ(fakeReset_takeCalls(), (std::vector<std::string>{"stop 2", "objects 2", "restart 2"}));
    EXPECT_EQ(takeErrors(), c.errors);
  }
}

// The last modes start as the opposite of the sensor modes on both channels. The recall then
// yields 1 and 0, which can only come from the sensor modes at the time of the save.
TEST_F(SaveRecallTest, SavedImageCarriesTheSensorModesInTheLastPellinModes) {
  writeEnum(IST_sense_sensorMode, 0, 1);
  writeEnum(IST_sense_sensorMode, 1, 0);
  writeEnum(IST_sense_lastPellinMode, 0, 0);
  writeEnum(IST_sense_lastPellinMode, 1, 1);
  s->saveState(2);
  EXPECT_EQ(readEnum(IST_sense_lastPellinMode, 0), 0) << "put back after the save";
  EXPECT_EQ(readEnum(IST_sense_lastPellinMode, 1), 1);
  s->recallState(2);
  EXPECT_EQ(readEnum(IST_sense_lastPellinMode, 0), 1);
  EXPECT_EQ(readEnum(IST_sense_lastPellinMode, 1), 0);
  // SetUp does not touch these settings, so the test writes them back for the ones that follow.
  writeEnum(IST_sense_sensorMode, 0, 0);
  writeEnum(IST_sense_lastPellinMode, 0, 1);
  writeEnum(IST_sense_lastPellinMode, 1, 1);
}

TEST_F(SaveRecallTest, RecalledCableOptionIsAppliedOnlyWhenItChanged) {
  writeEnum(IST_sensorLongCableOption, 0, 1);
  s->saveState(3);
  // Discards display requests made before the recall, which would otherwise be counted against it.
  takeCableIndicatorRequests();
  s->recallState(3);
  EXPECT_TRUE(takeCableIndicatorRequests().empty()) << "the same option";
  // With the live option at 0 and the saved one at 1 the recall is a real change, so exactly one
  // request is expected.
  writeEnum(IST_sensorLongCableOption, 0, 0);
  s->recallState(3);
  EXPECT_EQ(readEnum(IST_sensorLongCableOption, 0), 1);
  EXPECT_EQ(takeCableIndicatorRequests(), std::vector<int>{1}) << "the long-cable indicator goes on";
  writeEnum(IST_sensorLongCableOption, 0, 0);
}

TEST_F(SaveRecallTest, RecallRefreshesTheMeasConfigScreenOnlyAfterARecall) {
  s->saveState(4);
  s->recallState(4);   // without a screen manager nothing is refreshed, and nothing fails
  saveRecall_measConfigRefresh = countMeasConfigRefresh;
  measConfigRefreshes = 0;
  EXPECT_EQ(s->recallState(4), hap_OK);
  EXPECT_EQ(measConfigRefreshes, 1);
  EXPECT_EQ(s->recallState(6), HAP_SETTINGS_CONFLICT);
  EXPECT_EQ(measConfigRefreshes, 1) << "a free register recalls nothing";
  // The hook is a global that outlives the test, so it is taken out again.
  saveRecall_measConfigRefresh = nullptr;
  takeErrors();
}

TEST_F(SaveRecallTest, RecallOfAFreeRegisterIsASettingsConflictAndTouchesNothing) {
  // An address other than SetUp's 13, so falling back to that value would show as well.
  writeState<int32_t>(IST_qxibAddress, 0, nox_I32, 9);
  EXPECT_EQ(s->recallState(2), HAP_SETTINGS_CONFLICT);
  EXPECT_TRUE(fakeReset_takeCalls().empty());
  EXPECT_EQ(readState<int32_t>(IST_qxibAddress, 0, nox_I32, 0), 9);
  EXPECT_TRUE(takeErrors().empty()) << "the caller reports the code";
}

TEST_F(SaveRecallTest, AFailedRegisterWriteReportsAStorageFaultAndAnswersOK) {
  // A folder under the register's name makes opening the file fail whatever rights the test runs
  // with.
  std::filesystem::create_directories(registerFile(5));   // the file cannot be opened for writing
  EXPECT_EQ(s->saveState(5), hap_OK);
  const std::vector<std::string> errors = takeErrors();
  // The entry is searched for instead of comparing the whole list, because the failed write may
  // queue further reports beside it.
  EXPECT_NE(std::find(errors.begin(), errors.end(), "-320,Storage fault;State5"), errors.end());
  EXPECT_EQ(s->isUsed(5), 1) << "used from the moment it was marked";
  // The directory itself could be written, so the flag survives a restart although the register
  // has no usable file.
  SaveRecall again(fakeReset_steps());
  EXPECT_EQ(again.isUsed(5), 1);
}

TEST_F(SaveRecallTest, AFailedDirectoryWriteReportsAStorageFaultAndKeepsTheChange) {
  // This time the directory file is blocked. Its report carries no register name, unlike that of a
  // failed register write.
  std::filesystem::create_directories(directoryFile());
  EXPECT_EQ(s->changeName(2, "NEW"), 0);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"-320,Storage fault"});
  EXPECT_EQ(nameOf(*s, 2), "NEW");
  // Each change tries to write the directory again, so each failed attempt brings its own report.
  s->clearRegister(2);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"-320,Storage fault"});
}

// Register 0 is not on the page, so rows run one behind registers: row 0 shows register 1 and row
// 9 register 10. Names get one space on each side unless they have them already.
TEST_F(SaveRecallTest, RegisterScreenListsRegistersOneToTenAndFollowsTheCursor) {
  s->saveState(2);
  ASSERT_EQ(s->changeName(10, " Spaced "), 0);
  s->initDisplay();
  // A reference to the store's own page, so the checks below see each cursor move without fetching
  // it again.
  const SaveRecall::Page& p = s->page();
  EXPECT_TRUE(p.shown);
  EXPECT_EQ(s->GetScreenFilePt(), 1);
  EXPECT_STREQ(p.name[0], " State1 ");
  EXPECT_STREQ(p.state[0], "Available");
  EXPECT_STREQ(p.state[1], "Used");
  EXPECT_STREQ(p.name[9], " Spaced ") << "spaces it already has are not doubled";
  EXPECT_EQ(p.invertedRow, 0);

  struct Step {
    int key;
    int cursor;
  } steps[] = {{SaveRecall::KEY_UP, 1}, {SaveRecall::KEY_DOWN, 2}, {0x41, 2}, {SaveRecall::KEY_UP, 1}};
  for (const Step& st : steps) {
    s->moveCursor(st.key);
    EXPECT_EQ(s->GetScreenFilePt(), st.cursor) << st.key;
    EXPECT_EQ(p.invertedRow, st.cursor - 1);
  }
  // Nine steps down reach register 10 from register 1; the other three push against the end.
  for (int i = 0; i < 12; ++i) s->moveCursor(SaveRecall::KEY_DOWN);
  EXPECT_EQ(s->GetScreenFilePt(), 10) << "stops on register 10";

  s->allDone();
  EXPECT_FALSE(p.shown);
  EXPECT_EQ(p.invertedRow, -1);
}

// The screen edits through the state: editFileName puts the cursor register's name into
// IST_editFileName, and editFileNameDone takes the text back, answering 1 for accepted and 0 for
// refused. Unlike changeName it accepts the unchanged name, so that leaving the editor without
// typing succeeds.
TEST_F(SaveRecallTest, ScreenRenameAcceptsItsOwnNameRefusesAnothersAndCutsTo15) {
  s->initDisplay();
  s->moveCursor(SaveRecall::KEY_DOWN);   // register 2
  s->editFileName();
  char edited[32] = {};
  istateHandle->lockedGet(istateHandle, IST_editFileName, edited, 0, nox_STRING);
  EXPECT_STREQ(edited, "State2");
  EXPECT_EQ(s->editFileNameDone(), 1) << "its own name";

  // Writing the state setting directly takes the place of typing on the front panel.
  istateHandle->lockedSet(istateHandle, IST_editFileName, "State0", 0, nox_STRING);
  EXPECT_EQ(s->editFileNameDone(), 0) << "register 0's name, though the screen never shows it";
  EXPECT_EQ(nameOf(*s, 2), "State2");

  istateHandle->lockedSet(istateHandle, IST_editFileName, "A_NAME_OF_24_CHARACTERS_", 0, nox_STRING);
  EXPECT_EQ(s->editFileNameDone(), 1);
  EXPECT_EQ(nameOf(*s, 2), "A_NAME_OF_24_CH");
  SaveRecall again(fakeReset_steps());
  EXPECT_EQ(nameOf(again, 2), "A_NAME_OF_24_CH");
  s->allDone();
}

}  // namespace
