// LAN address configuration engine.
#include "board/lanConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/boardLog.h"
#include "board/hostName.h"
#include "board/netbios.h"
#include "board/ipAddr.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "platform/bus.h"
#include "platform/fioLib.h"
#include "platform/logger.h"
#include "platform/net/resolv.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

std::atomic<int> ipConfigMethod{0};
std::atomic<UINT32> IPAddrToNotTry{0};
std::atomic<int> gotDNSResolver{-1};
std::atomic<DHCPC_LEASE> pDhcpcBootCookie{nullptr};
char nb_scope[64];
UINT32 brdcast_addr = 0;
std::atomic<int> autoIPDuplicateAddressMonitoringState{0};
std::atomic<int> arpConflict{0};
std::atomic<long> lastConflictTime{0};
std::atomic<long> curTime{0};
std::atomic<int> disableMonitoring{0};
std::atomic<UINT32> probeAddress{0};
std::atomic<int> probeConflict{0};
UINT8 conflictHwAddr[6];
int ticksBetweenLinkIntegrityChecks = 0;
int netStartupCheckPriority = 100;
int netStartupCheckStackSize = 10000;
char netDev[BOOT_DEV_LEN + 12];
ifnet* pIf = nullptr;

namespace {

std::atomic<void (*)(int)> networkEventListener{nullptr};
std::mutex g_conflictLock;  // conflictHwAddr
std::atomic<int> g_shortRate{0};
std::atomic<bool> g_shortArmed{false};
LanProbeTiming g_timing;
std::mutex g_timingLock;
BootParams g_workingParams;  // the restart's copy of the stored boot parameters

constexpr UINT32 AUTOIP_LOW = 0xA9FE0000, AUTOIP_HIGH = 0xA9FEFF00;

LanProbeTiming timing() {
  std::lock_guard g(g_timingLock);
  return g_timing;
}

void delayMs(int ms) {
  const int rate = sysClkRateGet();
  taskDelay(ms <= 0 ? 0 : (ms * rate + 999) / 1000);
}

bool nvOwnMac(UINT8 mac[6]) {
  char buf[NV_ENET_ADDR_SIZE + 1];
  if (sysNvRamGet(buf, NV_ENET_ADDR_SIZE, NV_ENET_ADDR) != 0) return false;
  std::memcpy(mac, buf, 6);
  return true;
}

UINT32 nvAutoIpAddress() {
  char buf[5];
  if (sysNvRamGet(buf, 4, NV_AUTOIP_ADDR) != 0) return 0;
  return ipAddrCharsToInt(reinterpret_cast<unsigned char*>(buf));
}

void nvAutoIpAddressSet(UINT32 a) {
  unsigned char b[4];
  ipAddrIntToChars(a, b);
  if (sysNvRamSet(reinterpret_cast<char*>(b), 4, NV_AUTOIP_ADDR) != 0)
    boardLog("AutoIP address could not be stored\n");
}

UINT32 be32(const UINT8* p) { return ipAddrCharsToInt(p); }

// Builds and sends an ARP frame: a probe (request, sender 0.0.0.0, addressee the candidate) or an
// announcement (reply, sender and addressee the candidate).
int sendArp(ifnet* ifp, bool announce) {
  if (ifp == nullptr) return -1;
  UINT8 f[42];
  std::memset(f, 0xFF, 6);
  std::memcpy(f + 6, ifp->hwAddr, 6);
  f[12] = 0x08, f[13] = 0x06;
  f[14] = 0x00, f[15] = 0x01;
  f[16] = 0x08, f[17] = 0x00;
  f[18] = 6, f[19] = 4;
  f[20] = 0x00, f[21] = announce ? 2 : 1;
  std::memcpy(f + 22, ifp->hwAddr, 6);
  const UINT32 a = probeAddress.load();
  unsigned char addr[4];
  ipAddrIntToChars(a, addr);
  if (announce) std::memcpy(f + 28, addr, 4);
  else std::memset(f + 28, 0, 4);
  if (announce) std::memcpy(f + 32, ifp->hwAddr, 6);
  else std::memset(f + 32, 0, 6);
  std::memcpy(f + 38, addr, 4);
  return etherOutput(ifp, f, int(sizeof f)) == OK ? 0 : -1;
}

void ifUp(bool up) { ifFlagChange(netDev, IFF_UP, up ? TRUE : FALSE); }

// Splits ":mask" (hexadecimal) off the address text; the mask stays 0 without one.
void netmaskExtract(char* address, unsigned int* mask) {
  char* colon = std::strchr(address, ':');
  if (colon == nullptr) return;
  *mask = ipAddrHexStringToInt(colon + 1);
  *colon = '\0';
}

int offerWaitRate() {
  return g_shortArmed.load() ? g_shortRate.load() : sysClkRateGet();
}

// Applies a resolver record with the given servers (at most three, zeros skipped).
int applyResolver(const UINT32* servers, int count, const char* domain) {
  RESOLV_PARAMS_S p{};
  p.queryOrder = QUERY_DNS_ONLY;
  int n = 0;
  for (int i = 0; i < count && n < MAXNS; ++i) {
    if (servers[i] != 0) ipAddrIntToString(servers[i], p.nameServersAddr[n++]);
  }
  if (n == 0) return -1;
  std::snprintf(p.domainName, sizeof p.domainName, "%s", domain ? domain : "");
  return resolvParamsSet(&p) == OK ? 0 : -1;
}

struct RunArgs {
  int* netStatus;
  BootParams* bp;
  unsigned int dns2, dns3;
};

void configurationRun(int* netStatus, BootParams* bp, unsigned int dns2, unsigned int dns3) {
  // 1. The conflict monitor of the previous address goes.
  etherInputHookDelete(addressConflictMonitoring);
  autoIPDuplicateAddressMonitoringState = 0;
  curTime = 0;
  lastConflictTime = 0;
  arpConflict = 0;
  disableMonitoring = 0;
  // 2.
  stop_netbios();
  nb_scope[0] = '\0';
  stop_media_sense();
  // 3.
  if (DHCPC_LEASE previous = pDhcpcBootCookie.exchange(nullptr); ipConfigMethod.load() == 4 && previous != nullptr)
    dhcpcRelease(previous);
  // 4.
  clearHostnameCache();
  gotDNSResolver = -1;
  brdcast_addr = 0;
  ipConfigMethod = 0;
  {
    RESOLV_PARAMS_S empty{};
    resolvParamsSet(&empty);
  }
  // 5.
  if (ppmcGetNvDHCPState() == 1) bp->flags |= BOOT_FLAG_DHCP;
  pDhcpcBootCookie = nullptr;
  // 6.
  char dev[sizeof netDev];
  std::snprintf(dev, sizeof dev, "%s%d", bp->bootDev, bp->unitNum);
  if (ifunit(dev) != nullptr) {
    ifRouteDelete(dev);
    ifFlagChange(dev, IFF_UP, TRUE);
  }
  updateNetStatus(netStatus, NET_STATUS_STARTED);
  // 7.
  if (!muxDevExists(bp->bootDev, bp->unitNum)) {
    updateNetStatus(netStatus, NET_STATUS_NO_DEVICE);
    return;
  }
  // 8. The link wait has no limit; a failed read counts as link down.
  updateNetStatus(netStatus, NET_STATUS_WAIT_LINK);
  for (;;) {
    UINT16 status = 0;
    if (sysEmacMiiRead(0, 1, &status) == 0 && (status & 0x0004)) break;
    const int ticks = ticksBetweenLinkIntegrityChecks ? ticksBetweenLinkIntegrityChecks : sysClkRateGet() / 2;
    taskDelay(ticks);
  }
  // 9.
  updateNetStatus(netStatus, NET_STATUS_ATTACHING);
  UINT8 mac[6];
  int unit = bp->unitNum;
  if (sysLanIbmEmacEnetAddrGet(&unit, mac) == 0) netIfHwAddrSet(mac);
  if (ipAttach(bp->unitNum, bp->bootDev) != OK) {
    updateNetStatus(netStatus, NET_STATUS_ATTACH_FAILED);
    return;
  }
  // 10.
  updateNetStatus(netStatus, NET_STATUS_OBTAINING);
  std::snprintf(netDev, sizeof netDev, "%s%d", bp->bootDev, bp->unitNum);
  pIf = ifunit(netDev);
  // 11.
  if (ipSetup(bp) == -1) {
    updateNetStatus(netStatus, NET_STATUS_NO_ADDRESS);
    return;
  }
  // 12.
  const int method = ipConfigMethod.load();
  if (method == 4) {
    gotDNSResolver = ppmcGetNvDNSOverrideState() == 1 ? resolvDhcpcConfigOverride(bp, dns2, dns3)
                                                     : resolvDhcpcConfig(bp);
  } else if (method == 1 || method == 2 || method == 6 || method == 7) {
    gotDNSResolver = resolvNoDhcpcConfig(dns2, dns3);
  }
  // 13.
  start_netbios();
  start_media_sense();
  updateNetStatus(netStatus, NET_STATUS_UP);
}

int netStartTask(_Vx_usr_arg_t a1, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  RunArgs* args = reinterpret_cast<RunArgs*>(a1);
  configurationRun(args->netStatus, args->bp, args->dns2, args->dns3);
  delete args;
  return 0;
}

}  // namespace

