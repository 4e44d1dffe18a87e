// The registrations this process made with the port mapper, made again when the port mapper
// has lost them.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/logger.h"
#include "platform/rpc.h"

#undef pmap_set
#undef pmap_unset

namespace {

constexpr auto kLook = std::chrono::milliseconds(2500);

struct Registration {
  u_long program;
  u_long version;
  int protocol;
  int port;
  int missed;  // looks in a row that found it missing
};

struct Keeper {
  std::mutex lock;
  std::vector<Registration> kept;
  bool running = false;
};

// Never destroyed: the looking thread may run while the process exits.
Keeper& keeper() {
  static Keeper* k = new Keeper;
  return *k;
}

u_short registeredPort(const Registration& r) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(PMAPPORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&a, r.program, r.version, static_cast<u_int>(r.protocol));
}

bool sameEntry(const Registration& a, const Registration& b) {
  return a.program == b.program && a.version == b.version && a.protocol == b.protocol &&
         a.port == b.port;
}

void look() {
  Keeper& k = keeper();
  for (;;) {
    std::this_thread::sleep_for(kLook);
    std::vector<Registration> now;
    {
      std::lock_guard<std::mutex> hold(k.lock);
      now = k.kept;
    }
    std::vector<bool> missing;
    for (const Registration& r : now) missing.push_back(registeredPort(r) == 0);
    std::lock_guard<std::mutex> hold(k.lock);
    for (size_t i = 0; i < now.size(); ++i) {
      auto mine = std::find_if(k.kept.begin(), k.kept.end(),
                               [&](const Registration& r) { return sameEntry(r, now[i]); });
      if (mine == k.kept.end()) continue;  // unset meanwhile
      // A gap of one look is another registration of the program being made (a server starting
      // removes the old entry first); two in a row is a port mapper that forgot. The lock is held
      // across the call, so that an unset cannot come between the test and the registration.
      if (!missing[i]) {
        mine->missed = 0;
      } else if (++mine->missed >= 2) {
        mine->missed = 0;
        if (pmap_set(mine->program, mine->version, mine->protocol, mine->port))
          logMsg("port mapper: program %#lx version %lu was lost; registered again on port %d\n",
                 mine->program, mine->version, mine->port);
      }
    }
  }
}

// Drops the record of a program's version; the caller holds the lock.
void forget(Keeper& k, u_long program, u_long version) {
  auto same = [&](const Registration& r) { return r.program == program && r.version == version; };
  k.kept.erase(std::remove_if(k.kept.begin(), k.kept.end(), same), k.kept.end());
}

}  // namespace

// Each call and its record change are made under the keeper's lock, so that a set and an unset of
// the same program that meet leave the record as the port mapper has it: an entry unset is never
// kept and made again.
bool_t portmapSet(u_long program, u_long version, int protocol, int port) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> hold(k.lock);
  const bool_t done = pmap_set(program, version, protocol, port);
  if (!done) return done;
  forget(k, program, version);
  k.kept.push_back({program, version, protocol, port, 0});
  if (!k.running) {
    k.running = true;
    std::thread(look).detach();
  }
  return done;
}

bool_t portmapUnset(u_long program, u_long version) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> hold(k.lock);
  forget(k, program, version);
  return pmap_unset(program, version);
}
