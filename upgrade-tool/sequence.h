// The upgrade sequence behind the Upgrade button and the scripted mode: check the meter, warn,
// send every selected image through the update command family, end and reboot.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "upgrade-tool/exchanges.h"
#include "upgrade-tool/release.h"
#include "upgrade-tool/report.h"

// A typed IP address ("10.1.2.3") becomes "TCPIP0::10.1.2.3::INSTR"; a text with "::" stays.
std::string normaliseResource(const std::string& text);

// The edit-1006 check: a directory text with "/" changes the working directory to the part
// before the last "/" (the root for a leading one); when that fails, dir becomes
// "Invalid directory".
void checkReleaseDirectory(std::string& dir);

// The motherboard firmware and hardware revisions in a DIAG:HW:INFO? MBOARD reply.
void motherboardRevisions(const std::string& reply, std::string& firmware, std::string& hardware);

class UpgradeSequence {
public:
  using Pause = std::function<void(int ms)>;
  UpgradeSequence(VisaExchanges& visa, IUpgradeReport& report, Pause pause);

  // One press of Upgrade; true when every selected image went and the meter was rebooted.
  bool run();

  // The dialog's members that the sequence reads and changes.
  std::string releaseDirectory;   // ends with "/"
  std::string resource;
  Release release;                // flags are the hidden check boxes' states
  Identity identity;
  int revA = 0, revB = 0;

  static constexpr int kDetectAttempts = 30;

private:
  int sendImage(const char* label, Image image, const char* tag, int boardRev, bool upd2Form);
  bool restartHost(bool upd2);

  VisaExchanges& visa_;
  IUpgradeReport& report_;
  Pause pause_;
};
