// The instrument's HTTP/1.0 server library (version "2.03"): the daemon, one connection task per
// client, the request record handed to handlers, response headers and the buffered output path,
// the URL and SSI registry, embedded file sets and the SSI tag scanner.
//
// - One request per connection; the connection is closed when the handler returns.
// - Library results: 0 success, 1 failure (-1 for byte counts), unless a function says otherwise.
// - Inputs are bounded: at most HTTP_MAX_CONNECTIONS connection tasks at once (a further client is
//   accepted and closed); a request head of at most HTTP_MAX_HEAD_BYTES and HTTP_MAX_HEADER_LINES
//   lines, complete within the head time-out, else the connection ends; a request line whose URL
//   exceeds HTTP_URL_MAX characters is refused with 400 (status line included); a POST body above
//   HTTP_MAX_POST_BYTES is refused with 400 and never allocated; a send that cannot proceed for
//   the send time-out ends the connection's output.
// - Debug logs never show credentials: the Authorization line, the values of password and token
//   form fields and runs of 32 hex digits (session tokens) are logged as "(not shown)".
// - Server-side includes come only from the embedded file sets and registered handlers; no URL
//   reaches a file of the file system. File names of the library resolve inside the data
//   directory (platform/files.h).
// - Registrations are normally made before the daemon serves; the lists are locked, so later
//   registrations are safe, but unregistering an entry while a request runs it is the caller's
//   care (the entry is released).
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

class DmcHttp;

constexpr const char* HTTP_LIBRARY_VERSION = "2.03";

enum HttpMethod : uint32_t {
  HTTP_M_POST = 1,
  HTTP_M_GET = 2,
  HTTP_M_HEAD = 4,
  HTTP_M_PUT = 8,
  HTTP_M_SSI = 16,  // marks an SSI function in the registry
};

enum HttpResponseNum {
  HTTP_OK = 200,
  HTTP_CREATED = 201,
  HTTP_ACCEPTED = 202,
  HTTP_NO_CONTENT = 204,
  HTTP_MULTIPLE_CHOICES = 300,
  HTTP_MOVED_PERMANENTLY = 301,
  HTTP_MOVED_TEMPORARILY = 302,
  HTTP_NOT_MODIFIED = 304,
  HTTP_BAD_REQUEST = 400,
  HTTP_UNAUTHORIZED = 401,
  HTTP_FORBIDDEN = 403,
  HTTP_NOT_FOUND = 404,
  HTTP_SERVER_ERROR = 500,
  HTTP_NOT_IMPLEMENTED = 501,
  HTTP_BAD_GATEWAY = 502,
  HTTP_SERVICE_UNAVAILABLE = 503,
};

enum HttpDataType {
  HTTP_HTML = 0,
  HTTP_TEXT = 1,
  HTTP_GIF = 2,
  HTTP_XBM = 3,
  HTTP_JPEG = 4,
  HTTP_PJPEG = 5,
  HTTP_GZIP = 6,
  HTTP_CLASS = 7,
  HTTP_EXE = 8,
  HTTP_OCTET = 9,
  HTTP_XML = 10,
  HTTP_BMP = 11,
};

// Not interpreted by the library; a security function may.
enum DmcPasswordMode {
  DMC_PASSWORD_NONE = 0,
  DMC_PASSWORD_FUNCTION = 1,
  DMC_PASSWORD_SSI = 2,
};

using DmcError = uint32_t;
constexpr DmcError DMC_OK = 0;
constexpr DmcError DMC_ERR_VALUE = 0x810001;    // value not found or bad argument
constexpr DmcError DMC_ERR_INCLUDE = 0x810014;  // include failed
constexpr DmcError DMC_ERR_TASK = 0x860000;     // task not created

constexpr int HTTP_OUT_BUF_SIZE = 1460;  // one TCP segment
constexpr int HTTP_TAG_BUF_SIZE = 160;   // 159 characters and a zero
constexpr int HTTP_IN_BUF_SIZE = 8192;
constexpr int HTTP_URL_MAX = 1000;
constexpr int HTTP_NAME_MAX = 39;  // directory and default page
constexpr int HTTP_CREDENTIALS_MAX = 79;

