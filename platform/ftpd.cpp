/*
 * Serves FTP from one accept task plus one task per client. ftpdInit opens the listening socket
 * and spawns acceptLoop, which puts each client on the session list and starts serveSession; that
 * cuts the control stream into lines and hands them to command. Transfers first need PASV or PORT,
 * which openData uses up for a single connection. File names pass through ftpdResolveName, which
 * keeps them under the home directory, and then through the ioXxx file layer. The server lock
 * covers the settings, the session list and the closing of sockets that ftpdDelete may shut down
 * from another task.
 */
#include "platform/ftpd.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dosFs.h"
#include "platform/files.h"
#include "platform/ftpdLines.h"
#include "platform/logger.h"
#include "platform/netsock.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

int ftpdTaskPriority = 200;
int ftpdWorkTaskPriority = 195;
int ftpdWorkTaskStackSize = 8192;
// Checked only when a client connects, so lowering it leaves the sessions already running alone.
int ftpsMaxClients = 2;
int ftpdDebug = 0;
// Longest wait for control input between commands; a transfer is bounded by ftpdTransferTimeoutMs
// instead.
int ftpdIdleTimeoutMs = 300000;
// Bounds the whole opening of a data connection, but afterwards each single wait to send or
// receive, so a slow transfer that keeps moving is not cut off.
int ftpdTransferTimeoutMs = 60000;
int ftpdLineTimeoutMs = 30000;

