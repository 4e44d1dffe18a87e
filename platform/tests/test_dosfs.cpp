// The flash volume stand-ins: format state, mount, removal and the DOS requests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosFs.h"
#include "platform/files.h"
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/tffs.h"

namespace {

// Last progress value that count() was given. It stays as it was when no format runs, so a test
// sets it to 0 first to tell "not formatted" from "formatted".
int units = 0;

// Fields not set here are zero. A null progress routine is allowed and formats silently, as SetUp
// does.
TffsDevFormatParams params(unsigned flags, int (*progress)(int, int)) {
  TffsDevFormatParams p{};
  p.formatParams.percentUse = 99;
  p.formatParams.noOfSpareUnits = 2;
  p.formatParams.noOfFATcopies = 2;
  p.formatParams.progressCallback = progress;
  p.formatFlags = flags;
  return p;
}

// Progress routine: returning 0 lets the format go on, while any other value would stop it, as the
// stopped-format test does with 1.
int count(int total, int done) {
  EXPECT_EQ(total, TFFS_UNITS);
  units = done;
  return 0;
}

// Formats and mounts drive 0 anew before each test, so files, a removed volume or a broken format
// left by one test do not reach the next. /save is not cleared here.
class DosFsTest : public ::testing::Test {
 protected:
  // Runs once for all tests of the fixture. mkdtemp writes the chosen name into its argument,
  // which is why the template is a writable array.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tess-dosfs-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    PlatformConfig config;
    config.dataDir = dir ? dir : "";
    ASSERT_EQ(platformInit(config), OK);
  }
  // The order matters: mounting fails on a drive without a valid format, so the format comes
  // first.
  void SetUp() override {
    const TffsDevFormatParams p = params(TFFS_FORMAT_ALWAYS, nullptr);
    ASSERT_EQ(tffsDevFormat(0, &p), OK);
    ASSERT_EQ(usrTffsConfig(0, 0, "/tffs"), OK);
  }
  static void touch(const char* name) { std::ofstream(ioResolvePath(name)) << "x"; }
  // One request on a descriptor opened on `name`.
  static int request(const char* name, int req, long arg) {
    // ERROR comes back both when the name cannot be opened and when the request itself fails. The
    // descriptor is closed on both outcomes of the request.
    const int fd = ioOpen(name, O_RDONLY);
    if (fd < 0) return ERROR;
    const int r = ioIoctl(fd, req, arg);
    ioClose(fd);
    return r;
  }
};

TEST_F(DosFsTest, FormatIfNeededLeavesAFormattedVolumeAlone) {
  touch("/tffs/kept");
  units = 0;
  TffsDevFormatParams p = params(TFFS_FORMAT_IF_NEEDED, count);
  EXPECT_EQ(tffsDevFormat(0, &p), OK);
  // The progress routine was not called at all, so the volume was left alone and not merely
  // formatted with its files restored.
  EXPECT_EQ(units, 0);
  EXPECT_TRUE(ioExists("/tffs/kept"));
  p.formatFlags = TFFS_FORMAT_ALWAYS;
  EXPECT_EQ(tffsDevFormat(0, &p), OK);
  EXPECT_EQ(units, TFFS_UNITS);
  EXPECT_FALSE(ioExists("/tffs/kept"));
  EXPECT_EQ(tffsDevFormat(1, &p), ERROR);     // no such drive
  EXPECT_EQ(tffsDevFormat(0, nullptr), ERROR);
}

TEST_F(DosFsTest, FormatStoppedByItsProgressRoutineLeavesNoValidFormat) {
  // Stops the format partway, after unit 10 has been reported. The old format is already gone by
  // then, so the mount below fails and a format-if-needed does run.
  TffsDevFormatParams p = params(TFFS_FORMAT_ALWAYS, [](int, int done) { return done == 10 ? 1 : 0; });
  EXPECT_EQ(tffsDevFormat(0, &p), ERROR);
  EXPECT_EQ(usrTffsConfig(0, 0, "/tffs"), ERROR);
  p = params(TFFS_FORMAT_IF_NEEDED, count);
  EXPECT_EQ(tffsDevFormat(0, &p), OK);  // needed now
  EXPECT_EQ(units, TFFS_UNITS);
  EXPECT_EQ(usrTffsConfig(0, 0, "/tffs"), OK);
  EXPECT_EQ(usrTffsConfig(0, 0, "/save"), ERROR);  // drive 0 is "/tffs"
}

