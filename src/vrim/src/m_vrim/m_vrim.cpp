// The session table and the call interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/vrim/src/m_vrim/vrimint.h"

namespace {

bool g_registerExit = true;
const Vrim_LibCallbacks kLibCallbacks{callback_informintronoff, callback_whatisintr, callback_log};


int32_t openSession(const char* address, INST* out) {
  *out = 0;
  if (address == nullptr) return I_ERR_PARAM;
  Vrim_ProcData* pd = vrim_proc_data();
  if (!pd->initialised) {
    pd->initialised = 1;
    if (g_registerExit) std::atexit(ionexitclose);
    vrim_os_init();
    for (INST i = 1; i < VRIM_MAX_SESSIONS; ++i) pd->sessions[i] = nullptr;
  }
  INST slot = 1;
  while (slot < VRIM_MAX_SESSIONS && pd->sessions[slot] != nullptr) ++slot;
  if (slot == VRIM_MAX_SESSIONS) return I_ERR_NORSRC;
  auto* s = new (std::nothrow) isession(address, slot);
  if (s == nullptr) return I_ERR_NORSRC;
  pd->sessions[slot] = s;
  auto fail = [&](int32_t error) {
    pd->sessions[slot] = nullptr;
    delete s;
    return error;
  };
  const char* given = address;
  if (validdevsymname(address)) {
    if (const char* mapped = vrim_getdevsymname(address)) given = mapped;
  }
  char buffer[256];
  const char *intf = nullptr, *sym = nullptr, *rest = nullptr;
  int32_t primary = -1, secondary = -1, third = 0;
  if (parseaddr(given, &intf, &primary, &secondary, &third, &sym, &rest, buffer, sizeof buffer) != 0)
    return fail(I_ERR_SYNTAX);
  char driverName[36] = {};
  if (const int32_t r = get_hwconfig_info(intf, driverName, &s->luInfo); r != 0) return fail(r);
  Vrim_GetEntry getEntry = nullptr;
  if (const int32_t r = vrim_load_hollen(driverName, &getEntry); r != 0) return fail(r);
  if (getEntry == nullptr) {
    vrim_put_log("ERROR: Driver for configured interface not found\n");
    return fail(I_ERR_BADADDR);
  }
  getEntry(&s->entries, &s->luInfo);
  if (s->entries.setcallbacks != nullptr) s->entries.setcallbacks(&kLibCallbacks);
  if (const int32_t r = s->entries.open(intf, primary, secondary, third, sym, rest, &s->luInfo,
                                        &s->driverSession);
      r != 0)
    return fail(r);
  s->procnum = vrim_proc_num();
  s->vrimAddress = strdup(address);
  if (s->vrimAddress == nullptr) s->vrimAddress = const_cast<char*>("unknown, low memory");
  uint16_t block = 0;
  if (s->cmd16(QXINST_BLOCKMODE, &block) == 0) s->blockMode = static_cast<int16_t>(block);
  *out = slot;
  return 0;
}

// Under the library lock (exclusive): the session leaves the calls' view, its slot stays taken.
isession* markClosing(INST id) {
  isession* s = vrim_session(id);
  if (s != nullptr) s->closing = true;
  return s;
}

// Without the library lock: the calls that pinned the session before its close (one may wait
// for I/O or a device lock) run to their end. Meanwhile every other session's calls, opens and
// closes go on.
void waitCalls(isession* s) {
  if (s != nullptr) s->waitUnpinned();
}

// Under the library lock (exclusive), which no call holds now: the driver closes the session
// and its slot is free again.
void release(isession* s) {
  if (s == nullptr) return;
  s->closing = false;
  s->entries.close(s->driverSession);
  vrim_proc_data()->sessions[s->slot] = nullptr;
  delete s;
}

}  // namespace

INST xopen(const char* address) {
  vrim_take(vrimlib_lock(), vrim_lock::EXCLUSIVE);
  INST id = 0;
  const int32_t r = openSession(address, &id);
  vrim_give();
  vrim_seterror(r, 0);
  return id;
}

