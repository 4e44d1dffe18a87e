#include "src/meas/pending/pending.h"

#include <mutex>
#include <set>
#include <string>

#include "framework/logging.h"

namespace {
std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::set<std::string>& names() {
  static std::set<std::string> s;
  return s;
}
}  // namespace

void pending_called(const char* name) {
  bool first;
  {
    std::lock_guard<std::mutex> g(lock());
    first = names().insert(name).second;
  }
  if (first) corvid1_printf(1, "%s: not built yet\n", name);
}

bool pending_wasCalled(const char* name) {
  std::lock_guard<std::mutex> g(lock());
  return names().count(name) != 0;
}
