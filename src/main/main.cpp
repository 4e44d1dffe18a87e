// The Tessaline executable: brings the platform and the bench up, hands over to the firmware's
// application entry and runs until it receives SIGINT or SIGTERM.
#include "board/flashLib.h"
#include "board/nvBootParams.h"
#include "board/sysLib.h"
#include "framework/logctrl.h"
#include "platform/ftpd.h"
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/ticks.h"
#include "src/common/Reporter.h"
#include "src/hardware/dapAssembly/dapShell.h"
#include "src/main/bench.h"
#include "src/main/startup.h"
#include "src/noxdrv/open.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"
#include "web/http.h"
#include "web/interface/webPages.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tessaline [options]\n"
    "  --help              show this text\n"
    "  --data-dir DIR      instance data directory (flash file system, saved states)\n"
    "  --console           debug console on standard input\n"
    "  --console-port N    debug console on 127.0.0.1 port N\n"
    "  --bind ADDR         local IPv4 address of the SCPI services (default 127.0.0.1)\n"
    "  --socket-port N     raw-socket SCPI port (default 5025; 0 takes any free port)\n"
    "  --telnet-port N     telnet SCPI port at power-up (default 23; after a network restart the\n"
    "                      instrument state's; a port below 1024 that the process may not bind\n"
    "                      falls back to 5024)\n"
    "  --log-port N        debug log sink on 127.0.0.1 port N (default 1234; 0 takes any free\n"
    "                      port)\n"
    "  --bench FILE        bench file (default: bench.txt in the data directory, written with\n"
    "                      the defaults when missing)\n"
    "  --bench-set K=V     bench setting K for this run, over the file (repeatable)\n"
    "  --bench-port N      bench control on 127.0.0.1 port N (default 0: off)\n"
    "  --http-port N       web server port (default 80; 0 takes any free port; 80 that the\n"
    "                      process may not bind falls back to 8080)\n"
    "  --ftp-port N        FTP server port (default 21; 0 takes any free port; 21 that the\n"
    "                      process may not bind falls back to 2121)\n"
    "  --vrim-lan-programs CORE,ABORT,CALLBACK\n"
    "                      RPC program numbers of the instrument I/O library's LAN protocol\n"
    "                      (0x20000000 to 0x3FFFFFFF; default 0x2000A510,0x2000A511,0x2000A512)\n"
    "  --lan-interface NAME the instrument's LAN on interface NAME of this network namespace\n"
    "                      (default: the simulated LAN; use only inside a namespace made for it)\n"
    "  --usb-full-speed    the simulated USB host enumerates the meter at full speed (default high)\n";

struct Options {
  std::string dataDir;
  bool console = false;
  int consolePort = 0;
  bool help = false;
  bool usbFullSpeed = false;
  std::string bind = "127.0.0.1";
  int socketPort = 5025;
  int telnetPort = -1;  // 23
  int logPort = 1234;
  std::string benchFile;
  std::vector<std::string> benchOverrides;
  int benchPort = 0;
  int httpPort = 80;
  int ftpPort = -1;  // the FTP controller's own (21)
  std::string lanInterface;
};

// Accepts "--opt value" and "--opt=value". On failure `error` says why.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg == "--help" && !hasValue) {
      o.help = true;
    } else if (arg == "--usb-full-speed" && !hasValue) {
      o.usbFullSpeed = true;
    } else if (arg == "--console" && !hasValue) {
      o.console = true;
    } else if (arg == "--data-dir") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = "--data-dir needs a directory";
        return false;
      }
      o.dataDir = value;
    } else if (arg == "--console-port") {
      if (!takeValue()) return false;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || port < 1 || port > 65535) {
        error = "--console-port needs a port from 1 to 65535";
        return false;
      }
      o.consolePort = static_cast<int>(port);
    } else if (arg == "--bind") {
      if (!takeValue()) return false;
      if (inet_setServerBindAddress(value.c_str()) != 0) {
        error = "--bind needs an IPv4 address";
        return false;
      }
      o.bind = value;
    } else if (arg == "--vrim-lan-programs") {
      if (!takeValue()) return false;
      unsigned long n[3] = {};
      char* at = value.data();
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        char* end = nullptr;
        n[k] = std::strtoul(at, &end, 0);
        ok = end != at && (k == 2 ? *end == '\0' : *end == ',');
        at = end + 1;
      }
      if (!ok || lan_set_programs(static_cast<uint32_t>(n[0]), static_cast<uint32_t>(n[1]),
                                  static_cast<uint32_t>(n[2])) != 0) {
        error = "--vrim-lan-programs needs three different numbers from 0x20000000 to 0x3FFFFFFF";
        return false;
      }
    } else if (arg == "--bench") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = "--bench needs a file";
        return false;
      }
      o.benchFile = value;
    } else if (arg == "--bench-set") {
      if (!takeValue()) return false;
      if (value.find('=') == std::string::npos) {
        error = "--bench-set needs KEY=VALUE";
        return false;
      }
      o.benchOverrides.push_back(value);
    } else if (arg == "--lan-interface") {
      if (!takeValue() || value.empty()) {
        error = "--lan-interface needs an interface name";
        return false;
      }
      o.lanInterface = value;
    } else if (arg == "--bench-port") {
      if (!takeValue()) return false;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || port < 0 || port > 65535) {
        error = "--bench-port needs a port from 1 to 65535 (0: off)";
        return false;
      }
      o.benchPort = static_cast<int>(port);
    } else if (arg == "--socket-port" || arg == "--telnet-port" || arg == "--log-port" ||
               arg == "--http-port" || arg == "--ftp-port") {
      if (!takeValue()) return false;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || port < 0 || port > 65535) {
        error = arg + " needs a port from 0 (any free port) to 65535";
        return false;
      }
      (arg == "--socket-port"   ? o.socketPort
       : arg == "--telnet-port" ? o.telnetPort
       : arg == "--log-port"    ? o.logPort
       : arg == "--ftp-port"    ? o.ftpPort
                                : o.httpPort) = static_cast<int>(port);
    } else {
      error = "unknown option " + std::string(argv[i]);
      return false;
    }
  }
  return true;
}