int32_t xclose(INST id) {
  vrim_take(vrimlib_lock(), vrim_lock::SHARED);
  isession* s = vrim_session(id);
  if (s == nullptr || s->isPartner) {
    vrim_give();
    return vrim_seterror(I_ERR_BADID, id);
  }
  const INST partner = s->partner;
  if (isession* p = vrim_session(partner)) {
    while (p->entries.unlock(p->driverSession) == 0) {}
  }
  while (s->entries.unlock(s->driverSession) == 0) {}
  vrim_give();
  vrim_take(vrimlib_lock(), vrim_lock::EXCLUSIVE);
  isession* const p = partner != 0 ? markClosing(partner) : nullptr;
  isession* const own = markClosing(id);
  vrim_give();
  waitCalls(p);
  waitCalls(own);
  vrim_take(vrimlib_lock(), vrim_lock::EXCLUSIVE);
  release(p);
  release(own);
  vrim_give();
  return 0;
}

INST iopen(const char* address) { return xopen(address); }
int32_t iclose(INST id) { return xclose(id); }

int32_t iwrite(INST id, const char* buffer, int32_t count, int32_t end, int32_t* written) {
  if (written != nullptr) *written = 0;
  return vrim_call(id, [&](isession* s) {
    if (count > 0 && buffer == nullptr) return int32_t{I_ERR_PARAM};
    s->lock_session();
    s->flags |= I_FLAG_IO;
    if (end) s->flags |= I_FLAG_END;
    else s->flags &= ~I_FLAG_END;
    int32_t n = 0;
    const int32_t r = s->entries.write(s->driverSession, s->flags, s->timeout,
                                       reinterpret_cast<const uint8_t*>(buffer), count, &n);
    s->unlock_session();
    if (written != nullptr) *written = n;
    return r;
  });
}

int32_t iread(INST id, char* buffer, int32_t size, int32_t* reason, int32_t* count) {
  if (reason != nullptr) *reason = 0;
  if (count != nullptr) *count = 0;
  return vrim_call(id, [&](isession* s) {
    if (size > 0 && buffer == nullptr) return int32_t{I_ERR_PARAM};
    s->lock_session();
    s->flags |= I_FLAG_IO;
    if (reason != nullptr) s->flags |= I_FLAG_REASON;
    else s->flags &= ~I_FLAG_REASON;
    int32_t n = 0, why = 0;
    char none = 0;
    const int32_t r = s->entries.read(s->driverSession, s->flags, s->timeout, s->termchr,
                                      reinterpret_cast<uint8_t*>(buffer ? buffer : &none), size,
                                      &n, &why);
    s->unlock_session();
    if (count != nullptr) *count = n;
    if (reason != nullptr) *reason = why;
    return r;
  });
}

int32_t itermchr(INST id, int32_t character) {
  return vrim_call(id, [&](isession* s) {
    if (character == -1) {
      s->flags &= ~I_FLAG_TERMCHR;
    } else {
      s->flags |= I_FLAG_TERMCHR;
      s->termchr = static_cast<uint8_t>(character);
    }
    return int32_t{0};
  });
}

int32_t igettermchr(INST id, int32_t* character) {
  return vrim_call(id, [&](isession* s) {
    if (character == nullptr) return int32_t{I_ERR_PARAM};
    *character = (s->flags & I_FLAG_TERMCHR) ? s->termchr : -1;
    return int32_t{0};
  });
}

int32_t icmd(INST id, int32_t command, int32_t argSize, int32_t unitSize, void* data) {
  return vrim_call(id, [&](isession* s) { return s->cmd(command, argSize, unitSize, data); });
}

int32_t iclear(INST id) { return icmd(id, QXINST_CLEAR, 0, 0, nullptr); }
int32_t itrigger(INST id) { return icmd(id, QXINST_TRIGGER, 0, 0, nullptr); }
int32_t ilocal(INST id) { return icmd(id, QXINST_LOCAL, 0, 0, nullptr); }
int32_t iremote(INST id) { return icmd(id, QXINST_REMOTE, 0, 0, nullptr); }

