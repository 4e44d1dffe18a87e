// The vrim OS port on the platform and the LAN OS layer.
#include "src/vrim/src/o_qxrtvma/vmaivrim.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/logger.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/noxdrv/inet.h"

void qxinst_getentry(Vrim_DriverEntries* table, lu_info* info);

struct Vrim_Cond {
  SEM_ID sem;
  int32_t entering;  // waiters between releasing the mutex and re-taking it
};

namespace {

thread_local Vrim_ThreadData* t_threadData = nullptr;
// Frees the thread data of a thread that ends without vrim_thread_exit.
struct ThreadDataReaper {
  ~ThreadDataReaper() { vrim_thread_exit(); }
};
thread_local ThreadDataReaper t_reaper;

Vrim_ProcData* g_procData = nullptr;
int32_t g_procDataOnce = 0;

vrim_mutex_t g_callOnceMutex = nullptr;

std::atomic<inet_EventHandle> g_waitEvent{nullptr};
std::atomic<bool> g_waitArmed{false};

Vrim_Hwconfig* g_registry = nullptr;
Vrim_Hwconfig* g_cursor = nullptr;
vrim_mutex_t g_registryMutex = nullptr;
int32_t g_registryOnce = 0;
int32_t g_controllerBusAddress = 21;

void makeProcData() { g_procData = static_cast<Vrim_ProcData*>(std::calloc(1, sizeof(Vrim_ProcData))); }

void makeRegistryMutex() {
  int32_t error = 0;
  g_registryMutex = inet_createMutex(nullptr, &error);
  if (g_registryMutex == nullptr) inet_assertFailed("regHwconfig_mutex!=NULL", __FILE__, __LINE__);
}

Vrim_Hwconfig* newRecord(const char* name, int32_t lu) {
  auto* r = static_cast<Vrim_Hwconfig*>(std::calloc(1, sizeof(Vrim_Hwconfig)));
  if (r == nullptr) return nullptr;
  r->lu = lu;
  if (name != nullptr && std::strlen(name) < VRIM_NAME_SIZE) std::strcpy(r->name, name);
  return r;
}

bool given(const char* name, int32_t lu) { return (name != nullptr && name[0] != '\0') || lu != -1; }

void removeRecord(const char* name, int32_t lu) {
  Vrim_Hwconfig** link = &g_registry;
  while (*link != nullptr &&
         !((*link)->lu == lu && std::strcmp((*link)->name, name ? name : "") == 0))
    link = &(*link)->next;
  if (*link == nullptr) {
    inet_assertFailed("curr_hwcfg_info != NULL", __FILE__, __LINE__);
    return;
  }
  Vrim_Hwconfig* gone = *link;
  *link = gone->next;
  std::free(gone);
}

}  // namespace

void vrim_os_init() {}
void vrim_put_log(const char* text) { logText(text); }
int32_t vrim_proc_num() { return 1; }
int32_t vrim_thread_num() { return taskIdSelf(); }
int32_t vrim_getsig() { return 0; }
int32_t vrim_setsig() { return 0; }
const char* vrim_getdevsymname(const char*) { return nullptr; }

int32_t vrim_load_hollen(const char*, Vrim_GetEntry* getEntry) {
  *getEntry = qxinst_getentry;
  return 0;
}

Vrim_ProcData* vrim_proc_data() {
  vrim_call_once(&g_procDataOnce, makeProcData);
  return g_procData;
}

Vrim_ThreadData* vrim_thread_data() { return t_threadData; }

int32_t vrim_thread_start() {
  if (t_threadData != nullptr) return 0;
  (void)&t_reaper;
  t_threadData = static_cast<Vrim_ThreadData*>(std::calloc(1, sizeof(Vrim_ThreadData)));
  if (t_threadData == nullptr) {
    inetprintf("%s, error %d\n", "malloc of vrim_vxworks_thread_struct failed", 18);
    return 1;
  }
  return 0;
}

void vrim_thread_exit() {
  if (t_threadData == nullptr) return;
  while (t_threadData->cleanupTop != nullptr) vrim_cleanup_pop(0);
  std::free(t_threadData);
  t_threadData = nullptr;
}

