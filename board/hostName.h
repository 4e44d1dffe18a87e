// What the network uses now, as opposed to the stored settings: the current address, mask,
// gateway, domain and name servers, and the host name the instrument is known by (from DNS, or
// its own name announced by NetBIOS), found by a short-lived look-up task. Media sense: a task
// that polls the PHY's link bit every 5 s and reports a loss of more than 20 s (network event 5)
// and the return of the link (event 6).
//
// Text readers return a buffer of the calling task, valid until that task's next call of the
// same reader. None may be called from interrupt context.
#pragma once
#include <atomic>

#include "platform/vxtypes.h"

constexpr int HOSTNAME_LEN = 128;

extern int cacheHostnamePriority;
extern int cacheHostnameStackSize;
extern std::atomic<int> nameFromNetBIOS;
extern std::atomic<int> hostnameSemInitialized;
extern std::atomic<int> mediaSenseOn;
extern std::atomic<int> mediaSenseTid;
extern int mediaSensePriority;
extern int mediaSenseStackSize;

UINT32 ppmcGetCurIPAddress();
UINT32 ppmcGetCurSubnetMask();
// By address method: the stored gateway (static), 0 (AutoIP), the lease's first router (DHCP; 0
// when it has none), 0 otherwise.
unsigned int ppmcGetCurDefaultGateway();
// ".domain" from the resolver (no trailing dot); "" without a domain or for a NetBIOS name.
const char* ppmcGetCurDomainName();
// The resolver's name servers joined by ", ".
const char* ppmcGetCurDNSServers();
const char* ppmcGetCurDNSServer();
const char* ppmcGetCurDNSServer2();
const char* ppmcGetCurDNSServer3();

// Starts a look-up and waits for it up to 8 times 0.1 s. When it finished, `buf` (HOSTNAME_LEN
// bytes) gets the host name, or the current address text when there is none; otherwise "". A
// look-up that ends later only refreshes the cache for the next request.
void ppmcGetCurHostname(char* buf);
// The same wait; 1 when the finished look-up found a name, else 0.
int ppmcHostnameExists();

// The DNS name of the interface's address, host part only (cut at its first dot), when the
// forward look-up of that name gives the address back; at most len - 1 characters; "" on any
// failure. Blocks for the resolver's bounded queries.
void getDnsHostname(char* out, int len);
// 0 when `name` equals the stored own host name without regard to letter case, or when no own
// name is stored; else -1.
int compareHostname(const char* name);
// Empties the cached name, the NetBIOS-name mark and the calling task's reader buffers (each
// configuration run does before it starts).
void clearHostnameCache();
// Clears hostnameExists under hostnameSem.
void hostnameExistsClear();

// Starts "tMediaSense" when it is not running and the stored media-sense option is on.
void start_media_sense();
// Ends the task and waits for it before returning.
void stop_media_sense();
int ppmcGetCurMediaSenseState();
