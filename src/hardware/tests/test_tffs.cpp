// The flash file system volume over the platform's "/tffs" device and the simulated file-system
// flash at 0xFE000000.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "src/hardware/TFFS.h"
#include "src/hardware/tests/hostFixture.h"

namespace {

// Lines of the captured log without the task column and line ends.
std::vector<std::string> lines(const std::string& text) {
  // The first 10 characters of each line are cut off, and a line with no more than that is
  // dropped, so blank lines never reach the result. "0123456789abc\r\n" gives "abc".
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends at the end of the text; the position then moves past the
    // size and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 10) out.push_back(line.substr(10));
    at = end + 1;
  }
  return out;
}

// Gives each test a mounted, empty volume. The TFFS object is a single shared instance, so without
// the format in SetUp the files of one test would still be there in the next.
class TffsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    tffs = TFFS::Create("/tffs");
    ASSERT_TRUE(tffs->Initialize());
    ASSERT_EQ(tffs->Format(true, [](int, int) { return 0; }), OK);  // an empty volume
  }
  // Writes through the platform's file calls and not through TFFS, so the methods under test meet
  // files they did not create. The name needs its leading slash. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  static void makeFile(const char* name, const std::string& text = "data") {
    const int fd = ioOpen((std::string("/tffs") + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(ioWrite(fd, text.data(), text.size()), int(text.size()));
    ioClose(fd);
  }
  // True for files and directories alike. Any failure of GetStat counts as absent, so it also
  // gives false while the volume is not mounted.
  bool exists(const char* name) {
    struct stat st;
    return tffs->GetStat(name, &st) == OK;
  }
  TFFS* tffs = nullptr;
};

TEST_F(TffsTest, CreateReturnsTheOneInstanceWhateverTheName) {
  // SetUp already created the instance as "/tffs"; a later name is ignored, and the device name
  // stays the first one.
  EXPECT_EQ(TFFS::Create("/other"), tffs);
  std::string name;
  TFFS::Create("/other")->DevName(name);
  EXPECT_EQ(name, "/tffs");
  EXPECT_STREQ(tffs->MkFullName("/save/state"), "/tffs/save/state");
}

TEST_F(TffsTest, DeleteDirectoryRemovesEverythingBelowAndNothingBeside) {
  ASSERT_EQ(tffs->CreateDirectory("/keep"), OK);
  makeFile("/keep/file");
  ASSERT_EQ(tffs->CreateDirectory("/victim"), OK);
  ASSERT_EQ(tffs->CreateDirectory("/victim/sub"), OK);
  // A file on each level forces the deletion to empty the subdirectory before it can remove the
  // directories themselves.
  makeFile("/victim/a");
  makeFile("/victim/sub/b");
  EXPECT_EQ(tffs->DeleteDirectory("/victim"), OK);
  EXPECT_FALSE(exists("/victim"));
  // ".." of the directory and of its subdirectory were never followed.
  EXPECT_TRUE(exists("/keep/file"));
  EXPECT_TRUE(exists("/keep"));
  // A second deletion reports that the directory is gone; it does not pass as success.
  EXPECT_EQ(tffs->DeleteDirectory("/victim"), ERROR);
}

