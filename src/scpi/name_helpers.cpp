#include "src/scpi/name_helpers.h"

#include <cstring>

#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {
constexpr const char* kFile = "src/scpi/name_helpers";

bool changeCase(char* text, size_t n) {
  if (std::strlen(text) < n) {
    handle_assert_error("strlen(string) >= n", kFile, __LINE__);
    return false;
  }
  return true;
}
}  // namespace

void downCase(char* text, size_t n) {
  if (!changeCase(text, n)) return;
  for (size_t i = 0; i < n; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

void upCase(char* text, size_t n) {
  if (!changeCase(text, n)) return;
  for (size_t i = 0; i < n; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

void removeSpaces(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (*in != ' ') *out++ = *in;
  *out = '\0';
}

void addLeadingAndTrailingSpaces(char* text) {
  const size_t n = std::strlen(text);
  size_t at = 0;
  // Work from the end so that the copy fits in the caller's text.
  const bool lead = n == 0 || text[0] != ' ';
  if (lead) {
    std::memmove(text + 1, text, n + 1);
    text[0] = ' ';
    at = n + 1;
  } else {
    at = n;
  }
  if (text[at - 1] != ' ') {
    text[at] = ' ';
    text[at + 1] = '\0';
  }
}

bool validName(const char* text) {
  if (std::strlen(text) > 12) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char ch = *p;
    const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

bool replaceUnanswerable(char* text, const char* also) {
  bool replaced = false;
  for (char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E || std::strchr(also, c) != nullptr) {
      *p = '_';
      replaced = true;
    }
  }
  return replaced;
}
