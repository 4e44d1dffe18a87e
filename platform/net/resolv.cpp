#include "platform/net/resolv.h"

#include "platform/net/inetWire.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
RESOLV_PARAMS_S g_params{};

bool dotted(const char* t) {
  UINT32 a;
  return inet::parseDotted(t, &a);
}
}  // namespace

STATUS resolvParamsGet(RESOLV_PARAMS_S* params) {
  if (!params) return ERROR;
  std::lock_guard g(g_lock);
  *params = g_params;
  return OK;
}

STATUS resolvParamsSet(const RESOLV_PARAMS_S* params) {
  if (!params || std::memchr(params->domainName, '\0', MAXDNAME) == nullptr) return ERROR;
  for (const auto& ns : params->nameServersAddr) {
    if (std::memchr(ns, '\0', sizeof ns) == nullptr || (ns[0] != '\0' && !dotted(ns))) return ERROR;
  }
  std::lock_guard g(g_lock);
  g_params = *params;
  return OK;
}