TEST_F(TffsTest, FilesDirectoriesAndRenames) {
  const int fd = tffs->CreateFile("/a", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioWrite(fd, "abc", 3), 3);
  // CreateFile hands the descriptor to the caller, who must close it; here that is done before the
  // copy reads the file.
  ioClose(fd);
  EXPECT_EQ(tffs->CopyFile("/a", "/b"), OK);
  struct stat st;
  ASSERT_EQ(tffs->GetStat("/b", &st), OK);
  EXPECT_EQ(st.st_size, 3);
  ASSERT_EQ(tffs->CreateDirectory("/dir"), OK);
  EXPECT_EQ(tffs->Rename("/b", "/dir/c"), OK);
  EXPECT_FALSE(exists("/b"));
  EXPECT_TRUE(exists("/dir/c"));
  EXPECT_EQ(tffs->Rename("/dir", "/moved"), OK);  // a directory
  EXPECT_TRUE(exists("/moved/c"));
  EXPECT_EQ(tffs->DeleteFile("/a"), OK);
  EXPECT_FALSE(exists("/a"));
  std::FILE* f = tffs->OpenFile("/moved/c", "rb");
  ASSERT_NE(f, nullptr);
  // One byte more than is read, all zero, so the three characters are terminated for the string
  // comparison.
  char text[4] = {};
  EXPECT_EQ(std::fread(text, 1, 3, f), 3u);
  std::fclose(f);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(tffs->CopyFile("/none", "/x"), ERROR);
  // Missing parents are not created along the way.
  EXPECT_EQ(tffs->CreateDirectory("/no/such/parent"), ERROR);
}

TEST_F(TffsTest, AttributesAndLabelBelongToTheVolumeUntilItIsFormatted) {
  makeFile("/f");
  unsigned char bits = 0;
  ASSERT_EQ(tffs->GetAttributes("/f", &bits), OK);
  EXPECT_EQ(bits, DOS_ATTR_ARCHIVE);  // a new file
  // Replaces the whole set and does not add to it: the archive bit seen just before is gone when
  // the attributes are read again after the rename.
  ASSERT_EQ(tffs->SetAttributes("/f", DOS_ATTR_RDONLY | DOS_ATTR_HIDDEN), OK);
  ASSERT_EQ(tffs->CreateDirectory("/d"), OK);
  ASSERT_EQ(tffs->GetAttributes("/d", &bits), OK);
  EXPECT_EQ(bits, DOS_ATTR_DIRECTORY);
  ASSERT_EQ(tffs->SetVolumeLabel("INSTRUMENT_FILES"), OK);
  // Kept across a remount; moved with a rename.
  ASSERT_TRUE(tffs->Delete());
  EXPECT_EQ(tffs->GetAttributes("/f", &bits), ERROR);  // the volume is gone meanwhile
  ASSERT_TRUE(tffs->Initialize());
  // The attributes must follow the file to its new name, so they are read under "/g" from here on.
  ASSERT_EQ(tffs->Rename("/f", "/g"), OK);
  ASSERT_EQ(tffs->GetAttributes("/g", &bits), OK);
  EXPECT_EQ(bits, DOS_ATTR_RDONLY | DOS_ATTR_HIDDEN);
  std::string label;
  ASSERT_EQ(tffs->GetVolumeLabel(label), OK);
  EXPECT_EQ(label, "INSTRUMENT_");  // 11 characters
  // A new file of the same name does not inherit them.
  ASSERT_EQ(tffs->DeleteFile("/g"), OK);
  makeFile("/g");
  ASSERT_EQ(tffs->GetAttributes("/g", &bits), OK);
  EXPECT_EQ(bits, DOS_ATTR_ARCHIVE);
  int before = 0, after = 0;
  ASSERT_EQ(tffs->GetFreeSpace(&before), OK);
  makeFile("/big", std::string(100000, 'x'));
  ASSERT_EQ(tffs->GetFreeSpace(&after), OK);
  // At least the file's size, not exactly it, since space may be given out in larger units than
  // bytes.
  EXPECT_GE(before - after, 100000);
  // An upper bound: 126 of the flash's 128 sectors of 65536 bytes, less one percent, which is
  // 8174960 bytes.
  EXPECT_LE(before, (128 - 2) * 65536 * 99 / 100);
  // A format empties everything.
  ASSERT_EQ(tffs->Format(true, [](int, int) { return 0; }), OK);
  EXPECT_FALSE(exists("/g"));
  EXPECT_FALSE(exists("/d"));
  ASSERT_EQ(tffs->GetVolumeLabel(label), OK);
  EXPECT_EQ(label, "");
}

