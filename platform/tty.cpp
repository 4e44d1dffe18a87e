#include "platform/tty.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace {

constexpr char XON = 0x11;
constexpr char XOFF = 0x13;

}  // namespace

struct TtyDev : IoDevice {
  std::mutex m;
  std::condition_variable cv;
  TtyChannel chan{};
  int options = OPT_TERMINAL;
  size_t rxSize = 512;
  std::deque<char> rx;
  size_t lines = 0;       // complete lines in rx
  bool txHeld = false;    // XOFF received
  bool rxHeld = false;    // XOFF sent
  unsigned cancels = 0;   // bumped by FIOCANCEL
  std::mutex txLock;      // one writer's bytes stay together

  void send(char c) {
    if (chan.txByte) chan.txByte(chan.arg, c);
  }

  // Sends XON when the peer was held and the buffer has drained (called without m).
  void releasePeerIfDrained() {
    bool sendXon = false;
    {
      std::lock_guard g(m);
      if (rxHeld && rx.size() < rxSize / 4) {
        rxHeld = false;
        sendXon = true;
      }
    }
    if (sendXon) {
      std::lock_guard t(txLock);
      send(XON);
    }
  }

  int read(void* buffer, size_t maxBytes) override {
    if (maxBytes == 0) return 0;
    std::unique_lock g(m);
    const unsigned ticket = cancels;
    cv.wait(g, [&] {
      if (cancels != ticket) return true;
      return (options & OPT_LINE) ? lines > 0 : !rx.empty();
    });
    if (cancels != ticket) return -1;
    size_t n = 0;
    char* out = static_cast<char*>(buffer);
    while (n < maxBytes && !rx.empty()) {
      char c = rx.front();
      rx.pop_front();
      out[n++] = c;
      if (c == '\n' && (options & OPT_LINE)) {
        --lines;
        break;
      }
    }
    g.unlock();
    releasePeerIfDrained();
    return int(n);
  }

  int write(const void* buffer, size_t nBytes) override {
    std::lock_guard t(txLock);
    const char* p = static_cast<const char*>(buffer);
    for (size_t i = 0; i < nBytes; ++i) {
      {
        std::unique_lock g(m);
        const unsigned ticket = cancels;
        cv.wait(g, [&] { return !txHeld || !(options & OPT_TANDEM) || cancels != ticket; });
        if (cancels != ticket) return int(i);
      }
      send(p[i]);
    }
    return int(nBytes);
  }

  int ioctl(int request, long arg) override {
    switch (request) {
      case FIOSETOPTIONS: {
        std::lock_guard g(m);
        options = int(arg);
        if (!(options & OPT_TANDEM)) txHeld = false;
        recount();
        cv.notify_all();
        return 0;
      }
      case FIOGETOPTIONS: {
        std::lock_guard g(m);
        return options;
      }
      case FIOBAUDRATE:
        if (arg <= 0 || !chan.setBaud) return -1;
        return chan.setBaud(chan.arg, int(arg)) == OK ? 0 : -1;
      case FIOFLUSH: {
        {
          std::lock_guard g(m);
          rx.clear();
          lines = 0;
        }
        releasePeerIfDrained();
        return 0;
      }
      case FIONREAD: {
        if (!arg) return -1;
        std::lock_guard g(m);
        *reinterpret_cast<int*>(arg) = int(rx.size());
        return 0;
      }
      case FIOCANCEL: {
        std::lock_guard g(m);
        ++cancels;
        cv.notify_all();
        return 0;
      }
      default:
        return -1;
    }
  }

  void recount() {
    lines = 0;
    for (char c : rx) lines += c == '\n';
  }

  void receive(char c) {
    bool sendXoff = false;
    {
      std::lock_guard g(m);
      if (options & OPT_TANDEM) {
        if (c == XOFF) {
          txHeld = true;
          return;
        }
        if (c == XON) {
          txHeld = false;
          cv.notify_all();
          return;
        }
      }
      if (rx.size() >= rxSize) return;
      rx.push_back(c);
      if (c == '\n') ++lines;
      if ((options & OPT_TANDEM) && !rxHeld && rx.size() >= rxSize * 3 / 4) {
        rxHeld = true;
        sendXoff = true;
      }
      cv.notify_all();
    }
    // From the receive interrupt the transmitter is polled directly, as the real driver does.
    if (sendXoff) send(XOFF);
  }
};

namespace {

std::mutex registryLock;
std::map<std::string, std::unique_ptr<TtyDev>>& registry() {
  static std::map<std::string, std::unique_ptr<TtyDev>> r;
  return r;
}

}  // namespace

TtyDev* ttyDevCreate(const char* name, const TtyChannel& channel, int rxSize) {
  if (!name || rxSize < 4) return nullptr;
  std::lock_guard g(registryLock);
  auto& r = registry();
  auto it = r.find(name);
  if (it != r.end()) {
    TtyDev* d = it->second.get();
    std::lock_guard dg(d->m);
    d->chan = channel;
    d->rxSize = size_t(rxSize);
    d->rx.clear();
    d->lines = 0;
    d->txHeld = d->rxHeld = false;
    d->options = OPT_TERMINAL;
    return d;
  }
  auto d = std::make_unique<TtyDev>();
  d->chan = channel;
  d->rxSize = size_t(rxSize);
  if (ioDevAdd(name, d.get()) != OK) return nullptr;
  TtyDev* p = d.get();
  r.emplace(name, std::move(d));
  return p;
}

void tyRxChar(TtyDev* dev, char c) {
  if (dev) dev->receive(c);
}
