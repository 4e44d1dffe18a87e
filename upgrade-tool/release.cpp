#include "upgrade-tool/release.h"

#include <fstream>

#include "upgrade-tool/report.h"

const char* const kImageTags[kImageCount] = {"HPAP", "HREC", "HBRM", "DDSP", "DBRM",
                                             "DFAP", "DFRC", "FPAP", "MBAP"};

namespace {

// The text after the first "V" within the line's first width characters, trailing blanks removed.
bool versionField(const std::string& line, size_t width, std::string& version) {
  std::string field = line.substr(0, width);
  size_t v = field.find('V');
  if (v == std::string::npos) return false;
  version = field.substr(v + 1);
  while (!version.empty() && (version.back() == ' ' || version.back() == '\t' ||
                              version.back() == '\r' || version.back() == '\n'))
    version.pop_back();
  return true;
}

}  // namespace

int parseReleaseLines(std::istream& in, Release& release) {
  int versionErrors = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';' || line == "\r") continue;
    std::string tag = line.substr(0, 4);
    for (int i = 0; i < kImageCount; ++i) {
      if (tag != kImageTags[i]) continue;
      release.flags[i] = 1;
      if (i == HPAP && !versionField(line, 8, release.hostVersion)) ++versionErrors;
      if (i == MBAP && !versionField(line, 10, release.mbVersion)) ++versionErrors;
    }
  }
  return versionErrors;
}

void readReleaseDirectory(const std::string& dir, Release& release, IUpgradeReport& report,
                          const std::function<void()>& refresh) {
  release.valid = false;
  release.flags.fill(0);
  std::ifstream in(dir + kReleaseFileName, std::ios::binary);
  if (!in) {
    if (refresh) refresh();
    report.error("Config File missing or corrupt\nNote this problem and report it to \n Quantrel Technologies",
                 "Error");
    return;
  }
  release.valid = true;
  int errors = parseReleaseLines(in, release);
  for (int i = 0; i < errors; ++i)
    report.error("Version String File Error.\nNote this problem and report it to \n Quantrel Technologies",
                 "Error");
}

std::string imageFileName(Image image, const std::string& product, bool dual, int boardRevision) {
  const bool second = boardRevision == 1;
  switch (image) {
    case HPAP: return "host/" + product + (dual ? "Tessaduo.bin" : "Tessaline.bin");
    case HREC: return "host/" + product + "RecoveryApp.bin";
    case HBRM: return "host/vxWorksBootROM.bin";
    case DDSP: return "dap/DSPApp.img";
    case DBRM: return second ? "dap/DSPBootROM2.img" : "dap/DSPBootROM.img";
    case DFAP: return second ? "dap/FPGAApp2.img" : "dap/FPGAApp.img";
    case DFRC: return second ? "dap/FPGARec2.img" : "dap/FPGARec.img";
    case FPAP: return "fpanel/FPanel.hex";
    case MBAP: return "mb/MB.img";
    default: return "";
  }
}