void lanProbeTimingSet(const LanProbeTiming& t) {
  std::lock_guard g(g_timingLock);
  g_timing = t;
}

int sysEmacMiiRead(int phyAddr, int reg, UINT16* value) {
  constexpr UINT32 OC = 0x8000, PHYE = 0x4000, OPC_READ = 0x1000;
  sysOutLong(EMAC_STACR, OPC_READ | UINT32(phyAddr & 0x1F) << 5 | UINT32(reg & 0x1F));
  for (int i = 0; i < 100; ++i) {
    const UINT32 v = sysInLong(EMAC_STACR);
    if (v & OC) {
      if (v & PHYE) return -1;
      *value = UINT16(v >> 16);
      return 0;
    }
    sysUsDelay(10);
  }
  return -1;
}

const char* ppmcGetNetworkDevice() { return netDev; }
ifnet* ppmcGetNetworkInterface() { return pIf; }

void registerNetworkEventListener(void (*listener)(int)) { networkEventListener = listener; }
void unregisterNetworkEventListener() { networkEventListener = nullptr; }
void sendNetworkEvent(int code) {
  if (auto l = networkEventListener.load()) l(code);
}

void updateNetStatus(int* netStatus, int value) {
  if (netStatus == nullptr) {
    taskPrintf("updateNetStatus error: netStatus null\n");
    return;
  }
  __atomic_store_n(netStatus, value, __ATOMIC_SEQ_CST);
}