namespace {

using Clock = std::chrono::steady_clock;

_Vx_usr_arg_t arg(const char* text) { return reinterpret_cast<_Vx_usr_arg_t>(text); }

// State of one client, used by its own task. Only ctrl, data, closing and tid are also touched by
// ftpdDelete, which is why data and closing are atomic and why ctrl and data are closed under the
// server lock.
struct Session {
  int ctrl = -1;
  sockaddr_in peer{};
  sockaddr_in local{};
  std::string user;
  // Set by USER and cleared by PASS, so every password attempt needs a new USER before it.
  bool userGiven = false;
  bool loggedIn = false;
  std::string cwd;
  bool ascii = true;
  int pasv = -1;  // listening data socket after PASV
  // Set by PORT. pasv and port exclude each other: doPasv clears port, and PORT closes pasv, so
  // the latest command decides how openData connects.
  bool port = false;
  sockaddr_in portAddr{};
  std::atomic<int> data{-1};
  std::atomic<bool> closing{false};
  int tid = -1;
};

// lock guards all fields but stop, which acceptLoop polls without it. listenFd is -1 and port is 0
// while no server runs.
struct Server {
  std::mutex lock;
  in_addr bind{htonl(INADDR_LOOPBACK)};
  int portOverride = -1;
  std::string home;
  FtpdLoginVerify verify = nullptr;
  int listenFd = -1;
  int port = 0;
  int tid = -1;
  std::atomic<bool> stop{false};
  std::list<std::shared_ptr<Session>> sessions;
};

Server& server() {
  // Created on first use and never destroyed, so tasks still running at process exit do not meet a
  // destroyed mutex.
  static Server* s = new Server;
  return *s;
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0, because poll takes a negative timeout as "wait forever".
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd for at most ms; true when they came.
bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    // A hangup or error counts as ready too: the next socket call then returns at once and reports
    // the end or the failure.
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// waitFor in slices, so a session being closed stops waiting at once.
bool waitUntil(const Session& s, int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (s.closing) return false;
    const int left = msUntil(deadline);
    if (waitFor(fd, events, std::min(left, 100))) return true;
    // The wait just done was the last slice. With 250 ms left the slices are 100, 100 and 50 ms;
    // closing is looked at before each.
    if (left <= 100) return false;
  }
}

// Sends everything or returns false. The timeout starts afresh for each piece the socket accepts.
// MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would end
// the process.
bool sendAll(int fd, const char* data, size_t length, int timeoutMs) {
  while (length > 0) {
    if (!waitFor(fd, POLLOUT, timeoutMs)) return false;
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void reply(Session& s, const std::string& text) {
  if (ftpdDebug) logMsg("ftpd: -> %s\n", arg(text.c_str()));
  const std::string line = text + "\r\n";
  sendAll(s.ctrl, line.data(), line.size(), ftpdTransferTimeoutMs);
}

// Both separators count and empty parts are dropped, so "/tffs//a/" gives "tffs" and "a".
std::vector<std::string> split(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool resolveName(const Session& s, const std::string& home, const std::string& name, std::string& out) {
  return ftpdResolveName(s.cwd, home, name, out);
}

// lstat of the host file behind a firmware name; false when refused or absent.
bool statName(const std::string& name, struct stat& st) {
  const std::string host = ioResolvePath(name.c_str());
  return !host.empty() && ::lstat(host.c_str(), &st) == 0;
}

bool isDir(const std::string& name) {
  struct stat st{};
  return statName(name, st) && S_ISDIR(st.st_mode);
}

// One LIST line in the style of ls -l, with fixed permissions and owner and the modification time
// in UTC.
std::string listLine(const std::string& entry, const struct stat& st) {
  char when[16];
  tm t{};
  const time_t m = st.st_mtime;
  gmtime_r(&m, &t);
  std::strftime(when, sizeof when, "%b %d %H:%M", &t);
  char line[512];
  std::snprintf(line, sizeof line, "%s 1 0 0 %12lld %s %s\r\n",
                S_ISDIR(st.st_mode) ? "drwxr-xr-x" : "-rw-r--r--",
                static_cast<long long>(st.st_size), when, entry.c_str());
  return line;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Opens the data connection the client asked for with PASV or PORT; -1 when none opens in time.
int openData(Session& s) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ftpdTransferTimeoutMs);
  int fd = -1;
  if (s.pasv >= 0) {
    // A foreign connection or a failed accept goes back to waiting against the same deadline, so
    // strangers cannot stretch the wait.
    while (fd < 0 && waitUntil(s, s.pasv, POLLIN, deadline)) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const int c = ::accept4(s.pasv, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (from.sin_addr.s_addr != s.peer.sin_addr.s_addr) {
        ::close(c);  // only the control client may connect
        continue;
      }
      fd = c;
    }
    // The listening socket serves one transfer, successful or not; the client sends PASV again for
    // the next.
    closeFd(s.pasv);
  } else if (s.port) {
    s.port = false;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&s.portAddr), sizeof s.portAddr) != 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // The connect runs in the background. POLLOUT only says that it has ended, and SO_ERROR
      // tells whether it succeeded, so both are needed before the socket is used.
      if (errno != EINPROGRESS || !waitUntil(s, fd, POLLOUT, deadline) ||
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        return -1;
      }
    }
  }
  if (fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    netTcpNoDelay(fd);
    // ftpdDelete sets closing and shuts down data under this same lock. Either it finds the
    // descriptor stored here, or closing is already set and the shutdown happens here; without the
    // pairing a transfer could outlast the stop request.
    std::lock_guard g(server().lock);
    s.data = fd;
    if (s.closing) ::shutdown(fd, SHUT_RDWR);
  }
  return fd;
}

// Closing under the lock keeps ftpdDelete from shutting down a descriptor number that was closed
// and given to something else. The exchange makes a second call harmless, so serveSession can call
// it whatever the last transfer did.
void closeData(Session& s) {
  std::lock_guard g(server().lock);
  const int fd = s.data.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// Sends `text` over a fresh data connection with the 150/226 replies.
void sendText(Session& s, const std::string& text) {
  reply(s, "150 Opening ASCII mode data connection for file list.");
  if (openData(s) < 0) {
    reply(s, "425 Can't open data connection.");
    return;
  }
  const bool ok = sendAll(s.data, text.data(), text.size(), ftpdTransferTimeoutMs);
  closeData(s);
  reply(s, ok ? "226 Transfer complete." : "426 Connection closed; transfer aborted.");
}

void doList(Session& s, const std::string& home, std::string a, bool names) {
  // Options such as "-l" or "-a" are ignored.
  while (!a.empty() && a[0] == '-') {
    const size_t sp = a.find(' ');
    a = sp == std::string::npos ? "" : a.substr(sp + 1);
  }
  std::string name;
  struct stat st{};
  if (!resolveName(s, home, a, name) || !statName(name, st) || S_ISLNK(st.st_mode)) {
    reply(s, "550 " + (a.empty() ? s.cwd : a) + ": No such file or directory.");
    return;
  }
  std::string text;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> entries;
    // The visitor is a plain function pointer and cannot capture, so the vector travels through
    // the void pointer argument.
    if (ioListDir(name.c_str(), [](const char* e, void* v) {
          static_cast<std::vector<std::string>*>(v)->push_back(e);
        }, &entries) != OK) {
      reply(s, "550 " + name + ": Cannot read the directory.");
      return;
    }
    for (const std::string& e : entries) {
      struct stat es{};
      // Entries that vanished since the directory was read are left out, and so are symbolic
      // links, which the file layer would refuse to open anyway.
      if (!statName(name + "/" + e, es) || S_ISLNK(es.st_mode)) continue;
      text += names ? e + "\r\n" : listLine(e, es);
    }
  } else {
    const std::string base = name.substr(name.rfind('/') + 1);
    text = names ? base + "\r\n" : listLine(base, st);
  }
  sendText(s, text);
}