TEST_F(TffsTest, AttribShowLogsTheSetBits) {
  makeFile("/ro");
  ASSERT_EQ(tffs_attrib("/ro", DOS_ATTR_RDONLY | DOS_ATTR_ARCHIVE), OK);
  // Starts after the file and its attributes are set, so the log holds only what tffs_attribShow
  // writes. Each bit name is followed by a space, hence the one at the end of the expected line.
  LogCapture log;
  EXPECT_EQ(tffs_attribShow("/ro"), OK);
  const std::vector<std::string> got = lines(log.text());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "tffs_attribShow() /ro: RDONLY ARCHIVE ");
  EXPECT_EQ(tffs_attribShow("/missing"), ERROR);
}

TEST_F(TffsTest, ShowInfoPrintsTheDrivesFlashThenTheVolume) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(tffs->ShowInfo(), OK);
  const std::string out = testing::internal::GetCapturedStdout();
  // The socket and MTD of the board identified the simulated flash at initialisation.
  const size_t drive = out.find("0: socket=RFA: type=0x");
  const size_t volume = out.find("device name:         /tffs\n");
  // Both positions must be real before they are compared: npos is the largest size_t, so a missing
  // volume part would otherwise pass as coming after the drive.
  ASSERT_NE(drive, std::string::npos) << out;
  ASSERT_NE(volume, std::string::npos) << out;
  EXPECT_LT(drive, volume);
  EXPECT_NE(out.find("mediaSize=0x800000\n"), std::string::npos) << out;
}

TEST_F(TffsTest, StartUpFormatReportsEveryFivePercentThenFinishes) {
  // The volume is unmounted before its backing files are changed behind its back. Both the format
  // record and the files have to go, because a volume that still has files is mounted without a
  // format.
  ASSERT_TRUE(tffs->Delete());
  // A blank flash: no valid format and nothing on it.
  std::filesystem::remove(ioDevRoot("/tffs") + ".dosfs");
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(ioDevRoot("/tffs"), ignored))
    std::filesystem::remove_all(e.path(), ignored);
  LogCapture log;
  // The status line the splash installs shows the same steps.
  static std::vector<std::string>* shown = nullptr;
  std::vector<std::string> status;
  // The lambda captures nothing and reaches the local vector through the static pointer.
  shown = &status;
  tffs_setStatusLine([](const char* text) { shown->push_back(text); });
  ASSERT_TRUE(tffs->Initialize());
  // Removed before the vector goes out of scope, or a later format would write to a vector that no
  // longer exists.
  tffs_setStatusLine(nullptr);
  std::vector<std::string> expected = {"TFFS::Format() formatting TrueFFS..."};
  std::vector<std::string> expectedStatus = {"Formatting flash..."};
  // 5 to 95 gives 19 steps. With the opening and closing messages that makes 21 entries in each
  // list; 0 and 100 percent are not reported as numbers.
  for (int p = 5; p <= 95; p += 5) {
    expected.push_back("TFFS::Format() " + std::to_string(p) + " percent complete");
    expectedStatus.push_back("Formatting flash " + std::to_string(p) + "% complete");
  }
  expected.push_back("TFFS::Format() formatting finished.");
  expectedStatus.push_back("Formatting finished");
  std::vector<std::string> got = lines(log.text());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(status, expectedStatus);
  // Formatted now: the next mount formats nothing.
  LogCapture again;
  // Called on a volume that is already mounted, without a Delete before it, and must still
  // succeed.
  ASSERT_TRUE(tffs->Initialize());
  EXPECT_TRUE(lines(again.text()).empty());
}

