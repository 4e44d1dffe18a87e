// Ethernet, IPv4, UDP and DHCP wire formats (big-endian fields) for the stack's own UDP traffic
// on the link: building broadcast/unicast UDP frames and reading them back.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/vxtypes.h"

namespace inet {

constexpr int ETH_HEADER = 14, IP_HEADER = 20, UDP_HEADER = 8;
constexpr UINT16 DHCP_SERVER_PORT = 67, DHCP_CLIENT_PORT = 68;
constexpr UINT32 DHCP_MAGIC = 0x63825363;
constexpr int DHCP_FIXED = 236;  // op .. file, before the magic cookie

enum DhcpType : UINT8 {
  DHCPDISCOVER = 1, DHCPOFFER, DHCPREQUEST, DHCPDECLINE, DHCPACK, DHCPNAK, DHCPRELEASE
};

inline UINT16 get16(const UINT8* p) { return UINT16(p[0] << 8 | p[1]); }
inline UINT32 get32(const UINT8* p) {
  return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3];
}
inline void put16(UINT8* p, UINT16 v) { p[0] = UINT8(v >> 8), p[1] = UINT8(v); }
inline void put32(UINT8* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = UINT8(v >> (24 - 8 * i));
}

// Dotted decimal text "a.b.c.d" (each 0..255, nothing after) to the address; false otherwise.
bool parseDotted(const char* text, UINT32* out);
// Dotted decimal of `a` into `buf` (16 bytes).
void formatDotted(UINT32 a, char* buf);

struct Udp {
  UINT8 srcMac[6], dstMac[6];
  UINT32 srcIp, dstIp;
  UINT16 srcPort, dstPort;
  std::vector<UINT8> payload;
};

// An Ethernet frame carrying `u` (IPv4 header checksum and a UDP checksum of 0).
std::vector<UINT8> buildUdp(const Udp& u);
// Reads an IPv4/UDP frame; false for anything else or a bad length or header checksum.
bool parseUdp(const UINT8* frame, int length, Udp* out);

// A DHCP message: the fixed part and the options after the magic cookie.
struct Dhcp {
  UINT8 op = 1;
  UINT32 xid = 0;
  UINT16 flags = 0;
  UINT32 ciaddr = 0, yiaddr = 0, siaddr = 0;
  UINT8 chaddr[6] = {};
  char file[128] = {};
  std::vector<std::pair<UINT8, std::vector<UINT8>>> options;  // in order, no pad or end

  void add(UINT8 tag, const std::vector<UINT8>& value) { options.push_back({tag, value}); }
  void add32(UINT8 tag, UINT32 v) { add(tag, {UINT8(v >> 24), UINT8(v >> 16), UINT8(v >> 8), UINT8(v)}); }
  const std::vector<UINT8>* find(UINT8 tag) const;
  UINT32 get32(UINT8 tag) const;  // 0 when missing or short
  int type() const;               // option 53, or 0
};

std::vector<UINT8> encodeDhcp(const Dhcp& d);
bool decodeDhcp(const std::vector<UINT8>& payload, Dhcp* out);

}  // namespace inet
