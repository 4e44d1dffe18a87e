// LAN address configuration: brings the board's Ethernet interface up and gives it an address by
// DHCP, AutoIP (169.254/16) or the stored static settings, probing each candidate with ARP first
// and defending an AutoIP address afterwards; configures the resolver and reports progress
// through a caller-owned status word and incidents through network events to one listener.
#pragma once
#include <atomic>

#include "board/bootLine.h"
#include "platform/net/dhcpc.h"
#include "platform/net/netif.h"
#include "platform/vxtypes.h"

// Progress word values.
constexpr int NET_STATUS_STARTED = 0, NET_STATUS_WAIT_LINK = 1, NET_STATUS_ATTACHING = 2,
              NET_STATUS_OBTAINING = 3, NET_STATUS_UP = 4;
constexpr int NET_STATUS_NO_DEVICE = -1, NET_STATUS_ATTACH_FAILED = -2, NET_STATUS_NO_ADDRESS = -3,
              NET_STATUS_SPAWN_FAILED = -4;

// Network event codes.
constexpr int NET_EVENT_AUTOIP_CONFLICT = 1;
constexpr int NET_EVENT_NETBIOS_CONFLICT = 2;
constexpr int NET_EVENT_NETBIOS_REFUSED = 3;
constexpr int NET_EVENT_NETBIOS_SCOPE = 4;
constexpr int NET_EVENT_LINK_LOST = 5;
constexpr int NET_EVENT_LINK_BACK = 6;
constexpr int NET_EVENT_LEASE_FAILED = 7;
constexpr int NET_EVENT_LEASE_NEW = 8;
constexpr int NET_EVENT_STATIC_IN_USE = 11;

// Engine state.
extern std::atomic<int> ipConfigMethod;
extern std::atomic<UINT32> IPAddrToNotTry;
extern std::atomic<int> gotDNSResolver;
// The lease in use; read by other tasks (current gateway) while a run replaces it.
extern std::atomic<DHCPC_LEASE> pDhcpcBootCookie;
extern char nb_scope[64];
extern UINT32 brdcast_addr;
extern std::atomic<int> autoIPDuplicateAddressMonitoringState;
extern std::atomic<int> arpConflict;
extern std::atomic<long> lastConflictTime;
extern std::atomic<long> curTime;
extern std::atomic<int> disableMonitoring;
extern std::atomic<UINT32> probeAddress;
extern std::atomic<int> probeConflict;
extern UINT8 conflictHwAddr[6];
extern int ticksBetweenLinkIntegrityChecks;
extern int netStartupCheckPriority;
extern int netStartupCheckStackSize;
extern char netDev[BOOT_DEV_LEN + 12];
extern ifnet* pIf;

// Probe timing; the defaults are the protocol's (a random 0..199 ms start, 0.2 s per probe, 2 s
// between the two announcements). Tests shorten them.
struct LanProbeTiming {
  int startDelayMaxMs = 200;
  int probeWaitMs = 200;
  int announceWaitMs = 2000;
};
void lanProbeTimingSet(const LanProbeTiming& timing);

// MII management read of the PHY through the EMAC's STA control register: 0, or -1 on a PHY
// error or when the operation does not complete.
int sysEmacMiiRead(int phyAddr, int reg, UINT16* value);

const char* ppmcGetNetworkDevice();
ifnet* ppmcGetNetworkInterface();

void registerNetworkEventListener(void (*listener)(int));
void unregisterNetworkEventListener();
void sendNetworkEvent(int code);

int deferredNetworkStart(int* netStatus, BootParams* bp, int runHere, unsigned int dns2, unsigned int dns3);
int restartNetwork(int* netStatus, unsigned int dns2, unsigned int dns3);
void updateNetStatus(int* netStatus, int value);
// Reads a progress word that another task writes.
int netStatusRead(const int* netStatus);

int ipSetup(BootParams* bp);
int tryDHCP(BootParams* bp, UINT32* assigned);
int tryAUTOIP(BootParams* bp, unsigned int* mask);
int tryManual(BootParams* bp, unsigned int* mask);

int dupIPAddrDetect(ifnet* ifp, unsigned int address, unsigned char hwAddr[6]);
int sendArpProbe(ifnet* ifp);
int sendArpBroadcastReply(ifnet* ifp);
int inspectEthernetInputForARP(ifnet* ifp, char* frame, int length);
int addressConflictMonitoring(ifnet* ifp, char* frame, int length);

int resolvDhcpcConfig(BootParams* bp);
int resolvDhcpcConfigOverride(BootParams* bp, unsigned int dns2, unsigned int dns3);
int resolvNoDhcpcConfig(unsigned int dns2, unsigned int dns3);

void dhcpcEventHookRtn(int leaseEvent);
void copyBootParam(BootParams* dst, const BootParams* src);
unsigned int getRandomSeedValue();

// While armed, the DHCP client's offer wait runs at `shortRate` ticks a second of its count.
void sysClkEnableDhcpcTimeout(int shortRate);
void sysClkDisableDhcpcTimeout();
