// The server core: daemon, connection tasks, request parsing, response header, output path,
// file sending, form values, Base64 and patterns.
#include "web/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/netsock.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

// Zero turns tracing off. Any nonzero value logs the steps of a request, 2 and above adds header
// lines and flush sizes, and 3 and above also dumps the masked output bytes.
std::atomic<int> debugHttp{0};
// While this is nonzero, handleHttpRequest holds a new connection before reading from it and looks
// again every 100 ms.
std::atomic<int> httpWait{0};

namespace {

constexpr int kFallbackPort = 8080;

// Settings that setters may change while connection tasks read them. The strings are touched under
// the lock, and the getters hand out copies instead of pointers into them.
struct LibraryState {
  std::mutex lock;
  std::string bindAddress = "127.0.0.1";
  std::string directory = "/www";
  std::string defaultPage = "index.html";
};
// Built on first use, so a setter called during static initialization of another source file still
// finds a constructed object.
LibraryState& state() {
  static LibraryState s;
  return s;
}

// Holds -1 while no daemon listens. httpShutdown reads it from another thread to wake the accept
// call.
std::atomic<int> listenSocket{-1};
std::atomic<int> servedPort{0};
// Set by httpShutdown and cleared by serve as it leaves, so that a later daemon start does not
// stop at once.
std::atomic<int> shutdownFlag{0};
// Counts the slots in use. The accept loop takes a slot before it starts a task. The task gives it
// back through releaseSlot, or the loop does so itself when the limit is reached or the task
// cannot start.
std::atomic<int> activeConnections{0};
std::atomic<int> headTimeoutMs{HTTP_HEAD_TIMEOUT_MS};
std::atomic<int> sendTimeoutMs{HTTP_SEND_TIMEOUT_MS};

void defaultDebugLog(int, const char* text, _HttpRequestInfo*) {
  taskPrintf("%s", text);
}
void defaultErrorLog(int, const char* text, _HttpRequestInfo*) {
  printErr("%s", text);
}
// The log hooks are called without a null check. That holds because they start with a default and
// the register functions ignore null.
std::atomic<HttpLogFunction> debugLogFn{defaultDebugLog};
std::atomic<HttpLogFunction> errorLogFn{defaultErrorLog};
// Null means that no check is installed, so callers test the pointer before they use it.
std::atomic<HttpSecurityFunction> httpSecurityCheck{nullptr};
std::atomic<HttpSecurityFunction> sessionFn{nullptr};

const char kNoResources[] =
    "HTTP/1.0 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n"
    "<html>This is usually caused by lack of resources in the server</html>";

struct StatusRow {
  int code;
  const char* reason;
  const char* body;  // null: no error page
};
// An empty body is not the same as null: 403 still gets an error page with its heading and is sent
// as text/html, while 304 gets no page at all.
const StatusRow kStatus[] = {
    {200, "OK", nullptr},
    {201, "Created", nullptr},
    {202, "Accepted", nullptr},
    {204, "No Content", nullptr},
    {300, "Multiple Choices", nullptr},
    {301, "Moved Permanently", nullptr},
    {302, "Moved Temporarily", nullptr},
    {304, "Not Modified", nullptr},
    {400, "Bad Request",
     "Your client sent a query that this server could not\nunderstand.<P>\n"
     "Reason: Invalid or unsupported method.\n"},
    {401, "Unauthorized", ""},
    {403, "Forbidden", ""},
    {404, "Not Found", "The requested URL was not found on this server."},
    {500, "Internal Server Error",
     "This server has encountered an internal error which prevents it fromfulfilling your "
     "request."},
    {501, "Not Implemented", "The requested method is not recognized by this server."},
    {502, "Bad Gateway", ""},
    {503, "Service Unavailable", ""},
};

const StatusRow* findStatus(int code) {
  for (const auto& row : kStatus)
    if (row.code == code) return &row;
  return nullptr;
}

struct TypeRow {
  const char* patterns;
  int type;
  const char* contentType;
};
// The first matching row wins, so "*.*" has to stay last or it would claim each name with a dot.
// The type number is independent of the row's position: "*.bmp" is type 11 and stands before type
// 9.
const TypeRow kTypes[] = {
    {"*.html *.htm *.shtml", 0, "text/html"},
    {"*.txt *.ini", 1, "text/plain"},
    {"*.gif", 2, "image/gif"},
    {"*.xbm", 3, "image/x-xbitmap"},
    {"*.jpg", 4, "image/jpeg"},
    {"*.pjpeg", 5, "image/pjpeg"},
    {"*.gz", 6, "application/x-gzip"},
    {"*.class", 7, "text/plain"},
    {"*.exe", 8, "application/octet-stream"},
    {"*.xml *.disco", 10, "text/xml"},
    {"*.bmp", 11, "image/bmp"},
    {"*.*", 9, "application/octet-stream"},
};

// Case-insensitive comparison of n characters; only A..Z fold.
bool keywordEqual(const char* a, const char* b, size_t n) {
  // Callers pass the keyword's own length, which makes this a prefix test: a header line matches
  // on its name whatever value follows.
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    // Both strings ended together. Stopping here keeps the loop from reading past the terminators
    // when n is larger than the text.
    if (!x) return true;
  }
  return true;
}

// Form fields whose values never reach a log: passwords and session tokens.
bool secretField(const char* name, size_t length) {
  // The token name must match in full, while "pass" may stand anywhere in the name: "EnterPass"
  // matches at offset 5.
  if (length == 5 && keywordEqual(name, "token", 5)) return true;
  // Written as i + 4 <= length because length - 4 would wrap around for names shorter than four
  // characters.
  for (size_t i = 0; i + 4 <= length; ++i)
    if (keywordEqual(name + i, "pass", 4)) return true;
  return false;
}

bool hexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kNotShown[] = "(not shown)";

// `data` as a log may show it: the value of every secret field ("EnterPass=...", "token=...")
// and every run of 32 or more hex digits (a session token wherever it stands) become
// "(not shown)". With `pieces` (a buffer of a longer stream) a run that touches either end may be
// a token cut at the edge: from 8 digits on it is hidden too.
std::string maskSecrets(const char* data, size_t count, bool pieces = false) {
  // The first pass hides values by field name and builds `keyed`; the second hides long hex runs
  // in that result. The replacement text holds no hex digit, so the second pass leaves it alone.
  std::string keyed;
  keyed.reserve(count);
  size_t keyStart = 0;
  for (size_t i = 0; i < count;) {
    const char c = data[i++];
    keyed += c;
    // Each of these characters starts a new field name, so a name is measured from the last
    // separator and not from the start of the line.
    if (c == '&' || c == '?' || c == ' ' || c == '\n' || c == ';' || c == '"') {
      keyStart = keyed.size();
    } else if (c == '=') {
      // The '=' is already appended, hence the minus one: the name is what lies between keyStart
      // and that sign.
      if (secretField(keyed.data() + keyStart, keyed.size() - 1 - keyStart)) {
        // The value is skipped up to the next separator, so "EnterPass=abc&x=1" becomes
        // "EnterPass=(not shown)&x=1". strchr also finds the terminator, so a zero byte in the
        // data ends the value too.
        keyed += kNotShown;
        while (i < count && !std::strchr("& \r\n\"'", data[i])) ++i;
      }
      keyStart = keyed.size();
    }
  }
  std::string out;
  out.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size();) {
    if (!hexDigit(keyed[i])) {
      out += keyed[i++];
      continue;
    }
    size_t end = i;
    while (end < keyed.size() && hexDigit(keyed[end])) ++end;
    const size_t run = end - i;
    // With pieces set, a run of 8 digits at the start or end of the buffer is hidden, while the
    // same run in the middle stays visible because it is complete and shorter than 32.
    const bool atEdge = pieces && (i == 0 || end == keyed.size());
    if (run >= 32 || (atEdge && run >= 8))
      out += kNotShown;
    else
      out.append(keyed, i, run);
    i = end;
  }
  return out;
}