int netStatusRead(const int* netStatus) { return netStatus ? __atomic_load_n(netStatus, __ATOMIC_SEQ_CST) : 0; }

int deferredNetworkStart(int* netStatus, BootParams* bp, int runHere, unsigned int dns2, unsigned int dns3) {
  if (bp == nullptr) return -1;
  if (runHere) {
    configurationRun(netStatus, bp, dns2, dns3);
    return 0;
  }
  auto* args = new RunArgs{netStatus, bp, dns2, dns3};
  const int tid = taskSpawn("tNetStart", netStartupCheckPriority, 0, netStartupCheckStackSize, netStartTask,
                            reinterpret_cast<_Vx_usr_arg_t>(args));
  if (tid == ERROR) {
    delete args;
    updateNetStatus(netStatus, NET_STATUS_SPAWN_FAILED);
    logMsg("taskSpawn() failed, error=0x%x\n", errnoGet());
    return -1;
  }
  return 0;
}

int restartNetwork(int* netStatus, unsigned int dns2, unsigned int dns3) {
  if (netDev[0] != '\0') ifFlagChange(netDev, IFF_UP, TRUE);
  nvBootParamsLock();
  copyBootParam(&g_workingParams, ppmcGetBootParams());
  nvBootParamsUnlock();
  return deferredNetworkStart(netStatus, &g_workingParams, 0, dns2, dns3);
}

