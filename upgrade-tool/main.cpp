// quillport: the upgrade dialog, or with --release and --resource the same sequence scripted.
#include <QApplication>
#include <cstdio>

#include "upgrade-tool/FirmwareUpdateDlg.h"
#include "upgrade-tool/scripted.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ScriptOptions opt;
  std::string error;
  if (!parseScriptOptions(args, opt, error)) {
    std::fprintf(stderr, "quillport: %s\n%s", error.c_str(), kQuillportUsage);
    return 1;
  }
  if (opt.help) {
    std::fputs(kQuillportUsage, stdout);
    return 0;
  }
  if (!opt.hosts.empty()) visaSetHostList(opt.hosts);
  VisaLibrary visa;
  if (opt.scripted) return runScripted(opt, visa);
  QApplication app(argc, argv);
  CFirmwareUpdateApp theApp(visa);
  return theApp.Run();
}