std::string maskSecrets(const char* text) { return maskSecrets(text, std::strlen(text)); }

// Length of the request line's second word (the URL with its query).
size_t urlWordLength(const char* line) {
  // Measured on the raw line before sscanf copies the URL, since the copy is cut at 1000
  // characters and would no longer show that the URL was too long.
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  return static_cast<size_t>(p - start);
}

std::string nowSeconds() {
  vx_timespec now{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &now);
  return std::to_string(now.tv_sec);
}

time_t wallClock() {
  vx_timespec now{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &now);
  return static_cast<time_t>(now.tv_sec);
}

void formatHttpDate(time_t t, char* out, size_t size) {
  // The names are spelled out here because an HTTP date needs the English ones, whatever locale
  // the process runs in.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm {};
  // gmtime_r fills the caller's struct, so connection tasks that format dates at the same time do
  // not share a buffer. A time of 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &tm);
  std::snprintf(out, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

using Clock = std::chrono::steady_clock;

// Waits until the socket is readable or `deadline` (none when max) passes, at most waitMs.
// true when readable.
bool waitReadable(int socket, int waitMs, Clock::time_point deadline) {
  int timeout = waitMs;
  if (deadline != Clock::time_point::max()) {
    // Rounded up, so a wait that ends without input has reached the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already behind us is reported as not readable without polling, even if input is
    // waiting.
    if (left.count() <= 0) return false;
    if (left.count() < timeout) timeout = static_cast<int>(left.count());
  }
  pollfd p{socket, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout);
  } while (r < 0 && errno == EINTR);
  // poll also returns a positive count for a hang-up or a socket error. The following recv then
  // tells the caller which it was.
  return r > 0;
}

// Kept apart from -1 and 0 so that readLine can tell a late request head from a closed or failed
// connection.
constexpr int kTimedOut = -2;

// Reads up to `want` bytes: waits for input as the line reader does. Bytes read, 0 when the peer
// closed or a wait ended, kTimedOut when the deadline passed, -1 on an error.
int readSome(int socket, char* buffer, int want, Clock::time_point deadline) {
  for (;;) {
    // Reads without blocking first and polls only when nothing is pending, so input that has
    // already arrived costs no extra call. The deadline is therefore checked just when the socket
    // runs dry.
    ssize_t n = ::recv(socket, buffer, static_cast<size_t>(want), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Two limits apply: HTTP_READ_WAIT_MS bounds one silent gap, the deadline bounds the whole
    // read. A gap that ends before the deadline returns 0, which callers treat like a closed peer.
    if (!waitReadable(socket, HTTP_READ_WAIT_MS, deadline))
      return deadline != Clock::time_point::max() && Clock::now() >= deadline ? kTimedOut : 0;
  }
}

// One line into buffer (at most size - 1 characters, CRs dropped): its length, or -1 when nothing
// was read and the connection gave nothing.
int readLine(int socket, char* buffer, int size, Clock::time_point deadline, bool* timedOut) {
  // Takes one byte per call so that nothing behind the newline is consumed. The bytes of a POST
  // body must still be in the socket when getEntityData reads them.
  int length = 0;
  bool any = false;
  // A line that fills the buffer is returned without its newline, and the rest comes back as the
  // next line.
  while (length < size - 1) {
    char c;
    int n = readSome(socket, &c, 1, deadline);
    if (n <= 0) {
      // Set even when part of a line has arrived, so the caller must look at the flag before it
      // trusts the returned length.
      if (n == kTimedOut) *timedOut = true;
      if (!any) {
        buffer[0] = 0;
        return -1;
      }
      // The input ended inside a line: what has arrived so far counts as the line.
      break;
    }
    any = true;
    // A blank line leaves here with length 0, which the request loop takes as the end of the head.
    if (c == '\n') break;
    if (c == '\r') continue;
    buffer[length++] = c;
  }
  buffer[length] = 0;
  return length;
}

// Sends everything, `data` and then `more`, waiting at most the send time-out each time the
// socket is full; the two leave in one send where the socket takes them.
bool sendAll(int socket, const char* data, int count, const char* more = nullptr, int moreCount = 0) {
  // iovec has no const form, hence the casts; sendmsg only reads the data. A negative count
  // becomes an empty part.
  iovec parts[2] = {{const_cast<char*>(data), static_cast<size_t>(count > 0 ? count : 0)},
                    {const_cast<char*>(more), static_cast<size_t>(moreCount > 0 ? moreCount : 0)}};
  iovec* part = parts;
  size_t left = 2;
  for (;;) {
    // Skips parts that are empty or fully sent. left is tested first because `part` points behind
    // the array once both are done.
    while (left > 0 && part->iov_len == 0) {
      ++part;
      --left;
    }
    if (left == 0) return true;
    msghdr message{};
    message.msg_iov = part;
    message.msg_iovlen = left;
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE could end
    // the whole process.
    ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // Spreads a partial send over the parts. With parts of 100 and 50 bytes and n = 120, the
      // first step uses up part one and the second takes 20 from part two, leaving 30.
      for (size_t done = static_cast<size_t>(n); done > 0;) {
        const size_t step = done < part->iov_len ? done : part->iov_len;
        part->iov_base = static_cast<char*>(part->iov_base) + step;
        part->iov_len -= step;
        done -= step;
        // Moves on only when bytes remain to be accounted for. If the send ended exactly at a
        // part's end, the skip loop above does the step instead, so it is not counted twice.
        if (part->iov_len == 0 && done > 0) {
          ++part;
          --left;
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket buffer is full. Each wait gets the full time-out again, so a slow client that
    // keeps taking data is not cut off.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{socket, POLLOUT, 0};
      int r;
      do {
        r = ::poll(&p, 1, sendTimeoutMs.load());
      } while (r < 0 && errno == EINTR);
      // Time-out or poll failure: the rest of the data is given up, and the caller marks the
      // output as failed.
      if (r <= 0) return false;
      continue;
    }
    return false;
  }
}

// shutdown ends the connection in both directions even if another descriptor still refers to the
// socket; close alone would just drop this one.
void closeConnection(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

// Set in a connection task: its slot among HTTP_MAX_CONNECTIONS is given back just before its
// socket closes, so a client that reconnects at once finds the slot free.
thread_local bool holdsSlot = false;

// Clearing the flag makes a second call harmless: handleHttpRequest releases the slot before
// closing, and connectionTask calls this again afterwards. On a thread that never took a slot the
// counter stays untouched.
void releaseSlot() {
  if (holdsSlot) {
    holdsSlot = false;
    activeConnections.fetch_sub(1);
  }
}

// Takes over the heap cell made by the accept loop. The cell exists to carry the descriptor
// through the void pointer and is freed as soon as the value is copied.
void connectionTask(void* cell) {
  int* socketCell = static_cast<int*>(cell);
  int socket = *socketCell;
  delete socketCell;
  holdsSlot = true;
  handleHttpRequest(socket);
  releaseSlot();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns -1 for characters outside the alphabet, which decodeBase64 skips.
int base64Digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Padding counts as a digit of value 0, so a padded last group still reaches four digits and
  // gets decoded.
  if (c == '=') return 0;
  return -1;
}

// Start handshake: each daemon start reports the port it serves, or -1.
struct StartWait {
  // result is written and read under the lock, and each write of an outcome wakes the waiters. The
  // last outcome stays until httpStartDaemonTask resets it.
  std::mutex lock;
  std::condition_variable changed;
  int result = 0;  // 0 waiting, >0 port, -1 failed
};
StartWait& startWait() {
  static StartWait* wait = new StartWait;  // never destroyed: a daemon may report at exit
  return *wait;
}

void reportStarted(int result) {
  StartWait& w = startWait();
  std::lock_guard<std::mutex> guard(w.lock);
  w.result = result;
  w.changed.notify_all();
}

void resetStarted() {
  StartWait& w = startWait();
  std::lock_guard<std::mutex> guard(w.lock);
  w.result = 0;
}

// The daemon body; `anyPort` lets port 0 take a free port.
int serve(int port, bool anyPort) {
  httpRegisterBuiltins();
  // Port 0 normally stands for 80. Callers that set anyPort keep the 0, and the system then picks
  // a free port at bind.
  if (port == 0 && !anyPort) port = 80;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Shared exit for a failed start: logs, closes the socket, restores the idle state and wakes a
  // waiting starter with -1. The error number comes in as an argument because later calls may
  // change errno.
  auto fail = [&](int p, int err) {
    httpErrorLog(nullptr, "Unable to bind to port %d, %s\n", p, std::strerror(err));
    if (s >= 0) ::close(s);
    listenSocket.store(-1);
    servedPort.store(0);
    shutdownFlag.store(0);
    reportStarted(-1);
    return 1;
  };
  if (s < 0) return fail(port, errno);
  // SO_REUSEADDR allows a restart on the same port while connections of the previous daemon are
  // still in TIME_WAIT.
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  {
    // Held while the string is read, because setHttpBindAddress may replace it from another
    // thread.
    std::lock_guard<std::mutex> guard(state().lock);
    ::inet_pton(AF_INET, state().bindAddress.c_str(), &local.sin_addr);
  }
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    int err = errno;
    // Only a refusal of port 80 for lack of privilege leads to the fallback port. A busy port, or
    // a refusal of another port, ends the start.
    if (err != EACCES || port != 80) return fail(port, err);
    httpErrorLog(nullptr, "HTTP: port 80 may not be bound by this process; listening on port %d\n",
                 kFallbackPort);
    port = kFallbackPort;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return fail(port, errno);
  }
  // The system chose the port, so it is asked which one; otherwise 0 would be reported, which
  // waiters read as "still starting".
  if (port == 0) {
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
  }
  if (::listen(s, 5) != 0) return fail(port, errno);
  // Socket and port are published before the report, so httpPort and httpShutdown already work
  // when httpStartDaemonTask returns. The socket is listening by then, so the starter may connect
  // at once.
  listenSocket.store(s);
  servedPort.store(port);
  reportStarted(port);

  // A shutdown requested before the socket was published cannot wake accept, but its flag is seen
  // here before the first wait.
  while (!shutdownFlag.load()) {
    if (debugHttp.load())
      httpDebugLog(6, nullptr, "%s http waiting for connection on port %d\n", nowSeconds().c_str(),
                   port);
    int client = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    // A signal, or a client that went away before it was accepted, says nothing about the
    // listening socket, so the loop goes on.
    if (client < 0 && (errno == EINTR || errno == ECONNABORTED) && !shutdownFlag.load()) continue;
    if (client < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
        !shutdownFlag.load()) {
      // Out of descriptors for a moment: wait rather than stop serving.
      os_milliDelay(100);
      continue;
    }
    // Reached on shutdown or on an accept error that will not pass. A client that slipped in
    // during shutdown is closed unanswered.
    if (client < 0 || shutdownFlag.load()) {
      if (client >= 0) closeConnection(client);
      break;
    }
    if (debugHttp.load()) httpDebugLog(7, nullptr, "%s http connect request\n", nowSeconds().c_str());
    // fetch_add returns the count before the increment, so with a limit of N the client that sees
    // N - 1 is admitted and the one that sees N is closed without an answer. The slot is taken
    // first and handed back on refusal.
    if (activeConnections.fetch_add(1) >= HTTP_MAX_CONNECTIONS) {
      activeConnections.fetch_sub(1);
      closeConnection(client);
      continue;
    }
    // The descriptor travels in its own heap cell because `client` goes out of scope while the new
    // task may still be starting.
    int* cell = new (std::nothrow) int(client);
    if (!cell || http_threadSpawn("httpreq", connectionTask, cell) != 0) {
      // The task could not start: the client is closed and the daemon keeps serving.
      delete cell;
      // connectionTask never ran, so the cell and the slot still belong to this loop and are given
      // back here.
      activeConnections.fetch_sub(1);
      httpErrorLog(nullptr, "http: cannot start a connection task\n");
      closeConnection(client);
    }
  }
  ::close(s);
  listenSocket.store(-1);
  servedPort.store(0);
  // Cleared last, so the next daemon start does not see this shutdown's request.
  shutdownFlag.store(0);
  if (debugHttp.load()) httpDebugLog(8, nullptr, "HTTP daemon shutting down\n");
  return 0;
}

}  // namespace

// ---- logging ----

void httpDebugLog(int code, _HttpRequestInfo* request, const char* format, ...) {
  // Longer messages are cut to 1199 characters. The hook receives finished text, so percent signs
  // in logged data are not read as formats again.
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  debugLogFn.load()(code, text, request);
}

void httpErrorLog(_HttpRequestInfo* request, const char* format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  errorLogFn.load()(0, text, request);
}

HttpSecurityFunction httpSecurityFunction() { return httpSecurityCheck.load(); }
HttpSecurityFunction httpSessionFunction() { return sessionFn.load(); }

// ---- server and configuration ----

int httpDaemon(int port) { return serve(port, false); }

int httpDaemonOnAnyPort() { return serve(0, true); }

// Returns the port, -1 when the start failed, or 0 when the time ran out first. A result reported
// earlier is returned without waiting.
int httpWaitServing(int ms) {
  StartWait& w = startWait();
  std::unique_lock<std::mutex> guard(w.lock);
  w.changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return w.result != 0; });
  return w.result;
}

