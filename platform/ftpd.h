// The FTP server library (RFC 959) over the flash volume. One server at a time; each control
// connection is served by its own work task.
//
// - Commands: USER, PASS, SYST, TYPE (A, I), MODE (S), STRU (F), PWD, CWD, CDUP, LIST, NLST,
//   RETR, STOR, DELE, MKD, RMD, SIZE, PASV, PORT, NOOP, QUIT. Anything but USER, PASS, SYST,
//   NOOP and QUIT needs a login first (530).
// - Names are the firmware's ("/tffs/dir/file"); relative names are taken from the current
//   directory. Every name resolves inside the home directory: a ".." component, an absolute name
//   outside the home and a symbolic link on the way are refused (550).
// - PORT connects only back to the control client's address, to no port below 1024 and to no
//   port a socket of this process listens on (its own services); a passive data connection is
//   accepted only from the control client's address.
// - STOR stops with 452 (the partial file removed) when the next block would not fit in the
//   volume's free space (FIONFREE of the file layer, where it tells).
// - At most ftpsMaxClients clients at once (the next one is told 421 and closed); a command line
//   longer than FTPD_LINE_MAX bytes (with its CR LF) is refused with 500 and skipped; a client
//   that sends nothing for ftpdIdleTimeoutMs, or that leaves a command line unfinished for
//   ftpdLineTimeoutMs after its first byte, is told 421 and closed; a data connection that does
//   not open or moves no byte for ftpdTransferTimeoutMs ends the transfer with 425 or 426.
// - The listening socket is bound to the service address (ftpdBindAddressSet, default
//   127.0.0.1). A port below 1024 that the process may not bind falls back to FTPD_FALLBACK_PORT
//   (logged).
// - The password argument of PASS is never logged, not even with ftpdDebug set.
//
// None of these may be called from interrupt context.
#pragma once
#include "platform/vxtypes.h"

constexpr int FTPD_LINE_MAX = 512;
constexpr int FTPD_FALLBACK_PORT = 2121;

// Settings read at ftpdInit (priorities, stack, client limit) or at each use (time-outs, debug).
extern int ftpdTaskPriority;       // server (accept) task
extern int ftpdWorkTaskPriority;   // one work task per client
extern int ftpdWorkTaskStackSize;
extern int ftpsMaxClients;
extern int ftpdDebug;              // 1: each command (PASS without its argument) and reply is logged
extern int ftpdIdleTimeoutMs;      // default 300 s
extern int ftpdTransferTimeoutMs;  // default 60 s
extern int ftpdLineTimeoutMs;      // default 30 s

// The local IPv4 address the server binds; ERROR for a text that is not one.
STATUS ftpdBindAddressSet(const char* dotted);
// Serves on `port` whatever port ftpdInit is asked for (0: any free port); -1 (the default)
// serves on the asked port.
void ftpdPortOverrideSet(int port);

// The directory clients start in; ERROR unless it is an existing directory of the file layer.
STATUS ftpdHomeDirSet(const char* dir);
// The login check: 0 accepts the user and password, anything else refuses (530). Without one
// every login is refused.
using FtpdLoginVerify = int (*)(char* user, char* password);
void ftpdLoginInstall(FtpdLoginVerify verify);

// Starts the server task on `port`; ERROR when a server runs already, no home is set or the
// port cannot be bound. `stackSize` is the server task's stack.
STATUS ftpdInit(int port, int stackSize);
// Stops the server: closes the listening socket and every client connection and waits until
// the tasks have ended. ERROR when no server runs.
STATUS ftpdDelete();
// The port being served, or 0 when no server runs.
int ftpdPort();
// Clients connected now.
int ftpdClientCount();
