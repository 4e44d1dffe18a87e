// Host-name cache, current network values and media sense.
#include "board/hostName.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/netbios.h"
#include "platform/net/netif.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "platform/net/resolv.h"
#include "platform/net/resolvQuery.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

// Read at each spawn, so a change applies from the next look-up task on.
int cacheHostnamePriority = 100;
int cacheHostnameStackSize = 10000;
// Written under hostnameSem, but atomic because ppmcGetCurDomainName reads it without the
// semaphore.
std::atomic<int> nameFromNetBIOS{0};
std::atomic<int> hostnameSemInitialized{0};
std::atomic<int> mediaSenseOn{0};
std::atomic<int> mediaSenseTid{0};
int mediaSensePriority = 100;
int mediaSenseStackSize = 10000;

namespace {

// Guarded by hostnameSem.
char hostnameToReturn[HOSTNAME_LEN];
char hostnameReturnedFromDNS[HOSTNAME_LEN];
int hostnameExists = 0;
SEM_ID hostnameSem = nullptr;
std::once_flag g_semOnce;

thread_local char curDomainName[MAXDNAME + 2];
// A server takes at most 15 characters plus ", ", so 18 bytes for each leaves room for the
// terminator.
thread_local char curDNSServers[MAXNS * 18];
thread_local char curDNSServer[16], curDNSServer2[16], curDNSServer3[16];

// call_once makes concurrent first users wait until the semaphore exists.
void semInit() {
  std::call_once(g_semOnce, [] {
    hostnameSem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
    hostnameSemInitialized = 1;
  });
}

// The semaphore is binary, not recursive: a task that nests two holds blocks itself. Do not wait
// for a look-up while holding it either, since the look-up task needs it to publish.
struct SemHold {
  SemHold() {
    semInit();
    semTake(hostnameSem, WAIT_FOREVER);
  }
  ~SemHold() { semGive(hostnameSem); }
};

// One request's result slot, owned jointly by the waiting caller and the look-up task: whichever
// lets go last frees it, so a task that ends after its caller gave up writes only into the slot.
struct LookupSlot {
  // Set to 1 after the cache is filled, so a caller that sees it finds the results in place.
  std::atomic<int> done{0};
};

// Resolves into local buffers first and takes hostnameSem only to publish, so slow DNS queries
// never block the cache's readers.
void cacheHostname(const std::shared_ptr<LookupSlot>& slot) {
  semInit();
  char name[HOSTNAME_LEN] = "";
  char fromDns[HOSTNAME_LEN] = "";
  bool netbiosName = false;
  const char* own = ppmcGetNvHostname();
  const bool netbios = ppmcGetCurNetBIOSState() == 1;
  switch (ipConfigMethod.load()) {
    case 1: case 2: case 4: case 6: case 7:
      if (gotDNSResolver.load() == 0) {
        getDnsHostname(fromDns, HOSTNAME_LEN);
        // compareHostname also gives 0 when no own name is stored; any name DNS confirms is then
        // accepted.
        if (fromDns[0] != '\0' && compareHostname(fromDns) == 0) {
          std::snprintf(name, sizeof name, "%s", fromDns);
        } else {
          UINT32 addr = 0;
          const int n = own[0] ? resolvGetHostByName(own, &addr, 1) : ERROR;
          if ((n < 1 || addr == ppmcGetCurIPAddress()) && netbios) {
            std::snprintf(name, sizeof name, "%s", own);
            netbiosName = true;
          }
        }
      } else if (netbios) {
        std::snprintf(name, sizeof name, "%s", own);
        netbiosName = true;
      }
      break;
    case 3: case 5:
      if (netbios) {
        std::snprintf(name, sizeof name, "%s", own);
        netbiosName = true;
      }
      break;
    default: break;
  }
  {
    SemHold hold;
    std::memcpy(hostnameReturnedFromDNS, fromDns, sizeof fromDns);
    if (name[0] == '\0') {
      hostnameExists = 0;
      ipAddrIntToString(ppmcGetCurIPAddress(), hostnameToReturn);
    } else {
      hostnameExists = 1;
      std::memcpy(hostnameToReturn, name, sizeof name);
    }
    // An empty own name can reach this point with netbiosName set, hence the test of the name as
    // well.
    nameFromNetBIOS = name[0] != '\0' && netbiosName ? 1 : 0;
  }
  slot->done = 1;
}

// The lambda holds its own reference to the slot, which keeps it alive after the caller has given
// up.
bool startCacheHostnameTask(std::shared_ptr<LookupSlot> slot) {
  return ERROR != taskSpawnFn("tCacheHostname", cacheHostnamePriority, 0, cacheHostnameStackSize,
                              [slot] { cacheHostname(slot); });
}

// Starts a look-up and waits up to 8 times 0.1 s; true when it finished.
bool lookUpAndWait() {
  auto slot = std::make_shared<LookupSlot>();
  if (!startCacheHostnameTask(slot)) return false;
  // At 60 ticks per second each round sleeps 6 ticks, 48 in all. The load after the loop still
  // catches a look-up that ended during the last sleep.
  for (int i = 0; i < 8 && !slot->done.load(); ++i) taskDelay(sysClkRateGet() / 10);
  return slot->done.load() != 0;
}

}  // namespace

