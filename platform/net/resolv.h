// The resolver's parameter record: query order, domain name and three name-server address
// texts. The queries themselves belong to the name services.
#pragma once
#include "platform/vxtypes.h"

constexpr int MAXNS = 3;
constexpr int MAXDNAME = 64;
constexpr char QUERY_DNS_ONLY = 3;

struct RESOLV_PARAMS_S {
  char queryOrder;
  char domainName[MAXDNAME];
  char nameServersAddr[MAXNS][16];  // dotted text, "" when unused
};

STATUS resolvParamsGet(RESOLV_PARAMS_S* params);
// Refuses (ERROR, nothing changed) a server text that is neither empty nor a dotted address.
STATUS resolvParamsSet(const RESOLV_PARAMS_S* params);