int ipSetup(BootParams* bp) {
  const bool dhcp = (bp->flags & BOOT_FLAG_DHCP) != 0;
  const bool autoIp = ppmcGetNvAutoIPState() == 1;
  const bool manual = ppmcGetNvStaticState() == 1;
  char savedAddress[BOOT_ADDR_LEN];
  std::memcpy(savedAddress, bp->ead, sizeof savedAddress);
  int result = -1;
  bool have = false;
  unsigned int mask = 0;
  if (dhcp) {
    UINT32 assigned = 0;
    result = tryDHCP(bp, &assigned);
    if (result == 0) {
      ipConfigMethod = 4;
      have = true;
    } else {
      ifRouteDelete(netDev);
      if (autoIp || manual) ifUp(true);
      std::memcpy(bp->ead, savedAddress, sizeof savedAddress);
      pDhcpcBootCookie = nullptr;
      bp->flags &= ~BOOT_FLAG_DHCP;
      nvBootParamsFlagsClear(BOOT_FLAG_DHCP);
    }
  }
  if (!have && autoIp) {
    result = tryAUTOIP(bp, &mask);
    if (result == 0) {
      ipConfigMethod = dhcp ? 3 : 5;
      have = true;
    } else if (manual) {
      ifUp(true);
    }
  }
  if (!have && manual) {
    result = tryManual(bp, &mask);
    if (result == 0) ipConfigMethod = dhcp && autoIp ? 7 : dhcp ? 2 : autoIp ? 6 : 1;
  }
  return result;
}

int tryDHCP(BootParams* bp, UINT32* assigned) {
  bp->ead[0] = '\0';
  DHCPC_LEASE lease = dhcpcInit(pIf, TRUE);
  if (lease == nullptr) return -1;
  pDhcpcBootCookie = lease;
  if (ppmcGetNvDynamicDNSState() == 1) {
    dhcpcOptionAdd(lease, 12, int(std::strlen(bp->targetName)), reinterpret_cast<const UINT8*>(bp->targetName));
    const char* domain = ppmcGetNvDomainName();
    if (domain[0] != '\0')
      dhcpcOptionAdd(lease, 15, int(std::strlen(domain)), reinterpret_cast<const UINT8*>(domain));
  }
  for (int tag : {3, 6, 28, 47}) dhcpcOptionSet(lease, tag);
  sysClkEnableDhcpcTimeout(sysClkRateGet() / 2);
  const STATUS bound = dhcpcBind(lease, TRUE);
  sysClkDisableDhcpcTimeout();
  if (bound != OK) {
    dhcpcRelease(lease);  // frees the client's lease record
    pDhcpcBootCookie = nullptr;
    return -1;
  }
  dhcp_param params{};
  if (dhcpcParamsGet(lease, &params) != OK) {
    dhcpcRelease(lease);
    pDhcpcBootCookie = nullptr;
    ifUp(false);
    return -1;
  }
  std::snprintf(bp->bootFile, sizeof bp->bootFile, "%s", params.file);
  *assigned = params.yiaddr;
  std::snprintf(nb_scope, sizeof nb_scope, "%s", params.netbiosScope);
  brdcast_addr = params.broadcast;
  ipAddrIntToString(params.yiaddr, bp->ead);
  dhcpcEventHookAdd(lease, dhcpcEventHookRtn);
  return 0;
}

void dhcpcEventHookRtn(int leaseEvent) {
  if (leaseEvent == DHCPC_LEASE_NEW) sendNetworkEvent(NET_EVENT_LEASE_NEW);
  else if (leaseEvent == DHCPC_LEASE_INVALID) sendNetworkEvent(NET_EVENT_LEASE_FAILED);
}

