// Session support: the address grammar, the registry lookup, closing at exit, the error setter,
// the log callback and the library lock.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "src/vrim/src/m_vrim/vrim.h"
#include "src/vrim/src/m_vrim/vrimint.h"

namespace {

vrim_lock* g_libLock = nullptr;
int32_t vrimlib_lock_ready = 0;

void init_vrimlib_lock() { g_libLock = new vrim_lock; }

bool symChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// A decimal number at *p; false for none or a negative one.
bool number(char*& p, int32_t* out) {
  if (*p == '-' || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  *out = static_cast<int32_t>(std::strtol(p, &p, 10));
  return true;
}

}  // namespace

vrim_lock* vrimlib_lock() {
  vrim_call_once(&vrimlib_lock_ready, init_vrimlib_lock);
  return g_libLock;
}

void vrim_take(vrim_lock* lock, int32_t kind) {
  lock->get_lock(kind);
  vrim_cleanup_push([](void* l) { static_cast<vrim_lock*>(l)->release_lock(); }, lock);
}

void vrim_give() { vrim_cleanup_pop(1); }

isession* vrim_session(INST id) {
  if (id < 1 || id >= VRIM_MAX_SESSIONS) return nullptr;
  isession* s = vrim_proc_data()->sessions[id];
  return s != nullptr && !s->closing ? s : nullptr;
}

int32_t parseaddr(const char* address, const char** interfaceName, int32_t* primary,
                  int32_t* secondary, int32_t* third, const char** symbolicName,
                  const char** remainder, char* buffer, int32_t bufferSize) {
  std::strncpy(buffer, address, static_cast<size_t>(bufferSize - 1));
  buffer[bufferSize - 1] = '\0';
  *primary = -1;
  *secondary = -1;
  *third = 0;
  *symbolicName = nullptr;
  *remainder = nullptr;
  *interfaceName = buffer;
  char* p = buffer;
  while (*p != '\0' && std::strchr(",;[:", *p) == nullptr) ++p;
  if (*p == '\0') return 0;
  char* nameEnd = p;
  char* symEnd = nullptr;
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  if (*p == ',') {
    ++p;
    if (blank(*p)) return 1;
    if (std::isalpha(static_cast<unsigned char>(*p))) {
      char* start = p;
      while (symChar(*p)) ++p;
      if (std::strncmp(start, "cmdr", 4) == 0) {
        *primary = -2;
      } else {
        *primary = -3;
        *symbolicName = start;
        symEnd = p;
      }
    } else {
      if (!number(p, primary)) return 1;
      if (*p == ',') {
        ++p;
        if (blank(*p) || !number(p, secondary)) return 1;
      }
    }
  }
  if (*p == ';') {
    ++p;
    if (blank(*p) || !number(p, third)) return 1;
  }
  if (*p == '[') {
    if (*symbolicName != nullptr) return 1;
    char* close = std::strchr(p + 1, ']');
    if (close == nullptr) return 1;  // an unclosed bracket
    *symbolicName = p + 1;
    *close = '\0';
    p = close + 1;
  }
  if (*p == ':') {
    *remainder = p + 1;
    p += std::strlen(p);
  }
  if (*p != '\0') return 1;
  *nameEnd = '\0';
  if (symEnd != nullptr) *symEnd = '\0';
  return 0;
}

int32_t validdevsymname(const char* name) {
  if (name == nullptr || !std::isalpha(static_cast<unsigned char>(name[0]))) return 0;
  const size_t n = std::strlen(name);
  for (size_t i = 1; i < n; ++i)
    if (!symChar(name[i])) return 0;
  return std::isalnum(static_cast<unsigned char>(name[n - 1])) ? 1 : 0;
}

int32_t get_hwconfig_info(const char* interfaceName, char* driverName, lu_info* info) {
  Vrim_Hwconfig* handle = vrim_open_hwconfig();
  if (handle == nullptr) {
    vrim_close_hwconfig();
    return I_ERR_BADCONFIG;
  }
  char* end = nullptr;
  const long lu = std::strtol(interfaceName, &end, 10);
  const bool byLu = lu != 0 && end != interfaceName && *end == '\0';
  bool found = false;
  lu_info candidate{};
  while (vrim_getnext_hwconfig(handle, &candidate) == 1) {
    if (byLu ? candidate.logical_unit == lu : std::strcmp(candidate.interface_name, interfaceName) == 0) {
      found = true;
      break;
    }
  }
  vrim_close_hwconfig();
  if (!found) return I_ERR_BADADDR;
  *info = candidate;
  std::strcpy(driverName, candidate.driver_name);
  info->driver_name[0] = '\0';
  return 0;
}

void ionexitclose() {
  vrim_proc_data()->errorHandler = nullptr;
  for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id)
    if (vrim_session(id) != nullptr) iclose(id);
}

int32_t vrim_seterror(int32_t code, INST id) {
  if (code == 0) return 0;
  vrim_thread_start();
  if (Vrim_ThreadData* t = vrim_thread_data()) t->lastError = code & 0xFF;
  if (Vrim_ErrorHandler h = vrim_proc_data()->errorHandler) h(id, code);
  return code;
}

void callback_log(const char* text) { vrim_put_log(text); }