// The executable's own services on the ready line: the web and FTP servers, the log sink and the
// simulated bench's USB host, front panel and control.
std::string benchBind;
int benchControlPort = 0;

std::string readyExtras() {
  std::string out;
  char part[128];
  if (const int http = httpWaitServing(5000); http > 0) {
    std::snprintf(part, sizeof part, ", web server on %s:%d", benchBind.c_str(), http);
    out += part;
  }
  if (const int ftp = ftpdPort(); ftp > 0) {
    std::snprintf(part, sizeof part, ", FTP on %s:%d", benchBind.c_str(), ftp);
    out += part;
  }
  if (const int log = LogCtrl::ListeningPort(); log > 0) {
    std::snprintf(part, sizeof part, ", log sink on 127.0.0.1:%d", log);
    out += part;
  }
  if (benchUsbHost() != nullptr) out += ", USBTMC to the simulated USB host";
  out += ", LCD and front panel on the bench";
  if (benchControlPort > 0) {
    std::snprintf(part, sizeof part, ", bench control on 127.0.0.1:%d", benchControlPort);
    out += part;
  }
  return out;
}

}  // namespace


int main(int argc, char** argv) {
  // Blocked before any thread exists, so every task inherits the mask and only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tessaline: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  PlatformConfig config;
  config.dataDir = options.dataDir;
  if (platformInit(config) != OK) {
    std::fprintf(stderr, "tessaline: cannot use data directory \"%s\"\n",
                 options.dataDir.empty() ? "(default)" : options.dataDir.c_str());
    return 1;
  }
  // The objects the firmware's static construction builds before its entry runs.
  reporter = new Reporter;
  startup_addShellCommands();
  if (options.console && shellStart(0) != OK) {
    std::fprintf(stderr, "tessaline: cannot start the console\n");
    return 1;
  }
  if (options.consolePort && shellStart(options.consolePort) != OK) {
    std::fprintf(stderr, "tessaline: cannot serve the console on 127.0.0.1:%d\n",
                 options.consolePort);
    return 1;
  }
  logMsg("Tessaline: platform up (data directory %s, %d ticks/s).\n",
         reinterpret_cast<_Vx_usr_arg_t>(platformDataDir().c_str()), sysClkRateGet());
  if (options.consolePort) logMsg("Tessaline: debug console on 127.0.0.1:%d\n", options.consolePort);
  BenchOptions bench{platformDataDir(), options.benchFile, options.benchOverrides, options.lanInterface,
                     options.benchPort, options.usbFullSpeed};
  if (!benchStart(bench, error)) {
    std::fprintf(stderr, "tessaline: bench: %s\n", error.c_str());
    logFlush();
    std::_Exit(1);
  }
  // The board's part of start-up against the simulated processor, then the boot line.
  _sysInit();
  sysHwInit();
  sysHwInit2();
  flashShellCommandsAdd();
  dapShellCommandsAdd();
  if (sysBootParamsLoad(&sysBootParams) != 0)
    logMsg("Tessaline: the NVRAM cannot be read; the fallback boot line is used.\n");

  LogCtrlSettings logSettings;
  logSettings.port = options.logPort;
  LogCtrl::Configure(logSettings);
  startupSettings.bind = options.bind;
  startupSettings.socketPort = options.socketPort;
  startupSettings.telnetPort = options.telnetPort;
  startupSettings.exitWithoutLan = true;
  startupSettings.vxi11 = true;
  // The web server's address and port; the application entry starts it in "tWebStart".
  setHttpBindAddress(options.bind.c_str());
  webServerPortSet(options.httpPort);
  // The FTP server on the services' address; the controller starts it once the LAN is up.
  ftpdBindAddressSet(options.bind.c_str());
  ftpdPortOverrideSet(options.ftpPort);
  benchBind = options.bind;
  benchControlPort = options.benchPort;
  readyServicesExtra = readyExtras;
  usrAppInit();
  const int httpPort = httpWaitServing(10000);
  if (httpPort > 0)
    logMsg("Tessaline: web server on %s:%d\n", reinterpret_cast<_Vx_usr_arg_t>(options.bind.c_str()),
           httpPort);
  else
    logMsg("Tessaline: the web server could not bind port %d\n", options.httpPort);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  logMsg("Tessaline: stopping on signal %d.\n", signal);
  inet_VXI11_server_unmap();
  logFlush();
  std::fflush(nullptr);
  // Tasks may still run; end the process without running static destructors under them.
  std::_Exit(0);
}
