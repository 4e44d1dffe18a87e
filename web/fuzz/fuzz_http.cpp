// Fuzz entry (LLVMFuzzerTestOneInput) of the web server: the first byte chooses the target.
// Even: the bytes are one connection's input to the request parser, served against the embedded
// file set, the built-in handlers and a few registered ones. Odd: the bytes are page output
// through the SSI scanner, cut into writes at points the next byte chooses.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "web/DmcHttp.h"
#include "web/http.h"

namespace {

void echo(const char*, _HttpRequestInfo* r, void*) {
  httpPrintf(r, "<p>%s|%s|%s</p><!--#echo var=DOCUMENT_URI-->", r->url, r->args, r->userId);
}

DmcError objectPage(DmcHttp* o) {
  char value[32];
  if (o->extractValue("v", value, sizeof value) == DMC_OK) o->printf("%s", value);
  o->dumpMemory(o->url(), 3, 4);
  return DMC_OK;
}

void setUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerHttpFunction("/echo", echo, HTTP_M_GET | HTTP_M_POST, nullptr);
    registerHttpFunction("/w/*.cgi", echo, HTTP_M_GET, nullptr);
    registerHttpFunction("part", echo, HTTP_M_SSI, nullptr);
    registerCppHttpFunction("/object", objectPage, nullptr, HTTP_M_GET | HTTP_M_POST, 1, 1);
    _init_WebInfo();
    httpRegisterBuiltins();
    setHttpTimeouts(2000, 200);
    // Errors and warnings of malformed input are expected; keep them off the console.
    registerErrorLog([](int, const char*, _HttpRequestInfo*) {});
  });
}

// Reads the peer until the server side closes.
std::thread drain(int peer) {
  return std::thread([peer] {
    char buf[65536];
    while (::recv(peer, buf, sizeof buf, 0) > 0) {
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size == 0) return 0;
  if (size > 65536) size = 65536;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int big = 1 << 18;
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if ((data[0] & 1) == 0) {
    ::send(sv[1], data + 1, size - 1, MSG_NOSIGNAL);
    ::shutdown(sv[1], SHUT_WR);
    std::thread reader = drain(sv[1]);
    handleHttpRequest(sv[0]);  // closes sv[0]
    reader.join();
    ::close(sv[1]);
    return 0;
  }
  std::thread reader = drain(sv[1]);
  {
    auto* r = new _HttpRequestInfo{};
    char scratch[256] = "";
    r->socket = sv[0];
    r->ssiEnabled = 1;
    r->headerSent = size > 1 && (data[1] & 1);
    r->majorVersion = 1;
    r->status = HTTP_OK;
    r->length = -1;
    r->expireTime = static_cast<time_t>(-1);
    r->tagPtr = r->tagBuf;
    std::snprintf(r->urlBuffer, sizeof r->urlBuffer, "/fuzz.html");
    std::snprintf(r->receivedUrl, sizeof r->receivedUrl, "/dir/fuzz.html");
    r->url = r->urlBuffer;
    r->args = scratch;
    r->userId = scratch;
    r->scratch = scratch;
    r->scratchSize = sizeof scratch;
    r->method = HTTP_M_GET;
    const uint8_t step = size > 1 ? static_cast<uint8_t>(data[1] % 17 + 1) : 1;
    size_t at = 2;
    while (at < size) {
      size_t piece = step;
      if (piece > size - at) piece = size - at;
      httpWrite(r, data + at, static_cast<int>(piece));
      at += piece;
    }
    httpFlush(r);
    httpFreeSsiList(r);
    delete r;
  }
  ::shutdown(sv[0], SHUT_RDWR);
  reader.join();
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
