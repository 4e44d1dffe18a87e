// The instrument's message exchange, shared by the links of every connection.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

namespace {

// Where the scan of a program message stands.
enum class Scan : uint8_t { Plain, Quoted, BlockDigits, BlockLength, BlockData, Indefinite };

struct Exchange {
  std::mutex lock;
  std::condition_variable freed;
  lan_link* owner = nullptr;
  bool inMessage = false;  // the owner's message has no END yet
  bool answerDue = false;  // a query of the owner's waits to be read
  // The scan of the owner's message in progress.
  Scan scan = Scan::Plain;
  char quote = 0;
  uint32_t digits = 0;
  uint64_t remaining = 0;
  bool query = false;
};

// Never destroyed: client threads may still be ending as the process exits.
Exchange& exchange() {
  static Exchange* e = new Exchange;
  return *e;
}

// Called with the lock held.
void giveUp(Exchange& e) {
  e.owner = nullptr;
  e.inMessage = e.answerDue = false;
  e.scan = Scan::Plain;
  e.query = false;
  e.freed.notify_all();
}

// Follows the bytes of a message: a '?' outside strings and blocks makes it a query.
void scan(Exchange& e, const char* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const char c = data[i];
    switch (e.scan) {
      case Scan::Plain:
        if (c == '?') e.query = true;
        else if (c == '"' || c == '\'') e.scan = Scan::Quoted, e.quote = c;
        else if (c == '#') e.scan = Scan::BlockDigits;
        break;
      case Scan::Quoted:
        if (c == e.quote) e.scan = Scan::Plain;
        break;
      case Scan::BlockDigits:
        if (c == '0') {
          e.scan = Scan::Indefinite;  // data up to the message's end
        } else if (c >= '1' && c <= '9') {
          e.scan = Scan::BlockLength, e.digits = static_cast<uint32_t>(c - '0'), e.remaining = 0;
        } else {
          e.scan = Scan::Plain;  // a non-decimal number (#H, #Q, #B)
          if (c == '?') e.query = true;
        }
        break;
      case Scan::BlockLength:
        if (c < '0' || c > '9') {
          e.scan = Scan::Plain;
          break;
        }
        if (e.remaining < 1000000000000ull)
          e.remaining = e.remaining * 10 + static_cast<uint64_t>(c - '0');
        if (--e.digits == 0) e.scan = e.remaining == 0 ? Scan::Plain : Scan::BlockData;
        break;
      case Scan::BlockData:
        if (--e.remaining == 0) e.scan = Scan::Plain;
        break;
      case Scan::Indefinite:
        break;
    }
  }
}

}  // namespace

bool lan_exchange_take(lan_link* link, uint32_t ms) {
  using Clock = std::chrono::steady_clock;
  Exchange& e = exchange();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> hold(e.lock);
  // Looked at every 200 ms as well: a shutdown ends the wait.
  while (e.owner != nullptr && e.owner != link) {
    const Clock::time_point now = Clock::now();
    if (now >= end || shutDownAllServers.load()) return false;
    e.freed.wait_for(hold, std::min<Clock::duration>(end - now, std::chrono::milliseconds(200)));
  }
  e.owner = link;
  return true;
}

void lan_exchange_wrote(lan_link* link, const char* data, uint32_t written, bool end, bool failed) {
  Exchange& e = exchange();
  std::lock_guard<std::mutex> hold(e.lock);
  if (e.owner != link) return;  // a clear came meanwhile
  scan(e, data, written);
  if (failed || end) {
    if (!failed && e.query) e.answerDue = true;
    e.inMessage = false;
    e.scan = Scan::Plain;
    e.query = false;
  } else {
    e.inMessage = true;
  }
  if (!e.inMessage && !e.answerDue) giveUp(e);
}

void lan_exchange_read(lan_link* link, int32_t error, int32_t reason) {
  Exchange& e = exchange();
  std::lock_guard<std::mutex> hold(e.lock);
  if (e.owner != link) return;
  if (error != 0 || (reason & 4) != 0) e.answerDue = false;
  if (!e.inMessage && !e.answerDue) giveUp(e);
}

void lan_exchange_cleared() {
  Exchange& e = exchange();
  std::lock_guard<std::mutex> hold(e.lock);
  giveUp(e);
}

bool lan_exchange_leave(lan_link* link) {
  Exchange& e = exchange();
  std::lock_guard<std::mutex> hold(e.lock);
  if (e.owner != link) return false;
  const bool left = e.inMessage || e.answerDue;
  giveUp(e);
  return left;
}