int32_t ireadstb(INST id, uint8_t* stb) {
  return vrim_call(id, [&](isession* s) { return stb ? s->cmd8(QXINST_READSTB, stb) : I_ERR_PARAM; });
}
int32_t isetstb(INST id, uint8_t stb) {
  return vrim_call(id, [&](isession* s) { return s->cmd8(QXINST_SETSTB, &stb); });
}
int32_t ixtrig(INST id, int32_t lines) {
  return vrim_call(id, [&](isession* s) { return s->cmd32(QXINST_XTRIG, &lines); });
}

int32_t idrvrversion(INST id, int32_t* major, int32_t* minor) {
  return vrim_call(id, [&](isession* s) {
    uint16_t v[2] = {};
    const int32_t r = s->cmd(QXINST_VERSION, 4, 4, v);
    if (r == 0 && major != nullptr) *major = v[0];
    if (r == 0 && minor != nullptr) *minor = v[1];
    return r;
  });
}

int32_t ihint(INST id, int32_t hint) {
  static const uint32_t bits[] = {0, 0x10, 0x20, 0x30, 0x110, 0x100};
  return vrim_call(id, [&](isession* s) {
    if (hint < 0 || hint > 5) return int32_t{I_ERR_PARAM};
    s->flags = (s->flags & ~I_FLAG_HINT) | bits[hint];
    return int32_t{0};
  });
}

int32_t ilock(INST id) {
  return vrim_call(id, [&](isession* s) {
    s->lock_session();
    const int32_t r = s->entries.lock(s->driverSession, s->flags, s->timeout);
    s->unlock_session();
    return r;
  });
}

int32_t iunlock(INST id) {
  return vrim_call(id, [&](isession* s) {
    s->lock_session();
    const int32_t r = s->entries.unlock(s->driverSession);
    s->unlock_session();
    return r;
  });
}

int32_t isetlockwait(INST id, int32_t flag) {
  return vrim_call(id, [&](isession* s) {
    if (flag) s->flags |= I_FLAG_LOCKWAIT;
    else s->flags &= ~I_FLAG_LOCKWAIT;
    return int32_t{0};
  });
}

int32_t igetlockwait(INST id, int32_t* flag) {
  return vrim_call(id, [&](isession* s) {
    if (flag == nullptr) return int32_t{I_ERR_PARAM};
    *flag = (s->flags & I_FLAG_LOCKWAIT) ? 1 : 0;
    return int32_t{0};
  });
}

int32_t itimeout(INST id, int32_t ms) {
  return vrim_call(id, [&](isession* s) {
    s->timeout = static_cast<uint32_t>(ms);
    return int32_t{0};
  });
}

int32_t igettimeout(INST id, int32_t* ms) {
  return vrim_call(id, [&](isession* s) {
    if (ms == nullptr) return int32_t{I_ERR_PARAM};
    *ms = static_cast<int32_t>(s->timeout);
    return int32_t{0};
  });
}

int32_t iabort(INST id) {
  return vrim_call(id, [&](isession* s) {
    return s->entries.abort ? s->entries.abort(s->driverSession) : int32_t{22};
  });
}

int32_t isetdata(INST id, void* data) {
  return vrim_call(id, [&](isession* s) {
    s->userData = data;
    return int32_t{0};
  });
}
int32_t igetdata(INST id, void** data) {
  return vrim_call(id, [&](isession* s) {
    if (data == nullptr) return int32_t{I_ERR_PARAM};
    *data = s->userData;
    return int32_t{0};
  });
}
int32_t isetcscpidata(INST id, void* data) {
  return vrim_call(id, [&](isession* s) {
    if (data == nullptr) return int32_t{I_ERR_PARAM};
    s->cscpiData = data;
    return int32_t{0};
  });
}
int32_t igetcscpidata(INST id, void** data) {
  return vrim_call(id, [&](isession* s) {
    if (data == nullptr) return int32_t{I_ERR_PARAM};
    *data = s->cscpiData;
    return int32_t{0};
  });
}
int32_t igetaddr(INST id, const char** address) {
  return vrim_call(id, [&](isession* s) {
    if (address == nullptr) return int32_t{I_ERR_PARAM};
    *address = s->openAddress;
    return int32_t{0};
  });
}

