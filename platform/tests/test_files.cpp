/*
 * Tests the layer that maps device names such as /tffs and /save to directories under one host
 * data directory. Names first go through ioResolvePath, which the tests use to show what is
 * refused, then through open, read, write, rename and listing calls on real files. Devices
 * implemented in code are reached by the same descriptors. Refusals are checked by the stored
 * error number as well as the result.
 */
#include "platform/files.h"
#include "platform/tests/kernel_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test gets a platform on a fresh data directory; root is its host path, so a test can work
// behind the device names.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { root = freshPlatform(); }
  std::string root;
};

TEST_F(Files, NamesResolveInsideTheirDeviceOrAreRefused) {
  // Names without a device go to /tffs, and a backslash separates like a slash. ".." may move
  // about inside a device but not climb above its root: /tffs/./x/../y becomes /tffs/y, while
  // /tffs/../save/x is refused although it would land in another device. A device must match as a
  // whole component, so /tffsx is not /tffs.
  struct Case {
    const char* name;
    const char* hostSuffix;  // null: refused
  } cases[] = {
      {"/tffs/a.txt", "/tffs/a.txt"},
      {"/save/state/s1.sta", "/save/state/s1.sta"},
      {"/tffs/./x/../y", "/tffs/y"},
      {"/tffs//deep///file", "/tffs/deep/file"},
      {"relative.cfg", "/tffs/relative.cfg"},
      {"dir\\file", "/tffs/dir/file"},
      {"/tffs", "/tffs"},
      {"/tffs/..", nullptr},
      {"/tffs/../save/x", nullptr},
      {"/tffs/a/../../etc/passwd", nullptr},
      {"../outside", nullptr},
      {"..\\outside", nullptr},
      {"/etc/passwd", nullptr},
      {"/", nullptr},
      {"/tffsx/file", nullptr},
      {"/null/sub", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = ioResolvePath(c.name);
    if (c.hostSuffix) {
      EXPECT_EQ(root + c.hostSuffix, got);
    } else {
      EXPECT_EQ("", got);
      EXPECT_EQ(ERROR, ioOpen(c.name, O_RDONLY));
      EXPECT_EQ(S_ioLib_NO_DRIVER, errnoGet());
    }
  }
  EXPECT_EQ("/dev/null", ioResolvePath("/null"));
  EXPECT_EQ("", ioResolvePath(std::string(2000, 'a').c_str()));
  EXPECT_EQ(S_ioLib_NAME_TOO_LONG, errnoGet());
}

TEST_F(Files, SymbolicLinksAreNeverFollowed) {
  // Under the data directory but in no device, so the links planted in /tffs are the one way a
  // device name could lead here.
  const std::string outside = root + "/outside";
  ASSERT_EQ(0, ::mkdir(outside.c_str(), 0755));
  { std::ofstream(outside + "/secret") << "secret"; }
  ASSERT_EQ(0, ::symlink(outside.c_str(), (root + "/tffs/linkdir").c_str()));
  ASSERT_EQ(0, ::symlink((outside + "/secret").c_str(), (root + "/tffs/linkfile").c_str()));

  // linkdir/new does not exist yet: it tests that creating through a link is refused too, which
  // the last check confirms on the host side.
  const char* names[] = {"/tffs/linkdir/secret", "/tffs/linkfile", "linkdir/new"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ("", ioResolvePath(name));
    EXPECT_EQ(ERROR, ioOpen(name, O_RDONLY));
    EXPECT_EQ(S_ioLib_NO_DRIVER, errnoGet());
    // If a link were followed, O_TRUNC would empty the outside file and the text comparison below
    // would fail.
    EXPECT_EQ(ERROR, ioOpen(name, O_WRONLY | O_CREAT | O_TRUNC));
    EXPECT_FALSE(ioExists(name));
    EXPECT_EQ(-1, ioFileSize(name));
    EXPECT_EQ(ERROR, ioRemove(name));
  }
  EXPECT_EQ(ERROR, ioRename("/tffs/linkfile", "/tffs/moved"));
  EXPECT_EQ(ERROR, ioListDir("/tffs/linkdir", [](const char*, void*) {}, nullptr));
  // Nothing outside was touched.
  std::ifstream in(outside + "/secret");
  std::string text;
  in >> text;
  EXPECT_EQ("secret", text);
  EXPECT_NE(0, ::access((outside + "/new").c_str(), F_OK));
}

TEST_F(Files, CreateWriteReadRenameListRemove) {
  ASSERT_EQ(OK, ioMkdir("/save/states"));
  const int fd = ioCreat("/save/states/a.sta", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(5, ioWrite(fd, "hello", 5));
  EXPECT_EQ(OK, ioClose(fd));
  EXPECT_EQ(5, ioFileSize("/save/states/a.sta"));
  EXPECT_EQ(OK, ioRename("/save/states/a.sta", "/save/states/b.sta"));
  EXPECT_FALSE(ioExists("/save/states/a.sta"));
  EXPECT_TRUE(ioExists("/save/states/b.sta"));
  // Created after b.sta's file but expected before it in the listing, so entries must arrive in
  // name order, not in order of creation.
  const int c = ioCreat("/save/states/a2.sta", O_WRONLY);
  ioClose(c);

  std::vector<std::string> seen;
  // The callback is a plain function pointer, so the lambda captures nothing and gets the vector
  // through the argument.
  ASSERT_EQ(OK, ioListDir("/save/states", [](const char* e, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(e);
  }, &seen));
  EXPECT_EQ((std::vector<std::string>{"a2.sta", "b.sta"}), seen);

  const int r = ioOpen("/save/states/b.sta", O_RDONLY);
  ASSERT_GE(r, 0);
  char buf[8] = {};
  EXPECT_EQ(2, ioLseek(r, 2, SEEK_SET));
  // From offset 2 of "hello" just 3 bytes remain; a read of 8 returns those, and the zeroed buffer
  // ends the string.
  EXPECT_EQ(3, ioRead(r, buf, sizeof buf));
  EXPECT_STREQ("llo", buf);
  ioClose(r);
  EXPECT_EQ(OK, ioRemove("/save/states/b.sta"));
  EXPECT_EQ(OK, ioRemove("/save/states/a2.sta"));
  EXPECT_EQ(ERROR, ioRemove("/save/states/b.sta"));
  EXPECT_EQ(ENOENT, errnoGet());
  EXPECT_EQ(OK, ioRmdir("/save/states"));
  EXPECT_EQ(ERROR, ioRemove("/save")) << "a device root cannot be removed";
}

TEST_F(Files, NullDeviceSwallowsWrites) {
  const int fd = ioOpen("/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(4, ioWrite(fd, "gone", 4));
  ioClose(fd);
}

// Keeps written bytes in a queue: a read takes at most maxBytes from the front and removes them,
// and returns 0 when none are left.
struct EchoDevice : IoDevice {
  std::string written;
  int read(void* buffer, size_t maxBytes) override {
    const size_t n = std::min(maxBytes, written.size());
    written.copy(static_cast<char*>(buffer), n);
    written.erase(0, n);
    return static_cast<int>(n);
  }
  int write(const void* buffer, size_t nBytes) override {
    written.append(static_cast<const char*>(buffer), nBytes);
    return static_cast<int>(nBytes);
  }
};

TEST_F(Files, InstalledDeviceIsReachedThroughItsDescriptor) {
  // Static because the test never uninstalls the device, so the object has to outlive the test
  // body.
  static EchoDevice dev;
  ASSERT_EQ(OK, ioDevAdd("/tyCo/1", &dev));
  EXPECT_EQ(ERROR, ioDevAdd("/tyCo/1", &dev));
  EXPECT_EQ(ERROR, ioDevAdd("/bad/../name", &dev));
  const int fd = ioOpen("/tyCo/1", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(3, ioWrite(fd, "abc", 3));
  char buf[4] = {};
  EXPECT_EQ(3, ioRead(fd, buf, 3));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(OK, ioClose(fd));
  // An installed device is a single name with nothing beneath it.
  EXPECT_EQ(ERROR, ioOpen("/tyCo/1/x", O_RDWR));
}

TEST(Platform, SecondInitNeedsTheSameDataDirectory) {
  const std::string dir = freshPlatform();
  PlatformConfig same;
  same.dataDir = dir;
  EXPECT_EQ(OK, platformInit(same));
  PlatformConfig other;
  other.dataDir = dir + "/elsewhere";
  EXPECT_EQ(ERROR, platformInit(other));
  struct stat st;
  // The directories of the first initialisation are still in place after the refused one.
  EXPECT_EQ(0, ::stat((dir + "/tffs").c_str(), &st));
  EXPECT_EQ(0, ::stat((dir + "/save").c_str(), &st));
}

}  // namespace
