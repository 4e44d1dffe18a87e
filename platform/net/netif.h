// The network stack stand-in: the one LAN interface ("emac0") with its flags, address, mask,
// routes and host table, device lookup and IP attach, the PHY registers, Ethernet input hooks and
// raw Ethernet output.
//
// Frames reach a link backend (NetLink): the sim backend puts them on an in-process segment,
// nothing of it reaches a host network. Received frames go through the input hooks in the order
// they were added (a hook returning non-zero consumes the frame) and then to the stack's own
// receivers (ARP replies for the own address, the DHCP client). Input runs on the backend's
// delivery thread; hooks must not block.
//
// All calls are thread-safe. Addresses are host-order IPv4 values (most significant byte first).
#pragma once
#include <cstddef>
#include <functional>
#include <net/if.h>

#include "platform/vxtypes.h"

// IFF_UP (0x1) as the host headers define it.
constexpr int ETHER_ADDR_LEN = 6;
constexpr int ETHERTYPE_IP = 0x0800;
constexpr int ETHERTYPE_ARP = 0x0806;
constexpr int MAX_HOST_NAME = 64;

struct ifnet {
  char name[16];           // device text and unit, "emac0"
  UINT8 hwAddr[ETHER_ADDR_LEN];
  int flags;               // IFF_UP
  UINT32 addr;             // 0 when none
  UINT32 mask;
  bool attached;
  // Frames through the stack's own Ethernet path (kernel UDP sockets of a real interface bypass
  // it): received, refused as shorter than a header, received with the group bit; the same sent.
  unsigned long ipackets, ierrors, imcasts;
  unsigned long opackets, oerrors, omcasts;
};

// The link below the interface. Backends are set before the interface is used.
class NetLink {
 public:
  virtual ~NetLink() = default;
  // true when the device text and unit name a network device of the board.
  virtual bool deviceExists(const char* device, int unit) = 0;
  // Reads an MII register of the PHY; OK or ERROR.
  virtual STATUS phyRead(int reg, UINT16* value) = 0;
  // Sends one Ethernet frame (header included); OK or ERROR.
  virtual STATUS transmit(const UINT8* frame, int length) = 0;
  // The interface's flags, address or mask changed; a backend on a real interface applies them.
  virtual void interfaceChanged(const ifnet&) {}
  // The default route changed (gateway 0: none).
  virtual void defaultRouteChanged(const ifnet&, UINT32) {}
  // Kernel UDP sockets of a real interface; null: the stack carries UDP over the frames.
  virtual class UdpService* udpService() { return nullptr; }
};

// Installs the backend (null: none; every device lookup then fails). The backend calls
// netInput for each frame it receives for the interface.
void netLinkSet(NetLink* link);
void netInput(const UINT8* frame, int length);

// Forgets the interface, routes, hosts, hooks and receivers (a fresh stack).
void netStackReset();

// Device lookup (END device of that name and unit) and IP attach of the interface.
bool muxDevExists(const char* device, int unit);
STATUS ipAttach(int unit, const char* device);
// The hardware address the interface takes on attach.
void netIfHwAddrSet(const UINT8 mac[ETHER_ADDR_LEN]);
// The attached interface of that name ("emac0"), or null.
ifnet* ifunit(const char* name);
// A consistent copy of the attached interface (address, mask, flags); false when none is attached.
bool netIfSnapshot(ifnet* out);

STATUS ifFlagChange(const char* name, int flags, BOOL on);
STATUS ifMaskSet(const char* name, UINT32 mask);
// Sets the address from dotted text; also adds the interface route of its subnet.
STATUS ifAddrSet(const char* name, const char* address);
// The dotted address text into `buf` (16 bytes); ERROR when the interface has none.
STATUS ifAddrGet(const char* name, char* buf);
// Deletes every route through the interface and its address.
STATUS ifRouteDelete(const char* name);

// Routes: destination "0.0.0.0" is the default route.
STATUS routeAdd(const char* destination, const char* gateway);
// The default route's gateway, or 0 when there is none.
UINT32 routeDefaultGateway();
int routeCount();

// Host table.
STATUS hostAdd(const char* name, const char* address);
// The address of a host-table name, or 0.
UINT32 hostGetByName(const char* name);
void hostTblClear();

// Ethernet input hooks: return non-zero to consume the frame.
using EtherInputHook = int (*)(ifnet* ifp, char* frame, int length);
STATUS etherInputHookAdd(EtherInputHook hook);
STATUS etherInputHookDelete(EtherInputHook hook);
// Raw Ethernet output of a complete frame; ERROR when the interface is not attached or down.
STATUS etherOutput(ifnet* ifp, const UINT8* frame, int length);
// PHY register of the attached device's PHY.
STATUS miiRegRead(int reg, UINT16* value);

// A receiver inside the stack (DHCP client): sees every frame no hook consumed.
using NetReceiver = std::function<void(const UINT8* frame, int length)>;
int netReceiverAdd(NetReceiver receiver);
void netReceiverDelete(int id);