namespace {
int32_t query32(INST id, int32_t command, int32_t* out) {
  return vrim_call(id, [&](isession* s) { return out ? s->cmd32(command, out) : I_ERR_PARAM; });
}
}  // namespace

int32_t igetintftype(INST id, int32_t* type) { return query32(id, QXINST_INTFTYPE, type); }
int32_t igetsesstype(INST id, int32_t* type) { return query32(id, QXINST_SESSTYPE, type); }
int32_t igetlu(INST id, int32_t* lu) { return query32(id, QXINST_LU, lu); }

int32_t igetgatewaytype(INST id, int32_t* type) {
  return vrim_call(id, [&](isession* s) {
    if (type == nullptr) return int32_t{I_ERR_PARAM};
    const int32_t r = s->cmd32(QXINST_GATEWAYTYPE, type);
    if (r == 8 || r == 22) {
      *type = 0;
      return int32_t{0};
    }
    return r;
  });
}

int32_t igetdevaddr(INST id, int32_t* primary, int32_t* secondary) {
  return vrim_call(id, [&](isession* s) {
    if (primary == nullptr || secondary == nullptr) return int32_t{I_ERR_PARAM};
    int32_t v[2] = {-1, -1};
    const int32_t r = s->cmd(QXINST_DEVADDR, 8, 8, v);
    *primary = v[0];
    *secondary = v[1];
    return r;
  });
}

INST igetintfsess(INST id) {
  int32_t lu = 0;
  char address[160];
  int32_t error = 0;
  vrim_take(vrimlib_lock(), vrim_lock::SHARED);
  isession* s = vrim_session(id);
  if (s == nullptr) {
    error = I_ERR_BADID;
  } else if (s->partner != 0) {
    const INST p = s->partner;
    vrim_give();
    return p;
  } else {
    int32_t type = 0, gateway = 0;
    error = s->cmd32(QXINST_SESSTYPE, &type);
    if (error == 0 && type != 2 && type != 3) error = I_ERR_NOTSUPP;
    if (error == 0) error = s->cmd32(QXINST_LU, &lu);
    if (error == 0) {
      const int32_t g = s->cmd32(QXINST_GATEWAYTYPE, &gateway);
      if (g == 8 || g == 22) gateway = 0;
      else if (g != 0) error = g;
    }
    if (error == 0 && gateway == 9) {
      char host[128] = {};
      error = s->cmd(QXINST_GATEWAYHOST, 128, 1, host);
      host[127] = '\0';
      std::snprintf(address, sizeof address, "lan[%s]:%ld", host, static_cast<long>(lu));
    } else {
      std::snprintf(address, sizeof address, "%ld", static_cast<long>(lu));
    }
  }
  vrim_give();
  if (error != 0) {
    vrim_seterror(error, id);
    return 0;
  }
  const INST made = iopen(address);
  if (made == 0) return 0;
  vrim_take(vrimlib_lock(), vrim_lock::SHARED);
  s = vrim_session(id);
  int32_t type = 0, lu2 = -1;
  const bool same = s != nullptr && s->cmd32(QXINST_SESSTYPE, &type) == 0 &&
                    (type == 2 || type == 3) && s->cmd32(QXINST_LU, &lu2) == 0 && lu2 == lu;
  if (same) {
    s->partner = made;
    vrim_session(made)->isPartner = 1;
  }
  vrim_give();
  if (!same) {
    iclose(made);
    vrim_seterror(I_ERR_BADID, id);
    return 0;
  }
  return made;
}

int32_t imap(INST id) {
  return vrim_call(id, [&](isession* s) { return s->entries.map ? int32_t{0} : int32_t{I_ERR_NOTSUPP}; });
}
int32_t iunmap(INST id) {
  return vrim_call(id, [&](isession* s) { return s->entries.unmap ? int32_t{0} : int32_t{I_ERR_NOTSUPP}; });
}

int32_t ionerror(I_ERROR_HANDLER handler) {
  vrim_proc_data()->errorHandler = handler;
  return 0;
}

