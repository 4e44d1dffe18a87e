// A release directory: its description file "Firmware_Upgrade.txt" and the image file names.
#pragma once
#include <array>
#include <functional>
#include <istream>
#include <string>

class IUpgradeReport;

// The nine images, in the order of the dialog's hidden check boxes.
enum Image { HPAP, HREC, HBRM, DDSP, DBRM, DFAP, DFRC, FPAP, MBAP, kImageCount };
extern const char* const kImageTags[kImageCount];

constexpr const char* kReleaseFileName = "Firmware_Upgrade.txt";
constexpr const char* kDefaultReleaseDirectory = "/tmp/";

struct Release {
  bool valid = false;                  // a description file was read
  std::array<int, kImageCount> flags{};  // 1 for each image the file names
  std::string hostVersion;             // from the HPAP line
  std::string mbVersion;               // from the MBAP line
};

// Reads a description file's lines into release (flags and versions; valid is the caller's).
// Returns the number of HPAP or MBAP lines without a "V" in their version field.
int parseReleaseLines(std::istream& in, Release& release);

// Browse's reading of dir + "Firmware_Upgrade.txt" (dir ends with "/"): clears the release;
// when the file cannot be opened, runs refresh (the caller's controls then show the cleared
// release) and shows "Config File missing or corrupt..."; else sets valid, reads the lines and
// shows "Version String File Error..." for each version field without "V".
void readReleaseDirectory(const std::string& dir, Release& release, IUpgradeReport& report,
                          const std::function<void()>& refresh = {});

// The image's file, relative to the release directory. product is "Q7732" or "Q5540"; dual
// chooses the host application's name; boardRevision 1 chooses the second acquisition-board files.
std::string imageFileName(Image image, const std::string& product, bool dual, int boardRevision);