UINT32 ppmcGetCurIPAddress() {
  ifnet copy;
  return netIfSnapshot(&copy) ? copy.addr : 0;
}

UINT32 ppmcGetCurSubnetMask() {
  ifnet copy;
  return netIfSnapshot(&copy) ? copy.mask : 0;
}

unsigned int ppmcGetCurDefaultGateway() {
  switch (ipConfigMethod.load()) {
    case 1: case 2: case 6: case 7: return ppmcGetNvDefaultGateway();
    case 3: case 5: return 0;
    case 4: {
      dhcp_param p{};
      // Loaded once, so the null test and the call see the same lease.
      const DHCPC_LEASE lease = pDhcpcBootCookie.load();
      if (lease == nullptr || dhcpcParamsGet(lease, &p) != OK) return 0;
      return p.router;
    }
    default: return 0;
  }
}

const char* ppmcGetCurDomainName() {
  curDomainName[0] = '\0';
  RESOLV_PARAMS_S p{};
  if (nameFromNetBIOS.load() || resolvParamsGet(&p) != OK || p.domainName[0] == '\0') return curDomainName;
  const size_t n = std::strlen(p.domainName);
  // "example.com." becomes ".example.com"; a lone "." becomes empty and yields "".
  if (p.domainName[n - 1] == '.') p.domainName[n - 1] = '\0';
  if (p.domainName[0] != '\0') std::snprintf(curDomainName, sizeof curDomainName, ".%s", p.domainName);
  return curDomainName;
}

const char* ppmcGetCurDNSServers() {
  curDNSServers[0] = '\0';
  RESOLV_PARAMS_S p{};
  if (resolvParamsGet(&p) != OK) return curDNSServers;
  for (const auto& ns : p.nameServersAddr) {
    if (ns[0] == '\0') continue;
    if (curDNSServers[0] != '\0') std::strcat(curDNSServers, ", ");
    std::strcat(curDNSServers, ns);
  }
  return curDNSServers;
}

namespace {
// Copies a whole 16-byte slot, so buf must hold 16 bytes; it stays "" when the resolver has no
// parameters.
const char* serverText(int i, char* buf) {
  RESOLV_PARAMS_S p{};
  buf[0] = '\0';
  if (resolvParamsGet(&p) == OK) std::memcpy(buf, p.nameServersAddr[i], 16);
  return buf;
}
}  // namespace

const char* ppmcGetCurDNSServer() { return serverText(0, curDNSServer); }
const char* ppmcGetCurDNSServer2() { return serverText(1, curDNSServer2); }
const char* ppmcGetCurDNSServer3() { return serverText(2, curDNSServer3); }

void ppmcGetCurHostname(char* buf) {
  buf[0] = '\0';
  if (!lookUpAndWait()) return;
  SemHold hold;
  std::memcpy(buf, hostnameToReturn, HOSTNAME_LEN);
}

int ppmcHostnameExists() {
  // A timeout or a failed spawn also gives 0, so 0 does not prove that there is no name.
  if (!lookUpAndWait()) return 0;
  SemHold hold;
  return hostnameExists;
}

void getDnsHostname(char* out, int len) {
  if (out == nullptr || len <= 0) return;
  out[0] = '\0';
  const UINT32 own = ppmcGetCurIPAddress();
  if (own == 0) return;
  char work[RESOLV_ANSWER_MAX];
  if (resolvGetHostByAddr(own, work, int(sizeof work)) != OK || work[0] == '\0') return;
  UINT32 first = 0;
  // The reverse answer counts only if the name leads back to our address, which rejects a stale
  // reverse record.
  if (resolvGetHostByName(work, &first, 1) < 1 || first != own) return;
  char name[HOSTNAME_LEN + 1];
  std::snprintf(name, sizeof name, "%.128s", work);
  // "scope-12.lab.example.com" becomes "scope-12".
  if (char* dot = std::strchr(name, '.')) *dot = '\0';
  std::snprintf(out, size_t(len), "%s", name);
}