int tryAUTOIP(BootParams* bp, unsigned int* mask) {
  int conflicts = 0;
  UINT8 owner[6];
  UINT32 accepted = 0;
  const UINT32 stored = nvAutoIpAddress();
  if (stored >= AUTOIP_LOW && stored < AUTOIP_HIGH && stored != IPAddrToNotTry.load()) {
    if (dupIPAddrDetect(pIf, stored, owner) != 0) {
      ++conflicts;
      IPAddrToNotTry = stored;
      ifUp(true);
    } else {
      accepted = stored;
    }
  }
  if (accepted == 0) {
    std::srand(getRandomSeedValue());
    for (;;) {
      if (conflicts > 10) return -1;
      // Two 15-bit draws, as the C library of the board gives them; the host's rand() is wider.
      int n;
      do {
        n = (std::rand() & 0x7FFF) + (std::rand() & 0x7FFF);
      } while (n > 60523);
      n += 256;
      char text[IP_ADDR_STRING_LEN];
      std::snprintf(text, sizeof text, "169.254.%d.%d", n / 256, n % 256);
      const UINT32 candidate = ipAddrStringToInt(text);
      if (candidate == IPAddrToNotTry.load()) continue;
      if (dupIPAddrDetect(pIf, candidate, owner) != 0) {
        ++conflicts;
        ifUp(true);
        continue;
      }
      accepted = candidate;
      break;
    }
  }
  *mask = 0xFFFF0000;
  char text[IP_ADDR_STRING_LEN];
  ipAddrIntToString(accepted, text);
  ifMaskSet(netDev, *mask);
  ifAddrSet(netDev, text);
  std::snprintf(bp->ead, sizeof bp->ead, "%s", text);
  hostAdd(bp->targetName, text);
  routeAdd("0.0.0.0", text);
  etherInputHookAdd(addressConflictMonitoring);
  autoIPDuplicateAddressMonitoringState = 1;
  nvAutoIpAddressSet(accepted);
  return 0;
}

unsigned int getRandomSeedValue() {
  UINT8 m[6] = {};
  nvOwnMac(m);
  return ((((unsigned(m[0] ^ m[1]) * 256 + unsigned(m[2] ^ m[3])) * 256 + m[4]) * 256) | m[5]);
}

int tryManual(BootParams* bp, unsigned int* mask) {
  *mask = 0;
  netmaskExtract(bp->ead, mask);
  UINT8 owner[6];
  const UINT32 address = ipAddrStringToInt(bp->ead);
  if (dupIPAddrDetect(pIf, address, owner) == 1) {
    sendNetworkEvent(NET_EVENT_STATIC_IN_USE);
    return -1;
  }
  ifMaskSet(netDev, *mask);
  if (ifAddrSet(netDev, bp->ead) != OK) return -1;
  hostAdd(bp->targetName, bp->ead);
  routeAdd("0.0.0.0", bp->gad);
  return 0;
}

int dupIPAddrDetect(ifnet* ifp, unsigned int address, unsigned char hwAddr[6]) {
  probeConflict = 0;
  probeAddress = address;
  if (etherInputHookAdd(inspectEthernetInputForARP) != OK) return -1;
  const LanProbeTiming t = timing();
  // The start delay draws from its own state seeded the same way, so the candidate draw of the
  // caller goes on where it was instead of repeating its last candidate.
  unsigned int seed = getRandomSeedValue();
  delayMs(t.startDelayMaxMs > 0 ? int(unsigned(rand_r(&seed)) % unsigned(t.startDelayMaxMs)) : 0);
  for (int i = 0; i < 4; ++i) {
    if (sendArpProbe(ifp) != 0) {
      etherInputHookDelete(inspectEthernetInputForARP);
      return -1;
    }
    delayMs(t.probeWaitMs);
    if (probeConflict.load()) {
      etherInputHookDelete(inspectEthernetInputForARP);
      {
        std::lock_guard g(g_conflictLock);
        std::memcpy(hwAddr, conflictHwAddr, 6);
      }
      ifUp(false);
      return 1;
    }
  }
  etherInputHookDelete(inspectEthernetInputForARP);
  if (sendArpBroadcastReply(ifp) != 0) return -1;
  if (taskDelay((t.announceWaitMs * sysClkRateGet() + 999) / 1000) != OK) return -1;
  if (sendArpBroadcastReply(ifp) != 0) return -1;
  return 0;
}

int sendArpProbe(ifnet* ifp) { return sendArp(ifp, false); }
int sendArpBroadcastReply(ifnet* ifp) { return sendArp(ifp, true); }

