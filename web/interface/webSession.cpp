#include "web/interface/webSession.h"

#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "board/secretDigest.h"
#include "web/http.h"

namespace {
using Clock = std::chrono::steady_clock;
struct Session {
  std::string token;
  Clock::time_point used;
};
std::mutex lock;
std::vector<Session> sessions;
int maxTokens = 8;
std::chrono::milliseconds idleLimit{600000};

void dropExpired(Clock::time_point now) {
  std::erase_if(sessions, [&](const Session& s) { return now - s.used > idleLimit; });
}
}  // namespace

void webSessionLimitsSet(int tokens, int idleSeconds) {
  std::lock_guard<std::mutex> guard(lock);
  if (tokens > 0) maxTokens = tokens;
  if (idleSeconds >= 0) idleLimit = std::chrono::milliseconds(int64_t(idleSeconds) * 1000);
}

std::string webSessionIssue() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return {};
    got += size_t(n);
  }
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  const auto now = Clock::now();
  std::lock_guard<std::mutex> guard(lock);
  dropExpired(now);
  while (!sessions.empty() && int(sessions.size()) >= maxTokens) {
    auto oldest = sessions.begin();
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
      if (it->used < oldest->used) oldest = it;
    sessions.erase(oldest);
  }
  sessions.push_back({hex, now});
  return hex;
}

bool webSessionValid(const std::string& token) {
  if (token.size() != 32) return false;
  const auto now = Clock::now();
  std::lock_guard<std::mutex> guard(lock);
  dropExpired(now);
  bool found = false;
  for (Session& s : sessions)
    if (nvSecretEqual(s.token, token)) {
      s.used = now;
      found = true;
    }
  return found;
}

void webSessionClear() {
  std::lock_guard<std::mutex> guard(lock);
  sessions.clear();
}

int webSessionCount() {
  std::lock_guard<std::mutex> guard(lock);
  dropExpired(Clock::now());
  return int(sessions.size());
}

bool webRequestVerified(_HttpRequestInfo* request) {
  if (request == nullptr || request->method != HTTP_M_POST) return false;
  char token[40] = {};
  if (extractValue(request->args, "token", token, sizeof token) != 0) return false;
  return webSessionValid(token);
}
