#include "platform/dcr.h"

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

struct Claim {
  int first;
  int count;
  DcrDevice* device;
  std::string name;
};

// Never destroyed: interrupt handlers may still reach a register while the program exits.
std::shared_mutex& claimsMutex = *new std::shared_mutex;
std::vector<Claim>& claims = *new std::vector<Claim>;
std::array<std::atomic<UINT32>, DCR_COUNT> plain{};

DcrDevice* owner(int dcrn) {
  std::shared_lock<std::shared_mutex> g(claimsMutex);
  for (const Claim& c : claims)
    if (dcrn >= c.first && dcrn < c.first + c.count) return c.device;
  return nullptr;
}

}  // namespace

STATUS dcrClaim(int first, int count, DcrDevice* device, const char* name) {
  if (device == nullptr || count <= 0 || first < 0 || first > DCR_COUNT - count) return ERROR;
  std::unique_lock<std::shared_mutex> g(claimsMutex);
  for (const Claim& c : claims)
    if (first < c.first + c.count && c.first < first + count) return ERROR;
  claims.push_back({first, count, device, name ? name : ""});
  return OK;
}

STATUS dcrRelease(int first) {
  std::unique_lock<std::shared_mutex> g(claimsMutex);
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (it->first == first) {
      claims.erase(it);
      return OK;
    }
  }
  return ERROR;
}

UINT32 dcrRead(int dcrn) {
  if (dcrn < 0 || dcrn >= DCR_COUNT) return 0;
  if (DcrDevice* d = owner(dcrn)) return d->dcrRead(dcrn);
  return plain[size_t(dcrn)].load();
}

void dcrWrite(int dcrn, UINT32 value) {
  if (dcrn < 0 || dcrn >= DCR_COUNT) return;
  if (DcrDevice* d = owner(dcrn)) {
    d->dcrWrite(dcrn, value);
    return;
  }
  plain[size_t(dcrn)].store(value);
}
