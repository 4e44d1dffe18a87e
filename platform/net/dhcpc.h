// DHCP client (RFC 2131, options of RFC 2132) on the interface of netif.h.
//
// A lease is made with dhcpcInit, given options to send (dhcpcOptionAdd) and to request
// (dhcpcOptionSet), and bound with dhcpcBind: DISCOVER until an OFFER comes, then REQUEST until
// the ACK comes, each resent on the back-off schedule below within its own time limit. The bind
// sets the interface's address and mask and, when offered, the default route.
// Once bound, a renewal task ("tDhcpcStateTask") renews at T1 (the server's, else half the lease
// time) by unicast to the lease's server, and from T2 (the server's, else seven eighths of it)
// rebinds by broadcast, resending a REQUEST after half the time left to T2 (to the lease's end),
// at least DhcpcSettings::renewRetryMinMs apart. An ACK with parameters that differ from the
// lease's raises event DHCPC_LEASE_NEW; a NAK, or the lease's end without an ACK, raises
// DHCPC_LEASE_INVALID and ends the lease. An infinite lease is never renewed. dhcpcRelease sends
// a RELEASE and ends it.
//
// Back-off: the first resend retransmitMs after the first send, each later interval twice the one
// before up to retransmitMaxMs, each randomised by up to retransmitJitterMs either way.
// The offer wait is DhcpcSettings::offerWaitSeconds times the clock rate that the offer-wait
// rate function returns (sysClkRateGet unless one is installed), so a rate function can shorten
// it. One lease at a time; calls are thread-safe.
#pragma once
#include "platform/net/netif.h"

constexpr int DHCPC_LEASE_NEW = 0;
constexpr int DHCPC_LEASE_INVALID = 1;

constexpr int DHCP_MAX_OPTION = 255;

struct DhcpcSettings {
  int offerWaitSeconds = 16;  // time limit of the wait for an offer
  int ackWaitMs = 12000;      // time limit of the wait for the ACK of the bind
  int retransmitMs = 4000;
  int retransmitMaxMs = 64000;
  int retransmitJitterMs = 1000;
  int renewRetryMinMs = 60000;
};
void dhcpcSettingsSet(const DhcpcSettings& settings);
DhcpcSettings dhcpcSettingsGet();

// The clock rate the offer wait uses; null restores sysClkRateGet.
void dhcpcOfferWaitRateSet(int (*rate)());

using DHCPC_LEASE = void*;
using DhcpcEventHook = void (*)(int leaseEvent);

// The lease parameters after a bind.
struct dhcp_param {
  UINT32 yiaddr;
  UINT32 subnetMask;
  UINT32 router;      // 0 when none
  UINT32 broadcast;   // 0 when none
  UINT32 server;
  UINT32 leaseSeconds;
  char file[128];
  char domainName[64];
  char netbiosScope[64];
  int dnsCount;
  UINT32 dns[3];
};

// A new lease on `ifp`; null when the interface is not attached or a lease exists already.
DHCPC_LEASE dhcpcInit(ifnet* ifp, BOOL autoConfig);
// Adds an option to send in DISCOVER and REQUEST (tag 1..254, at most 255 bytes).
STATUS dhcpcOptionAdd(DHCPC_LEASE lease, int tag, int length, const UINT8* data);
// Adds a tag to the parameter request list.
STATUS dhcpcOptionSet(DHCPC_LEASE lease, int tag);
// Binds synchronously; OK once the ACK arrived and the interface has the address.
STATUS dhcpcBind(DHCPC_LEASE lease, BOOL synchronous);
STATUS dhcpcParamsGet(DHCPC_LEASE lease, dhcp_param* params);
// Raw value of an option of the ACK: up to *length bytes, *length set to the bytes copied.
STATUS dhcpcOptionGet(DHCPC_LEASE lease, int tag, int* length, UINT8* buffer);
STATUS dhcpcEventHookAdd(DHCPC_LEASE lease, DhcpcEventHook hook);
// Sends a RELEASE when bound and frees the lease (the handle is invalid afterwards).
STATUS dhcpcRelease(DHCPC_LEASE lease);
