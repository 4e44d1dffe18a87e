// The shared save/recall file object and the save/recall directories.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "manager/SavRcl.h"
#include "manager/SavRclFileIo.h"
#include "manager/tests/manager_env.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/utils/tests/log_capture.h"

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
  }
  TestHardware hw;
  SavRclFileIo io;
};

TEST_F(FileIoTest, ReadOfMissingFileFailsAndLeavesLockFree) {
  TestLogCapture log;
  EXPECT_FALSE(io.Open("/save/nothing", SavRclFileIo::READ));
  EXPECT_TRUE(log.has("SavRclFileIo::Open of '/save/nothing' failed."));
  // The lock is free: the volume can be taken at once.
  ASSERT_EQ(hw.host.Tffs()->Lock(), 0);
  EXPECT_EQ(hw.host.Tffs()->Unlock(), 0);
  ASSERT_TRUE(io.Open("/save/new", SavRclFileIo::WRITE));   // created
  EXPECT_TRUE(io.Close());
  EXPECT_TRUE(io.Exists("/save/new"));
}

TEST_F(FileIoTest, WriteSeekReadBackAndSilentEndOfFile) {
  ASSERT_TRUE(io.Open("/save/data", SavRclFileIo::WRITE));
  const unsigned char out[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(io.Write(out, 5));
  EXPECT_FALSE(io.Seek(-1));
  ASSERT_TRUE(io.Seek(1));
  unsigned char in[5] = {};
  ASSERT_TRUE(io.Read(in, 3));
  EXPECT_EQ(memcmp(in, out + 1, 3), 0);
  {
    TestLogCapture log;
    EXPECT_FALSE(io.Read(in, 5));   // past the end
    EXPECT_FALSE(log.has("Read failed"));
  }
  ASSERT_TRUE(io.Close());
  // Reopening for writing empties the file.
  ASSERT_TRUE(io.Open("/save/data", SavRclFileIo::WRITE));
  ASSERT_TRUE(io.Close());
  EXPECT_EQ(ioFileSize("/tffs/save/data"), 0);
}

// A file being written keeps its previous content under its name until it is closed whole: a
// write cut short (the meter killed mid-store) leaves the last whole file.
TEST_F(FileIoTest, AFileTakesItsNewContentOnlyWhenClosed) {
  const unsigned char old[3] = {7, 7, 7};
  ASSERT_TRUE(io.Open("/save/data", SavRclFileIo::WRITE));
  ASSERT_TRUE(io.Write(old, 3));
  ASSERT_TRUE(io.Close());
  ASSERT_TRUE(io.Open("/save/data", SavRclFileIo::WRITE));
  const unsigned char out[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(io.Write(out, 10));
  EXPECT_EQ(ioFileSize("/tffs/save/data"), 3);   // still the old file
  ASSERT_TRUE(io.Close());
  EXPECT_EQ(ioFileSize("/tffs/save/data"), 10);
  EXPECT_FALSE(io.Exists("/save/data.new"));
  ASSERT_TRUE(io.Open("/save/data", SavRclFileIo::READ));
  unsigned char in[10] = {};
  ASSERT_TRUE(io.Read(in, 10));
  EXPECT_EQ(memcmp(in, out, 10), 0);
  ASSERT_TRUE(io.Close());
}

TEST_F(FileIoTest, RefusalsAreLogged) {
  TestLogCapture log;
  EXPECT_FALSE(io.Open("/save/x", static_cast<SavRclFileIo::IoMode>(2)));
  EXPECT_TRUE(log.has("SavRclFileIo::Open - unknown mode."));
  EXPECT_EQ(SavRclFileIo::IoToTffsMode(static_cast<SavRclFileIo::IoMode>(2)), nullptr);
  unsigned char b[2];
  EXPECT_FALSE(io.Read(b, 2));   // nothing open
  EXPECT_TRUE(log.has("SavRclFileIo::Read failed."));
  EXPECT_FALSE(io.Write(b, 2));
  EXPECT_TRUE(log.has("SavRclFileIo::Write failed."));
  EXPECT_FALSE(io.Close());
  EXPECT_TRUE(log.has("SavRclFileIo::Close failed."));
  // A name that leaves the volume is refused by the volume.
  EXPECT_FALSE(io.Open("/save/../../outside", SavRclFileIo::WRITE));
  EXPECT_FALSE(io.MkDir("/save/a/b/c"));
  EXPECT_TRUE(log.has("SavRclFileIo::MkDir of '/save/a/b/c' failed."));
  // No lock was left behind by any of these.
  ASSERT_EQ(hw.host.Tffs()->Lock(), 0);
  hw.host.Tffs()->Unlock();
}

TEST_F(FileIoTest, SecondObjectLogsAndKeepsTheVolume) {
  TestLogCapture log;
  {
    SavRclFileIo second;
    EXPECT_TRUE(log.has("SavRclFileIo: attempt to create 2nd singleton."));
  }
  // The first object still works, and holds the volume's lock while its file is open.
  ASSERT_TRUE(io.Open("/save/one", SavRclFileIo::WRITE));
  io.Close();
  ASSERT_EQ(hw.host.Tffs()->Lock(), 0);
  hw.host.Tffs()->Unlock();
}

// Two tasks: the second Open waits until the first file is closed.
SavRclFileIo* sharedIo;
std::atomic<int> stage{0};
int secondOpener(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  stage = 1;
  if (sharedIo->Open("/save/b", SavRclFileIo::WRITE)) {
    stage = 2;
    sharedIo->Close();
  }
  return 0;
}

TEST_F(FileIoTest, OpenFileSerialisesTasks) {
  sharedIo = &io;
  stage = 0;
  ASSERT_TRUE(io.Open("/save/a", SavRclFileIo::WRITE));
  int tid = taskSpawn("tOpen2", 100, 0, 16384, secondOpener);
  for (int i = 0; i < 100 && stage == 0; ++i) taskDelay(1);
  taskDelay(10);
  EXPECT_EQ(stage.load(), 1);   // blocked on the lock
  ASSERT_TRUE(io.Close());
  EXPECT_EQ(taskWaitEnd(tid, 300), OK);
  EXPECT_EQ(stage.load(), 2);
}

int failWithFileOpen(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                     _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  if (sharedIo->Open("/save/c", SavRclFileIo::WRITE)) handle_assert_error("0", "t.cpp", 1);
  return 0;
}

TEST_F(FileIoTest, FailedAssertionReleasesTheFileLock) {
  sharedIo = &io;
  int tid = taskSpawn("tFailIo", 100, 0, 16384, failWithFileOpen);
  for (int i = 0; i < 300 && !taskIsSuspended(tid); ++i) taskDelay(1);
  ASSERT_TRUE(taskIsSuspended(tid));
  ASSERT_TRUE(io.Open("/save/d", SavRclFileIo::WRITE));   // does not block
  io.Close();
  taskDelete(tid);
}

TEST(FileIoNoHost, EveryOperationFailsWithoutHostBoard) {
  managerTestPlatform();
  hwManager = nullptr;
  SavRclFileIo io;
  EXPECT_FALSE(io.Open("/save/x", SavRclFileIo::WRITE));
  EXPECT_FALSE(io.Exists("/save"));
  EXPECT_FALSE(io.MkDir("/save/y"));
}

// ---- directories ----

struct User : SavRcl {
  explicit User(const char* d) : SavRcl(d) {}
  bool Save() override { return true; }
  bool Recall() override { return true; }
};

class DirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    SavRcl::dirSet.clear();
  }
  TestHardware hw;
};

