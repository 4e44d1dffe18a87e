// Session support: the address grammar, the registry lookup, the library's callbacks to the
// driver, SRQ and interrupt handlers, interrupts on and off, the error setter, the library lock.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "src/vrim/src/m_vrim/vrim.h"
#include "src/vrim/src/m_vrim/vrimint.h"

namespace {

vrim_lock* g_libLock = nullptr;
int32_t vrimlib_lock_ready = 0;
vrim_lock* g_intrProcLock = nullptr;
int32_t g_intrProcLockReady = 0;
vrim_lock* g_intrOffLock = nullptr;
int32_t g_intrOffLockReady = 0;

void init_vrimlib_lock() { g_libLock = new vrim_lock; }
void initIntrProcLock() { g_intrProcLock = new vrim_lock; }
void initIntrOffLock() { g_intrOffLock = new vrim_lock; }

vrim_lock* intrProcLock() {
  vrim_call_once(&g_intrProcLockReady, initIntrProcLock);
  return g_intrProcLock;
}
vrim_lock* intrOffLock() {
  vrim_call_once(&g_intrOffLockReady, initIntrOffLock);
  return g_intrOffLock;
}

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

void ivrim_srq_handler(void* session) { static_cast<isession*>(session)->dosrq(); }
void ivrim_intr_handler(void* session, int32_t reason, int32_t value) {
  static_cast<isession*>(session)->dointr(reason, value);
}

int32_t vrim_seterror(int32_t code, INST id) {
  if (code == 0) return 0;
  vrim_thread_start();
  if (Vrim_ThreadData* t = vrim_thread_data()) t->lastError = code & 0xFF;
  if (Vrim_ErrorHandler h = vrim_proc_data()->errorHandler) h(id, code);
  return code;
}

void callback_informintronoff(Vrim_IntrProc routine, int32_t on) {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrProcLock(), vrim_lock::EXCLUSIVE);
  Vrim_IntrProcNode** link = &pd->intrProcs;
  while (*link != nullptr && (*link)->routine != routine) link = &(*link)->next;
  if (on) {
    if (*link != nullptr) {
      vrim_put_log("Internal HOLLEN driver error, 69");
    } else {
      auto* node = static_cast<Vrim_IntrProcNode*>(std::malloc(sizeof(Vrim_IntrProcNode)));
      if (node != nullptr) {
        *node = {pd->intrProcs, routine};
        pd->intrProcs = node;
        routine(pd->intrOffCount == 0 ? 1 : 0);
      }
    }
  } else if (*link == nullptr) {
    vrim_put_log("Internal HOLLEN driver error, 42");
  } else {
    Vrim_IntrProcNode* gone = *link;
    *link = gone->next;
    std::free(gone);
  }
  vrim_give();
}

void callback_whatisintr(int32_t* state) { *state = vrim_proc_data()->intrOffCount == 0 ? 1 : 0; }

void callback_log(const char* text) { vrim_put_log(text); }

void call_hollenintrproc(int32_t on) {
  vrim_take(intrProcLock(), vrim_lock::EXCLUSIVE);
  for (Vrim_IntrProcNode* n = vrim_proc_data()->intrProcs; n != nullptr; n = n->next) n->routine(on);
  vrim_give();
}

int32_t xintroff() {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrOffLock(), vrim_lock::EXCLUSIVE);
  const bool first = ++pd->intrOffCount == 1;
  vrim_give();
  if (first) call_hollenintrproc(0);
  return 0;
}

int32_t xintron() {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrOffLock(), vrim_lock::EXCLUSIVE);
  if (pd->intrOffCount == 0) {
    vrim_give();
    return I_ERR_PARAM;
  }
  const bool last = --pd->intrOffCount == 0;
  vrim_give();
  if (last) call_hollenintrproc(1);
  return 0;
}

int32_t iintroff() { return vrim_seterror(xintroff(), 0); }
int32_t iintron() { return vrim_seterror(xintron(), 0); }

int32_t iwaithdlr(int32_t timeoutMs) {
  if (vrim_setwaithdlr() != 0) return vrim_seterror(I_ERR_OS, 0);
  const bool off = vrim_proc_data()->intrOffCount != 0;
  if (off) call_hollenintrproc(1);
  const int32_t r = vrim_dowaithdlr(timeoutMs);
  if (vrim_proc_data()->intrOffCount != 0) call_hollenintrproc(0);
  return vrim_seterror(r == 0 ? 0 : I_ERR_OS, 0);
}

int32_t igetsig() { return vrim_seterror(0, 0); }
int32_t isetsig() { return vrim_seterror(0, 0); }

namespace {
int32_t sessionType(isession* s, int32_t* type) {
  const int32_t r = s->cmd32(QXINST_SESSTYPE, type);
  if (r != 0) return r;
  return *type == 1 || *type == 2 ? 0 : I_ERR_NOTSUPP;
}
}  // namespace

int32_t ionsrq(INST id, I_SRQ_HANDLER handler) {
  return vrim_call(id, [&](isession* s) {
    int32_t type = 0;
    const int32_t r = sessionType(s, &type);
    if (r != 0) return r;
    s->srqHandler = handler;
    return s->setwantsrq(handler != nullptr);
  });
}

int32_t igetonsrq(INST id, I_SRQ_HANDLER* handler) {
  return vrim_call(id, [&](isession* s) {
    int32_t type = 0;
    const int32_t r = sessionType(s, &type);
    if (r != 0) return r;
    if (handler == nullptr) return int32_t{I_ERR_PARAM};
    *handler = s->srqHandler;
    return int32_t{0};
  });
}

int32_t ionintr(INST id, I_INTR_HANDLER handler) {
  return vrim_call(id, [&](isession* s) {
    s->intrHandler = handler;
    return s->setwantintr(handler != nullptr);
  });
}

int32_t igetonintr(INST id, I_INTR_HANDLER* handler) {
  return vrim_call(id, [&](isession* s) {
    if (handler == nullptr) return int32_t{I_ERR_PARAM};
    *handler = s->intrHandler;
    return int32_t{0};
  });
}

int32_t isetintr(INST id, int32_t condition, int32_t value) {
  return vrim_call(id, [&](isession* s) {
    if (condition < 0 || condition > 31) return int32_t{I_ERR_PARAM};
    return s->setintrreason(condition, value);
  });
}
