// Keyed digests of the secrets the NVRAM holds (web and FTP passwords), so no password is ever
// stored in the clear. HMAC-SHA-256 with the board's secret key, shown as lower-case hex.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

std::array<uint8_t, 32> nvSha256(const void* data, size_t length);
std::array<uint8_t, 32> nvHmacSha256(const std::string& key, const void* data, size_t length);

// The key digests are made with: a setting (the bench may replace the built-in default).
void nvSecretKeySet(const std::string& key);
std::string nvSecretKeyGet();

// The first `hexChars` (1..64) hex digits of the keyed digest of `secret`.
std::string nvSecretDigestHex(const std::string& secret, size_t hexChars);

// Equality of two texts in a time that does not depend on where they differ.
bool nvSecretEqual(const std::string& a, const std::string& b);

// The brake on password guessing: after each wrong password the checker waits before it answers,
// `baseMs` for the first failure in a row, twice as long for each further one, at most `maxMs`.
// A correct password ends the row. One throttle per service, shared by all its connections, so
// parallel connections do not multiply the rate; a correct password is never delayed.
class SecretThrottle {
 public:
  SecretThrottle(int baseMs, int maxMs) : baseMs_(baseMs), maxMs_(maxMs) {}
  // Settings: the first delay and the bound (ms); values below 0 keep the current one.
  void limitsSet(int baseMs, int maxMs);
  // A wrong password: counts it and waits the delay it earns.
  void failed();
  // A correct password: the row ends.
  void passed();
  int failures() const;
  // The delay the next failure earns, in ms.
  int nextDelayMs() const;

 private:
  mutable std::mutex lock_;
  int baseMs_;
  int maxMs_;
  int failures_ = 0;
};

// The web page's and the FTP server's throttles (first delay 250 ms, bound 4 s).
SecretThrottle& webPasswordThrottle();
SecretThrottle& ftpPasswordThrottle();