constexpr int HTTP_MAX_CONNECTIONS = 8;
constexpr int HTTP_MAX_HEAD_BYTES = 16 * 1024;
constexpr int HTTP_MAX_HEADER_LINES = 100;
constexpr int HTTP_MAX_POST_BYTES = 64 * 1024;
constexpr int HTTP_HEAD_TIMEOUT_MS = 30000;
constexpr int HTTP_SEND_TIMEOUT_MS = 10000;
constexpr int HTTP_READ_WAIT_MS = 60000;  // one wait for input of the body

struct _HttpRequestInfo;
using HttpFunctionHandler = void (*)(const char* name, _HttpRequestInfo* request, void* parm);
using HttpObjectHandler = DmcError (*)(DmcHttp* request);
// Security function: non-zero refuses the handler or file.
using HttpSecurityFunction = int (*)(_HttpRequestInfo* request);
// Log functions: (event code, text, request or null).
using HttpLogFunction = void (*)(int code, const char* text, _HttpRequestInfo* request);

struct _HttpHookItem {
  _HttpHookItem* next;
  uint32_t methods;
  char* name;
  void* parm;
  int wildcard;
  HttpObjectHandler objectHandler;
  HttpFunctionHandler functionHandler;
  int passwordMode;
  uint32_t permissions;
};

struct _HttpRequestInfo {
  uint32_t method;
  char* url;
  char* args;
  const char* ssiName;
  const char* ssiArgs;
  time_t expireTime;
  int socket;
  FILE* stream;
  int majorVersion, minorVersion;
  int ssiEnabled;
  int ssiState;
  char* tagPtr;
  int32_t length;
  HttpDataType dataType;
  HttpResponseNum status;
  char receivedUrl[HTTP_URL_MAX + 1];
  const char* userId;
  const char* password;  // null: the credentials held no colon
  const char* realm;
  const char* location;
  char* scratch;
  int scratchSize;
  int ssiDepth;
  int ssiNestedRuns;  // tags run from the output of a running SSI function or include
  int headerSent;
  int outputSuppressed;
  int securityBypass;
  int outCount;
  uint32_t userPermissions;
  uint32_t passwordMode;
  char outBuf[HTTP_OUT_BUF_SIZE];
  char tagBuf[HTTP_TAG_BUF_SIZE];
  _HttpHookItem* hookItem;
  _HttpHookItem* ssiList;
  char* inBuf;
  // The request line's URL plus room for the default page.
  char urlBuffer[HTTP_URL_MAX + 1 + HTTP_NAME_MAX + 2];
  char credentials[HTTP_CREDENTIALS_MAX + 1];
  int outputFailed;  // a send failed or timed out: later output is dropped
};

// One embedded file: name, content, its length word; a record with no name ends a set.
struct HttpFileRecord {
  const char* name;
  const unsigned char* data;
  const uint32_t* length;
  uint32_t reserved;
};

// ---- library state ----
extern std::atomic<int> debugHttp;
extern std::atomic<int> httpWait;

// ---- server and configuration ----
// Serves `port` (0 means 80) on the bind address until httpShutdown or a failed accept: 0 after
// an orderly shutdown, 1 when the port cannot be bound. Port 80 that the process may not bind is
// replaced by 8080 (logged). Runs in the calling task.
int httpDaemon(int port);
int httpShutdown();
// The port being served; 0 while the daemon is not running.
int httpPort();
// Local IPv4 address the daemon binds ("127.0.0.1" unless set); 1 for text that is no address.
int setHttpBindAddress(const char* dotted);
// As httpDaemon, on a free port the system chooses.
int httpDaemonOnAnyPort();
// Waits up to `ms` for the daemon started last to serve: the port served, -1 when it could not
// bind, 0 when it has not got that far yet.
int httpWaitServing(int ms);
// Starts a task running the daemon on `port` (0: any free port) and `bindAddress` (null:
// loopback), and waits until it serves: the port served, or -1 when it cannot bind.
int httpStartDaemonTask(int port, const char* bindAddress);
// Time-outs of the request head and of a blocked send, in ms (0 keeps the current one).
void setHttpTimeouts(int headMs, int sendMs);
// Connection tasks running now.
int httpActiveConnections();

