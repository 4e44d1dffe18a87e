#include "board/bootLine.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// Copies [from, to) into a field of `width` bytes; false when it does not fit.
bool copyField(char* field, int width, const char* from, const char* to) {
  size_t n = size_t(to - from);
  if (n >= size_t(width)) return false;
  std::memcpy(field, from, n);
  field[n] = 0;
  return true;
}

bool parseInt(const char*& p, int& value) {
  char* end;
  long v = std::strtol(p, &end, 0);
  if (end == p) return false;
  value = int(v);
  p = end;
  return true;
}

struct Key {
  const char* name;
  size_t offset;
  int width;
};

const Key keys[] = {
    {"e", offsetof(BootParams, ead), BOOT_ADDR_LEN},
    {"b", offsetof(BootParams, bad), BOOT_ADDR_LEN},
    {"h", offsetof(BootParams, had), BOOT_HOST_ADDR_LEN},
    {"g", offsetof(BootParams, gad), BOOT_HOST_ADDR_LEN},
    {"u", offsetof(BootParams, usr), BOOT_USR_LEN},
    {"pw", offsetof(BootParams, passwd), BOOT_PASSWORD_LEN},
    {"tn", offsetof(BootParams, targetName), BOOT_TARGET_LEN},
    {"s", offsetof(BootParams, startupScript), BOOT_OTHER_LEN},
    {"o", offsetof(BootParams, other), BOOT_OTHER_LEN},
};

char* fieldOf(BootParams* params, const Key& key) {
  return reinterpret_cast<char*>(params) + key.offset;
}

}  // namespace

const char* bootLineParse(const char* text, BootParams* params) {
  std::memset(params, 0, sizeof *params);
  const char* p = skipBlanks(text);

  // device, optionally followed by "(unit)" or "(unit,processor)"
  const char* start = p;
  while (*p && *p != '(' && *p != ':' && !isBlank(*p)) ++p;
  if (p == start || !copyField(params->bootDev, BOOT_DEV_LEN, start, p)) return start;
  if (*p == '(') {
    ++p;
    if (!parseInt(p, params->unitNum)) return start;
    if (*p == ',') {
      ++p;
      if (!parseInt(p, params->procNum)) return start;
    }
    if (*p != ')') return start;
    ++p;
  }

  // host:file
  start = p;
  while (*p && *p != ':' && !isBlank(*p)) ++p;
  if (*p != ':' || !copyField(params->hostName, BOOT_HOST_LEN, start, p)) return start;
  const char* fileStart = ++p;
  while (*p && !isBlank(*p)) ++p;
  if (!copyField(params->bootFile, BOOT_FILE_LEN, fileStart, p)) return fileStart;

  for (;;) {
    p = skipBlanks(p);
    if (*p == 0) return p;
    const char* item = p;
    const char* eq = std::strchr(p, '=');
    if (eq == nullptr) return item;
    std::string name(p, size_t(eq - p));
    const char* value = eq + 1;
    const char* end = value;
    while (*end && !isBlank(*end)) ++end;
    if (name == "f") {
      const char* q = value;
      int flags;
      if (!parseInt(q, flags) || q != end) return item;
      params->flags = flags;
    } else {
      const Key* key = nullptr;
      for (const Key& k : keys)
        if (name == k.name) key = &k;
      if (key == nullptr || !copyField(fieldOf(params, *key), key->width, value, end)) return item;
    }
    p = end;
  }
}

bool bootLineValid(const char* text) {
  BootParams params;
  return *bootLineParse(text, &params) == 0;
}

int bootLineFormat(const BootParams* params, char* buf, int size) {
  std::string s = std::string(params->bootDev) + "(" + std::to_string(params->unitNum) + "," +
                  std::to_string(params->procNum) + ")" + params->hostName + ":" + params->bootFile;
  auto add = [&](const char* key, const char* value) {
    if (value[0]) s += std::string(" ") + key + "=" + value;
  };
  add("e", params->ead);
  add("b", params->bad);
  add("h", params->had);
  add("g", params->gad);
  add("u", params->usr);
  add("pw", params->passwd);
  if (params->flags) {
    char f[16];
    std::snprintf(f, sizeof f, "0x%x", unsigned(params->flags));
    add("f", f);
  }
  add("tn", params->targetName);
  add("s", params->startupScript);
  add("o", params->other);
  if (size > 0) {
    size_t n = s.size() < size_t(size - 1) ? s.size() : size_t(size - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
  }
  return int(s.size());
}

bool bootLineValueSafe(const char* value, bool hostName) {
  if (value == nullptr) return false;
  for (const char* p = value; *p; ++p) {
    unsigned char c = UINT8(*p);
    if (c <= ' ' || c == 0x7F) return false;
    if (hostName && (c == ':' || c == '(')) return false;
  }
  return true;
}
