// DNS queries over the interface's UDP, one server after the other.
#include "platform/net/resolvQuery.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/net/inetWire.h"
#include "platform/net/resolv.h"
#include "platform/net/udp.h"

namespace dnswire {

using inet::get16;
using inet::put16;

void reverseName(UINT32 a, char out[32]) {
  std::snprintf(out, 32, "%u.%u.%u.%u.in-addr.arpa", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF, a >> 24);
}

bool encodeName(const char* name, std::vector<UINT8>& out) {
  if (name == nullptr) return false;
  const size_t len = std::strlen(name);
  if (len == 0 || len > RESOLV_NAME_MAX) return false;
  const size_t start = out.size();
  const char* p = name;
  while (*p) {
    const char* dot = std::strchr(p, '.');
    const size_t n = dot ? size_t(dot - p) : std::strlen(p);
    if (n == 0 || n > 63) {
      out.resize(start);
      return false;
    }
    out.push_back(UINT8(n));
    out.insert(out.end(), p, p + n);
    p += n;
    if (*p == '.') ++p;
  }
  out.push_back(0);
  return true;
}

bool decodeName(const UINT8* msg, int length, int& pos, char out[RESOLV_NAME_MAX + 1]) {
  int at = pos, written = 0, jumps = 0;
  bool jumped = false;
  for (;;) {
    if (at >= length) return false;
    const UINT8 n = msg[at];
    if ((n & 0xC0) == 0xC0) {
      if (at + 1 >= length || ++jumps > 16) return false;
      if (!jumped) pos = at + 2;
      jumped = true;
      at = (n & 0x3F) << 8 | msg[at + 1];
      continue;
    }
    if (n & 0xC0) return false;
    if (n == 0) {
      if (!jumped) pos = at + 1;
      out[written] = '\0';
      return true;
    }
    if (at + 1 + n > length || written + n + (written ? 1 : 0) > RESOLV_NAME_MAX) return false;
    if (written) out[written++] = '.';
    std::memcpy(out + written, msg + at + 1, n);
    written += n;
    at += 1 + n;
  }
}

std::vector<UINT8> buildQuery(UINT16 id, const char* name, UINT16 type) {
  std::vector<UINT8> q(12, 0);
  put16(&q[0], id);
  put16(&q[2], 0x0100);  // standard query, recursion desired
  put16(&q[4], 1);
  if (!encodeName(name, q)) return {};
  q.resize(q.size() + 4);
  put16(&q[q.size() - 4], type);
  put16(&q[q.size() - 2], CLASS_IN);
  return q;
}

}  // namespace dnswire