int inspectEthernetInputForARP(ifnet* ifp, char* frame, int length) {
  const UINT8* f = reinterpret_cast<const UINT8*>(frame);
  if (probeConflict.load() || length < 42 || f[12] != 0x08 || f[13] != 0x06) return 0;
  if (std::memcmp(f + 6, ifp->hwAddr, 6) == 0) return 0;
  if (be32(f + 28) != probeAddress.load()) return 0;
  {
    std::lock_guard g(g_conflictLock);
    std::memcpy(conflictHwAddr, f + 22, 6);
  }
  probeConflict = 1;
  return 0;
}

int addressConflictMonitoring(ifnet* ifp, char* frame, int length) {
  const UINT8* f = reinterpret_cast<const UINT8*>(frame);
  if (disableMonitoring.load() || length < 42 || f[12] != 0x08 || f[13] != 0x06) return 0;
  char sender[IP_ADDR_STRING_LEN], current[IP_ADDR_STRING_LEN];
  std::snprintf(sender, sizeof sender, "%d.%d.%d.%d", f[28], f[29], f[30], f[31]);
  if (ifAddrGet(ifp->name, current) != OK || std::strcmp(sender, current) != 0) return 0;
  UINT8 own[6];
  if (nvOwnMac(own) && std::memcmp(f + 22, own, 6) == 0) return 0;
  vx_timespec now{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &now);
  if (arpConflict.load() == 0) {
    arpConflict = 1;
    lastConflictTime = now.tv_sec;
    sendArpBroadcastReply(ifp);
    return 1;
  }
  curTime = now.tv_sec;
  if (curTime.load() - lastConflictTime.load() < 10) {
    sendNetworkEvent(NET_EVENT_AUTOIP_CONFLICT);
    IPAddrToNotTry = ipAddrStringToInt(current);
    ifFlagChange(ifp->name, IFF_UP, FALSE);
    disableMonitoring = 1;
    arpConflict = 0;
    return 1;
  }
  lastConflictTime = curTime.load();
  sendArpBroadcastReply(ifp);
  return 1;
}

int resolvDhcpcConfig(BootParams* bp) {
  dhcp_param p{};
  const DHCPC_LEASE lease = pDhcpcBootCookie.load();
  if (!(bp->flags & BOOT_FLAG_DHCP) || lease == nullptr || dhcpcParamsGet(lease, &p) != OK) return 0;
  if (p.dnsCount == 0) return -1;
  return applyResolver(p.dns, p.dnsCount, p.domainName);
}

int resolvDhcpcConfigOverride(BootParams* bp, unsigned int dns2, unsigned int dns3) {
  dhcp_param p{};
  const DHCPC_LEASE lease = pDhcpcBootCookie.load();
  if (!(bp->flags & BOOT_FLAG_DHCP) || lease == nullptr || dhcpcParamsGet(lease, &p) != OK) return 0;
  UINT32 dns1 = ppmcGetNvDNSServer();
  if (dns1 == 0xFFFFFFFF) dns1 = 0;
  const UINT32 servers[3] = {dns1, dns2, dns3};
  if (dns1 == 0 && dns2 == 0 && dns3 == 0) return -1;
  if (p.dnsCount == 0) return -1;
  return applyResolver(servers, 3, p.domainName);
}

int resolvNoDhcpcConfig(unsigned int dns2, unsigned int dns3) {
  UINT32 dns1 = ppmcGetNvDNSServer();
  if (dns1 == 0xFFFFFFFF) dns1 = 0;
  const UINT32 servers[3] = {dns1, dns2, dns3};
  return applyResolver(servers, 3, "");
}

void copyBootParam(BootParams* dst, const BootParams* src) {
  if (dst && src && dst != src) std::memcpy(dst, src, sizeof *dst);
}

void sysClkEnableDhcpcTimeout(int shortRate) {
  g_shortRate = shortRate;
  g_shortArmed = true;
  dhcpcOfferWaitRateSet(offerWaitRate);
}

void sysClkDisableDhcpcTimeout() {
  g_shortArmed = false;
  dhcpcOfferWaitRateSet(nullptr);
}