// The volume's format record lost while saved states and tables are on it: the start-up mounts
// the volume as it is and keeps them, no format.
TEST_F(TffsTest, StartUpKeepsTheFilesOfAVolumeWhoseFormatRecordIsLost) {
  ASSERT_EQ(tffs->CreateDirectory("/save"), 0);
  makeFile("/save/state", "saved state");
  ASSERT_TRUE(tffs->Delete());
  // Only the record is removed here; the saved file stays, and that is what has to hold back the
  // format.
  std::filesystem::remove(ioDevRoot("/tffs") + ".dosfs");
  LogCapture log;
  ASSERT_TRUE(tffs->Initialize());
  EXPECT_EQ(std::string::npos, log.text().find("TFFS::Format()")) << log.text();
  EXPECT_TRUE(exists("/save/state"));
  int free = 0;
  EXPECT_EQ(tffs->GetFreeSpace(&free), 0);
  EXPECT_GT(free, 0);
}

TEST_F(TffsTest, SecureEraseThatFailsAtSectorTenStillLeavesAnEmptyMountedVolume) {
  makeFile("/secret", "key");
  // The word at 0xA0200, inside sector 10, refuses programming, so the pass that writes zeros
  // fails there.
  board->fsFlash().setWordNeverPrograms(10 * 0x10000 + 0x200, true);
  std::vector<std::string> texts;
  static std::vector<std::string>* sink;
  sink = &texts;
  LogCapture log;
  EXPECT_FALSE(tffs->SecureErase([](const char* text) { sink->push_back(text); }));
  EXPECT_NE(log.text().find("TFFS::SecureErase(): sector 10 write failed."), std::string::npos);
  // After the failure the pass of ones is skipped and the work goes straight on to the format.
  for (const std::string& t : texts) EXPECT_EQ(t.find("Programming all ones"), std::string::npos) << t;
  // Stops the test on an empty list, for which front() and back() are undefined.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Secure erase in progress.\nProgramming all zeros\n0 percent complete.\n");
  EXPECT_EQ(texts.back(), "Secure erase in progress.\nFormatting flash\n100 percent complete.\n");
  // Sectors 0 to 9 zeroed, 10 not finished, the rest untouched.
  EXPECT_EQ(board->fsFlash().read(9 * 0x10000, 0x10000), std::vector<UINT8>(0x10000, 0));
  // The zeros are written from sector 0 upwards and stop at the failure, so sector 11 still reads
  // as erased flash.
  EXPECT_EQ(board->fsFlash().read(11 * 0x10000, 0x10000), std::vector<UINT8>(0x10000, 0xFF));
  // Formatted and mounted again, and the lock free.
  EXPECT_FALSE(exists("/secret"));
  EXPECT_EQ(tffs->CreateDirectory("/after"), OK);
  ASSERT_EQ(tffs->Lock(), OK);
  EXPECT_EQ(tffs->Unlock(), OK);
}

TEST_F(TffsTest, SecureEraseWritesZerosThenOnesOverTheWholeFlash) {
  makeFile("/secret", "key");
  // Fills sector 0 with a pattern, so the erase has known content to overwrite.
  board->fsFlash().write(0, std::vector<UINT8>(0x10000, 0x5A));
  std::vector<std::string> texts;
  static std::vector<std::string>* sink;
  sink = &texts;
  EXPECT_TRUE(tffs->SecureErase([](const char* text) { sink->push_back(text); }));
  EXPECT_EQ(board->fsFlash().read(0, 0x800000), std::vector<UINT8>(0x800000, 0xFF));
  // The first, a middle and the last sector are erased once each. Programming flash only clears
  // bits, so zeros can be written over old data directly, and the one erase afterwards sets every
  // bit.
  for (int s : {0, 64, 127}) EXPECT_EQ(board->fsFlash().erases(s), 1) << s;
  EXPECT_FALSE(exists("/secret"));
  // Every five percent of each pass, then the format's.
  ASSERT_EQ(texts.size(), 21u * 3);
  EXPECT_EQ(texts[20], "Secure erase in progress.\nProgramming all zeros\n100 percent complete.\n");
  EXPECT_EQ(texts[21], "Secure erase in progress.\nProgramming all ones\n0 percent complete.\n");
  EXPECT_EQ(texts[43], "Secure erase in progress.\nFormatting flash\n5 percent complete.\n");
}

