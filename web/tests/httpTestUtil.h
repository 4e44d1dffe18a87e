// Helpers of the web server tests: a request record on one end of a socket pair, and a client
// that sends raw bytes to a loopback port and reads the whole answer.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "web/http.h"

namespace httptest {

// A request whose output goes to one end of a stream socket pair; `peer` reads it.
struct PairedRequest {
  _HttpRequestInfo request{};
  int peer = -1;
  char scratch[HTTP_IN_BUF_SIZE] = {};
  char emptyArgs[1] = "";

  explicit PairedRequest(bool headerDone = true, int type = SOCK_STREAM) {
    int sv[2];
    if (::socketpair(AF_UNIX, type, 0, sv) != 0) return;
    request.socket = sv[0];
    peer = sv[1];
    request.ssiEnabled = 1;
    request.headerSent = headerDone ? 1 : 0;
    request.majorVersion = 1;
    request.status = HTTP_OK;
    request.length = -1;
    request.expireTime = static_cast<time_t>(-1);
    request.tagPtr = request.tagBuf;
    request.url = request.urlBuffer;
    request.args = emptyArgs;
    request.scratch = scratch;
    request.scratchSize = sizeof scratch;
    request.method = HTTP_M_GET;
  }
  ~PairedRequest() {
    httpFreeSsiList(&request);
    if (request.socket >= 0) ::close(request.socket);
    if (peer >= 0) ::close(peer);
  }
  // Flushes and returns what the peer received so far.
  std::string output() {
    httpFlush(&request);
    std::string out;
    char buf[65536];
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

inline int connectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Reads until the server closes or `timeoutMs` passes without data.
inline std::string readAll(int s, int timeoutMs = 10000) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

inline std::string roundTrip(int port, const std::string& raw) {
  int s = connectTo(port);
  if (s < 0) return "<no connection>";
  ::send(s, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string out = readAll(s);
  ::close(s);
  return out;
}

inline std::string headOf(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? response : response.substr(0, at + 4);
}
inline std::string bodyOf(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

}  // namespace httptest
