// Keyed digests of the secrets the NVRAM holds (web and FTP passwords), so no password is ever
// stored in the clear. HMAC-SHA-256 with the board's secret key, shown as lower-case hex.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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