TEST_F(DosFsTest, RemovedVolumeRefusesNamesAndRequestsUntilMounted) {
  touch("/tffs/f");
  // Opened before the removal and held across it: the same descriptor is refused while the volume
  // is away and works again after the new mount, without being reopened.
  const int open = ioOpen("/tffs", O_RDONLY);
  ASSERT_GE(open, 0);
  ASSERT_EQ(tffsDevRemove("/tffs"), OK);
  EXPECT_EQ(tffsDevRemove("/tffs"), ERROR);
  EXPECT_FALSE(ioExists("/tffs/f"));
  EXPECT_EQ(ioOpen("/tffs/f", O_RDONLY), ERROR);
  int free = 0;
  EXPECT_EQ(ioIoctl(open, FIONFREE, reinterpret_cast<long>(&free)), ERROR);
  EXPECT_EQ(dosFsConfigShow("/tffs"), ERROR);
  ASSERT_EQ(usrTffsConfig(0, 0, "/tffs"), OK);
  // Removal only takes the volume out of use; its files are still there once it is mounted again.
  EXPECT_TRUE(ioExists("/tffs/f"));
  EXPECT_EQ(ioIoctl(open, FIONFREE, reinterpret_cast<long>(&free)), OK);
  EXPECT_GT(free, 0);
  ioClose(open);
  // Requests of the volume on a descriptor of another device.
  EXPECT_EQ(request("/save", FIONFREE, reinterpret_cast<long>(&free)), ERROR);
}

TEST_F(DosFsTest, RequestsMakeRenameAndLabel) {
  EXPECT_EQ(request("/tffs", FIOMKDIR, reinterpret_cast<long>("/tffs/d")), OK);
  // The directory to make must lie on the volume that the descriptor belongs to, so a name on
  // /save is refused.
  EXPECT_EQ(request("/tffs", FIOMKDIR, reinterpret_cast<long>("/save/escape")), ERROR);
  touch("/tffs/d/a");
  EXPECT_EQ(request("/tffs/d/a", FIOATTRIBSET, DOS_ATTR_SYSTEM), OK);
  EXPECT_EQ(request("/tffs/d", FIORENAME, reinterpret_cast<long>("/tffs/e")), OK);
  UINT8 bits = 0;
  ASSERT_EQ(dosFsAttribGet("/tffs/e/a", &bits), OK);  // moved with its directory
  EXPECT_EQ(bits, DOS_ATTR_SYSTEM);
  EXPECT_EQ(request("/tffs", FIORMDIR, reinterpret_cast<long>("/tffs/e")), ERROR);  // not empty
  ASSERT_EQ(ioRemove("/tffs/e/a"), OK);
  EXPECT_EQ(request("/tffs", FIORMDIR, reinterpret_cast<long>("/tffs/e")), OK);
  // One byte more than the longest label, for the terminating zero.
  char label[DOS_VOL_LABEL_LEN + 1] = {};
  EXPECT_EQ(request("/tffs", FIOLABELSET, reinterpret_cast<long>("VOLUME")), OK);
  EXPECT_EQ(request("/tffs", FIOLABELGET, reinterpret_cast<long>(label)), OK);
  EXPECT_STREQ(label, "VOLUME");
  // Kept in the file beside the volume, not inside it.
  EXPECT_TRUE(std::filesystem::exists(ioDevRoot("/tffs") + ".dosfs"));
  EXPECT_EQ(copy("/tffs/none", "/tffs/x"), ERROR);
}