int32_t igetonerror(I_ERROR_HANDLER* handler) {
  if (handler == nullptr) return vrim_seterror(I_ERR_PARAM, 0);
  *handler = vrim_proc_data()->errorHandler;
  return 0;
}

int32_t igeterrno() {
  Vrim_ThreadData* t = vrim_thread_data();
  return t != nullptr ? t->lastError : 0;
}

int32_t icauseerr(INST id, int32_t error, int32_t callHandler) {
  vrim_thread_start();
  vrim_thread_data()->lastError = error & 0xFF;
  if (callHandler == 1)
    if (Vrim_ErrorHandler h = vrim_proc_data()->errorHandler) h(id, error);
  return 0;
}

int32_t itrace(int32_t level) { return vrim_seterror(level < 0 ? I_ERR_PARAM : I_ERR_OS, 0); }

int32_t iversion(int32_t* library, int32_t* implementation) {
  if (library != nullptr) *library = 39;
  if (implementation != nullptr) *implementation = 3904;
  return 0;
}

int32_t iswap(char* buffer, int32_t length, int32_t unitSize) {
  if (buffer == nullptr || length == 0 ||
      (unitSize != 1 && unitSize != 2 && unitSize != 4 && unitSize != 8) || length % unitSize != 0)
    return vrim_seterror(I_ERR_PARAM, 0);
  for (int32_t at = 0; unitSize > 1 && at < length; at += unitSize)
    for (int32_t i = 0; i < unitSize / 2; ++i) std::swap(buffer[at + i], buffer[at + unitSize - 1 - i]);
  return 0;
}

// The meter's processor is big-endian: little-endian data is swapped, big-endian is not.
int32_t ileswap(char* buffer, int32_t length, int32_t unitSize) {
  return iswap(buffer, length, unitSize);
}
int32_t ibeswap(char*, int32_t, int32_t) { return 0; }

int32_t igetlulist(const int32_t** list) {
  static int32_t units[301];
  static int32_t ready = 0;
  static vrim_lock* lock = nullptr;
  static int32_t lockOnce = 0;
  if (list == nullptr) return vrim_seterror(I_ERR_PARAM, 0);
  vrim_call_once(&lockOnce, [] { lock = new vrim_lock; });
  vrim_take(lock, vrim_lock::EXCLUSIVE);
  int32_t error = 0;
  if (!ready) {
    // An empty registry cannot be opened: the list is built on a later call.
    Vrim_Hwconfig* h = vrim_open_hwconfig();
    if (h == nullptr) {
      error = I_ERR_BADCONFIG;
    } else {
      int32_t n = 0;
      lu_info info{};
      while (n < 300 && vrim_getnext_hwconfig(h, &info) == 1) units[n++] = info.logical_unit;
      units[n] = -1;
      ready = 1;
    }
    vrim_close_hwconfig();
  }
  vrim_give();
  if (error == 0) *list = units;
  return vrim_seterror(error, 0);
}

int32_t igetluinfo(int32_t lu, lu_info* info) {
  if (info == nullptr) return vrim_seterror(I_ERR_PARAM, 0);
  vrim_take(vrimlib_lock(), vrim_lock::EXCLUSIVE);
  Vrim_Hwconfig* h = vrim_open_hwconfig();
  lu_info found{};
  bool hit = false;
  while (h != nullptr && vrim_getnext_hwconfig(h, &found) == 1)
    if (found.logical_unit == lu) {
      hit = true;
      break;
    }
  vrim_close_hwconfig();
  int32_t error = h == nullptr ? I_ERR_BADCONFIG : hit ? 0 : I_ERR_NOINTF;
  if (hit) {
    Vrim_GetEntry getEntry = nullptr;
    if (vrim_load_hollen(found.driver_name, &getEntry) != 0 || getEntry == nullptr) {
      error = I_ERR_BADCONFIG;
    } else {
      Vrim_DriverEntries scratch{};
      *info = found;
      getEntry(&scratch, info);
    }
  }
  vrim_give();
  return vrim_seterror(error, 0);
}

void vrimExplicitlyLoaded() { g_registerExit = false; }
void vrim_print(const char*) {}
void vrim_set_debug(int32_t) {}
