// A driver stream that keeps a status byte and a service-request enable the way a driver does:
// spollSet ORs bits in, spollClear clears them, spollRead adds bit 6 while an enabled bit is set,
// spollEnSet stores the enable without bit 6. It also keeps what it was last handed.
#pragma once
#include <cstdint>
#include <mutex>

#include "src/noxdrvr/drvrcore/src/drvr.h"

struct FakeStream {
  Drvr_Handle head;   // head.layerContext points back here
  std::mutex m;
  uint8_t statusByte = 0;
  uint8_t enable = 0;
  uint8_t lastEnableArg = 0;
  int setCalls = 0;
  int clearCalls = 0;

  static FakeStream* of(Drvr_Handle* h) { return static_cast<FakeStream*>(h->layerContext); }
  static void spollSet(Drvr_Handle* h, uint8_t mask) {
    auto* s = of(h);
    std::lock_guard<std::mutex> g(s->m);
    s->statusByte |= mask;
    ++s->setCalls;
  }
  static void spollClear(Drvr_Handle* h, uint8_t mask) {
    auto* s = of(h);
    std::lock_guard<std::mutex> g(s->m);
    s->statusByte &= static_cast<uint8_t>(~mask);
    ++s->clearCalls;
  }
  static uint8_t spollRead(Drvr_Handle* h) {
    auto* s = of(h);
    std::lock_guard<std::mutex> g(s->m);
    return static_cast<uint8_t>(s->statusByte | ((s->statusByte & s->enable) ? 0x40 : 0));
  }
  static void spollEnSet(Drvr_Handle* h, uint8_t en) {
    auto* s = of(h);
    std::lock_guard<std::mutex> g(s->m);
    s->lastEnableArg = en;
    s->enable = static_cast<uint8_t>(en & ~0x40);
  }
  static uint8_t spollEnRead(Drvr_Handle* h) {
    auto* s = of(h);
    std::lock_guard<std::mutex> g(s->m);
    return s->enable;
  }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, spollSet,
                                   spollClear, spollRead, spollEnSet, spollEnRead};
    return &v;
  }
  FakeStream() : head{nullptr, vectors(), this, nullptr, nullptr, nullptr, nullptr} {}
  FakeStream(const FakeStream&) = delete;
  uint8_t stb() {
    std::lock_guard<std::mutex> g(m);
    return statusByte;
  }
};