// The format record beside the volume lost or damaged while the volume holds files: mounting
// keeps every file (no format) and says so; the record is whole again afterwards.
TEST_F(DosFsTest, DamagedFormatRecordIsRebuiltAndTheFilesKept) {
  const std::string record = ioDevRoot("/tffs") + ".dosfs";
  // Each entry pairs a name for the trace with the bytes the record will hold. "-" marks a record
  // that exists with no content, as distinct from one that is absent. The random bytes contain a
  // zero, so their length of 14 is passed; without it the string would end there.
  const std::pair<const char*, std::string> damage[] = {
      {"missing", ""}, {"empty", "-"}, {"cut", "format 1\ncapac"}, {"capacity 0", "format 1\ncapacity 0\n"},
      {"random bytes", std::string("\x9c\x01\xfe\x7f\x00\x55\xaa\x13\x88\x42\x10\x0d\x0a\x99", 14)}};
  for (const auto& [what, bytes] : damage) {
    SCOPED_TRACE(what);
    ASSERT_EQ(ioMkdir("/tffs/save"), OK);
    ASSERT_EQ(ioMkdir("/tffs/save/cfTables"), OK);
    touch("/tffs/save/state");
    touch("/tffs/save/cfTables/01");
    // The record is damaged while the volume is unmounted, so the next mount has to read it in
    // that state.
    ASSERT_EQ(tffsDevRemove("/tffs"), OK);
    std::filesystem::remove(record);
    if (bytes != "") std::ofstream(record, std::ios::binary) << (bytes == "-" ? std::string() : bytes);
    // Log output goes to a temporary file during the mount and format, so that the message can be
    // searched for below. The previous descriptor is put back before the checks.
    const int saved = logFdGet();
    char path[] = "/tmp/tess-dosfs-log-XXXXXX";
    const int logFd = mkstemp(path);
    ASSERT_GE(logFd, 0);
    logFdSet(logFd);
    units = 0;
    // The start-up's order: mount, format if that fails, mount again.
    const STATUS mounted = usrTffsConfig(0, 0, "/tffs");
    const TffsDevFormatParams p = params(TFFS_FORMAT_IF_NEEDED, count);
    EXPECT_EQ(tffsDevFormat(0, &p), OK);
    // Flushed before the descriptor is switched back, so that pending lines reach the temporary
    // file and not the old log.
    logFlush();
    logFdSet(saved);
    std::ifstream in(path);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    close(logFd);
    unlink(path);
    EXPECT_EQ(mounted, OK);
    EXPECT_EQ(units, 0);  // nothing formatted
    EXPECT_TRUE(ioExists("/tffs/save/state"));
    EXPECT_TRUE(ioExists("/tffs/save/cfTables/01"));
    // The count covers the top level alone: /tffs/save is the 1 entry, although it holds a file
    // and a subdirectory with another file.
    EXPECT_NE(std::string::npos, log.find("was missing or damaged; rebuilt from the 1 entries of /tffs")) << log;
    int free = 0;
    EXPECT_EQ(request("/tffs", FIONFREE, reinterpret_cast<long>(&free)), OK);
    // Free space above 7 MiB shows that the rebuilt record has a usable capacity, also in the case
    // where the damaged one said 0.
    EXPECT_GT(free, 7 * 1024 * 1024);
    // Whole again: the next mount finds a format and reports nothing.
    ASSERT_EQ(tffsDevRemove("/tffs"), OK);
    ASSERT_EQ(usrTffsConfig(0, 0, "/tffs"), OK);
    // Clears the tree so that the next round can make the same directories again and once more
    // finds a single entry.
    std::filesystem::remove_all(ioResolvePath("/tffs/save"));
  }
  // An empty volume without its record is a new drive: it needs the format.
  ASSERT_EQ(tffsDevRemove("/tffs"), OK);
  // The last round removed its files, so there is nothing left on the volume to rebuild from. That
  // is what separates this from the damaged records above.
  std::filesystem::remove(record);
  EXPECT_EQ(usrTffsConfig(0, 0, "/tffs"), ERROR);
  const TffsDevFormatParams p = params(TFFS_FORMAT_IF_NEEDED, count);
  units = 0;
  EXPECT_EQ(tffsDevFormat(0, &p), OK);
  EXPECT_EQ(units, TFFS_UNITS);
  EXPECT_EQ(usrTffsConfig(0, 0, "/tffs"), OK);
}

}  // namespace
