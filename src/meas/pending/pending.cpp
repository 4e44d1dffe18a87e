/*
 * Records the names of operations as they are called, in a set that remembers them for good and in
 * an ordered list that pending_takeCalls() empties, with one mutex guarding both.
 */
#include "src/meas/pending/pending.h"

#include <mutex>
#include <set>
#include <string>

#include "framework/logging.h"

namespace {
// Never destroyed: tasks may still call a stand-in while the program exits.
std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<std::string>& calls() {
  static std::vector<std::string>* v = new std::vector<std::string>;
  return *v;
}
std::set<std::string>& names() {
  static std::set<std::string>* s = new std::set<std::string>;
  return *s;
}
}  // namespace

void pending_called(const char* name) {
  bool first;
  {
    std::lock_guard<std::mutex> g(lock());
    first = names().insert(name).second;
    // At 4096 untaken calls the list stops growing, while the set still learns new names.
    if (calls().size() < 4096) calls().push_back(name);
  }
  // Logged after the lock is released, so slow output holds up no other caller.
  if (first) corvid1_printf(1, "%s: not built yet\n", name);
}

bool pending_wasCalled(const char* name) {
  std::lock_guard<std::mutex> g(lock());
  return names().count(name) != 0;
}

std::vector<std::string> pending_takeCalls() {
  std::lock_guard<std::mutex> g(lock());
  std::vector<std::string> out;
  out.swap(calls());
  return out;
}