vrim_mutex_t vrim_mutex_init() {
  int32_t error = 0;
  vrim_mutex_t m = inet_createMutex(nullptr, &error);
  if (m == nullptr) inet_assertFailed("mut!=NULL", __FILE__, __LINE__);
  return m;
}

int32_t vrim_mutex_lock(vrim_mutex_t m) {
  const int32_t error = inet_lockMutex(m, 0);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int32_t vrim_mutex_unlock(vrim_mutex_t m) {
  const int32_t error = inet_unlockMutex(m);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

void vrim_mutex_destroy(vrim_mutex_t m) { inet_closeMutex(m); }

vrim_cond_t vrim_cond_init() {
  auto* c = static_cast<Vrim_Cond*>(std::calloc(1, sizeof(Vrim_Cond)));
  if (c == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  c->sem = semCCreate(SEM_Q_PRIORITY, 1);
  if (c->sem == nullptr) {
    std::free(c);
    errno = EAGAIN;
    return nullptr;
  }
  return c;
}

int32_t vrim_cond_wait(vrim_cond_t c, vrim_mutex_t m) {
  ++c->entering;
  if (vrim_mutex_unlock(m) != 0) {
    --c->entering;
    return -1;
  }
  int32_t result = 0;
  while (semTake(c->sem, WAIT_FOREVER) != OK) {
    if (errno == EINTR) continue;
    errno = EINVAL;
    result = -1;
    break;
  }
  const int32_t relocked = vrim_mutex_lock(m);
  if (relocked != 0) inet_assertFailed("err == 0", __FILE__, __LINE__);
  --c->entering;
  return result;
}

// A signal is given only when some waiter is blocked or on its way to block: one with no waiter
// is lost. Counting the waiters that have released the mutex but not yet blocked keeps a signal
// sent in that window from being lost too; an extra token only causes a spurious wake-up.
int32_t vrim_cond_signal(vrim_cond_t c) {
  if (semWaiterCount(c->sem) > 0 || c->entering > 0) semGive(c->sem);
  return 0;
}

int32_t vrim_cond_broadcast(vrim_cond_t c) {
  const int32_t blocked = semWaiterCount(c->sem);
  semFlush(c->sem);
  for (int32_t i = blocked; i < c->entering; ++i) semGive(c->sem);
  return 0;
}

int32_t vrim_cond_destroy(vrim_cond_t c) {
  if (c == nullptr || semDelete(c->sem) != OK) {
    errno = EINVAL;
    return -1;
  }
  std::free(c);
  return 0;
}

void vrim_call_once(int32_t* flag, void (*routine)()) {
  if (g_callOnceMutex == nullptr) {
    int32_t error = 0;
    g_callOnceMutex = inet_createMutex("vrim_callonce_mutex", &error);
    if (g_callOnceMutex == nullptr) {
      inet_assertFailed("vrim_callonce_mutex!=NULL", __FILE__, __LINE__);
      return;
    }
  }
  inet_lockMutex(g_callOnceMutex, 0);
  if (*flag == 0) {
    routine();
    ++*flag;
  }
  inet_unlockMutex(g_callOnceMutex);
}

void vrim_cleanup_push(void (*routine)(void*), void* arg) {
  Vrim_ThreadData* t = t_threadData;
  if (t == nullptr) return;
  auto* node = static_cast<Vrim_CleanupNode*>(std::malloc(sizeof(Vrim_CleanupNode)));
  if (node == nullptr) return;
  *node = {routine, arg, t->cleanupTop};
  t->cleanupTop = node;
}

void vrim_cleanup_pop(int32_t execute) {
  Vrim_ThreadData* t = t_threadData;
  if (t == nullptr || t->cleanupTop == nullptr) return;
  Vrim_CleanupNode* node = t->cleanupTop;
  t->cleanupTop = node->next;
  if (execute) node->routine(node->arg);
  std::free(node);
}

int32_t vrim_setwaithdlr() {
  if (g_waitEvent.load() == nullptr) {
    int32_t error = 0;
    g_waitEvent = inet_createEvent(nullptr, &error);
    if (g_waitEvent.load() == nullptr) return 18;
  }
  g_waitArmed = true;
  return 0;
}

int32_t vrim_dowaithdlr(int32_t timeoutMs) {
  if (g_waitEvent.load() == nullptr) return 18;
  if (inet_waitEvent(g_waitEvent, timeoutMs) == 0) return 0;
  // Timed out: the wait is over, so a later handler must not leave the event set for the next
  // one. A handler that disarmed it meanwhile has run and is setting the event: take that.
  if (g_waitArmed.exchange(false)) return 18;
  return inet_waitEvent(g_waitEvent, 1000) == 0 ? 0 : 18;
}

void vrim_hdlrcalled() {
  if (g_waitEvent.load() == nullptr || !g_waitArmed.exchange(false)) return;
  if (inet_setEvent(g_waitEvent) != 0) inet_assertFailed("err==DRVR_ERR_NONE", __FILE__, __LINE__);
}

void vrim_setControllerBusAddress(int32_t address) { g_controllerBusAddress = address; }

int32_t vrim_register_driverConfig(const char* instName, int32_t instLu, const char* busName,
                                   int32_t busLu) {
  vrim_call_once(&g_registryOnce, makeRegistryMutex);
  const bool inst = given(instName, instLu), bus = given(busName, busLu);
  if (!inst && !bus) {
    inet_assertFailed("((inst_hwconfig_info != NULL) || (qxib_hwconfig_info != NULL))", __FILE__,
                      __LINE__);
    return 0;
  }
  Vrim_Hwconfig* instRecord = nullptr;
  Vrim_Hwconfig* busRecord = nullptr;
  if (inst && (instRecord = newRecord(instName, instLu)) == nullptr) return 9;
  if (bus && (busRecord = newRecord(busName, busLu)) == nullptr) {
    std::free(instRecord);
    return 9;
  }
  if (inet_lockMutex(g_registryMutex, 0) != INET_ERR_NONE)
    inet_assertFailed("err == INET_ERR_NONE", __FILE__, __LINE__);
  if (instRecord != nullptr) {
    instRecord->next = g_registry;
    g_registry = instRecord;
  }
  if (busRecord != nullptr) {
    busRecord->next = g_registry;
    g_registry = busRecord;
  }
  inet_unlockMutex(g_registryMutex);
  return 0;
}

int32_t vrim_unregister_driverConfig(const char* instName, int32_t instLu, const char* busName,
                                     int32_t busLu) {
  vrim_call_once(&g_registryOnce, makeRegistryMutex);
  if (g_registry == nullptr) {
    inet_assertFailed("reg_hwconfig_info != NULL", __FILE__, __LINE__);
    return 0;
  }
  const bool inst = given(instName, instLu), bus = given(busName, busLu);
  if (!inst && !bus) {
    inet_assertFailed("curr_hwcfg_info != NULL", __FILE__, __LINE__);
    return 0;
  }
  inet_lockMutex(g_registryMutex, 0);
  if (bus) removeRecord(busName, busLu);
  if (inst) removeRecord(instName, instLu);
  inet_unlockMutex(g_registryMutex);
  return 0;
}

Vrim_Hwconfig* vrim_open_hwconfig() {
  vrim_call_once(&g_registryOnce, makeRegistryMutex);
  inet_lockMutex(g_registryMutex, 0);
  g_cursor = g_registry;
  return g_registry;
}

int32_t vrim_getnext_hwconfig(Vrim_Hwconfig*, lu_info* info) {
  if (g_cursor == nullptr) return 0;
  info->logical_unit = g_cursor->lu;
  std::memcpy(info->interface_name, g_cursor->name, VRIM_NAME_SIZE);
  std::snprintf(info->driver_name, sizeof info->driver_name, "%s", "qxinst");
  info->reserved0 = 0;
  info->controller_busaddr = g_controllerBusAddress;
  info->text = "";
  info->option = nullptr;
  info->trailing[0] = '\0';
  g_cursor = g_cursor->next;
  return 1;
}

void vrim_close_hwconfig() { inet_unlockMutex(g_registryMutex); }

namespace {
// The LAN instrument driver registers its logical units here when it opens.
const bool g_hooksInstalled = [] {
  inet_setDriverConfigHooks(vrim_register_driverConfig, vrim_unregister_driverConfig);
  return true;
}();
}  // namespace