TEST_F(TffsTest, NamesResolveInsideTheVolume) {
  struct Case {
    const char* name;
    const char* full;  // null: refused
  };
  // A missing leading slash, a device prefix and backslashes all end in one full form. Names that
  // climb above the volume's root and the empty name are refused.
  const Case cases[] = {
      {"/save/state", "/tffs/save/state"}, {"save/x", "/tffs/save/x"},  {"/tffs/a.bin", "/tffs/a.bin"},
      {"dir\\a.bin", "/tffs/dir/a.bin"},   {"/save/../../etc", nullptr}, {"../a", nullptr},
      {"/tffs/../save/a", nullptr},        {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string full;
    EXPECT_EQ(tffs->ResolveName(c.name, full), c.full != nullptr) << c.name;
    if (c.full) {
      EXPECT_EQ(full, c.full) << c.name;
    }
  }
  // The shell commands take only names inside the volume.
  const std::string outside = std::filesystem::path(platformDataDir()) / "outside";
  // A real file outside the volume, so a deletion that got through would show by its absence.
  std::FILE* f = std::fopen(outside.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(tffs_rm("/../outside"), ERROR);
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_EQ(tffs_mkdir("/made"), OK);
  EXPECT_TRUE(exists("/made"));
}

// What a command prints reaches the console it was typed on, ahead of its answer.
TEST_F(TffsTest, ShellCommandsRunOnTheConsole) {
  makeFile("/listed", "12345");
  // Runs one command with a pipe as its console and returns all it printed. Nothing reads the pipe
  // until the command has ended, so the output must fit into the pipe's buffer, or the command
  // would block.
  const auto run = [](const char* line) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(shellExecute(line, fds[1]), OK) << line;
    // The write end must be closed first; while it is open, read would wait for more and never see
    // the end.
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    return out;
  };
  EXPECT_EQ(run("tffs_cpfile /listed /copy"), "value = 0 = 0x0\n");
  EXPECT_TRUE(exists("/copy"));
  const std::string listing = run("tffs_ls /");
  EXPECT_EQ(listing.find("Listing Directory /tffs:\n"), 0u) << listing;
  EXPECT_NE(listing.find("5  "), std::string::npos) << listing;
  EXPECT_NE(listing.find(" listed\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" copy\n"), std::string::npos) << listing;
  // The answer is the last 17 characters, so nothing of the listing comes after it.
  EXPECT_EQ(listing.rfind("\nvalue = 0 = 0x0\n"), listing.size() - 17) << listing;
  const std::string info = run("tffs_showInfo");
  EXPECT_NE(info.find("FAT copies:          2\n"), std::string::npos) << info;
  EXPECT_EQ(info.rfind("\nvalue = 0 = 0x0\n"), info.size() - 17) << info;
}

// The shell's secure erase runs the stores' routines after the erase, once each, in the order
// they registered.
TEST_F(TffsTest, TheShellSecureEraseRunsTheRegisteredRoutinesOnceEach) {
  makeFile("/state", "1");
  // Static because the routines capture nothing and can stay registered after the test. The list
  // is emptied and the fixture pointer set anew on each run.
  static std::vector<std::string> ran;
  static decltype(this) self = nullptr;
  ran.clear();
  self = this;
  // Looks for the file at the moment it runs, so the recorded text tells whether the erase came
  // first.
  static auto first = [] { ran.push_back(std::string("first ") + (self->exists("/state") ? "with files" : "after erase")); };
  static auto second = [] { ran.push_back("second"); };
  tffs_onSecureErased(first);
  tffs_onSecureErased(second);
  // Registering a routine again neither adds a second call nor moves it behind the other, and a
  // null pointer is ignored: two entries are expected from four registrations.
  tffs_onSecureErased(first);
  tffs_onSecureErased(nullptr);
  EXPECT_EQ(tffs_secureErase(), OK);
  EXPECT_EQ(ran, (std::vector<std::string>{"first after erase", "second"}));
}

}  // namespace