int httpShutdown() {
  // The flag goes up before the socket is shut down, so the daemon sees it when accept wakes. The
  // call does not wait for the daemon to leave.
  shutdownFlag.store(1);
  int s = listenSocket.load();
  // Wakes the daemon's accept; the daemon closes the socket as it leaves.
  if (s >= 0) ::shutdown(s, SHUT_RDWR);
  return 0;
}

int httpPort() { return servedPort.load(); }

// Accepts a dotted IPv4 address and leaves the old one in place otherwise. serve reads the value
// once at start, so a change applies to the next daemon.
int setHttpBindAddress(const char* dotted) {
  in_addr address{};
  if (!dotted || ::inet_pton(AF_INET, dotted, &address) != 1) return 1;
  std::lock_guard<std::mutex> guard(state().lock);
  state().bindAddress = dotted;
  return 0;
}

int httpStartDaemonTask(int port, const char* bindAddress) {
  _init_WebInfo();
  if (bindAddress && setHttpBindAddress(bindAddress) != 0) return -1;
  // Must come before the spawn: a fast daemon could report first, and a later reset would erase
  // that report and leave the wait below blocked.
  resetStarted();
  if (taskSpawnFn("tHttpd", 200, VX_FP_TASK, 20000, [port] { serve(port, true); }) == ERROR)
    return -1;
  StartWait& w = startWait();
  std::unique_lock<std::mutex> guard(w.lock);
  // Waits without a time limit and so relies on serve reporting both its success and each failed
  // start.
  w.changed.wait(guard, [&] { return w.result != 0; });
  return w.result;
}