void doRetr(Session& s, const std::string& name) {
  struct stat st{};
  const int fd = ioOpen(name.c_str(), O_RDONLY);
  // fstat looks at the file actually opened, so a change of the name in between does not matter.
  // Directories and devices are refused here.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ioClose(fd);
    reply(s, "550 " + name + ": No such file.");
    return;
  }
  reply(s, std::string("150 Opening ") + (s.ascii ? "ASCII" : "BINARY") + " mode data connection for " + name + ".");
  if (openData(s) < 0) {
    ioClose(fd);
    reply(s, "425 Can't open data connection.");
    return;
  }
  bool ok = true;
  char buffer[8192];
  std::string out;
  for (;;) {
    const int n = ioRead(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.assign(buffer, static_cast<size_t>(n));
    // ASCII mode puts a CR before each LF: the 3 bytes "a", LF, "b" go out as 4. The client's size
    // then differs from the one on the volume.
    if (s.ascii) {
      std::string crlf;
      for (char c : out) {
        if (c == '\n') crlf += '\r';
        crlf += c;
      }
      out.swap(crlf);
    }
    if (!sendAll(s.data, out.data(), out.size(), ftpdTransferTimeoutMs)) {
      ok = false;
      break;
    }
  }
  ioClose(fd);
  // In stream mode the closed connection marks the end of the file, so it is closed before the
  // final reply.
  closeData(s);
  reply(s, ok ? "226 Transfer complete." : "426 Connection closed; transfer aborted.");
}

void doStor(Session& s, const std::string& name) {
  if (isDir(name)) {
    reply(s, "550 " + name + ": Is a directory.");
    return;
  }
  const int fd = ioOpen(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    reply(s, "553 " + name + ": Cannot create the file.");
    return;
  }
  reply(s, std::string("150 Opening ") + (s.ascii ? "ASCII" : "BINARY") + " mode data connection for " + name + ".");
  if (openData(s) < 0) {
    ioClose(fd);
    reply(s, "425 Can't open data connection.");
    return;
  }
  bool ok = true;
  bool full = false;
  // An ASCII upload holds a CR back until the next byte shows whether it belongs to a CR LF pair.
  // It lives outside the loop because the pair may be split between two recv calls.
  bool pendingCr = false;
  char buffer[8192];
  // The volume's free bytes, asked before each write (another client may be writing too); a
  // file layer that cannot tell sets no bound.
  auto room = [&](size_t want) {
    int free = 0;
    return ioIoctl(fd, FIONFREE, reinterpret_cast<long>(&free)) != OK || want <= size_t(free);
  };
  for (;;) {
    if (!waitFor(s.data, POLLIN, ftpdTransferTimeoutMs)) {
      ok = false;
      break;
    }
    const ssize_t n = ::recv(s.data, buffer, sizeof buffer, 0);
    // The data socket is non-blocking, so a readiness that came to nothing is simply waited for
    // again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) ok = false;
    // Zero bytes means the client closed its side, which is how stream mode ends an upload, so ok
    // stays true.
    if (n <= 0) break;
    std::string in(buffer, static_cast<size_t>(n));
    if (s.ascii) {
      std::string lf;
      for (char c : in) {
        // "a", CR, LF becomes "a", LF. In "a", CR, "b" the CR is written late, just before "b", so
        // a lone CR survives. For CR, CR, LF the first CR is kept and the second is dropped with
        // its pair.
        if (pendingCr && c != '\n') lf += '\r';
        pendingCr = c == '\r';
        if (!pendingCr) lf += c;
      }
      in.swap(lf);
    }
    // Compared after the ASCII conversion, with the number of bytes that will really be written.
    if (!room(in.size())) {
      ok = false;
      full = true;
      break;
    }
    if (ioWrite(fd, in.data(), in.size()) != static_cast<int>(in.size())) {
      ok = false;
      break;
    }
  }
  // A file whose last byte is a CR has no next byte to release it, so it is written here.
  if (ok && pendingCr) ok = ioWrite(fd, "\r", 1) == 1;
  ioClose(fd);
  closeData(s);
  if (full) {
    // A partial file would only hold the space the volume lacks.
    ioRemove(name.c_str());
    reply(s, "452 Insufficient storage space: " + name + " not stored.");
    return;
  }
  reply(s, ok ? "226 Transfer complete." : "426 Connection closed; transfer aborted.");
}