int setHttpDirectory(const char* text);
int setHttpDefaultPage(const char* text);
const char* getHttpDirectory();
const char* getHttpDefaultPage();
void registerDebugLog(HttpLogFunction fn);
void registerErrorLog(HttpLogFunction fn);
void enableHttpDebugging();
void disableHttpDebugging();
void registerSecurityFunction(HttpSecurityFunction fn);
// The web interface's session check: 0 when the request carries a valid session. Until one is
// installed the debug level cannot be changed from the network.
void registerSessionCheck(HttpSecurityFunction fn);
int http_threadSpawn(const char* name, void (*entry)(void*), void* argument);
void os_milliDelay(int ms);

// ---- request and response ----
// Serves one accepted connection and closes it.
void handleHttpRequest(int socket);
int genHttpHeader(_HttpRequestInfo* request, HttpResponseNum status, HttpDataType type,
                  int32_t length);
int httpWrite(_HttpRequestInfo* request, const void* data, int count);
int httpRawWrite(_HttpRequestInfo* request, const void* data, int count);
int httpFlush(_HttpRequestInfo* request);
int httpPrintf(_HttpRequestInfo* request, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int vfHttpPrintf(_HttpRequestInfo* request, const char* format, va_list arguments);
int getEntityData(_HttpRequestInfo* request, int offset, char* buffer, int size);
int httpSendFile(const char* path, char* buffer, int size, _HttpRequestInfo* request,
                 int logErrors);
int httpFileExists(const char* url);
int extractValue(const char* args, const char* name, char* buffer, int size);
void decodeString(char* text);
int decodeBase64(void* out, const void* in, unsigned int inLength, unsigned int outSize);
int encodeBase64(void* out, const void* in, unsigned int inLength, unsigned int outSize);
const char* strnstr(const char* text, const char* word, int n);
const char* strnchr(const char* text, int character, int n);
int httpPatternMatch(const char* text, const char* patterns);
// Type of a URL by the type table (0 when it has no "."), and the Content-type of a type.
HttpDataType httpDataTypeOf(const char* url);
const char* httpContentType(int type);
bool httpBinaryFile(int type);
// Reason text of a status ("" when the code is not in the table).
const char* httpReason(int status);

// ---- registry, embedded files, SSI ----
int registerHttpFunction(const char* name, HttpFunctionHandler fn, uint32_t methods, void* parm);
int registerCppHttpFunction(const char* name, HttpObjectHandler fn, void* parm, uint32_t methods,
                            int passwordMode, uint32_t permissions);
int registerSSIFunction(_HttpRequestInfo* request, const char* name, HttpFunctionHandler fn,
                        void* parm);
int registerCppSSIFunction(_HttpRequestInfo* request, const char* name, HttpObjectHandler fn,
                           void* parm);
int unregisterHttpFunction(const char* name, HttpFunctionHandler fn, uint32_t methods, void* parm);
void executeHookItem(_HttpRequestInfo* request, _HttpHookItem* entry);
struct HttpFileSet;
HttpFileSet* registerHttpFileset(const HttpFileRecord* records);
int _init_WebInfo();
const HttpFileRecord* findWebFile(const char* url);
int httpDispatchFunction(_HttpRequestInfo* request);
int httpSendEmbeddedFile(_HttpRequestInfo* request);
int httpInclude(_HttpRequestInfo* request, const char* name, int flags);
void httpParseSsi(_HttpRequestInfo* request, char* tag);
// Registers "include", "echo", "httpVersion" and the debug pages once.
void httpRegisterBuiltins();
// Frees the request's own SSI list.
void httpFreeSsiList(_HttpRequestInfo* request);
// Calls fn for each entry of the function list in order (debug page, tests).
void httpForEachFunction(void (*fn)(const _HttpHookItem* entry, int index, void* arg), void* arg);

// Internal: the buffered writer below the scanner (-1 on a send failure).
int httpBufferedWrite(_HttpRequestInfo* request, const char* data, int count);
// Internal: logging through the registered functions.
void httpDebugLog(int code, _HttpRequestInfo* request, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void httpErrorLog(_HttpRequestInfo* request, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Internal: the security function, or null.
HttpSecurityFunction httpSecurityFunction();
HttpSecurityFunction httpSessionFunction();
// The two default security records used while a file is sent.
extern _HttpHookItem httpPlainFileRecord;
extern _HttpHookItem httpShtmlFileRecord;
