/*
 * Carries out one upgrade from the first check to the final reboot. run() identifies the meter and
 * reads its board revisions, refuses or warns while nothing has been sent for update, then opens
 * the update, passes each selected image through sendImage and closes the update again. The
 * identity and revisions found at the start steer the rest: they pick the file names, the tags and
 * the command form. The release flags are edited on the way, so after a run they can differ from
 * what the caller set.
 */
#include "upgrade-tool/sequence.h"

#include <unistd.h>

std::string normaliseResource(const std::string& text) {
  if (text.find("::") != std::string::npos) return text;
  return "TCPIP0::" + text + "::INSTR";
}

void checkReleaseDirectory(std::string& dir) {
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  // "/tmp/rel/" gives "/tmp/rel"; a text whose only slash is the first character, such as "/rel",
  // gives "/", because the cut would leave an empty path.
  std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  if (chdir(parent.c_str()) != 0) dir = "Invalid directory";
}

void motherboardRevisions(const std::string& reply, std::string& firmware, std::string& hardware) {
  firmware.clear();
  hardware.clear();
  size_t fw = reply.find("Firmware Revision");
  // The label is 17 characters and one separator follows, so the value starts at 18: "Firmware
  // Revision,0101" gives "0101". The size test keeps substr from throwing on a reply cut short,
  // and the result then stays empty.
  if (fw != std::string::npos && fw + 18 <= reply.size()) firmware = reply.substr(fw + 18, 4);
  size_t hw = reply.find("Hardware Revision");
  if (hw != std::string::npos && hw + 18 <= reply.size()) hardware = reply.substr(hw + 18, 1);
}

UpgradeSequence::UpgradeSequence(VisaExchanges& visa, IUpgradeReport& report, Pause pause)
    : visa_(visa), report_(report), pause_(std::move(pause)) {}

int UpgradeSequence::sendImage(const char* label, Image image, const char* tag, int boardRev, bool upd2Form) {
  report_.appendLog(label);
  // identity must already be filled by run()'s check, since the product and dual setting choose
  // the file name.
  std::string path = releaseDirectory + imageFileName(image, identity.product, identity.dual, boardRev);
  int result = visa_.transferImage(resource, tag, path, upd2Form);
  // The bar moves on for a failed image too, so it counts images tried, not images sent.
  report_.progressStepIt();
  report_.appendLog(result == 0 ? "successful\r\n" : image == MBAP ? "FAILED! \r\n" : "FAILED!\r\n");
  report_.refresh();
  return result;
}

bool UpgradeSequence::restartHost(bool upd2) {
  report_.appendLog("Requires Reboot...");
  visa_.endUpdate(resource, upd2);
  report_.information("Host Upgrade complete.\nInstrument will be power cycled on pressing OK", "Complete");
  visa_.reboot(resource);
  report_.appendLog("successful\r\n");
  report_.appendLog("Detecting instrument again...");
  pause_(5000);
  bool found = false;
  // Up to 30 tries with 2 seconds after each failed one, so about a minute of waiting on top of
  // the time the checks take. The answer goes into a scratch Identity, which leaves the one that
  // steers the run untouched.
  for (int i = 0; i < kDetectAttempts && !found; ++i) {
    std::string reply;
    Identity again;
    found = visa_.identityCheck(resource, reply, again);
    if (!found) pause_(2000);
  }
  pause_(5000);
  if (!found) {
    report_.appendLog("FAILED\r\n");
    report_.error("Unable to find " + identity.family + " instrument.\nPlease make sure your\ninstrument is connected.",
                  "Error");
    return false;
  }
  report_.appendLog("successful\r\n");
  // The update was ended before the reboot, so it is opened again for the images still to come.
  visa_.startUpdate(resource, upd2);
  return true;
}