TEST_F(DirTest, UsersShareTheFileObjectAndRecordDirectoriesOnce) {
  {
    User a("/save/state");
    User b("/save/state");
    User c("/save/fdoTables");
    User d("/save/cfTables");
    EXPECT_EQ(SavRcl::ioRefCount, 4);
    ASSERT_NE(SavRcl::io, nullptr);
    std::vector<std::string> want = {"/save", "/save/cfTables", "/save/fdoTables", "/save/state"};
    EXPECT_EQ(std::vector<std::string>(SavRcl::dirSet.begin(), SavRcl::dirSet.end()), want);
    EXPECT_TRUE(ioExists("/tffs/save/state"));
  }
  EXPECT_EQ(SavRcl::ioRefCount, 0);
  EXPECT_EQ(SavRcl::io, nullptr);
}

TEST_F(DirTest, PathsInTheUsersDirectory) {
  User u("/save/fdoTables");
  struct Case {
    short number;
    const char* want;
  } cases[] = {{7, "/save/fdoTables/07"}, {123, "/save/fdoTables/123"},
               {0, "/save/fdoTables/00"}, {-3, "/save/fdoTables/-3"}};
  char buf[SAVRCL_PATH_MAX];
  for (const Case& c : cases) {
    u.PathFromReg(c.number, buf);
    EXPECT_STREQ(buf, c.want);
  }
  u.PathFromFile("table1", buf);
  EXPECT_STREQ(buf, "/save/fdoTables/table1");
}

TEST_F(DirTest, RestoreDirsAfterErase) {
  User a("/save/state");
  User b("/save/cfTables");
  wipeSave();
  EXPECT_FALSE(ioExists("/tffs/save/state"));
  EXPECT_TRUE(SavRcl::RestoreDirs());
  EXPECT_TRUE(ioExists("/tffs/save/state"));
  EXPECT_TRUE(ioExists("/tffs/save/cfTables"));
}

TEST_F(DirTest, UncreatableDirectoryIsNotRecorded) {
  TestLogCapture log;
  User u("/save/no/such/parent");
  EXPECT_TRUE(log.has("SavRcl failed to create save directory."));
  EXPECT_EQ(std::vector<std::string>(SavRcl::dirSet.begin(), SavRcl::dirSet.end()),
            std::vector<std::string>{"/save"});
  // RestoreDirs does not try it again.
  EXPECT_TRUE(SavRcl::RestoreDirs());
  char buf[SAVRCL_PATH_MAX];
  u.PathFromReg(1, buf);   // still usable for paths
  EXPECT_STREQ(buf, "/save/no/such/parent/01");
}

}  // namespace
