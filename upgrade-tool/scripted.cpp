/*
 * Runs the upgrade without a window: command-line words become a ScriptOptions, and the shared
 * UpgradeSequence then runs with a report that prints where the dialog would draw.
 * parseScriptOptions has to accept the options first, since runScripted relies on a non-empty
 * release directory. The release description is read before the sequence starts, so a directory
 * without one ends the run with exit code 1 before the meter is asked anything.
 */
#include "upgrade-tool/scripted.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "upgrade-tool/sequence.h"

namespace {

// The dialog's log as lines on standard output; boxes as one line each with their caption.
class ScriptReport : public IUpgradeReport {
public:
  explicit ScriptReport(bool yes) : yes_(yes) {}
  void setLog(const std::string& text) override { print(text); }
  void appendLog(const std::string& text) override { print(text); }
  void setProgressRange(int, int) override {}
  void setProgressPos(int) override {}
  void setProgressStep(int) override {}
  void progressStepIt() override {}
  void error(const std::string& text, const std::string& caption) override { box(caption, text); }
  void information(const std::string& text, const std::string& caption) override { box(caption, text); }
  // Nobody is asked: the answer fixed at construction serves for each warning of the run. It is
  // printed after the question, as in "Do you want to proceed? No".
  bool warning(const std::string& text) override {
    box("Warning", text + (yes_ ? " Yes" : " No"));
    return yes_;
  }
  void waitCursor(bool) override {}
  void refresh() override {}

private:
  static void print(const std::string& text) {
    std::string s;
    // Drops a '\r' only when '\n' follows it in the same text, so "successful\r\n" prints as
    // "successful\n" while a lone '\r' stays.
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) s += text[i];
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
  }
  static void box(const std::string& caption, const std::string& text) {
    // Log texts such as "Requires Reboot..." leave their line open, so a box begins with a line
    // break of its own.
    std::string line = "\n[" + caption + "] ";
    for (char c : text) line += c == '\n' ? ' ' : c;
    print(line + "\n");
  }
  bool yes_;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

const char* const kQuillportUsage =
    "usage: quillport [--host H]...\n"
    "       quillport --release DIR --resource RES [--yes] [--host H]...\n"
    "Without --release and --resource: the upgrade dialog. With them: the same upgrade scripted,\n"
    "its log and message boxes on standard output; exit 0 when every image went and the meter\n"
    "was rebooted, else 1.\n"
    "  --release DIR   the release directory (holding Firmware_Upgrade.txt and the images)\n"
    "  --resource RES  the meter's VISA resource, or an IP address (TCPIP0::address::INSTR)\n"
    "  --yes           answer the warnings Yes (default No)\n"
    "  --host H        a host the instrument search asks (repeatable; default 127.0.0.1)\n"
    "  --help, -h      this text\n";

bool parseScriptOptions(const std::vector<std::string>& args, ScriptOptions& opt, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes") {
      opt.yes = true;
      continue;
    }
    // Help wins at once: later arguments go unread, and the check that --release and --resource
    // come together is passed over.
    if (a == "--help" || a == "-h") {
      opt.help = true;
      return true;
    }
    if (a != "--release" && a != "--resource" && a != "--host") {
      error = "unknown option '" + a + "'";
      return false;
    }
    // An empty value is refused like a missing one; runScripted depends on this when it calls
    // dir.back().
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = "option '" + a + "' needs a value";
      return false;
    }
    const std::string& v = args[++i];
    // The comma puts both assignments under the one if. A repeated --release or --resource
    // replaces the earlier value, while each --host adds to the list.
    if (a == "--release") opt.release = v, opt.scripted = true;
    if (a == "--resource") opt.resource = v, opt.scripted = true;
    if (a == "--host") opt.hosts.push_back(v);
  }
  if (opt.scripted && (opt.release.empty() || opt.resource.empty())) {
    error = "scripted mode needs --release DIR and --resource RES";
    return false;
  }
  return true;
}

int runScripted(const ScriptOptions& opt, IVisa& visa) {
  ScriptReport report(opt.yes);
  std::string dir = opt.release;
  // Image paths are made by plain joining, so "/tmp/rel" has to become "/tmp/rel/".
  if (dir.back() != '/') dir += '/';
  Release release;
  readReleaseDirectory(dir, release, report);
  if (!release.valid) return 1;
  auto toOut = [](const std::string& s) { std::fputs(s.c_str(), stdout); std::fflush(stdout); };
  auto toErr = [](const std::string& s) { std::fputs(s.c_str(), stderr); std::fflush(stderr); };
  VisaExchanges exchanges(visa, toOut, toErr, sleepMs);
  UpgradeSequence seq(exchanges, report, sleepMs);
  seq.releaseDirectory = dir;
  seq.resource = opt.resource;
  seq.release = release;
  bool ok = seq.run();
  std::fputs("\n", stdout);
  return ok ? 0 : 1;
}