// True when a socket of this process listens on `to` (its port, on that address or on every
// address): one of the meter's own services, which a data connection must never feed.
bool ownListeningPort(const sockaddr_in& to) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return true;  // cannot tell: refused
  bool found = false;
  const int dirFd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, and the descriptor that reads this directory.
    if (end == e->d_name || *end != '\0' || fd == dirFd) continue;
    int listening = 0;
    socklen_t len = sizeof listening;
    // The query fails on descriptors that are no sockets, so files and pipes fall out here
    // together with sockets that do not listen.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in a{};
    len = sizeof a;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
    // Both ports are in network byte order, so they compare without conversion.
    if (a.sin_port == to.sin_port &&
        (a.sin_addr.s_addr == htonl(INADDR_ANY) || a.sin_addr.s_addr == to.sin_addr.s_addr)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

void doPasv(Session& s) {
  closeFd(s.pasv);
  s.port = false;
  // Listens on the address the client reached on its control connection, which is thus one it can
  // connect to. Port 0 lets the kernel choose a free port, and getsockname reads it back for the
  // reply.
  sockaddr_in a = s.local;
  a.sin_port = 0;
  socklen_t len = sizeof a;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    reply(s, "425 Can't open passive connection.");
    return;
  }
  s.pasv = fd;
  const uint32_t h = ntohl(a.sin_addr.s_addr);
  const unsigned p = ntohs(a.sin_port);
  char text[80];
  // The port goes out as high and low byte: 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
  std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", h >> 24,
                (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF, p >> 8, p & 0xFF);
  reply(s, text);
}