// Zero or negative values leave a limit unchanged. The send limit is read at each wait, so it also
// affects responses already running; the head limit is read when a head or body read begins.
void setHttpTimeouts(int headMs, int sendMs) {
  if (headMs > 0) headTimeoutMs.store(headMs);
  if (sendMs > 0) sendTimeoutMs.store(sendMs);
}

int httpActiveConnections() { return activeConnections.load(); }

int setHttpDirectory(const char* text) {
  if (!text || std::strlen(text) > HTTP_NAME_MAX) return 1;
  std::lock_guard<std::mutex> guard(state().lock);
  state().directory = text;
  return 0;
}

// The length limit matters beyond this string: handleHttpRequest sizes its probe buffer for a URL
// plus HTTP_NAME_MAX characters.
int setHttpDefaultPage(const char* text) {
  if (!text || std::strlen(text) > HTTP_NAME_MAX) return 1;
  std::lock_guard<std::mutex> guard(state().lock);
  state().defaultPage = text;
  return 0;
}

// The pointer refers to a copy owned by the calling thread. It stays valid until that thread calls
// this getter again, whatever other threads set meanwhile.
const char* getHttpDirectory() {
  static thread_local std::string copy;
  std::lock_guard<std::mutex> guard(state().lock);
  copy = state().directory;
  return copy.c_str();
}

const char* getHttpDefaultPage() {
  static thread_local std::string copy;
  std::lock_guard<std::mutex> guard(state().lock);
  copy = state().defaultPage;
  return copy.c_str();
}

void registerDebugLog(HttpLogFunction fn) {
  if (fn) debugLogFn.store(fn);
}
void registerErrorLog(HttpLogFunction fn) {
  if (fn) errorLogFn.store(fn);
}
void enableHttpDebugging() { debugHttp.store(1); }
void disableHttpDebugging() { debugHttp.store(0); }
// Null is accepted here, unlike in the log functions, and removes the check.
void registerSecurityFunction(HttpSecurityFunction fn) { httpSecurityCheck.store(fn); }
void registerSessionCheck(HttpSecurityFunction fn) { sessionFn.store(fn); }

int http_threadSpawn(const char* name, void (*entry)(void*), void* argument) {
  // The lambda copies both pointers, so the caller's variables may go away. What `argument` points
  // to has to live until the entry function has used it.
  int tid = taskSpawnFn(name, 200, VX_FP_TASK, 15000, [entry, argument] { entry(argument); });
  return tid == ERROR ? static_cast<int>(DMC_ERR_TASK) : 0;
}