namespace {

using namespace dnswire;
using inet::get16;
using inet::get32;
using Clock = std::chrono::steady_clock;

std::atomic<UINT16> g_nextId{UINT16(Clock::now().time_since_epoch().count())};

enum class Outcome { Answered, NoSuchName, TryNext };

// What the answer section gave: the first PTR name, or the A addresses.
struct Answer {
  char name[RESOLV_NAME_MAX + 1] = {};
  std::vector<UINT32> addrs;
};

// Checks a reply against the query and reads its answer records.
Outcome readReply(const UINT8* m, int n, UINT16 id, const char* qname, UINT16 qtype, Answer& out) {
  if (n < 12 || get16(m) != id) return Outcome::TryNext;
  const UINT16 flags = get16(m + 2);
  if (!(flags & 0x8000) || (flags & 0x7800) != 0) return Outcome::TryNext;
  if ((flags & 0x000F) == RCODE_NAME_ERROR) return Outcome::NoSuchName;
  if ((flags & 0x000F) != 0 || get16(m + 4) != 1) return Outcome::TryNext;
  int pos = 12;
  char name[RESOLV_NAME_MAX + 1];
  if (!decodeName(m, n, pos, name) || pos + 4 > n || strcasecmp(name, qname) != 0 || get16(m + pos) != qtype ||
      get16(m + pos + 2) != CLASS_IN)
    return Outcome::TryNext;
  pos += 4;
  const int count = get16(m + 6);
  for (int i = 0; i < count; ++i) {
    if (!decodeName(m, n, pos, name) || pos + 10 > n) return Outcome::TryNext;
    const UINT16 type = get16(m + pos), cls = get16(m + pos + 2), rdlen = get16(m + pos + 8);
    pos += 10;
    if (pos + rdlen > n) return Outcome::TryNext;
    if (cls == CLASS_IN && type == qtype) {
      if (type == TYPE_A && rdlen == 4) {
        out.addrs.push_back(get32(m + pos));
      } else if (type == TYPE_PTR && out.name[0] == '\0') {
        int at = pos;
        if (!decodeName(m, n, at, out.name) || at > pos + rdlen) return Outcome::TryNext;
      }
    }
    pos += rdlen;
  }
  return out.name[0] || !out.addrs.empty() ? Outcome::Answered : Outcome::TryNext;
}

// Asks one server; waits for its reply until the deadline, ignoring other datagrams.
Outcome askServer(UINT32 server, const char* qname, UINT16 qtype, Answer& out) {
  const UINT16 id = g_nextId.fetch_add(1);
  const std::vector<UINT8> query = buildQuery(id, qname, qtype);
  if (query.empty()) return Outcome::NoSuchName;
  const int s = udpOpen(0);
  if (s < 0) return Outcome::TryNext;
  Outcome result = Outcome::TryNext;
  const auto deadline = Clock::now() + std::chrono::milliseconds(RESOLV_SERVER_WAIT_MS);
  if (udpSendTo(s, server, 53, query.data(), int(query.size())) == OK) {
    UINT8 reply[RESOLV_ANSWER_MAX];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      UINT32 from = 0;
      UINT16 port = 0;
      const int n = udpRecvFrom(s, reply, int(sizeof reply), &from, &port, int(left));
      if (n <= 0) break;
      if (from != server || port != 53) continue;
      Answer a;
      const Outcome o = readReply(reply, n, id, qname, qtype, a);
      if (o == Outcome::TryNext && (n < 12 || get16(reply) != id)) continue;  // not ours: keep waiting
      result = o;
      if (o == Outcome::Answered) out = a;
      break;
    }
  }
  udpClose(s);
  return result;
}

bool askServers(const char* qname, UINT16 qtype, Answer& out) {
  RESOLV_PARAMS_S p{};
  if (resolvParamsGet(&p) != OK) return false;
  for (const auto& text : p.nameServersAddr) {
    UINT32 server;
    if (text[0] == '\0' || !inet::parseDotted(text, &server)) continue;
    switch (askServer(server, qname, qtype, out)) {
      case Outcome::Answered: return true;
      case Outcome::NoSuchName: return false;
      case Outcome::TryNext: break;
    }
  }
  return false;
}

}  // namespace

STATUS resolvGetHostByAddr(UINT32 address, char* name, int nameLen) {
  if (name == nullptr || nameLen <= 0) return ERROR;
  name[0] = '\0';
  char qname[32];
  reverseName(address, qname);
  Answer a;
  if (!askServers(qname, TYPE_PTR, a)) return ERROR;
  std::snprintf(name, size_t(nameLen), "%s", a.name);
  return OK;
}

int resolvGetHostByName(const char* name, UINT32* addrs, int maxAddrs) {
  if (name == nullptr || addrs == nullptr || maxAddrs <= 0) return ERROR;
  std::vector<UINT8> probe;
  if (!encodeName(name, probe)) return ERROR;
  char qname[RESOLV_NAME_MAX + 1];
  std::snprintf(qname, sizeof qname, "%s", name);
  if (const size_t n = std::strlen(qname); n > 0 && qname[n - 1] == '.') qname[n - 1] = '\0';
  Answer a;
  if (!askServers(qname, TYPE_A, a)) return ERROR;
  int n = 0;
  for (UINT32 addr : a.addrs) {
    if (n == maxAddrs) break;
    addrs[n++] = addr;
  }
  return n;
}