std::string upper(std::string t) {
  // toupper is undefined for negative values, which a plain char above 127 may be, hence the cast
  // to unsigned char.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// Runs one command; false ends the session.
bool command(Session& s, const std::string& home, const std::string& line) {
  std::string verb, a;
  ftpdSplitCommand(line, verb, a);
  if (ftpdDebug) logMsg("ftpd: <- %s\n", arg(verb == "PASS" ? "PASS ****" : line.c_str()));

  if (verb == "QUIT") {
    reply(s, "221 Goodbye.");
    return false;
  }
  if (verb == "USER") {
    s.user = a;
    s.userGiven = true;
    // A new USER drops an existing login at once, so the next name cannot work with the rights of
    // the previous one.
    s.loggedIn = false;
    reply(s, "331 Password required for " + a + ".");
    return true;
  }
  if (verb == "PASS") {
    if (!s.userGiven) {
      reply(s, "503 Login with USER first.");
      return true;
    }
    s.userGiven = false;
    FtpdLoginVerify verify;
    {
      // The hook is copied under the lock but called without it, so a slow check does not hold up
      // other sessions or ftpdDelete.
      std::lock_guard g(server().lock);
      verify = server().verify;
    }
    // The hook gets writable, NUL-terminated copies, so the session's own strings stay as they
    // are.
    std::vector<char> user(s.user.begin(), s.user.end()), password(a.begin(), a.end());
    user.push_back('\0');
    password.push_back('\0');
    // The hook returns 0 to accept. With no hook installed every login fails.
    s.loggedIn = verify != nullptr && verify(user.data(), password.data()) == 0;
    std::fill(password.begin(), password.end(), '\0');
    reply(s, s.loggedIn ? "230 User logged in." : "530 Login incorrect.");
    return true;
  }
  if (verb == "SYST") return reply(s, "215 UNIX Type: L8"), true;
  if (verb == "NOOP") return reply(s, "200 NOOP command successful."), true;
  // Everything below this point needs a login. reply returns nothing, so the comma form sends the
  // answer and yields true, which keeps the session open.
  if (!s.loggedIn) return reply(s, "530 Please login with USER and PASS."), true;

  std::string name;
  // Resolves the argument into name. On failure it has already replied, so callers just return
  // without a second answer.
  auto named = [&]() {
    if (a.empty()) {
      reply(s, "501 Syntax error in parameters or arguments.");
      return false;
    }
    if (!resolveName(s, home, a, name)) {
      reply(s, "550 " + a + ": Permission denied.");
      return false;
    }
    return true;
  };
  if (verb == "TYPE") {
    const std::string t = upper(a);
    if (t == "A" || t == "A N") s.ascii = true;
    else if (t == "I" || t == "L 8") s.ascii = false;
    else return reply(s, "504 Type " + a + " not implemented."), true;
    reply(s, std::string("200 Type set to ") + (s.ascii ? "A." : "I."));
  } else if (verb == "MODE") {
    reply(s, upper(a) == "S" ? "200 Mode set to S." : "504 Only stream mode is supported.");
  } else if (verb == "STRU") {
    reply(s, upper(a) == "F" ? "200 Structure set to F." : "504 Only file structure is supported.");
  } else if (verb == "PWD" || verb == "XPWD") {
    reply(s, "257 \"" + s.cwd + "\" is the current directory.");
  } else if (verb == "CWD" || verb == "XCWD") {
    if (!named()) return true;
    if (!isDir(name)) return reply(s, "550 " + a + ": No such directory."), true;
    // Holds only names that passed ftpdResolveName, so it is home or below it; CDUP relies on
    // this.
    s.cwd = name;
    reply(s, "250 CWD command successful.");
  } else if (verb == "CDUP" || verb == "XCUP") {
    if (s.cwd == home) return reply(s, "550 Permission denied."), true;
    // "/tffs/a/b" becomes "/tffs/a". As the current directory is below home here, cutting one part
    // cannot leave home.
    s.cwd = s.cwd.substr(0, s.cwd.rfind('/'));
    reply(s, "250 CWD command successful.");
  } else if (verb == "LIST" || verb == "NLST") {
    doList(s, home, a, verb == "NLST");
  } else if (verb == "RETR") {
    if (named()) doRetr(s, name);
  } else if (verb == "STOR") {
    if (named()) doStor(s, name);
  } else if (verb == "DELE") {
    if (!named()) return true;
    struct stat st{};
    // statName does not follow links, so only a regular file itself is deleted, never a link or a
    // directory.
    if (!statName(name, st) || !S_ISREG(st.st_mode) || ioRemove(name.c_str()) != OK)
      return reply(s, "550 " + a + ": Cannot delete."), true;
    reply(s, "250 DELE command successful.");
  } else if (verb == "MKD" || verb == "XMKD") {
    if (!named()) return true;
    if (ioMkdir(name.c_str()) != OK) return reply(s, "550 " + a + ": Cannot create the directory."), true;
    reply(s, "257 \"" + name + "\" directory created.");
  } else if (verb == "RMD" || verb == "XRMD") {
    if (!named()) return true;
    // Home and the session's current directory may not be removed. ioRmdir stands last so that it
    // runs only after the other tests have passed.
    if (name == home || !isDir(name) || name == s.cwd || ioRmdir(name.c_str()) != OK)
      return reply(s, "550 " + a + ": Cannot remove the directory."), true;
    reply(s, "250 RMD command successful.");
  } else if (verb == "SIZE") {
    if (!named()) return true;
    struct stat st{};
    if (!statName(name, st) || !S_ISREG(st.st_mode)) return reply(s, "550 " + a + ": No such file."), true;
    reply(s, "213 " + std::to_string(static_cast<long long>(st.st_size)));
  } else if (verb == "PASV") {
    doPasv(s);
  } else if (verb == "PORT") {
    sockaddr_in to{};
    if (!ftpdParsePort(a, to)) return reply(s, "501 Syntax error in parameters or arguments."), true;
    // Data goes only back to the control client, never to a privileged port and never to a
    // service of this process (a listing sent to the SCPI port would be parsed as commands).
    if (to.sin_addr.s_addr != s.peer.sin_addr.s_addr || ntohs(to.sin_port) < 1024 || ownListeningPort(to))
      return reply(s, "500 Illegal PORT command."), true;
    // Changed only after all checks, so a refused PORT leaves an earlier PASV in force.
    closeFd(s.pasv);
    s.portAddr = to;
    s.port = true;
    reply(s, "200 PORT command successful.");
  } else {
    reply(s, "502 " + verb + " not implemented.");
  }
  return true;
}

// Body of a client's task. The shared pointer taken by value keeps the session alive after it
// leaves the server's list below. Home is copied once, so a later ftpdHomeDirSet affects new
// sessions only.
void serveSession(std::shared_ptr<Session> sp) {
  Session& s = *sp;
  std::string home;
  {
    std::lock_guard g(server().lock);
    home = server().home;
  }
  s.cwd = home;
  reply(s, "220 FTP server ready.");
  FtpdLineBuffer lines;
  std::string line;
  bool open = true;
  char chunk[1024];
  // A command line must be complete within ftpdLineTimeoutMs of its first byte.
  bool partial = false;
  Clock::time_point lineDeadline{};
  while (open && !s.closing) {
    // Lines already buffered are all served before the next read; a client may send several
    // commands in one packet.
    const FtpdLine found = lines.next(line);
    if (found == FtpdLine::Overflow) {
      // No continue here: the buffer was emptied, so the loop goes on to read more. partial stays
      // as it is, so a line deadline already running is not extended.
      reply(s, "500 Command line too long.");
    } else if (found != FtpdLine::None) {
      partial = false;
      if (found == FtpdLine::TooLong) reply(s, "500 Command line too long.");
      if (found == FtpdLine::Command) open = command(s, home, line);
      continue;
    }
    if (lines.pending() && !partial) {
      partial = true;
      lineDeadline = Clock::now() + std::chrono::milliseconds(ftpdLineTimeoutMs);
    }
    // Further bytes do not move the line deadline. With the default values and a line begun 10 s
    // ago, the wait is min(300000, 20000) = 20000 ms.
    const int wait = partial ? std::min(ftpdIdleTimeoutMs, msUntil(lineDeadline)) : ftpdIdleTimeoutMs;
    if (!waitFor(s.ctrl, POLLIN, wait)) {
      if (!s.closing) reply(s, "421 Timeout: closing control connection.");
      break;
    }
    const ssize_t n = netRecv(s.ctrl, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.append(chunk, static_cast<size_t>(n));
  }
  closeFd(s.pasv);
  closeData(s);
  {
    // Leaving the list and closing ctrl form one step under the lock. ftpdDelete shuts down the
    // sockets of listed sessions, so it cannot hit a number that has been closed and reused.
    std::lock_guard g(server().lock);
    server().sessions.remove(sp);
    ::close(s.ctrl);
    s.ctrl = -1;
  }
}

void acceptLoop(int listenFd) {
  Server& srv = server();
  while (!srv.stop) {
    // The short wait bounds how long ftpdDelete waits for this task: stop is looked at again after
    // at most about 100 ms without clients.
    if (!waitFor(listenFd, POLLIN, 100)) continue;
    auto s = std::make_shared<Session>();
    socklen_t len = sizeof s->peer;
    s->ctrl = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&s->peer), &len, SOCK_CLOEXEC);
    if (s->ctrl < 0) continue;
    len = sizeof s->local;
    ::getsockname(s->ctrl, reinterpret_cast<sockaddr*>(&s->local), &len);
    netTcpNoDelay(s->ctrl);
    std::unique_lock g(srv.lock);
    // The lock is held from the count to the end of the spawn, so a session on the list has its
    // tid stored before ftpdDelete can read it. The new task waits for the same lock before it
    // does anything.
    if (static_cast<int>(srv.sessions.size()) >= ftpsMaxClients || srv.stop) {
      g.unlock();
      // Sent without waiting, so a client that does not read cannot hold up the accept task.
      static const char full[] = "421 Too many users, try again later.\r\n";
      ::send(s->ctrl, full, sizeof full - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(s->ctrl);
      if (ftpdDebug) logMsg("ftpd: client refused, %d clients connected\n", ftpsMaxClients);
      continue;
    }
    srv.sessions.push_back(s);
    s->tid = taskSpawnFn("tFtpdServ", ftpdWorkTaskPriority, 0, ftpdWorkTaskStackSize,
                         [s] { serveSession(s); });
    // No task will ever clean up this session, so it is taken off the list and closed here.
    if (s->tid == ERROR) {
      srv.sessions.remove(s);
      ::close(s->ctrl);
    }
  }
}

}  // namespace

