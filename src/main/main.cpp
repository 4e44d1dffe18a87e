// The Tessaline executable: brings the platform up on its data directory and runs until it
// receives SIGINT or SIGTERM.
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/ticks.h"
#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/neighbours.h"
#include "manager/servers/NoxLanServers.h"
#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "src/main/bench.h"
#include "src/noxdrv/open.h"
#include "web/http.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: tessaline [options]\n"
    "  --help              show this text\n"
    "  --data-dir DIR      instance data directory (flash file system, saved states)\n"
    "  --console           debug console on standard input\n"
    "  --console-port N    debug console on 127.0.0.1 port N\n"
    "  --bind ADDR         local IPv4 address of the SCPI services (default 127.0.0.1)\n"
    "  --socket-port N     raw-socket SCPI port (default 5025; 0 takes any free port)\n"
    "  --telnet-port N     telnet SCPI port (default: the instrument state's, 23; a port below\n"
    "                      1024 that the process may not bind falls back to 5024)\n"
    "  --http-port N       web server port (default 80; 0 takes any free port; 80 that the\n"
    "                      process may not bind falls back to 8080)\n";

struct Options {
  std::string dataDir;
  bool console = false;
  int consolePort = 0;
  bool help = false;
  std::string bind = "127.0.0.1";
  int socketPort = 5025;
  int telnetPort = -1;  // from the instrument state
  int httpPort = 80;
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
    } else if (arg == "--socket-port" || arg == "--telnet-port") {
      if (!takeValue()) return false;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || port < 0 || port > 65535) {
        error = arg + " needs a port from 0 (any free port) to 65535";
        return false;
      }
      (arg == "--socket-port" ? o.socketPort : o.telnetPort) = static_cast<int>(port);
    } else if (arg == "--http-port") {
      if (!takeValue()) return false;
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || port < 0 || port > 65535) {
        error = "--http-port needs a port from 0 (any free port) to 65535";
        return false;
      }
      o.httpPort = static_cast<int>(port);
    } else {
      error = "unknown option " + std::string(argv[i]);
      return false;
    }
  }
  return true;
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
  if (!benchStart(platformDataDir())) logMsg("Tessaline: the simulated host IIC bus is missing.\n");
  // The host board's IIC bus carries the NVRAM (serial numbers, boot line, GPIB address).
  if (iicLibInit() != 0 || sysIICInit() != 0 || eepromLibInit() != 0)
    logMsg("Tessaline: the host IIC bus could not be set up.\n");
  // Until the hardware start-up exists, the host board is the least the manager needs: the
  // flash file system volume and its lock.
  static nox_nb::HostProcessorAssembly hostBoard;
  static nox_nb::HardwareManager hardware(&hostBoard);
  nox_nb::hwManager = &hardware;
  if (!NoxInit()) {
    std::fprintf(stderr, "tessaline: the instrument manager could not be created\n");
    return 1;
  }
  int telnetPort = options.telnetPort;
  if (telnetPort < 0) {
    uint16_t statePort = 23;
    Is_Handle* is = noxManager->GetIStateHandle();
    if (is) is->lockedGet(is, IST_syst_comm_telnet_portNo, &statePort, 0, 5);
    telnetPort = statePort;
  }
  auto* sockets = new NoxSocketsRemote(noxManager);
  auto* telnet = new NoxTelnetRemote(noxManager);
  long socketsError = sockets->Start(INET_KEEPALIVE_DEFAULT, options.socketPort, 1, -1);
  long telnetError = telnet->Start(INET_KEEPALIVE_DEFAULT, telnetPort, 1, -1);
  if (socketsError || telnetError) {
    std::fprintf(stderr, "tessaline: cannot serve SCPI on %s (socket port %d: error %ld, telnet "
                 "port %d: error %ld)\n", options.bind.c_str(), options.socketPort, socketsError,
                 telnetPort, telnetError);
    logFlush();
    std::_Exit(1);
  }
  // The web server, until the web interface's start takes it over.
  const int httpPort = httpStartDaemonTask(options.httpPort, options.bind.c_str());
  if (httpPort > 0)
    logMsg("Tessaline: web server on %s:%d\n", reinterpret_cast<_Vx_usr_arg_t>(options.bind.c_str()),
           httpPort);
  else
    logMsg("Tessaline: the web server could not bind port %d\n", options.httpPort);
  logMsg("Tessaline: ready: SCPI raw socket on %s:%d, telnet on %s:%d\n",
         reinterpret_cast<_Vx_usr_arg_t>(options.bind.c_str()), sockets->Port(),
         reinterpret_cast<_Vx_usr_arg_t>(options.bind.c_str()), telnet->Port());

  int signal = 0;
  sigwait(&stopSignals, &signal);
  logMsg("Tessaline: stopping on signal %d.\n", signal);
  logFlush();
  std::fflush(nullptr);
  // Tasks may still run; end the process without running static destructors under them.
  std::_Exit(0);
}
