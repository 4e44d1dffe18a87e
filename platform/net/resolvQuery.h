// The resolver's queries (DNS over UDP): the name of an address (PTR) and the addresses of a name
// (A), asked of the resolver record's name servers in order over the LAN interface's UDP.
//
// Each server gets one query and at most RESOLV_SERVER_WAIT_MS for its answer; an answer is taken
// only from that server's port 53, with the query's id and question, and at most RESOLV_ANSWER_MAX
// bytes of it are read. A server that answers "no such name" ends the search; silence, a failure
// code or a malformed answer moves on to the next server. The calls block for at most
// RESOLV_SERVER_WAIT_MS per configured server; they are thread-safe and not callable from
// interrupt context.
#pragma once
#include <vector>

#include "platform/vxtypes.h"

constexpr int RESOLV_SERVER_WAIT_MS = 2000;
constexpr int RESOLV_ANSWER_MAX = 512;
constexpr int RESOLV_NAME_MAX = 255;  // the longest name in dotted text

// The name of `address` (host order) into `name` (cut to nameLen - 1 characters, no trailing
// dot). OK, or ERROR when no server gave one.
STATUS resolvGetHostByAddr(UINT32 address, char* name, int nameLen);
// The IPv4 addresses of `name` in the order of the answer, at most `maxAddrs` of them. Returns
// their count (at least 1), or ERROR when the name is malformed or no server gave an address.
int resolvGetHostByName(const char* name, UINT32* addrs, int maxAddrs);

// Wire format, shared with the simulated name server.
namespace dnswire {
constexpr UINT16 TYPE_A = 1, TYPE_PTR = 12, CLASS_IN = 1;
constexpr int RCODE_NAME_ERROR = 3;
// "d.c.b.a.in-addr.arpa" for an address.
void reverseName(UINT32 address, char out[32]);
// Appends `name` as labels (each 1 to 63 bytes, 255 in all; a trailing dot is allowed). False for
// a malformed name.
bool encodeName(const char* name, std::vector<UINT8>& out);
// Reads the (possibly compressed) name at `pos` into dotted text; `pos` moves past it in place.
// False when it runs past the message, loops or is too long.
bool decodeName(const UINT8* msg, int length, int& pos, char out[RESOLV_NAME_MAX + 1]);
// A standard query with recursion desired.
std::vector<UINT8> buildQuery(UINT16 id, const char* name, UINT16 type);
}  // namespace dnswire