// Folds ASCII letters only, whatever the locale, and compares at most 128 characters; a null name
// counts as "". Against a stored "scope-7", "SCOPE-7" gives 0 and "scope-7x" gives -1.
int compareHostname(const char* name) {
  char a[HOSTNAME_LEN + 1], b[HOSTNAME_LEN + 1];
  std::snprintf(a, sizeof a, "%.128s", name ? name : "");
  std::snprintf(b, sizeof b, "%.128s", ppmcGetNvHostname());
  if (b[0] == '\0') return 0;
  for (char* p : {a, b})
    for (; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
  return std::strcmp(a, b) == 0 ? 0 : -1;
}

// Does not cancel a look-up in progress, which still fills the cache when it ends.
void clearHostnameCache() {
  {
    SemHold hold;
    hostnameToReturn[0] = '\0';
    hostnameReturnedFromDNS[0] = '\0';
    hostnameExists = 0;
    nameFromNetBIOS = 0;
  }
  curDomainName[0] = curDNSServers[0] = '\0';
  curDNSServer[0] = curDNSServer2[0] = curDNSServer3[0] = '\0';
}

void hostnameExistsClear() {
  SemHold hold;
  hostnameExists = 0;
}

// ---- media sense ----

namespace {

std::mutex g_mediaLock;         // start and stop; never held while waiting for the task
SEM_ID g_mediaWake = nullptr;   // given by stop to end the task's wait early
std::atomic<int> g_generation{0};  // a task runs while its generation is the current one

long calendarSeconds() {
  vx_timespec now{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &now);
  return long(now.tv_sec);
}

// The flag alone is not enough: after a stop and a quick restart it is 1 again, while the old
// task's generation is outdated, so that task still ends.
bool mediaSenseRuns(int generation) { return mediaSenseOn.load() == 1 && g_generation.load() == generation; }

void mediaSense(SEM_ID wake, int generation) {
  bool up = true;
  // The state starts up; the start counts as its last up reading, so a link that is down from
  // the start is reported only after the same 20 s.
  long lastUp = calendarSeconds();
  while (mediaSenseRuns(generation)) {
    // The timeout sets the 5 s polling pace; a give from stop_media_sense cuts it short.
    semTake(wake, 5 * sysClkRateGet());  // holds no lock
    if (!mediaSenseRuns(generation)) break;
    UINT16 status = 0;
    // A failed read counts neither as up nor as down: lastUp and up stay as they were.
    if (sysEmacMiiRead(0, 1, &status) != 0) continue;
    const long now = calendarSeconds();
    if (status & 0x0004) {
      lastUp = now;
      if (!up) {
        up = true;
        sendNetworkEvent(NET_EVENT_LINK_BACK);
      }
    } else if (up && now - lastUp > 20) {
      up = false;
      sendNetworkEvent(NET_EVENT_LINK_LOST);
    }
  }
}

}  // namespace

void start_media_sense() {
  std::lock_guard g(g_mediaLock);
  if (mediaSenseOn.load() == 1 || ppmcGetNvMediaSenseState() != 1) return;
  if (g_mediaWake == nullptr) g_mediaWake = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  SEM_ID wake = g_mediaWake;
  // Drains a wake left from an earlier stop, which would otherwise end the new task's first wait
  // at once.
  while (semTake(wake, NO_WAIT) == OK) {
  }
  const int generation = ++g_generation;
  // Must precede the spawn: the task tests the flag first and would exit if it were still 0.
  mediaSenseOn = 1;
  const int tid = taskSpawnFn("tMediaSense", mediaSensePriority, 0, mediaSenseStackSize,
                              [wake, generation] { mediaSense(wake, generation); });
  if (tid == ERROR) {
    // Cleared so that a later start can try again.
    mediaSenseOn = 0;
    return;
  }
  mediaSenseTid = tid;
}

void stop_media_sense() {
  int tid;
  {
    std::lock_guard g(g_mediaLock);
    // The exchange hands the id to one caller, so only that one gives the wake and waits.
    tid = mediaSenseTid.exchange(0);
    mediaSenseOn = 0;
    ++g_generation;
    if (tid == 0) return;
    semGive(g_mediaWake);
  }
  // The task sees its generation end at the wake (or after one PHY read); from the task itself
  // (an event listener stopping it) there is nothing to wait for.
  if (tid != taskIdSelf()) taskWaitEnd(tid, WAIT_FOREVER);
}

// Tells whether polling is switched on, not whether the link is up.
int ppmcGetCurMediaSenseState() { return mediaSenseOn.load(); }
