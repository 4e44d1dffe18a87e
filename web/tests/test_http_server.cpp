// The daemon in this process on a free loopback port: request parsing, dispatch order, embedded
// files, the redirect check, the bounds on connections, heads, bodies and sends, the debug page,
// the security function and the hit caches under concurrent clients.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "web/http.h"
#include "web/tests/httpTestUtil.h"

using httptest::bodyOf;
using httptest::connectTo;
using httptest::roundTrip;
using httptest::headOf;
using httptest::readAll;

extern const HttpFileRecord webTestFiles[];

namespace {

int port = 0;
std::atomic<int> echoRuns{0};

std::mutex logLock;
std::string errorLogText;

std::string errors() {
  std::lock_guard<std::mutex> guard(logLock);
  return errorLogText;
}

// A file of the tests' set, else of the system's.
std::string fileText(const char* relative) {
  std::ifstream in(std::string(WEB_TEST_FILES_DIR) + relative, std::ios::binary);
  if (!in) in.open(std::string(WEB_FILES_DIR) + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void echoHandler(const char* name, _HttpRequestInfo* r, void*) {
  echoRuns.fetch_add(1);
  httpPrintf(r, "entry=%s method=%u url=%s args=%.40s argsLength=%zu user=%s password=%s length=%d",
             name, r->method, r->url, r->args, std::strlen(r->args), r->userId,
             r->password ? r->password : "(none)", static_cast<int>(r->length));
}

void wildcardHandler(const char* name, _HttpRequestInfo* r, void* parm) {
  httpPrintf(r, "%s:%s:%d", name, r->url, *static_cast<int*>(parm));
}

void bigHandler(const char*, _HttpRequestInfo* r, void*) {
  static char block[65536];
  std::memset(block, 'b', sizeof block);
  genHttpHeader(r, HTTP_OK, HTTP_OCTET, 64 * 65536);
  for (int i = 0; i < 64; ++i)
    if (httpRawWrite(r, block, sizeof block) < 0) break;
}

void throwingHandler(const char*, _HttpRequestInfo* r, void*) {
  httpPrintf(r, "partial");
  throw std::runtime_error("handler fault");
}

int waitForConnections(int wanted, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (httpActiveConnections() != wanted && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return httpActiveConnections();
}

class HttpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/tess-http-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    PlatformConfig config;
    config.dataDir = dir;
    ASSERT_EQ(OK, platformInit(config));
    // The redirect check looks into the directory, inside the flash file system.
    ASSERT_EQ(0, setHttpDirectory("/tffs/www"));
    ASSERT_EQ(OK, ioMkdir("/tffs/www"));
    ASSERT_EQ(OK, ioMkdir("/tffs/www/docs"));
    int fd = ioOpen("/tffs/www/docs/index.html", O_CREAT | O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ioWrite(fd, "docs", 4);
    ioClose(fd);
    registerErrorLog([](int, const char* text, _HttpRequestInfo*) {
      std::lock_guard<std::mutex> guard(logLock);
      errorLogText += text;
    });
    // The tests' pages and images, behind the system's.
    ASSERT_NE(nullptr, registerHttpFileset(webTestFiles));
    static int parms[2] = {1, 2};
    registerHttpFunction("/echo", echoHandler, HTTP_M_GET | HTTP_M_POST, nullptr);
    registerHttpFunction("/w/*.cgi /v/*", wildcardHandler, HTTP_M_GET, &parms[0]);
    registerHttpFunction("/exact", wildcardHandler, HTTP_M_GET, &parms[1]);
    registerHttpFunction("/big", bigHandler, HTTP_M_GET, nullptr);
    registerHttpFunction("/throws", throwingHandler, HTTP_M_GET, nullptr);
    port = httpStartDaemonTask(0, "127.0.0.1");
    ASSERT_GT(port, 0);
    ASSERT_EQ(port, httpPort());
  }
  void TearDown() override {
    setHttpTimeouts(HTTP_HEAD_TIMEOUT_MS, HTTP_SEND_TIMEOUT_MS);
    EXPECT_EQ(0, waitForConnections(0));
  }
  // The server still answers a plain request.
  static void expectServing() {
    EXPECT_EQ(0u, roundTrip(port, "GET /echo HTTP/1.0\r\n\r\n").find("HTTP/1.0 200 OK\r\n"));
  }
};

TEST_F(HttpServer, RequestTable) {
  const std::string index = fileText("/index.html");
  const std::string dot = fileText("/image/dot.gif");
  const std::string css = fileText("/style.css");
  ASSERT_FALSE(index.empty());
  struct Case {
    std::string request;
    std::string head;                  // expected start of the answer ("" none)
    std::vector<std::string> present;  // anywhere in the answer
    std::vector<std::string> absent;
    std::string body;  // the whole body when not empty
  };
  const std::string longUrl = "/" + std::string(1000, 'a');
  const std::string body10k(10000, 'k');
  const Case cases[] = {
      // HTTP/0.9: the default page, no header lines at all.
      {"GET /\r\n", "", {}, {"HTTP/", "Content-type"}, index},
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", {"Content-type: text/html\r\n"},
       {"Content-length"}, index},
      {"DELETE / HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n",
       {"<H1>501 Not Implemented</H1>\nThe requested method is not recognized by this server."},
       {}, ""},
      {"GET\r\n\r\n", "<HEAD><TITLE>400 Bad Request</TITLE>", {}, {"HTTP/"}, ""},
      {"GET /dir HTTP/1.0\r\n\r\n", "HTTP/1.0 302 Moved Temporarily\r\nLocation: /dir/\r\n",
       {"<a HREF=\"/dir/\">here</a>"}, {}, ""},
      {"GET /docs HTTP/1.0\r\n\r\n", "HTTP/1.0 302 Moved Temporarily\r\nLocation: /docs/\r\n", {},
       {}, ""},
      {"GET /nothing HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n",
       {"The requested URL was not found on this server."}, {}, ""},
      // No blank after the colon: the length stays unknown and the body is not read.
      {"POST /echo HTTP/1.0\r\nContent-length:5\r\n\r\nhello", "HTTP/1.0 200 OK\r\n",
       {"args= argsLength=0", "length=-1"}, {}, ""},
      {"POST /echo HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.0 200 OK\r\n",
       {"method=1 url=/echo args=hello argsLength=5"}, {}, ""},
      {"POST /echo HTTP/1.0\r\nContent-length: 10000\r\n\r\n" + body10k, "HTTP/1.0 200 OK\r\n",
       {"argsLength=10000"}, {}, ""},
      {"GET /echo?a=1&b=2 HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK\r\n",
       {"entry=/echo method=2 url=/echo args=a=1&b=2 "}, {}, ""},
      // Credentials without a colon: the user id holds them, no password.
      {"GET /echo HTTP/1.0\r\nAuthorization: Basic YWJjZGVmZ2hp\r\n\r\n", "HTTP/1.0 200 OK\r\n",
       {"user=abcdefghi password=(none)"}, {}, ""},
      {"GET /echo HTTP/1.0\r\nauthorization:   basic dXNlcjpwYXNz\r\n\r\n", "HTTP/1.0 200 OK\r\n",
       {"user=user password=pass"}, {}, ""},
      // Another scheme ends the header lines: the Content-length behind it is not read.
      {"POST /echo HTTP/1.0\r\nAuthorization: Digest abc\r\nContent-length: 5\r\n\r\nhello",
       "HTTP/1.0 200 OK\r\n", {"length=-1", "user= "}, {}, ""},
      {"GET /w/run.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", {}, {},
       "/w/*.cgi /v/*:/w/run.cgi:1"},
      {"GET /v/x/y HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", {}, {}, "/w/*.cgi /v/*:/v/x/y:1"},
      {"GET /w/run.cgx HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n", {}, {}, ""},
      {"GET /image/dot.gif HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n",
       {"Content-length: " + std::to_string(dot.size()) + "\r\n", "Content-type: image/gif\r\n"},
       {}, dot},
      {"GET /style.css HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n",
       {"Content-type: application/octet-stream\r\n", "Content-length: "}, {}, css},
      {"GET /ssi.html HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", {"Content-type: text/html\r\n"},
       {"Content-length", "nosuch"}, "<html><body>Version 2.03 at /ssi.html end</body></html>\n"},
      // Embedded files answer any method; registered handlers only theirs.
      {"PUT /image/dot.gif HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", {}, {}, dot},
      {"PUT /echo HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n", {}, {}, ""},
      // A URL of 1000 characters fits; one more is refused whole, with a status line (cut to
      // 1000 it would lose its version and be served as HTTP/0.9). The query counts.
      {"GET " + longUrl.substr(0, 1000) + " HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n", {}, {},
       ""},
      {"GET " + longUrl + " HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n",
       {"<H1>400 Bad Request</H1>"}, {}, ""},
      {"GET /echo?" + std::string(995, 'q') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n", {},
       {"entry="}, ""},
      {"GET /" + std::string(9000, 'z') + "\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n", {}, {}, ""},
  };
  for (const Case& c : cases) {
    const std::string out = roundTrip(port, c.request);
    const std::string label = c.request.substr(0, 60);
    if (!c.head.empty()) {
      EXPECT_EQ(0u, out.find(c.head)) << label << "\n" << out.substr(0, 300);
    }
    for (const auto& s : c.present) {
      EXPECT_NE(std::string::npos, out.find(s)) << label << ": " << s;
    }
    for (const auto& s : c.absent) {
      EXPECT_EQ(std::string::npos, out.find(s)) << label << ": " << s;
    }
    if (!c.body.empty()) {
      EXPECT_EQ(c.body, c.head.empty() ? out : bodyOf(out)) << label;
    }
  }
}

TEST_F(HttpServer, HeadRunsTheGetHandlerAndSendsTheHeaderOnly) {
  const int before = echoRuns.load();
  const std::string out = roundTrip(port, "HEAD /echo HTTP/1.0\r\n\r\n");
  EXPECT_EQ(0u, out.find("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(out.size(), out.find("\r\n\r\n") + 4) << out;
  EXPECT_EQ(before + 1, echoRuns.load());
  const std::string file = roundTrip(port, "HEAD /image/dot.gif HTTP/1.0\r\n\r\n");
  EXPECT_NE(std::string::npos, file.find("Content-length: 42\r\n"));
  EXPECT_EQ(file.size(), file.find("\r\n\r\n") + 4);
}

TEST_F(HttpServer, NinthClientIsAcceptedAndClosed) {
  std::vector<int> held;
  for (int i = 0; i < HTTP_MAX_CONNECTIONS; ++i) held.push_back(connectTo(port));
  ASSERT_EQ(HTTP_MAX_CONNECTIONS, waitForConnections(HTTP_MAX_CONNECTIONS));
  int ninth = connectTo(port);
  ASSERT_GE(ninth, 0);
  ::send(ninth, "GET /echo HTTP/1.0\r\n\r\n", 22, MSG_NOSIGNAL);
  EXPECT_EQ("", readAll(ninth, 5000));
  ::close(ninth);
  for (int s : held) ::close(s);
  EXPECT_EQ(0, waitForConnections(0));
  expectServing();
}

TEST_F(HttpServer, HeaderFloodIsRefused) {
  std::string many = "GET /echo HTTP/1.0\r\n";
  for (int i = 0; i < 150; ++i) many += "X-Flood: " + std::to_string(i) + "\r\n";
  many += "\r\n";
  EXPECT_EQ(0u, roundTrip(port, many).find("HTTP/1.0 400 Bad Request\r\n"));
  std::string huge = "GET /echo HTTP/1.0\r\n";
  for (int i = 0; i < 3; ++i) huge += "X-Big: " + std::string(7000, 'h') + "\r\n";
  huge += "\r\n";
  EXPECT_EQ(0u, roundTrip(port, huge).find("HTTP/1.0 400 Bad Request\r\n"));
  // One hundred header lines are still taken.
  std::string hundred = "GET /echo HTTP/1.0\r\n";
  for (int i = 0; i < 100; ++i) hundred += "X-Ok: 1\r\n";
  EXPECT_EQ(0u, roundTrip(port, hundred + "\r\n").find("HTTP/1.0 200 OK\r\n"));
  expectServing();
}

TEST_F(HttpServer, PostAbove64KIsRefusedUnread) {
  int s = connectTo(port);
  const std::string head = "POST /echo HTTP/1.0\r\nContent-length: 1048576\r\n\r\n";
  ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string out = readAll(s);
  ::close(s);
  EXPECT_EQ(0u, out.find("HTTP/1.0 400 Bad Request\r\n"));
  EXPECT_NE(std::string::npos, errors().find("POST arguments too long\n"));
  // Exactly 64 KB is still read.
  const std::string body(HTTP_MAX_POST_BYTES, 'p');
  const std::string ok = roundTrip(
      port, "POST /echo HTTP/1.0\r\nContent-length: 65536\r\n\r\n" + body);
  EXPECT_NE(std::string::npos, ok.find("argsLength=65536"));
  expectServing();
}

TEST_F(HttpServer, SlowHeadEndsTheConnection) {
  setHttpTimeouts(800, 0);
  int slow = connectTo(port);
  std::atomic<bool> closed{false};
  std::thread dribble([&] {
    const char text[] = "GET /echo HTTP/1.0\r\n\r\n";
    for (const char* p = text; *p && !closed.load(); ++p) {
      if (::send(slow, p, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  // Others are served meanwhile.
  expectServing();
  const auto start = std::chrono::steady_clock::now();
  const std::string out = readAll(slow, 5000);
  closed.store(true);
  dribble.join();
  ::close(slow);
  EXPECT_EQ("", out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  expectServing();
}

TEST_F(HttpServer, BlockedSendEndsTheConnection) {
  setHttpTimeouts(0, 300);
  int s = connectTo(port);
  int small = 4096;
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::send(s, "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL);
  // The client reads nothing; the connection task gives up and ends.
  EXPECT_EQ(0, waitForConnections(0, 8000));
  ::close(s);
  expectServing();
}

TEST_F(HttpServer, HandlerExceptionStillClosesTheConnection) {
  const std::string out = roundTrip(port, "GET /throws HTTP/1.0\r\n\r\n");
  EXPECT_EQ("partial", bodyOf(out));
  EXPECT_NE(std::string::npos, errors().find("handler fault"));
  expectServing();
}

TEST_F(HttpServer, DebugPageChangesTheLevelOnlyWithASession) {
  const std::string page = roundTrip(port, "GET /catalog?debug=2 HTTP/1.0\r\n\r\n");
  EXPECT_NE(std::string::npos, page.find("<h2>DmcHttp version: 2.03</h2>"));
  EXPECT_NE(std::string::npos, page.find(">/daemonDebug</a></td><td>C</td><td>1</td>"));
  EXPECT_NE(std::string::npos, page.find(">/catalog</a></td><td>C</td><td>2</td>"));
  EXPECT_NE(std::string::npos, page.find(">/echo</a></td><td>C</td><td>3</td>"));
  EXPECT_EQ(std::string::npos, page.find("0x"));
  EXPECT_EQ(0, debugHttp.load());
  const std::string post = "POST /daemonDebug HTTP/1.0\r\nContent-length: 7\r\n\r\ndebug=2";
  roundTrip(port, post);
  EXPECT_EQ(0, debugHttp.load());  // no session check installed
  registerSessionCheck([](_HttpRequestInfo* r) { return std::strstr(r->args, "s=ok") ? 0 : 1; });
  roundTrip(port, post);
  EXPECT_EQ(0, debugHttp.load());
  roundTrip(port, "POST /daemonDebug HTTP/1.0\r\nContent-length: 12\r\n\r\ns=ok&debug=0");
  EXPECT_EQ(0, debugHttp.load());
  // The level set and the request served (the debug lines go to the debug log).
  static std::mutex debugLock;
  static std::string debugText;
  registerDebugLog([](int, const char* text, _HttpRequestInfo*) {
    std::lock_guard<std::mutex> guard(debugLock);
    debugText += text;
  });
  roundTrip(port, "POST /daemonDebug HTTP/1.0\r\nContent-length: 14\r\n\r\ns=ok&debug=0x2");
  EXPECT_EQ(2, debugHttp.load());
  EXPECT_EQ(0u, roundTrip(port, "GET /echo HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n")
                    .find("HTTP/1.0 200 OK\r\n"));
  disableHttpDebugging();
  registerSessionCheck(nullptr);
  std::lock_guard<std::mutex> guard(debugLock);
  EXPECT_NE(std::string::npos, debugText.find("http data: GET /echo HTTP/1.0"));
  EXPECT_NE(std::string::npos, debugText.find("user=user"));
  // Neither the password nor its encoded form is logged.
  EXPECT_EQ(std::string::npos, debugText.find("dXNlcjpwYXNz"));
  EXPECT_EQ(std::string::npos, debugText.find("pass"));
}

// Passwords and session tokens in requests and answers stay out of every debug output, at the
// highest level too (which copies each flushed buffer to standard error).
TEST_F(HttpServer, FormSecretsAndTokensNeverReachTheDebugOutput) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  // A token written right across the edge of the first 1460-byte output buffer.
  static const std::string splitToken = "fedcba9876543210fedcba9876543210";
  static const HttpFunctionHandler split = [](const char*, _HttpRequestInfo* r, void*) {
    genHttpHeader(r, HTTP_OK, HTTP_HTML, -1);
    const std::string filler(HTTP_OUT_BUF_SIZE - 10, 'x');
    httpWrite(r, filler.data(), static_cast<int>(filler.size()));
    httpWrite(r, splitToken.data(), static_cast<int>(splitToken.size()));
  };
  registerHttpFunction("/split", split, HTTP_M_GET, nullptr);
  static std::mutex debugLock;
  static std::string debugText;
  registerDebugLog([](int, const char* text, _HttpRequestInfo*) {
    std::lock_guard<std::mutex> guard(debugLock);
    debugText += text;
  });
  char path[] = "/tmp/tess-http-stderr-XXXXXX";
  const int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  std::fflush(stderr);
  const int savedStderr = dup(2);
  dup2(capture, 2);
  debugHttp.store(3);
  const std::string body = "passOld=Old7pw&pass1=New8pw&pass2=New8pw&token=" + token;
  const std::string answers[] = {
      roundTrip(port, "GET /echo?EnterPass=quantrel&keep=1 HTTP/1.0\r\n\r\n"),
      roundTrip(port, "POST /echo HTTP/1.0\r\nContent-length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body),
      roundTrip(port, "POST /echo HTTP/1.0\r\nContent-length: 38\r\n\r\ntoken=" + token),
      roundTrip(port, "GET /split HTTP/1.0\r\n\r\n"),
  };
  disableHttpDebugging();
  std::fflush(stderr);
  dup2(savedStderr, 2);
  close(savedStderr);
  unregisterHttpFunction("/split", split, HTTP_M_GET, nullptr);
  std::ifstream in(path);
  const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(capture);
  unlink(path);
  // The clients got everything; the logs got none of it.
  EXPECT_NE(std::string::npos, answers[0].find("args=EnterPass=quantrel&keep=1"));
  EXPECT_NE(std::string::npos, answers[3].find(splitToken));
  std::lock_guard<std::mutex> guard(debugLock);
  for (const std::string* log : {static_cast<const std::string*>(&debugText), &copied}) {
    SCOPED_TRACE(*log);
    for (const std::string& secret : {std::string("quantrel"), std::string("Old7pw"),
                                      std::string("New8pw"), token, token.substr(0, 12),
                                      splitToken.substr(0, 10), splitToken.substr(10)})
      EXPECT_EQ(std::string::npos, log->find(secret)) << secret;
    EXPECT_NE(std::string::npos, log->find("(not shown)"));
  }
  EXPECT_NE(std::string::npos, debugText.find("http data: GET /echo?EnterPass=(not shown)&keep=1 HTTP/1.0"));
  EXPECT_NE(std::string::npos, debugText.find("args=passOld=(not shown)&"));
  EXPECT_NE(std::string::npos, copied.find("httpFlush: "));
  EXPECT_NE(std::string::npos, copied.find("args=EnterPass=(not shown)&keep=1"));
}

TEST_F(HttpServer, SecurityFunctionRefusesHandlersAndFiles) {
  registerSecurityFunction([](_HttpRequestInfo* r) {
    if (std::strcmp(r->url, "/echo") == 0) return 1;
    if (std::strcmp(r->url, "/image/dot.gif") == 0)
      return r->hookItem == &httpPlainFileRecord ? 1 : 0;
    return 0;
  });
  EXPECT_EQ("", roundTrip(port, "GET /echo HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(0u, roundTrip(port, "GET /image/dot.gif HTTP/1.0\r\n\r\n").find("HTTP/1.0 404"));
  EXPECT_EQ(0u, roundTrip(port, "GET /style.css HTTP/1.0\r\n\r\n").find("HTTP/1.0 200"));
  registerSecurityFunction(nullptr);
  expectServing();
}

TEST_F(HttpServer, DebugPageListsEachUrlOnceWhateverMethodsRegisteredIt) {
  // As the web start registers its pages: one handler under GET, another under POST.
  static int parm = 4;
  registerHttpFunction("/both", wildcardHandler, HTTP_M_GET, &parm);
  registerHttpFunction("/both", echoHandler, HTTP_M_POST, nullptr);
  const std::string page = roundTrip(port, "GET /daemonDebug HTTP/1.0\r\n\r\n");
  size_t rows = 0, at = 0;
  while ((at = page.find(">/both</a>", at)) != std::string::npos) ++rows, ++at;
  EXPECT_EQ(1u, rows);
  // The order column counts the rows shown, without gaps.
  std::vector<int> order;
  for (size_t end = page.find("</td></tr>"); end != std::string::npos; end = page.find("</td></tr>", end + 1)) {
    const size_t start = page.rfind("<td>", end) + 4;
    order.push_back(std::atoi(page.substr(start, end - start).c_str()));
  }
  ASSERT_FALSE(order.empty());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(static_cast<int>(i + 1), order[i]);
  EXPECT_EQ(0, unregisterHttpFunction("/both", wildcardHandler, HTTP_M_GET, &parm));
  EXPECT_EQ(0, unregisterHttpFunction("/both", echoHandler, HTTP_M_POST, nullptr));
}

TEST_F(HttpServer, UnregisteredHandlerIsGone) {
  static int parm = 3;
  registerHttpFunction("/gone", wildcardHandler, HTTP_M_GET, &parm);
  EXPECT_EQ("/gone:/gone:3", bodyOf(roundTrip(port, "GET /gone HTTP/1.0\r\n\r\n")));
  EXPECT_EQ(1, unregisterHttpFunction("/gone", wildcardHandler, HTTP_M_POST, &parm));
  EXPECT_EQ(0, unregisterHttpFunction("/gone", wildcardHandler, HTTP_M_GET, &parm));
  EXPECT_EQ(0u, roundTrip(port, "GET /gone HTTP/1.0\r\n\r\n").find("HTTP/1.0 404"));
}

TEST_F(HttpServer, SendFileSendsAFileOfTheDataDirectory) {
  int fd = ioOpen("/tffs/www/plain.txt", O_CREAT | O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const std::string content(5000, 't');
  ioWrite(fd, content.data(), content.size());
  ioClose(fd);
  {
    httptest::PairedRequest p(false);
    p.request.dataType = HTTP_OCTET;
    EXPECT_EQ(0, httpSendFile("/tffs/www/plain.txt", nullptr, 0, &p.request, 1));
    const std::string out = p.output();
    EXPECT_NE(std::string::npos, headOf(out).find("Content-length: 5000\r\n"));
    EXPECT_EQ(content, bodyOf(out));
    EXPECT_EQ(HTTP_IN_BUF_SIZE, p.request.scratchSize);  // the lent scratch is given back
  }
  httptest::PairedRequest missing(false);
  EXPECT_EQ(1, httpSendFile("/tffs/www/none.txt", nullptr, 0, &missing.request, 1));
  EXPECT_NE(std::string::npos, errors().find("httpSendFile: File send failed for send request"));
  EXPECT_EQ(1, httpFileExists("/docs/index.html"));
  EXPECT_EQ(0, httpFileExists("/docs/../docs/index.html"));
  EXPECT_EQ(0, httpFileExists("/docs/none.html"));
}

// A raw write sends the buffered header and the data together; a socket that takes a few KB at
// a time still gets every byte once, in order.
TEST_F(HttpServer, RawWriteAfterTheHeaderSendsBothWholeThroughASmallSocket) {
  for (const size_t size : {size_t(1), size_t(300000)}) {
    httptest::PairedRequest p(false);
    const int small = 4096;
    ::setsockopt(p.request.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 % 251);
    std::string received;
    std::thread reader([&] { received = readAll(p.peer, 2000); });
    genHttpHeader(&p.request, HTTP_OK, HTTP_OCTET, static_cast<int32_t>(size));
    EXPECT_EQ(static_cast<int>(size), httpRawWrite(&p.request, data.data(), static_cast<int>(size)));
    EXPECT_EQ(0, p.request.outCount);
    ::shutdown(p.request.socket, SHUT_WR);
    reader.join();
    EXPECT_EQ(0u, received.find("HTTP/1.0 200 OK\r\n")) << size;
    EXPECT_NE(std::string::npos, headOf(received).find("Content-length: " + std::to_string(size) + "\r\n"));
    EXPECT_TRUE(bodyOf(received) == data) << size << " bytes sent, " << bodyOf(received).size() << " received";
  }
  // Nothing to add: the header alone; a closed peer: the write fails and says so.
  httptest::PairedRequest empty(false);
  genHttpHeader(&empty.request, HTTP_OK, HTTP_OCTET, 0);
  EXPECT_EQ(0, httpRawWrite(&empty.request, "", 0));
  const std::string head = empty.output();
  EXPECT_EQ(0u, head.find("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(head.size(), headOf(head).size());
  httptest::PairedRequest gone(false);
  ::close(gone.peer);
  gone.peer = -1;
  genHttpHeader(&gone.request, HTTP_OK, HTTP_OCTET, 5);
  EXPECT_EQ(-1, httpRawWrite(&gone.request, "hello", 5));
  EXPECT_EQ(1, gone.request.outputFailed);
}

TEST_F(HttpServer, BodyCutShortIsServedWithWhatArrived) {
  setHttpTimeouts(500, 0);
  int s = connectTo(port);
  const std::string head = "POST /echo HTTP/1.0\r\nContent-length: 100\r\n\r\nabc";
  ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string out = readAll(s);
  ::close(s);
  EXPECT_NE(std::string::npos, out.find("args=abc argsLength=3"));
}

// Eight clients at once over more URLs than the caches hold: every answer is the right one.
TEST_F(HttpServer, HitCachesUnderConcurrentClients) {
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) urls.push_back("/w/page" + std::to_string(i) + ".cgi");
  urls.push_back("/exact");
  urls.push_back("/image/dot.gif");
  urls.push_back("/style.css");
  const std::string dot = fileText("/image/dot.gif");
  const std::string css = fileText("/style.css");
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < HTTP_MAX_CONNECTIONS; ++t) {
    clients.emplace_back([&, t] {
      for (int k = 0; k < 25; ++k) {
        const std::string& url = urls[static_cast<size_t>(t * 7 + k) % urls.size()];
        const std::string out = roundTrip(port, "GET " + url + " HTTP/1.0\r\n\r\n");
        std::string expected;
        if (url == "/exact") expected = "/exact:/exact:2";
        else if (url == "/image/dot.gif") expected = dot;
        else if (url == "/style.css") expected = css;
        else expected = "/w/*.cgi /v/*:" + url + ":1";
        if (bodyOf(out) != expected) wrong.fetch_add(1);
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