// Only a dotted IPv4 address is accepted, and a bad one leaves the old setting. ftpdInit reads the
// address, so a running server keeps the one it was started with.
STATUS ftpdBindAddressSet(const char* dotted) {
  in_addr a{};
  if (dotted == nullptr || ::inet_pton(AF_INET, dotted, &a) != 1) return ERROR;
  std::lock_guard g(server().lock);
  server().bind = a;
  return OK;
}

// A value of 0 or more replaces the port given to ftpdInit, with 0 letting the kernel choose; a
// negative one switches the override off.
void ftpdPortOverrideSet(int port) {
  std::lock_guard g(server().lock);
  server().portOverride = port;
}

// Stores the name in folded form, "/tffs/./www/" as "/tffs/www", because ftpdResolveName compares
// text. "/" alone is refused, as are ".." and a name that is no existing directory.
STATUS ftpdHomeDirSet(const char* dir) {
  if (dir == nullptr || dir[0] != '/') return ERROR;
  std::string name;
  for (const std::string& p : split(dir)) {
    if (p == "..") return ERROR;
    if (p != ".") name += "/" + p;
  }
  if (name.empty() || !isDir(name)) return ERROR;
  std::lock_guard g(server().lock);
  server().home = name;
  return OK;
}

void ftpdLoginInstall(FtpdLoginVerify verify) {
  std::lock_guard g(server().lock);
  server().verify = verify;
}

