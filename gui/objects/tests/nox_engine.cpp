// The stand-in front-panel engine of the bound objects' fixtures, in a file of its own: the
// fixture's active-function and menu records stand in for those of the engine's header.
#include "framework/fpanel/fp2.h"

namespace noxtest {

int engineUpdateFlags = 0;

Fp2_Handle* standInEngine() {
  static Fp2_Handle engine = [] {
    Fp2_Handle e{};
    e.setServiceBits = [](Fp2_Handle*, uint8_t bits) -> uint8_t {
      engineUpdateFlags = bits;
      return 0;
    };
    return e;
  }();
  return &engine;
}

}  // namespace noxtest
