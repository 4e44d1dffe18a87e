// The release description file and the image file names.
#include <gtest/gtest.h>

#include <sstream>

#include "upgrade-tool/release.h"

namespace {

struct FileCase {
  const char* text;
  std::array<int, kImageCount> flags;
  const char* host;
  const char* mb;
  int versionErrors;
};

const FileCase kFiles[] = {
    {"", {}, "", "", 0},
    {"# comment\n\n; another\n\n", {}, "", "", 0},
    {"HPAP V00 host application\n", {1, 0, 0, 0, 0, 0, 0, 0, 0}, "00", "", 0},
    {"MBAP V0102 motherboard\n", {0, 0, 0, 0, 0, 0, 0, 0, 1}, "", "0102", 0},
    // The version field ends at the 8th (HPAP) or 10th (MBAP) character; blanks are trimmed.
    {"HPAP V2.06.01\nMBAP V01020304\n", {1, 0, 0, 0, 0, 0, 0, 0, 1}, "2.", "0102", 0},
    {"HPAP V1  \r\n", {1, 0, 0, 0, 0, 0, 0, 0, 0}, "1", "", 0},
    {"HPAP 2.06 no v\nMBAP 0102\n", {1, 0, 0, 0, 0, 0, 0, 0, 1}, "", "", 2},
    {"hpap V00\nmbap V0102\nXXXX V1\nHP\n", {}, "", "", 0},
    {"HREC\nHBRM x\nDDSP\nDBRM\nDFAP\nDFRC\nFPAP\n#MBAP V1\n", {0, 1, 1, 1, 1, 1, 1, 1, 0}, "", "", 0},
    {" HPAP V00\n", {}, "", "", 0},
};

TEST(ReleaseFile, LinesSelectImagesAndVersions) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    Release r;
    EXPECT_EQ(parseReleaseLines(in, r), c.versionErrors);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.hostVersion, c.host);
    EXPECT_EQ(r.mbVersion, c.mb);
  }
}

struct NameCase {
  Image image;
  const char* product;
  bool dual;
  int rev;
  const char* file;
};

const NameCase kNames[] = {
    {HPAP, "Q7732", true, 0, "host/Q7732Tessaduo.bin"},
    {HPAP, "Q7732", false, 0, "host/Q7732Tessaline.bin"},
    {HPAP, "Q5540", true, 1, "host/Q5540Tessaduo.bin"},
    {HREC, "Q5540", true, 0, "host/Q5540RecoveryApp.bin"},
    {HBRM, "Q7732", true, 1, "host/vxWorksBootROM.bin"},
    {DDSP, "Q7732", true, 1, "dap/DSPApp.img"},
    {DBRM, "Q7732", true, 0, "dap/DSPBootROM.img"},
    {DBRM, "Q7732", true, 1, "dap/DSPBootROM2.img"},
    {DFAP, "Q7732", true, 0, "dap/FPGAApp.img"},
    {DFAP, "Q7732", true, 1, "dap/FPGAApp2.img"},
    {DFRC, "Q7732", true, 0, "dap/FPGARec.img"},
    {DFRC, "Q7732", true, 1, "dap/FPGARec2.img"},
    {DFRC, "Q7732", true, 2, "dap/FPGARec.img"},
    {FPAP, "Q7732", true, 1, "fpanel/FPanel.hex"},
    {MBAP, "Q7732", false, 1, "mb/MB.img"},
};

TEST(ReleaseFile, ImageFileNamesByProductAndBoardRevision) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(imageFileName(c.image, c.product, c.dual, c.rev), c.file);
  }
}

}  // namespace

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "recording_report.h"

namespace {

class ReleaseDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("quillport-release-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::string& text) { std::ofstream(dir / kReleaseFileName) << text; }
  std::string path() const { return dir.string() + "/"; }
  std::filesystem::path dir;
};

TEST_F(ReleaseDirectory, MissingFileClearsTheReleaseAndReportsIt) {
  Release r;
  r.valid = true;
  r.flags.fill(1);
  RecordingReport rep;
  readReleaseDirectory(path(), r, rep);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.flags, (std::array<int, kImageCount>{}));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0], "error|Error|Config File missing or corrupt\nNote this problem and report it to \n Quantrel Technologies");
}

TEST_F(ReleaseDirectory, OnlyCommentsIsValidWithNothingSelected) {
  write("# release\n\n; nothing\n");
  Release r;
  r.flags.fill(1);
  RecordingReport rep;
  readReleaseDirectory(path(), r, rep);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.flags, (std::array<int, kImageCount>{}));
  EXPECT_TRUE(rep.boxes.empty());
}

TEST_F(ReleaseDirectory, VersionWithoutVIsReportedAndKeepsItsFlag) {
  write("HPAP 2.06\nFPAP\n");
  Release r;
  RecordingReport rep;
  readReleaseDirectory(path(), r, rep);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.flags[HPAP], 1);
  EXPECT_EQ(r.flags[FPAP], 1);
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0], "error|Error|Version String File Error.\nNote this problem and report it to \n Quantrel Technologies");
}

}  // namespace