STATUS ftpdInit(int port, int stackSize) {
  Server& srv = server();
  std::lock_guard g(srv.lock);
  // Refuses a second start and a start without a home directory; ftpdHomeDirSet has to come first.
  if (srv.listenFd >= 0 || srv.home.empty()) return ERROR;
  if (srv.portOverride >= 0) port = srv.portOverride;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = srv.bind;
  a.sin_port = htons(static_cast<uint16_t>(port));
  int r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Ports below 1024 usually need a privilege on the host. Only that refusal leads to the
  // fallback; a port already in use is reported as a failure.
  if (r != 0 && errno == EACCES && port > 0 && port < 1024) {
    logMsg("ftpd: port %d may not be bound; FTP is served on port %d\n", port, FTPD_FALLBACK_PORT);
    a.sin_port = htons(FTPD_FALLBACK_PORT);
    r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  socklen_t len = sizeof a;
  // getsockname gives the real port, which differs from the one asked for when that was 0;
  // ftpdPort returns it.
  if (r != 0 || ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    logMsg("ftpd: cannot serve FTP on port %d (%s)\n", ntohs(a.sin_port), arg(std::strerror(errno)));
    ::close(fd);
    return ERROR;
  }
  srv.stop = false;
  srv.listenFd = fd;
  srv.port = ntohs(a.sin_port);
  srv.tid = taskSpawnFn("tFtpdTask", ftpdTaskPriority, 0, stackSize, [fd] { acceptLoop(fd); });
  if (srv.tid == ERROR) {
    ::close(fd);
    // Puts the state back to "not running", so ftpdInit can be tried again.
    srv.listenFd = -1;
    srv.port = 0;
    return ERROR;
  }
  char address[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &srv.bind, address, sizeof address);
  logMsg("ftpd: FTP server on %s:%d\n", arg(address), srv.port);
  return OK;
}

// Stops in two steps: first the accept task, so that no session can be added any more, then the
// sessions. The lock is released during both waits, because the tasks need it to finish. When this
// returns OK, all of them have ended.
STATUS ftpdDelete() {
  Server& srv = server();
  int tid;
  {
    std::lock_guard g(srv.lock);
    if (srv.listenFd < 0) return ERROR;
    srv.stop = true;
    tid = srv.tid;
  }
  taskWaitEnd(tid, WAIT_FOREVER);
  std::vector<int> tids;
  {
    std::lock_guard g(srv.lock);
    ::close(srv.listenFd);
    srv.listenFd = -1;
    srv.port = 0;
    srv.tid = -1;
    for (auto& s : srv.sessions) {
      s->closing = true;
      ::shutdown(s->ctrl, SHUT_RDWR);
      const int d = s->data.load();
      if (d >= 0) ::shutdown(d, SHUT_RDWR);
      // The numbers are collected because sessions remove themselves from the list as soon as the
      // lock is free.
      tids.push_back(s->tid);
    }
  }
  for (int t : tids) taskWaitEnd(t, WAIT_FOREVER);
  logMsg("ftpd: FTP server stopped\n");
  return OK;
}

int ftpdPort() {
  std::lock_guard g(server().lock);
  return server().port;
}

// A session counts until its task has taken it off the list, so one that is just ending may still
// be included.
int ftpdClientCount() {
  std::lock_guard g(server().lock);
  return static_cast<int>(server().sessions.size());
}

// Takes the next line out of the buffer. An endless line is reported as Overflow once; its later
// pieces are thrown away silently, and the rest up to its newline comes back as Skipped, so the
// tail of a long line is never run as a command.
FtpdLine FtpdLineBuffer::next(std::string& line) {
  const size_t nl = buffer_.find('\n');
  if (nl == std::string::npos) {
    if (buffer_.size() < static_cast<size_t>(FTPD_LINE_MAX)) return FtpdLine::None;
    buffer_.clear();
    if (discarding_) return FtpdLine::None;
    discarding_ = true;
    return FtpdLine::Overflow;
  }
  line = buffer_.substr(0, nl);
  buffer_.erase(0, nl + 1);
  if (discarding_) {
    discarding_ = false;
    return FtpdLine::Skipped;
  }
  // The newline counts towards the limit, so a line of FTPD_LINE_MAX - 1 characters, CR included,
  // is the longest one accepted.
  if (line.size() + 1 > static_cast<size_t>(FTPD_LINE_MAX)) return FtpdLine::TooLong;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? FtpdLine::Skipped : FtpdLine::Command;
}

// Splits at the first space only, so names may contain spaces: "retr a b.txt" gives "RETR" and "a
// b.txt".
void ftpdSplitCommand(const std::string& line, std::string& verb, std::string& argument) {
  const size_t sp = line.find(' ');
  verb = upper(line.substr(0, sp));
  argument = sp == std::string::npos ? "" : line.substr(sp + 1);
}

// Builds the full name and says whether it is home or below it. From "/tffs/a", the name "b/./c"
// gives "/tffs/a/b/c", and an empty name gives the current directory. ".." is refused outright,
// even where it would stay inside home. out is written even when the final test fails, so callers
// must look at the result.
bool ftpdResolveName(const std::string& cwd, const std::string& home, const std::string& name, std::string& out) {
  const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  std::vector<std::string> parts = split(absolute ? std::string() : cwd);
  for (const std::string& p : split(name)) {
    if (p == "..") return false;
    if (p != ".") parts.push_back(p);
  }
  out.clear();
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  // The added "/" keeps a sibling out: with home "/tffs/www", "/tffs/www2/a" does not match.
  return out == home || out.rfind(home + "/", 0) == 0;
}

bool ftpdParsePort(const std::string& a, sockaddr_in& out) {
  unsigned v[6];
  // Catches text after the sixth number: sscanf then counts 7 conversions instead of 6 and the
  // argument is refused.
  char tail;
  if (std::sscanf(a.c_str(), "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (unsigned x : v)
    if (x > 255) return false;
  out = sockaddr_in{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
  out.sin_port = htons(static_cast<uint16_t>((v[4] << 8) | v[5]));
  return true;
}
