#include "platform/net/inetWire.h"

#include <cstdio>
#include <cstring>

namespace inet {

namespace {
UINT16 checksum(const UINT8* p, int n) {
  UINT32 sum = 0;
  for (int i = 0; i + 1 < n; i += 2) sum += get16(p + i);
  if (n & 1) sum += UINT32(p[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return UINT16(~sum);
}
}  // namespace

bool parseDotted(const char* text, UINT32* out) {
  unsigned a, b, c, d;
  char tail;
  if (text == nullptr || std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  *out = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

void formatDotted(UINT32 a, char* buf) {
  std::snprintf(buf, 16, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

std::vector<UINT8> buildUdp(const Udp& u) {
  const int total = ETH_HEADER + IP_HEADER + UDP_HEADER + int(u.payload.size());
  std::vector<UINT8> f(size_t(total), 0);
  std::memcpy(f.data(), u.dstMac, 6);
  std::memcpy(f.data() + 6, u.srcMac, 6);
  put16(&f[12], 0x0800);
  UINT8* ip = &f[ETH_HEADER];
  ip[0] = 0x45;
  put16(ip + 2, UINT16(IP_HEADER + UDP_HEADER + u.payload.size()));
  ip[8] = 64;
  ip[9] = 17;
  put32(ip + 12, u.srcIp);
  put32(ip + 16, u.dstIp);
  put16(ip + 10, checksum(ip, IP_HEADER));
  UINT8* udp = ip + IP_HEADER;
  put16(udp, u.srcPort);
  put16(udp + 2, u.dstPort);
  put16(udp + 4, UINT16(UDP_HEADER + u.payload.size()));
  if (!u.payload.empty()) std::memcpy(udp + UDP_HEADER, u.payload.data(), u.payload.size());
  return f;
}

bool parseUdp(const UINT8* f, int length, Udp* out) {
  if (length < ETH_HEADER + IP_HEADER + UDP_HEADER || get16(f + 12) != 0x0800) return false;
  const UINT8* ip = f + ETH_HEADER;
  const int ihl = (ip[0] & 0x0F) * 4;
  if ((ip[0] >> 4) != 4 || ihl < IP_HEADER || ip[9] != 17 || checksum(ip, ihl) != 0) return false;
  const int ipLen = get16(ip + 2);
  if (ipLen < ihl + UDP_HEADER || ETH_HEADER + ipLen > length) return false;
  const UINT8* udp = ip + ihl;
  const int udpLen = get16(udp + 4);
  if (udpLen < UDP_HEADER || udpLen > ipLen - ihl) return false;
  std::memcpy(out->dstMac, f, 6);
  std::memcpy(out->srcMac, f + 6, 6);
  out->srcIp = get32(ip + 12);
  out->dstIp = get32(ip + 16);
  out->srcPort = get16(udp);
  out->dstPort = get16(udp + 2);
  out->payload.assign(udp + UDP_HEADER, udp + udpLen);
  return true;
}

const std::vector<UINT8>* Dhcp::find(UINT8 tag) const {
  for (const auto& [t, v] : options)
    if (t == tag) return &v;
  return nullptr;
}

UINT32 Dhcp::get32(UINT8 tag) const {
  const auto* v = find(tag);
  return v && v->size() >= 4 ? inet::get32(v->data()) : 0;
}

int Dhcp::type() const {
  const auto* v = find(53);
  return v && v->size() == 1 ? (*v)[0] : 0;
}

std::vector<UINT8> encodeDhcp(const Dhcp& d) {
  std::vector<UINT8> p(DHCP_FIXED + 4, 0);
  p[0] = d.op;
  p[1] = 1;
  p[2] = 6;
  put32(&p[4], d.xid);
  put16(&p[10], d.flags);
  put32(&p[12], d.ciaddr);
  put32(&p[16], d.yiaddr);
  put32(&p[20], d.siaddr);
  std::memcpy(&p[28], d.chaddr, 6);
  std::memcpy(&p[108], d.file, sizeof d.file - 1);
  put32(&p[DHCP_FIXED], DHCP_MAGIC);
  for (const auto& [tag, value] : d.options) {
    p.push_back(tag);
    p.push_back(UINT8(value.size()));
    p.insert(p.end(), value.begin(), value.end());
  }
  p.push_back(255);
  while (p.size() < 300) p.push_back(0);  // the BOOTP minimum
  return p;
}

bool decodeDhcp(const std::vector<UINT8>& p, Dhcp* d) {
  if (p.size() < size_t(DHCP_FIXED + 4) || get32(&p[DHCP_FIXED]) != DHCP_MAGIC || p[1] != 1 || p[2] != 6)
    return false;
  *d = Dhcp{};
  d->op = p[0];
  d->xid = get32(&p[4]);
  d->flags = get16(&p[10]);
  d->ciaddr = get32(&p[12]);
  d->yiaddr = get32(&p[16]);
  d->siaddr = get32(&p[20]);
  std::memcpy(d->chaddr, &p[28], 6);
  std::memcpy(d->file, &p[108], sizeof d->file - 1);
  size_t i = DHCP_FIXED + 4;
  while (i < p.size()) {
    const UINT8 tag = p[i++];
    if (tag == 0) continue;
    if (tag == 255) return true;
    if (i >= p.size() || i + 1 + p[i] > p.size()) return false;
    const size_t n = p[i++];
    d->options.push_back({tag, std::vector<UINT8>(p.begin() + long(i), p.begin() + long(i + n))});
    i += n;
  }
  return false;  // no end option
}

}  // namespace inet