bool UpgradeSequence::run() {
  checkReleaseDirectory(releaseDirectory);
  if (resource.empty()) {
    report_.error("Please select VISA instrument or \nenter IP address.", "Error");
    return false;
  }
  resource = normaliseResource(resource);

  auto& f = release.flags;
  int n = 0, d = 0;
  for (int i = 0; i < kImageCount; ++i) n += f[i];
  d = f[DDSP] + f[DBRM] + f[DFAP] + f[DFRC];
  // Nothing selected ends the run silently, before the meter is contacted.
  if (n == 0) return false;

  // Turns the wait cursor off on every early return below. A run that reaches the end also turns
  // it off by hand before the last box, so the report gets one "off" more than "on" and has to
  // accept that.
  struct Cursor {
    IUpgradeReport& r;
    explicit Cursor(IUpgradeReport& rep) : r(rep) { r.waitCursor(true); }
    ~Cursor() { r.waitCursor(false); }
  } cursor(report_);

  std::string reply;
  if (!visa_.identityCheck(resource, reply, identity)) {
    report_.error("Unable to find K-Line instrument.\nPlease make sure your\ninstrument is connected.", "Error");
    return false;
  }
  visa_.boardRevisions(resource, identity.dual, revA, revB);
  const bool anyRev1 = revA == 1 || revB == 1;
  if (anyRev1 && release.hostVersion == "00") {
    report_.error("Upgrade not allowed for this firmware revision.", "Error");
    return false;
  }
  if (f[HPAP] && !report_.warning("Instrument saved state(s) will be erased.\nDo you want to proceed?"))
    return false;

  std::string info, mbFirmware, mbHardware;
  if (!visa_.motherboardInfo(resource, info)) {
    // No return here: the emptied text yields an empty hardware revision, which compares below
    // "2", so the next check stops the run with a second box.
    info.clear();
    report_.error("Reading current MotherBd version failed\nNote this problem and report it to \n Quantrel Technologies",
                  "Error");
  }
  motherboardRevisions(info, mbFirmware, mbHardware);
  if (mbHardware < "2") {
    report_.error("This Firmware Upgrade application only works for Motherboard Rev 2 and above.\n"
                  "Please Contact Quantrel Technologies.",
                  "Error");
    return false;
  }

  bool mbSkipped = false, mbOverGpib = false;
  if (f[MBAP] && release.mbVersion == mbFirmware) {
    // The image leaves the count because its "skipped" log lines take no progress step.
    --n;
    f[MBAP] = 0;
    mbSkipped = true;
  } else if (f[MBAP] && resource.compare(0, 4, "GPIB") == 0) {
    // Over GPIB the motherboard image goes only after a new host application has been sent and
    // restarted, so that image is added if it was not selected.
    if (!f[HPAP]) {
      f[HPAP] = 1;
      ++n;
    }
    mbOverGpib = true;
  }

  // The extra 1 is the step taken just below for the finished checks. On a dual meter the four DAP
  // images go once per board: HPAP, FPAP and DDSP give n = 3 and d = 1, so the range is 0 to 5.
  report_.setProgressRange(0, identity.dual ? n + d + 1 : n + 1);
  report_.setProgressStep(1);
  report_.progressStepIt();
  report_.setLog("Upgrading firmware for " + identity.family + "\r\n");

  // Asked before startUpdate, so a No leaves the meter outside the update.
  if (mbOverGpib &&
      !report_.warning("This MB upgrade requires Host Upgrade.\nInstrument saved state(s) will be erased.\n"
                       "Do you want to proceed?"))
    return false;

  visa_.startUpdate(resource, anyRev1);
  int failures = 0;
  const bool a1 = revA == 1, b1 = revB == 1;
  if (f[HPAP]) {
    int r = sendImage("Host Application upgrade...", HPAP, "HPAP", revA, anyRev1);
    // A failed image is only counted and the others still go; the host image sent ahead of a GPIB
    // motherboard upgrade is the exception and stops the run.
    failures += r;
    if (mbOverGpib) {
      if (r != 0) {
        report_.error("Host Upgrade Failed.\n", "Failed");
        return false;
      }
      if (!restartHost(anyRev1)) return false;
    }
  }
  if (f[HREC]) failures += sendImage("Host Recovery Application upgrade...", HREC, "HREC", revA, anyRev1);
  if (f[HBRM]) failures += sendImage("Host BootROM upgrade...", HBRM, "HBRM", revA, anyRev1);
  // DAP images follow the revision of their own board, while the others use the second command
  // form as soon as either board is revision 1. The DSP application keeps its tag for both
  // revisions; the other three gain a "2".
  if (f[DDSP]) failures += sendImage("DAP DSP Application upgrade...", DDSP, "D1DSP", revA, a1);
  if (f[DBRM]) failures += sendImage("DAP DSP BootROM upgrade...", DBRM, a1 ? "D1BRM2" : "D1BRM", revA, a1);
  if (f[DFAP]) failures += sendImage("DAP FPGA Application upgrade...", DFAP, a1 ? "D1FAP2" : "D1FAP", revA, a1);
  if (f[DFRC])
    failures += sendImage("DAP FPGA Recovery Application upgrade...", DFRC, a1 ? "D1FRC2" : "D1FRC", revA, a1);
  if (identity.dual) {
    if (f[DDSP]) failures += sendImage("DAP2 DSP Application upgrade...", DDSP, "D2DSP", revB, b1);
    if (f[DBRM]) failures += sendImage("DAP2 DSP BootROM upgrade...", DBRM, b1 ? "D2BRM2" : "D2BRM", revB, b1);
    if (f[DFAP]) failures += sendImage("DAP2 FPGA Application upgrade...", DFAP, b1 ? "D2FAP2" : "D2FAP", revB, b1);
    if (f[DFRC])
      failures += sendImage("DAP2 FPGA Recovery Application upgrade...", DFRC, b1 ? "D2FRC2" : "D2FRC", revB, b1);
  }
  if (f[FPAP]) failures += sendImage("Front Panel upgrade...", FPAP, "FPAP", revA, anyRev1);
  if (mbSkipped) {
    report_.appendLog("Motherboard upgrade...");
    report_.appendLog("skipped (New version already installed)\r\n");
  } else if (f[MBAP]) {
    failures += sendImage("Motherboard upgrade...", MBAP, "MBAP", revA, anyRev1);
  }

  visa_.endUpdate(resource, anyRev1);
  report_.waitCursor(false);
  bool ok = failures == 0;
  if (!ok) {
    report_.error("Upgrade failed!\nPlease re-run the upgrade application.", "Error");
  } else {
    report_.information("Upgrade complete.\nInstrument will be power cycled on pressing OK", "Complete");
    // Sent only when no image failed.
    visa_.reboot(resource);
  }
  report_.setProgressRange(0, 0);
  return ok;
}