void os_milliDelay(int ms) {
  if (ms <= 0) return;
  // Splits the time as nanosleep wants it: 1500 ms becomes 1 s and 500000000 ns.
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the remaining time back into t, so after a signal just the rest is slept.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// ---- serving one request ----

void handleHttpRequest(int socket) {
  if (debugHttp.load()) httpDebugLog(6, nullptr, "httpRequestInfo: s=%d\n", socket);
  while (httpWait.load()) os_milliDelay(100);

  netTcpNoDelay(socket);
  netTcpKeepAlive(socket, NET_KEEPALIVE_DEFAULT_SECONDS);
  // One buffer serves the query, the head lines and a small POST body in turn. r.scratch and
  // r.scratchSize describe the part still free.
  char* inBuf = static_cast<char*>(std::malloc(HTTP_IN_BUF_SIZE));
  if (!inBuf) {
    sendAll(socket, kNoResources, static_cast<int>(sizeof kNoResources - 1));
    // No request exists yet at this point, so the refusal goes straight to the socket and the slot
    // is returned before the close.
    releaseSlot();
    closeConnection(socket);
    return;
  }
  auto* request = new (std::nothrow) _HttpRequestInfo;
  if (!request) {
    std::free(inBuf);
    sendAll(socket, kNoResources, static_cast<int>(sizeof kNoResources - 1));
    releaseSlot();
    closeConnection(socket);
    return;
  }
  // Clears the whole object at once, so the struct has to stay plain data: a member with a
  // constructor would be overwritten. Below, the fields that need something other than zero are
  // set.
  std::memset(request, 0, sizeof *request);
  _HttpRequestInfo& r = *request;
  // One shared empty string for all requests, so these fields start out readable instead of null.
  // It must not be written through.
  static char empty[1] = "";
  r.length = -1;
  r.dataType = HTTP_HTML;
  r.status = HTTP_OK;
  r.socket = socket;
  r.ssiEnabled = 1;
  r.inBuf = inBuf;
  r.scratch = inBuf;
  r.scratchSize = HTTP_IN_BUF_SIZE;
  r.userId = empty;
  r.password = empty;
  r.args = empty;
  // r.url is a view of urlBuffer: what is appended to the buffer later, such as the default page,
  // shows up in r.url too.
  r.url = r.urlBuffer;
  r.tagPtr = r.tagBuf;
  // -1 means no Expires line, and 0 means "expires now"; genHttpHeader tells them apart.
  r.expireTime = static_cast<time_t>(-1);
  r.userPermissions = 0xFFFFFFFFu;
  r.passwordMode = 0;
  r.method = 0;
  char* bodyCopy = nullptr;

  // One deadline covers the whole head, so a client that sends a byte now and then cannot stretch
  // it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(headTimeoutMs.load());
  bool timedOut = false;
  bool abandon = false;
  int headBytes = 0;
  int headerLines = 0;
  for (;;) {
    // Lines are read into the buffer's free part, behind a query kept from the request line.
    char* line = r.scratch;
    int n = readLine(socket, line, r.scratchSize, deadline, &timedOut);
    if (timedOut) {
      // The head did not arrive in time: the connection ends unanswered.
      abandon = true;
      break;
    }
    // 0 is the blank line that ends the head, and -1 means the connection gave nothing more. If no
    // request line came before, r.method is still 0 and nothing is served.
    if (n <= 0) break;
    headBytes += n;
    if (debugHttp.load() >= 2) {
      // Credentials never reach a log, not even encoded.
      if (keywordEqual(line, "Authorization:", 14))
        httpDebugLog(2, &r, "http data: Authorization: (not shown)\n");
      else
        httpDebugLog(2, &r, "http data: %-.100s\n", maskSecrets(line).c_str());
    }
    // r.method stays 0 until a request line is accepted. This picks the parser for the line here
    // and decides after the loop whether to serve at all.
    if (r.method == 0) {
      if (urlWordLength(line) > static_cast<size_t>(HTTP_URL_MAX)) {
        // A URL the buffer cannot hold is refused whole, with a status line: cut, it would
        // lose its version and pass for an HTTP/0.9 request.
        httpErrorLog(&r, "http: request line too long\n");
        r.majorVersion = 1;
        r.minorVersion = 0;
        genHttpHeader(&r, HTTP_BAD_REQUEST, HTTP_HTML, -1);
        break;
      }
      char methodText[10] = {};
      // The widths match the buffers: 9 characters plus terminator for the method, and at most
      // 1000 for the URL.
      int fields = std::sscanf(line, "%9s %1000s HTTP/%d.%d", methodText, r.urlBuffer,
                               &r.majorVersion, &r.minorVersion);
      // Without even a URL the client's version is unknown. Major version 0 makes genHttpHeader
      // send the error page without a status line.
      if (fields < 2) {
        r.majorVersion = 0;
        r.minorVersion = 0;
        r.urlBuffer[0] = 0;
        genHttpHeader(&r, HTTP_BAD_REQUEST, HTTP_HTML, -1);
        break;
      }
      // "GET /a" without a version is an HTTP/0.9 request: no header lines follow it, and none are
      // sent back.
      if (fields < 4) {
        r.majorVersion = 0;
        r.minorVersion = 9;
      }
      if (char* q = std::strchr(r.urlBuffer, '?')) {
        *q = 0;
        // For "/a?x=1" the URL becomes "/a", inBuf holds "x=1" with its terminator, and scratch
        // starts 4 bytes further on. This overwrites the request line in inBuf, whose parts have
        // been copied out by now.
        size_t len = std::strlen(q + 1);
        std::memmove(inBuf, q + 1, len + 1);
        r.args = inBuf;
        r.scratch = inBuf + len + 1;
        r.scratchSize = HTTP_IN_BUF_SIZE - static_cast<int>(len + 1);
      }
      // Keeps the path as the client asked for it, without the query, because urlBuffer may grow
      // by a default page or a slash.
      std::snprintf(r.receivedUrl, sizeof r.receivedUrl, "%.1000s", r.urlBuffer);
      if (keywordEqual(methodText, "GET", 3)) {
        r.method = HTTP_M_GET;
      } else if (keywordEqual(methodText, "POST", 4)) {
        r.method = HTTP_M_POST;
      } else if (keywordEqual(methodText, "HEAD", 4)) {
        r.method = HTTP_M_HEAD;
      } else if (keywordEqual(methodText, "PUT", 3)) {
        r.method = HTTP_M_PUT;
      } else {
        genHttpHeader(&r, HTTP_NOT_IMPLEMENTED, HTTP_HTML, -1);
        break;
      }
      if (r.majorVersion == 0) break;
      continue;
    }
    if (++headerLines > HTTP_MAX_HEADER_LINES || headBytes > HTTP_MAX_HEAD_BYTES) {
      httpErrorLog(&r, "http: request head too long\n");
      // Back to 0, so the request is not served after the error. It also makes genHttpHeader
      // include the error page, which it would leave out for a HEAD request.
      r.method = 0;
      genHttpHeader(&r, HTTP_BAD_REQUEST, HTTP_HTML, -1);
      break;
    }
    if (keywordEqual(line, "Authorization:", 14)) {
      const char* p = line + 14;
      while (*p == ' ' || *p == '\t') ++p;
      if (!keywordEqual(p, "Basic", 5) || (p[5] != ' ' && p[5] != '\t' && p[5] != 0)) break;
      p += 5;
      while (*p == ' ' || *p == '\t') ++p;
      // Clears what an earlier Authorization line of the same request left, so a shorter value
      // does not end in old characters.
      std::memset(r.credentials, 0, sizeof r.credentials);
      decodeBase64(r.credentials, p, static_cast<unsigned>(std::strlen(p)),
                   HTTP_CREDENTIALS_MAX);
      r.userId = r.credentials;
      // Splits at the first colon, so a password may contain colons itself: "ann:x:y" gives user
      // "ann" and password "x:y". Without a colon the password is null, not empty, and readers
      // have to cope with that.
      if (char* colon = std::strchr(r.credentials, ':')) {
        *colon = 0;
        r.password = colon + 1;
      } else {
        r.password = nullptr;
      }
    } else if (keywordEqual(line, "Content-length:", 15)) {
      long value = -1;
      // A value below -1 or above INT32_MAX is ignored, and r.length keeps what it had.
      if (std::sscanf(line, "%*s %ld", &value) == 1 && value >= -1 && value <= INT32_MAX)
        r.length = static_cast<int32_t>(value);
    }
  }
  if (!abandon && r.method != 0) {
    bool refused = false;
    if (r.method == HTTP_M_POST && r.length > 0) {
      // A body goes to one of three places: into the free part of inBuf when it fits with its
      // terminator, into its own allocation when larger, or nowhere when it exceeds
      // HTTP_MAX_POST_BYTES.
      if (r.length <= r.scratchSize - 1) {
        int got = getEntityData(&r, 0, r.scratch, r.length);
        char* body = r.scratch;
        // The terminator goes behind what arrived, which may be less than announced, so the form
        // functions see a proper string. The body takes the place of a query string in r.args.
        body[got > 0 ? got : 0] = 0;
        r.args = body;
        // Moves past the whole announced length so that later users of the scratch area cannot
        // overwrite the form values. With 4096 bytes free and a body of 100, 3995 remain.
        r.scratch += r.length + 1;
        r.scratchSize -= r.length + 1;
      } else if (r.length > HTTP_MAX_POST_BYTES) {
        genHttpHeader(&r, HTTP_BAD_REQUEST, HTTP_HTML, -1);
        httpErrorLog(&r, "POST arguments too long\n");
        refused = true;
      } else {
        bodyCopy = static_cast<char*>(std::malloc(static_cast<size_t>(r.length) + 1));
        if (!bodyCopy) {
          genHttpHeader(&r, HTTP_SERVER_ERROR, HTTP_HTML, -1);
          httpErrorLog(&r, "POST arguments too long\n");
          refused = true;
        } else {
          int got = getEntityData(&r, 0, bodyCopy, r.length);
          bodyCopy[got > 0 ? got : 0] = 0;
          r.args = bodyCopy;
        }
      }
    }
    if (!refused) {
      if (debugHttp.load())
        httpDebugLog(3, &r, "http: url=%s args=%-.20s length=%d user=%s\n", r.url,
                     maskSecrets(r.args).c_str(), static_cast<int>(r.length), r.userId);
      size_t urlLength = std::strlen(r.urlBuffer);
      if (urlLength > 0 && r.urlBuffer[urlLength - 1] == '/') {
        // "/" becomes "/index.html" with the initial default page. This comes before the type
        // lookup, so the type is that of the page and not of the bare directory.
        std::strncat(r.urlBuffer, getHttpDefaultPage(),
                     sizeof r.urlBuffer - urlLength - 1);
      }
      r.dataType = httpDataTypeOf(r.url);
      if (debugHttp.load()) httpDebugLog(4, &r, "http: processing request\n");
      // HEAD runs as a GET with an extra bit: code that tests for GET does its normal work, and
      // genHttpHeader sees the HEAD bit and drops the output after the header.
      if (r.method == HTTP_M_HEAD) r.method = HTTP_M_HEAD | HTTP_M_GET;
      try {
        // Tried in order: a dispatched function, then an embedded file, and then either a redirect
        // or a 404. A zero result ends the search.
        if (httpDispatchFunction(&r) != 0 && httpSendEmbeddedFile(&r) != 0) {
          char probe[sizeof r.urlBuffer + HTTP_NAME_MAX + 2];
          std::snprintf(probe, sizeof probe, "%s/%s", r.url, getHttpDefaultPage());
          // Catches a directory requested without its slash: if "/docs/index.html" exists, "/docs"
          // is redirected to "/docs/", so that relative links in the page resolve inside the
          // directory.
          if (r.url[0] && (httpFileExists(probe) || findWebFile(probe))) {
            std::strncat(r.urlBuffer, "/", sizeof r.urlBuffer - std::strlen(r.urlBuffer) - 1);
            r.location = r.url;
            genHttpHeader(&r, HTTP_MOVED_TEMPORARILY, HTTP_HTML, -1);
            httpPrintf(&r,
                       "<head><title>Document Moved</title></head>\n<body><h1>Object Moved</h1>\n"
                       "This document may be found <a HREF=\"%s\">here</a></body>\n",
                       r.url);
          } else {
            genHttpHeader(&r, HTTP_NOT_FOUND, HTTP_HTML, -1);
          }
        }
      } catch (const std::exception& e) {
        // Caught here so that the cleanup below still runs and the exception does not leave the
        // task. Output that the handler had buffered is still flushed.
        httpErrorLog(&r, "http: handler for %s failed: %s\n", r.url, e.what());
      } catch (...) {
        httpErrorLog(&r, "http: handler for %s failed\n", r.url);
      }
    }
  }
  if (!abandon) httpFlush(&r);
  if (debugHttp.load()) httpDebugLog(5, &r, "http: closing output session\n");
  // The slot must go back before the socket closes, as the client may reconnect the moment it sees
  // the close.
  releaseSlot();
  closeConnection(socket);
  // r.args, r.scratch and a lent file buffer may point into these two blocks, so they are freed
  // only when nothing reads the request's text any more. bodyCopy may be null.
  std::free(bodyCopy);
  std::free(inBuf);
  httpFreeSsiList(&r);
  delete request;
}

// ---- response header and output ----

int genHttpHeader(_HttpRequestInfo* request, HttpResponseNum status, HttpDataType type,
                  int32_t length) {
  _HttpRequestInfo& r = *request;
  // The first header wins. A handler may send its own, and later calls, such as the one in
  // httpSendFile, then do nothing.
  if (r.headerSent) return 0;
  // Has to be set before the first line is written: httpBufferedWrite calls back here while it is
  // 0, which would recurse.
  r.headerSent = 1;
  r.status = status;
  r.dataType = type;
  r.length = length;
  const StatusRow* row = findStatus(status);
  int t = type;
  // A status with an error page is sent as HTML, whatever type the caller asked for.
  if (row && row->body) t = HTTP_HTML;
  const char* reason = row ? row->reason : "";
  char line[1300];
  auto put = [&](const char* text) { httpBufferedWrite(&r, text, static_cast<int>(std::strlen(text))); };
  // Major version 0 covers HTTP/0.9 and unreadable request lines: those clients get the body
  // alone.
  if (r.majorVersion > 0) {
    std::snprintf(line, sizeof line, "HTTP/1.0 %d %s\r\n", static_cast<int>(status), reason);
    put(line);
    if (status == HTTP_MOVED_TEMPORARILY) {
      std::snprintf(line, sizeof line, "Location: %s\r\n", r.location ? r.location : "");
      put(line);
    }
    // -1 leaves the line out, and the client then finds the end of the body by the closing
    // connection.
    if (length != -1) {
      std::snprintf(line, sizeof line, "Content-length: %u\r\n", static_cast<unsigned>(length));
      put(line);
    }
    if (status == HTTP_UNAUTHORIZED && r.realm) {
      std::snprintf(line, sizeof line, "WWW-Authenticate: Basic realm=\"%.200s\"\r\n", r.realm);
      put(line);
    }
    char date[64];
    time_t now = wallClock();
    formatHttpDate(now, date, sizeof date);
    std::snprintf(line, sizeof line, "Date: %s\r\n", date);
    put(line);
    if (r.expireTime != static_cast<time_t>(-1)) {
      formatHttpDate(r.expireTime == 0 ? now : r.expireTime, date, sizeof date);
      std::snprintf(line, sizeof line, "Expires: %s\r\n", date);
      put(line);
    }
    std::snprintf(line, sizeof line, "Content-type: %s\r\n\r\n", httpContentType(t));
    put(line);
  }
  // For HEAD the header is the whole answer. It leaves now, and from here on writes are discarded
  // while handlers run on as usual.
  if (r.method & HTTP_M_HEAD) {
    httpFlush(&r);
    r.outputSuppressed = 1;
  } else if (row && row->body) {
    std::snprintf(line, sizeof line,
                  "<HEAD><TITLE>%d %s</TITLE></HEAD>\n<BODY><H1>%d %s</H1>\n%s\n</BODY>\n",
                  static_cast<int>(status), reason, static_cast<int>(status), reason, row->body);
    put(line);
  }
  return 0;
}

int httpBufferedWrite(_HttpRequestInfo* request, const char* data, int count) {
  _HttpRequestInfo& r = *request;
  // Suppressed output reports full success so that a handler for HEAD does not stop early, while a
  // broken connection reports -1 so that it can.
  if (r.outputSuppressed || r.outputFailed) return r.outputFailed ? -1 : count;
  // Output without an explicit header gets a 200 of the current data type first.
  if (!r.headerSent) genHttpHeader(&r, HTTP_OK, r.dataType, -1);
  // Checked again because the header just sent may have switched the output off for a HEAD
  // request.
  if (r.outputSuppressed) return count;
  int done = 0;
  while (done < count) {
    int room = HTTP_OUT_BUF_SIZE - r.outCount;
    int piece = count - done < room ? count - done : room;
    std::memcpy(r.outBuf + r.outCount, data + done, static_cast<size_t>(piece));
    r.outCount += piece;
    done += piece;
    // Flushes as soon as the buffer is full, so there is room at the start of each pass and the
    // loop moves forward. With 10 bytes free, a write of 25 copies 10, flushes and then copies 15.
    if (r.outCount == HTTP_OUT_BUF_SIZE) {
      httpFlush(&r);
      if (r.outputFailed) return -1;
    }
  }
  return count;
}

namespace {
void showFlush(const _HttpRequestInfo& r) {
  if (debugHttp.load() >= 2) {
    printErr("httpFlush: %d bytes\n", r.outCount);
    if (debugHttp.load() >= 3) {
      // Masked as a piece of a stream, because a token may be split between this flush and the
      // next.
      const std::string shown = maskSecrets(r.outBuf, static_cast<size_t>(r.outCount), true);
      ioWrite(2, shown.data(), shown.size());
    }
  }
}
}  // namespace

// Returns 0 even when sending fails; callers that care look at r.outputFailed afterwards.
int httpFlush(_HttpRequestInfo* request) {
  _HttpRequestInfo& r = *request;
  if (r.outCount == 0) return 0;
  showFlush(r);
  if (!r.outputFailed && !sendAll(r.socket, r.outBuf, r.outCount)) r.outputFailed = 1;
  // Emptied after a failure too: the data is dropped and not tried again.
  r.outCount = 0;
  return 0;
}

int httpRawWrite(_HttpRequestInfo* request, const void* data, int count) {
  _HttpRequestInfo& r = *request;
  if (!r.headerSent) genHttpHeader(&r, HTTP_OK, r.dataType, -1);
  // Returns 0 here, where httpBufferedWrite returns the count. httpSendFile stops on negative
  // values alone and so accepts both.
  if (r.outputSuppressed) return 0;
  // A call without data serves as a flush.
  if (r.outputFailed || count <= 0) {
    httpFlush(&r);
    return r.outputFailed ? -1 : 0;
  }
  // What is buffered (a header) leaves with the data.
  if (r.outCount > 0) showFlush(r);
  // Sends the buffered bytes ahead of the data, which keeps the order right without copying a
  // large block through the output buffer.
  const bool sent = sendAll(r.socket, r.outBuf, r.outCount, static_cast<const char*>(data), count);
  r.outCount = 0;
  if (!sent) {
    r.outputFailed = 1;
    return -1;
  }
  return count;
}

int vfHttpPrintf(_HttpRequestInfo* request, const char* format, va_list arguments) {
  char text[1025];
  int n = std::vsnprintf(text, sizeof text, format, arguments);
  if (n < 0) return n;
  // vsnprintf returns the length the full text would have had, so more than 1024 means it was cut.
  // n is lowered to what the buffer really holds before it is used as a write length.
  if (n > 1024) {
    httpErrorLog(request, "Warning:  Variable overwrite in vfHttpPrintf\n");
    n = 1024;
  }
  // A failed write is just logged, and the formatted length is returned all the same. httpPrintf
  // differs: it returns the result of httpWrite.
  if (httpWrite(request, text, n) < 0) taskPrintf("Error in  vfHttpPrintf with call to httpWrite( )\n");
  return n;
}

int httpPrintf(_HttpRequestInfo* request, const char* format, ...) {
  char text[1025];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return n;
  if (n > 1024) {
    httpErrorLog(request, "Warning:  Variable overwrite in httpPrintf\n");
    n = 1024;
  }
  return httpWrite(request, text, n);
}

int getEntityData(_HttpRequestInfo* request, int offset, char* buffer, int size) {
  _HttpRequestInfo& r = *request;
  // A length of -1 means no body was announced, and reading would then wait for bytes that may not
  // come.
  if (r.length < 0 || !buffer || size <= 0 || offset >= r.length) return 0;
  // offset tells how much of the body was taken before; it does not seek, and the read goes on
  // with the next bytes in the socket. Length 100, offset 80 and size 50 ask for 20.
  int want = r.length - offset < size ? r.length - offset : size;
  int got = 0;
  // A body that trickles in is cut off after the head time-out; what arrived is kept.
  const auto deadline = Clock::now() + std::chrono::milliseconds(headTimeoutMs.load());
  while (got < want) {
    int n = readSome(r.socket, buffer + got, want - got, deadline);
    if (n <= 0) break;
    got += n;
  }
  netTcpQuickAck(r.socket);
  // The form values now live in the caller's buffer, which has to outlast their use. No terminator
  // is added here; the caller does that.
  r.args = buffer;
  return got;
}

int httpSendFile(const char* path, char* buffer, int size, _HttpRequestInfo* request,
                 int logErrors) {
  if (!request || !path) return 1;
  _HttpRequestInfo& r = *request;
  if (debugHttp.load() >= 2) printErr("httpSendFile(%s,...)\n", path);
  char* own = nullptr;
  bool lent = false;
  if (!buffer || size <= 0) {
    // Without a caller's buffer, the file is copied through the upper half of the free scratch
    // area, or through a 2048-byte allocation when less than 512 bytes are free.
    if (r.scratchSize < 512) {
      own = static_cast<char*>(std::malloc(2048));
      buffer = own;
      size = 2048;
    } else {
      size = r.scratchSize / 2;
      // Lowering scratchSize keeps code that runs during the send out of the borrowed half. With
      // 4000 bytes free, the buffer starts at scratch + 2000 and 2000 remain.
      buffer = r.scratch + (r.scratchSize - size);
      r.scratchSize -= size;
      lent = true;
    }
  }
  // Each exit after this point has to call it, or the request loses half of its scratch space.
  // free accepts the null of the cases without an allocation.
  auto giveBack = [&] {
    if (lent) r.scratchSize += size;
    std::free(own);
  };
  if (!buffer) {
    giveBack();
    return 1;
  }
  int fd = ioOpen(path, O_RDONLY);
  // The check runs after the open, so it is not asked about files that cannot be opened.
  if (fd >= 0 && httpSecurityCheck.load() && !r.securityBypass) {
    // hookItem is filled in before the call so that the check can see what kind of item is being
    // requested.
    r.hookItem = std::strstr(r.url, ".shtml") ? &httpShtmlFileRecord : &httpPlainFileRecord;
    // A refusal closes the file and then takes the same path as a missing one, so the caller gets
    // 1 either way.
    if (httpSecurityCheck.load()(&r) != 0) {
      ioClose(fd);
      fd = -1;
      if (logErrors) httpErrorLog(&r, "httpSendFile: Security failed");
    }
  }
  if (fd < 0) {
    if (logErrors) httpErrorLog(&r, "httpSendFile: File send failed for send request");
    giveBack();
    return 1;
  }
  // The size is found by seeking to the end; the seek back is needed so that reading starts at the
  // first byte.
  long fileSize = ioLseek(fd, 0, SEEK_END);
  ioLseek(fd, 0, SEEK_SET);
  bool binary = httpBinaryFile(r.dataType);
  // Binary files announce their size and go out raw. Other types announce none and go through
  // httpWrite. If a header was already sent, this call changes nothing.
  genHttpHeader(&r, HTTP_OK, r.dataType, binary ? static_cast<int32_t>(fileSize) : -1);
  for (;;) {
    int n = ioRead(fd, buffer, static_cast<size_t>(size));
    if (n <= 0) break;
    // A broken connection ends the copy, but the result stays 0: the file was found and its header
    // handled, so the caller must not try another answer.
    if ((binary ? httpRawWrite(&r, buffer, n) : httpWrite(&r, buffer, n)) < 0) break;
  }
  ioClose(fd);
  giveBack();
  return 0;
}

int httpFileExists(const char* url) {
  // Refuses ".." anywhere in the URL, which also excludes harmless names such as "a..b".
  if (!url || std::strstr(url, "..")) return 0;
  // No separator is inserted, so the URL must bring its leading slash: "/www" and "/a.html" give
  // "/www/a.html".
  std::string name = std::string(getHttpDirectory()) + url;
  int fd = ioOpen(name.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  ioClose(fd);
  return 1;
}

// ---- form values ----

int extractValue(const char* args, const char* name, char* buffer, int size) {
  // Returns 1 when there is nothing to find, and leaves the buffer untouched in each such case.
  if (!args || !*args || !name || !buffer || size <= 0) return 1;
  const char* p = args;
  const size_t nameLength = std::strlen(name);
  for (;;) {
    const char* eq = std::strchr(p, '=');
    if (!eq) return 1;
    const char* value = eq + 1;
    const char* amp = std::strchr(value, '&');
    const char* end = amp ? amp : value + std::strlen(value);
    // The name must match in length and case, so "name" does not find "username". It is compared
    // undecoded, and the first of several equal names wins.
    if (static_cast<size_t>(eq - p) == nameLength && std::strncmp(p, name, nameLength) == 0) {
      size_t kept = static_cast<size_t>(end - value);
      // Cuts the raw value before decoding, leaving room for the terminator. Decoding never
      // lengthens the text, so the result fits as well.
      if (kept > static_cast<size_t>(size - 1)) kept = static_cast<size_t>(size - 1);
      // One pair of surrounding quotes is removed, provided both are within the kept part; kept >
      // 1 stops a single quote from counting as both.
      if (kept > 1 && value[0] == '"' && value[kept - 1] == '"') {
        ++value;
        kept -= 2;
      }
      std::memcpy(buffer, value, kept);
      buffer[kept] = 0;
      // Decoding comes after the split, so an encoded "%26" turns into '&' inside the value and
      // does not end it.
      decodeString(buffer);
      return 0;
    }
    if (!amp) return 1;
    p = amp + 1;
  }
}

void decodeString(char* text) {
  char* out = text;
  // Works in place: an escape shrinks three characters to one and nothing grows, so `out` never
  // overtakes `in`.
  for (char* in = text; *in;) {
    if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else if (*in == '%') {
      // An escape cut off by the end of the text is dropped along with the rest: "a%2" becomes
      // "a".
      if (!in[1] || !in[2]) break;
      // "%41" gives 4 and 1, hence 4 * 16 + 1 = 65, the letter 'A'.
      int hi = hexValue(in[1]), lo = hexValue(in[2]);
      if (hi < 0 || lo < 0) {
        // Not an escape: the three characters stay as they are.
        *out++ = in[0];
        *out++ = in[1];
        *out++ = in[2];
      } else {
        *out++ = static_cast<char>(hi * 16 + lo);
      }
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

// ---- Base64 ----

int decodeBase64(void* out, const void* in, unsigned int inLength, unsigned int outSize) {
  auto* o = static_cast<unsigned char*>(out);
  const auto* i = static_cast<const unsigned char*>(in);
  unsigned written = 0;
  int digits[4];
  int have = 0;
  for (unsigned k = 0; k < inLength; ++k) {
    int d = base64Digit(i[k]);
    // Blanks, line breaks and other foreign characters are skipped and do not disturb the
    // grouping.
    if (d < 0) continue;
    digits[have++] = d;
    if (have == 4) {
      have = 0;
      // A group is stored whole or not at all, so the output never passes outSize. Once fewer than
      // three bytes are free, the remaining groups are dropped too.
      if (outSize - written < 3 || written > outSize) continue;
      // Four 6-bit digits make three bytes: "TWFu" is 19, 22, 5, 46, which gives 0x4D616E, the
      // text "Man".
      unsigned v = (static_cast<unsigned>(digits[0]) << 18) | (static_cast<unsigned>(digits[1]) << 12) |
                   (static_cast<unsigned>(digits[2]) << 6) | static_cast<unsigned>(digits[3]);
      o[written++] = static_cast<unsigned char>(v >> 16);
      o[written++] = static_cast<unsigned char>(v >> 8);
      o[written++] = static_cast<unsigned char>(v);
    }
  }
  // The count includes the zero bytes that padding produces: "TQ==" yields 'M' and two zeros and
  // returns 3. No terminator is added, and a last group of fewer than four digits is lost.
  return static_cast<int>(written);
}

int encodeBase64(void* out, const void* in, unsigned int inLength, unsigned int outSize) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto* o = static_cast<char*>(out);
  const auto* i = static_cast<const unsigned char*>(in);
  if (outSize == 0) return 0;
  unsigned written = 0;
  unsigned k = 0;
  // Five bytes are four characters and the terminator. A short output ends after a whole group: 9
  // bytes hold two groups and the terminator.
  while (k < inLength && outSize - written >= 5) {
    unsigned left = inLength - k;
    unsigned v = static_cast<unsigned>(i[k]) << 16;
    if (left > 1) v |= static_cast<unsigned>(i[k + 1]) << 8;
    if (left > 2) v |= i[k + 2];
    o[written++] = kAlphabet[(v >> 18) & 63];
    o[written++] = kAlphabet[(v >> 12) & 63];
    // Missing input bytes become '=' so that the group keeps four characters: the single byte 'M'
    // encodes as "TQ==".
    o[written++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    o[written++] = left > 2 ? kAlphabet[v & 63] : '=';
    k += left < 3 ? left : 3;
  }
  // The returned count includes this terminator, and the loop condition has kept a byte free for
  // it.
  o[written++] = 0;
  return static_cast<int>(written);
}

// ---- text helpers and patterns ----

const char* strnstr(const char* text, const char* word, int n) {
  if (!text || !word) return nullptr;
  size_t w = std::strlen(word);
  // n limits where a match may start, not where it ends, so a word that begins before n may reach
  // beyond it.
  for (int i = 0; i < n && text[i]; ++i)
    if (std::strncmp(text + i, word, w) == 0) return text + i;
  return nullptr;
}

const char* strnchr(const char* text, int character, int n) {
  if (!text) return nullptr;
  // The loop stops at the terminator before comparing it, so searching for character 0 finds
  // nothing.
  for (int i = 0; i < n && text[i]; ++i)
    if (text[i] == static_cast<char>(character)) return text + i;
  return nullptr;
}

namespace {
// Matches one pattern, given as a range because it ends at a blank inside a longer list. '*' is
// the sole special character.
bool matchOne(const char* t, const char* p, const char* pEnd) {
  while (p < pEnd) {
    if (*p == '*') {
      ++p;
      const char* literal = p;
      while (p < pEnd && *p != '*') ++p;
      size_t n = static_cast<size_t>(p - literal);
      // A star with no text behind it accepts the rest, even an empty rest.
      if (n == 0) return true;
      const char* found = nullptr;
      for (const char* s = t; *s; ++s)
        if (std::strncmp(s, literal, n) == 0) {
          found = s;
          break;
        }
      if (!found) return false;
      // Goes on behind the first place where the literal occurs. For "*.html" and "/a.html" that
      // is the end of the text, so it matches; for "/a.html.bak" the rest ".bak" makes it fail.
      t = found + n;
    } else {
      if (*t != *p) return false;
      ++t;
      ++p;
    }
  }
  // The pattern is used up, so the text must be too: a pattern without a trailing star has to
  // cover the whole text.
  return *t == 0;
}
}  // namespace

int httpPatternMatch(const char* text, const char* patterns) {
  // A list without patterns matches nothing, and one matching pattern is enough.
  if (!text || !patterns) return 0;
  const char* p = patterns;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (matchOne(text, start, p)) return 1;
  }
  return 0;
}

HttpDataType httpDataTypeOf(const char* url) {
  // A URL without a dot, such as a function's name, is treated as HTML.
  if (!url || !std::strchr(url, '.')) return HTTP_HTML;
  for (const auto& row : kTypes)
    if (httpPatternMatch(url, row.patterns)) return static_cast<HttpDataType>(row.type);
  return HTTP_HTML;
}

const char* httpContentType(int type) {
  // Searches by type number because the rows are not in numeric order. An unknown type gives an
  // empty string, not null.
  for (const auto& row : kTypes)
    if (row.type == type) return row.contentType;
  return "";
}

bool httpBinaryFile(int type) {
  switch (type) {
    // Decides in httpSendFile between raw sending with a length and the httpWrite path. This is
    // not the same as the content type: type 7 is labelled text/plain and still counts as binary.
    case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 11:
      return true;
    default:
      return false;
  }
}

const char* httpReason(int status) {
  const StatusRow* row = findStatus(status);
  // An unknown status gives an empty string, so the result can be printed without a null check.
  return row ? row->reason : "";
}
